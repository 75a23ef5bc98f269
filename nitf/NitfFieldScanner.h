// Fixed-width field reading over one window of a NITF file (a subheader, a
// TRE area, a segment's data) or over a block of memory (a stored TRE).
//
// Every read advances the cursor by the field's width. Numbers are converted
// from exactly the field's characters, in the C locale: leading blanks count
// towards the width and the next field is never looked at. A read that would
// pass the window's end does not touch memory beyond it: it yields what the
// window still holds (blank for the rest, 0 for numbers), leaves the cursor
// at the end and marks the scanner as overrun, which the parsers turn into
// 51204 "error reading file".
#pragma once

#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs::Nitf {

class FieldScanner {
public:
    // Windows are read from the stream (not owned).
    explicit FieldScanner(ZVIOStreamInf* stream);
    // Windows are copied from the block (not owned), whose size bounds them.
    FieldScanner(const uint8_t* memory, uint64_t size);

    // Reads the window [offset, offset + length) and puts the cursor at 0.
    // The stream's open, seek or close status; 51204 on a short read or a
    // window outside the memory block; 8 out of memory.
    [[nodiscard]] int32_t load(uint64_t offset, uint64_t length);
    // Loads a longer window at the same offset, keeping the cursor.
    [[nodiscard]] int32_t extend(uint64_t length);

    // The next n bytes as they stand (a NUL byte among them stays).
    std::string readText(uint32_t n);
    // A pointer to the next n bytes in the window; null when fewer remain.
    const uint8_t* readBytes(uint32_t n);
    // An optional sign and decimal digits after leading blanks, within the
    // field; the conversion stops at the first other character. False (and
    // *value untouched) when no digit converts.
    bool readInt(uint32_t width, int32_t* value);
    // The same, 0 when nothing converts.
    [[nodiscard]] int32_t readInt(uint32_t width);
    int64_t readInt64(uint32_t width);
    // A decimal or exponent real after leading blanks, within the field.
    bool readReal(uint32_t width, double* value);
    double readReal(uint32_t width);

    void skip(uint32_t n);
    void back(uint32_t n);
    // True, passing the literal, when the window holds it at the cursor.
    bool expect(const char* literal);

    uint64_t currentOffset() const { return windowOffset_ + cursor_; }
    uint64_t windowOffset() const { return windowOffset_; }
    uint64_t windowLength() const { return window_.size(); }
    uint64_t cursor() const { return cursor_; }
    uint64_t remaining() const { return window_.size() - cursor_; }
    const uint8_t* windowData() const { return window_.data(); }
    // Whether some read ran past the window since the last load.
    bool overran() const { return overran_; }

    // strncmp of the first n characters is 0.
    static bool equalText(const char* a, const char* b, uint32_t n);

private:
    // The bytes [cursor, cursor + n) clipped to the window; advances the
    // cursor and notes an overrun when clipped.
    const uint8_t* take(uint32_t n, uint32_t* available);

    ZVIOStreamInf* stream_ = nullptr;
    const uint8_t* memory_ = nullptr;
    uint64_t memorySize_ = 0;
    uint64_t windowOffset_ = 0;
    std::vector<uint8_t> window_;
    uint64_t cursor_ = 0;
    bool overran_ = false;
};

// Conversions of exactly `length` characters (no NUL needed), C locale.
bool zvNitfParseInt64(const char* text, std::size_t length, int64_t* value);
bool zvNitfParseReal(const char* text, std::size_t length, double* value);

} // namespace Zenvarlabs::Nitf
