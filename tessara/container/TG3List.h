// The ordered list of the container layer: values in insertion order with
// forward iteration. Image descriptors, metadata descriptors and database
// proxies travel in it.
#pragma once

#include <vector>

namespace Zenvarlabs {

template <typename T>
using TG3List = std::vector<T>;

} // namespace Zenvarlabs
