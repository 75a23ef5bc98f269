/*
 * Maps the library's sample types to GDAL's with one stateless switch.
 */
#include "geo/ZVGdalDataType.h"

namespace Zenvarlabs {

GDALDataType zvGdalDataTypeFromDataType(ZVIDataType dataType) {
    switch (dataType) {
    case ZVI_DATATYPE_UINT8:
    // GDT_Byte is unsigned, so the sign is lost: a sint8 sample of -1 reads as 255 through GDAL.
    case ZVI_DATATYPE_SINT8:
        return GDT_Byte;
    case ZVI_DATATYPE_UINT16:
        return GDT_UInt16;
    case ZVI_DATATYPE_SINT16:
        return GDT_Int16;
    case ZVI_DATATYPE_UINT32:
        return GDT_UInt32;
    case ZVI_DATATYPE_SINT32:
        return GDT_Int32;
    case ZVI_DATATYPE_FLOAT32:
        return GDT_Float32;
    case ZVI_DATATYPE_FLOAT64:
        return GDT_Float64;
    default:
        return GDT_Unknown;
    }
}

} // namespace Zenvarlabs
