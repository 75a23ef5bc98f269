// tessarainfo: options and the run order of the report.
#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIRef.h"
#include "core/ZVISideFiles.h"
#include "core/ZVIWorldFile.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVInputSideFiles.h"
#include "support/ZVCLocaleGuard.h"
#include "support/ZVFileSystem.h"
#include "support/ZVStatusData.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"
#include "zv_app_tessara_sdkApps/ZVRunFiles.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace Zenvarlabs {

MyApp::MyApp()
    : TessaraAppHelper2("tessarainfo", "tessara info tool",
                        "The tessarainfo tool displays basic information about an image, such as "
                        "width, height, etc.  Various image formats are supported.") {}

MyApp::~MyApp() = default;

// The base class adds the shared options first. Each switch has a short name and usually a long
// one, and the rest of this class asks for it by the long name ("crWithAlpha", "tiles"); those
// with a null long name are asked for by the short one ("wkt", "aoi").
void MyApp::addOptions(ZVCmdLine& c) {
    TessaraAppHelper2::addOptions(c);
    c.setExtra("inputFile");
    c.addFlag("cralpha", "crWithAlpha", "include alpha band in compression ratio calculation.");
    c.addFlag("meta", "metadata", "show metadata tags and values");
    c.addFlag("dpi", "printDensity", "show print density (dpi)");
    c.addFlag("gml", "gmljp2",
              "show embedded gml information including schemas & custom coordinate reference "
              "system information.");
    c.addFlag("tile", "tiles", "show tile information");
    c.addString("prof", "genProfile", "generate JP2 profile", false);
    c.addFlag("wf", "worldFile", "generate world file");
    c.addFlag("aux", "auxFile", "generate ESRI aux file");
    c.addFlag("dims", "projectDims", "show image dimensions at various resolution levels");
    c.addFlag("wkt", nullptr, "dump the Well Known Text");
    c.addFlag("aoi", nullptr, "dump all AOI info");
    c.addFlag("pbcr", nullptr, "show compression ratios of each individual band");
    c.setHidden("pbcr");
    c.addFlag("stats", "statistics", "compute the image statistics for each band");
    c.addFlag("ind", "includeNoData", "include the no-data when computing the image statistics");
}

// Rejects requests that cannot be met before the report starts: a JP2 profile from another format,
// and side files for an input that has no place beside it.
ZVStatus MyApp::processOptions(ZVCmdLine& c) {
    if (ZVStatus status = TessaraAppHelper2::processOptions(c); status != 0) {
        return status;
    }
    if (c.isPresent("genProfile") && getInputKind() != ZVI_FORMAT_JP2) {
        c.usageError("-genProfile: the input is %s, not a JPEG 2000 file: it has no JP2 profile",
                     formatKindName(getInputKind()));
    }
    // The side files go beside the input, and a name such as /dev/stdin has
    // nothing beside it: they would be made in /dev or /proc.
    for (const char* option : {"worldFile", "auxFile"}) {
        if (!c.isPresent(option)) {
            continue;
        }
        // A null reason means that side files can be written; otherwise the text names the kind of
        // input for the message.
        if (const char* kind = zvNoSideFilesReason(getInputFileSpec()); kind != nullptr) {
            c.usageError("input file %s is %s, beside which no %s can be written",
                         getInputFileSpec().getNativePath(), kind,
                         std::strcmp(option, "worldFile") == 0 ? "world file (-wf)"
                                                               : "side file (-aux)");
        }
    }
    return 0;
}

// Declares the files this run will write, on top of those of the base class. A file that report()
// comes to write under a new option has to be added here as well.
ZVStatus MyApp::listRunFiles(ZVRunFiles& files) {
    if (ZVStatus status = TessaraAppHelper2::listRunFiles(files); status != 0) {
        return status;
    }
    ZVCmdLine& c = *getCmdLine();
    const ZVFileSpec& input = getInputFileSpec();
    if (c.isPresent("genProfile")) {
        files.addWritten(ZVFileSpec(c.getString("genProfile"), 0), "profile file");
    }
    if (c.isPresent("worldFile")) {
        ZVFileSpec worldFile;
        // A name that cannot be derived fails the write, which makes nothing.
        if (ZVIWorldFile::deriveName(input, &worldFile) == 0) {
            files.addWrittenInputSideFile(worldFile, "world file");
        }
    }
    // One switch writes two files, the .aux and the .aux.xml, so both are listed.
    if (c.isPresent("auxFile")) {
        files.addWrittenInputSideFile(input.replaceExtension("aux"), "side file");
        files.addWrittenInputSideFile(
            ZVFileSpec(zvAuxXmlName(input.getPath()).c_str(), ZVFileSpec::kNative), "side file");
    }
    return 0;
}

ZVStatus MyApp::afterOpen(ZVIImageStage** /*stage*/, ZVIImageStageManager* /*manager*/) {
    return 0;
}

// Opens the input, checks the side files and prints the report. A failure after the opening still
// passes through the release at the end, so report() may return early at any step.
ZVStatus MyApp::run() {
    if (!getInputFileSpec().exists()) {
        fatalError("file %s not found",
                   getInputFileSpec().isEmpty() ? "" : getInputFileSpec().getNativePath());
    }
    // The report's numbers read the same in every locale.
    ZVCLocaleGuard cNumbers;
    ZVIRef<ZVIImageStage> stage;
    ZVIRef<ZVIImageStageManager> manager;
    ZVStatus status = openInput(stage.outParam(), manager.outParam());
    if (status != 0) {
        // The kind is read after the failed opening so that the message can name what the input
        // was taken for.
        message("Invalid or unknown image type (%s)\n", formatKindName(getInputKind()));
        return status;
    }
    // Has to come before report(), which is where the side files are written.
    status = refuseReplacingIgnoredSideFiles(*stage.get());
    if (status == 0) {
        status = report(stage.get(), manager.get());
    }
    // The manager goes before the stage it made.
    manager.reset();
    stage.reset();
    return status;
}

// Stops a run that would ignore a side file and then overwrite it. With -ignorewf and -wf on an
// image without georeferencing of its own, the world file beside it would be replaced by made-up
// default coordinates.
ZVStatus MyApp::refuseReplacingIgnoredSideFiles(const ZVIImage& image) {
    // Coordinates that the image really carries are worth writing, so the run goes on; generated
    // ones count as none.
    if (image.getGeoCoord() != nullptr && !image.isGeoCoordGenerated()) {
        return 0;
    }
    ZVCmdLine& c = *getCmdLine();
    struct Request {
        const char* writes;  // the option that writes the side file
        const char* ignores; // the option that ignores it
        const char* shortIgnores;
        const char* what; // as zvInputSideFiles names it
    };
    const Request requests[] = {
        {"worldFile", "ignoreWorldFile", "-ignorewf", "world file"},
        {"auxFile", "ignoreAuxXml", "-ignoreaux", ".aux.xml file"},
    };
    auto asked = [&c](const Request& request) {
        return c.isPresent(request.writes) && c.isPresent(request.ignores);
    };
    // Leaves before the side files are looked up when no option pair was given together.
    if (std::none_of(std::begin(requests), std::end(requests), asked)) {
        return 0;
    }
    std::vector<ZVInputSideFile> sideFiles;
    if (ZVStatus status = zvInputSideFiles(getInputFileSpec(), getInputKind(), &sideFiles);
        status != 0) {
        return status;
    }
    for (const Request& request : requests) {
        if (!asked(request)) {
            continue;
        }
        for (const ZVInputSideFile& side : sideFiles) {
            // A FIFO or a device holds no georeferencing to lose.
            if (std::strcmp(side.what, request.what) != 0 ||
                zvFileKindOf(side.file) != ZVFileKind::Regular) {
                continue;
            }
            // The status text takes its arguments in this order, the path and then the switch,
            // between the reset and the end. The first file found is enough to refuse the run.
            zvStatusDataReset(ZVI_STS_SdkApps_IgnoredSideFileKept);
            zvStatusDataAddString(side.file.getPath());
            zvStatusDataAddString(request.shortIgnores);
            zvStatusDataEnd();
            return ZVI_STS_SdkApps_IgnoredSideFileKept;
        }
    }
    return 0;
}

// The basic and geo blocks come first, then the block of the format, then the listings in the
// fixed order below, whatever the order of the switches. The first failing step ends the report,
// and files written by an earlier step remain.
ZVStatus MyApp::report(ZVIImageStage* stage, ZVIImageStageManager* manager) {
    ZVCmdLine& c = *getCmdLine();
    message("\n");
    ZVStatus status = printBasicInfo(stage, manager);
    if (status != 0) {
        return status;
    }
    printGeoInfo(*stage);

    switch (getInputKind()) {
    case ZVI_FORMAT_TESSARA:
        printTessaraInfo(stage);
        break;
    case ZVI_FORMAT_JP2:
        printJp2Info(stage);
        break;
    case ZVI_FORMAT_NITF:
        if ((status = printNitfInfo()) != 0) {
            return status;
        }
        break;
    default:
        break;
    }

    // The switch is tested on the left of the &&, so the step runs, and status is assigned, only
    // when it was asked for. The steps below follow the same pattern.
    if (c.isPresent("metadata") && (status = printMetadata(*stage, manager)) != 0) {
        return status;
    }
    if (c.isPresent("tiles")) {
        printTiles(stage);
    }
    if (c.isPresent("worldFile") && (status = writeWorldFile(*stage)) != 0) {
        return status;
    }
    if (c.isPresent("auxFile") && (status = writeAuxFiles(stage)) != 0) {
        return status;
    }
    if (c.isPresent("genProfile") && getInputKind() == ZVI_FORMAT_JP2 &&
        (status = writeProfile(stage)) != 0) {
        return status;
    }
    if (c.isPresent("projectDims") && (status = printLevelDimensions(*stage)) != 0) {
        return status;
    }
    if (c.isPresent("wkt") && (status = printWkt(*stage)) != 0) {
        return status;
    }
    if (c.isPresent("aoi")) {
        message("\nAOI:\n");
        printAoiInfo(*stage);
    }
    if (c.isPresent("gmljp2")) {
        printGmlBoxes(manager);
    }
    // Comes last, so the other listings are already out when the pass over all pixels begins.
    if (c.isPresent("statistics") && (status = printStatistics(stage)) != 0) {
        return status;
    }
    return 0;
}

} // namespace Zenvarlabs
