/*
 * Maps a provider type to one provider, with a single mutex held around each access to the map.
 * Handles go in and out as counted copies, so the result of a lookup outlives a later removal or
 * replacement.
 */
#include "tessara/lock/KeyProviderRegistryImp.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <map>
#include <mutex>

namespace Zenvarlabs {

namespace {

struct Registry {
    std::mutex guard;
    std::map<int32_t, KeyProviderHandle> providers;
};

// Made on first use and never destroyed, so lookups stay valid during
// process exit.
Registry& registry() {
    // If the lambda throws, the static stays uninitialised and the next call tries again.
    static Registry* instance = [] {
        auto* made = new (std::nothrow) Registry;
        if (made == nullptr) {
            throw ZVUtilException(ZVI_STS_OutOfMemory);
        }
        return made;
    }();
    return *instance;
}

} // namespace

void KeyProviderRegistryImp::registerKeyProvider(const KeyProviderHandle& handle) {
    Registry& reg = registry();
    if (handle.empty()) {
        throw ZVUtilException(ZVI_STS_ImageLock_NullPointer);
    }
    const int32_t type = handle->getType();
    // The replaced provider is released outside the guard: its destructor
    // may run arbitrary code.
    KeyProviderHandle replaced;
    {
        std::lock_guard<std::mutex> lock(reg.guard);
        KeyProviderHandle& slot = reg.providers[type];
        replaced = slot;
        slot = handle;
    }
}

KeyProviderHandle KeyProviderRegistryImp::getKeyProvider(int32_t type) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.guard);
    const auto found = reg.providers.find(type);
    return found != reg.providers.end() ? found->second : KeyProviderHandle();
}

void KeyProviderRegistryImp::unregisterKeyProvider(const KeyProviderHandle& handle) {
    Registry& reg = registry();
    if (handle.empty()) {
        throw ZVUtilException(ZVI_STS_ImageLock_NullPointer);
    }
    KeyProviderHandle removed;
    {
        std::lock_guard<std::mutex> lock(reg.guard);
        // getType() runs under the guard, so it must not call the registry, and it must still give
        // the type used at registration for the entry to be found.
        const auto found = reg.providers.find(handle->getType());
        // If B took type 1 over from A, unregistering A must leave B's entry alone.
        if (found != reg.providers.end() && found->second.get() == handle.get()) {
            removed = found->second;
            reg.providers.erase(found);
        }
    }
}

} // namespace Zenvarlabs
