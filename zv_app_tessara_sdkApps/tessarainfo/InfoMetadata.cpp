// tessarainfo: the metadata listing (records, then the XMP, Exif, ICC and
// Photoshop streams of the image).
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core/ZVIImage.h"
#include "core/ZVIImageStageManager.h"
#include "metadata/ZVIIFD.h"
#include "metadata/ZVIIccProfile.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVSTDIOStream.h"
#include "support/ZVStatusData.h"
#include "support/ZVTerminalSafeText.h"
#include "zv_app_tessara_sdkApps/tessarainfo/InfoIcc.h"
#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

namespace Zenvarlabs {

namespace {

// Closes and deletes the stream the image handed out.
struct StreamCloser {
    // Metadata streams are only read here: closing one loses nothing.
    void operator()(ZVIOStreamInf* stream) const { (void)zvStreamCloseAndDelete(&stream); }
};
using OwnedStream = std::unique_ptr<ZVIOStreamInf, StreamCloser>;

// Hands the caller ownership, so the stream is closed and deleted when the OwnedStream leaves its
// scope. A nonzero result from the image counts as "no such stream", and the caller then skips
// that section without an error.
OwnedStream metadataStream(const ZVIImage& image, const char* name) {
    ZVIOStreamInf* stream = nullptr;
    if (image.getMetadataStream(name, &stream) != 0) {
        if (stream != nullptr) {
            // Whatever the image handed out goes; no stream is printed.
            (void)zvStreamCloseAndDelete(&stream);
        }
        return nullptr;
    }
    return OwnedStream(stream);
}

// The stream's remaining bytes; false when it cannot be opened.
bool readRest(ZVIOStreamInf* stream, std::string* bytes) {
    // A stream that is already open is read on from where it stands, not opened a second time.
    if (!stream->isOpen() && stream->open() != 0) {
        return false;
    }
    char buffer[4096];
    for (;;) {
        // A read of zero bytes is taken as the end. Shorter reads are appended as they come, so
        // the packet may arrive in pieces of any size up to the buffer.
        const uint32_t got = stream->read(buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        bytes->append(buffer, got);
    }
}

} // namespace

// Writes one full listing to one file. Only the records and the handling of the output stream can
// fail the call; an embedded stream that is absent or does not parse just shortens the listing.
// The records go through the stream wrapper, the later sections straight to the FILE beneath it.
ZVStatus MyApp::dumpImageMetadata(FILE* file, const ZVIImage& image,
                                  const ZVIMetadataDatabase& database) {
    ZVSTDIOStream out;
    if (ZVStatus status = out.initialize(file); status != 0) {
        return status;
    }
    if (ZVStatus status = out.open(); status != 0) {
        return status;
    }
    if (ZVStatus status = dumpMetadataRecords(&out, database); status != 0) {
        return status;
    }

    if (OwnedStream xmp = metadataStream(image, "xmp")) {
        std::string packet;
        // A packet that will not open prints as empty under its heading.
        (void)readRest(xmp.get(), &packet);
        std::fputs("XMP Metadata:\n", file);
        std::fputs(zvTerminalSafeText(packet, ZVLineBreaks::kKeep).c_str(), file);
        std::fputs("\n\n", file);
    }
    if (OwnedStream exif = metadataStream(image, "exif")) {
        std::fputs("EXIF Metadata:\n", file);
        std::unique_ptr<ZVIIFD> directory(new (std::nothrow) ZVIIFD());
        // The heading is already out, so a failed allocation or an unreadable directory leaves an
        // empty section.
        if (directory && directory->readFromStream(exif.get()) == 0) {
            directory->dumpTiff(file);
        }
        std::fputs("\n\n", file);
    }
    if (OwnedStream icc = metadataStream(image, "iccprofile")) {
        // Unlike the other sections, the heading waits until the profile has been parsed, so a
        // broken profile prints nothing at all.
        if (std::unique_ptr<ZVIIccProfile> profile = zvIccProfileFromStream(icc.get())) {
            std::fputs("ICC Profile:\n", file);
            std::fputs(zvDescribeIccTags(*profile).c_str(), file);
        }
    }
    if (OwnedStream photoshop = metadataStream(image, "photoshop")) {
        std::fputs("Photoshop Image Resource:\n", file);
        if (photoshop->isOpen() || photoshop->open() == 0) {
            uint8_t block[64];
            for (;;) {
                // Each read becomes one line of two hex digits per byte: a full block of 64 bytes
                // gives 128 digits, and 10 remaining bytes give a line of 20.
                const uint32_t got = photoshop->read(block, sizeof block);
                if (got == 0) {
                    break;
                }
                for (uint32_t i = 0; i < got; ++i) {
                    std::fprintf(file, "%02x", static_cast<unsigned>(block[i]));
                }
                std::fputs("\n", file);
            }
        }
    }
    return out.close() != 0 ? zvReportStatus(50005) : 0;
}

// Prints the listing to the console and to the log independently, each with its own pass over the
// image's streams. The EPSG check and the GML root follow once, after both.
ZVStatus MyApp::printMetadata(const ZVIImage& image, ZVIImageStageManager* manager) {
    message("\n\n");
    message("Image Metadata:\n");
    std::unique_ptr<ZVIMetadataDatabase> copy;
    if (const ZVIMetadataDatabase* metadata = image.getMetadata()) {
        // Sorting reorders the records, and the image's own database is const, so a copy is
        // sorted. Without metadata an empty database stands in, and the embedded streams are still
        // listed.
        copy.reset(new (std::nothrow) ZVIMetadataDatabase(*metadata));
    } else {
        copy.reset(new (std::nothrow) ZVIMetadataDatabase());
    }
    if (!copy) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    copy->sortByName();
    if (isVerbose()) {
        if (ZVStatus status = dumpImageMetadata(stdout, image, *copy); status != 0) {
            return status;
        }
    }
    if (FILE* log = getLogFile()) {
        if (ZVStatus status = dumpImageMetadata(log, image, *copy); status != 0) {
            return status;
        }
    }
    printEpsgCheck(image);
    printGmlRootInstance(manager);
    return 0;
}

} // namespace Zenvarlabs
