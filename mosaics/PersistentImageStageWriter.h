// Builds and maintains an image index: starts a new index or loads one,
// adds, refreshes and removes images, sets an overview and writes the file.
// Each image is opened through the file opener to learn its footprint, pixel
// area, directory and coordinate system; footprints go into a memory R*-tree
// and the image's properties are merged into the combined image.
//
// A failed add or refresh leaves the index as it was: the tree, the entries
// and the combined image agree before and after.
#pragma once

#include "mosaics/PersistentImageStageManager.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Zenvarlabs {

class ZVIInterruptDelegate;
class ZVIMemoryRStarTree;

class PersistentImageStageWriter : public PersistentImageStageManager {
public:
    static PersistentImageStageWriter* create();

    // Starts an empty index whose images live relative to indexDirectory. A
    // definition (EPSG code text, PROJ.4, WKT, ...) becomes the first WKT
    // text; its conversion error is returned.
    [[nodiscard]] ZVStatus initialize(const char* definition, const ZVFileSpec& indexDirectory,
                                      FileOpener* opener);
    // Loads an existing index whole (1 when it cannot be opened) and closes
    // the file so that it can be written again.
    [[nodiscard]] ZVStatus openForUpdate(const ZVFileSpec& index, FileOpener* opener);

    [[nodiscard]] ZVStatus addImage(const ZVFileSpec& file);
    // 1 when the image is not in the index.
    [[nodiscard]] ZVStatus refreshImage(const ZVFileSpec& file);
    [[nodiscard]] ZVStatus removeImage(const ZVFileSpec& file);
    [[nodiscard]] ZVStatus setOverview(const ZVFileSpec& file);
    // With deleteFile, the overview's file is deleted only when this writer
    // created it (it wrote that file); any other file is left alone.
    [[nodiscard]] ZVStatus removeOverview(bool deleteFile);
    // Sets the combined image's no-data pixel to the type minimum when the
    // images leave gaps and nothing else marks them (no alpha, no no-data).
    [[nodiscard]] ZVStatus markGapsAsNoData();
    // Describes a file, or every file under a folder (plain files first,
    // then subfolders), into entries; files that cannot be described are
    // skipped. The interrupt delegate is polled after each file.
    [[nodiscard]] ZVStatus collectEntries(const ZVFileSpec& fileOrFolder,
                                          std::vector<ZVIndexEntry>* entries,
                                          ZVIInterruptDelegate* interrupt);
    [[nodiscard]] ZVStatus clear();
    // 50821 for any failure after the file was opened (the partial file
    // stays); 4 without a combined image or tree.
    [[nodiscard]] ZVStatus write(const ZVFileSpec& file);

    ZVIMemoryRStarTree* getMemoryTree() const;

protected:
    PersistentImageStageWriter() = default;
    ~PersistentImageStageWriter() override;

    // Reads the whole tree into memory.
    [[nodiscard]] ZVStatus loadTree(ZVIOStreamInf* stream, uint64_t treeSize) override;

private:
    [[nodiscard]] ZVStatus describeImage(const ZVFileSpec& file, ZVIRef<ZVIImageStage>* stage,
                                         ZVIndexEntry* entry);
    [[nodiscard]] ZVStatus registerDirectory(const ZVFileSpec& file, uint32_t* directoryIndex);
    [[nodiscard]] ZVStatus registerWkt(const char* wkt, int32_t* wktIndex);
    [[nodiscard]] ZVStatus addImageAt(const ZVFileSpec& file, uint32_t index, ZVIndexEntry* entry);
    // The combined image after merging the image in (a new record).
    [[nodiscard]] ZVStatus mergeImage(const ZVIImage& image, ZVIRef<ImageInfo>* merged) const;
    [[nodiscard]] ZVStatus updateGeometry(ImageInfo* info) const;
    [[nodiscard]] int32_t findEntry(const ZVFileSpec& file) const;

    std::map<std::string, std::string> relativeDirectories_;
    std::map<std::string, uint32_t> directoryIndices_;
    // Files this writer created (index files it wrote that did not exist).
    std::set<std::string> createdFiles_;
};

} // namespace Zenvarlabs
