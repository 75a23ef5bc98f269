// Overwrites secret bytes (passwords, keys) before their memory is given
// back, in a way the compiler may not drop.
#pragma once

#include <cstddef>
#include <string>

namespace Zenvarlabs {

void zvSecureWipe(void* bytes, std::size_t count);

// Wipes the characters of a text, then empties it.
void zvSecureWipe(std::string& text);

// Holds a text that must not outlive its use in the clear: wiped on
// destruction.
class ZVSecretText {
public:
    ZVSecretText() = default;
    ~ZVSecretText() { zvSecureWipe(text_); }
    ZVSecretText(const ZVSecretText&) = delete;
    ZVSecretText& operator=(const ZVSecretText&) = delete;

    std::string& get() { return text_; }
    const std::string& get() const { return text_; }

private:
    std::string text_;
};

} // namespace Zenvarlabs
