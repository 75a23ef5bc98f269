// Base of every object that several owners share. The count starts at 1 (the
// creator's reference); the release that brings it to 0 deletes the object.
#pragma once

#include <atomic>
#include <cstdint>

namespace Zenvarlabs {

class ZVIReferenceCountedObject {
public:
    ZVIReferenceCountedObject() = default;
    ZVIReferenceCountedObject(const ZVIReferenceCountedObject&) = delete;
    ZVIReferenceCountedObject& operator=(const ZVIReferenceCountedObject&) = delete;
    virtual ~ZVIReferenceCountedObject() = default;

    // Adds one reference; returns the new count.
    virtual int32_t retain();
    // Drops one reference and deletes the object when none is left; returns
    // the new count. The caller must not touch the object after it hit 0.
    virtual int32_t release();

private:
    std::atomic<int32_t> refCount_{1};
};

// Releases the object a slot holds, if any, and nulls the slot.
template <typename T>
void zvReleaseAndClear(T** slot) {
    if (*slot != nullptr) {
        (*slot)->release();
        *slot = nullptr;
    }
}

// Stores object in the slot, retained, and releases what the slot held.
// Retaining first makes assigning the held object to its own slot safe.
template <typename T, typename U>
T** zvAssignRetained(T** slot, U* object) {
    if (object != nullptr) {
        object->retain();
    }
    if (*slot != nullptr) {
        (*slot)->release();
    }
    *slot = object;
    return slot;
}

} // namespace Zenvarlabs
