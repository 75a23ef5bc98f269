// Opens NITF bytes held in memory with the library's reader manager.
#pragma once

#include "common/nitf/ZVTestNitfWriter.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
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

// The reader of the first image segment of a file holding the image, with
// the file it reads (FBKGC replaced when fbkgc is not empty); status is
// createImageReader's (the file's own opening is checked with EXPECT).
struct ZVTestNitfReader {
    std::unique_ptr<ZVTestNitfFile> file;
    ZVIRef<Nitf::ImageReader> reader;
    int32_t status = -1;
};
ZVTestNitfReader zvTestNitfOpenReader(const ZVTestNitfImage& image, const std::string& fbkgc = "");

// The whole image into a new buffer of the props, read in strips of the
// given height.
ZVStatus zvTestNitfReadAll(Nitf::ImageReader& reader, const ZVIPixel& props, uint32_t stripRows,
                           std::unique_ptr<ZVISceneBuffer>* out);

// The text of a scalar ASCII record; "<absent>" without such a record.
std::string zvTestNitfText(const ZVIMetadataDatabase* database, const std::string& name);

} // namespace Zenvarlabs
