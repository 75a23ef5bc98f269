// The common set-up of the readers of one NITF image segment: dimensions,
// pixel properties, metadata of the file header and the segment (keys, TREs,
// security fields), georeferencing from IGEOLO or BLOCKA and the world file;
// a segment without IGEOLO is placed at its ILOC.
//
// Besides the model it sets the pixel conventions every decoder shares: the
// background pixel from the file header's FBKGC (uint8 and uint16 grey or
// RGB), the no-data pixel from the pad pixel code of a masked segment, and
// the dynamic range of uint16 samples whose ABPP is below 16.
//
// This reader itself decodes no pixels: reads fail with 51214 "NITF image
// format (IC) not supported". Decoders of the segment's compression derive
// from it and override beginDecode, decodeStrip and endDecode;
// zvNitfCreateSegmentReader (NitfSegmentReaders.h) chooses them.
#pragma once

#include "core/ZVIGeoImageReader.h"
#include "core/ZVIRef.h"
#include "nitf/NitfImageSegment.h"
#include "nitf/NitfReaderOwner.h"
#include "support/ZVFileSpec.h"

#include <memory>
#include <string>

namespace Zenvarlabs::Nitf {

class ImageReader : public ZVIGeoImageReader {
public:
    // A new reader (count 1); null when out of memory.
    static ImageReader* create();

    // Takes the window over the segment's image data (owned), retains the
    // owner (the reader manager) and fills the image model from the segment.
    [[nodiscard]] ZVStatus initialize(std::unique_ptr<ZVIOStreamInf> window, ReaderOwner* owner,
                                      ImageSegment* segment, bool useWorldFile);

    ImageSegment* getSegment() const { return segment_; }
    ReaderOwner* getOwner() const { return owner_.get(); }
    ZVIOStreamInf* getWindow() const { return window_.get(); }
    const SecurityFields& getSecurityFields() const { return segment_->getSecurityFields(); }
    const char* getInputName() const override;

protected:
    ImageReader();
    // decodesBandSubsets: false for decoders that always fill every band.
    explicit ImageReader(bool decodesBandSubsets);
    ~ImageReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    [[nodiscard]] ZVStatus setPixelConventions();
    // Moves the coordinates of a segment without IGEOLO to its ILOC.
    [[nodiscard]] ZVStatus placeAtLocation();

    ZVIRef<ReaderOwner> owner_;
    ImageSegment* segment_ = nullptr;
    std::unique_ptr<ZVIOStreamInf> window_;
    std::string inputName_;
};

} // namespace Zenvarlabs::Nitf
