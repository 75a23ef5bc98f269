// tessaradecode: options, their validation and the after-open hook.
#include "zv_app_tessara_sdkApps/tessaradecode/MyApp.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <strings.h>
#include <vector>

#include "core/ZVIImageStage.h"
#include "core/ZVISideFiles.h"
#include "core/ZVIWorldFile.h"
#include "formats/bbb/ZVIBBBHeader.h"
#include "j2k/JPCReader.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVFileSystem.h"
#include "support/ZVStatusData.h"
#include "tessara/lock/TessaraPasswordDelegate.h"
#include "tessara/lock/ZVSecureWipe.h"
#include "tessara/readers/TessaraImageReaderInterface.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"
#include "zv_app_tessara_sdkApps/ZVRunFiles.h"
#include "zv_app_tessara_sdkApps/tessaradecode/DecodeOptions.h"

#include <tbb/global_control.h>

namespace Zenvarlabs {

MyApp::MyApp()
    : TessaraAppHelper2(
          "tessaradecode", "tessara decoder tool",
          "The tessaradecoder tool extracts (decodes) a scene from a Tessara image.") {}

MyApp::~MyApp() = default;

void MyApp::addOptions(ZVCmdLine& c) {
    TessaraAppHelper2::addOptions(c);
    c.addString("o", "outputFile", "output file", true);
    c.addString("of", "outputFormat", "output image format", false);
    c.addString("watermarkFile", nullptr, "watermark file", false);
    c.addString("watermarkPosition", nullptr,
                "position of watermark: CENTER, CENTER_LEFT, CENTER_RIGHT, UPPER_LEFT, "
                "UPPER_CENTER, UPPER_RIGHT, LOWER_LEFT, LOWER_CENTER, LOWER_RIGHT (default)",
                false);
    c.addString("drmin", "dynRangeMin", "minimum dynamic range", false);
    c.addString("drmax", "dynRangeMax", "maximum dynamic range", false);
    c.addFlag("drauto", "autoDynRange", "automatic dynamic range adjustment");
    c.addFlag("wf", "worldFile", "generate world file");
    c.addUint("layers", "qualityLayers", "nuber of quality layers (JP2 only)", false);
    c.addUint("sh", "stripHeight", "strip height", false);
    c.addString("b", "bandList", "a comma separated list of band to decode (TG4 and JP2 only)",
                false);
    c.addFloatArray("ulxy", nullptr, "upper-left of scene (x,y)", false, 2);
    c.addFloatArray("lrxy", nullptr, "lower-right of scene (x,y)", false, 2);
    c.addFloatArray("cxy", nullptr, "center of scene (x,y)", false, 2);
    c.addFloatArray("wh", nullptr, "size of scene (width,height)", false, 2);
    c.addSint("s", "scale", "scale of scene", false);
    c.addString("coord", "coordspace", "coordinate space of scene: geo | image", false);
    c.addString("pwd", "password", "password to decode image", false);
    c.setSecret("pwd");
    c.addString("endian", nullptr, "endianness (BBB output only): host | little | big", false);
    c.addUint("prec", "precision", "bits of precision in output (JP2 only)", false);
    c.addFlag("jpg", "jpeg", "output is JPEG");
    c.setHidden("jpg");
    c.addFlag("tif", "tiff", "output is TIFF");
    c.setHidden("tif");
    c.addFlag("tifg", "geotiff", "output is GeoTIFF");
    c.setHidden("tifg");
    c.addFlag("bmp", nullptr, "output is BMP");
    c.setHidden("bmp");
    c.addFlag("bip", nullptr, "output is BIP");
    c.setHidden("bip");
    c.addFlag("bsq", nullptr, "output is BSQ");
    c.addFlag("raw", nullptr, "output is RAW (same as BIP)");
    c.setHidden("raw");
    c.addUint("png_compression", nullptr, "zlib compression level for png output [0-9]", false);
    c.setHidden("png_compression");
    c.addUint("png_quantization", nullptr, "color quantization range for png output [2-32768]",
              false);
    c.setHidden("png_quantization");
    c.addUint("png_filter", nullptr, "bitfield (see libpng)", false);
    c.setHidden("png_filter");
    c.addFlag("testSceneA", nullptr, "set scene to be scale=icon, center, 509x521");
    c.addFlag("testSceneB", nullptr, "set scene to be scale=mid-level, center, 509x521");
    c.addFlag("testSceneC", nullptr, "set scene to be scale=0, center, 509x521");
    c.addUint("testZOrder", nullptr, "decode the image in TG2 encoder order", false);
    c.addUint("testRowOrder", nullptr, "decode the image in TG3 encoder order", false);
    c.addUint("testBlockRowOrder", nullptr, "decode the image in reprojection order", false);
}

namespace {

bool isSupportedOutputKind(int32_t kind) {
    switch (kind) {
    case ZVI_FORMAT_TIFF:
    case ZVI_FORMAT_JPEG:
    case ZVI_FORMAT_BBB:
    case ZVI_FORMAT_BMP:
    case ZVI_FORMAT_PNG:
    case ZVI_FORMAT_NULL:
        return true;
    default:
        return false;
    }
}

} // namespace

ZVStatus MyApp::processOptions(ZVCmdLine& c) {
    ZVStatus status = TessaraAppHelper2::processOptions(c);
    if (status != 0) {
        return status;
    }
    outputFile_ = ZVFileSpec(c.getString("outputFile"), ZVFileSpec::kUTF8);
    // Decided by name alone: the output is never opened for reading.
    outputKind_ = formatKindFromOutputName(outputFile_, c.getString("outputFormat"));
    if (outputKind_ == ZVI_FORMAT_INVALID) {
        c.usageError("Cannot determine output image format");
    }
    if (!isSupportedOutputKind(outputKind_)) {
        c.usageError("output format not supported");
    }
    refuseSideFilesBesideDevice(c);

    // Values the run would otherwise divide by or fail on late.
    if (c.isPresent("stripHeight") && c.getUint("stripHeight") == 0) {
        c.usageError("invalid strip height: must be greater than 0");
    }
    if (c.isPresent("testBlockRowOrder") && c.getUint("testBlockRowOrder") == 0) {
        c.usageError("invalid block size for -testBlockRowOrder: must be greater than 0");
    }
    if (c.isPresent("watermarkPosition") &&
        !zvParseWatermarkPosition(c.getString("watermarkPosition"), nullptr)) {
        c.usageError("invalid watermark position: %s", c.getString("watermarkPosition"));
    }
    if (c.isPresent("endian") && zvParseByteOrder(c.getString("endian")) == 0) {
        c.usageError("invalid endian setting: %s", c.getString("endian"));
    }
    if (c.isPresent("password") && std::strlen(c.getString("password")) > kMaxPasswordLength) {
        c.usageError("password too long (at most %d characters)",
                     static_cast<int>(kMaxPasswordLength));
    }
    checkWriterValueRanges(c);
    return processSceneOptions(c);
}

// A side file named after a device or a descriptor's name (/dev/null,
// /dev/stdout) would be made in /dev or /proc, beside no file: an output
// that needs one is refused before anything is written, a BBB output for its
// header, without which it cannot be read, and any output for the world file
// -wf asks for. Other outputs go there as they are.
void MyApp::refuseSideFilesBesideDevice(ZVCmdLine& c) const {
    const bool header = outputKind_ == ZVI_FORMAT_BBB;
    if (outputKind_ == ZVI_FORMAT_NULL || (!header && !c.isPresent("worldFile"))) {
        return;
    }
    const char* kind = zvNoSideFilesReason(outputFile_);
    if (kind == nullptr) {
        return;
    }
    if (header) {
        c.usageError("output file %s is %s, beside which no header file can be written: a BBB "
                     "output cannot be read without one",
                     outputFile_.getNativePath(), kind);
    }
    c.usageError("output file %s is %s, beside which no world file (-wf) can be written",
                 outputFile_.getNativePath(), kind);
}

// Writing over the input, or over a file read with it, would destroy it or
// change what it is read as (its georeferencing, its layout): the image, the
// world file -wf asks for and a BBB output's header, named as the writers
// name them, are compared with them and with the watermark, and so are the
// side files of an earlier image at the output that the writer would remove
// with it. A timing run writes no image.
ZVStatus MyApp::listRunFiles(ZVRunFiles& files) {
    if (ZVStatus status = TessaraAppHelper2::listRunFiles(files); status != 0) {
        return status;
    }
    ZVCmdLine& c = *getCmdLine();
    if (c.isPresent("watermarkFile")) {
        const ZVFileSpec watermark(c.getString("watermarkFile"), ZVFileSpec::kUTF8);
        files.addImage(watermark, formatKindFromExtension(watermark), "watermark");
    }
    if (outputKind_ == ZVI_FORMAT_NULL) {
        return 0;
    }
    files.addWrittenWithImage(outputFile_, "output file");
    // A BBB output of a rotated grid carries it in a world file; whether the
    // grid is rotated is known only once the input is open.
    if (c.isPresent("worldFile") || outputKind_ == ZVI_FORMAT_BBB) {
        ZVFileSpec worldFile;
        // A name the writer cannot derive fails its write, before the world
        // file is made.
        if (ZVIWorldFile::deriveName(outputFile_, &worldFile) == 0) {
            files.addWrittenWithImage(worldFile, "output world file");
        }
    }
    if (outputKind_ == ZVI_FORMAT_BBB) {
        files.addWrittenWithImage(zvBBBHeaderName(outputFile_), "output header file");
    }
    // The writer spares the input's own side files (createWriter).
    std::vector<ZVFileSpec> stale;
    if (ZVStatus status = zvStaleSideFileNames(outputFile_, {getInputFileSpec()}, &stale);
        status != 0) {
        return status;
    }
    for (const ZVFileSpec& file : stale) {
        files.addRemoved(file, outputFile_);
    }
    return 0;
}

ZVStatus MyApp::processSceneOptions(ZVCmdLine& c) {
    const bool ulxy = c.isPresent("ulxy");
    const bool lrxy = c.isPresent("lrxy");
    const bool cxy = c.isPresent("cxy");
    const bool wh = c.isPresent("wh");
    const bool testScene =
        c.isPresent("testSceneA") || c.isPresent("testSceneB") || c.isPresent("testSceneC");
    const bool anyScene = ulxy || lrxy || cxy || wh || testScene;
    if (!anyScene && c.isPresent("coord")) {
        c.usageError("-coord only valid whene scene specified");
    }

    coordSpace_ = kCoordImage;
    if (!anyScene) {
        sceneMode_ = kSceneWholeImage;
    } else if (ulxy && lrxy && !cxy && !wh) {
        sceneMode_ = kSceneCorners;
    } else if (ulxy && wh && !lrxy && !cxy) {
        sceneMode_ = kSceneUpperLeftAndSize;
    } else if (cxy && wh && !ulxy && !lrxy) {
        sceneMode_ = kSceneCenterAndSize;
    } else if (testScene) {
        sceneMode_ = kSceneCenterAndSize;
    } else {
        c.usageError("invalid scene: must use '-ulxy -lrxy' or '-ulxy -wh' or '-cxy -wh'");
    }

    if (ulxy) {
        const double* values = c.getFloatArray("ulxy");
        upperLeftX_ = values[0];
        upperLeftY_ = values[1];
    }
    if (lrxy) {
        const double* values = c.getFloatArray("lrxy");
        lowerRightX_ = values[0];
        lowerRightY_ = values[1];
    }
    if (cxy) {
        const double* values = c.getFloatArray("cxy");
        centerX_ = values[0];
        centerY_ = values[1];
    }
    if (wh) {
        const double* values = c.getFloatArray("wh");
        width_ = values[0];
        height_ = values[1];
        if (!(width_ > 0.0) || !(height_ > 0.0)) {
            c.usageError("invalid scene: width and height must be greater than 0");
        }
    }

    scale_ = 0;
    if (c.isPresent("scale")) {
        int32_t scale = c.getSint("scale");
        // The level is a signed byte; larger values would wrap to others.
        if (scale < kMinScale || scale > kMaxScale) {
            c.usageError("invalid scale: %d (must be between %d and %d)", scale, kMinScale,
                         kMaxScale);
        }
        scale_ = static_cast<int8_t>(scale);
    }

    if (c.isPresent("coord")) {
        const char* space = c.getString("coord");
        if (strcasecmp(space, "geo") == 0) {
            coordSpace_ = kCoordGeo;
        } else if (strcasecmp(space, "image") == 0) {
            coordSpace_ = kCoordImage;
        } else if (strcasecmp(space, "resrel") == 0) {
            coordSpace_ = kCoordResrel;
        } else {
            c.usageError("invalid coordinate space: %s", space);
        }
    }
    checkSceneValueRanges(c);
    return 0;
}

// Pixel positions and sizes are whole 32-bit numbers; geo values need only
// be finite.
void MyApp::checkSceneValueRanges(ZVCmdLine& c) const {
    const double limit = coordSpace_ == kCoordGeo ? std::numeric_limits<double>::max()
                                                  : std::numeric_limits<int32_t>::max();
    for (const char* name : {"ulxy", "lrxy", "cxy", "wh"}) {
        c.requireRange(name, -limit, limit);
    }
}

// Values that the writers would refuse without naming the option.
void MyApp::checkWriterValueRanges(ZVCmdLine& c) const {
    c.requireRange("png_compression", 0, 9);
    c.requireRange("png_quantization", 0, 32768);
}

// A locked Tessara image needs the password option; the reader asks the
// delegate made from it when it deciphers the planes. The only copy made here
// is wiped once the delegate holds the text.
ZVStatus MyApp::supplyPassword(ZVIImageStage* stage) {
    auto* reader = dynamic_cast<TessaraImageReaderInterface*>(stage);
    if (reader == nullptr || !reader->isLocked()) {
        return 0;
    }
    ZVCmdLine& c = *getCmdLine();
    if (!c.isPresent("password")) {
        fatalError("image is locked: supply password with -pwd option");
    }
    try {
        ZVSecretText password;
        password.get() = c.getString("password");
        passwordDelegate_ = std::make_unique<TessaraSimplePasswordDelegate>(password.get());
    } catch (const ZVUtilException& failure) {
        return zvReportStatus(failure.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return reader->setPasswordDelegate(passwordDelegate_.get());
}

ZVStatus MyApp::afterOpen(ZVIImageStage** stage, ZVIImageStageManager* manager) {
    ZVCmdLine& c = *getCmdLine();
    // Quality layers and precision of JPEG 2000 input go to its codestream
    // reader, and so does the thread count (-j, else all cores).
    if (auto* jpc = dynamic_cast<JPCReader*>(*stage); jpc != nullptr) {
        if (c.isPresent("layers")) {
            if (ZVStatus status = jpc->setNumLayers(c.getUint("layers")); status != 0) {
                return status;
            }
        }
        if (c.isPresent("prec")) {
            // Beyond 255 bits is out of range as much as 17 is.
            const uint32_t bits = std::min<uint32_t>(c.getUint("prec"), 255);
            if (ZVStatus status = jpc->setPrecision(static_cast<uint8_t>(bits)); status != 0) {
                return status;
            }
        }
        jpc->setThreadCount(static_cast<uint32_t>(
            tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
    }
    if (getInputKind() == ZVI_FORMAT_TESSARA) {
        if (ZVStatus status = supplyPassword(*stage); status != 0) {
            return status;
        }
    }
    if (c.isPresent("scale") &&
        (*stage)->getMinMagnification() == (*stage)->getMaxMagnification()) {
        if (dynamic_cast<JPCReader*>(*stage) == nullptr) {
            c.usageError("-scale only allowed for Tessara and JPEG 2000 input images");
        }
        // A JPEG 2000 codestream without wavelet levels has its full
        // resolution only.
        if (scale_ != 0) {
            c.usageError("-scale %d: the image has no such level (it has its full resolution only)",
                         static_cast<int>(scale_));
        }
    }
    return TessaraAppHelper2::afterOpen(stage, manager);
}

} // namespace Zenvarlabs
