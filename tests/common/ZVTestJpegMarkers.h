// JPEG files edited byte by byte for the reader, writer and program tests:
// marker segments and Exif blocks made by hand (little-endian TIFF
// structures written without the library's directory model), put into a file
// that cjpeg or GDAL wrote, and stray bytes between its markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

// 0xFF, the code, the big-endian length (payload + 2) and the payload.
std::string zvTestJpegSegment(uint8_t code, const std::string& payload);
// An APP1 segment: "Exif", two zero bytes and the block.
std::string zvTestExifSegment(const std::string& block);
// The file with `bytes` put in right after its SOI marker.
std::string zvTestJpegInsertAfterSoi(const std::string& jpeg, const std::string& bytes);
// The file with `bytes` put in front of the first marker with the code that
// starts at or after `from`; a test failure and the file unchanged when there
// is none.
std::string zvTestJpegInsertBefore(const std::string& jpeg, uint8_t code, const std::string& bytes,
                                   std::size_t from = 2);

// The file without the marker segment that follows its SOI marker (a cjpeg
// file's JFIF APP0 segment).
std::string zvTestJpegWithoutFirstSegment(const std::string& jpeg);

// The file with an APP9 segment put in front of the `nth` (from 1) marker
// with the code, whose length runs `overrun` bytes into that marker's
// segment: libjpeg takes the start of the segment for the end of the APP9
// one and warns about the rest as stray bytes, the segment lost. A test
// failure and the file unchanged when there is no such marker.
std::string zvTestJpegSwallowSegment(const std::string& jpeg, uint8_t code, int nth = 1,
                                     std::size_t overrun = 10);
// The file without any of the marker segments with the code in front of its
// first scan.
std::string zvTestJpegWithoutSegments(const std::string& jpeg, uint8_t code);

// One directory entry: `value` is the value itself (little-endian, at most 4
// bytes) or the offset of the values.
struct ZVTestTiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// A little-endian TIFF structure: the header naming `firstOffset` (0 for the
// place the directory is written, right behind the header), one directory of
// the entries in the given order with next offset 0, then `data`.
std::string zvTestExifBlock(const std::vector<ZVTestTiffEntry>& entries,
                            const std::string& data = "", uint32_t firstOffset = 0);
// Where the data of a block of that many entries begins.
uint32_t zvTestExifDataOffset(std::size_t entries);

} // namespace Zenvarlabs
