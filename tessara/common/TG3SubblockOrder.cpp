/*
 * Computes a stored order in which the subblock rows of all levels are interleaved, and inverts
 * it. build derives the row and column counts, position turns a subblock into its place in the
 * order, and buildRuns calls position once per subblock row to make a sorted list of runs. locate
 * then answers from that list alone, so the arithmetic in position runs only during create.
 */
#include "tessara/common/TG3SubblockOrder.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

int64_t ceilHalf(int64_t v) {
    return (v + 1) / 2;
}

int64_t ceilDiv(int64_t v, int64_t d) {
    return (v + d - 1) / d;
}

} // namespace

OrderingPipe* OrderingPipe::create(uint16_t subblockSize, uint8_t levels, int32_t height,
                                   int32_t width) {
    // The level limit keeps subband numbers at 248 or below, which fits the 8-bit subband of a
    // run.
    if (subblockSize == 0 || height <= 0 || width <= 0 || levels > 62) {
        return nullptr;
    }
    OrderingPipe* pipe = new (std::nothrow) OrderingPipe(subblockSize, levels, height, width);
    if (pipe == nullptr) {
        return nullptr;
    }
    // Running out of memory while the tables grow counts as a failed build, so the caller gets
    // either a complete pipe, which it owns, or null.
    bool built = false;
    try {
        built = pipe->build() && pipe->buildRuns();
    } catch (const std::bad_alloc&) {
        built = false;
    }
    if (!built) {
        delete pipe;
        return nullptr;
    }
    return pipe;
}

bool OrderingPipe::build() {
    const int n = levels_;
    const int64_t size = subblockSize_;
    const int subbands = 4 * n + 1;
    heights_.assign(subbands, 0);
    columns_.assign(subbands, 0);
    fullRows_.assign(subbands, 0);
    levelColumns_.assign(n + 1, 0);
    partialOffsets_.assign(subbands, 0);

    int64_t b = height_;
    int64_t a = width_;
    for (int j = n; j >= 1; --j) {
        heights_[4 * j - 3] = heights_[4 * j - 2] = ceilHalf(b);
        heights_[4 * j - 1] = heights_[4 * j] = b / 2;
        const int64_t lowColumns = ceilDiv(ceilHalf(a), size);
        // A level one pixel wide has no high-pass columns at all.
        const int64_t highColumns = ceilDiv(a / 2, size);
        columns_[4 * j - 3] = columns_[4 * j - 1] = static_cast<uint32_t>(lowColumns);
        columns_[4 * j - 2] = columns_[4 * j] = static_cast<uint32_t>(highColumns);
        b = ceilHalf(b);
        a = ceilHalf(a);
    }
    // The base band has the size of subband 1, the low-pass band of the coarsest level; without
    // levels it is the whole image.
    if (n == 0) {
        heights_[0] = height_;
        columns_[0] = static_cast<uint32_t>(ceilDiv(width_, size));
    } else {
        heights_[0] = heights_[1];
        columns_[0] = columns_[1];
    }

    int64_t total = 0;
    int64_t partial = 0;
    for (int s = 0; s < subbands; ++s) {
        fullRows_[s] = static_cast<uint32_t>(heights_[s] / size);
        fullRowSubblocks_ += int64_t{columns_[s]} * fullRows_[s];
        partialOffsets_[s] = partial;
        // A last row lower than the subblock size is kept out of the interleaving: these rows
        // follow all the full ones, in subband order. Height 130 at size 64 has 2 full rows and 1
        // partial.
        if (heights_[s] % size != 0) {
            partial += columns_[s];
        }
        total += int64_t{columns_[s]} * getSubblockRows(s);
    }
    for (int j = 1; j <= n; ++j) {
        levelColumns_[j] = int64_t{columns_[4 * j - 3]} + columns_[4 * j - 2] +
                           columns_[4 * j - 1] + columns_[4 * j];
    }
    // The base band's rows are stored together with those of level 1.
    if (n > 0) {
        levelColumns_[1] += columns_[0];
    }
    // Positions and run starts are 32-bit, so a larger total cannot be numbered.
    if (total > UINT32_MAX) {
        return false;
    }
    total_ = static_cast<uint32_t>(total);
    return true;
}

uint32_t OrderingPipe::getSubblockRows(int subband) const {
    return static_cast<uint32_t>(ceilDiv(heights_[subband], subblockSize_));
}

uint32_t OrderingPipe::position(int s, uint32_t r, uint32_t c) const {
    const int n = levels_;
    const int64_t size = subblockSize_;
    if (n == 0) {
        return static_cast<uint32_t>(int64_t{columns_[0]} * r + c);
    }
    if (r >= fullRows_[s]) {
        return static_cast<uint32_t>(fullRowSubblocks_ + partialOffsets_[s] + c);
    }

    // Within a level's row the bands come in the order 0 (level 1 only),
    // 4i-3, 4i-2, 4i-1, 4i.
    const int i = (s == 0) ? 1 : (s + 3) / 4;
    // f is the band's place within its level, 0 for the base band: subband 7 gives i = 2 and f =
    // 3.
    const int f = s - 4 * (i - 1);
    int64_t p = levelColumns_[i] * r + c;
    if (i == 1 && f > 0) {
        p += columns_[0];
    }
    if (f > 1) {
        p += columns_[4 * i - 3];
    }
    if (f > 2) {
        p += columns_[4 * i - 2];
    }
    if (f > 3) {
        p += columns_[4 * i - 1];
    }

    // The last row this subblock row reaches, in its level's rows.
    int64_t reach = (int64_t{r} + 1) * size - 1;
    // The vertically high bands wait for one more row than the others, if the low band beside them
    // has it.
    if (f > 2 && (int64_t{r} + 1) * size < heights_[s - 2]) {
        reach = (int64_t{r} + 1) * size;
    }

    // Rows of the finer levels stored before it.
    int64_t g = reach;
    for (int j = i + 1; j <= n; ++j) {
        // g turns into the number of low-pass rows available at the next finer level. At size 64,
        // row 0 of level 1 has reach 63, so g = 129 and two subblock rows of level 2 come before
        // it.
        g = std::min(2 * g + 3, heights_[4 * j - 3]);
        p += levelColumns_[j] * (g / size);
        // At an exact multiple of the size the vertically high bands still lack their extra row,
        // so their last subblock row is taken back, unless the level ends there with both heights
        // equal.
        if (g % size == 0 &&
            (g < heights_[4 * j - 3] || heights_[4 * j - 1] < heights_[4 * j - 3])) {
            p -= int64_t{columns_[4 * j - 1]} + columns_[4 * j];
        }
    }
    // And of the coarser levels.
    g = reach;
    for (int j = i - 1; j >= 1 && g >= 3; --j) {
        // The inverse step: row 1 of level 2 has reach 127, g becomes 62, and 63 / 64 puts no row
        // of level 1 before it, which agrees with the forward count.
        g = (g - 3) >> 1;
        p += levelColumns_[j] * ((g + 1) / size);
        if ((g + 1) % size == 0) {
            p -= int64_t{columns_[4 * j - 1]} + columns_[4 * j];
        }
    }
    return static_cast<uint32_t>(p);
}

bool OrderingPipe::buildRuns() {
    const int subbands = getSubbandCount();
    for (int s = 0; s < subbands; ++s) {
        // An empty run would share its start with a real one and could be found in its place.
        if (columns_[s] == 0) {
            continue;
        }
        const uint32_t rows = getSubblockRows(s);
        for (uint32_t r = 0; r < rows; ++r) {
            runs_.push_back(Run{position(s, r, 0), r, columns_[s], static_cast<uint8_t>(s)});
        }
    }
    std::sort(runs_.begin(), runs_.end(),
              [](const Run& x, const Run& y) { return x.start < y.start; });
    // The runs must tile 0 .. total - 1 exactly; then locate inverts
    // position everywhere.
    int64_t next = 0;
    for (const Run& run : runs_) {
        if (run.start != next) {
            return false;
        }
        next += run.length;
    }
    return next == total_;
}

void OrderingPipe::locate(uint32_t p, int* subband, uint32_t* row, uint32_t* column) {
    if (p >= total_) {
        *subband = 255;
        *row = 0;
        *column = 0;
        return;
    }
    // Consecutive positions mostly stay in the last run or move to the next.
    std::size_t k = lastRun_;
    // Subtracting the start avoids a sum that could overflow. lastRun_ changes between calls, so
    // threads must not use one pipe at the same time.
    if (!(runs_[k].start <= p && p - runs_[k].start < runs_[k].length)) {
        if (k + 1 < runs_.size() && runs_[k + 1].start <= p &&
            p - runs_[k + 1].start < runs_[k + 1].length) {
            ++k;
        } else {
            const auto after =
                std::upper_bound(runs_.begin(), runs_.end(), p,
                                 [](uint32_t value, const Run& run) { return value < run.start; });
            // The run before the first one starting after p holds it. There is always one, since
            // the first run starts at 0.
            k = static_cast<std::size_t>(after - runs_.begin()) - 1;
        }
        lastRun_ = k;
    }
    *subband = runs_[k].subband;
    *row = runs_[k].row;
    *column = p - runs_[k].start;
}

} // namespace Zenvarlabs
