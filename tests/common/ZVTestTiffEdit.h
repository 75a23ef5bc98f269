// Fields of a TIFF file's first directory set in place through libtiff, for
// fixtures whose tags GDAL's tools do not write.
#pragma once

#include <functional>
#include <string>

typedef struct tiff TIFF;

namespace Zenvarlabs {

// Opens the file for update with libtiff, lets `edit` set fields of its first
// directory and writes the directory back (a test failure when libtiff
// cannot).
void zvTestEditTiff(const std::string& path, const std::function<void(TIFF*)>& edit);

} // namespace Zenvarlabs
