// What every Tessara reader answers besides being an image stage: its
// resolution levels, its lock state, the decoder's thread count, and the
// generation and version of the file it reads.
#pragma once

#include "tessara/container/TessaraFileHeader.h"

#include <cstdint>

namespace Zenvarlabs {

class TessaraImageReaderInterface {
public:
    virtual ~TessaraImageReaderInterface() = default;

    virtual uint8_t getNumLevels() const = 0;
    virtual bool isLocked() const = 0;
    virtual void setNumThreads(int32_t count) = 0;
    virtual int32_t getNumThreads() const = 0;

    // Stores the usages and the eight header bytes. 0.
    int32_t init(int32_t memoryUsage, int32_t streamUsage, const uint8_t* headerBytes);

    // The generation rule on the stored header.
    int32_t getGeneration(uint8_t* generation, bool* isRaster) const {
        return header_.getGeneration(generation, isRaster);
    }
    int32_t getFileVersion(uint8_t* major, uint8_t* minor, uint8_t* micro, char* letter) const {
        return header_.getFileVersion(major, minor, micro, letter);
    }
    const TessaraFileHeader& getHeader() const { return header_; }
    int32_t getMemoryUsage() const { return memoryUsage_; }
    int32_t getStreamUsage() const { return streamUsage_; }

    static int32_t getGenerationFromHeader(const uint8_t* bytes, uint8_t* generation,
                                           bool* isRaster) {
        return TessaraFileHeader::getGenerationFromHeader(bytes, generation, isRaster);
    }
    static int32_t getGenerationFromStream(ZVIOStreamInf& stream, uint8_t* generation,
                                           bool* isRaster) {
        return TessaraFileHeader::getGenerationFromStream(stream, generation, isRaster);
    }
    static int32_t getGenerationFromFile(const ZVFileSpec& file, uint8_t* generation,
                                         bool* isRaster) {
        return TessaraFileHeader::getGenerationFromFile(file, generation, isRaster);
    }

protected:
    TessaraImageReaderInterface() = default;

private:
    int32_t memoryUsage_ = 0;
    int32_t streamUsage_ = 0;
    TessaraFileHeader header_;
};

} // namespace Zenvarlabs
