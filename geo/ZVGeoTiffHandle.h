// A libgeotiff key handle whose TIFF access goes to an in-memory directory
// instead of a libtiff file: the handle reads the key tags from the
// directory when made and GTIFWriteKeys stores them back into it.
#pragma once

#include "metadata/ZVIIFD.h"

// Only the public libgeotiff header here: its private one (with the method
// table) clashes with GDAL's headers and is included by the .cpp alone.
#include <geotiff.h>
#include <tiffio.h>

#include <memory>

namespace Zenvarlabs {

// The TIFF access methods; the TIFF handle is the ZVIIFD, the tag type is
// libgeotiff's pinfo_t.
// 1 with a _GTIFcalloc copy of the tag's values (freed by libgeotiff) and
// their count; 0 when the tag is absent or the copy cannot be made.
int zvGtifIfdGetField(TIFF* tif, unsigned short tag, int* count, void* values);
// Stores the GeoTIFF tags (DOUBLE model and params tags, the SHORT key
// directory, the ASCII params text); 1 when stored, 0 otherwise.
int zvGtifIfdSetField(TIFF* tif, unsigned short tag, int count, void* values);
tagtype_t zvGtifIfdFieldType(TIFF* tif, unsigned short tag);

// Null when the directory's key tags are malformed (a header of fewer than
// four values, a version above 1, more keys stated than held, a key outside
// its params tag, a key whose value is not where its location says) or when
// libgeotiff refuses them. The directory must outlive the handle.
GTIF* zvGtifNewForIfd(ZVIIFD* directory);

struct ZVGtifFree {
    void operator()(GTIF* gtif) const { GTIFFree(gtif); }
};
using ZVGtifPtr = std::unique_ptr<GTIF, ZVGtifFree>;

} // namespace Zenvarlabs
