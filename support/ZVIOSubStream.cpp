/*
 * Maps a range of a parent stream onto a stream that starts at 0. start_ and end_ are kept in the
 * parent's coordinates and the window stores no position: read, write and tell ask the parent
 * where it stands, so moving the parent moves the window too. Transfers go through windowRoom,
 * which cuts them at end_, and then record why they came back short for isEOF, getLastError and
 * getLastErrorCause. initialize has to come before open.
 */
#include "support/ZVIOSubStream.h"

#include "support/ZVStatus.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

ZVIOSubStream::~ZVIOSubStream() {
    release();
}

int32_t ZVIOSubStream::release() {
    if (parent_ != nullptr && ownsParent_) {
        // Letting go reports nothing: a user who needs the parent's close
        // status closes the window first.
        (void)parent_->close();
        delete parent_;
    }
    parent_ = nullptr;
    ownsParent_ = false;
    return 0;
}

int32_t ZVIOSubStream::initialize(ZVIOStreamInf* parent, int64_t start, int64_t end,
                                  bool ownsParent) {
    if (parent == parent_) {
        // Re-aiming the window at the parent it already holds must not free it.
        parent_ = nullptr;
        ownsParent_ = false;
    }
    // Runs before the arguments are checked, so a refused call leaves the window empty instead of
    // on its old parent.
    release();
    atEnd_ = false;
    lastError_ = 1;
    if (parent == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    // start equal to end is allowed and gives an empty window, whose first read of one or more
    // bytes reports the end.
    if (start < 0 || end < start) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
    }
    parent_ = parent;
    ownsParent_ = ownsParent;
    start_ = start;
    end_ = end;
    return 0;
}

bool ZVIOSubStream::isOpen() {
    return parent_ != nullptr && parent_->isOpen();
}

int32_t ZVIOSubStream::open() {
    if (parent_ == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_NotInitialized);
    }
    atEnd_ = false;
    lastError_ = 1;
    // A parent that is already open is only repositioned, which moves it for its other users too.
    if (!parent_->isOpen()) {
        int32_t status = parent_->open();
        if (status != 0) {
            return status;
        }
    }
    return parent_->seek(start_, ZVIO_SEEK_START);
}

int32_t ZVIOSubStream::close() {
    return parent_ != nullptr ? parent_->close() : 0;
}

// In a window from 100 to 150 with the parent at 140, a request for 20 bytes is cut to 10. A
// parent exactly at end_ is still inside, with 0 bytes allowed.
bool ZVIOSubStream::windowRoom(int64_t position, uint32_t count, uint32_t* allowed) {
    if (position < start_ || position > end_) {
        lastError_ = ZVI_STS_IO_InvalidState;
        return false;
    }
    *allowed = static_cast<uint32_t>(std::min<int64_t>(count, end_ - position));
    return true;
}

void ZVIOSubStream::noteParentError() {
    int32_t error = parent_->getLastError();
    lastError_ = error != 0 ? error : 1;
}

uint32_t ZVIOSubStream::read(void* buffer, uint32_t count) {
    lastError_ = 1;
    parentStopped_ = false;
    if (parent_ == nullptr) {
        return 0;
    }
    int64_t position = parent_->tell();
    if (position < 0) {
        atEnd_ = false;
        return 0;
    }
    uint32_t allowed = 0;
    if (!windowRoom(position, count, &allowed)) {
        atEnd_ = false;
        return 0;
    }
    uint32_t moved = allowed > 0 ? parent_->read(buffer, allowed) : 0;
    if (moved < allowed) {
        // The parent stopped inside the window: its own end or a failure.
        parentStopped_ = true;
        atEnd_ = parent_->isEOF();
        if (!atEnd_) {
            noteParentError();
        }
    } else {
        // The end shows only when more was asked than the window had left. With 10 bytes left, a
        // read of 10 leaves isEOF false and the next read returns 0 and sets it.
        atEnd_ = allowed < count;
    }
    return moved;
}

uint32_t ZVIOSubStream::write(const void* buffer, uint32_t count) {
    lastError_ = 1;
    parentStopped_ = false;
    atEnd_ = false;
    if (parent_ == nullptr) {
        return 0;
    }
    int64_t position = parent_->tell();
    if (position < 0) {
        return 0;
    }
    uint32_t allowed = 0;
    if (!windowRoom(position, count, &allowed)) {
        return 0;
    }
    uint32_t moved = allowed > 0 ? parent_->write(buffer, allowed) : 0;
    // A write cut by the window alone does not come here: it returns short with lastError_ at 1
    // and no cause.
    if (moved < allowed) {
        parentStopped_ = true;
        noteParentError();
    }
    return moved;
}

int32_t ZVIOSubStream::seek(int64_t offset, ZVIOSeekOrigin origin) {
    if (origin != ZVIO_SEEK_START && origin != ZVIO_SEEK_CURRENT && origin != ZVIO_SEEK_END) {
        return zvStreamReportStatus(ZVI_STS_Failure);
    }
    if (parent_ == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_NotInitialized);
    }
    int64_t base = start_;
    if (origin == ZVIO_SEEK_CURRENT) {
        base = parent_->tell();
        if (base < 0) {
            // Turns a parent error of 0 into 1, so a failed seek cannot return success.
            noteParentError();
            return zvStreamReportStatus(lastError_);
        }
    } else if (origin == ZVIO_SEEK_END) {
        base = end_;
    }
    atEnd_ = false;
    int64_t target = 0;
    // base and target are parent positions. In a window from 100 to 150, offset -10 from the end
    // gives 140, which tell then reports as 40.
    if (__builtin_add_overflow(base, offset, &target) || target < start_ || target > end_) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    return parent_->seek(target, ZVIO_SEEK_START);
}

int64_t ZVIOSubStream::tell() {
    if (parent_ == nullptr) {
        return -1;
    }
    int64_t position = parent_->tell();
    return position < 0 ? position : position - start_;
}

const char* ZVIOSubStream::getLastErrorCause() {
    // The parent's cause is passed on only when the parent itself fell short; otherwise it could
    // describe an older failure.
    return parentStopped_ && parent_ != nullptr ? parent_->getLastErrorCause() : nullptr;
}

const char* ZVIOSubStream::getFileName() {
    return parent_ != nullptr ? parent_->getFileName() : nullptr;
}

std::unique_ptr<ZVIOStreamInf> ZVIOSubStream::duplicate() {
    if (parent_ == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ZVIOSubStream> copy(new (std::nothrow) ZVIOSubStream());
    // The copy borrows the parent, so it shares the parent's position and must not be used once
    // the parent is deleted.
    if (copy == nullptr || copy->initialize(parent_, start_, end_, false) != 0) {
        return nullptr;
    }
    return copy;
}

} // namespace Zenvarlabs
