// libtiff opened through client callbacks on one of the library's streams.
//
// Every handle carries its own error log: libtiff reports errors and warnings
// through handlers installed on the handle's open options, so a reader and a
// writer working at the same time never see each other's messages.
//
//     ZVTIFFClientHandle tiff;
//     if (!tiff.open(stream, stream->getID(), "w4", ZVTIFF_STREAM_READ_WRITE)) {
//         std::string message;
//         tiff.takeError(&message);   // libtiff's text, if it gave one
//     }
//     TIFFSetField(tiff.get(), ...);
//     tiff.close();                   // also done by the destructor
#pragma once

#include "support/ZVIOStream.h"

#include <memory>
#include <string>

typedef struct tiff TIFF;

namespace Zenvarlabs {

enum ZVTIFFStreamAccess : int32_t {
    // Reading only: the write callback refuses, and closing the handle closes
    // the stream when it is open.
    ZVTIFF_STREAM_READ_ONLY = 1,
    // Reading and writing; the stream belongs to the caller and stays open.
    ZVTIFF_STREAM_READ_WRITE = 2,
};

// What libtiff reported on one handle: the latest error (kept until taken) and
// how many warnings it gave.
struct ZVTIFFMessageLog {
    bool hasError = false;
    std::string lastError;
    int warningCount = 0;
    // A write to the stream came back short: the stream knows why.
    bool streamWriteFailed = false;
};

// Owns one TIFF* opened over a stream, with the callbacks' context and the
// handle's message log. Not copyable or movable: libtiff keeps pointers into it.
class ZVTIFFClientHandle {
public:
    ZVTIFFClientHandle();
    ~ZVTIFFClientHandle();
    ZVTIFFClientHandle(const ZVTIFFClientHandle&) = delete;
    ZVTIFFClientHandle& operator=(const ZVTIFFClientHandle&) = delete;

    // Opens libtiff over the stream (not owned; it must outlive the handle or
    // the next close) with a libtiff mode such as "rm", "w4", "w8b". The GeoTIFF
    // tags are registered before the open, and the stream is put at its
    // start, where TIFF structures begin. Closes any handle held before.
    // False when libtiff gives no handle; its message, if any, is in the log.
    bool open(ZVIOStreamInf* stream, const char* name, const char* mode, ZVTIFFStreamAccess access);

    // Closes the TIFF (a writer's directory is written here); no-op when none.
    void close();

    TIFF* get() const { return tiff_; }
    bool isOpen() const { return tiff_ != nullptr; }

    // Takes the last recorded error text: true and the text when there was
    // one, and the log's error is cleared.
    bool takeError(std::string* message);
    bool hasError() const;
    const ZVTIFFMessageLog& log() const;
    // The stream of the open (null before the first).
    ZVIOStreamInf* getStream() const;

    // The callbacks' view of the handle; public only for the callbacks.
    struct Context;

private:
    TIFF* tiff_ = nullptr;
    std::unique_ptr<Context> context_;
};

} // namespace Zenvarlabs
