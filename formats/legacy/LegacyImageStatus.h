// Status codes of the legacy image layer and its format readers (image
// module and image-readers ranges).
#pragma once

#include "core/ZVIImageReader.h"
#include "support/ZVStatus.h"

namespace Zenvarlabs {

// "internal image error": the format has no region read of that sample size
// (float, 16-bit, 8-bit).
constexpr ZVStatus ZVI_STS_Legacy_NoFloatRegion = 7006;
constexpr ZVStatus ZVI_STS_Legacy_No16BitRegion = 7007;
constexpr ZVStatus ZVI_STS_Legacy_No8BitRegion = 7008;
// "image IO error"
constexpr ZVStatus ZVI_STS_Legacy_IOError = 7011;
// "cannot open file - %F"
constexpr ZVStatus ZVI_STS_Legacy_CannotOpenFile = ZVI_STS_Image_CannotOpenFile;
// "cannot read file": short reads, regions beyond the file.
constexpr ZVStatus ZVI_STS_Legacy_CannotReadFile = ZVI_STS_Image_CannotReadFile;
// "BBB incorrect layout": an interleave order that needs four bands.
constexpr ZVStatus ZVI_STS_Legacy_IncorrectLayout = 7110;
// LAN: "LAN: datatype unsupported", "LAN: two-band images not supported",
// "LAN: internal error" (signature, sizes), "LAN: invalid number of bands".
constexpr ZVStatus ZVI_STS_LAN_DataType = 7270;
constexpr ZVStatus ZVI_STS_LAN_TwoBands = 7271;
constexpr ZVStatus ZVI_STS_LAN_Internal = 7272;
constexpr ZVStatus ZVI_STS_LAN_BandCount = 7273;
// Sun raster: "RAS: internal error" (magic, sizes, colour-map indices),
// "RAS: invalid depth - %d", "RAS: invalid byte encoding", "BRAS: invalid
// TIFF", "RAS: invalid IFF", "RAS: internal error" (type 0xFFFF and other
// types), "RAS: invalid color map", "RAS: internal error" (map type 2), "RAS:
// invalid color depth", "RAS: internal error" (map length).
constexpr ZVStatus ZVI_STS_RAS_Magic = 7310;
constexpr ZVStatus ZVI_STS_RAS_Depth = 7311;
constexpr ZVStatus ZVI_STS_RAS_ByteEncoding = 7312;
constexpr ZVStatus ZVI_STS_RAS_Tiff = 7313;
constexpr ZVStatus ZVI_STS_RAS_Iff = 7314;
constexpr ZVStatus ZVI_STS_RAS_Experimental = 7315;
constexpr ZVStatus ZVI_STS_RAS_Type = 7316;
constexpr ZVStatus ZVI_STS_RAS_ColorMap = 7317;
constexpr ZVStatus ZVI_STS_RAS_RawColorMap = 7318;
constexpr ZVStatus ZVI_STS_RAS_ColorDepth = 7319;
constexpr ZVStatus ZVI_STS_RAS_MapLength = 7320;
// "error constructing Image", "unsupported datatype", "error decoding
// Image", "memory allocation failed"
constexpr ZVStatus ZVI_STS_Legacy_Construct = 50301;
constexpr ZVStatus ZVI_STS_Legacy_DataType = 50302;
constexpr ZVStatus ZVI_STS_Legacy_Decode = 50304;
constexpr ZVStatus ZVI_STS_Legacy_Allocation = 50307;

} // namespace Zenvarlabs
