/*
 * Opens a TG2 image from a file or a stream, sets up its properties and decodes scenes from it
 * strip by strip. Initialization reads the header bytes, metadata and file size, closes the
 * stream, and then builds a description from which the dimensions, color space and magnification
 * range are taken. The decoder is made only at the first decode, after the lock of a locked image
 * has been opened, and is kept for later ones. A decode must begin successfully before strips are
 * requested, because these calls go straight to the decoder.
 */
#include "tessara/readers/TG2ImageReader.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "metadata/ZVIMetadataClassicalReader.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataTags.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVMath.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "tessara/container/TessaraFileHeader.h"
#include "tessara/lock/TG2ImageLock.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"
#include "tessara/tg2decoder/TG2Decoder.h"
#include "tessara/tg2decoder/TG2FileHeader.h"

#include <new>

namespace Zenvarlabs {

namespace {

// The two bytes that open the classical metadata block of a TG2 file.
constexpr uint8_t kMetadataMarker[2] = {0xFF, 0xD1};
constexpr int32_t kMaxMagnificationLevel = -20;

// The status data is opened by the reset and closed by the end call, so the file must be added
// between them for the report to name it.
[[nodiscard]] int32_t cannotOpen(const ZVFileSpec& file) {
    zvStatusDataReset(ZVI_STS_TessaraReaders_CannotOpenFile);
    zvStatusDataAddFileSpec(file);
    zvStatusDataEnd();
    return ZVI_STS_TessaraReaders_CannotOpenFile;
}

} // namespace

void TG2LockCipher::decipher(uint8_t* bytes, uint32_t count) {
    // Without a working key the bytes stay as they are; the lock is opened
    // before any band header is read.
    if (cipher_.hasKey()) {
        cipher_.decrypt(bytes, count);
    }
}

TG2ImageReader* TG2ImageReader::create() {
    // Gives null when the allocation fails. The new reader has no stream until one of the
    // initialize methods runs.
    return new (std::nothrow) TG2ImageReader();
}

TG2ImageReader::TG2ImageReader() : TessaraSingleImageReaderBase(false) {}

TG2ImageReader::~TG2ImageReader() {
    // The decoder reads through the description, which reads the stream.
    decoder_.reset();
    description_.reset();
    // Only a stream passed with ownership is held here; one given to initializeFromStream is left
    // alone by the destructor.
    if (ownedStream_ != nullptr) {
        // Opened for reading only: closing it cannot lose anything.
        (void)ownedStream_->close();
    }
}

int32_t TG2ImageReader::initializeFromFile(const ZVFileSpec& file, bool useWorldFile,
                                           int32_t memoryUsage, int32_t streamUsage) {
    ZVIOStreamInf* stream = zvOpenFileStream(file, "rb");
    if (stream == nullptr) {
        return cannotOpen(file);
    }
    // May be null, in which case initialize skips the world file. It is needed only during that
    // call, so it is closed and freed here.
    const std::unique_ptr<ZVIOStreamInf> worldFile = zvOpenWorldFileStream(file, useWorldFile);
    // The true argument hands the stream to the reader, so nothing here has to release it when
    // initialization fails.
    const int32_t status =
        initialize(nullptr, stream, true, worldFile.get(), memoryUsage, streamUsage);
    if (worldFile != nullptr) {
        // Opened for reading only: closing it cannot lose anything.
        (void)worldFile->close();
    }
    return status;
}

int32_t TG2ImageReader::initializeFromStream(ZVIOStreamInf* stream, ZVIOStreamInf* worldFile,
                                             int32_t memoryUsage, int32_t streamUsage) {
    return initialize(nullptr, stream, false, worldFile, memoryUsage, streamUsage);
}

int32_t TG2ImageReader::initialize(ZVIImageStageManager* manager, ZVIOStreamInf* stream,
                                   bool ownsStream, ZVIOStreamInf* worldFile, int32_t memoryUsage,
                                   int32_t streamUsage) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    stream_ = stream;
    // Ownership is taken before the first step that can fail, so the destructor also closes an
    // owned stream after a failed initialization.
    if (ownsStream) {
        ownedStream_.reset(stream);
    }
    if (int32_t status = ZVIGeoImageReader::init(false); status != 0) {
        return status;
    }
    uint8_t header[TessaraFileHeader::kSize] = {};
    // The steps up to the input tags share one status: after a failure the remaining ones are
    // skipped and the stream is closed in a single place.
    int32_t status = readHeaderBytes(header);
    if (status == 0) {
        status = readMetadata();
    }
    int64_t fileSize = 0;
    if (status == 0) {
        status = readFileSize(&fileSize);
    }
    if (status == 0) {
        status = addInputTags(fileSize);
    }
    if (status != 0) {
        // Cleanup after a failure: the first failure is what the caller sees.
        (void)stream_->close();
        return status;
    }
    // Dithering is on unless the metadata carries the no-dither record. Both flags come from the
    // metadata and shape the description, so they must be set after readMetadata and before
    // createDescription.
    dithered_ = !getMetadata()->hasRecordByTag(ZVI_TAG_IMAGE_NO_DITHER);
    locked_ = zvTG2IsLocked(*getMetadata());
    if (status = createDescription(memoryUsage, streamUsage); status != 0) {
        return status;
    }
    // A TG2 reader never reports a version letter.
    header[7] = 0;
    if (status = TessaraImageReaderInterface::init(memoryUsage, streamUsage, header); status != 0) {
        return status;
    }
    if (status = setStageManager(manager); status != 0) {
        return status;
    }

    const ZVIPixelRect& support = description_->getSupport();
    // The support's last column and row are inclusive, hence the added 1: columns 0 to 511 give a
    // width of 512.
    status = setDimensions(static_cast<uint32_t>(support.lastCol - support.firstCol + 1),
                           static_cast<uint32_t>(support.lastRow - support.firstRow + 1));
    if (status == 0) {
        status = initPixelProperties();
    }
    if (status == 0) {
        // Higher levels mean smaller magnifications, so the level count gives the lower end of the
        // range and the negative constant the upper end. The count is valid only once the
        // description exists.
        status = setMagnification(zvLevelToMagnification(getNumLevels()),
                                  zvLevelToMagnification(kMaxMagnificationLevel));
    }
    if (status == 0) {
        locked_ = zvTG2IsLocked(*getMetadata());
        if (worldFile != nullptr) {
            bool found = false;
            // Runs after initPixelProperties has set the coordinates from the metadata. Whether
            // anything was found is not passed on; only the status counts.
            status = readWorldFileFromStream(worldFile, &found, false);
        }
    }
    return status;
}

// Accepts a stream that is still closed and opens it. On success the stream is back at its start.
int32_t TG2ImageReader::readHeaderBytes(uint8_t* header) {
    if (!stream_->isOpen()) {
        if (int32_t status = stream_->open(); status != 0) {
            return status;
        }
    }
    if (int32_t status = stream_->seek(0, ZVIO_SEEK_START); status != 0) {
        return status;
    }
    if (stream_->read(header, TessaraFileHeader::kSize) != TessaraFileHeader::kSize) {
        // A file that is merely too short has no stream error and is reported as an invalid
        // format. Otherwise the stream's own error is returned, with the format error standing in
        // when it gives none, so a short read never returns 0.
        const int32_t error = stream_->isEOF() ? 0 : stream_->getLastError();
        return error != 0 ? error : zvReportStatus(ZVI_STS_TessaraReaders_InvalidFileFormat);
    }
    return stream_->seek(0, ZVIO_SEEK_START);
}

int32_t TG2ImageReader::readMetadata() {
    if (stream_ == nullptr || getMetadata() == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (stream_->seek(0, ZVIO_SEEK_START) != 0) {
        return zvReportStatus(ZVI_STS_TessaraReaders_MetadataRead);
    }
    uint32_t offset = 0;
    if (int32_t status = zvTG2ReadMetadataOffset(stream_, &offset); status != 0) {
        return status;
    }
    // An offset of 0 means there is no metadata block, which is not an error: the image is opened
    // without these records.
    if (offset == 0) {
        return 0;
    }
    uint8_t marker[2] = {};
    if (stream_->seek(offset, ZVIO_SEEK_START) != 0 || stream_->read(marker, 2) != 2) {
        return zvReportStatus(ZVI_STS_TessaraReaders_MetadataRead);
    }
    // The block is parsed only if it opens with the marker, and the parser starts just behind
    // those two bytes. Another marker is passed over and still counts as success.
    if (marker[0] == kMetadataMarker[0] && marker[1] == kMetadataMarker[1]) {
        // A damaged block keeps the records read before the damage; the image
        // itself stays readable, so its status is not reported.
        (void)ZVIMetadataClassicalReader(mutableMetadata(), stream_).read();
    }
    return 0;
}

// Takes the size from the position at the end of the stream, then closes the stream, so code that
// follows must open it again before reading.
int32_t TG2ImageReader::readFileSize(int64_t* size) {
    if (int32_t status = stream_->seek(0, ZVIO_SEEK_END); status != 0) {
        return status;
    }
    *size = stream_->tell();
    if (*size < 0) {
        // A last error of 0 would look like success to the caller, so a general I/O error replaces
        // it.
        const int32_t error = stream_->getLastError();
        return error != 0 ? error : zvReportStatus(ZVI_STS_TG2_IOError);
    }
    // The description opens the stream again when it needs data.
    return stream_->close();
}

// Records already read from the file take precedence: the size and the name are added only where
// the metadata has none. This is why it must run after readMetadata.
int32_t TG2ImageReader::addInputTags(int64_t fileSize) {
    ZVIMetadataWriteAccessor writer(mutableMetadata());
    if (!getMetadata()->hasRecordByTag(ZVI_TAG_IMAGE_INPUT_FILE_SIZE)) {
        if (int32_t status = writer.setInputFileSize(static_cast<double>(fileSize)); status != 0) {
            return status;
        }
    }
    const char* id = stream_->getID();
    // A stream without an identifier, null or empty, simply leaves the input name unset.
    if (id != nullptr && id[0] != '\0' &&
        !getMetadata()->hasRecordByTag(ZVI_TAG_IMAGE_INPUT_NAME)) {
        return writer.setInputName(id);
    }
    return 0;
}

// Builds the description in a local and stores it only after it has initialized, so a failure
// leaves the member as it was. The cipher of a locked image is attached here, although the lock is
// not opened until prepareDecoder. Exceptions are turned into a status and do not leave this
// method.
int32_t TG2ImageReader::createDescription(int32_t memoryUsage, int32_t streamUsage) {
    // Only a locked image's band headers are enciphered.
    TG2BandHeaderCipher* cipher = locked_ ? &lockCipher_ : nullptr;
    int32_t status = 0;
    try {
        auto description = std::make_unique<TG2FileDBInfo>(stream_, cipher, dithered_,
                                                           streamUsage == 2, memoryUsage == 4);
        status = description->initialize();
        if (status == 0) {
            description_ = std::move(description);
        }
    } catch (...) {
        status = zvStatusFromCurrentException(ZVI_STS_TessaraReaders_TG2InitError);
    }
    return status;
}

int32_t TG2ImageReader::initPixelProperties() {
    // The band count alone decides the color space. A count without a matching space yields the
    // NONE fallback and the image is refused.
    const ZVIColorSpace colorSpace =
        zvColorSpaceOfBandCount(description_->getBands(), ZVI_COLORSPACE_NONE);
    if (colorSpace == ZVI_COLORSPACE_NONE) {
        return zvReportStatus(ZVI_STS_TessaraReaders_UnsupportedColorSpace);
    }
    try {
        // Samples are always described as 8-bit unsigned, whatever the band count.
        ZVIPixel props(colorSpace, static_cast<uint16_t>(description_->getBands()),
                       ZVI_DATATYPE_UINT8);
        if (int32_t status = initGeoCoord(); status != 0) {
            return status;
        }
        return initFromMetadata(*getMetadata(), props, true, false);
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

// Coordinates from the metadata win; without them they are generated from this reader, whose
// dimensions initialize has set by then.
int32_t TG2ImageReader::initGeoCoord() {
    ZVIGeoCoord geoCoord;
    bool found = false;
    if (int32_t status = zvReadGeoCoordFromMetadata(*getMetadata(), geoCoord, &found);
        status != 0) {
        return status;
    }
    return found ? setGeoCoord(geoCoord) : setGeneratedGeoCoord(*this);
}

uint8_t TG2ImageReader::getNumLevels() const {
    if (description_ == nullptr) {
        return 0;
    }
    // Subtracts in 64 bits and clamps at 0 before narrowing. Levels 5 and offset 2 give 3; levels
    // 5 and offset 7 give 0, where a plain cast of -2 would give 254.
    const int64_t levels = int64_t{description_->getLevels()} - description_->getLevelOffset();
    return static_cast<uint8_t>(levels < 0 ? 0 : levels);
}

const char* TG2ImageReader::getInputName() const {
    return stream_ != nullptr ? stream_->getID() : nullptr;
}

// Turns the scene's magnification into a level and lets the description work out the rectangle and
// the level to read. The two results belong together, and beginDecode passes both on to the
// decoder.
int32_t TG2ImageReader::mapScene(const ZVIScene& scene, ZVIPixelRect* rect, int32_t* level) const {
    if (description_ == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    int32_t sceneLevel = 0;
    if (zvMagnificationToLevel(scene.getMagnification(), &sceneLevel) != 0) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    return description_->mapSceneToLevel(scene.toPixelRect(), sceneLevel, rect, level);
}

ZVStatus TG2ImageReader::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                      int32_t* height) const {
    int32_t level = 0;
    // Written as a negated range test so that a NaN magnification, for which both comparisons are
    // false, is rejected too. A reader without a description gives the same status.
    if (!(magnification >= getMinMagnification() && magnification <= getMaxMagnification()) ||
        zvMagnificationToLevel(magnification, &level) != 0 || description_ == nullptr) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    return description_->getLevelDimensions(level, width, height);
}

// Called at the start of each decode, but does its work only while there is no decoder. The lock
// is opened first, so a failed unlock leaves the decoder unset and the next call starts over.
int32_t TG2ImageReader::prepareDecoder() {
    if (decoder_ != nullptr) {
        return 0;
    }
    if (locked_) {
        // A failed unlock is tried again at the next decode, for example
        // once a password has been given.
        if (int32_t status = zvTG2Unlock(*getMetadata(), cipher_); status != 0) {
            return status;
        }
    }
    decoder_.reset(new (std::nothrow) TG2Decoder(description_, getInterruptDelegate()));
    if (decoder_ == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return decoder_->resetBuffers();
}

// The requested pixel properties are not looked at. The decoder is prepared before the scene is
// mapped, so a lock that cannot be opened is reported ahead of a magnification out of range.
ZVStatus TG2ImageReader::beginDecode(const ZVIPixel&, const ZVIScene& scene) {
    if (description_ == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (int32_t status = prepareDecoder(); status != 0) {
        return status;
    }
    ZVIPixelRect rect;
    int32_t level = 0;
    if (int32_t status = mapScene(scene, &rect, &level); status != 0) {
        return status;
    }
    return decoder_->beginDecode(rect, level, getStripHeight());
}

// Needs a successful beginDecode first, since the decoder is used without a null test. The scene
// is ignored because beginDecode has already given the decoder its rectangle and level.
ZVStatus TG2ImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene&) {
    return decoder_->decodeStrip(buffer);
}

// Ends the decode but keeps the decoder, so the next beginDecode reuses it without unlocking
// again.
ZVStatus TG2ImageReader::endDecode() {
    return decoder_->endDecode();
}

} // namespace Zenvarlabs
