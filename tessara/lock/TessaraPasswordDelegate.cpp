#include "tessara/lock/TessaraPasswordDelegate.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/lock/KeyProviderRegistryImp.h"
#include "tessara/lock/ZVSecureWipe.h"

#include <cstring>
#include <new>

namespace Zenvarlabs {

struct TessaraPasswordDelegate::Holder {
    char buffer[kPasswordBufferSize] = {};
    EncryptImp* provider = nullptr; // owned by the handle
    KeyProviderHandle handle;

    ~Holder() { zvSecureWipe(buffer, sizeof(buffer)); }
};

TessaraPasswordDelegate::TessaraPasswordDelegate() {
    holder_.reset(new (std::nothrow) Holder);
    if (!holder_) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    auto* provider = new (std::nothrow) EncryptImp(this);
    if (provider == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    holder_->handle = KeyProviderHandle(provider);
    holder_->provider = provider;
}

TessaraPasswordDelegate::~TessaraPasswordDelegate() {
    try {
        KeyProviderRegistryImp::unregisterKeyProvider(holder_->handle);
    } catch (...) {
        // Only an empty handle or a registry that could never be made throw:
        // nothing is registered then.
    }
    // A lock may still hold the provider: from here on it has no password.
    holder_->provider->detach();
}

char* TessaraPasswordDelegate::getPasswordBuffer() {
    return holder_->buffer;
}

void TessaraPasswordDelegate::registerKeyProvider() {
    KeyProviderRegistryImp::registerKeyProvider(holder_->handle);
}

const KeyProviderHandle& TessaraPasswordDelegate::getKeyProvider() const {
    return holder_->handle;
}

// ---- EncryptImp ----

void TessaraPasswordDelegate::EncryptImp::detach() {
    std::lock_guard<std::mutex> lock(guard_);
    delegate_ = nullptr;
}

void TessaraPasswordDelegate::EncryptImp::reportWrongKey() {
    std::lock_guard<std::mutex> lock(guard_);
    if (delegate_ != nullptr) {
        // A notice: what the delegate answers changes nothing here.
        (void)delegate_->reportIncorrectPassword();
    }
}

void TessaraPasswordDelegate::EncryptImp::getPasswordText(std::string& text, int32_t /*purpose*/) {
    std::lock_guard<std::mutex> lock(guard_);
    if (delegate_ == nullptr) {
        throw ZVUtilException(ZVI_STS_ImageLock_NoKey);
    }
    const int32_t status = delegate_->getPassword();
    if (status != 0) {
        throw ZVUtilException(status);
    }
    // A subclass may have filled every byte: never read past the buffer.
    const char* buffer = delegate_->getPasswordBuffer();
    const std::size_t length = strnlen(buffer, kPasswordBufferSize - 1);
    zvSecureWipe(text);
    text.assign(buffer, length);
}

// ---- TessaraSimplePasswordDelegate ----

TessaraSimplePasswordDelegate::TessaraSimplePasswordDelegate(const std::string& password) {
    if (password.size() >= kPasswordBufferSize) {
        tooLong_ = true;
        return;
    }
    std::memcpy(getPasswordBuffer(), password.c_str(), password.size() + 1);
}

int32_t TessaraSimplePasswordDelegate::getPassword() {
    return tooLong_ ? zvReportStatus(ZVI_STS_ImageLock_InvalidPassword) : 0;
}

} // namespace Zenvarlabs
