// Status codes of the JPEG 2000 kit layer, box parser and codestream reader.
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

// "JP2: cannot write to file %F"
constexpr ZVStatus ZVI_STS_J2K_CannotWriteFile = 50901;
// "JP2: unsupported colorspace": more components than a pixel can hold.
constexpr ZVStatus ZVI_STS_J2K_UnsupportedColorSpace = 50902;
// "JP2: unsupported datatype": components deeper than 16 bits.
constexpr ZVStatus ZVI_STS_J2K_UnsupportedDataType = 50903;
// "JP2: internal error": the decoding library failed without saying why.
constexpr ZVStatus ZVI_STS_J2K_InternalError = 50904;
// "JP2: internal error (%s)": the decoding library failed with this message.
constexpr ZVStatus ZVI_STS_J2K_InternalErrorText = 50905;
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
// "JP2: bad progression order"
constexpr ZVStatus ZVI_STS_J2K_BadProgressionOrder = 50920;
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
// "JP2: data in another file or at a URL is not read": a fragment table or
// cross-reference names a data reference other than the file itself.
constexpr ZVStatus ZVI_STS_J2K_ExternalData = 50955;
// "JP2: codestream header asks for %u MB of decoder memory, out of proportion
// to its data": the tiles, precincts or code-blocks a main header declares
// would make the decoding library allocate far more than the codestream's
// bytes account for (J2KMemoryEstimate.h).
constexpr ZVStatus ZVI_STS_J2K_HeaderMemory = 50956;
// "JP2: internal error 1": a user-metadata file cannot be opened.
constexpr ZVStatus ZVI_STS_J2K_InternalError1 = 50980;
// "JP2: internal error 2": a user-metadata file reads short.
constexpr ZVStatus ZVI_STS_J2K_InternalError2 = 50981;
// "JP2: internal error 4": the program's metadata chunk block in a file
// cannot be parsed.
constexpr ZVStatus ZVI_STS_J2K_ChunkBlockParse = 50983;

} // namespace Zenvarlabs
