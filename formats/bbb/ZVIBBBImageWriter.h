// Writes a BBB image: the raw data file of ZVIRawImageWriter and, beside it,
// the header file (the data file's name with the extension "hdr") that
// describes it. The header text is made before anything is written, so a
// source the header cannot describe (palette, mixed types, a colour space
// without a word) fails without creating a file. The header is a side file of
// the data file: staged once the data is complete and put in place with it,
// only when the whole write succeeded; a failed write leaves both files as
// they were.
//
// The header says what GDAL's EHdr driver needs to read the samples as
// they are: for samples wider than a byte their byte order (the host's
// named too: GDAL takes a header without one for big-endian) and their whole
// width in NBITS (a narrower precision of 16-bit samples goes into the range
// lines), and GDAL's PIXELTYPE beside DATATYPE for signed and float samples.
// Headers of unsigned 8-bit samples carry none of these.
//
// The header gives the scene's grid as GDAL's EHdr driver reads it: the
// centre of the upper-left pixel (ULXMAP, ULYMAP), the x step along a row
// (XDIM) and the y step down a column taken negative (YDIM), so a grid that
// runs right to left or south up keeps its signs. A rotated grid has no
// header lines: it goes into the world file beside the data file, written
// whether or not a world file was asked for, which this library's reader and
// GDAL's both read when the header gives no grid.
#pragma once

#include "formats/raw/ZVIRawImageWriter.h"
#include "support/ZVFileSpec.h"

#include <string>

namespace Zenvarlabs {

class ZVIImageStage;

class ZVIBBBImageWriter : public ZVIRawImageWriter {
public:
    ZVIBBBImageWriter();
    ~ZVIBBBImageWriter() override;

    // 50002 without an output file spec (a stream alone names no header);
    // 50032 for an output that nothing can stand beside (/dev/stdout).
    // For a rotated grid, 50441 when the output's extension is shorter than
    // two characters and 50010 when no world-file name can be derived.
    [[nodiscard]] ZVStatus beginWrite(const ZVIScene& scene) override;

    // The header text for the source's scene (the whole image when scene is
    // null): 1 for a byte order other than 1-3 with multi-byte samples, 50104
    // for an unknown layout, 50001 for mixed types or a palette, 50019 for a
    // colour space without a word. Numbers are printed in the C locale; a
    // rotated grid gives no grid lines.
    [[nodiscard]] static ZVStatus headerText(const ZVIImageStage& source, const ZVIScene* scene,
                                             int32_t byteOrder, int32_t layout, std::string* text);
    // The header text written to the file (50005 naming the file and the
    // cause when it cannot be written).
    [[nodiscard]] static ZVStatus writeHeaderFile(const ZVFileSpec& header,
                                                  const ZVIImageStage& source,
                                                  const ZVIScene* scene, int32_t byteOrder,
                                                  int32_t layout);

protected:
    [[nodiscard]] ZVStatus writeSideFiles() override;
    // The data cannot be read without the header beside it.
    bool hasSideFiles() const override { return true; }

private:
    [[nodiscard]] static ZVStatus checkWorldFileName(const ZVFileSpec& output);

    std::string header_;
    // The scene's grid is rotated: the world file carries it.
    bool rotated_ = false;
};

} // namespace Zenvarlabs
