// tessarainfo: the sections of the Tessara, JPEG 2000 and NITF families, the
// per-band compression ratios of TG4 images and the JP2 profile.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "filters/mosaic/ZVIMosaicFilter.h"
#include "j2k/JPCReader.h"
#include "metadata/ZVIMetadataTags.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfImageReader.h"
#include "support/ZVStatusData.h"
#include "support/ZVTerminalSafeText.h"
#include "tessara/readers/TG2ImageReader.h"
#include "tessara/readers/TG3SingleImageReader.h"
#include "tessara/readers/TG4SingleImageReader.h"
#include "tessara/readers/TessaraImageReader.h"
#include "tessara/readers/TessaraImageStageManager.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"
#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

namespace Zenvarlabs {

namespace {

const char* yesNo(bool value) {
    return value ? "true" : "false";
}

// An order outside the five listed ones comes back as UNKNOWN, so callers can print the result
// without a null check.
const char* progressionName(int32_t order) {
    switch (order) {
    case ZV_J2K_LRCP:
        return "LRCP";
    case ZV_J2K_RLCP:
        return "RLCP";
    case ZV_J2K_RPCL:
        return "RPCL";
    case ZV_J2K_PCRL:
        return "PCRL";
    case ZV_J2K_CPRL:
        return "CPRL";
    default:
        return "UNKNOWN";
    }
}

const char* nitfFormatName(int32_t format) {
    switch (format) {
    case Nitf::kFormatRaw:
        return "RAW";
    case Nitf::kFormatBilevel:
        return "BILEVEL";
    case Nitf::kFormatJpeg:
        return "JPEG";
    case Nitf::kFormatVq:
        return "VQ";
    case Nitf::kFormatLosslessJpeg:
        return "JPEG-LS";
    case Nitf::kFormatDownsampledJpeg:
        return "JPEG-DS";
    case Nitf::kFormatJpeg2000:
        return "JP2";
    default:
        return "UNKNOWN";
    }
}

const char* nitfModeName(int32_t mode) {
    switch (mode) {
    case Nitf::kModeBlock:
        return "BLOCK";
    case Nitf::kModePixel:
        return "PIXEL";
    case Nitf::kModeRow:
        return "ROW";
    case Nitf::kModeSequential:
        return "SEQ";
    default:
        return "UNKNOWN";
    }
}

// The field of the fixed-width header text, its control bytes made visible.
std::string headerField(const char* prefix, std::size_t offset, std::size_t length) {
    // The scan ends at the first NUL or after length bytes, whichever comes first, because
    // neighbouring header fields follow each other with no terminator between them. The offset and
    // length must lie inside the header text, as nothing here checks them against its size.
    std::size_t available = 0;
    while (available < length && prefix[offset + available] != '\0') {
        ++available;
    }
    return zvTerminalSafeText(std::string_view(prefix + offset, available));
}

} // namespace

// Prints one ratio per band when the stage is a Tessara reader with exactly one image and that
// image is TG4. For other stages it returns without output, so it can be called before the kind of
// input is known.
void MyApp::printBandCompressionRatios(ZVIImageStage* stage) {
    auto* reader = dynamic_cast<TessaraImageReader*>(stage);
    if (reader == nullptr) {
        return;
    }
    const ZVIScene scene(0.0, 0.0, stage->getWidth(), stage->getHeight(), 1.0);
    // The pbcr option forces the section and is tested first, so the stage is asked for its
    // modifications only when the option is absent. Without the option, the scene covering the
    // full width and height must report per-band compression.
    if (!getCmdLine()->isPresent("pbcr") &&
        (stage->getModifications(scene) & ZVI_MODIFICATION_COMPRESSED_PER_BAND) == 0) {
        return;
    }
    TessaraImageStageManager* manager = reader->getStageManager();
    TG4SingleImageReader* tg4 = reader->getSingleTG4Reader();
    // The null test on manager has to come first because getNumImages is called through it. A
    // composite stops here, since the ratios are read from one single-image TG4 reader.
    if (manager == nullptr || manager->getNumImages() != 1 || tg4 == nullptr) {
        return;
    }
    double* ratios = nullptr;
    uint16_t count = 0;
    // A failure leaves the count at 0, and no ratio is printed.
    (void)tg4->getBandCompressionRatios(false, &ratios, &count);
    // The array filled in by the reader is owned here from this point and released with delete[]
    // on return. A null pointer is fine for unique_ptr.
    const std::unique_ptr<double[]> owned(ratios);
    // The null test covers a count that arrives without an array. Bands are printed from 1, so
    // ratios[0] appears as band 1.
    for (uint16_t i = 0; ratios != nullptr && i < count; ++i) {
        // Going through float can change the printed digit. A ratio of 8.35 is stored slightly
        // below that value as a double and would print as 8.3, while the nearest float lies
        // slightly above it and prints as 8.4.
        message("    band %d ratio:    %.1f : 1\n", static_cast<int>(i + 1),
                static_cast<double>(static_cast<float>(ratios[i])));
    }
}

// Prints the fields common to Tessara readers, then at most one family section. The composite
// cases are tested before the single ones, because hasTG2Data and hasTG4Data alone do not tell one
// image from several.
void MyApp::printTessaraInfo(ZVIImageStage* stage) {
    auto* reader = dynamic_cast<TessaraImageReader*>(stage);
    if (reader == nullptr) {
        return;
    }
    message("Tessara image info:\n");
    message("  number of levels:  %d\n", static_cast<int>(reader->getNumLevels()));
    message("  is locked:         %s\n", yesNo(reader->isLocked()));
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t micro = 0;
    char letter = 0;
    // Only copies the header's four version bytes.
    (void)reader->getFileVersion(&major, &minor, &micro, &letter);
    // The letter is a byte from the file, so it goes through zvTerminalSafeText, with an explicit
    // length of 1 because no terminator follows it. A zero letter prints as a space: version 4, 0,
    // 2 without a letter reads "4.0.2. ".
    const std::string letterText =
        letter == 0 ? std::string(" ") : zvTerminalSafeText(std::string_view(&letter, 1));
    message("  file version:      %d.%d.%d.%s\n", static_cast<int>(major), static_cast<int>(minor),
            static_cast<int>(micro), letterText.c_str());
    if (const ZVIMetadataDatabase* metadata = stage->getMetadata()) {
        const char* text = nullptr;
        // The line appears only if the tag can be read; a successful read that yields a null text
        // prints UNKNOWN. The value is file data and is handed to fileText rather than used as a
        // format string.
        if (ZVIMetadataAccessor(metadata).getString(ZVI_TAG_IMAGE_MODIFICATIONS, &text) == 0) {
            message("  modifications      ");
            fileText(text != nullptr ? text : "UNKNOWN");
            message("\n");
        }
    }
    message("\n");

    TessaraImageStageManager* manager = reader->getStageManager();
    // A missing manager counts as 0 images. The two n >= 2 branches below rely on this: they call
    // through manager without a null test of their own.
    const uint32_t n = manager != nullptr ? manager->getNumImages() : 0;
    if (n >= 2 && manager->hasTG4Data()) {
        message("Tessara/TG4 (composite) image info:\n");
        message("  number of tiles:   %d\n", static_cast<int>(n));
        message("  is optimizable:    %s\n", yesNo(manager->isOptimizable()));
        ZVIMosaicFilter* mosaic = reader->getMosaicFilter();
        if (mosaic != nullptr && mosaic->hasOverview()) {
            message("  has overview:      true (mag = %f)\n", mosaic->getOverviewMagnification());
        } else {
            message("  has overview:      false\n");
        }
    } else if (n >= 2) {
        message("Tessara/TG3 (composite) image info:\n");
        message("  number of tiles:   %d\n", static_cast<int>(n));
        message("  is optimizable:    %s\n", yesNo(manager->isOptimizable()));
        message("  has TG2 data:      %s\n", yesNo(manager->hasTG2Data()));
    } else if (manager != nullptr && manager->hasTG2Data()) {
        TG2ImageReader* tg2 = reader->getSingleTG2Reader();
        if (tg2 == nullptr) {
            return;
        }
        message("Tessara/TG2-specific image info:\n");
        message("  is dithered:       %s\n", yesNo(tg2->isDithered()));
        uint32_t blockSize = 0;
        // The block size comes from the TG2 reader's own metadata, and the line is left out when
        // there is no metadata or the lookup returns a nonzero status.
        if (tg2->getMetadata() != nullptr &&
            ZVIMetadataAccessor(tg2->getMetadata()).getCompressionBlockSize(&blockSize) == 0) {
            message("  block size:        %d\n", static_cast<int>(blockSize));
        }
    } else if (manager != nullptr && manager->hasTG3Data()) {
        TG3SingleImageReader* tg3 = reader->getSingleTG3Reader();
        if (tg3 == nullptr) {
            return;
        }
        message("Tessara/TG3 (single) image info:\n");
        message("  is optimizable:    %s\n", yesNo(tg3->isOptimizable()));
        message("  block size:        %d\n", static_cast<int>(tg3->getBlockSize()));
    } else if (manager != nullptr && manager->hasTG4Data()) {
        TG4SingleImageReader* tg4 = reader->getSingleTG4Reader();
        if (tg4 == nullptr) {
            return;
        }
        message("Tessara/TG4 (single) image info:\n");
        message("  is optimizable:    %s\n", yesNo(tg4->isOptimizable()));
        message("  block size:        %d\n", static_cast<int>(tg4->getBlockSize()));
    } else {
        // No family section was printed, so the method leaves before the closing blank line; the
        // common part has already written its own.
        return;
    }
    message("\n");
}

void MyApp::printJp2Info(ZVIImageStage* stage) {
    auto* reader = dynamic_cast<JPCReader*>(stage);
    if (reader == nullptr) {
        return;
    }
    const J2KCodestreamInfo& info = reader->getCodestreamInfo();
    message("JP2 image info:\n");
    message("  number of resolution levels:  %d\n", static_cast<int>(info.numLevels));
    message("  number of quality layers:     %d\n", static_cast<int>(info.numLayers));
    message("  tile size:                    (%d,%d)\n", static_cast<int>(info.tileWidth),
            static_cast<int>(info.tileHeight));
    // One figure stands for all components, namely the largest precision. Components of 8, 8 and
    // 12 bits print 12, and an empty component list prints 0.
    uint32_t precision = 0;
    for (const J2KComponentInfo& component : info.components) {
        precision = std::max(precision, component.precision);
    }
    message("  precision:                    %d\n", static_cast<int>(precision));
    message("  codeblock size:               (%d,%d)\n", static_cast<int>(info.codeblockWidth),
            static_cast<int>(info.codeblockHeight));
    message("  precincts:                    ");
    // Widths and heights are kept in two separate lists. Taking the shorter length keeps the index
    // below valid for both, even if their sizes differ.
    const std::size_t levels = std::min(info.precinctWidths.size(), info.precinctHeights.size());
    if (levels == 0) {
        message("(none)");
    }
    // Entries are printed on one line with their index from 0, such as "0=(128,128) 1=(256,256) ".
    for (std::size_t i = 0; i < levels; ++i) {
        message("%d=(%d,%d) ", static_cast<int>(i), static_cast<int>(info.precinctWidths[i]),
                static_cast<int>(info.precinctHeights[i]));
    }
    message("\n");
    message("  progression order:            %s\n", progressionName(info.progression));
    message("  9-7 wavelet:                  %s\n", yesNo(info.usesWavelet97));
    message("\n");
}

// Opens the input again through a NITF manager of its own instead of using an image stage. A
// nonzero status comes back only if that manager cannot be created or initialized; a segment that
// fails is reported in the output and the result is still 0.
ZVStatus MyApp::printNitfInfo() {
    ZVIRef<NITFReaderManager> manager(NITFReaderManager::create());
    if (!manager) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The section follows the georeferencing switches of the run.
    if (ZVStatus status = manager->initialize(getInputFileSpec(), getSideFileUse()); status != 0) {
        return status;
    }
    message("NITF image info:\n");
    // The five fields below sit back to back: offsets 0, 4, 9, 11 and 15 with lengths 4, 5, 2, 4
    // and 10, which makes 25 bytes. Changing one length means moving the offsets after it.
    const char* prefix = manager->getHeaderPrefix();
    message("  profile:                  %s\n", headerField(prefix, 0, 4).c_str());
    message("  version:                  %s\n", headerField(prefix, 4, 5).c_str());
    message("  CLEVEL:                   %s\n", headerField(prefix, 9, 2).c_str());
    message("  standard:                 %s\n", headerField(prefix, 11, 4).c_str());
    message("  OSTAID:                   %s\n", headerField(prefix, 15, 10).c_str());
    const int32_t images = manager->getNumImageSegments();
    message("  number image segments:    %d\n", static_cast<int>(images));
    message("  number graphic segments:  %d\n", static_cast<int>(manager->getNumGraphicSegments()));
    message("  number label segments:    %d\n", static_cast<int>(manager->getNumLabelSegments()));
    message("  number text segments:     %d\n", static_cast<int>(manager->getNumTextSegments()));
    message("  number data segments:     %d\n", static_cast<int>(manager->getNumDataSegments()));
    message("  number res segments:      %d\n",
            static_cast<int>(manager->getNumReservedSegments()));
    message("\n");
    // Image segments are numbered from 1, so the loop includes images itself; the same number is
    // passed to createImageReader and shown in the failure line.
    for (int32_t i = 1; i <= images; ++i) {
        Nitf::ImageReader* made = nullptr;
        const ZVStatus status = manager->createImageReader(&made, i);
        // The pointer goes into the reference before the status is looked at, so the loop has one
        // owner for it on both the failing and the normal path.
        ZVIRef<Nitf::ImageReader> reader(made);
        if (status != 0) {
            // One segment this build cannot read does not hide the others.
            message("  image segment %d status:      %s\n", static_cast<int>(i),
                    zvTerminalSafeText(zvStatusMessage(status)).c_str());
            message("\n");
            continue;
        }
        printNitfImageSegment(reader.get());
    }
    message("\n");
    return 0;
}

// Expects a reader that was created successfully: both reader and its segment are used without a
// null test. The number shown is the segment's own, not the caller's loop index.
void MyApp::printNitfImageSegment(Nitf::ImageReader* reader) {
    const Nitf::ImageSegment* segment = reader->getSegment();
    const int n = static_cast<int>(segment->getSegmentNumber());
    message("  image segment %d format:      %s\n", n, nitfFormatName(segment->getImageFormat()));
    message("  image segment %d layout:      %s\n", n, nitfModeName(segment->getImageMode()));
    message("  image segment %d is blocked:  %s\n", n, yesNo(segment->isBlocked()));
    message("  image segment %d is masked:   %s\n", n, yesNo(segment->isMasked()));
    message("  image segment %d (w,h):       %d,%d\n", n, static_cast<int>(reader->getWidth()),
            static_cast<int>(reader->getHeight()));
    // The location is given as row, then column, the reverse of the width and height order on the
    // line before.
    message("  image segment %d ILOC (r,c):  %d,%d\n", n,
            static_cast<int>(segment->getLocationRow()),
            static_cast<int>(segment->getLocationColumn()));
    message("  image segment %d IDLVL:       %d\n", n,
            static_cast<int>(segment->getDisplayLevel()));
    message("  image segment %d IALVL:       %d\n", n,
            static_cast<int>(segment->getAttachmentLevel()));
    // A default-constructed coordinate stands in when the reader has none, so the geo line is
    // printed for segments without georeferencing too.
    const ZVIGeoCoord fallback;
    const ZVIGeoCoord* geo = reader->getGeoCoord() != nullptr ? reader->getGeoCoord() : &fallback;
    message("  image segment %d geo UL:      (%f,%f)\n", n, geo->getX(), geo->getY());
    message("\n");
}

// Writes the profile to the path given with genProfile and returns the reader's status, so a
// failed write reaches the caller.
ZVStatus MyApp::writeProfile(ZVIImageStage* stage) {
    auto* reader = dynamic_cast<JPCReader*>(stage);
    if (reader == nullptr) {
        // The options refuse a profile of any other kind of input.
        return zvReportStatus(ZVI_STS_SdkApps_UnsupportedInputFormat);
    }
    return reader->writeProfile(ZVFileSpec(getCmdLine()->getString("genProfile"), 0));
}

} // namespace Zenvarlabs
