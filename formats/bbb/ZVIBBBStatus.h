// Status codes of the BBB header reader and writer (image-core range). The
// layout codes 50104 and 50110 are the raw layer's (formats/raw/ZVIRawStatus.h).
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

// "incorrect BBB image dimensions": a width, height, band count or skip the
// header gives that no image can have.
constexpr ZVStatus ZVI_STS_BBB_BadDimensions = 50100;
// "incorrect BBB word length": DATATYPE or WORDLENGTH values.
constexpr ZVStatus ZVI_STS_BBB_BadWordLength = 50102;
// "incorrect BBB byte order"
constexpr ZVStatus ZVI_STS_BBB_BadByteOrder = 50105;
// "BBB missing NCOLS", "BBB missing NROWS"
constexpr ZVStatus ZVI_STS_BBB_MissingNcols = 50107;
constexpr ZVStatus ZVI_STS_BBB_MissingNrows = 50108;
// "invalid BBB header format": an unknown keyword, or a token or text longer
// than the format allows.
constexpr ZVStatus ZVI_STS_BBB_InvalidHeader = 50109;
// "BBB bad colorspace"
constexpr ZVStatus ZVI_STS_BBB_BadColorSpace = 50111;

} // namespace Zenvarlabs
