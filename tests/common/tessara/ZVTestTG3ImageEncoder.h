// Test-only encoder of whole TG3/TG4 images: forward 5/3 wavelet, optional
// YIQ on the coefficients, every subblock coded lossless (all planes) with
// the test subblock encoder, the file assembled with the test TG3 writer.
#pragma once

#include "common/tessara/ZVTestWavelet53.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

struct ZVTestImageEncoding {
    int32_t width = 64;
    int32_t height = 48;
    uint16_t bands = 1;    // 1 grey, 3 RGB, 4 RGB with alpha (any count works)
    int bitsPerSample = 8; // 8 (uint8) or 16 (uint16)
    uint8_t levels = 2;    // 0..62
    uint16_t subblockSize = 32;
    bool yiq = false;          // store bands 0-2 as Y, I, Q (needs 3 or more bands)
    bool tg4 = false;          // file version 3.4.0.a (TG4), else 3.0.26.u (TG3)
    uint8_t subblockOrder = 1; // 1 pipe order, 5 subband by subband
    uint8_t planeLayout = 2;   // 0 interleaved, 2 data-first
    // Store a small non-zero refinement band at every level (the low-pass
    // band of a level minus it is what the next coarser level transforms);
    // otherwise refinement bands are zero, as a plain pyramid has them.
    bool refinement = false;
    bool automaticRaw = true; // raw planes where MQ coding does not pay
    int threads = 1;          // subblocks coded in parallel
};

struct ZVTestEncodedImage {
    std::vector<uint8_t> file;
    // With lowBands asked for: entry c (0 <= c <= levels) holds, band-planar
    // and row-major, what a decode at level c must deliver: entry 0 the
    // image, entry c > 0 the low-pass band the forward transform left at that
    // level (before the colour transform), of width and height halved c times
    // rounding up.
    std::vector<ZVTestCoefficientPlanes> lowBands;
};

// Encodes the image given as one row-major plane per band (samples within the
// bit depth). The planes are taken by value and transformed in place, so a
// caller that moves them in holds no second copy. An empty file on a bad
// encoding (sizes, plane count or sample range).
ZVTestEncodedImage zvTestEncodeTG3Image(const ZVTestImageEncoding& encoding,
                                        std::vector<std::vector<int32_t>> planes,
                                        bool lowBands = false);

// A random image for an encoding: a diagonal ramp over the bit depth with
// uniform noise of an eighth of it, so coefficients are neither all large
// nor all small.
std::vector<std::vector<int32_t>> zvTestRandomImage(const ZVTestImageEncoding& encoding,
                                                    uint32_t seed);

} // namespace Zenvarlabs
