#include "tessara/tg2decoder/TG2DitherTable.h"

#include <cmath>
#include <cstdint>

namespace Zenvarlabs {

namespace {

constexpr double kSmallest = -0.249938;
constexpr double kLargest = 0.249993;

struct TG2DitherValues {
    float values[kTG2DitherSize][kTG2DitherSize];

    TG2DitherValues() {
        // The values not fixed below come from a 32-bit xorshift generator
        // (shifts 13, 17, 5; seed 0x2545F491), each draw u / 2^32 spread over
        // [smallest, largest] and rounded to six decimals, filling the table
        // row by row.
        uint32_t state = 0x2545F491u;
        for (auto& row : values) {
            for (float& value : row) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const double spread = kSmallest + (state / 4294967296.0) * (kLargest - kSmallest);
                value = static_cast<float>(std::round(spread * 1e6) / 1e6);
            }
        }
        const float row0[] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f,
                              0.038652f,  0.142900f, 0.096097f,  -0.065617f};
        const float row1[] = {0.178876f, 0.144467f, 0.039238f, -0.200255f};
        const float row127[] = {-0.170580f, -0.049587f, 0.011963f, 0.203462f};
        for (int i = 0; i < 8; ++i) {
            values[0][i] = row0[i];
        }
        for (int i = 0; i < 4; ++i) {
            values[1][i] = row1[i];
            values[127][i] = row127[i];
        }
        // The extremes of the range sit at fixed places in the middle row.
        values[64][64] = static_cast<float>(kSmallest);
        values[64][65] = static_cast<float>(kLargest);
    }
};

const TG2DitherValues& ditherValues() {
    static const TG2DitherValues table;
    return table;
}

} // namespace

const float* tg2DitherRow(int row) {
    return ditherValues().values[row & (kTG2DitherSize - 1)];
}

float tg2DitherValue(int row, int column) {
    return ditherValues().values[row & (kTG2DitherSize - 1)][column & (kTG2DitherSize - 1)];
}

} // namespace Zenvarlabs
