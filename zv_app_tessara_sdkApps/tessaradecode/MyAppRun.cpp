// tessaradecode: the run from the opened input to the output file.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <strings.h>

#include "core/ZVIGeoCoord.h"
#include "core/ZVIGeoFileImageWriter.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIImageWriter.h"
#include "core/ZVINavigator.h"
#include "core/ZVINullImageWriter.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "filters/bandselect/ZVIBandSelectFilter.h"
#include "filters/dynamicrange/ZVIDynamicRangeFilter.h"
#include "filters/embed/ZVIEmbeddedImage.h"
#include "filters/watermark/ZVIWatermarkFilter.h"
#include "formats/bbb/ZVIBBBImageWriter.h"
#include "formats/bmp/BMPImageWriter.h"
#include "formats/jpeg/JpegImageWriter.h"
#include "formats/png/PNGImageWriter.h"
#include "formats/tiff/TIFFImageWriter.h"
#include "opening/ImageFormatKind.h"
#include "opening/ZVIImageCreator.h"
#include "support/ZVCLocaleGuard.h"
#include "support/ZVMath.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"
#include "zv_app_tessara_sdkApps/ZVPixelValueParsing.h"
#include "zv_app_tessara_sdkApps/tessaradecode/DecodeOptions.h"
#include "zv_app_tessara_sdkApps/tessaradecode/MyApp.h"

namespace Zenvarlabs {

namespace {

// Used only when the write throws: writeScene() hands it to zvStatusFromCurrentException() as the
// status for anything thrown that is not an out-of-memory condition.
constexpr ZVStatus kErrorDecodingImage = 50806;
// Both sides of the test scene are primes, so no block or strip size between 1 and the side
// divides it evenly. The test reads therefore end in a partial block or strip.
constexpr uint32_t kTestSceneWidth = 509;
constexpr uint32_t kTestSceneHeight = 521;

// The filter replaces the stage once it is set up; it holds the old one.
template <typename Filter>
void replaceStage(ZVIRef<ZVIImageStage>& stage, ZVIRef<Filter>& filter) {
    // The reference moves from the filter to the caller's stage, and the caller's own hold on the
    // old stage ends here. Call this only after the filter has been initialised on the old stage;
    // on a failed initialisation the callers return before this point, which leaves their stage as
    // it was.
    stage.reset(filter.detach());
}

// A range text ("v", "v1_v2_..." or band groups) over a copy of the stage's
// range pixel, read in the C locale.
[[nodiscard]] ZVStatus parseRangePixel(const char* text, const ZVIPixel* range,
                                       const ZVIPixel& props, ZVIPixel* pixel) {
    *pixel = range != nullptr ? *range : props;
    // The guard lives until the function returns, so it covers the whole parse. Without it a
    // locale with a decimal comma could read "1.5" differently.
    ZVCLocaleGuard cNumbers;
    return parsePixelValueList(text, pixel, true);
}

// The same for the text of a range option: a text that gives no value (not
// a colour, in the parser's words) is a usage error naming the option.
[[nodiscard]] ZVStatus parseRangeOption(ZVCmdLine& c, const char* name, const ZVIPixel* range,
                                        const ZVIPixel& props, ZVIPixel* pixel) {
    // The pixel is filled by parseRangePixel(), which starts from the range given here, or from
    // the stage's pixel properties when the stage declares no range. The text then overwrites
    // values in that copy.
    const ZVStatus status = parseRangePixel(c.getString(name), range, props, pixel);
    if (status == ZVI_STS_SdkApps_UnsupportedColor) {
        c.invalidValue(name);
    }
    return status;
}

} // namespace

// Builds the chain from the input upwards: watermark, dynamic range, band selection and, if the
// scene leaves the image, a canvas on top. Each step replaces the local stage with a filter that
// reads from the one before. The order shows in the options: range texts are read against the
// pixels as they are before band selection, and -bandList numbers the bands of the watermarked,
// range-adjusted image.
ZVStatus MyApp::run() {
    ZVIRef<ZVIImageStage> stage;
    ZVIRef<ZVIImageStageManager> manager;
    ZVStatus status = openInput(stage.outParam(), manager.outParam());
    if (status != 0) {
        return status;
    }
    // The short circuit stops at the first step that fails, and its status is the one returned. A
    // step whose options are absent returns 0 and leaves the stage alone.
    if ((status = addWatermark(stage)) != 0 || (status = addDynamicRange(stage)) != 0 ||
        (status = addBandSelection(stage)) != 0) {
        return status;
    }
    // The info block's input is the chain before any scene embedding.
    ZVIRef<ZVIImageStage> described = stage;
    ZVIScene scene;
    // This may swap the stage for a canvas and give a scene counted from the canvas's corner, so
    // from here on the scene is valid only with this stage and not with the one kept in described.
    if ((status = computeScene(stage, &scene)) != 0) {
        return status;
    }

    // Every run ends on a signal, the test read orders as much as a write.
    stage->setInterruptDelegate(getInterruptDelegate());
    // The test options are looked at in a fixed order and the first one present ends the run, so
    // -testZOrder wins over -testBlockRowOrder, which wins over -testRowOrder. None of them
    // reaches writeScene(), so no writer is created. The filters and the scene have been set up by
    // then, so errors in those options still show in a test run.
    ZVCmdLine& c = *getCmdLine();
    if (c.isPresent("testZOrder")) {
        // Read for the option's check only: this test run decodes nothing.
        (void)c.getUint("testZOrder");
        return 0;
    }
    if (c.isPresent("testBlockRowOrder")) {
        return testBlockOrder(stage.get(), c.getUint("testBlockRowOrder"), scene);
    }
    if (c.isPresent("testRowOrder")) {
        return testRowOrder(stage.get(), c.getUint("testRowOrder"), scene);
    }
    return writeScene(stage.get(), described.get(), scene);
}

ZVStatus MyApp::writeScene(ZVIImageStage* stage, const ZVIImageStage* described,
                           const ZVIScene& scene) {
    ZVCmdLine& c = *getCmdLine();
    // The stage reports progress only for a real write. testBlockOrder() and testRowOrder() leave
    // this unset and report to the same delegate themselves, as a share of the whole scene.
    stage->setProgressDelegate(getProgressDelegate());

    std::unique_ptr<ZVIImageWriter> writer;
    ZVStatus status = createWriter(stage, &writer);
    if (status != 0) {
        return status;
    }
    if (writer == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The option is unsigned but the writer takes a signed value, so it is capped before the cast:
    // 3000000000 becomes 2147483647 and not a negative height.
    if (c.isPresent("stripHeight")) {
        status = writer->setStripHeight(static_cast<int32_t>(
            std::min<uint32_t>(c.getUint("stripHeight"), static_cast<uint32_t>(INT32_MAX))));
        if (status != 0) {
            return status;
        }
    }
    printInfo(described, stage, scene);

    // Nothing is deleted after a failure: the writer stages the output and
    // its side files and puts them in place only once all succeeded, and its
    // clean-up (or its destructor, after a throw) removes what it staged. A
    // file at the output's name after a failure is not this run's.
    try {
        status = writer->write(scene);
    } catch (...) {
        // Out of memory is that; whatever else was thrown is a failed decode.
        status = zvStatusFromCurrentException(kErrorDecodingImage);
    }
    // The warnings tell what the written file leaves out, so they are given only after success.
    // They read the writer's findings and must come before the reset below.
    if (status == 0) {
        warnOfWhatIsNotWritten(*writer);
    }
    writer.reset();
    return status;
}

void MyApp::warnOfWhatIsNotWritten(const ZVIImageWriter& writer) {
    // The cast gives null for every writer that is not a TIFF writer, and those runs warn of
    // nothing here.
    const auto* tiff = dynamic_cast<const TIFFImageWriter*>(&writer);
    if (tiff == nullptr) {
        return;
    }
    if (tiff->getUnheldSystem()) {
        warnOfUnheldSystem(*tiff->getUnheldSystem(), "GeoTIFF keys", outputFile_.getPath());
    }
    if (const std::optional<ZVTiffUnheldNoData>& noData = tiff->getUnheldNoData()) {
        // "band 2's value 0, band 3's value 5 and band 4's value -1"
        std::string others;
        const std::size_t count = noData->dropped.size();
        for (std::size_t i = 0; i < count; ++i) {
            // Bands are counted from 0 here and from 1 in the message. With entries (1, "0"), (2,
            // "5") and (3, "-1") the separators are nothing, then ", ", then " and ", which gives
            // the text shown above. With two entries only " and " is used, and with one there is
            // no separator.
            const auto& [band, value] = noData->dropped[i];
            others += i == 0 ? "" : i + 1 == count ? " and " : ", ";
            others += "band " + std::to_string(band + 1) + "'s value " + value;
        }
        warning("GeoTIFF holds one no-data value for all bands: %s declares band 1's value %s "
                "for every band; %s %s not written",
                outputFile_.getPath(), noData->kept.c_str(), others.c_str(),
                count == 1 ? "is" : "are");
    }
}

ZVStatus MyApp::addWatermark(ZVIRef<ZVIImageStage>& stage) {
    ZVCmdLine& c = *getCmdLine();
    if (!c.isPresent("watermarkFile")) {
        if (c.isPresent("watermarkPosition")) {
            c.usageError("use of -watermarkPosition requires -watermarkFile");
        }
        return 0;
    }
    // The lower right corner is the default when the file is given without a position.
    int32_t position = ZVI_POSITION_LOWER_RIGHT;
    if (c.isPresent("watermarkPosition")) {
        // Checked when the options were read.
        (void)zvParseWatermarkPosition(c.getString("watermarkPosition"), &position);
    }
    ZVFileSpec watermark(c.getString("watermarkFile"), ZVFileSpec::kUTF8);
    refuseIrregularFile(watermark, "watermark file");
    if (!watermark.exists()) {
        fatalError("watermark file %s not found", watermark.getPath());
    }
    ZVIRef<ZVIImageStage> mark;
    // The manager goes into a member and not into a local, because the watermark is still read
    // through the filter long after this method has returned. The member also outlasts the stage
    // chain, which is local to run().
    ZVStatus status = openImageWithGeoreferencing(mark.outParam(), watermarkManager_.outParam(),
                                                  watermark, formatKindFromExtension(watermark), 0,
                                                  nullptr, nullptr, 0, false);
    if (status != 0) {
        return status;
    }
    ZVIRef<ZVIWatermarkFilter> filter(ZVIWatermarkFilter::create());
    if (!filter) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if ((status = filter->initialize(stage.get(), mark.get(), position, 0)) != 0) {
        return status;
    }
    replaceStage(stage, filter);
    return 0;
}

ZVStatus MyApp::addDynamicRange(ZVIRef<ZVIImageStage>& stage) {
    ZVCmdLine& c = *getCmdLine();
    const bool hasMin = c.isPresent("dynRangeMin");
    const bool hasMax = c.isPresent("dynRangeMax");
    // Past this check hasMin stands for both options, which is why the tests below look at it
    // alone. What remains is three cases: automatic, an explicit pair, or neither, in which case
    // the stage is left as it is.
    if (hasMin != hasMax) {
        c.usageError("-dynRangeMin and -dynRangeMax must both be specified");
    }
    const bool automatic = c.isPresent("autoDynRange");
    if (automatic && hasMin) {
        c.usageError("-autoDynRange is incompatible with -dynRangeMin/-dynRangeMax");
    }
    if (!automatic && !hasMin) {
        return 0;
    }
    ZVIRef<ZVIDynamicRangeFilter> filter(ZVIDynamicRangeFilter::create());
    if (!filter) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVStatus status = 0;
    if (automatic) {
        // Null for both limits is how the automatic case is passed on; the explicit case below
        // passes two parsed pixels to the same call.
        status = filter->initialize(stage.get(), nullptr, nullptr, ZVI_DATATYPE_NONE);
    } else {
        ZVIPixel minimum;
        ZVIPixel maximum;
        const ZVIPixel& props = stage->getPixelProps();
        // The minimum is parsed over the stage's declared minimum and the maximum over its
        // declared maximum. The two are parsed in turn, so a bad minimum is reported before the
        // maximum is looked at.
        if ((status = parseRangeOption(c, "dynRangeMin", stage->getMinDynamicRange(), props,
                                       &minimum)) != 0 ||
            (status = parseRangeOption(c, "dynRangeMax", stage->getMaxDynamicRange(), props,
                                       &maximum)) != 0) {
            return status;
        }
        status = filter->initialize(stage.get(), &minimum, &maximum, ZVI_DATATYPE_NONE);
    }
    if (status != 0) {
        return status;
    }
    replaceStage(stage, filter);
    return 0;
}

ZVStatus MyApp::addBandSelection(ZVIRef<ZVIImageStage>& stage) {
    ZVCmdLine& c = *getCmdLine();
    if (!c.isPresent("bandList")) {
        return 0;
    }
    std::vector<uint16_t> bands;
    if (!zvParseBandList(c.getString("bandList"), &bands)) {
        c.usageError("bad bandList foramt");
    }
    // The count is capped before it is narrowed to 16 bits. A plain cast would wrap: 70000 entries
    // would turn into 4464, while the cap keeps the first 65535.
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(bands.size(), UINT16_MAX));
    // The colour space of the selected bands, from their colour meanings.
    ZVIPixel selected(stage->getPixelProps(), bands.data(), count);
    ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
    if (!filter) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The colour space comes from a pixel built on the chosen bands and not from the source, since
    // a subset or a new order of bands need not have the source's colour space.
    ZVStatus status =
        filter->initialize(stage.get(), bands.data(), count, selected.getColorSpace());
    if (status != 0) {
        return status;
    }
    replaceStage(stage, filter);
    return 0;
}

// Works in three steps: settle level, mode and size in local copies, let the navigator turn them
// into a scene, then compare that scene with the image. A scene inside the image is returned as it
// is and the stage stays. Otherwise the stage is replaced by a canvas and the scene is restated
// for it. On failure neither the stage nor the result has been changed.
ZVStatus MyApp::computeScene(ZVIRef<ZVIImageStage>& stage, ZVIScene* result) {
    ZVCmdLine& c = *getCmdLine();
    // The options are copied so that a test scene can override them below without touching the
    // members the getters return.
    int32_t scale = scale_;
    double centerX = centerX_;
    double centerY = centerY_;
    double width = width_;
    double height = height_;
    int32_t mode = sceneMode_;

    // The whole image has no size of its own in the options, so it is taken from the stage at the
    // requested level. This runs after the filters were added and so measures the filtered stage.
    if (mode == kSceneWholeImage) {
        int32_t w = 0;
        int32_t h = 0;
        ZVStatus status =
            stage->getDimensionsAtMagnification(zvLevelToMagnification(scale), &w, &h);
        if (status != 0) {
            return status;
        }
        width = w;
        height = h;
    }

    // Test scenes: the first one given decides the level and the centre.
    const bool sceneA = c.isPresent("testSceneA");
    const bool sceneB = !sceneA && c.isPresent("testSceneB");
    const bool sceneC = !sceneA && !sceneB && c.isPresent("testSceneC");
    if (sceneA || sceneB || sceneC) {
        int32_t level = 0;
        // Test scene A uses the level of the stage's smallest magnification, B half of that level,
        // and C stays at level 0. The halving is an integer division towards zero, so 5 gives 2
        // and -5 gives -2.
        if (sceneA || sceneB) {
            ZVStatus status = zvMagnificationToLevel(stage->getMinMagnification(), &level);
            if (status != 0) {
                return zvReportStatus(status);
            }
            if (sceneB) {
                level /= 2;
            }
        }
        int32_t w = static_cast<int32_t>(stage->getWidth());
        int32_t h = static_cast<int32_t>(stage->getHeight());
        if (level != 0) {
            ZVStatus status =
                stage->getDimensionsAtMagnification(zvLevelToMagnification(level), &w, &h);
            if (status != 0) {
                return status;
            }
        }
        // The test scene replaces whatever scene the options asked for. Its centre is an integer
        // division, so a width of 1001 gives 500. The size is fixed whatever the level: where the
        // image is only 400 pixels wide, a scene of 509 columns cannot fit and the method goes on
        // to lay out a canvas.
        scale = level;
        centerX = w / 2;
        centerY = h / 2;
        width = kTestSceneWidth;
        height = kTestSceneHeight;
        mode = kSceneCenterAndSize;
    }

    const double magnification = zvLevelToMagnification(scale);
    ZVINavigator navigator(stage.get());
    ZVStatus status = 0;
    // A whole-image scene is always measured in pixels, so it takes the other branch even when the
    // coordinate space is the map's. That leaves upper left and size as the one mode the default
    // case here serves.
    if (coordSpace_ == kCoordGeo && mode != kSceneWholeImage) {
        switch (mode) {
        case kSceneCenterAndSize:
            status =
                navigator.setFromGeoCenterAndSize(centerX, centerY, width, height, magnification);
            break;
        case kSceneCorners:
            status = navigator.setFromGeoCorners(upperLeftX_, upperLeftY_, lowerRightX_,
                                                 lowerRightY_, magnification);
            break;
        default:
            status = navigator.setFromGeoUpperLeftAndSize(upperLeftX_, upperLeftY_, width, height,
                                                          magnification);
            break;
        }
    } else {
        // Values given in pixels are held as doubles, and their fraction is dropped towards zero
        // before use: 10.9 becomes 10 and -3.7 becomes -3. The map branch above must not do this,
        // since a fraction of a map unit carries position. The default case is the whole image,
        // whose size is already integral.
        switch (mode) {
        case kSceneCenterAndSize:
            status = navigator.setFromCenterAndSize(std::trunc(centerX), std::trunc(centerY),
                                                    std::trunc(width), std::trunc(height),
                                                    magnification);
            break;
        case kSceneCorners:
            status = navigator.setFromCorners(std::trunc(upperLeftX_), std::trunc(upperLeftY_),
                                              std::trunc(lowerRightX_), std::trunc(lowerRightY_),
                                              magnification);
            break;
        case kSceneUpperLeftAndSize:
            status = navigator.setFromUpperLeftAndSize(std::trunc(upperLeftX_),
                                                       std::trunc(upperLeftY_), std::trunc(width),
                                                       std::trunc(height), magnification);
            break;
        default:
            status = navigator.setFromUpperLeftAndSize(0.0, 0.0, width, height, magnification);
            break;
        }
    }
    if (status != 0) {
        return status;
    }
    const ZVIScene scene = navigator.getScene();
    // This stands before any use of the size, so the code below can count on at least one column
    // and one row.
    if (scene.getNumCols() <= 0 || scene.getNumRows() <= 0) {
        c.usageError("invalid scene: width and height must be greater than 0");
    }

    const double m = scene.getMagnification();
    int32_t w = 0;
    int32_t h = 0;
    if ((status = stage->getDimensionsAtMagnification(m, &w, &h)) != 0) {
        return status;
    }
    // The lower right column and row belong to the scene, hence the strict comparison. With a
    // width of 1000 a last column of 999 is still inside, while 1000 needs the canvas. The
    // dimensions compared with are those at the scene's own magnification, not the full-size ones.
    if (scene.getUpperLeftCol() >= 0 && scene.getUpperLeftRow() >= 0 &&
        scene.getLowerRightCol() < w && scene.getLowerRightRow() < h) {
        *result = scene;
        return 0;
    }

    // The scene leaves the image: lay the image on a canvas of the scene's
    // size; the rest is written with the background. The canvas starts at
    // the scene's first whole pixel, the one a read of the scene inside the
    // image starts at: a scene from map coordinates lies between pixels, and
    // the canvas's coordinates and its pixels must both start there.
    const int32_t firstCol = scene.getUpperLeftCol();
    const int32_t firstRow = scene.getUpperLeftRow();
    const int32_t cols = scene.getNumCols();
    const int32_t rows = scene.getNumRows();
    // The canvas is measured at full size, so the scene's size is divided by its magnification:
    // 509 columns at 0.25 need 2036. Rounding up keeps a partial pixel covered: 5 columns at 2.0
    // make 2.5 and so 3.
    const double canvasWidth = std::ceil(cols / m);
    const double canvasHeight = std::ceil(rows / m);
    // The upper limit is the largest 32-bit unsigned value, as the sizes are cast to that type
    // below. The test is written as a negated "in range" so that a NaN, which fails every
    // comparison, is refused too.
    if (!(canvasWidth >= 1.0 && canvasWidth <= 4294967295.0 && canvasHeight >= 1.0 &&
          canvasHeight <= 4294967295.0)) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    if (!canvas) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The offsets place the image on the canvas in full-size pixels, with the sign turned round. A
    // scene that starts at column -50 at magnification 0.5 puts the image at +100, leaving
    // background to its left; one that starts at column 30 puts it at -60, so the image's first 60
    // columns fall off the canvas.
    status = canvas->initialize(
        stage.get(), static_cast<uint32_t>(canvasWidth), static_cast<uint32_t>(canvasHeight),
        -(firstCol / m), -(firstRow / m), stage->getBackgroundPixel(), stage->getNoDataPixel(), 0);
    if (status != 0) {
        return status;
    }
    // The stage and the scene change together: the canvas begins where the scene began, so the
    // scene now starts at 0, 0 with the same size and magnification. Using the earlier scene on
    // the canvas would apply the offset twice.
    stage.reset(canvas.detach());
    *result = ZVIScene(0.0, 0.0, cols, rows, m);
    return 0;
}

// Reads the scene block by block, left to right and then top to bottom, into one buffer that each
// read reuses. The pixels are not kept; the outcome is the status and the progress shown.
ZVStatus MyApp::testBlockOrder(ZVIImageStage* stage, uint32_t blockSize, const ZVIScene& scene) {
    ZVIProgressDelegate* progress = getProgressDelegate();
    // The positions are held in 64 bits because the block size may take the whole unsigned 32-bit
    // range, and adding it to a column or row could overflow a 32-bit integer before the loop
    // ends.
    const int64_t b = blockSize;
    const int64_t left0 = scene.getUpperLeftCol();
    const int64_t top0 = scene.getUpperLeftRow();
    const int64_t right = scene.getLowerRightCol();
    const int64_t bottom = scene.getLowerRightRow();
    // This is the width divided by the block size, rounded up; the edges are inclusive, so the +1
    // of the width and the -1 of the rounding cancel out. For columns 0 to 508 and blocks of 128
    // it is (508 + 128) / 128 = 4.
    const int64_t blocksAcross = (right - left0 + b) / b;
    const int64_t blocksDown = (bottom - top0 + b) / b;
    const double step = 1.0 / static_cast<double>(blocksAcross * blocksDown);
    try {
        // A block larger than the scene reads the scene: the buffer holds
        // no more than that.
        ZVISceneBuffer buffer(stage->getPixelProps(),
                              static_cast<uint32_t>(std::min(b, right - left0 + 1)),
                              static_cast<uint32_t>(std::min(b, bottom - top0 + 1)), nullptr, 0);
        double done = 0.0;
        for (int64_t top = top0; top <= bottom; top += b) {
            for (int64_t left = left0; left <= right; left += b) {
                if (progress != nullptr) {
                    // The program's delegates only draw and always return 0.
                    (void)progress->reportProgress(static_cast<float>(done));
                }
                // The last block of a row or column is cut to what is left: with columns 0 to 508
                // and blocks of 128 the fourth starts at 384 and has 125 columns.
                const double cols = static_cast<double>(std::min(b, right - left + 1));
                const double rows = static_cast<double>(std::min(b, bottom - top + 1));
                ZVIScene block(static_cast<double>(left), static_cast<double>(top), cols, rows,
                               1.0);
                if (ZVStatus status = stage->read(block, buffer); status != 0) {
                    return status;
                }
                done += step;
            }
        }
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    }
    // Inside the loop progress is reported before each read, so the last value there is one step
    // short of the end. This call completes it.
    if (progress != nullptr) {
        // The program's delegates only draw and always return 0.
        (void)progress->reportProgress(1.0f);
    }
    return 0;
}

ZVStatus MyApp::testRowOrder(ZVIImageStage* stage, uint32_t stripHeight, const ZVIScene& scene) {
    ZVIProgressDelegate* progress = getProgressDelegate();
    // A height of 0 means the stage's own strip height. That is raised to at least 1, as a strip
    // of no rows would never move the loop forward.
    const int64_t h =
        stripHeight != 0 ? stripHeight : std::max<uint32_t>(stage->getStripHeight(), 1);
    const int64_t cols = scene.getNumCols();
    const int64_t top0 = scene.getUpperLeftRow();
    const int64_t bottom = scene.getLowerRightRow();
    const int64_t rows = scene.getNumRows();
    const double m = scene.getMagnification();
    try {
        // No strip is higher than the scene.
        ZVISceneBuffer buffer(stage->getPixelProps(), static_cast<uint32_t>(cols),
                              static_cast<uint32_t>(std::min(h, rows)), nullptr, 0);
        if (progress != nullptr) {
            // The program's delegates only draw and always return 0.
            (void)progress->reportProgress(0.0f);
        }
        // The first strip is one row short, as the encoder's first strip is.
        int64_t top = top0;
        // For 521 rows and a height of 64 the strips are 63 rows, then seven of 64, then the
        // remaining 10. The lower bound of 1 matters for a height of 1, where the short first
        // strip would otherwise be empty and the loop would not advance.
        int64_t height = std::max<int64_t>(h - 1, 1);
        while (top <= bottom) {
            // The first strip is left out because 0 has already been reported before the loop.
            if (top != top0 && progress != nullptr) {
                // The program's delegates only draw and always return 0.
                (void)progress->reportProgress(static_cast<float>(static_cast<double>(top - top0) /
                                                                  static_cast<double>(rows)));
            }
            const int64_t stripRows = std::min(height, bottom - top + 1);
            ZVIScene strip(static_cast<double>(scene.getUpperLeftCol()), static_cast<double>(top),
                           static_cast<double>(cols), static_cast<double>(stripRows), m);
            if (ZVStatus status = stage->read(strip, buffer); status != 0) {
                return status;
            }
            // The step is the number of rows just read and not the nominal height, since the first
            // strip is shorter. The full height applies from the second strip on.
            top += stripRows;
            height = h;
        }
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    }
    if (progress != nullptr) {
        // The program's delegates only draw and always return 0.
        (void)progress->reportProgress(1.0f);
    }
    return 0;
}

// On success the caller owns an initialised writer; after any error status the pointer is empty,
// as each failing path resets it or returns before it was set. The writer is handed to the
// caller's pointer before it is initialised, so no path has to delete it by hand.
ZVStatus MyApp::createWriter(ZVIImageStage* stage, std::unique_ptr<ZVIImageWriter>* writer) {
    // A view of the object the caller's pointer owns, kept so that the settings common to all file
    // outputs can be made once after the switch. The null writer returns from inside the switch
    // and never gets there.
    ZVIGeoFileImageWriter* fileWriter = nullptr;
    switch (outputKind_) {
    case ZVI_FORMAT_NULL: {
        auto* nullWriter = new (std::nothrow) ZVINullImageWriter();
        if (nullWriter == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        writer->reset(nullWriter);
        ZVStatus status = nullWriter->init(stage);
        if (status != 0) {
            writer->reset();
        }
        // No output file and no world file.
        return status;
    }
    case ZVI_FORMAT_TIFF: {
        // The flag is true for GeoTIFF and false when the options ask for plain TIFF.
        auto* tiffWriter = new (std::nothrow) TIFFImageWriter(!isPlainTiff());
        if (tiffWriter == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        writer->reset(tiffWriter);
        if (ZVStatus status = tiffWriter->initialize(stage); status != 0) {
            writer->reset();
            return status;
        }
        tiffWriter->setAllowBigTIFF(true);
        fileWriter = tiffWriter;
        break;
    }
    case ZVI_FORMAT_BBB: {
        auto* bbbWriter = new (std::nothrow) ZVIBBBImageWriter();
        if (bbbWriter == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        writer->reset(bbbWriter);
        ZVCmdLine& c = *getCmdLine();
        bbbWriter->setByteOrder(c.isPresent("endian") ? zvParseByteOrder(c.getString("endian"))
                                                      : ZVI_BYTEORDER_HOST);
        bbbWriter->setLayout(getRawLayout());
        if (ZVStatus status = bbbWriter->initialize(stage); status != 0) {
            writer->reset();
            return status;
        }
        fileWriter = bbbWriter;
        break;
    }
    case ZVI_FORMAT_JPEG: {
        // Quality and smoothing 0: the library's defaults.
        auto* jpegWriter = new (std::nothrow) JpegImageWriter();
        if (jpegWriter == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        writer->reset(jpegWriter);
        if (ZVStatus status = jpegWriter->initialize(stage, 0, 0); status != 0) {
            writer->reset();
            return status;
        }
        fileWriter = jpegWriter;
        break;
    }
    case ZVI_FORMAT_BMP: {
        auto* bmpWriter = new (std::nothrow) BMPImageWriter();
        if (bmpWriter == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        writer->reset(bmpWriter);
        if (ZVStatus status = bmpWriter->initialize(stage); status != 0) {
            writer->reset();
            return status;
        }
        fileWriter = bmpWriter;
        break;
    }
    case ZVI_FORMAT_PNG: {
        auto* pngWriter = new (std::nothrow) PNGImageWriter();
        if (pngWriter == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        writer->reset(pngWriter);
        ZVCmdLine& c = *getCmdLine();
        // The settings come before initialize() and share one status: if the quantization is
        // refused, the remaining steps are skipped and the common clean-up below drops the writer.
        ZVStatus status = 0;
        if (c.isPresent("png_quantization")) {
            status = pngWriter->setQuantization(c.getUint("png_quantization"));
        }
        if (status == 0 && c.isPresent("png_compression")) {
            pngWriter->setCompressionLevel(static_cast<int32_t>(c.getUint("png_compression")));
        }
        if (status == 0 && c.isPresent("png_filter")) {
            pngWriter->setFilter(static_cast<int32_t>(c.getUint("png_filter")));
        }
        if (status == 0) {
            status = pngWriter->initialize(stage);
        }
        if (status != 0) {
            writer->reset();
            return status;
        }
        fileWriter = pngWriter;
        break;
    }
    default:
        fatalError("invalid output format");
    }
    ZVStatus status = fileWriter->setOutputFileSpec(outputFile_);
    if (status == 0) {
        // The files removed with an image the output replaces are the ones
        // the run's check of its files saw (listRunFiles).
        status = fileWriter->keepSideFilesOf(getInputFileSpec());
    }
    if (status != 0) {
        writer->reset();
        return status;
    }
    fileWriter->setWorldFile(getCmdLine()->isPresent("worldFile"));
    return 0;
}

// The switches come first, in the order -bip, -bsq, -raw, then the -outputFormat text, and only
// without that text the output file's extension. So -bsq with an output named scene.bil gives BSQ.
// Case is ignored, and a text that names neither BIL nor BSQ falls back to BIP. createWriter() and
// printInfo() both ask here, so the layout printed is the layout written.
int32_t MyApp::getRawLayout() {
    ZVCmdLine& c = *getCmdLine();
    if (c.isPresent("bip")) {
        return kLayoutBIP;
    }
    if (c.isPresent("bsq")) {
        return kLayoutBSQ;
    }
    if (c.isPresent("raw")) {
        return kLayoutBIP;
    }
    const char* text = c.getString("outputFormat");
    if (text == nullptr) {
        text = outputFile_.getExtension();
    }
    if (strcasecmp(text, "bil") == 0) {
        return kLayoutBIL;
    }
    if (strcasecmp(text, "bsq") == 0) {
        return kLayoutBSQ;
    }
    return kLayoutBIP;
}

// The file's extension is not consulted: an output named scene.tif is written as GeoTIFF unless
// -tiff or one of these -outputFormat names is given.
bool MyApp::isPlainTiff() {
    ZVCmdLine& c = *getCmdLine();
    if (c.isPresent("tiff")) {
        return true;
    }
    const char* text = c.getString("outputFormat");
    return text != nullptr && (strcasecmp(text, "tif") == 0 || strcasecmp(text, "tifw") == 0 ||
                               strcasecmp(text, "tiff") == 0);
}

void MyApp::printInfo(const ZVIImageStage* input, const ZVIImageStage* written,
                      const ZVIScene& scene) {
    const ZVIGeoCoord fallback;
    // A stage without coordinates is described by a default-constructed set, so the lines below
    // print in either case.
    const ZVIGeoCoord* geo = input->getGeoCoord() != nullptr ? input->getGeoCoord() : &fallback;
    message("\n");
    message("\ninput:\n");
    message("  width:         %d\n", static_cast<int>(input->getWidth()));
    message("  height:        %d\n", static_cast<int>(input->getHeight()));
    message("  upper-left X:  %f\n", geo->getX());
    message("  upper-left Y:  %f\n", geo->getY());
    message("  X scale:       %f\n", geo->getXRes());
    message("  Y scale:       %f\n", geo->getYRes());

    // The scene is one of the stage written (a canvas when the scene left the
    // image): its coordinates place the scene as the writer does.
    const ZVIGeoCoord* writtenGeo =
        written->getGeoCoord() != nullptr ? written->getGeoCoord() : &fallback;
    ZVIGeoCoord sceneGeo;
    writtenGeo->getSceneGeoCoord(&sceneGeo, scene);
    message("\noutput:\n");
    message("  width:         %d\n", static_cast<int>(scene.getNumCols()));
    message("  height:        %d\n", static_cast<int>(scene.getNumRows()));
    message("  upper-left X:  %f\n", sceneGeo.getX());
    message("  upper-left Y:  %f\n", sceneGeo.getY());
    message("  X scale:       %f\n", sceneGeo.getXRes());
    message("  Y scale:       %f\n", sceneGeo.getYRes());

    const char* format = nullptr;
    // TIFF and BBB each cover several named formats, so their names are worked out with the same
    // helpers createWriter() uses.
    switch (outputKind_) {
    case ZVI_FORMAT_TIFF:
        format = isPlainTiff() ? "TIFF" : "GeoTIFF";
        break;
    case ZVI_FORMAT_BBB: {
        int32_t layout = getRawLayout();
        format = layout == kLayoutBSQ ? "BSQ" : (layout == kLayoutBIL ? "BIL" : "BIP");
        break;
    }
    case ZVI_FORMAT_NULL:
        format = "NULL";
        break;
    default:
        format = formatKindName(outputKind_);
        break;
    }
    message("  format:        %s\n", format);
}

} // namespace Zenvarlabs
