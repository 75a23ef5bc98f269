// Streams over test bytes for the container tests.
#pragma once

#include "common/ZVTestClassicalBlockWriter.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVIOStreamUtils.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

// An open memory stream at position 0 over a copy of the bytes.
inline std::unique_ptr<ZVIOMemStream> zvTestStreamOver(const std::vector<uint8_t>& bytes) {
    return ZVTestClassicalBlockWriter::streamOver(bytes);
}

// An open, empty growable stream.
inline std::unique_ptr<ZVIODynamicMemStream> zvTestGrowableStream() {
    return std::unique_ptr<ZVIODynamicMemStream>(zvCreateDynamicMemStream());
}

inline std::vector<uint8_t> zvTestBytesOf(const ZVIODynamicMemStream& stream) {
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

} // namespace Zenvarlabs
