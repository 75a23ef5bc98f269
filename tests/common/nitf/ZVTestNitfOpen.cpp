/*
 * Turns test NITF bytes into an open reader manager, an image reader or a filled scene buffer, and
 * looks up text metadata. Bytes come from a caller or from ZVTestNitfWriter, pass through a memory
 * stream to the manager, and from there to the reader.
 */
#include "common/nitf/ZVTestNitfOpen.h"

#include "common/ZVTestStageTools.h"
#include "core/ZVIScene.h"

#include <gtest/gtest.h>

namespace Zenvarlabs {

std::unique_ptr<ZVTestNitfFile> zvTestNitfOpen(const std::string& bytes) {
    auto file = std::make_unique<ZVTestNitfFile>();
    // The copy is made before the stream is given its address. The struct lives on the heap
    // because moving it could move a short string's bytes.
    file->bytes = bytes;
    file->stream = std::make_unique<ZVIOMemStream>();
    (void)file->stream->initialize(file->bytes.empty() ? nullptr : file->bytes.data(),
                                   file->bytes.size());
    file->manager = ZVIRef<NITFReaderManager>(NITFReaderManager::create());
    file->status = file->manager->initializeFromStream(file->stream.get());
    return file;
}

// When the file does not open, reader stays empty and status keeps its initial -1.
ZVTestNitfReader zvTestNitfOpenReader(const ZVTestNitfImage& image, const std::string& fbkgc) {
    ZVTestNitfWriter writer;
    writer.images.push_back(image);
    if (!fbkgc.empty()) {
        // The override replaces the field's bytes as they are, without padding, so fbkgc should
        // have the field's full three bytes.
        writer.overrides["FBKGC"] = fbkgc;
    }
    ZVTestNitfReader opened;
    opened.file = zvTestNitfOpen(writer.build());
    EXPECT_EQ(0, opened.file->status);
    if (opened.file->status != 0) {
        return opened;
    }
    Nitf::ImageReader* made = nullptr;
    opened.status = opened.file->manager->createImageReader(&made, 1);
    opened.reader.reset(made);
    return opened;
}

ZVStatus zvTestNitfReadAll(Nitf::ImageReader& reader, const ZVIPixel& props, uint32_t stripRows,
                           std::unique_ptr<ZVISceneBuffer>* out) {
    *out = std::make_unique<ZVISceneBuffer>(props, reader.getWidth(), reader.getHeight(), nullptr);
    EXPECT_EQ(0, reader.setStripHeight(stripRows));
    return zvTestReadStrips(reader, props,
                            ZVIScene(0, 0, reader.getWidth(), reader.getHeight(), 1.0), out->get());
}

std::string zvTestNitfText(const ZVIMetadataDatabase* database, const std::string& name) {
    // The tests run left to right, so the record is touched only after a successful lookup.
    const ZVIMetadataRecord* record = nullptr;
    if (database == nullptr || database->getRecord(name.c_str(), &record) != 0 ||
        record->getValueType() != ZVI_MD_ASCII) {
        return "<absent>";
    }
    // The scalar data of an ASCII record is a pointer to the text pointer, hence the double
    // indirection.
    return *static_cast<const char* const*>(record->getScalarData());
}

} // namespace Zenvarlabs
