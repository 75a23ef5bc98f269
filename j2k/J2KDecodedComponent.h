// One decoded component of an area, as the codec hands it to a reader.
#pragma once

#include "j2k/J2KDecodedBlocks.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

// One decoded component of an area: samples row by row (width x height) at
// the reduced resolution; x0 and y0 are the area's origin on the component's
// full-resolution grid (as OpenJPEG reports it). The samples are the
// decoder's own buffer (valid until the next decode or the codestream's end),
// `storage` (which keeps its capacity between decodes) or, when handed over,
// `handedOver`, owned here.
struct J2KDecodedComponent {
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t precision = 0;
    bool isSigned = false;
    const int32_t* samples = nullptr;
    std::vector<int32_t> storage;
    std::unique_ptr<int32_t, J2KSampleBufferFree> handedOver;

    // Lets go of the samples: those handed over are freed, `storage` keeps
    // its capacity for the next decode.
    void releaseSamples() {
        samples = nullptr;
        handedOver.reset();
    }
};

// Lets go of every component's samples (J2KDecodedComponent::releaseSamples).
inline void zvJ2KReleaseSamples(std::vector<J2KDecodedComponent>* components) {
    for (J2KDecodedComponent& c : *components) {
        c.releaseSamples();
    }
}

} // namespace Zenvarlabs
