// Reader base for formats that carry georeferencing and image properties in
// metadata or beside the image: set-up steps that fill the image model from
// another image, from a metadata database or from a world file next to the
// input, and the switch that lets the user forbid the world file.
//
// A typical initialize: init (use world file), dimensions and pixel
// properties from the format, initFromMetadata or initFromImage, and last
// readWorldFile so that a world file beside the input wins.
#pragma once

#include "core/ZVIImageReader.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

namespace Zenvarlabs {

class ZVIGeoImageReader : public ZVIImageReader {
public:
    // Stores the flag and leaves an empty metadata database.
    [[nodiscard]] ZVStatus init(bool useWorldFile);
    bool getUseWorldFile() const { return useWorldFile_; }

    // Copies the whole image model of another image (dimensions, pixels,
    // lookup table, range, coordinates, magnifications, metadata), then drops
    // the image-property tags from the copied metadata. Null only empties the
    // metadata. Steps done before a failure stay done.
    [[nodiscard]] ZVStatus initFromImage(const ZVIImage* image);
    // Fills the model from metadata: pixel properties (when takePixelProps;
    // props is adjusted in place), dynamic range, background and no-data
    // pixels, lookup table and (when takeGeoCoord) coordinates, generated
    // ones when the metadata has none. Then drops the image-property tags
    // from this reader's metadata.
    [[nodiscard]] ZVStatus initFromMetadata(const ZVIMetadataDatabase& database, ZVIPixel& props,
                                            bool takePixelProps, bool takeGeoCoord);
    // The world file named after the image replaces the coordinates (their
    // WKT stays). Skipped with 0 when the flag is off and honourFlag is set.
    [[nodiscard]] ZVStatus readWorldFile(const ZVFileSpec& image, bool* found, bool honourFlag);
    // The same from an open stream holding the world-file text.
    [[nodiscard]] ZVStatus readWorldFileFromStream(ZVIOStreamInf* stream, bool* found,
                                                   bool honourFlag);

protected:
    explicit ZVIGeoImageReader(bool decodesBandSubsets);
    ~ZVIGeoImageReader() override;

private:
    [[nodiscard]] ZVStatus removeImagePropertyTags();
    // A copy of the current coordinates (defaults when none), for a world
    // file to fill.
    ZVIGeoCoord currentGeoCoordCopy() const;

    bool useWorldFile_ = true;
};

} // namespace Zenvarlabs
