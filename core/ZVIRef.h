// Scoped owner of one reference to a reference-counted object, so that every
// path out of a function releases what it created or retained.
#pragma once

#include "core/ZVIReferenceCountedObject.h"

#include <utility>

namespace Zenvarlabs {

template <typename T>
class ZVIRef {
public:
    ZVIRef() = default;
    // Takes over a reference the caller already owns (a new object, or one
    // returned retained through an out-parameter).
    explicit ZVIRef(T* adopted) : object_(adopted) {}
    ZVIRef(const ZVIRef& other) : object_(other.object_) {
        if (object_ != nullptr) {
            object_->retain();
        }
    }
    ZVIRef(ZVIRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~ZVIRef() { zvReleaseAndClear(&object_); }

    ZVIRef& operator=(const ZVIRef& other) {
        zvAssignRetained(&object_, other.object_);
        return *this;
    }
    ZVIRef& operator=(ZVIRef&& other) noexcept {
        if (this != &other) {
            zvReleaseAndClear(&object_);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    // A new reference to an object the caller only borrows.
    static ZVIRef retainedFrom(T* borrowed) {
        if (borrowed != nullptr) {
            borrowed->retain();
        }
        return ZVIRef(borrowed);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Releases the held reference and adopts another (or none).
    void reset(T* adopted = nullptr) {
        zvReleaseAndClear(&object_);
        object_ = adopted;
    }
    // Hands the reference to the caller, who must release it.
    [[nodiscard]] T* detach() { return std::exchange(object_, nullptr); }
    // The slot for a function that returns a retained object through an
    // out-parameter; what was held is released first.
    T** outParam() {
        zvReleaseAndClear(&object_);
        return &object_;
    }

private:
    T* object_ = nullptr;
};

} // namespace Zenvarlabs
