// Opens NITF bytes held in memory with the library's reader manager.
#pragma once

#include "core/ZVIRef.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NITFReaderManager.h"
#include "support/ZVIOMemStream.h"

#include <memory>
#include <string>

namespace Zenvarlabs {

// The manager over a memory stream of the bytes; both live as long as this.
struct ZVTestNitfFile {
    std::string bytes;
    std::unique_ptr<ZVIOMemStream> stream;
    ZVIRef<NITFReaderManager> manager;
    // initializeFromStream's status.
    int32_t status = -1;
};

std::unique_ptr<ZVTestNitfFile> zvTestNitfOpen(const std::string& bytes);

// The text of a scalar ASCII record; "<absent>" without such a record.
std::string zvTestNitfText(const ZVIMetadataDatabase* database, const std::string& name);

} // namespace Zenvarlabs
