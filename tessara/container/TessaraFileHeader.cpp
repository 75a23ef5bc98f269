/*
 * Recognises a Tessara file by its magic and maps its major and minor version bytes to a
 * generation and a raster flag. The file entry point opens a stream and passes it to the stream
 * entry point, which reads eight bytes and passes them to the buffer check; all of them end in one
 * shared version rule. A header object applies the same rule to bytes it already holds. Results go
 * through optional pointers, and the return value is 0 or a status code.
 */
#include "tessara/container/TessaraFileHeader.h"

#include "support/ZVFileSpec.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <cstdio>
#include <memory>

#include <cstring>

namespace Zenvarlabs {

namespace {

// Records the code as the current status data and returns it, so a caller can report and leave in
// one statement.
[[nodiscard]] int32_t fail(int32_t code) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    return code;
}

// The generation rule on the major and minor version bytes. LiDAR files (major
// 4) are recognised with is-raster false; refusing them is the caller's task.
[[nodiscard]] int32_t applyGenerationRule(uint8_t major, uint8_t minor, uint8_t* generation,
                                          bool* isRaster) {
    // Results are collected locally and stored only after the version is accepted, so an
    // unsupported major leaves the caller's variables untouched. Version 3.3 gives TG3, 3.4 gives
    // TG4, and any 4.x gives TG4 with the raster flag false.
    uint8_t result = 0;
    bool raster = true;
    switch (major) {
    case 1:
    case 2:
        result = kTessaraGenerationTG2;
        break;
    case 3:
        result = minor < 4 ? kTessaraGenerationTG3 : kTessaraGenerationTG4;
        break;
    case 4:
        result = kTessaraGenerationTG4;
        raster = false;
        break;
    default:
        return fail(ZVI_STS_TessaraReaders_UnsupportedVersion);
    }
    if (generation != nullptr) {
        *generation = result;
    }
    if (isRaster != nullptr) {
        *isRaster = raster;
    }
    return 0;
}

} // namespace

TessaraFileHeader::TessaraFileHeader(const uint8_t* bytes) {
    std::memcpy(bytes_, bytes, kSize);
}

int32_t TessaraFileHeader::getGenerationFromHeader(const uint8_t* bytes, uint8_t* generation,
                                                   bool* isRaster) {
    // The magic is compared first, so version bytes of a foreign file are never interpreted. The
    // buffer must hold at least six readable bytes, since the version rule uses indexes 4 and 5.
    if (bytes == nullptr || std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0) {
        return fail(ZVI_STS_TessaraReaders_InvalidFileFormat);
    }
    return applyGenerationRule(bytes[4], bytes[5], generation, isRaster);
}

int32_t TessaraFileHeader::getGenerationFromStream(ZVIOStreamInf& stream, uint8_t* generation,
                                                   bool* isRaster) {
    int32_t status = stream.seek(0, ZVIO_SEEK_START);
    if (status != 0) {
        return status;
    }
    uint8_t bytes[kSize];
    if (stream.read(bytes, kSize) != kSize) {
        // A short read has two meanings. At end of file the input is too short to be a Tessara
        // file; otherwise the stream's own error is returned, with the format error as fallback
        // when the stream reports none.
        if (stream.isEOF()) {
            return fail(ZVI_STS_TessaraReaders_InvalidFileFormat);
        }
        status = stream.getLastError();
        return status != 0 ? status : fail(ZVI_STS_TessaraReaders_InvalidFileFormat);
    }
    // Rewinding comes before the header is judged, so the stream is back at offset 0 even when the
    // format is then refused.
    status = stream.seek(0, ZVIO_SEEK_START);
    if (status != 0) {
        return status;
    }
    return getGenerationFromHeader(bytes, generation, isRaster);
}

int32_t TessaraFileHeader::getGenerationFromFile(const ZVFileSpec& file, uint8_t* generation,
                                                 bool* isRaster) {
    std::unique_ptr<ZVIOFileStream> stream(zvOpenFileStream(file, "rb"));
    if (!stream) {
        // Written out instead of using the helper, because the file spec has to be added between
        // the reset and the end of the record.
        zvStatusDataReset(ZVI_STS_TessaraReaders_CannotOpenFile);
        zvStatusDataAddFileSpec(file);
        zvStatusDataEnd();
        return ZVI_STS_TessaraReaders_CannotOpenFile;
    }
    // Buffering only saves time: the header reads the same without it.
    (void)stream->setVBuf(nullptr, _IONBF, 0);
    const int32_t status = getGenerationFromStream(*stream, generation, isRaster);
    // Opened for reading only: closing it cannot lose anything.
    (void)stream->close();
    return status;
}

// A default-constructed header holds zeros, so its major version 0 is refused as unsupported.
int32_t TessaraFileHeader::getGeneration(uint8_t* generation, bool* isRaster) const {
    return applyGenerationRule(bytes_[4], bytes_[5], generation, isRaster);
}

// Any output may be null and is then skipped. The four values are the raw bytes 4 to 7, without a
// magic or version check, so the result is 0 in all cases.
int32_t TessaraFileHeader::getFileVersion(uint8_t* major, uint8_t* minor, uint8_t* micro,
                                          char* letter) const {
    if (major != nullptr) {
        *major = bytes_[4];
    }
    if (minor != nullptr) {
        *minor = bytes_[5];
    }
    if (micro != nullptr) {
        *micro = bytes_[6];
    }
    if (letter != nullptr) {
        *letter = static_cast<char>(bytes_[7]);
    }
    return 0;
}

} // namespace Zenvarlabs
