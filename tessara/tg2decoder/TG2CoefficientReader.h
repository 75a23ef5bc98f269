// Fills the planes of one rectangle of a file subband with dequantised
// coefficients: walks the blocks and subblocks that meet it, decodes them
// (resuming where an earlier strip stopped), dequantises them and removes the
// dither from band 0.
#pragma once

#include "core/ZVIScene.h"
#include "tessara/tg2decoder/TG2SubblockDecoder.h"

#include <cstdint>

namespace Zenvarlabs {

class TG2DBInfo;
class ZVIInterruptDelegate;

struct TG2CoefficientTarget {
    uint32_t subbandIndex = 0;      // also the resume key's leaf index
    int32_t level = 0;              // of the leaf; the per-level gain is applied
    float gain = 1.0f;              // of the leaf
    ZVIPixelRect rect;              // in subband coordinates
    float* const* planes = nullptr; // one per image band, zeroed by the caller
    int64_t stride = 0;             // samples between rows of a plane
};

// Leaves the planes alone when the subband is absent. Throws ZVUtilException:
// 8021, 8022 (coded data), 8040 (interrupt), 9014 (memory), and the statuses
// of the block and subblock reads (8101, 8103, 8106, 8119).
void tg2ReadCoefficients(TG2DBInfo* image, const TG2CoefficientTarget& target,
                         TG2ResumeList* resume, ZVIInterruptDelegate* interrupt);

} // namespace Zenvarlabs
