// The choice of decoder for an uncompressed or JPEG image segment.
#pragma once

#include "nitf/NitfImageReader.h"

#include <memory>

namespace Zenvarlabs::Nitf {

// True when the segment goes to a block reader: several blocks, a mask
// table (its offsets place the blocks, and may mark them absent), packed
// samples, JPEG blocks of one stream per band, or one block larger than the
// image.
bool zvNitfNeedsBlockReader(const ImageSegment& segment);

// Makes and sets up the reader of an uncompressed (IC NC, NM) or JPEG
// (C3, M3) segment over its image data window (taken over): *reader is the
// new reader (count 1) or null. 51214 for another format; the set-up status
// otherwise.
[[nodiscard]] ZVStatus zvNitfCreateSegmentReader(std::unique_ptr<ZVIOStreamInf> window,
                                                 ReaderOwner* owner, ImageSegment* segment,
                                                 bool useWorldFile, ImageReader** reader);

} // namespace Zenvarlabs::Nitf
