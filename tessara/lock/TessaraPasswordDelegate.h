// How an application gives the password of a locked image: a delegate owns
// a 256-byte password buffer and a password-type key provider that reads it.
// registerKeyProvider makes that provider the process's password provider;
// destroying the delegate unregisters it and wipes the buffer.
//
// getPassword may be called on a decoder worker thread; the provider holds
// the delegate's guard around it, so subclasses see one call at a time.
#pragma once

#include "tessara/lock/KeyProvider.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Zenvarlabs {

class TessaraPasswordDelegate {
public:
    static constexpr uint32_t kPasswordBufferSize = 256;

    // Throws ZVUtilException(8) when an allocation fails.
    TessaraPasswordDelegate();
    virtual ~TessaraPasswordDelegate();
    TessaraPasswordDelegate(const TessaraPasswordDelegate&) = delete;
    TessaraPasswordDelegate& operator=(const TessaraPasswordDelegate&) = delete;

    // Told that the last password did not open a lock; the result is unused.
    [[nodiscard]] virtual int32_t reportIncorrectPassword() = 0;
    // Leaves a NUL-terminated password in the buffer and returns 0, or
    // returns a non-zero status.
    [[nodiscard]] virtual int32_t getPassword() = 0;

    char* getPasswordBuffer();
    uint32_t getPasswordBufferSize() const { return kPasswordBufferSize; }
    void registerKeyProvider();
    const KeyProviderHandle& getKeyProvider() const;

    class EncryptImp;

private:
    struct Holder;
    std::unique_ptr<Holder> holder_;
};

// A password-type provider reading a delegate's buffer.
class TessaraPasswordDelegate::EncryptImp final : public KeyProviderPwd {
public:
    explicit EncryptImp(TessaraPasswordDelegate* delegate) : delegate_(delegate) {}

    // The delegate's reportIncorrectPassword.
    void reportWrongKey() override;
    // Calls the delegate's getPassword; a non-zero status is thrown as
    // ZVUtilException with that status, as is a delegate already destroyed
    // (4005).
    void getPasswordText(std::string& text, int32_t purpose) override;

private:
    friend class TessaraPasswordDelegate;
    void detach();

    std::mutex guard_;
    TessaraPasswordDelegate* delegate_;
};

// A password fixed at construction. A text longer than 255 characters does
// not fit the buffer: it is not kept, and getPassword returns 4008.
class TessaraSimplePasswordDelegate final : public TessaraPasswordDelegate {
public:
    explicit TessaraSimplePasswordDelegate(const std::string& password);

    [[nodiscard]] int32_t reportIncorrectPassword() override { return 1; }
    [[nodiscard]] int32_t getPassword() override;

private:
    bool tooLong_ = false;
};

} // namespace Zenvarlabs
