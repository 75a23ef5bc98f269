// The deciphering of a locked TG2 image's band headers, in a header of its
// own so that the image lock's reader provides it without including the
// band and subband classes that call it.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// Deciphers the code counts and code values of a locked image's band headers
// in place, each as its own message. The image lock provides it; null for an
// unlocked image.
class TG2BandHeaderCipher {
public:
    virtual void decipher(uint8_t* bytes, uint32_t count) = 0;

protected:
    // The provider owns its cipher; nothing ends one through this interface.
    ~TG2BandHeaderCipher() = default;
};

} // namespace Zenvarlabs
