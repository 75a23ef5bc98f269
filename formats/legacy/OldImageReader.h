// Adapts a legacy Image to the image-stage model: a reader whose properties
// come from the Image and whose strips are read through its region reads,
// always at full resolution and always all bands (the reader base copies the
// bands asked for).
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "formats/legacy/Image.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatusData.h"

#include <memory>
#include <new>
#include <vector>

namespace Zenvarlabs {

class OldImageReader : public ZVIGeoImageReader {
public:
    // Takes the opened image and fills the reader from it: dimensions, pixel
    // properties, dynamic range, background, lookup table, metadata
    // (IMAGE::INPUT_NAME, IMAGE::INPUT_FILE_SIZE and the format's own),
    // coordinates, and a world file beside the input when allowed.
    [[nodiscard]] ZVStatus initialize(ImagePtr image, const ZVFileSpec& file, bool useWorldFile);

    const char* getInputName() const override { return fileSpec_ ? fileSpec_->getPath() : nullptr; }
    const Image* getImage() const { return image_.get(); }

protected:
    OldImageReader();
    ~OldImageReader() override;

    // The set-up of a format reader: a new image of the format opens the
    // file and is taken over.
    template <typename ImageType, typename... Arguments>
    [[nodiscard]] ZVStatus openImage(const ZVFileSpec& file, bool useWorldFile,
                                     Arguments... arguments) {
        ImageType* made = new (std::nothrow) ImageType();
        ImagePtr image(made);
        if (!image) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (ZVStatus status = made->open(file, arguments...); status != ZVI_STS_Success) {
            return status;
        }
        return initialize(std::move(image), file, useWorldFile);
    }

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    ImagePtr image_;
    std::unique_ptr<ZVFileSpec> fileSpec_;
    // Grown, never shrunk, reused for every strip.
    std::vector<uint8_t> strip_;
};

} // namespace Zenvarlabs
