/*
 * Sizes a band's subblocks from the gaps between successive offsets and reads them through the
 * subband's shared buffer.
 */
#include "tessara/tg2decoder/TG2Band.h"

#include "support/ZVStatusData.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"

namespace Zenvarlabs {

uint32_t FileBand::getSubblockSize(uint32_t index) const {
    const std::vector<uint32_t>& offsets = header_.subblockOffsets;
    // The last subblock runs to endOffset_: offsets 100 and 160 with end 200 give sizes 60 and 40.
    const uint32_t end = index + 1 < offsets.size() ? offsets[index + 1] : endOffset_;
    return end - offsets[index];
}

int32_t FileBand::readSubblock(uint32_t index, const uint8_t** bytes, uint32_t* length) {
    if (index >= header_.subblockOffsets.size()) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    // Added in 64 bits, since a size near UINT32_MAX would wrap to a tiny count.
    const uint64_t count = uint64_t{getSubblockSize(index)} + 2;
    if (count > UINT32_MAX) {
        return zvReportStatus(ZVI_STS_TG2_ReadError);
    }
    *length = static_cast<uint32_t>(count);
    return subband_->readShared(header_.subblockOffsets[index], *length, bytes);
}

} // namespace Zenvarlabs
