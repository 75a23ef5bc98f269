// What every Tessara reader answers besides being an image stage: its
// resolution levels, its lock state, the decoder's thread count, and the
// generation and version of the file it reads.
#pragma once

#include "tessara/container/TessaraFileHeader.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TessaraPasswordDelegate;

class TessaraImageReaderInterface {
public:
    virtual ~TessaraImageReaderInterface();

    virtual uint8_t getNumLevels() const = 0;
    virtual bool isLocked() const = 0;
    virtual void setNumThreads(int32_t count) = 0;
    [[nodiscard]] virtual int32_t getNumThreads() const = 0;

    // Stores the usages and the eight header bytes. 0.
    [[nodiscard]] int32_t init(int32_t memoryUsage, int32_t streamUsage,
                               const uint8_t* headerBytes);

    // The generation rule on the stored header.
    [[nodiscard]] int32_t getGeneration(uint8_t* generation, bool* isRaster) const {
        return header_.getGeneration(generation, isRaster);
    }
    [[nodiscard]] int32_t getFileVersion(uint8_t* major, uint8_t* minor, uint8_t* micro,
                                         char* letter) const {
        return header_.getFileVersion(major, minor, micro, letter);
    }
    const TessaraFileHeader& getHeader() const { return header_; }

    // The delegate asked for the password of a locked image (not owned; null
    // allowed). A delegate's key provider becomes the process's password
    // provider, so every lock that asks for a password reaches it. 8 when
    // the registration cannot be allocated.
    [[nodiscard]] int32_t setPasswordDelegate(TessaraPasswordDelegate* delegate);
    // A delegate of the reader's own over a fixed password, made the
    // password delegate as above. 3 for a null text, 8 when out of memory.
    [[nodiscard]] int32_t setPassword(const char* password);
    TessaraPasswordDelegate* getPasswordDelegate() const { return delegate_; }
    [[nodiscard]] int32_t getMemoryUsage() const { return memoryUsage_; }
    [[nodiscard]] int32_t getStreamUsage() const { return streamUsage_; }

    [[nodiscard]] static int32_t getGenerationFromHeader(const uint8_t* bytes, uint8_t* generation,
                                                         bool* isRaster) {
        return TessaraFileHeader::getGenerationFromHeader(bytes, generation, isRaster);
    }
    [[nodiscard]] static int32_t getGenerationFromStream(ZVIOStreamInf& stream, uint8_t* generation,
                                                         bool* isRaster) {
        return TessaraFileHeader::getGenerationFromStream(stream, generation, isRaster);
    }
    [[nodiscard]] static int32_t getGenerationFromFile(const ZVFileSpec& file, uint8_t* generation,
                                                       bool* isRaster) {
        return TessaraFileHeader::getGenerationFromFile(file, generation, isRaster);
    }

protected:
    TessaraImageReaderInterface();

private:
    int32_t memoryUsage_ = 0;
    int32_t streamUsage_ = 0;
    TessaraFileHeader header_;
    TessaraPasswordDelegate* delegate_ = nullptr;
    std::unique_ptr<TessaraPasswordDelegate> ownedDelegate_;
};

} // namespace Zenvarlabs
