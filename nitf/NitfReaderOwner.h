// What an image segment reader asks of the file it reads (the reader
// manager): to stay alive as long as the reader, the file's name and the file
// header. Through this the readers need not include the manager, which
// includes them.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

class ZVFileSpec;

namespace Nitf {

class FileHeader;

class ReaderOwner {
public:
    // The owner's reference count, as ZVIReferenceCountedObject keeps it.
    virtual int32_t retain() = 0;
    virtual int32_t release() = 0;
    // Null for a file read from a stream.
    virtual const ZVFileSpec* getFileSpec() const = 0;
    // Null before the header was read.
    virtual FileHeader* getFileHeader() const = 0;

protected:
    // The owner ends itself through release, never through this interface.
    ~ReaderOwner() = default;
};

} // namespace Nitf
} // namespace Zenvarlabs
