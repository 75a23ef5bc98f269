// Status codes of the JPEG 2000 kit layer, box parser and codestream reader.
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

// "JP2: unsupported colorspace": more components than a pixel can hold.
constexpr ZVStatus ZVI_STS_J2K_UnsupportedColorSpace = 50902;
// "JP2: unsupported datatype": components deeper than 16 bits.
constexpr ZVStatus ZVI_STS_J2K_UnsupportedDataType = 50903;
// "JP2: internal error": the decoding library failed.
constexpr ZVStatus ZVI_STS_J2K_InternalError = 50904;
// "JP2: invalid region": a requested area outside the image.
constexpr ZVStatus ZVI_STS_J2K_InvalidRegion = 50906;
// "JP2: invalid/unsupported dimensions": a size marker that is malformed or
// asks for more components, tiles or samples than the kit layer allows.
constexpr ZVStatus ZVI_STS_J2K_BadDimensions = 50907;
// "JP2: invalid decoder parameter setting": more discarded levels than the
// codestream has.
constexpr ZVStatus ZVI_STS_J2K_BadDecoderSetting = 50909;
// "JP2: error reading metadata"
constexpr ZVStatus ZVI_STS_J2K_MetadataRead = 50910;
// "JP2: uuid not found"
constexpr ZVStatus ZVI_STS_J2K_UUIDNotFound = 50911;
// "JP2: bad precision value"
constexpr ZVStatus ZVI_STS_J2K_BadPrecision = 50912;
// "JP2: bad quality layers value"
constexpr ZVStatus ZVI_STS_J2K_BadLayers = 50915;
// "JP2: band sizes/shapes are irregular"
constexpr ZVStatus ZVI_STS_J2K_IrregularBands = 50926;
// "JP2: file not found"
constexpr ZVStatus ZVI_STS_J2K_FileNotFound = 50950;
// "JP2: error reading file"
constexpr ZVStatus ZVI_STS_J2K_ReadError = 50951;
// "JP2: not valid JPEG 2000 file": no signature, or a box structure that the
// file cannot hold.
constexpr ZVStatus ZVI_STS_J2K_NotJpeg2000 = 50952;
// "JP2: attempted second decode with isPersistent==false"
constexpr ZVStatus ZVI_STS_J2K_SecondDecode = 50953;
// "JP2: invalid codestream (image number)"
constexpr ZVStatus ZVI_STS_J2K_BadCodestreamIndex = 50954;

} // namespace Zenvarlabs
