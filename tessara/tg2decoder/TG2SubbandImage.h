// What a subband reads of the image that holds it, in a header of its own so
// that the subband need not include the image description, which includes
// the subband.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

class TG2BandHeaderCipher;

// The image description is one; a subband reads these as it reads its block
// and band headers, never a copy of them.
class TG2SubbandImage {
public:
    // Every block header lists one offset per band.
    virtual uint32_t getBands() const = 0;
    // Null for an unlocked image.
    virtual TG2BandHeaderCipher* getCipher() const = 0;

protected:
    ~TG2SubbandImage() = default;
};

} // namespace Zenvarlabs
