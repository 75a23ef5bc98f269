/*
 * Turns passwords and key strings into the keys that locks ask for, and counts the owners of a
 * provider. A password, fetched anew for each request, becomes either 40 hexadecimal digits
 * digested with a fixed text or the plain 20-byte SHA-1, so the two forms are not interchangeable.
 * A generic provider digests its stored string into such digits and hands the same digits out as
 * its key buffer. Empty input gives an empty key, which lets a lock tell a missing key from a
 * wrong one.
 */
#include "tessara/lock/KeyProvider.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/lock/SecurityException.h"
#include "tessara/lock/ZVSecureWipe.h"
#include "tessara/lock/ZVSha1.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// Appended to an input before it is digested into a key text; stored locks
// depend on these exact texts.
constexpr const char* kPasswordKeySalt =
    "Wq7m ZLRP-2vh8 !kd0 tnu3Bx 6yjg ^ce1 Hfo9 lmVa 4S;w prz5 KXbe y2nI 0qd7t Uo";
constexpr const char* kGenericKeySalt =
    "g]pe 71 vkx(qo 3u bn mi7 X q2  8 50x6 7=;z r hobntiv=;qmwc 6k6j u]vos qe];";

constexpr std::size_t kMaxPasswordLine = 99;
constexpr std::size_t kMaxPromptLength = 1007;

void copyToBuffer(KeyBuffer& buffer, const void* bytes, std::size_t count) {
    uint8_t* target = buffer.allocate(static_cast<uint32_t>(count));
    if (target == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    // An empty key may come with a null pointer, which memcpy must not get even for zero bytes.
    if (count != 0) {
        std::memcpy(target, bytes, count);
    }
}

} // namespace

std::string zvDeriveKeyText(const std::string& input, int32_t type) {
    ZVSecretText joined;
    joined.get() = input;
    // Types other than the password type share the generic text, so types 0 and 7 derive the same
    // key from the same input.
    joined.get() += type == kKeyProviderTypePassword ? kPasswordKeySalt : kGenericKeySalt;
    uint8_t digest[kZVSha1DigestSize];
    zvSha1(joined.get().data(), joined.get().size(), digest);
    std::string text(2 * kZVSha1DigestSize, '0');
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < kZVSha1DigestSize; ++i) {
        // High half first: a byte of 0xA7 becomes 'A', then '7'.
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    zvSecureWipe(digest, sizeof(digest));
    return text;
}

// ---- KeyProvider ----

void KeyProvider::getKeyBuffer(KeyBuffer& buffer, const std::string& /*name*/, int32_t purpose) {
    ZVSecretText text;
    getKeyText(text.get(), purpose);
    copyToBuffer(buffer, text.get().data(), text.get().size());
}

std::string KeyProvider::getFailureMessageId() const {
    switch (getType()) {
    case kKeyProviderTypeGeneric:
        return "ZV_MSG_StatusSecExceptTYPE_ERROR";
    case kKeyProviderTypePassword:
        return "ZV_MSG_StatusSecExceptKeyProviderPasswordFail";
    default:
        return "ZV_MSG_StatusSecExceptUNLOCK_WRONG_KEY";
    }
}

void KeyProvider::reportWrongKey() {
    throw SecurityException(*this);
}

// ---- KeyProviderPwd ----

void KeyProviderPwd::getKeyText(std::string& text, int32_t purpose) {
    ZVSecretText password;
    getPasswordText(password.get(), purpose);
    zvSecureWipe(text);
    if (!password.get().empty()) {
        text = zvDeriveKeyText(password.get(), getType());
    }
}

void KeyProviderPwd::getKeyBuffer(KeyBuffer& buffer, const std::string& name, int32_t purpose) {
    ZVSecretText password;
    getPasswordTextFor(password.get(), name, purpose);
    if (password.get().empty()) {
        copyToBuffer(buffer, nullptr, 0);
        return;
    }
    uint8_t digest[kZVSha1DigestSize];
    // No fixed text is added here, unlike in getKeyText; adding one would change the key of every
    // password.
    zvSha1(password.get().data(), password.get().size(), digest);
    copyToBuffer(buffer, digest, sizeof(digest));
    zvSecureWipe(digest, sizeof(digest));
}

// Drops the name and falls back on the plain request. KeyProviderPwdIStream forwards the other
// way, so a subclass must not let both methods forward to each other, or they recurse without end.
void KeyProviderPwd::getPasswordTextFor(std::string& text, const std::string& /*name*/,
                                        int32_t purpose) {
    getPasswordText(text, purpose);
}

// ---- KeyProviderPwdIStream ----

void KeyProviderPwdIStream::reportWrongKey() {
    output_ << "Incorrect password" << std::endl;
}

void KeyProviderPwdIStream::getPasswordText(std::string& text, int32_t purpose) {
    getPasswordTextFor(text, "This Tessara image", purpose);
}

void KeyProviderPwdIStream::getPasswordTextFor(std::string& text, const std::string& name,
                                               int32_t purpose) {
    output_ << '\n';
    if (purpose == kKeyPurposeLock || purpose == kKeyPurposeUnlock) {
        std::string prompt = "Enter password for " + name + " ";
        // The fixed words take 20 characters, so a name of up to 987 fits; a longer one is cut and
        // the closing space goes with it.
        if (prompt.size() > kMaxPromptLength) {
            prompt.resize(kMaxPromptLength);
        }
        output_ << prompt;
    } else {
        output_ << "Internal Error";
    }
    // Flushed before the test, so that a failed write shows in the stream state and the prompt is
    // out before input is awaited.
    output_.flush();
    if (!output_.good()) {
        throw ZVUtilException(ZVI_STS_ImageLock_PromptFailed);
    }
    ZVSecretText line;
    // An empty line passes and means an empty password; 99 characters pass, 100 do not.
    std::getline(input_, line.get());
    // A line cut by the end of input, or a longer one than a password may
    // be, is refused.
    if (!input_.good() || line.get().size() > kMaxPasswordLine) {
        throw ZVUtilException(ZVI_STS_ImageLock_PromptFailed);
    }
    zvSecureWipe(text);
    text = line.get();
}

// ---- KeyProviderGeneric ----

KeyProviderGeneric::KeyProviderGeneric()
    : failureMessage_("key is valid but doesn't match image's lock") {}

KeyProviderGeneric::KeyProviderGeneric(const std::string& keyText, int32_t type)
    : keyText_(keyText), type_(type),
      failureMessage_("key is valid but doesn't match image's lock") {}

KeyProviderGeneric::~KeyProviderGeneric() {
    zvSecureWipe(keyText_);
}

void KeyProviderGeneric::setKeyText(const std::string& text) {
    zvSecureWipe(keyText_);
    keyText_ = text;
}

void KeyProviderGeneric::getKeyText(std::string& text, int32_t /*purpose*/) {
    zvSecureWipe(text);
    // The type picks the fixed text: with type 1, this yields the same key text as a password
    // provider given the same string.
    if (!keyText_.empty()) {
        text = zvDeriveKeyText(keyText_, type_);
    }
}

// ---- KeyProviderHandle ----

KeyProviderHandle::KeyProviderHandle(KeyProvider* provider) {
    if (provider == nullptr) {
        return;
    }
    // A raw provider may be wrapped only once: a second handle made from the same pointer would
    // start its own count and delete it again.
    counter_ = new (std::nothrow) std::atomic<uint32_t>(1);
    if (counter_ == nullptr) {
        delete provider;
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    provider_ = provider;
}

KeyProviderHandle::KeyProviderHandle(const KeyProviderHandle& other)
    : provider_(other.provider_), counter_(other.counter_) {
    if (counter_ != nullptr) {
        counter_->fetch_add(1, std::memory_order_relaxed);
    }
}

KeyProviderHandle& KeyProviderHandle::operator=(const KeyProviderHandle& other) {
    if (this != &other) {
        // Copied before release(), which may delete a provider that itself owns the other handle.
        // The swap then moves the nulls left by release() into the copy, whose destructor does
        // nothing.
        KeyProviderHandle copy(other);
        release();
        std::swap(provider_, copy.provider_);
        std::swap(counter_, copy.counter_);
    }
    return *this;
}

void KeyProviderHandle::release() {
    // fetch_sub returns the count before the subtraction, so 1 marks the last owner. The
    // acquire-release order makes other owners' earlier writes to the provider visible before it
    // is deleted.
    if (counter_ != nullptr && counter_->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete provider_;
        delete counter_;
    }
    provider_ = nullptr;
    counter_ = nullptr;
}

} // namespace Zenvarlabs
