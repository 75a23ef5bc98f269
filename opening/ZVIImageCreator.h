// The reader factory of the tools: a file and its image-format kind become an
// open image stage (createImageReader), optionally with pixel overrides and
// side-file georeferencing (openImageWithGeoreferencing), or a stage manager
// over the file's images (createImageStageManager).
//
// Every stage and manager handed out is a new reference owned by the caller,
// who releases it on every path. A stage that comes with a manager (kinds
// whose images live in a container) needs that manager alive as long as the
// stage is used.
#pragma once

#include "core/ZVIImageStageManager.h"
#include "core/ZVIRef.h"
#include "core/ZVISideFiles.h"
#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

class ZVIImageStage;
class ZVIPixel;

// Opening flags.
enum ZVIOpenFlags : int32_t {
    // Read a world file beside the image.
    ZVI_OPEN_WORLD_FILE = 4,
    // Read georeferencing from the image's .aux.xml side file.
    ZVI_OPEN_AUX_XML = 8,
};

// The side files the opening flags allow.
ZVISideFileUse zvSideFileUseOfOpenFlags(int32_t flags);

// Opens one file as a stage of a kind, georeferenced from the side files
// sideFiles allows: *stage and, for container kinds, *manager. On failure it
// may leave a half-made stage or manager in the outs; createImageReader
// releases them and hands out nothing.
using ZVIReaderOpener = ZVStatus (*)(const ZVFileSpec& file, int32_t kind, ZVISideFileUse sideFiles,
                                     ZVIImageStage** stage, ZVIImageStageManager** manager);

// Opens a list file (kinds 12 and 22) as one image, its images of subKind
// where their extension names no kind. With a null stage only the list's
// stage manager is made. Registered by the layer that holds the list mosaics.
using ZVIListMosaicOpener = ZVStatus (*)(const ZVFileSpec& list, int32_t subKind,
                                         const ZVIPixel* background, const ZVIPixel* noData,
                                         ZVISideFileUse sideFiles, bool allowDifferentResolutions,
                                         ZVIImageStage** stage, ZVIImageStageManager** manager);

// A stage for a file of the given kind (the outs start null and stay null on
// any failure). 50801 for kinds
// that have no reader in these tools, 50814 for kinds whose reader this build
// lacks, 50311 when a file for a GDAL-backed kind is not an existing plain
// file, else the reader's status.
[[nodiscard]] ZVStatus createImageReader(const ZVFileSpec& file, int32_t kind,
                                         ZVISideFileUse sideFiles, ZVIImageStage** stage,
                                         ZVIImageStageManager** manager);

// createImageReader with the side files the flags allow, then the background
// and no-data pixels set on the stage and, with ZVI_OPEN_AUX_XML, the
// georeferencing of the .aux.xml side file. List mosaics (kinds 12 and 22)
// open with subKind as their images' default kind. On any failure both outs
// are null: a stage made before a later step failed is released here.
[[nodiscard]] ZVStatus openImageWithGeoreferencing(ZVIImageStage** stage,
                                                   ZVIImageStageManager** manager,
                                                   const ZVFileSpec& file, int32_t kind,
                                                   int32_t subKind, const ZVIPixel* background,
                                                   const ZVIPixel* noData, int32_t flags,
                                                   bool allowDifferentResolutions);

// A stage manager for the file: the container kinds' own, else a manager of
// one image wrapping createImageReader. 1 when the file does not exist.
[[nodiscard]] ZVStatus createImageStageManager(ZVIImageStageManager** manager,
                                               const ZVFileSpec& file, int32_t kind,
                                               int32_t subKind, int32_t flags);

// Kinds whose readers hand the file name to GDAL or OGR.
bool zvIsGdalBackedKind(int32_t kind);

// 0 when GDAL may be given the name: an existing plain file, named without a
// virtual-file-system prefix ("/vsi..."), a driver prefix ("NAME:...") or a
// URL. 50311 with the name otherwise.
[[nodiscard]] ZVStatus zvCheckPlainInputFile(const ZVFileSpec& file);

class ZVIImageCreator {
public:
    // One file as a manager of one image: each createImageStage opens a new
    // reader of the file's kind.
    class WrapperImageStageManager : public ZVIImageStageManager2 {
    public:
        // File spec empty, kind 0, no side file allowed; null when out of
        // memory.
        static WrapperImageStageManager* create();

        void setFile(const ZVFileSpec& file, int32_t kind, ZVISideFileUse sideFiles);

        // Every index gives a new stage over the one file.
        [[nodiscard]] ZVStatus createImageStage(uint32_t index, ZVIImageStage** stage) override;
        [[nodiscard]] ZVStatus copyImageFileSpec(uint32_t index, ZVFileSpec* spec) override;
        [[nodiscard]] ZVStatus copyImageSecondaryFileSpec(uint32_t index,
                                                          ZVFileSpec* spec) override;

        [[nodiscard]] int32_t getKind() const { return kind_; }
        ZVISideFileUse getSideFileUse() const { return sideFiles_; }

    protected:
        WrapperImageStageManager();
        ~WrapperImageStageManager() override;

    private:
        ZVFileSpec file_;
        int32_t kind_ = 0;
        ZVISideFileUse sideFiles_{.worldFile = false, .auxXml = false};
        // Managers that came with stages handed out; a stage needs its
        // manager for as long as it lives, so they are kept to the end.
        std::vector<ZVIRef<ZVIImageStageManager>> stageManagers_;
    };

    // The seam where format readers plug in: the opener of a kind, replacing
    // the one in place (null removes it, which makes the kind answer 50814).
    // Returns the previous opener. Called at start-up or by tests, before any
    // file is opened, on one thread.
    static ZVIReaderOpener setReaderOpener(int32_t kind, ZVIReaderOpener opener);
    static ZVIReaderOpener getReaderOpener(int32_t kind);
    // The list-file opener (null: list files answer 50814). Returns the
    // previous one; same rules as setReaderOpener.
    static ZVIListMosaicOpener setListMosaicOpener(ZVIListMosaicOpener opener);

    ZVIImageCreator() = delete;
};

} // namespace Zenvarlabs
