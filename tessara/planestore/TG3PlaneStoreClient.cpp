#include "tessara/planestore/TG3PlaneStoreClient.h"

#include "tessara/planestore/TG3PlaneStoreStatus.h"

namespace Zenvarlabs {

TG3PlaneStoreClient::TG3PlaneStoreClient(TG3PlaneStore& store, const TG3ImageInfo& info)
    : store_(store), info_(info) {
    selection_.resize(info.numBands);
}

bool TG3PlaneStoreClient::needsCacheRelease(const ZVIPixel&, const ZVIScene&) const {
    return false;
}

int32_t TG3PlaneStoreClient::readSubblockPlanes(int subband, uint32_t index,
                                                TG3SubblockPlane* records, bool decrypt) {
    const int32_t status = readSubblock(subband, index, records);
    if (status != 0 || !decrypt || !info_.locked) {
        return status;
    }
    const size_t count = size_t{selection_.getSelectedCount()} * 32;
    for (size_t i = 0; i < count; ++i) {
        if (records[i].isPresent() && records[i].length != 0) {
            // Deciphering needs the image's lock, which this build does not
            // have: refuse instead of passing enciphered bytes on.
            return zvTG3Fail(ZVI_STS_TG3PlaneStore_SecurityError);
        }
    }
    return 0;
}

TG3FilePlaneStoreClient::TG3FilePlaneStoreClient(TG3FilePlaneStore& store, const TG3ImageInfo& info,
                                                 std::unique_ptr<TG3FilePlaneReader> reader)
    : TG3PlaneStoreClient(store, info), fileStore_(store), reader_(std::move(reader)) {}

bool TG3FilePlaneStoreClient::hasSubblock(int subband, uint32_t index) const {
    return fileStore_.hasSubblock(subband, index);
}

bool TG3FilePlaneStoreClient::hasAnySubblock(int subband, uint32_t first, uint32_t last) const {
    return fileStore_.hasAnySubblock(subband, first, last);
}

uint32_t TG3FilePlaneStoreClient::countSubblocks(int subband, uint32_t first, uint32_t last) const {
    return fileStore_.countSubblocks(subband, first, last);
}

int32_t TG3FilePlaneStoreClient::readSubblock(int subband, uint32_t index,
                                              TG3SubblockPlane* records) {
    const TG3PlaneDesc whole{index, TG3PlaneDesc::kNoBand, static_cast<uint8_t>(subband),
                             TG3PlaneDesc::kNoPlane};
    return fileStore_.readSubblock(whole, selection_, *reader_, records);
}

} // namespace Zenvarlabs
