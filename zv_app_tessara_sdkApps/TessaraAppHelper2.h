// The application base of the imaging programs: the tool base plus the input
// options every program shares (input file and format, mosaic lists, world
// file and .aux.xml switches, background and transparency colours), the
// choice of the input's kind and the opening of the input, after which the
// program's afterOpen hook runs; and the warning that an output does not hold
// all of the input's coordinate system.
//
// A program's run calls openInput; afterOpen overrides call this class's
// version last.
#pragma once

#include "core/ZVISideFiles.h"
#include "support/ZVFileSpec.h"
#include "zv_app_tessara_sdkApps/TessaraAppHelper.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Zenvarlabs {

class ZVIImageStage;
class ZVIImageStageManager;
class ZVIPixel;
struct ZVUnheldSystem;

class TessaraAppHelper2 : public TessaraAppHelper {
public:
    // The progress option, console signals and the threads option are all on.
    TessaraAppHelper2(const char* appName, const char* appDescShort, const char* appDescLong);
    ~TessaraAppHelper2() override;

    void addOptions(ZVCmdLine& cmdLine) override;
    // The input file and its kind: with mosaic the input is a list file and
    // the format names its images' kind. An input that exists but is not a
    // regular file (a folder, FIFO, device, socket or loop of links) ends the
    // program saying what it is; an input whose kind cannot be told is the
    // usage error "Cannot determine input image format".
    [[nodiscard]] ZVStatus processOptions(ZVCmdLine& cmdLine) override;

    // Opens the input with the georeferencing the options allow and the
    // background and transparency colours, then calls afterOpen. A missing
    // input file ends the program ("file %s not found"). On failure nothing
    // is left in the outs; on success both are the caller's references (the
    // manager may be null).
    [[nodiscard]] ZVStatus openInput(ZVIImageStage** stage, ZVIImageStageManager** manager);
    // With a background or transparency colour, embeds the stage in a canvas
    // of its own size so that the colours take effect; the canvas replaces
    // *stage and holds the old stage.
    [[nodiscard]] virtual ZVStatus afterOpen(ZVIImageStage** stage, ZVIImageStageManager* manager);

    const ZVFileSpec& getInputFileSpec() const { return inputFile_; }
    [[nodiscard]] int32_t getInputKind() const { return inputKind_; }
    [[nodiscard]] int32_t getInputSubKind() const { return inputSubKind_; }
    // The opening flags the options allow (world file, .aux.xml).
    [[nodiscard]] int32_t getOpenFlags() const;
    // The side files the options allow.
    [[nodiscard]] ZVISideFileUse getSideFileUse() const {
        return {.worldFile = !ignoreWorldFile_, .auxXml = !ignoreAuxXml_};
    }

protected:
    // Adds the input as read: the file, its side files and, for a list file
    // or an image index, the images it names with theirs.
    [[nodiscard]] ZVStatus listRunFiles(ZVRunFiles& files) override;
    // Warns that the file written holds not all of the coordinate system its
    // source states: what it states in its place and what it leaves out.
    // heldIn names what cannot hold it ("GeoTIFF keys").
    void warnOfUnheldSystem(const ZVUnheldSystem& unheld, const char* heldIn, const char* file);
    // Ends the program when the file exists and is not a regular file, naming
    // what it is ("<role> <path> is a FIFO, not a regular file"): reading
    // one would block or never end. A missing file is left to the caller.
    void refuseIrregularFile(const ZVFileSpec& file, const char* role);

private:
    // The colour text parsed into a copy of the probe stage's pixel layout;
    // the message names the colour when it does not parse.
    [[nodiscard]] ZVStatus parseColorOption(const ZVIImageStage& probe, const std::string& text,
                                            const char* problemFormat, ZVIPixel* pixel);

    ZVFileSpec inputFile_;
    int32_t inputKind_ = 0;
    int32_t inputSubKind_ = 0;
    bool ignoreWorldFile_ = false;
    bool ignoreAuxXml_ = false;
    std::optional<std::string> backgroundColor_;
    std::optional<std::string> transparencyColor_;
};

} // namespace Zenvarlabs
