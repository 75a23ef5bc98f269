// A pass-through filter that hands out chosen metadata blobs ("exif", "xmp",
// "iccprofile", ...) as memory streams, and optionally a print density, for
// tests of writers that copy them into their files.
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIPropertyMixins.h"

#include <map>
#include <string>

namespace Zenvarlabs {

class ZVTestBlobFilter : public ZVIOverrideMetadata<ZVIImageFilter> {
public:
    // A new filter (count 1) over the stage, with a copy of its metadata.
    static ZVTestBlobFilter* create(ZVIImageStage* previous);

    void setBlob(const std::string& name, const std::string& bytes) { blobs_[name] = bytes; }
    // Print density in the filter's metadata (ZVIPrintDensityUnit).
    void setPrintDensity(float x, float y, int32_t unit);

    ZVStatus getMetadataStream(const char* name, ZVIOStreamInf** stream) const override;

protected:
    ZVTestBlobFilter() = default;
    ~ZVTestBlobFilter() override = default;

private:
    std::map<std::string, std::string> blobs_;
};

} // namespace Zenvarlabs
