#include "tessara/lock/ZVSecureWipe.h"

#include <cstring>

namespace Zenvarlabs {

void zvSecureWipe(void* bytes, std::size_t count) {
    if (bytes != nullptr && count != 0) {
        explicit_bzero(bytes, count);
    }
}

void zvSecureWipe(std::string& text) {
    // The whole capacity: earlier, longer contents may linger past size().
    text.resize(text.capacity());
    zvSecureWipe(text.data(), text.size());
    text.clear();
}

} // namespace Zenvarlabs
