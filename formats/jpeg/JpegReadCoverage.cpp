/*
 * Tracks covered pixels as a list of row slabs, each with sorted column runs. Each add cuts the
 * list at its two row bounds, puts its columns into the slabs between, joins equal neighbours and
 * then settles whether the band is whole, so asking costs nothing. Reset must set the size first,
 * and once the record is given up later adds only mark the band as touched until the next reset.
 */
#include "formats/jpeg/JpegReadCoverage.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

void JpegReadCoverage::reset(uint32_t width, uint32_t rows) {
    width_ = width;
    rows_ = rows;
    runCount_ = 0;
    whole_ = false;
    touched_ = false;
    givenUp_ = false;
    slabs_.clear();
}

void JpegReadCoverage::giveUp() {
    givenUp_ = true;
    whole_ = false;
    slabs_.clear();
    slabs_.shrink_to_fit();
    runCount_ = 0;
}

// Needs a slab starting at row 0, which add puts there, so the index below cannot fall under zero.
std::size_t JpegReadCoverage::splitAt(uint32_t y) {
    if (y >= rows_) {
        return slabs_.size();
    }
    // The last slab starting at or above y.
    const auto after = std::upper_bound(slabs_.begin(), slabs_.end(), y,
                                        [](uint32_t row, const Slab& s) { return row < s.y0; });
    const auto at = static_cast<std::size_t>(after - slabs_.begin()) - 1;
    if (slabs_[at].y0 == y) {
        return at;
    }
    Runs copy = slabs_[at].runs;
    slabs_.insert(slabs_.begin() + static_cast<std::ptrdiff_t>(at) + 1, Slab{y, std::move(copy)});
    return at + 1;
}

void JpegReadCoverage::addRun(Runs* runs, uint32_t x0, uint32_t x1) {
    // Runs are sorted and apart: the new one takes in every run it meets or
    // touches.
    const auto first = std::lower_bound(
        runs->begin(), runs->end(), x0,
        [](const std::pair<uint32_t, uint32_t>& run, uint32_t x) { return run.second < x; });
    auto last = first;
    uint32_t from = x0;
    uint32_t to = x1;
    // Touching counts as meeting: with runs [0,10) and [20,30), adding [10,20) leaves the single
    // run [0,30).
    while (last != runs->end() && last->first <= x1) {
        from = std::min(from, last->first);
        to = std::max(to, last->second);
        ++last;
    }
    if (first == last) {
        runs->insert(first, {from, to});
    } else {
        *first = {from, to};
        runs->erase(first + 1, last);
    }
}

void JpegReadCoverage::add(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    x1 = std::min(x1, width_);
    y1 = std::min(y1, rows_);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    touched_ = true;
    if (givenUp_ || whole_) {
        return;
    }
    try {
        if (slabs_.empty()) {
            slabs_.push_back(Slab{0, {}});
        }
        // The upper cut comes first, since the second one inserts below it and leaves this index
        // valid.
        const std::size_t first = splitAt(y0);
        const std::size_t end = splitAt(y1);
        for (std::size_t i = first; i < end; ++i) {
            addRun(&slabs_[i].runs, x0, x1);
        }
        // Slabs that now cover the same columns as the one above become one.
        for (std::size_t i = std::min(end, slabs_.size() - 1); i >= std::max<std::size_t>(first, 1);
             --i) {
            // Walking upwards from the bottom keeps the indices still to be visited right after an
            // erase.
            if (slabs_[i].runs == slabs_[i - 1].runs) {
                slabs_.erase(slabs_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    } catch (const std::bad_alloc&) {
        giveUp();
        return;
    }
    runCount_ = slabs_.size();
    for (const Slab& slab : slabs_) {
        runCount_ += slab.runs.size();
    }
    if (runCount_ > kMostRuns) {
        giveUp();
        return;
    }
    // Works only because equal neighbours were joined: full coverage always ends as one slab with
    // one run.
    whole_ = slabs_.size() == 1 && slabs_[0].runs.size() == 1 && slabs_[0].runs[0].first == 0 &&
             slabs_[0].runs[0].second == width_;
}

} // namespace Zenvarlabs
