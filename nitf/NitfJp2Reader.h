// The reader of a JPEG 2000 image segment (IC "C8", or "M8" with its block
// mask): the segment's bytes decoded as one JPEG 2000 input, every scale its
// codestream offers. The image model comes from the subheader, as for every
// segment reader; the JPEG 2000 data adds the magnification range, its own
// georeferencing when it carries any, and its metadata under the segment's
// metadata prefix.
#pragma once

#include "nitf/NitfImageReader.h"

#include <memory>

namespace Zenvarlabs {

class J2KImageReader;

namespace Nitf {

class Jp2SimpleReader : public ImageReader {
public:
    // A new reader (count 1); null when out of memory.
    static Jp2SimpleReader* create();

    // The common set-up, then the JPEG 2000 input over the window; its
    // set-up status on failure. The inner reader's metadata records are
    // copied under the segment's prefix (a name the segment already has
    // keeps the segment's value).
    [[nodiscard]] ZVStatus initialize(std::unique_ptr<ZVIOStreamInf> window, ReaderOwner* owner,
                                      ImageSegment* segment, bool useWorldFile);

    // The inner JPEG 2000 reader (not retained for the caller).
    J2KImageReader* getInner() const { return inner_; }

    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;

protected:
    Jp2SimpleReader() = default;
    ~Jp2SimpleReader() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    // Every metadata record of the inner reader, named with the segment's
    // metadata prefix ("NITF::IM001::" + the record's name).
    [[nodiscard]] ZVStatus copyInnerMetadata();

    J2KImageReader* inner_ = nullptr;
};

} // namespace Nitf

// The segment's JPEG 2000 reader into *reader (count 1, the caller's).
[[nodiscard]] ZVStatus zvCreateNitfJp2Reader(std::unique_ptr<ZVIOStreamInf> window,
                                             Nitf::ReaderOwner* owner, Nitf::ImageSegment* segment,
                                             bool useWorldFile, Nitf::ImageReader** reader);

} // namespace Zenvarlabs
