// A stream over a file named by a ZVFileSpec. A file that was open before and
// fails to open again, or fails a read with EINVAL (a dropped network file),
// is opened again with waits that double (1 s, 2 s, 4 s, ...) within a budget
// of 180 s, as long as the failure looks transient; see ZVIOReopenPolicy.
//
// getLastError never reports raw C error numbers: 145012 while closed, 0
// while the C error indicator is clear, 145013 after ENOMEM and 1 after any
// other failure. Whether that failure was only an interruption (EINTR,
// EAGAIN) is told by isLastErrorTransient, and getLastErrorCause tells it in
// words. A failed open, seek or close records status 1 with the file and the
// cause as the status record's source.
#pragma once

#include "support/ZVFileSpec.h"
#include "support/ZVIOReopenPolicy.h"
#include "support/ZVIOStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Zenvarlabs {

class ZVIOFileStream : public ZVIOStreamInf {
public:
    ZVIOFileStream() = default;
    ~ZVIOFileStream() override;
    ZVIOFileStream(const ZVIOFileStream&) = delete;
    ZVIOFileStream& operator=(const ZVIOFileStream&) = delete;

    // Closes any open file and takes the spec and the C open mode ("rb",
    // "wb+", ...). The identifier is "file://" + path for an absolute path,
    // else the path. 145011 for an empty spec or a null or empty mode, 8 when
    // a copy cannot be made; close's failure (the stream keeps the old file,
    // closed).
    [[nodiscard]] int32_t initialize(const ZVFileSpec& spec, const char* mode);
    // The same with the path given as UTF-8 text.
    [[nodiscard]] int32_t initializeFromPath(const char* path, const char* mode);
    // A stream over a file already open as `descriptor` (the stream keeps a
    // duplicate of it; the caller keeps its own), for a file that has no name
    // of its own yet. `mode` must suit the descriptor's access ("wb+" for a
    // read-write descriptor, "wb" for a write-only one); opening does not
    // truncate, and every open of the stream shares the descriptor's file
    // position. `name` names the file in messages and the identifier. 145011
    // for a negative descriptor or a null or empty mode; 1 when the
    // descriptor cannot be duplicated; 8 when a copy cannot be made.
    [[nodiscard]] int32_t initializeFromDescriptor(int descriptor, const char* mode,
                                                   const ZVFileSpec& name);
    // Replaces the clock, sleep, interruption check and open call used when
    // the file is opened again. 8 when the policy cannot be copied.
    [[nodiscard]] int32_t setReopenPolicy(const ZVIOReopenPolicy& policy);

    bool isEOF() override;
    bool isOpen() override { return file_ != nullptr; }
    // 145012 when open, 145003 without spec or mode, 1 when the file cannot
    // be opened (after any retries).
    [[nodiscard]] int32_t open() override;
    // 1 when the C close fails; the handle is given up either way.
    [[nodiscard]] int32_t close() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    // 145011 for an unknown origin (even when closed), 145012 when closed, 1
    // when the C seek fails.
    [[nodiscard]] int32_t seek(int64_t offset, ZVIOSeekOrigin origin) override;
    int64_t tell() override;
    // An unopened stream on the same spec, mode and reopen policy.
    std::unique_ptr<ZVIOStreamInf> duplicate() override;
    [[nodiscard]] int32_t getLastError() override;
    const char* getID() override;
    bool isLastErrorTransient() override;
    // The system's text for the failure of the last open, read, write, seek
    // or close, or "unexpected end of file" after a read that ended early.
    const char* getLastErrorCause() override;
    const char* getFileName() override;

    // Passes the C buffering request to the open file; 0 when none is open.
    [[nodiscard]] int32_t setVBuf(char* buffer, int mode, std::size_t size);
    void clearError();
    // The C error indicator; true when no file is open.
    bool hasError();
    // Opens the file again and returns to the position after a read failed
    // with EINVAL; false at once when that is not the situation.
    bool recoverAfterError();

private:
    enum class LastOperation { None, Reading, Writing };

    std::FILE* openOnce(const char* mode);
    void switchTo(LastOperation operation);
    void noteFailure();
    // Records status 1 with the file and the cause of lastErrno_.
    [[nodiscard]] int32_t reportFailure();
    void closeDescriptor();
    bool readFailureIsRecoverable();

    std::FILE* file_ = nullptr;
    bool openedBefore_ = false;
    LastOperation lastOperation_ = LastOperation::None;
    ZVFileSpec spec_;
    std::string mode_;
    std::string id_;
    // errno of the last failed C call; getLastError maps it.
    int lastErrno_ = 0;
    // The file of initializeFromDescriptor (a duplicate owned here), else -1.
    int descriptor_ = -1;
    // Storage of the text getLastErrorCause returns.
    std::string cause_;
    ZVIOReopenPolicy policy_;
};

} // namespace Zenvarlabs
