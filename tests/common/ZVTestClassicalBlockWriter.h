// Builds classical metadata blocks for tests: a version word, then records of
// reserved word, NUL-terminated name, type code, count, dimensions and values,
// every number big-endian. It has its own byte emitters so that a misreading
// in the library's reader is not repeated here.
#pragma once

#include "support/ZVIOMemStream.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zenvarlabs {

class ZVTestClassicalBlockWriter {
public:
    // Type codes of the block.
    enum TypeCode : uint32_t {
        kUint8 = 1,
        kUint16 = 2,
        kUint32 = 3,
        kUnusedCode = 4,
        kAscii = 5,
        kFloat32 = 6,
        kFloat64 = 7,
        kSint8 = 8,
        kSint16 = 9,
        kSint32 = 10,
    };

    // Starts the block with the version and the reserved word.
    explicit ZVTestClassicalBlockWriter(int16_t version = 1);

    // Big-endian emitters.
    ZVTestClassicalBlockWriter& be16(uint16_t value);
    ZVTestClassicalBlockWriter& be32(uint32_t value);
    ZVTestClassicalBlockWriter& be64(uint64_t value);
    ZVTestClassicalBlockWriter& raw(std::string_view bytes);
    // The text and its NUL.
    ZVTestClassicalBlockWriter& text(std::string_view value);

    // Everything of a record before its values.
    ZVTestClassicalBlockWriter& header(std::string_view name, uint32_t typeCode, int32_t count,
                                       std::initializer_list<int32_t> dims = {});

    // A whole numeric record: the values, each emitted in sizeof(T) bytes.
    // The count is the number of values unless given.
    template <typename T>
    ZVTestClassicalBlockWriter& numbers(std::string_view name, uint32_t typeCode,
                                        const std::vector<T>& values,
                                        std::initializer_list<int32_t> dims = {}) {
        header(name, typeCode, static_cast<int32_t>(values.size()), dims);
        for (T value : values) {
            emitValue(value);
        }
        return *this;
    }
    ZVTestClassicalBlockWriter& texts(std::string_view name, const std::vector<std::string>& values,
                                      std::initializer_list<int32_t> dims = {});

    // "IMAGE::SOM" and "IMAGE::EOM" as UINT32 scalars, and the empty name.
    ZVTestClassicalBlockWriter& startOfMetadata();
    ZVTestClassicalBlockWriter& endOfMetadata();
    ZVTestClassicalBlockWriter& emptyName();

    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // An opened memory stream at position 0 over a copy of the bytes.
    static std::unique_ptr<ZVIOMemStream> streamOver(const std::vector<uint8_t>& bytes);
    std::unique_ptr<ZVIOMemStream> stream() const { return streamOver(bytes_); }

private:
    template <typename T>
    void emitValue(T value) {
        if constexpr (sizeof(T) == 1) {
            bytes_.push_back(static_cast<uint8_t>(value));
        } else if constexpr (sizeof(T) == 2) {
            be16(std::bit_cast<uint16_t>(value));
        } else if constexpr (sizeof(T) == 4) {
            be32(std::bit_cast<uint32_t>(value));
        } else {
            be64(std::bit_cast<uint64_t>(value));
        }
    }

    std::vector<uint8_t> bytes_;
};

} // namespace Zenvarlabs
