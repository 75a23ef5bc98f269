// tessarainfo: the basic image block, the georeferencing blocks and the
// listings that the switches ask for.
#include <cinttypes>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIImageStageManager.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRStarTree.h"
#include "core/ZVIScene.h"
#include "core/ZVISideFiles.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "geo/ZVAuxFiles.h"
#include "geo/ZVCoordSys.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataTags.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVFileReplacement.h"
#include "support/ZVIOStream.h"
#include "support/ZVMath.h"
#include "support/ZVStatusData.h"
#include "support/ZVTerminalSafeText.h"
#include "tessara/readers/TessaraImageReader.h"
#include "tessara/readers/TessaraImageStageManager.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"
#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

namespace Zenvarlabs {

namespace {

// The alpha variants are the plain code plus 0x10000 and the _PM variants the plain code plus
// 0x30000: RGB is 0x0301, RGBA 0x10301 and RGBA_PM 0x30301. PALETTE has no such variants here, so
// 0x10102 prints as UNKNOWN, and so does a new code until it gets a case.
const char* colorSpaceName(int32_t space) {
    switch (space) {
    case 0x0101:
        return "GREYSCALE";
    case 0x0102:
        return "PALETTE";
    case 0x0301:
        return "RGB";
    case 0x0302:
        return "CMY";
    case 0x0303:
        return "YIQ";
    case 0x0401:
        return "RGBK";
    case 0x0402:
        return "CMYK";
    case 0x0403:
        return "YIQK";
    case 0xFF01:
        return "MULTISPECTRAL";
    case 0x10101:
        return "GRAYSCALEALPHA";
    case 0x10301:
        return "RGBA";
    case 0x10302:
        return "CMYA";
    case 0x10303:
        return "YIQA";
    case 0x10401:
        return "RGBKA";
    case 0x10402:
        return "CMYKA";
    case 0x10403:
        return "YIQKA";
    case 0x1FF01:
        return "MULTISPECTRALA";
    case 0x30101:
        return "GRAYSCALEALPHA_PM";
    case 0x30301:
        return "RGBA_PM";
    case 0x30302:
        return "CMYA_PM";
    case 0x30303:
        return "YIQA_PM";
    case 0x30401:
        return "RGBKA_PM";
    case 0x30402:
        return "CMYKA_PM";
    case 0x30403:
        return "YIQKA_PM";
    case 0x3FF01:
        return "MULTISPECTRALA_PM";
    default:
        return "UNKNOWN";
    }
}

// A type that is missing here prints as UNKNOWN; printPixel() has its own switch over the same
// types and must be extended together with this one.
const char* dataTypeName(int32_t type) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        return "uint8";
    case ZVI_DATATYPE_SINT8:
        return "sint8";
    case ZVI_DATATYPE_UINT16:
        return "uint16";
    case ZVI_DATATYPE_SINT16:
        return "sint16";
    case ZVI_DATATYPE_FLOAT32:
        return "float32";
    case ZVI_DATATYPE_FLOAT64:
        return "float64";
    default:
        return "UNKNOWN";
    }
}

const char* aoiMethodName(int32_t method) {
    switch (method) {
    case ZVI_AOI_METHOD_WEIGHT:
        return "WEIGHT";
    case ZVI_AOI_METHOD_SHIFT_INNER:
        return "SHIFT_INNER";
    case ZVI_AOI_METHOD_SHIFT_OUTER:
        return "SHIFT_OUTER";
    default:
        return "UNKNOWN";
    }
}

const char* yesNo(bool value) {
    return value ? "true" : "false";
}

} // namespace

// For strings that come out of the image. The text goes in as an argument of "%s", so a percent
// sign in it is not taken for a format. Null is not handled here: the callers in printAoiInfo()
// put "(none)" in its place.
void MyApp::fileText(const char* text) {
    const std::string safe = zvTerminalSafeText(text);
    message("%s", safe.c_str());
}

// Rounds to whole units, and the comparisons are strict, so an exact power stays in the smaller
// unit: 1024 prints as "1024 bytes", 1048576 as "1024 KB" and 1500000 (1.43 MB) as "1 MB". The
// exact count is printed beside it by the caller.
void MyApp::printByteSize(int64_t count) {
    const double x = static_cast<double>(count);
    if (x > 1099511627776.0) {
        message("%.0f TB", x / 1099511627776.0);
    } else if (x > 1073741824.0) {
        message("%.0f GB", x / 1073741824.0);
    } else if (x > 1048576.0) {
        message("%.0f MB", x / 1048576.0);
    } else if (x > 1024.0) {
        message("%.0f KB", x / 1024.0);
    } else {
        message("%d bytes", static_cast<int32_t>(count));
    }
}

// Writes one value per band and ends the line itself, so callers print only the label before it.
// Three uint8 bands of 255, 128 and 0 give "(255, 128, 0)". The pixel's type selects the getter,
// since a sample has one for each type.
void MyApp::printPixel(const ZVIPixel& pixel) {
    message("(");
    const int32_t type = pixel.getDataType();
    const uint16_t bands = pixel.getNumBands();
    for (uint16_t band = 0; band < bands; ++band) {
        const ZVISample& sample = pixel.getSample(band);
        switch (type) {
        case ZVI_DATATYPE_UINT8:
            message("%u", static_cast<unsigned>(sample.getUInt8()));
            break;
        case ZVI_DATATYPE_SINT8:
            message("%d", static_cast<int>(sample.getSInt8()));
            break;
        case ZVI_DATATYPE_UINT16:
            message("%u", static_cast<unsigned>(sample.getUInt16()));
            break;
        case ZVI_DATATYPE_SINT16:
            message("%d", static_cast<int>(sample.getSInt16()));
            break;
        // Both float types are widened to double so that one NaN test and one format serve them;
        // 0.5 prints as "0.500000".
        case ZVI_DATATYPE_FLOAT32:
        case ZVI_DATATYPE_FLOAT64: {
            const double value = type == ZVI_DATATYPE_FLOAT32
                                     ? static_cast<double>(sample.getFloat32())
                                     : sample.getFloat64();
            // One spelling for every NaN (printf would give "-nan" for some).
            if (std::isnan(value)) {
                message("nan");
            } else {
                message("%f", value);
            }
            break;
        }
        default:
            message("?");
            break;
        }
        if (band + 1 < bands) {
            message(", ");
        }
    }
    message(")\n");
}

// Fails only when a Tessara input does not yield a generation from 2 to 4, and then report() stops
// with status 1. Other values that are missing print as "(none)", "(natural)" or 0, so the block
// keeps its layout.
ZVStatus MyApp::printBasicInfo(ZVIImageStage* stage, ZVIImageStageManager* manager) {
    ZVCmdLine& c = *getCmdLine();
    const int32_t kind = getInputKind();
    message("\n");
    message("basic image info:\n");
    message("  format:            ");
    if (kind == ZVI_FORMAT_TESSARA) {
        auto* tessara = dynamic_cast<TessaraImageReaderInterface*>(stage);
        uint8_t generation = 0;
        bool isRaster = false;
        // The null test comes first because the cast fails for a stage without the Tessara
        // interface. The range test keeps an unexpected generation out of the "TG" label.
        if (tessara == nullptr || tessara->getGeneration(&generation, &isRaster) != 0 ||
            generation < 2 || generation > 4) {
            return 1;
        }
        message("Tessara/TG%d\n", static_cast<int>(generation));
    } else if (gmlManager(manager) != nullptr) {
        message("GMLJP2\n");
    } else {
        message("%s\n", formatKindName(kind));
    }

    message("  width:             %d\n", static_cast<int>(stage->getWidth()));
    message("  height:            %d\n", static_cast<int>(stage->getHeight()));
    message("  nband:             %d\n", static_cast<int>(stage->getNumBands()));
    message("  color space:       %s", colorSpaceName(stage->getColorSpace()));
    if (stage->getPixelLookupTable() != nullptr) {
        message(" (with LUT)");
    }
    message("\n");
    message("  datatype:          %s\n", dataTypeName(stage->getDataType()));

    const ZVIPixel& props = stage->getPixelProps();
    // Bands may differ in precision and the report shows the largest: 8, 11 and 8 print as 11.
    // Starting from 1 means that a pixel without bands prints 1.
    uint32_t precision = 1;
    for (uint16_t band = 0; band < props.getNumBands(); ++band) {
        precision = std::max(precision, props.getSample(band).getPrecision());
    }
    message("  precision:         %d\n", static_cast<int>(precision));

    // Either end may be missing, and both are dereferenced below, so one missing end is enough to
    // print the pair as natural.
    if (stage->isDynamicRangeFull() || stage->getMinDynamicRange() == nullptr ||
        stage->getMaxDynamicRange() == nullptr) {
        message("  dyn range min:     (natural)\n");
        message("  dyn range max:     (natural)\n");
    } else {
        message("  dyn range min:     ");
        printPixel(*stage->getMinDynamicRange());
        message("  dyn range max:     ");
        printPixel(*stage->getMaxDynamicRange());
    }
    if (const ZVIPixel* background = stage->getBackgroundPixel()) {
        message("  background color:  ");
        printPixel(*background);
    } else {
        message("  background color:  (none)\n");
    }
    if (const ZVIPixel* noData = stage->getNoDataPixel()) {
        message("  nodata color:      ");
        printPixel(*noData);
    } else {
        message("  nodata color:      (none)\n");
    }

    if (c.isPresent("printDensity")) {
        float x = 0.0F;
        float y = 0.0F;
        int32_t unit = 0;
        const ZVIMetadataAccessor accessor(stage->getMetadata());
        // The null test must stay on the left: it keeps the accessor from being asked for a
        // density when there is no database behind it.
        if (stage->getMetadata() == nullptr || accessor.getPrintDensity(&x, &y, &unit) != 0) {
            message("  print density:     (none)\n");
        } else {
            // Equal densities print once: 300 and 300 give "300", while 300 and 150 give "300 x
            // 150". A unit that is neither of the two below leaves the number without a unit.
            if (x == y) {
                message("  print density:     %.0f ", static_cast<double>(x));
            } else {
                message("  print density:     %.0f x %.0f ", static_cast<double>(x),
                        static_cast<double>(y));
            }
            if (unit == ZVI_PRINT_DENSITY_INCH) {
                message("pixels/inch\n");
            } else if (unit == ZVI_PRINT_DENSITY_CENTIMETRE) {
                message("pixels/centimeter\n");
            } else {
                message("\n");
            }
        }
    }

    const int64_t nominal = stage->getNominalImageSize();
    message("  nominal size:      %lld  (", static_cast<long long>(nominal));
    printByteSize(nominal);
    message(")\n");
    const int64_t physical = getInputFileSpec().getFileSize();
    message("  physical size:     %lld  (", static_cast<long long>(physical));
    printByteSize(physical);
    message(")\n");
    if (kind != ZVI_FORMAT_INDEX) {
        const bool withAlpha = c.isPresent("crWithAlpha");
        // The ratio is the nominal size over the size of the input file: 3000000 bytes held in a
        // file of 150000 print as "20.0 : 1". Without the switch the alpha band is left out of the
        // nominal size, which lowers the ratio for images that have one.
        const double size =
            static_cast<double>(withAlpha ? nominal : stage->getNominalImageSizeWithoutAlpha());
        const float ratio = static_cast<float>(size / static_cast<double>(physical));
        message("  compression ratio%s: %.1f : 1\n", withAlpha ? " (with Alpha)" : "",
                static_cast<double>(ratio));
    }
    if (kind == ZVI_FORMAT_TESSARA) {
        printBandCompressionRatios(stage);
    }
    message("  mag range:         %f to %f\n", stage->getMinMagnification(),
            stage->getMaxMagnification());
    const ZVIMetadataDatabase* metadata = stage->getMetadata();
    message("  metadata records:  %d\n",
            metadata != nullptr ? static_cast<int>(metadata->getRecordCount()) : 0);
    std::vector<uint16_t> aois;
    // A failed lookup may have left entries behind, so the list is cleared and the count prints as
    // 0. The null test again comes before the use of the accessor.
    if (metadata == nullptr || ZVIMetadataAccessor(metadata).getAOIIndices(&aois) != 0) {
        aois.clear();
    }
    message("  num AOI regions:   %d\n", static_cast<int>(aois.size()));
    message("\n");
    return 0;
}

// An image without georeferencing prints the values of a default ZVIGeoCoord, so the block has the
// same lines for every image.
void MyApp::printGeoInfo(const ZVIImage& image) {
    const ZVIGeoCoord fallback;
    const ZVIGeoCoord& geo = image.getGeoCoord() != nullptr ? *image.getGeoCoord() : fallback;
    message("geo coordinate info:\n");
    message("  X UL:              %f\n", geo.getX());
    message("  Y UL:              %f\n", geo.getY());
    message("  X res:             %f\n", geo.getXRes());
    message("  Y res:             %f\n", geo.getYRes());
    message("  X rot:             %f\n", geo.getXRot());
    message("  Y rot:             %f\n", geo.getYRot());
    message("\n");

    struct Point {
        ZVIImagePosition position;
        const char* label;
    };
    // The order of this table is the order of the printed lines. The labels carry their own
    // padding, so a new entry has to be padded to the same width to keep the columns aligned.
    static constexpr Point kPoints[] = {
        {ZVI_POSITION_UPPER_LEFT, "  upper left:        "},
        {ZVI_POSITION_UPPER_RIGHT, "  upper right:       "},
        {ZVI_POSITION_LOWER_LEFT, "  lower left:        "},
        {ZVI_POSITION_LOWER_RIGHT, "  lower right:       "},
        {ZVI_POSITION_CENTER, "  center:            "},
    };
    message("geo points (pixel centers):\n");
    for (const Point& point : kPoints) {
        double x = 0.0;
        double y = 0.0;
        // An image without coordinates prints (0, 0), as the report's fixed layout has it.
        (void)image.getGeoPointAt(point.position, &x, &y);
        message("%s(%f, %f)\n", point.label, x, y);
    }
    message("\n");
}

// Warns when a code was found for the WKT but only as an inexact match. No WKT, a failed lookup
// and the code -1 all pass silently. Both printMetadata() and printWkt() call this, so a run with
// both switches can print the warning twice.
void MyApp::printEpsgCheck(const ZVIImage& image) {
    const ZVIGeoCoord* geo = image.getGeoCoord();
    if (geo == nullptr || geo->getWKT() == nullptr) {
        return;
    }
    int32_t code = -1;
    bool exact = false;
    if (zvWktToEpsg(geo->getWKT(), &code, &exact) == 0 && code != -1 && !exact) {
        message("WARNING: the EPSG Code does not match the WKT\n");
    }
}

// Lists the tiles of a composite by walking the mosaic's spatial index. Each reason for having no
// tiles gets its own "none" line, and none of them is an error.
void MyApp::printTiles(ZVIImageStage* stage) {
    message("\n\n");
    message("Image Tiles:\n");
    auto* reader = dynamic_cast<TessaraImageReader*>(stage);
    if (getInputKind() != ZVI_FORMAT_TESSARA || reader == nullptr) {
        message("  none (image type is not Tessara)\n");
        message("\n");
        return;
    }
    ZVIMosaicFilter* mosaic = reader->getMosaicFilter();
    TessaraImageStageManager* manager = reader->getStageManager();
    // The index belongs to the mosaic filter, so it is fetched only when there is one; the test
    // below then covers all three pointers at once.
    ZVIRStarTree* index = mosaic != nullptr ? mosaic->getTileIndex() : nullptr;
    if (mosaic == nullptr || manager == nullptr || index == nullptr) {
        message("  none (image type is not Tessara/TG3 composite)\n");
        message("\n");
        return;
    }
    // The iterator is the caller's to delete, hence the unique_ptr.
    std::unique_ptr<ZVIRStarTree::Iterator> iterator(index->createIterator());
    if (!iterator) {
        return;
    }
    int32_t id = 0;
    ZVIGeoRect rect;
    while (iterator->next(&id, &rect)) {
        // The index yields only an id and a rectangle. The id looks up the tile's record, which
        // supplies the image id and the kind that are printed; an id without a record is passed
        // over.
        const TessaraTileRecord* record = manager->getTileRecord(static_cast<uint32_t>(id));
        if (record == nullptr) {
            continue;
        }
        // Y grows upwards, so the upper left corner is (xMin, yMax). A rectangle with x from 10 to
        // 30 and y from 5 to 25 prints ul (10, 25) and size (20, 20). A kind other than
        // kTessaraTileTG2 prints as tg3.
        message("tile %d:  %s geo ul = (%f, %f) geo size = (%f, %f)\n",
                static_cast<int>(record->imageId), record->kind == kTessaraTileTG2 ? "tg2" : "tg3",
                rect.xMin, rect.yMax, rect.xMax - rect.xMin, rect.yMax - rect.yMin);
    }
}

// Without georeferencing in the image the values of a default ZVIGeoCoord are written.
// MyApp::run() has by then refused the runs in which this would replace a world file that the user
// asked to ignore.
ZVStatus MyApp::writeWorldFile(const ZVIImage& image) {
    const ZVIGeoCoord fallback;
    const ZVIGeoCoord& geo = image.getGeoCoord() != nullptr ? *image.getGeoCoord() : fallback;
    if (ZVStatus status = geo.writeWorldFile(getInputFileSpec(), true); status != 0) {
        return status;
    }
    message("World file generated.\n");
    return 0;
}

// Both writers put their output into one replacement object, and only its commit() changes the
// targets. A return before the commit therefore abandons both files. The names must agree with
// those that listRunFiles() announces.
ZVStatus MyApp::writeAuxFiles(ZVIImageStage* stage) {
    const ZVFileSpec& input = getInputFileSpec();
    const ZVFileSpec aux = input.replaceExtension("aux");
    const std::string auxXml = zvAuxXmlTarget(input);
    // The pair is put in place whole or not at all: a failure leaves both
    // files as they were.
    ZVFileReplacement replacement;
    // Filled by the writer when the file cannot hold the image's coordinate system. That is not a
    // failure, so it is kept until the files are in place and reported then.
    std::optional<ZVUnheldSystem> auxUnheld;
    ZVStatus status = zvWriteEsriAuxFile(stage, aux, &input, &replacement, &auxUnheld);
    if (status != 0) {
        return status;
    }
    // Covers the whole image at magnification 1.0, the full resolution.
    const ZVIScene scene(0.0, 0.0, stage->getWidth(), stage->getHeight(), 1.0);
    std::optional<ZVUnheldSystem> auxXmlUnheld;
    status = zvWriteAuxXmlFile(stage, scene, input, nullptr, &input, &replacement, &auxXmlUnheld);
    if (status != 0) {
        return status;
    }
    if (replacement.commit() != 0) {
        // The failed target can be empty when the failure belongs to no single file; the report
        // then gets a null path and only the reason.
        const ZVFileSpec& failed = replacement.getFailedTarget();
        return zvReportFileFailure(ZVI_STS_Failure, failed.isEmpty() ? nullptr : failed.getPath(),
                                   replacement.getFailureReason().c_str());
    }
    // The warnings wait for the commit because they speak of files that exist only from then on.
    if (auxUnheld) {
        warnOfUnheldSystem(*auxUnheld, "an .aux file", aux.getPath());
    }
    if (auxXmlUnheld) {
        warnOfUnheldSystem(*auxXmlUnheld, "an .aux.xml file", auxXml.c_str());
    }
    message("Aux file generated.\n");
    return 0;
}

// Walks the levels from 9 down to -9 and prints those whose magnification lies within the image's
// range, both ends included. One failed size query ends the table, and the rows printed before it
// stay.
ZVStatus MyApp::printLevelDimensions(const ZVIImage& image) {
    message("\n");
    message("Level         Mag       Width      Height\n");
    const double minimum = image.getMinMagnification();
    const double maximum = image.getMaxMagnification();
    for (int32_t level = 9; level >= -9; --level) {
        const double mag = zvLevelToMagnification(level);
        // Skips rather than stops, since the levels at either end of the walk may lie outside the
        // range while those between are inside.
        if (mag < minimum || mag > maximum) {
            continue;
        }
        int32_t width = 0;
        int32_t height = 0;
        if (ZVStatus status = image.getDimensionsAtMagnification(mag, &width, &height);
            status != 0) {
            return status;
        }
        message("   %2d  %10.6f  %10d  %10d\n", static_cast<int>(level), mag,
                static_cast<int>(width), static_cast<int>(height));
    }
    return 0;
}

// A missing WKT is a normal result and prints "Not set". Otherwise the text goes directly to the
// console and the log, without message(), so each destination is tested for here.
ZVStatus MyApp::printWkt(const ZVIImage& image) {
    message("\nWKT:\n");
    const ZVIGeoCoord* geo = image.getGeoCoord();
    if (geo == nullptr || geo->getWKT() == nullptr) {
        message("Not set\n");
        return 0;
    }
    ZVStatus status = 0;
    if (isVerbose()) {
        status = zvPrintWktPretty(geo->getWKT(), stdout);
        // The WKT was written straight to the FILE; flushing brings it out before the report goes
        // on.
        std::fflush(stdout);
    }
    if (FILE* log = getLogFile()) {
        status = zvPrintWktPretty(geo->getWKT(), log);
        std::fflush(log);
    }
    if (status != 0) {
        return status;
    }
    printEpsgCheck(image);
    return 0;
}

// Prints one block per region. A region is either a rectangle, given as a scene, or a polygon,
// given as points; the two are read by different calls and the rest of the block is shared.
// Without metadata or a readable index list nothing is printed.
void MyApp::printAoiInfo(const ZVIImage& image) {
    const ZVIMetadataDatabase* metadata = image.getMetadata();
    if (metadata == nullptr) {
        return;
    }
    const ZVIMetadataAccessor accessor(metadata);
    std::vector<uint16_t> numbers;
    if (accessor.getAOIIndices(&numbers) != 0) {
        return;
    }
    for (const uint16_t n : numbers) {
        // Declared inside the loop so that a region starts from the defaults and shows nothing of
        // the one before.
        ZVIScene scene;
        ZVIAOIMethod method = ZVI_AOI_METHOD_UNKNOWN;
        double weight = 0.0;
        const char* overlay = nullptr;
        int32_t layer = 0;
        const char* name = nullptr;
        const char* comment = nullptr;
        const char* url = nullptr;
        const double* xs = nullptr;
        const double* ys = nullptr;
        uint32_t count = 0;
        double polygonMag = 0.0;
        const int32_t status = accessor.getAOIScene(n, &scene, &method, &weight, &overlay, &layer,
                                                    &name, &comment, &url);
        // Status 50112 is the answer for a region that is not a rectangle, and it sends the region
        // to the polygon query below.
        const bool isRect = status != 50112;
        if (!isRect) {
            method = ZVI_AOI_METHOD_UNKNOWN;
            if (accessor.getAOI(n, &xs, &ys, &count, &polygonMag, &method, &weight, &overlay,
                                &layer, &name, &comment, &url) != 0) {
                // With a count of 0 the point loop does not run, so xs and ys, which may still be
                // null, are not read.
                count = 0;
            }
        }
        message("  region %d\n", static_cast<int>(n));
        message("    name:            ");
        fileText(name != nullptr ? name : "(none)");
        message("\n");
        message("    method:          %s\n", aoiMethodName(method));
        message("    weight:          %f\n", weight);
        message("    vector overlay file:       ");
        fileText(overlay != nullptr ? overlay : "(none)");
        message("\n");
        message("    layerNum:        %d\n", static_cast<int>(layer));
        message("    isRect:          %s\n", yesNo(isRect));
        if (isRect) {
            message("    scene UL:        (%d, %d)\n", static_cast<int>(scene.getUpperLeftCol()),
                    static_cast<int>(scene.getUpperLeftRow()));
            message("    scene LR:        (%d, %d)\n", static_cast<int>(scene.getLowerRightCol()),
                    static_cast<int>(scene.getLowerRightRow()));
            message("    scene mag:       %f\n", scene.getMagnification());
        } else {
            // The points share one magnification, which is repeated after each of them: a triangle
            // prints three point lines and three mag lines.
            for (uint32_t j = 0; j < count; ++j) {
                message("    point %d:     (%f, %f)\n", static_cast<int>(j), xs[j], ys[j]);
                message("    mag:          %f\n", polygonMag);
            }
        }
        message("    comment:         ");
        fileText(comment != nullptr ? comment : "(none)");
        message("\n");
        message("    url:             ");
        fileText(url != nullptr ? url : "(none)");
        message("\n");
    }
}

} // namespace Zenvarlabs
