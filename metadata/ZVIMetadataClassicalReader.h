// Reads the classical metadata block: big-endian records, optionally opened
// by "IMAGE::SOM", ending at "IMAGE::EOM" or at an empty tag name. Tessara
// files and a JPEG 2000 metadata box carry it.
#pragma once

#include "metadata/ZVIMetadataReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {

class ZVIOStreamInf;

class ZVIMetadataClassicalReader : public ZVIMetadataReader {
public:
    // Neither is owned; the stream is read from its current position.
    ZVIMetadataClassicalReader(ZVIMetadataDatabase* database, ZVIOStreamInf* stream)
        : ZVIMetadataReader(database), stream_(stream) {}

    // Reads one block into the database; a record of the block replaces a
    // record of the same name, records stored before a failure stay.
    // 50508 short read, 50510 corrupt record (a negative or zero count among
    // them), 50511 version above 1, 8 out of memory, or the stream's own error
    // (2 or more) when a text cannot be read.
    [[nodiscard]] int32_t read() override;

private:
    struct RecordHeader {
        std::string name;
        uint32_t typeCode = 0;
        int32_t count = 0;
        std::vector<uint32_t> dims;
    };

    // Reads one record; *ended is set when it closes the block.
    [[nodiscard]] int32_t readRecord(bool* ended);
    [[nodiscard]] int32_t readHeader(RecordHeader* header, bool* emptyName);
    [[nodiscard]] int32_t readNumbers(int32_t count, uint32_t elementSize,
                                      std::vector<uint8_t>* values);
    [[nodiscard]] int32_t readTexts(int32_t count, std::vector<char>* block,
                                    std::vector<std::size_t>* offsets);
    [[nodiscard]] int32_t store(const RecordHeader& header, int32_t valueType, const void* values);

    [[nodiscard]] int32_t readExactly(void* buffer, std::size_t count);
    [[nodiscard]] int32_t readBigEndian(void* value, std::size_t size);
    // One NUL-terminated text, terminator included.
    [[nodiscard]] int32_t readText(std::vector<char>* text);
    // Bytes between the current position and the end, when the stream can tell.
    std::optional<uint64_t> bytesLeft();

    ZVIOStreamInf* stream_;
    std::optional<int64_t> end_;
};

} // namespace Zenvarlabs
