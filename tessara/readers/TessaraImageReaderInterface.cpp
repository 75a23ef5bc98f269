/*
 * Holds what the readers share besides imaging: the usage settings, the file header and the
 * password delegate. setPassword wraps a fixed text in a delegate of its own and installs it
 * through setPasswordDelegate, which registers the key provider.
 */
#include "tessara/readers/TessaraImageReaderInterface.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/lock/TessaraPasswordDelegate.h"

#include <new>

namespace Zenvarlabs {

// Defined here, where the full delegate type is included, because the header only declares it and
// the owning pointer needs the complete type to delete it.
TessaraImageReaderInterface::TessaraImageReaderInterface() = default;
TessaraImageReaderInterface::~TessaraImageReaderInterface() = default;

int32_t TessaraImageReaderInterface::setPasswordDelegate(TessaraPasswordDelegate* delegate) {
    // Stored before the registration, so getPasswordDelegate() returns the new delegate even if
    // registering it fails. Null clears the pointer and registers nothing.
    delegate_ = delegate;
    if (delegate == nullptr) {
        return 0;
    }
    try {
        delegate->registerKeyProvider();
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return 0;
}

int32_t TessaraImageReaderInterface::setPassword(const char* password) {
    if (password == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // Built in a local first, so a failed allocation leaves the current delegate in place.
    std::unique_ptr<TessaraPasswordDelegate> owned;
    try {
        owned = std::make_unique<TessaraSimplePasswordDelegate>(password);
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const int32_t status = setPasswordDelegate(owned.get());
    // The previous own delegate goes only now, after the new one replaced
    // its provider in the registry.
    ownedDelegate_ = std::move(owned);
    return status;
}

int32_t TessaraImageReaderInterface::init(int32_t memoryUsage, int32_t streamUsage,
                                          const uint8_t* headerBytes) {
    memoryUsage_ = memoryUsage;
    streamUsage_ = streamUsage;
    header_ = TessaraFileHeader(headerBytes);
    return 0;
}

} // namespace Zenvarlabs
