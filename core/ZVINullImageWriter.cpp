#include "core/ZVINullImageWriter.h"

namespace Zenvarlabs {

// Out of line so that the class has one home for its virtual table.
ZVINullImageWriter::~ZVINullImageWriter() = default;

} // namespace Zenvarlabs
