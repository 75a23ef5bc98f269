/*
 * Reads raw plane records through a client of a plane source, either all of them in the planeset's
 * stored subblock order or one at a time through a cache of one subblock. init must come first, as
 * both ways refuse to run without a client. Records lie in arrays of 32 per selected band, which
 * the client fills a subblock at a time.
 */
#include "tessara/planestore/TG3PlaneInfoTool.h"

#include "tessara/common/TG3SubblockIter.h"
#include "tessara/container/TG3PlanesetPacket.h"
#include "tessara/planestore/TG3PlaneStoreStatus.h"

#include <new>

namespace Zenvarlabs {

TG3PlaneInfoTool::~TG3PlaneInfoTool() {
    if (client_) {
        // Opened for reading only: closing it cannot lose anything.
        (void)client_->closeStream();
    }
}

int32_t TG3PlaneInfoTool::init(TG3PlaneWalkSource& source) {
    source_ = &source;
    client_ = source.createClient();
    if (!client_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    return client_->openStream();
}

int32_t TG3PlaneInfoTool::visitPlanes(PlaneVisitor& visitor, bool decrypt) {
    if (!client_ || source_ == nullptr || source_->getPlanesetPacket() == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    // Sizes the array for one subblock: 3 selected bands need 96 records. It is reused for every
    // subblock, so a visitor must copy what it wants to keep beyond its call.
    const uint16_t selected = client_->getBandSelection().getSelectedCount();
    std::unique_ptr<TG3SubblockPlane[]> records(new (std::nothrow)
                                                    TG3SubblockPlane[size_t{selected} * 32]);
    if (!records) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    std::unique_ptr<TG3SubblockIter> iter(
        TG3SubblockIter::create(source_->getPlanesetPacket()->getSubblockOrder()));
    if (!iter) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    if (!iter->init(source_->getImageInfo())) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    iter->reset();
    for (; !iter->isDone(); iter->advance(1)) {
        const TG3PlaneDesc at = iter->getDesc();
        int32_t status =
            client_->readSubblockPlanes(at.subband, at.subblock, records.get(), decrypt);
        if (status != 0) {
            return status;
        }
        for (uint16_t k = 0; k < selected; ++k) {
            for (uint8_t p = 0; p < 32; ++p) {
                // The band given to the visitor is the position in the selection, not the image's
                // band number: with bands 0 and 4 selected, band 4 is visited as 1.
                const TG3PlaneDesc desc{at.subblock, k, at.subband, p};
                if ((status = visitor.visit(desc, records[size_t{k} * 32 + p])) != 0) {
                    return status;
                }
            }
        }
    }
    return 0;
}

int32_t TG3PlaneInfoTool::getPlane(const TG3PlaneDesc& desc, TG3SubblockPlane* record,
                                   bool decrypt) {
    if (!client_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    const uint16_t selected = client_->getBandSelection().getSelectedCount();
    // desc.band is a selected position here too; both limits keep the cache index below inside the
    // array.
    if (desc.band >= selected || desc.plane >= 32) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    if (!cached_ || desc.subband != cachedSubband_ || desc.subblock != cachedSubblock_) {
        if (!cache_) {
            cache_.reset(new (std::nothrow) TG3SubblockPlane[size_t{selected} * 32]);
            if (!cache_) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
            }
        }
        // Cleared before the read because the client writes straight into the cache, and a failure
        // may leave it partly overwritten.
        cached_ = false;
        const int32_t status =
            client_->readSubblockPlanes(desc.subband, desc.subblock, cache_.get(), decrypt);
        if (status != 0) {
            return status;
        }
        cached_ = true;
        cachedSubband_ = desc.subband;
        cachedSubblock_ = desc.subblock;
    }
    record->clear();
    // Band 2, plane 5 is record 69. The copy can fail, and its status is the result.
    return record->copyFrom(cache_[size_t{desc.band} * 32 + desc.plane]);
}

} // namespace Zenvarlabs
