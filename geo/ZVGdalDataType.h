// The GDAL sample type of a library data type, shared by the side-file
// writers, the GDAL-backed reader and the warp filter.
#pragma once

#include "core/ZVIDataTypes.h"

#include <gdal.h>

namespace Zenvarlabs {

// GDT_Byte for uint8 and sint8, the matching GDAL type for the others,
// GDT_Unknown for anything else.
GDALDataType zvGdalDataTypeFromDataType(ZVIDataType dataType);

} // namespace Zenvarlabs
