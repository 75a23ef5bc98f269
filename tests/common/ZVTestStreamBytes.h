// Small byte helpers for stream tests.
#pragma once

#include "support/ZVIOStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Zenvarlabs {

// Reads up to `count` bytes and returns what came.
std::string zvTestReadBytes(ZVIOStreamInf& stream, uint32_t count);

// An opened memory stream holding a copy of `bytes`, at its start.
std::unique_ptr<ZVIOStreamInf> zvTestMemStreamOf(const std::string& bytes);

// `size` bytes that differ from their neighbours and cover every byte value
// (zero and newline included).
std::string zvTestPattern(std::size_t size);

} // namespace Zenvarlabs
