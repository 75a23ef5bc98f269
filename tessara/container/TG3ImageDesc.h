// The entries of a container's image list: each image's id and kind. A
// header of its own, so that what reads the list needs neither the container
// nor its packet database.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// Image kinds of the container's image list.
enum TG3ImageKind : int32_t {
    kTG3ImageKindOther = 0,
    kTG3ImageKindTG3 = 2,
    kTG3ImageKindEmbeddedTG2 = 3,
    kTG3ImageKindTG4 = 5,
};

// One entry of the container's image list; kind is a TG3ImageKind.
struct TG3ImageDesc {
    int32_t imageId = 0;
    int32_t kind = kTG3ImageKindOther;

    bool operator==(const TG3ImageDesc&) const = default;
};

} // namespace Zenvarlabs
