/*
 * Keeps one status record per thread, holding the code of a failure, the text parameters of its
 * message and the name of its source. Reporting starts with a reset, which empties the record, and
 * then queues parameters as text in placeholder order. Reading back goes through a check that a
 * status is present; fetching the code rewinds the cursor, and each further call hands out the
 * next parameter. Since the record is thread-local, no locking is needed.
 */
#include "support/ZVStatusData.h"

#include "support/ZVStatusCodes.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Zenvarlabs {

struct ZVUtilStatusData {
    // Tells an empty record from one with a status; the code alone does not decide it, so -1 can
    // also be reported.
    bool noStatus = true;
    int32_t code = -1;
    std::string source;
    std::vector<std::string> parameters;
    // Index of the next parameter to hand out; equal to the parameter count once all are read.
    std::size_t cursor = 0;

    void reset(int32_t newCode) {
        noStatus = false;
        code = newCode;
        source.clear();
        parameters.clear();
        cursor = 0;
    }

    void clear() {
        // The flag must be set after reset, which marks the record as holding a status.
        reset(-1);
        noStatus = true;
    }
};

namespace {

// Each thread owns its record; it is freed when the thread ends.
thread_local std::unique_ptr<ZVUtilStatusData> tlsRecord;

// Gives null both when the record cannot be allocated and when it holds no status, so the readers
// need one test for both.
ZVUtilStatusData* readableRecord() {
    ZVUtilStatusData* record = zvStatusDataGet();
    return (record != nullptr && !record->noStatus) ? record : nullptr;
}

void appendParameter(std::string_view text) {
    ZVUtilStatusData* record = zvStatusDataGet();
    if (record == nullptr) {
        return;
    }
    try {
        record->parameters.emplace_back(text);
    } catch (const std::bad_alloc&) {
        // The message will show the placeholder instead; reporting never fails.
    }
}

template <typename Number>
void appendNumber(Number value) {
    // The longest 32-bit value, -2147483648, takes 11 characters. to_chars writes no terminator,
    // so the length comes from result.ptr.
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text), value);
    appendParameter(std::string_view(text, result.ptr - text));
}

} // namespace

ZVUtilStatusData* zvStatusDataGet() {
    if (!tlsRecord) {
        tlsRecord.reset(new (std::nothrow) ZVUtilStatusData());
    }
    return tlsRecord.get();
}

int32_t zvStatusDataInit() {
    return zvStatusDataGet() != nullptr ? ZVI_STS_Success : ZVI_STS_OutOfMemory;
}

bool zvStatusDataAvailable() {
    return zvStatusDataGet() != nullptr;
}

void zvStatusDataReset(int32_t code) {
    if (ZVUtilStatusData* record = zvStatusDataGet()) {
        record->reset(code);
    }
}

void zvStatusDataAddInt(int32_t value) {
    appendNumber(value);
}

void zvStatusDataAddUint(uint32_t value) {
    appendNumber(value);
}

void zvStatusDataAddDouble(double value) {
    // Six significant digits without trailing zeros, scientific notation for
    // exponents below -4 or from 6 up: the C "%g" rendering, locale-free.
    char text[64];
    // For example, 1234567.0 becomes "1.23457e+06" and 0.5 stays "0.5".
    auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    appendParameter(std::string_view(text, result.ptr - text));
}

void zvStatusDataAddString(const char* text) {
    appendParameter(text != nullptr ? std::string_view(text) : std::string_view());
}

// Nothing to finish: the record is readable from the reset on.
void zvStatusDataEnd() {}

namespace {

// True for a source such as "in.ntf: unexpected end of file" given the name
// "in.ntf".
bool namesCauseOf(const std::string& source, const char* name) {
    const std::size_t length = std::strlen(name);
    // For "in.ntf" the length is 6, so source[6] must be the colon and at least one character must
    // follow it. The size test comes first and keeps that index in range.
    return source.size() > length + 1 && source.compare(0, length, name) == 0 &&
           source[length] == ':';
}

} // namespace

void zvStatusDataSetSource(int32_t code, const char* name) {
    ZVUtilStatusData* record = zvStatusDataGet();
    if (record == nullptr) {
        return;
    }
    // A record that already holds this code keeps its parameters, so a caller further up can add
    // the file name without losing them. This step runs even when the name is null or empty.
    if (record->noStatus || record->code != code) {
        record->reset(code);
    }
    if (name != nullptr && *name != '\0') {
        if (namesCauseOf(record->source, name)) {
            // The failure already names this file together with its cause.
            return;
        }
        try {
            record->source = name;
        } catch (const std::bad_alloc&) {
        }
    }
}

void zvStatusDataClear() {
    if (ZVUtilStatusData* record = zvStatusDataGet()) {
        record->clear();
    }
}

int32_t zvStatusDataGetCode(int32_t* code) {
    ZVUtilStatusData* record = readableRecord();
    if (record == nullptr || code == nullptr) {
        return ZVI_STS_Utils_StatusDataInit;
    }
    // Rewinding here lets the same failure be formatted repeatedly with the same parameters.
    record->cursor = 0;
    *code = record->code;
    return ZVI_STS_Success;
}

int32_t zvStatusDataGetSource(const char** name) {
    ZVUtilStatusData* record = readableRecord();
    if (record == nullptr || name == nullptr) {
        return ZVI_STS_Utils_StatusDataInit;
    }
    *name = record->source.empty() ? nullptr : record->source.c_str();
    return ZVI_STS_Success;
}

int32_t zvStatusDataNextString(char** text) {
    ZVUtilStatusData* record = readableRecord();
    if (record == nullptr || text == nullptr) {
        return ZVI_STS_Utils_StatusDataInit;
    }
    *text = nullptr;
    if (record->cursor >= record->parameters.size()) {
        return ZVI_STS_Failure;
    }
    // The cursor moves on before the copy is allocated, so a failed copy uses up its parameter and
    // later placeholders still get their own.
    const std::string& parameter = record->parameters[record->cursor++];
    char* copy = new (std::nothrow) char[parameter.size() + 1];
    if (copy == nullptr) {
        return ZVI_STS_OutOfMemory;
    }
    std::memcpy(copy, parameter.c_str(), parameter.size() + 1);
    *text = copy;
    return ZVI_STS_Success;
}

int32_t zvStatusDataCheck() {
    return readableRecord() != nullptr ? ZVI_STS_Success : ZVI_STS_Utils_StatusDataInit;
}

ZVStatusDataKeeper::ZVStatusDataKeeper() noexcept {
    if (const ZVUtilStatusData* record = zvStatusDataGet()) {
        try {
            saved_ = std::make_unique<ZVUtilStatusData>(*record);
        } catch (const std::bad_alloc&) {
            // Without the copy the clean-up may replace the record; its code
            // is still returned.
        }
    }
}

// The record's contents are exchanged, not the record itself, so pointers from zvStatusDataGet
// stay valid. The clean-up's status ends up in saved_ and is freed with it.
ZVStatusDataKeeper::~ZVStatusDataKeeper() {
    ZVUtilStatusData* record = zvStatusDataGet();
    if (saved_ && record != nullptr) {
        // Swapping moves no string and so cannot fail.
        std::swap(*record, *saved_);
    }
}

// Counts without checking for a status, so parameters added before any reset are included.
int zvStatusDataParameterCount() {
    ZVUtilStatusData* record = zvStatusDataGet();
    return record != nullptr ? static_cast<int>(record->parameters.size()) : 0;
}

} // namespace Zenvarlabs
