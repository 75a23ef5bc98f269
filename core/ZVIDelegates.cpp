#include "core/ZVIDelegates.h"

namespace Zenvarlabs {

// Out of line so that each class has one home for its virtual table.
ZVIProgressDelegate::~ZVIProgressDelegate() = default;
ZVIInterruptDelegate::~ZVIInterruptDelegate() = default;
ZVIErrorDelegate::~ZVIErrorDelegate() = default;

} // namespace Zenvarlabs
