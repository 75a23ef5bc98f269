// The per-thread status record: the last failure's code, the values its
// message needs and the name of the input that failed.
//
// Reporting a failure:
//     zvStatusDataReset(code);
//     zvStatusDataAddString(...);   // one per placeholder, in order
//     zvStatusDataEnd();
//     return code;
#pragma once

#include "support/ZVStatusCodes.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

struct ZVUtilStatusData;

// The calling thread's record, created on first use; null only when it cannot
// be allocated (the next call tries again).
ZVUtilStatusData* zvStatusDataGet();
// 0 when the record exists or could be created, else 8.
[[nodiscard]] int32_t zvStatusDataInit();
// Same as zvStatusDataInit, as a flag.
bool zvStatusDataAvailable();

// Reporting. Each does nothing when the record cannot be created.
void zvStatusDataReset(int32_t code);
void zvStatusDataAddInt(int32_t value);
void zvStatusDataAddUint(uint32_t value);
void zvStatusDataAddDouble(double value);
void zvStatusDataAddString(const char* text); // null is taken as ""
void zvStatusDataEnd();
// Names the source of the failure `code` (the record is reset to it when it
// holds another). A source that already names the same file with its cause
// ("in.ntf: unexpected end of file" for the name "in.ntf") is kept.
void zvStatusDataSetSource(int32_t code, const char* name);
void zvStatusDataClear();

// Reading back. All return 3070 when the record is missing or holds no status.
// GetCode also rewinds the parameter cursor.
[[nodiscard]] int32_t zvStatusDataGetCode(int32_t* code);
// *name stays owned by the record; null when the record has no source.
[[nodiscard]] int32_t zvStatusDataGetSource(const char** name);
// A new[]-allocated copy of the parameter at the cursor (caller delete[]s it);
// 1 past the last parameter, 8 when the copy cannot be made.
[[nodiscard]] int32_t zvStatusDataNextString(char** text);
[[nodiscard]] int32_t zvStatusDataCheck();

// Records a failure whose message has no placeholders and returns its code,
// for the common `return zvReportStatus(code);`.
[[nodiscard]] inline int32_t zvReportStatus(int32_t code) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    return code;
}

// Holds the calling thread's record as it was when made, and puts it back
// when it goes: a clean-up step run after a failure (whose own status is
// dropped) cannot replace the record of the failure being returned.
//
//     {
//         const ZVStatusDataKeeper keep;
//         (void)endRead(); // the failure above is returned
//     }
class ZVStatusDataKeeper {
public:
    ZVStatusDataKeeper() noexcept;
    ~ZVStatusDataKeeper();
    ZVStatusDataKeeper(const ZVStatusDataKeeper&) = delete;
    ZVStatusDataKeeper& operator=(const ZVStatusDataKeeper&) = delete;

private:
    // Null when the record could not be copied; then nothing is put back.
    std::unique_ptr<ZVUtilStatusData> saved_;
};

// The number of parameters queued in the thread's record (0 when none).
int zvStatusDataParameterCount();

// Carries a status code out of an operation that cannot return one
// (constructors, value operations); public operations catch it and return
// its code.
class ZVUtilException {
public:
    explicit ZVUtilException(int32_t code) : code_(code) {}
    virtual ~ZVUtilException() = default;

    [[nodiscard]] int32_t getCode() const { return code_; }

private:
    int32_t code_;
};

// Deletes the array a slot points to and nulls the slot.
template <typename T>
void zvFreeAndClear(T** slot) {
    if (slot != nullptr) {
        delete[] * slot;
        *slot = nullptr;
    }
}

// The release step of a scoped owner of a heap array: same effect.
template <typename T>
void zvArrayHolderRelease(T** slot) {
    zvFreeAndClear(slot);
}

} // namespace Zenvarlabs
