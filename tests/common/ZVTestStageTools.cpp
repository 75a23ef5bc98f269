#include "common/ZVTestStageTools.h"

#include <new>

namespace Zenvarlabs {

std::atomic<int> ZVTestPassFilter::live_{0};

ZVTestPassFilter* ZVTestPassFilter::create(ZVIImageStage* previous) {
    auto* filter = new (std::nothrow) ZVTestPassFilter();
    if (filter != nullptr) {
        (void)filter->init(previous);
    }
    return filter;
}

} // namespace Zenvarlabs
