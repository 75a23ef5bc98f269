/*
 * Turns one image of an open packet container into a reader: its header and metadata packets
 * become dimensions, pixel properties, magnification range and georeference, and strips are then
 * decoded on request. The three ways to initialise end in one routine, which opens the image
 * source first because the later steps read from it. The first decode adds a plane source and a
 * decoder tool on top of that source, and later decodes use them again. Each layer refers to the
 * one below it, so setting up goes upwards and tearing down goes downwards. Failures travel as
 * status codes, with 0 for success.
 */
#include "tessara/readers/TG3SingleImageReader.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPixelLookupTable.h"
#include "metadata/ZVIMetadataClassicalReader.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "metadata/ZVIMetadataTags.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVMath.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3FileCodes.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/container/TG3MetadataDirectory.h"
#include "tessara/planestore/TG3PlaneSource.h"
#include "tessara/planestore/TG3PlaneStore.h"
#include "tessara/tg3decoder/TG3DecoderTool.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// Metadata packet kinds of an image.
constexpr int32_t kClassicalMetadata = 1;
constexpr int32_t kXmpMetadata = 4;
constexpr int32_t kExifMetadata = 5;
constexpr int32_t kIccMetadata = 6;
constexpr int32_t kPhotoshopMetadata = 7;

// The upper magnification limit is taken from this level, while the lower one comes from the
// image's own number of levels. getDimensionsAtMagnification refuses anything outside the two.
constexpr int32_t kMaxMagnificationLevel = -20;

// Usages 3 and 4 share the full model. Any other value outside 1 to 4, 0 included, is an error and
// leaves the output untouched. createDecoder asks for the model, so this check is made at decode
// time and not during initialisation.
[[nodiscard]] int32_t memoryModelForUsage(int32_t memoryUsage, int32_t* model) {
    switch (memoryUsage) {
    case 1:
        *model = kTG3MemoryModelDefault;
        return 0;
    case 2:
        *model = kTG3MemoryModelPartial;
        return 0;
    case 3:
    case 4:
        *model = kTG3MemoryModelFull;
        return 0;
    default:
        return zvReportStatus(ZVI_STS_TessaraReaders_InvalidMemoryModel);
    }
}

// The file is attached to the status record between the reset and the end call, so the report can
// say which file failed; the same code is then returned to the caller.
[[nodiscard]] int32_t cannotOpen(const ZVFileSpec& file) {
    zvStatusDataReset(ZVI_STS_TessaraReaders_CannotOpenFile);
    zvStatusDataAddFileSpec(file);
    zvStatusDataEnd();
    return ZVI_STS_TessaraReaders_CannotOpenFile;
}

} // namespace

// A stream that is already open leaves the status at 0 and the flag false, so an inner scope does
// not close the stream under an outer one. A constructor cannot return a failure, so users have to
// check getStatus() before they read.
TG3ContainerStreamScope::TG3ContainerStreamScope(TG3FileSimpleContainer& container)
    : container_(container) {
    if (!container.getStream().isOpen()) {
        status_ = container.openStream();
        opened_ = status_ == 0;
    }
}

TG3ContainerStreamScope::~TG3ContainerStreamScope() {
    if (opened_) {
        // Opened for reading only: closing it cannot lose anything.
        (void)container_.closeStream();
    }
}

TG3SingleImageReader* TG3SingleImageReader::create() {
    return new (std::nothrow) TG3SingleImageReader(false);
}

TG3SingleImageReader::TG3SingleImageReader(bool decodesBandSubsets)
    : TessaraSingleImageReaderBase(decodesBandSubsets) {}

TG3SingleImageReader::~TG3SingleImageReader() {
    // The tool reads through the plane source, which reads through the image
    // source and the container; they go in that order.
    tool_.reset();
    // Resetting the tool drops the reader's reference to it. The owned stream goes last because
    // the container was built on it. The members are declared in the opposite order, so keep both
    // orders in step when adding a layer.
    planeSource_.reset();
    imageSource_.reset();
    ownedContainer_.reset();
    ownedStream_.reset();
}

// The pointer leads into the image source and is valid only as long as that source. This getter
// and those down to isLocked() test their pointer first, so they can be called on a reader that is
// not initialised and then give null, 0 or false.
const TG3ImageInfo* TG3SingleImageReader::getImageInfo() const {
    return imageSource_ != nullptr ? &imageSource_->getImageInfo() : nullptr;
}

int32_t TG3SingleImageReader::getBlockSize() const {
    return imageSource_ != nullptr ? imageSource_->getImageInfo().subblockSize : 0;
}

bool TG3SingleImageReader::isOptimizable() const {
    return imageSource_ != nullptr && imageSource_->getImageInfo().optimizable;
}

bool TG3SingleImageReader::hasTG2Data() const {
    return container_ != nullptr && container_->hasEmbeddedTG2();
}

// This is a property of the container, not of this image: one image in the list gives false, two
// give true.
bool TG3SingleImageReader::isTiled() const {
    return container_ != nullptr && container_->getImageList().size() > 1;
}

bool TG3SingleImageReader::hasColorTransform() const {
    return imageSource_ != nullptr && imageSource_->getImageInfo().colorTransform > 1;
}

// The count is narrowed to 8 bits, so it has to stay at or below 255 to come through unchanged.
uint8_t TG3SingleImageReader::getNumLevels() const {
    return imageSource_ != nullptr ? static_cast<uint8_t>(imageSource_->getNumLevels()) : 0;
}

bool TG3SingleImageReader::isLocked() const {
    return imageSource_ != nullptr && imageSource_->getImageInfo().locked;
}

// The requested count goes to the tool when createDecoder makes it. From then on the answer is the
// tool's own count; before that it is the requested value, -1 unless it was set.
int32_t TG3SingleImageReader::getNumThreads() const {
    return tool_ ? tool_->getThreadCount() : threadCount_;
}

const char* TG3SingleImageReader::getInputName() const {
    return container_ != nullptr ? container_->getID() : nullptr;
}

// The base class keeps the delegate so that createDecoder can hand it to a tool made later; a tool
// that exists already has to be told here. The interrupt delegate works the same way.
void TG3SingleImageReader::setProgressDelegate(ZVIProgressDelegate* delegate) {
    TessaraSingleImageReaderBase::setProgressDelegate(delegate);
    if (tool_) {
        tool_->setProgressDelegate(delegate);
    }
}

void TG3SingleImageReader::setInterruptDelegate(ZVIInterruptDelegate* delegate) {
    TessaraSingleImageReaderBase::setInterruptDelegate(delegate);
    if (tool_) {
        tool_->setInterruptDelegate(delegate);
    }
}

// The world file stream belongs to this call and is freed on return, so it can be used only during
// initialisation. The image stream, in contrast, is handed over to the reader.
int32_t TG3SingleImageReader::initializeFromFile(const ZVFileSpec& file, int32_t imageId,
                                                 bool useWorldFile, int32_t memoryUsage,
                                                 int32_t streamUsage) {
    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStream(file, "rb"));
    if (stream == nullptr) {
        return cannotOpen(file);
    }
    const std::unique_ptr<ZVIOStreamInf> worldFile = zvOpenWorldFileStream(file, useWorldFile);
    return initializeOwned(std::move(stream), nullptr, imageId, worldFile.get(), memoryUsage,
                           streamUsage);
}

int32_t TG3SingleImageReader::initializeFromStream(ZVIOStreamInf* stream, int32_t imageId,
                                                   ZVIOStreamInf* worldFile, int32_t memoryUsage,
                                                   int32_t streamUsage) {
    // initializeOwned dereferences the borrowed stream when no owned one is given, so null has to
    // be stopped here.
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    return initializeOwned(nullptr, stream, imageId, worldFile, memoryUsage, streamUsage);
}

int32_t TG3SingleImageReader::initializeOwned(std::unique_ptr<ZVIOStreamInf> stream,
                                              ZVIOStreamInf* borrowed, int32_t imageId,
                                              ZVIOStreamInf* worldFile, int32_t memoryUsage,
                                              int32_t streamUsage) {
    // Exactly one of the two streams is set. The reference is taken before the owned pointer is
    // moved into the member; the move leaves the stream object where it is, so the reference stays
    // valid to the end of the method.
    ZVIOStreamInf& source = stream != nullptr ? *stream : *borrowed;
    auto container = std::unique_ptr<TG3FileSimpleContainer>(
        new (std::nothrow) TG3FileSimpleContainer(source, streamUsage == 2));
    if (container == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Nothing has been stored in the reader yet, so a failure here leaves it unchanged and the
    // locals free the container before its stream.
    if (int32_t status = container->open(); status != 0) {
        return status;
    }
    // The reader keeps what it owns from here on, so that a failure below
    // frees it with the reader in the right order.
    ownedStream_ = std::move(stream);
    ownedContainer_ = std::move(container);
    int32_t status =
        initialize(nullptr, ownedContainer_.get(), imageId, worldFile, memoryUsage, streamUsage);
    // The image source refers to the container and the container to the stream, so they are undone
    // in that order. Clearing the borrowed pointer as well keeps the getters from reaching a freed
    // container.
    if (status != 0) {
        imageSource_.reset();
        container_ = nullptr;
        ownedContainer_.reset();
        ownedStream_.reset();
        return status;
    }
    const char* id = source.getID();
    // A name already in the metadata wins over the stream's id, and an empty id adds nothing. A
    // failure to write the name is returned, but the reader keeps its container and image source.
    if (id != nullptr && id[0] != '\0' &&
        !getMetadata()->hasRecordByTag(ZVI_TAG_IMAGE_INPUT_NAME)) {
        status =
            ZVIMetadataWriteAccessor(mutableMetadata()).setString(ZVI_TAG_IMAGE_INPUT_NAME, id);
    }
    return status;
}

int32_t TG3SingleImageReader::initialize(ZVIImageStageManager* manager,
                                         TG3FileSimpleContainer* container, int32_t imageId,
                                         ZVIOStreamInf* worldFile, int32_t memoryUsage,
                                         int32_t streamUsage) {
    if (container == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // Both members are set before anything else because openImageSource and readMetadata take no
    // arguments and work from them.
    container_ = container;
    imageId_ = imageId;
    if (int32_t status = ZVIGeoImageReader::init(false); status != 0) {
        return status;
    }
    const TG3FileVersion version = container->getVersion();
    // The header bytes are put together from the version the container has already parsed, so the
    // stream is not read again for them.
    const uint8_t header[TessaraFileHeader::kSize] = {
        't', 's', 'r', 'a', version.major, version.minor, version.micro, version.letter};
    if (int32_t status = TessaraImageReaderInterface::init(memoryUsage, streamUsage, header);
        status != 0) {
        return status;
    }
    if (int32_t status = setStageManager(manager); status != 0) {
        return status;
    }

    // From here each step runs only if all before it succeeded, and the first failure is the one
    // returned. Metadata comes before the pixel properties and the georeference because both look
    // there for their values.
    int32_t status = openImageSource();
    if (status == 0) {
        status = readMetadata();
    }
    if (status == 0) {
        status = setDimensions(static_cast<uint32_t>(imageSource_->getWidth()),
                               static_cast<uint32_t>(imageSource_->getHeight()));
    }
    if (status == 0) {
        status = initPixelProperties();
    }
    if (status == 0) {
        status = setMagnification(zvLevelToMagnification(getNumLevels()),
                                  zvLevelToMagnification(kMaxMagnificationLevel));
    }
    if (status == 0) {
        status = initGeoCoord(worldFile);
    }
    if (status == 0) {
        // The image properties are taken out of the metadata last, since the steps above still
        // read from it.
        status = ZVIMetadataWriteAccessor(mutableMetadata()).removeImageProperties();
    }
    return status;
}

// A source that fails to open is dropped again, so here a non-null imageSource_ means an open one.
// The getters and createDecoder rely on that and test only the pointer.
int32_t TG3SingleImageReader::openImageSource() {
    imageSource_.reset(new (std::nothrow) TG3FileSimpleImageSource(*container_, imageId_));
    if (imageSource_ == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const int32_t status = imageSource_->open();
    if (status != 0) {
        imageSource_.reset();
    }
    return status;
}

int32_t TG3SingleImageReader::readMetadata() {
    if (container_ == nullptr || getMetadata() == nullptr) {
        return zvReportStatus(ZVI_STS_TessaraKernel_BadContext);
    }
    ZVIOStreamInf* packet = nullptr;
    int32_t status = copyPacketToStream(kClassicalMetadata, &packet);
    // The raw pointer gets an owner before the status is looked at, so every way out frees the
    // stream. An image without a classical packet gives null with status 0, which ends the method
    // as a success with the metadata unchanged.
    const std::unique_ptr<ZVIOStreamInf> memory(packet);
    if (status != 0 || memory == nullptr) {
        return status;
    }
    // The read status is kept aside so that the two blobs are still moved out after a failed read.
    // At the end a read error takes precedence over a blob error.
    const int32_t readStatus = ZVIMetadataClassicalReader(mutableMetadata(), memory.get()).read();
    // The two binary blocks are answered as streams, not as metadata.
    status = takeBlob(ZVI_TAG_ICC_Profile, &iccProfile_);
    if (status == 0) {
        status = takeBlob(ZVI_TAG_PShop_ImageResources, &photoshop_);
    }
    return readStatus != 0 ? readStatus : status;
}

// The blob is cleared first, so reading the metadata again cannot leave old bytes behind. A
// missing record is a success with no blob.
int32_t TG3SingleImageReader::takeBlob(int32_t tag, Blob* blob) {
    blob->reset();
    ZVIMetadataDatabase* database = mutableMetadata();
    const ZVIMetadataRecord* record = nullptr;
    if (database->getRecordByTag(tag, &record) != 0 || record == nullptr) {
        return 0;
    }
    uint32_t numDims = 0;
    const uint32_t* dims = nullptr;
    const void* data = record->getArrayData(&numDims, &dims);
    const uint32_t size = record->getDataSize();
    // The bytes are copied before the record that holds them is removed. An empty record is
    // removed too but sets no blob, so getMetadataStream then falls back on the packet. When
    // memory runs out, the record stays in the metadata.
    if (data != nullptr && size > 0) {
        try {
            const auto* bytes = static_cast<const uint8_t*>(data);
            blob->emplace(bytes, bytes + size);
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    return database->removeRecordByTag(tag);
}

int32_t TG3SingleImageReader::initPixelProperties() {
    const TG3ImageInfo& info = imageSource_->getImageInfo();
    const auto colorSpace = static_cast<ZVIColorSpace>(zvTG3ColorSpaceFromCode(info.colorSpace));
    if (colorSpace == ZVI_COLORSPACE_NONE) {
        return zvReportStatus(ZVI_STS_TessaraReaders_UnsupportedColorSpace);
    }
    const auto dataType = static_cast<ZVIDataType>(zvTG3DataTypeFromCode(info.dataType));
    if (dataType == ZVI_DATATYPE_NONE) {
        return zvReportStatus(ZVI_STS_TessaraReaders_UnsupportedDataType);
    }
    // Extra bands are allowed, missing ones are not: with a colour space of 3 bands, an image of 4
    // passes and an image of 2 is refused.
    if (info.numBands < zvColorSpaceBandCount(colorSpace)) {
        return zvReportStatus(ZVI_STS_Core_ColorSpaceBandsMismatch);
    }
    try {
        ZVIPixel props(colorSpace, info.numBands, dataType);
        const ZVIMetadataAccessor accessor(getMetadata());
        // The layout starts from the image header and is then given to the metadata accessor. The
        // pixels below are copied from it only afterwards, so they share whatever layout this call
        // leaves.
        if (int32_t status = accessor.getPixelProps(props); status != 0) {
            return status;
        }
        ZVIPixel minimum(props);
        ZVIPixel maximum(props);
        // A nonzero status here is not an error; it selects the default range, which a derived
        // class can override.
        if (accessor.getDynamicRange(minimum, maximum) != 0) {
            defaultDynamicRange(info, &minimum, &maximum);
        }
        if (int32_t status = setPixelProps(props); status != 0) {
            return status;
        }
        if (int32_t status = setDynamicRange(minimum, maximum); status != 0) {
            return status;
        }
        ZVIPixel background(props);
        // The metadata's background comes first and the image source's is the substitute. The
        // no-data pixel below follows the same order.
        const ZVIPixel* backgroundPixel = accessor.getBackgroundPixel(background) == 0
                                              ? &background
                                              : imageSource_->getBackgroundPixel();
        if (int32_t status = setBackgroundPixel(backgroundPixel); status != 0) {
            return status;
        }
        ZVIPixel noData(props);
        const ZVIPixel* noDataPixel =
            accessor.getNoDataPixel(noData) == 0 ? &noData : imageSource_->getNoDataPixel();
        if (int32_t status = setNoDataPixel(noDataPixel); status != 0) {
            return status;
        }
        std::unique_ptr<ZVIPixelLookupTable> table;
        if (int32_t status = accessor.getPixelLookupTable(props, &table); status != 0) {
            return status;
        }
        return setPixelLookupTable(table.get());
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

void TG3SingleImageReader::defaultDynamicRange(const TG3ImageInfo& info, ZVIPixel* minimum,
                                               ZVIPixel* maximum) const {
    // The minimum serves as both the layout to follow and an output, so the layout is copied
    // before the call writes to it.
    const ZVIPixel layout(*minimum);
    zvDeclaredDynamicRange(layout, info.minSampleValue, info.maxSampleValue, minimum, maximum);
}

int32_t TG3SingleImageReader::initGeoCoord(ZVIOStreamInf* worldFile) {
    try {
        ZVIGeoCoord geoCoord;
        bool found = false;
        if (int32_t status = zvReadGeoCoordFromMetadata(*getMetadata(), geoCoord, &found);
            status != 0) {
            return status;
        }
        // A georeference from the image source replaces the one found in the metadata. One is
        // generated only when neither exists.
        if (imageSource_->hasGeoCoord()) {
            imageSource_->getGeoCoord(&geoCoord);
            found = true;
        }
        int32_t status = found ? setGeoCoord(geoCoord) : setGeneratedGeoCoord(*this);
        // The world file is read after a coordinate has been set, so it has the last word. Only
        // the status is passed on; the flag is not looked at.
        if (status == 0 && worldFile != nullptr) {
            bool read = false;
            status = readWorldFileFromStream(worldFile, &read, false);
        }
        return status;
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus TG3SingleImageReader::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                            int32_t* height) const {
    int32_t level = 0;
    // The range test is written as a negation so that NaN is refused: both comparisons are false
    // for it, and the negation makes the condition true. A reader without an image source gives
    // the same status.
    if (!(magnification >= getMinMagnification() && magnification <= getMaxMagnification()) ||
        zvMagnificationToLevel(magnification, &level) != 0 || imageSource_ == nullptr) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    return imageSource_->getDimensionsAtLevel(level, width, height);
}

ZVStatus TG3SingleImageReader::copyBlobToStream(const std::vector<uint8_t>& bytes,
                                                ZVIOStreamInf** stream) {
    // The stream owns its copy, so it stays valid after the reader is gone.
    std::unique_ptr<ZVIOMemStream> memory(new (std::nothrow) ZVIOMemStream());
    if (memory == nullptr || memory->initialize(bytes.size()) != 0) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The blobs are filled by takeBlob from a 32-bit size, so the cast loses nothing. The final
    // seek lets the caller read from the first byte. A failure in any of the three calls is
    // reported as out of memory.
    if (memory->open() != 0 ||
        memory->write(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size() ||
        memory->seek(0, ZVIO_SEEK_START) != 0) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    *stream = memory.release();
    return 0;
}

ZVStatus TG3SingleImageReader::copyPacketToStream(int32_t kind, ZVIOStreamInf** stream) const {
    TG3MetadataDirectory* directory =
        container_ != nullptr ? container_->getMetadataDirectory() : nullptr;
    const TG3MetadataDesc desc{kind, 0, imageId_};
    // A missing packet is a success that does not touch the output, so callers must set their
    // pointer to null beforehand, as readMetadata and getMetadataStream do.
    if (directory == nullptr || !directory->hasMetadata(desc)) {
        return 0;
    }
    std::unique_ptr<ZVIOStreamInf> memory(zvCreateDynamicMemStream());
    if (memory == nullptr) {
        return zvReportStatus(ZVI_STS_TessaraReaders_MetadataRead);
    }
    int32_t status = 0;
    {
        // The block ends the scope as soon as the copy is done, so a stream opened just for this
        // packet is closed before the rest, which needs only the memory copy.
        const TG3ContainerStreamScope scope(*container_);
        status = scope.getStatus();
        if (status == 0) {
            status = directory->copyMetadataToStream(desc, *memory);
        }
    }
    if (status == 0) {
        status = memory->seek(0, ZVIO_SEEK_START);
    }
    if (status != 0) {
        return status;
    }
    *stream = memory.release();
    return 0;
}

ZVStatus TG3SingleImageReader::getMetadataStream(const char* name, ZVIOStreamInf** stream) const {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *stream = nullptr;
    // A null name is treated like an unknown one: status 0 and a null stream. The comparisons
    // below are case-sensitive, so "XMP" is unknown as well.
    if (name == nullptr) {
        return 0;
    }
    if (std::strcmp(name, "xmp") == 0) {
        return copyPacketToStream(kXmpMetadata, stream);
    }
    if (std::strcmp(name, "exif") == 0) {
        return copyPacketToStream(kExifMetadata, stream);
    }
    if (std::strcmp(name, "iccprofile") == 0) {
        // The profile moved out of the classical metadata is preferred, and the separate packet is
        // used only without it. The photoshop block is chosen in the same way.
        return iccProfile_ ? copyBlobToStream(*iccProfile_, stream)
                           : copyPacketToStream(kIccMetadata, stream);
    }
    if (std::strcmp(name, "photoshop") == 0) {
        return photoshop_ ? copyBlobToStream(*photoshop_, stream)
                          : copyPacketToStream(kPhotoshopMetadata, stream);
    }
    return 0;
}

int32_t TG3SingleImageReader::createDecoder() {
    if (tool_) {
        return 0;
    }
    int32_t model = 0;
    if (int32_t status = memoryModelForUsage(getMemoryUsage(), &model); status != 0) {
        return status;
    }
    if (imageSource_ == nullptr) {
        return zvReportStatus(ZVI_STS_TessaraKernel_BadContext);
    }
    // The plane source is stored once it is open and stays even if making the tool fails below, so
    // the next attempt only has to make the tool.
    if (planeSource_ == nullptr) {
        auto planeSource = std::unique_ptr<TG3FileSimplePlaneSource>(
            new (std::nothrow) TG3FileSimplePlaneSource(*imageSource_, model));
        if (planeSource == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        if (int32_t status = planeSource->open(); status != 0) {
            return status;
        }
        planeSource_ = std::move(planeSource);
    }
    ZVIRef<TG3FileSimpleDecoderTool> tool(TG3FileSimpleDecoderTool::create());
    if (!tool) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (int32_t status = tool->initialize(*planeSource_, threadCount_); status != 0) {
        return status;
    }
    if (int32_t status = tool->setStripHeight(getStripHeight()); status != 0) {
        return status;
    }
    tool->setProgressDelegate(getProgressDelegate());
    tool->setInterruptDelegate(getInterruptDelegate());
    // The tool is stored only after every setup step has succeeded. A failure above leaves the
    // member null, and the next decode tries again instead of using a half-prepared tool.
    tool_ = std::move(tool);
    return 0;
}

ZVStatus TG3SingleImageReader::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    if (int32_t status = createDecoder(); status != 0) {
        return status;
    }
    // The tool outlives a single decode, and the reader's strip height may have changed since it
    // was made, so the height is passed on before each read begins.
    if (int32_t status = tool_->setStripHeight(getStripHeight()); status != 0) {
        return status;
    }
    return tool_->beginRead(props, scene);
}

ZVStatus TG3SingleImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    // Only beginDecode makes the tool, so a strip asked for before any successful begin is refused
    // here. endDecode has the same guard.
    if (!tool_) {
        return zvReportStatus(ZVI_STS_TessaraKernel_BadContext);
    }
    return tool_->readStrip(buffer, stripScene);
}

ZVStatus TG3SingleImageReader::endDecode() {
    if (!tool_) {
        return zvReportStatus(ZVI_STS_TessaraKernel_BadContext);
    }
    // This ends the read but keeps the tool and the plane source for the next decode.
    return tool_->endRead();
}

} // namespace Zenvarlabs
