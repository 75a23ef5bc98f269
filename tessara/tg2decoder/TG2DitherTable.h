// The subtractive dither that the encoder added to band 0 before
// quantisation: 128 x 128 values in [-0.25, 0.25], indexed
// [row mod 128][column mod 128]. The decoder and the test writer both read it
// from here, so they can never disagree.
#pragma once

namespace Zenvarlabs {

constexpr int kTG2DitherSize = 128;

// The table's value for subband sample (column, row), offsets already added.
float tg2DitherValue(int row, int column);

// The table's row for subband row `row` (offset added): kTG2DitherSize values,
// indexed by column mod kTG2DitherSize.
const float* tg2DitherRow(int row);

} // namespace Zenvarlabs
