/*
 * A filter is built in two steps, construction and then wiring to the previous stage and its
 * metadata. Named blobs are looked up when a stream is asked for, and a name that was not set
 * counts as success with a null stream, so callers must test the pointer too.
 */
#include "common/ZVTestBlobFilter.h"

#include "core/ZVIMetadataAccessor.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVIOStreamUtils.h"

#include <new>

namespace Zenvarlabs {

ZVTestBlobFilter* ZVTestBlobFilter::create(ZVIImageStage* previous) {
    // The nothrow form yields null when memory runs out, which is then returned to the caller.
    auto* filter = new (std::nothrow) ZVTestBlobFilter();
    if (filter != nullptr) {
        (void)filter->init(previous);
        (void)filter->setMetadata(previous != nullptr ? previous->getMetadata() : nullptr);
    }
    return filter;
}

void ZVTestBlobFilter::setPrintDensity(float x, float y, int32_t unit) {
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    (void)metadata.setPrintDensity(x, y, unit);
}

ZVStatus ZVTestBlobFilter::getMetadataStream(const char* name, ZVIOStreamInf** stream) const {
    *stream = nullptr;
    const auto found = blobs_.find(name);
    if (found == blobs_.end()) {
        return ZVI_STS_Success;
    }
    return zvCreateMemStreamFromBytes(stream, found->second.data(), found->second.size());
}

} // namespace Zenvarlabs
