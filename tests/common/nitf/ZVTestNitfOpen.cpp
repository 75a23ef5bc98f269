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

std::string zvTestNitfText(const ZVIMetadataDatabase* database, const std::string& name) {
    const ZVIMetadataRecord* record = nullptr;
    if (database == nullptr || database->getRecord(name.c_str(), &record) != 0 ||
        record->getValueType() != ZVI_MD_ASCII) {
        return "<absent>";
    }
    return *static_cast<const char* const*>(record->getScalarData());
}

} // namespace Zenvarlabs
