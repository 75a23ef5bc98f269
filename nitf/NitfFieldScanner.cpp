/*
 * Reads fixed-width text and binary fields from a stream or a memory block. load copies a byte
 * range into window_, and the read methods then move cursor_ through that copy, most of them by
 * way of take. Running past the end sets overran_ and yields the bytes that are left instead of
 * stopping the scan. The two parse functions keep no state and take an explicit length, since
 * fields have no terminator.
 */
#include "nitf/NitfFieldScanner.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs::Nitf {

// Skips spaces, takes one optional sign and reads digits up to the first other character, so "
// -12 " gives -12. Without a digit it returns false and leaves *value alone, which lets callers
// preset a default.
bool zvNitfParseInt64(const char* text, std::size_t length, int64_t* value) {
    std::size_t i = 0;
    while (i < length && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t magnitude = 0;
    bool any = false;
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Checks before multiplying, so the value stops at 9223372036854775807 instead of
        // wrapping. After 922337203685477580 a digit 7 still fits, while an 8 saturates; further
        // digits then keep the limit.
        magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
        any = true;
    }
    if (!any) {
        return false;
    }
    // The magnitude never exceeds the int64_t maximum, so both the cast and the negation are in
    // range.
    const auto signedValue = static_cast<int64_t>(magnitude);
    *value = negative ? -signedValue : signedValue;
    return true;
}

bool zvNitfParseReal(const char* text, std::size_t length, double* value) {
    std::size_t i = 0;
    while (i < length && text[i] == ' ') {
        ++i;
    }
    // from_chars takes no leading '+'.
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars accepts a minus sign itself, so without this test "+-5" would be read as a
    // number.
    if (i >= length || text[i] == '+' || text[i] == '-') {
        return false;
    }
    double parsed = 0.0;
    const auto result =
        std::from_chars(text + i, text + length, parsed, std::chars_format::general);
    // An out-of-range number fails too. Characters after the number are ignored, and an exponent
    // is accepted: "1.5E2" gives 150.
    if (result.ec != std::errc() || result.ptr == text + i) {
        return false;
    }
    *value = negative ? -parsed : parsed;
    return true;
}

FieldScanner::FieldScanner(ZVIOStreamInf* stream) : stream_(stream) {}

FieldScanner::FieldScanner(const uint8_t* memory, uint64_t size)
    : memory_(memory), memorySize_(size) {}

int32_t FieldScanner::load(uint64_t offset, uint64_t length) {
    // State is reset before any check, so a failed load leaves an empty window rather than the
    // previous one.
    windowOffset_ = offset;
    window_.clear();
    cursor_ = 0;
    overran_ = false;
    if (length > std::numeric_limits<uint32_t>::max()) {
        return zvReportStatus(ZVI_STS_NITF_ReadFailed);
    }
    if (stream_ == nullptr) {
        // Comparing the offset first keeps the subtraction from wrapping. With 100 bytes and
        // offset 90, at most 10 can be loaded.
        if (offset > memorySize_ || length > memorySize_ - offset) {
            return zvReportStatus(ZVI_STS_NITF_ReadFailed);
        }
    }
    try {
        window_.resize(length);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (stream_ == nullptr) {
        if (length != 0) {
            std::memcpy(window_.data(), memory_ + offset, length);
        }
        return ZVI_STS_Success;
    }
    bool opened = false;
    if (!stream_->isOpen()) {
        if (int32_t status = stream_->open(); status != ZVI_STS_Success) {
            window_.clear();
            return status;
        }
        // Remembers who opened the stream: a successful load closes it only if it was closed
        // before.
        opened = true;
    }
    if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        window_.clear();
        return zvReportStatus(ZVI_STS_NITF_ReadFailed);
    }
    if (int32_t status = stream_->seek(static_cast<int64_t>(offset), ZVIO_SEEK_START);
        status != ZVI_STS_Success) {
        window_.clear();
        return status;
    }
    const auto count = static_cast<uint32_t>(length);
    // A short read empties the window, so partial data is not scanned.
    if (count != 0 && stream_->read(window_.data(), count) != count) {
        window_.clear();
        return zvReportStatus(ZVI_STS_NITF_ReadFailed);
    }
    if (opened) {
        return stream_->close();
    }
    return ZVI_STS_Success;
}

int32_t FieldScanner::extend(uint64_t length) {
    // load sets the cursor to 0, so the position is saved first. The new length counts from the
    // window's start, not from the cursor, and overran_ is cleared by the reload.
    const uint64_t cursor = cursor_;
    if (int32_t status = load(windowOffset_, length); status != ZVI_STS_Success) {
        return status;
    }
    cursor_ = cursor < window_.size() ? cursor : window_.size();
    return ZVI_STS_Success;
}

const uint8_t* FieldScanner::take(uint32_t n, uint32_t* available) {
    const uint64_t left = window_.size() - cursor_;
    const uint8_t* start = window_.data() + cursor_;
    // With 3 bytes left, a request for 5 reports 3 available, marks the overrun and moves the
    // cursor to the end.
    if (n > left) {
        overran_ = true;
        *available = static_cast<uint32_t>(left);
        cursor_ = window_.size();
    } else {
        *available = n;
        cursor_ += n;
    }
    return start;
}

std::string FieldScanner::readText(uint32_t n) {
    uint32_t available = 0;
    const uint8_t* bytes = take(n, &available);
    std::string text(reinterpret_cast<const char*>(bytes), available);
    // A field cut short is padded, so the result has n characters: "ABC" from a field of 5 gets
    // two spaces.
    text.resize(n, ' ');
    return text;
}

const uint8_t* FieldScanner::readBytes(uint32_t n) {
    uint32_t available = 0;
    const uint8_t* bytes = take(n, &available);
    // The pointer leads into window_ and is valid only until the next load or extend.
    return available == n ? bytes : nullptr;
}

bool FieldScanner::readInt(uint32_t width, int32_t* value) {
    uint32_t available = 0;
    const char* text = reinterpret_cast<const char*>(take(width, &available));
    int64_t parsed = 0;
    if (!zvNitfParseInt64(text, available, &parsed)) {
        return false;
    }
    // Clamps instead of truncating: a field of "9999999999" gives 2147483647.
    if (parsed > std::numeric_limits<int32_t>::max()) {
        parsed = std::numeric_limits<int32_t>::max();
    } else if (parsed < std::numeric_limits<int32_t>::min()) {
        parsed = std::numeric_limits<int32_t>::min();
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

int32_t FieldScanner::readInt(uint32_t width) {
    int32_t value = 0;
    // A field without a number leaves the preset 0, yet the cursor still moves past it.
    readInt(width, &value);
    return value;
}

int64_t FieldScanner::readInt64(uint32_t width) {
    uint32_t available = 0;
    const char* text = reinterpret_cast<const char*>(take(width, &available));
    int64_t value = 0;
    zvNitfParseInt64(text, available, &value);
    return value;
}

bool FieldScanner::readReal(uint32_t width, double* value) {
    uint32_t available = 0;
    const char* text = reinterpret_cast<const char*>(take(width, &available));
    return zvNitfParseReal(text, available, value);
}

double FieldScanner::readReal(uint32_t width) {
    double value = 0.0;
    readReal(width, &value);
    return value;
}

void FieldScanner::skip(uint32_t n) {
    uint32_t available = 0;
    take(n, &available);
}

void FieldScanner::back(uint32_t n) {
    // Stops at the window's start; overran_ stays set if it was.
    cursor_ = n > cursor_ ? 0 : cursor_ - n;
}

bool FieldScanner::expect(const char* literal) {
    const std::size_t length = std::strlen(literal);
    // A mismatch or too few bytes leaves the cursor in place and sets no overrun, so another
    // literal can be tried at the same position.
    if (length > window_.size() - cursor_ ||
        std::memcmp(window_.data() + cursor_, literal, length) != 0) {
        return false;
    }
    cursor_ += length;
    return true;
}

bool FieldScanner::equalText(const char* a, const char* b, uint32_t n) {
    // strncmp stops at a terminator, so texts that both end before n characters compare equal
    // whatever follows.
    return std::strncmp(a, b, n) == 0;
}

} // namespace Zenvarlabs::Nitf
