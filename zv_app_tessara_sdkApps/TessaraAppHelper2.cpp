/*
 * Turns the shared input options into an opened image stage. processOptions records the file, its
 * kind and the colour texts; openInput later uses them, so it must run after the options are
 * processed. When a colour is given, openInput opens the file twice: once to learn the pixel
 * layout the colour text is parsed into, and once for the stage it returns. That stage passes
 * through the virtual afterOpen, which may replace it, before the caller receives it. References
 * are held in ZVIRef objects along the way, so an early return releases what was opened.
 */
#include "zv_app_tessara_sdkApps/TessaraAppHelper2.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "filters/embed/ZVIEmbeddedImage.h"
#include "geo/ZVUnheldSystem.h"
#include "mosaics/ZVMosaicOpeners.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVFileSystem.h"
#include "support/ZVStatusData.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"
#include "zv_app_tessara_sdkApps/ZVPixelValueParsing.h"
#include "zv_app_tessara_sdkApps/ZVRunFiles.h"

#include <memory>
#include <new>

namespace Zenvarlabs {

TessaraAppHelper2::TessaraAppHelper2(const char* appName, const char* appDescShort,
                                     const char* appDescLong)
    : TessaraAppHelper(appName, appDescShort, appDescLong, true, true, true) {}

TessaraAppHelper2::~TessaraAppHelper2() = default;

void TessaraAppHelper2::addOptions(ZVCmdLine& cmdLine) {
    TessaraAppHelper::addOptions(cmdLine);
    cmdLine.addFlag("mos", "mosaic", "image format is mosaic (aux file)");
    cmdLine.addString("if", "inputFormat", "input image format", false);
    cmdLine.addString("i", "inputFile", "input file", true);
    cmdLine.addFlag("ignorewf", "ignoreWorldFile", "ignore georeferencing from world files");
    cmdLine.addFlag("ignoreaux", "ignoreAuxXml", "ignore georeferencing from Aux.xml files");
    cmdLine.addString("bgc", "backgroundColor", "set background color", false);
    cmdLine.addString("tpc", "transparencyColor", "set transparency color", false);
}

ZVStatus TessaraAppHelper2::processOptions(ZVCmdLine& cmdLine) {
    // The base goes first; if it fails, the input fields keep their earlier values.
    if (ZVStatus status = TessaraAppHelper::processOptions(cmdLine); status != ZVI_STS_Success) {
        return status;
    }
    inputFile_ = ZVFileSpec(cmdLine.getString("inputFile"), 0);
    // Before the kind is looked for: that may read the file.
    refuseIrregularFile(inputFile_, "input file");
    const char* format =
        cmdLine.isPresent("inputFormat") ? cmdLine.getString("inputFormat") : nullptr;
    if (cmdLine.isPresent("mosaic")) {
        // For a mosaic the main kind describes the list file, and the sub-kind the images it
        // names. For a plain input the sub-kind is marked invalid instead.
        inputKind_ = ZVI_FORMAT_AUX;
        inputSubKind_ = formatKindFromName(inputFile_, format);
        if (inputSubKind_ == ZVI_FORMAT_INVALID) {
            cmdLine.usageError("Cannot determine input image format");
        }
    } else {
        inputKind_ = formatKindFromName(inputFile_, format);
        inputSubKind_ = ZVI_FORMAT_INVALID;
        if (inputKind_ == ZVI_FORMAT_INVALID) {
            cmdLine.usageError("Cannot determine input image format");
        }
    }
    ignoreWorldFile_ = cmdLine.isPresent("ignoreWorldFile");
    ignoreAuxXml_ = cmdLine.isPresent("ignoreAuxXml");
    // Cleared first so that colours from an earlier call do not remain. An empty optional means
    // that the option was not given, which is what openInput and afterOpen test.
    backgroundColor_.reset();
    transparencyColor_.reset();
    if (cmdLine.isPresent("backgroundColor")) {
        backgroundColor_ = cmdLine.getString("backgroundColor");
    }
    if (cmdLine.isPresent("transparencyColor")) {
        transparencyColor_ = cmdLine.getString("transparencyColor");
    }
    return ZVI_STS_Success;
}

void TessaraAppHelper2::warnOfUnheldSystem(const ZVUnheldSystem& unheld, const char* heldIn,
                                           const char* file) {
    const char* stated = unheld.stated.c_str();
    // The order of the cases matters. Nothing written is tested first, since the other messages
    // quote the written name; a dropped part is reported next, even if the names are equal. Equal
    // names with nothing dropped, such as "A" stated and "A" written, mean that only the
    // definition differs.
    if (unheld.written.empty()) {
        warning("the coordinate system %s cannot be held in %s: %s states no coordinate system",
                stated, heldIn, file);
    } else if (!unheld.dropped.empty()) {
        warning("the coordinate system %s cannot be held in %s: %s states %s in its place, "
                "without %s",
                stated, heldIn, file, unheld.written.c_str(), unheld.dropped.c_str());
    } else if (unheld.written == unheld.stated) {
        warning("the coordinate system %s cannot be held in %s: %s states another definition of "
                "that name in its place",
                stated, heldIn, file);
    } else {
        warning("the coordinate system %s cannot be held in %s: %s states %s in its place", stated,
                heldIn, file, unheld.written.c_str());
    }
}

void TessaraAppHelper2::refuseIrregularFile(const ZVFileSpec& file, const char* role) {
    // A null text means there is nothing to refuse, which includes a missing file; openInput deals
    // with that case.
    if (const char* kind = zvFileKindText(zvFileKindOf(file)); kind != nullptr) {
        fatalError("%s %s is %s, not a regular file\n", role, file.getNativePath(), kind);
    }
}

ZVStatus TessaraAppHelper2::listRunFiles(ZVRunFiles& files) {
    if (ZVStatus status = TessaraAppHelper::listRunFiles(files); status != ZVI_STS_Success) {
        return status;
    }
    // Uses the file and kinds set by processOptions, which must therefore have run before the
    // files are listed.
    files.addInput(inputFile_, inputKind_, inputSubKind_);
    return ZVI_STS_Success;
}

int32_t TessaraAppHelper2::getOpenFlags() const {
    // Each ignore switch takes away one flag: with only ignoreWorldFile given, ZVI_OPEN_AUX_XML is
    // left, and with both the result is 0.
    return (ignoreWorldFile_ ? 0 : ZVI_OPEN_WORLD_FILE) | (ignoreAuxXml_ ? 0 : ZVI_OPEN_AUX_XML);
}

ZVStatus TessaraAppHelper2::parseColorOption(const ZVIImageStage& probe, const std::string& text,
                                             const char* problemFormat, ZVIPixel* pixel) {
    // Copying the layout can throw, so exceptions are turned into status codes here and do not
    // pass through openInput. The copy must come before parseColor, which works on the pixel it is
    // given.
    try {
        *pixel = probe.getPixelProps();
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    const ZVStatus status = parseColor(text.c_str(), pixel);
    if (status != ZVI_STS_Success) {
        message(problemFormat, text.c_str());
    }
    return status;
}

ZVStatus TessaraAppHelper2::openInput(ZVIImageStage** stage, ZVIImageStageManager** manager) {
    // Both outs are set to null right after this check, so every later failure return leaves them
    // null.
    if (stage == nullptr || manager == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *stage = nullptr;
    *manager = nullptr;
    // Comes before both the probe and the real open, either of which may be given a mosaic.
    zvRegisterMosaicOpeners();
    if (!inputFile_.exists()) {
        fatalError("file %s not found\n", inputFile_.isEmpty() ? "" : inputFile_.getNativePath());
    }

    std::unique_ptr<ZVIPixel> background;
    std::unique_ptr<ZVIPixel> noData;
    if (backgroundColor_ || transparencyColor_) {
        // The colours take the layout of the image, so it is opened once to
        // learn it.
        ZVIRef<ZVIImageStage> probe;
        // Both probe references end with this block, before the image is opened again. Only the
        // pixel layout is taken from the probe, so its georeferencing has no effect on the result.
        ZVIRef<ZVIImageStageManager> probeManager;
        ZVStatus status = openImageWithGeoreferencing(
            probe.outParam(), probeManager.outParam(), inputFile_, inputKind_, inputSubKind_,
            nullptr, nullptr, ZVI_OPEN_WORLD_FILE | ZVI_OPEN_AUX_XML, true);
        if (status != ZVI_STS_Success) {
            return status;
        }
        // Both pixels are allocated together, and the one whose option is absent is dropped again
        // below. The final open then gets a null pointer for a colour that was not given.
        background.reset(new (std::nothrow) ZVIPixel());
        noData.reset(new (std::nothrow) ZVIPixel());
        if (!background || !noData) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (backgroundColor_) {
            status = parseColorOption(*probe, *backgroundColor_,
                                      "problematic background color (%s)\n", background.get());
            if (status != ZVI_STS_Success) {
                return status;
            }
        } else {
            background.reset();
        }
        if (transparencyColor_) {
            status = parseColorOption(*probe, *transparencyColor_,
                                      "problematic no-data color (%s)\n", noData.get());
            if (status != ZVI_STS_Success) {
                return status;
            }
        } else {
            noData.reset();
        }
    }

    ZVIRef<ZVIImageStage> opened;
    ZVIRef<ZVIImageStageManager> openedManager;
    ZVStatus status = openImageWithGeoreferencing(
        opened.outParam(), openedManager.outParam(), inputFile_, inputKind_, inputSubKind_,
        background.get(), noData.get(), getOpenFlags(), true);
    if (status != ZVI_STS_Success) {
        return status;
    }
    // afterOpen may swap the stage, so it works on a bare pointer that carries the reference. The
    // pointer goes back into opened before the status is checked; otherwise a failure would leak
    // the stage. An override that fails must therefore leave *stage null or holding a reference
    // that can still be released.
    ZVIImageStage* result = opened.detach();
    status = afterOpen(&result, openedManager.get());
    opened.reset(result);
    if (status != ZVI_STS_Success) {
        return status;
    }
    *stage = opened.detach();
    *manager = openedManager.detach();
    return ZVI_STS_Success;
}

ZVStatus TessaraAppHelper2::afterOpen(ZVIImageStage** stage, ZVIImageStageManager* /*manager*/) {
    // Without colours the stage passes through untouched, and its pointer is not even checked.
    if (!backgroundColor_ && !transparencyColor_) {
        return ZVI_STS_Success;
    }
    if (stage == nullptr || *stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    if (!canvas) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVIImageStage* source = *stage;
    // The canvas has the source's width and height and places it at offset 0, 0, so the image
    // keeps its size and position. The background and no-data pixels come from the source, which
    // openInput opened with the parsed colours.
    const ZVStatus status =
        canvas->initialize(source, source->getWidth(), source->getHeight(), 0.0, 0.0,
                           source->getBackgroundPixel(), source->getNoDataPixel(), 0);
    // On failure *stage still holds the source with its reference, and the caller remains
    // responsible for it; the unfinished canvas is released by its ZVIRef.
    if (status != ZVI_STS_Success) {
        return status;
    }
    // The canvas holds its own reference to the source.
    source->release();
    *stage = canvas.detach();
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
