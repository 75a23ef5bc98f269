// A window [start, end) of another stream shown as a stream of its own, so an
// embedded image is read by an ordinary reader. Window positions run from 0
// (the parent's `start`) to end - start. Windows over one parent share its
// position, so they must not be read at the same time.
#pragma once

#include "support/ZVIOStream.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIOSubStream : public ZVIOStreamInf {
public:
    ZVIOSubStream() = default;
    // Closes and deletes the parent only when the window owns it.
    ~ZVIOSubStream() override;
    ZVIOSubStream(const ZVIOSubStream&) = delete;
    ZVIOSubStream& operator=(const ZVIOSubStream&) = delete;

    // Lets go of any parent held before (see release), then takes the new
    // one. 145011 for a null parent; 145012 when start < 0 or end < start. On
    // failure the window holds no parent and the caller keeps ownership.
    [[nodiscard]] int32_t initialize(ZVIOStreamInf* parent, int64_t start, int64_t end,
                                     bool ownsParent);
    // Lets go of the parent: closes and deletes it when owned, leaves it
    // untouched otherwise. Always 0.
    int32_t release();

    bool isEOF() override { return atEnd_; }
    bool isOpen() override;
    // Opens the parent when needed and moves it to the window's start.
    // 145003 without a parent.
    [[nodiscard]] int32_t open() override;
    // Closes the parent, for every other user too.
    [[nodiscard]] int32_t close() override;
    // Reads are cut at the window's end. With the parent outside the window
    // nothing moves and getLastError says 145012.
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    // 1 for an unknown origin, 145011 for a target outside the window (its end
    // included), 145003 without a parent.
    [[nodiscard]] int32_t seek(int64_t offset, ZVIOSeekOrigin origin) override;
    // The parent's position minus start; a negative parent result passes.
    int64_t tell() override;
    // A window over the same parent and range that does not own the parent.
    std::unique_ptr<ZVIOStreamInf> duplicate() override;
    // 145012 after a read or write with the parent outside the window, the
    // parent's error after a short parent transfer, else 1.
    [[nodiscard]] int32_t getLastError() override { return lastError_; }
    const char* getID() override { return "zv_substream:"; }
    // The parent's, after a failure of the parent.
    const char* getLastErrorCause() override;
    const char* getFileName() override;

private:
    // Bytes the window lets move from parent position `position`; false (and
    // the error noted) when the parent lies outside the window.
    bool windowRoom(int64_t position, uint32_t count, uint32_t* allowed);
    void noteParentError();

    ZVIOStreamInf* parent_ = nullptr;
    bool ownsParent_ = false;
    int64_t start_ = 0;
    int64_t end_ = 0;
    bool atEnd_ = false;
    int32_t lastError_ = 1;
    // The last read or write came back short because the parent's did.
    bool parentStopped_ = false;
};

} // namespace Zenvarlabs
