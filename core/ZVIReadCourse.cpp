#include "core/ZVIReadCourse.h"

#include <algorithm>

namespace Zenvarlabs {

namespace {

int signOf(uint64_t to, uint64_t from) {
    return to > from ? 1 : to < from ? -1 : 0;
}

} // namespace

void ZVIReadCourse::Way::move(int sign) {
    if (way == 0 || sign == way) {
        way = sign;
        against = 0;
    } else if (++against >= 2) {
        way = sign;
        against = 0;
    }
}

void ZVIReadCourse::note(const ZVIBlockArea& area) {
    // An area away from the last one's rows starts a course of its own.
    if (started_ && (area.y0 > area_.y1 || area.y1 < area_.y0)) {
        reset();
    }
    if (!started_) {
        coveredX0_ = area.x0;
        coveredX1_ = area.x1;
    } else {
        const int down = signOf(area.y0, area_.y0);
        const int right = signOf(area.x0, area_.x0);
        if (down != 0) {
            vertical_.move(down);
        } else if (right != 0) {
            horizontal_.move(right);
        }
        coveredX0_ = std::min(coveredX0_, area.x0);
        coveredX1_ = std::max(coveredX1_, area.x1);
    }
    area_ = area;
    started_ = true;
}

bool ZVIReadCourse::passes(const ZVIBlockArea& block) const {
    if (!started_) {
        return false;
    }
    const ZVIBlockArea& a = area_;
    const bool rows = vertical_.way > 0   ? a.y1 >= block.y1
                      : vertical_.way < 0 ? a.y0 <= block.y0
                                          : a.y0 <= block.y0 && a.y1 >= block.y1;
    // Once the reads have moved on from their first row, columns they never
    // covered are not waited for (the scene ends there); within the first
    // row they are yet to come.
    const bool rowCovered = vertical_.way != 0;
    const uint64_t x0 = rowCovered ? std::max(block.x0, coveredX0_) : block.x0;
    const uint64_t x1 = rowCovered ? std::min(block.x1, coveredX1_) : block.x1;
    const bool columns = horizontal_.way > 0   ? a.x1 >= x1
                         : horizontal_.way < 0 ? a.x0 <= x0
                                               : a.x0 <= x0 && a.x1 >= x1;
    return rows && columns;
}

bool ZVIReadCourse::leftBehind(const ZVIBlockArea& block) const {
    return started_ && (vertical_.way > 0   ? block.y1 <= area_.y0
                        : vertical_.way < 0 ? block.y0 >= area_.y1
                                            : false);
}

} // namespace Zenvarlabs
