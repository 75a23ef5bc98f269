// The process-wide map from provider type to key provider, made on first
// use and never destroyed. Readers register their password delegate's
// provider here; locks look providers up by the type stored in the file.
// Lookups may run on a decoder's worker thread while the application
// registers, so the map is guarded.
#pragma once

#include "tessara/lock/KeyProvider.h"

#include <cstdint>

namespace Zenvarlabs {

class KeyProviderRegistryImp {
public:
    // Replaces a different provider of the same type. An empty handle throws
    // ZVUtilException(3001).
    static void registerKeyProvider(const KeyProviderHandle& handle);
    // An empty handle when none is registered for the type.
    static KeyProviderHandle getKeyProvider(int32_t type);
    // Removes the type's entry only when it holds this very provider. An
    // empty handle throws ZVUtilException(3001).
    static void unregisterKeyProvider(const KeyProviderHandle& handle);
};

} // namespace Zenvarlabs
