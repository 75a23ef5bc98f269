// Key providers: what a locked image asks for the key of its provider type.
// TG2 locks take a key text, TG3/TG4 locks a key buffer. Type 1 is the
// password type, 0 a generic provider made without a type, and 5 in a lock
// means that no key is needed.
#pragma once

#include "tessara/lock/KeyBuffer.h"

#include <atomic>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace Zenvarlabs {

constexpr int32_t kKeyProviderTypeGeneric = 0;
constexpr int32_t kKeyProviderTypePassword = 1;
constexpr int32_t kKeyProviderTypeNone = 5;

// Purposes of a key request.
constexpr int32_t kKeyPurposeLock = 1;
constexpr int32_t kKeyPurposeUnlock = 2;

// The 40 uppercase hexadecimal digits of the SHA-1 of the input followed by
// the type's fixed text.
std::string zvDeriveKeyText(const std::string& input, int32_t type);

class KeyProvider {
public:
    virtual ~KeyProvider() = default;

    virtual void getKeyText(std::string& text, int32_t purpose) = 0;
    // The bytes of getKeyText (no NUL); the name is not used here.
    virtual void getKeyBuffer(KeyBuffer& buffer, const std::string& name, int32_t purpose);
    [[nodiscard]] virtual int32_t getType() const = 0;
    virtual std::string getFailureMessageId() const;
    // Told that this provider's key did not open a lock; throws
    // SecurityException(4012) here.
    virtual void reportWrongKey();
};

class KeyProviderPwd : public KeyProvider {
public:
    // From the password: empty stays empty, else the derived key text.
    void getKeyText(std::string& text, int32_t purpose) override;
    // From the password: empty stays empty (size 0), else its 20-byte SHA-1.
    void getKeyBuffer(KeyBuffer& buffer, const std::string& name, int32_t purpose) override;
    [[nodiscard]] int32_t getType() const override { return kKeyProviderTypePassword; }

    virtual void getPasswordText(std::string& text, int32_t purpose) = 0;
    virtual void getPasswordTextFor(std::string& text, const std::string& name, int32_t purpose);
};

// Prompts on a text stream pair: "Enter password for <name> " and one line
// of at most 99 characters back.
class KeyProviderPwdIStream : public KeyProviderPwd {
public:
    KeyProviderPwdIStream(std::istream& input, std::ostream& output)
        : input_(input), output_(output) {}

    void reportWrongKey() override;
    void getPasswordText(std::string& text, int32_t purpose) override;
    // Throws ZVUtilException(4100) when the prompt cannot be written or no
    // line of at most 99 characters can be read.
    void getPasswordTextFor(std::string& text, const std::string& name, int32_t purpose) override;

private:
    std::istream& input_;
    std::ostream& output_;
};

class KeyProviderGeneric : public KeyProvider {
public:
    KeyProviderGeneric();
    KeyProviderGeneric(const std::string& keyText, int32_t type);
    ~KeyProviderGeneric() override;

    void getKeyText(std::string& text, int32_t purpose) override;
    [[nodiscard]] int32_t getType() const override { return type_; }
    std::string getFailureMessageId() const override { return failureMessage_; }

    void setKeyText(const std::string& text);
    void setType(int32_t type) { type_ = type; }
    void setFailureMessage(const std::string& message) { failureMessage_ = message; }

private:
    std::string keyText_;
    int32_t type_ = kKeyProviderTypeGeneric;
    std::string failureMessage_;
};

// A counted pointer to a provider, counted atomically; the last release
// deletes the provider.
class KeyProviderHandle {
public:
    KeyProviderHandle() = default;
    // Takes ownership; a null provider gives an empty handle. Throws
    // ZVUtilException(8) when the counter cannot be allocated (the provider
    // is deleted then).
    explicit KeyProviderHandle(KeyProvider* provider);
    ~KeyProviderHandle() { release(); }
    KeyProviderHandle(const KeyProviderHandle& other);
    KeyProviderHandle& operator=(const KeyProviderHandle& other);

    KeyProvider* get() const { return provider_; }
    KeyProvider* operator->() const { return provider_; }
    bool empty() const { return provider_ == nullptr; }
    explicit operator bool() const { return provider_ != nullptr; }

private:
    void release();

    KeyProvider* provider_ = nullptr;
    std::atomic<uint32_t>* counter_ = nullptr;
};

} // namespace Zenvarlabs
