#include "common/nitf/ZVTestNitfOpen.h"

namespace Zenvarlabs {

std::unique_ptr<ZVTestNitfFile> zvTestNitfOpen(const std::string& bytes) {
    auto file = std::make_unique<ZVTestNitfFile>();
    file->bytes = bytes;
    file->stream = std::make_unique<ZVIOMemStream>();
    (void)file->stream->initialize(file->bytes.empty() ? nullptr : file->bytes.data(),
                                   file->bytes.size());
    file->manager = ZVIRef<NITFReaderManager>(NITFReaderManager::create());
    file->status = file->manager->initializeFromStream(file->stream.get());
    return file;
}

} // namespace Zenvarlabs
