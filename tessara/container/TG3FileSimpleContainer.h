// The container of a TG3/TG4 file read from one stream. Unless the stream is
// kept open, every user opens it before an operation and closes it after.
#pragma once

#include "tessara/container/TG3Container.h"

#include <cstdint>

namespace Zenvarlabs {

class TG3FileSimpleContainer : public TG3Container {
public:
    // The stream is not owned; it must outlive the container.
    TG3FileSimpleContainer(ZVIOStreamInf& stream, bool keepStreamOpen)
        : stream_(stream), keepStreamOpen_(keepStreamOpen) {}

    // Reads the database from the stream's position (the file header first)
    // and, unless the stream is kept open, closes the stream again.
    [[nodiscard]] int32_t open() override;
    const char* getID() override { return stream_.getID(); }
    [[nodiscard]] int32_t readDatabase() override;

    [[nodiscard]] int32_t openStream();
    // 0 without closing when the stream is kept open.
    [[nodiscard]] int32_t closeStream();
    // A stream of the caller's over the same file, open at the same position
    // when the container's stream is open; null on failure.
    std::unique_ptr<ZVIOStreamInf> duplicateStream();
    // A window over the embedded TG2 file of the image, over a duplicate of
    // the container's stream; the caller owns it.
    [[nodiscard]] int32_t openEmbeddedTG2Stream(int32_t imageId, ZVIOStreamInf** stream);

    ZVIOStreamInf& getStream() { return stream_; }
    // As given at construction: the stream stays open between operations.
    bool keepsStreamOpen() const { return keepStreamOpen_; }
    int64_t getPositionAfterDatabase() const { return positionAfterDatabase_; }

private:
    ZVIOStreamInf& stream_;
    bool keepStreamOpen_;
    int64_t positionAfterDatabase_ = 0;
};

} // namespace Zenvarlabs
