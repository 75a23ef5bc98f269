#include "j2k/JPCReader.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "j2k/J2KMessageHold.h"
#include "j2k/J2KWorkerTask.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "metadata/ZVIMetadataTags.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVMath.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <string>
#include <utility>

namespace Zenvarlabs {

namespace {

// ceil(value / 2^level) for the non-negative grid coordinates.
uint32_t reduceUp(uint32_t value, uint32_t level) {
    return static_cast<uint32_t>((uint64_t(value) + (uint64_t(1) << level) - 1) >> level);
}

// The image's pixels are the samples of its components, all on component
// 0's grid: the reference grid divided by the components' subsampling.
struct PixelGrid {
    uint32_t x0 = 0; // the image area on that grid
    uint32_t y0 = 0;
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t dx = 1;
    uint32_t dy = 1;

    explicit PixelGrid(const J2KCodestreamInfo& info) {
        const J2KComponentInfo& c = info.components[0];
        x0 = c.x0;
        y0 = c.y0;
        x1 = c.x0 + c.width;
        y1 = c.y0 + c.height;
        dx = c.dx;
        dy = c.dy;
    }
    uint32_t widthAt(uint32_t level) const { return reduceUp(x1, level) - reduceUp(x0, level); }
    uint32_t heightAt(uint32_t level) const { return reduceUp(y1, level) - reduceUp(y0, level); }
};

// How a channel's samples become output samples: through a palette column
// (indices clipped to its entries), then scaled from depth to precision bits.
struct SampleMapping {
    const int32_t* palette = nullptr;
    int32_t entries = 0;
    uint32_t depth = 0;
    uint32_t precision = 0;
    bool isSigned = false;

    int32_t operator()(int32_t v) const {
        if (palette != nullptr) {
            v = palette[std::clamp(v, 0, entries - 1)];
        }
        if (precision > depth) {
            return static_cast<int32_t>(int64_t(v) * (int64_t(1) << (precision - depth)));
        }
        const uint32_t shift = depth - precision;
        const int64_t rounded = (int64_t(v) + (int64_t(1) << shift >> 1)) >> shift;
        const int64_t high =
            isSigned ? (int64_t(1) << (precision - 1)) - 1 : (int64_t(1) << precision) - 1;
        const int64_t low = isSigned ? -(int64_t(1) << (precision - 1)) : 0;
        return static_cast<int32_t>(std::clamp(rounded, low, high));
    }
};

// Rows [row, row + rows) of a window's component, its columns [col, col +
// cols), into the buffer's band from its row outRow on: from the decoder's
// samples, or from the window kept narrow through a line of `scratch`.
template <typename T>
void copyRows(const J2KDecodedComponent& c, const J2KDecodedBlock* narrow, std::size_t component,
              const SampleMapping& map, uint32_t col, uint32_t row, uint32_t cols, uint32_t rows,
              void* out, uint32_t outRow, uint32_t strideSamples, std::vector<int32_t>* scratch) {
    T* target = static_cast<T*>(out) + std::size_t(outRow) * strideSamples;
    const bool plain = map.palette == nullptr && map.precision == map.depth;
    for (uint32_t r = 0; r < rows; ++r) {
        const int32_t* in = nullptr;
        if (narrow != nullptr) {
            narrow->read(component, col, row + r, cols, scratch->data());
            in = scratch->data();
        } else {
            in = c.samples + std::size_t(row + r) * c.width + col;
        }
        T* line = target + std::size_t(r) * strideSamples;
        if (plain) {
            for (uint32_t i = 0; i < cols; ++i) {
                line[i] = static_cast<T>(in[i]);
            }
        } else {
            for (uint32_t i = 0; i < cols; ++i) {
                line[i] = static_cast<T>(map(in[i]));
            }
        }
    }
}

// The window's samples stored as narrow as they allow (a byte for 8-bit
// data, a quarter of the decoder's), the components at once on the task
// scheduler's threads, the decoder's samples freed; null, the window left as
// it is, when memory cannot be had for them.
std::unique_ptr<J2KDecodedBlock> narrowed(std::vector<J2KDecodedComponent>* window) {
    std::unique_ptr<J2KDecodedBlock> block(new (std::nothrow) J2KDecodedBlock());
    if (!block || !block->setComponents(window->size())) {
        return nullptr;
    }
    std::atomic<bool> failed{false};
    auto job = [&](uint32_t i) {
        const J2KDecodedComponent& c = (*window)[i];
        if (!block->store(i, c.samples, c.width, c.height, c.precision, c.isSigned)) {
            failed.store(true);
        }
    };
    tbb::task_group group;
    std::atomic<uint32_t> finished{0};
    const auto components = static_cast<uint32_t>(window->size());
    uint32_t posted = 1;
    try {
        for (; posted < components; ++posted) {
            group.run(J2KWorkerTask<decltype(job)>{&job, &finished, posted});
        }
    } catch (const std::bad_alloc&) {
        // The calling thread stores the rest.
    }
    for (uint32_t i = posted; i < components; ++i) {
        job(i);
    }
    if (components > 0) {
        job(0);
    }
    group.wait();
    // Pairs with the workers' release: what they stored is visible from here on.
    (void)finished.load(std::memory_order_acquire);
    if (failed.load()) {
        return nullptr;
    }
    for (J2KDecodedComponent& c : *window) {
        c.releaseSamples();
        std::vector<int32_t>().swap(c.storage);
    }
    return block;
}

} // namespace

// The window decoded ahead on a worker thread: while it is pending, the
// worker alone uses the codestream, whose messages are held until the window
// is taken.
struct JPCReader::ReadAhead {
    tbb::task_group task;
    // Counts the worker's job done (J2KWorkerTask.h).
    std::atomic<uint32_t> handOver{0};
    bool pending = false;
    J2KCodestream* codestream = nullptr;
    J2KRestrictions restrictions;
    uint32_t row0 = 0;
    uint32_t end = 0;
    ZVStatus status = ZVI_STS_Success;
    std::vector<J2KDecodedComponent> window;
    // Its samples, kept narrow until the reader takes it.
    std::unique_ptr<J2KDecodedBlock> block;
    J2KMessageHold messages;

    ~ReadAhead() { task.wait(); }
    // The worker's job: the decode of the window.
    void operator()(uint32_t) {
        status = codestream->decode(restrictions, &window);
        if (status == ZVI_STS_Success) {
            block = narrowed(&window);
        }
    }
};

JPCReader::JPCReader() : ZVIGeoImageReader(false) {
    codestream_.setMessageSink(&sink_);
}

JPCReader::~JPCReader() = default;

JPCReader* JPCReader::create() {
    return new (std::nothrow) JPCReader();
}

const char* JPCReader::getInputName() const {
    return path_.c_str();
}

ZVStatus JPCReader::initialize(const ZVFileSpec& spec, bool useWorldFile) {
    return initialize(spec, useWorldFile, true, -1.0f);
}

ZVStatus JPCReader::initialize(const ZVFileSpec& spec, bool useWorldFile, bool persistent,
                               float rate) {
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (spec.isEmpty() || !spec.exists()) {
        return zvReportStatus(ZVI_STS_J2K_FileNotFound);
    }
    try {
        path_ = spec.getPath();
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    stream_.reset(zvOpenFileStream(spec, "rb"));
    if (!stream_) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    if (ZVStatus status = openCodestream(0, useWorldFile, persistent, rate);
        status != ZVI_STS_Success) {
        return status;
    }
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    if (ZVStatus status = metadata.setInputName(path_.c_str()); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = addIccProfileRecord(); status != ZVI_STS_Success) {
        return status;
    }
    bool found = false;
    return readWorldFile(spec, &found, true);
}

namespace {

// A JP2 file whose image header box and size marker disagree is refused: the
// decoder would allocate for the one and the file was written for the other.
[[nodiscard]] ZVStatus checkImageHeader(const J2KHeaderBoxes& header,
                                        const J2KCodestreamInfo& info) {
    if (!header.hasImageHeader) {
        return ZVI_STS_Success;
    }
    const uint32_t width = info.x1 - info.x0;
    const uint32_t height = info.y1 - info.y0;
    const auto components = static_cast<uint32_t>(info.components.size());
    if (header.imageWidth == width && header.imageHeight == height &&
        header.imageComponents == components) {
        return ZVI_STS_Success;
    }
    zvStatusDataReset(ZVI_STS_J2K_HeaderMismatch);
    zvStatusDataAddUint(header.imageWidth);
    zvStatusDataAddUint(header.imageHeight);
    zvStatusDataAddUint(header.imageComponents);
    zvStatusDataAddUint(width);
    zvStatusDataAddUint(height);
    zvStatusDataAddUint(components);
    zvStatusDataEnd();
    return ZVI_STS_J2K_HeaderMismatch;
}

} // namespace

ZVStatus JPCReader::openCodestream(uint32_t index, bool useWorldFile, bool persistent,
                                   double rate) {
    J2KFormatKind kind = ZV_J2K_FORMAT_NONE;
    if (ZVStatus status = zvDetectJpeg2000Format(stream_.get(), &kind); status != ZVI_STS_Success) {
        return status;
    }
    uint64_t offset = 0;
    uint64_t length = 0;
    // Nothing of a file opened before stays: a bare codestream has no boxes.
    isFamily_ = false;
    structure_ = J2KFileStructure();
    header_ = J2KHeaderBoxes();
    if (kind == ZV_J2K_FORMAT_FAMILY) {
        isFamily_ = true;
        if (ZVStatus status = zvParseJ2KBoxes(stream_.get(), &structure_);
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = zvReadJ2KHeaderBoxes(stream_.get(), structure_, &header_);
            status != ZVI_STS_Success) {
            return status;
        }
        if (index >= structure_.codestreams.size()) {
            return zvReportStatus(ZVI_STS_J2K_BadCodestreamIndex);
        }
        offset = structure_.codestreams[index].offset;
        length = structure_.codestreams[index].length;
    } else if (kind == ZV_J2K_FORMAT_CODESTREAM) {
        if (index != 0) {
            return zvReportStatus(ZVI_STS_J2K_BadCodestreamIndex);
        }
        const int64_t size = zvStreamGetSize(stream_.get());
        if (size < 0) {
            return zvReportStatus(ZVI_STS_J2K_ReadError);
        }
        length = static_cast<uint64_t>(size);
    } else {
        return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
    }
    if (ZVStatus status = codestream_.open(stream_.get(), offset, length);
        status != ZVI_STS_Success) {
        return status;
    }
    // The image header box describes the first codestream (a JPX file's
    // others may have headers of their own).
    if (index == 0) {
        if (ZVStatus status = checkImageHeader(header_, codestream_.info());
            status != ZVI_STS_Success) {
            return status;
        }
    }
    // The file stays closed between reads.
    (void)stream_->close();
    persistent_ = persistent;
    if (rate > 0) {
        // Bits per pixel of the largest component, as bytes.
        const J2KCodestreamInfo& info = codestream_.info();
        uint64_t width = 0, height = 0;
        for (const J2KComponentInfo& c : info.components) {
            width = std::max<uint64_t>(width, c.width);
            height = std::max<uint64_t>(height, c.height);
        }
        codestream_.setByteLimit(
            static_cast<uint64_t>(rate * 0.125 * double(width) * double(height)));
    }
    if (ZVStatus status = init(useWorldFile); status != ZVI_STS_Success) {
        return status;
    }
    return setUpImage();
}

ZVStatus JPCReader::addIccProfileRecord() {
    if (header_.iccProfile.empty()) {
        return ZVI_STS_Success;
    }
    return ZVIOverrideMetadataData::getMetadata()->add(
        ZVIMetadataRecord(ZVI_TAG_ICC_Profile, ZVI_MD_UINT8, header_.iccProfile.data(),
                          static_cast<uint32_t>(header_.iccProfile.size())));
}

ZVStatus JPCReader::setUpImage() {
    const J2KCodestreamInfo& info = codestream_.info();
    if (info.components.size() > 65535) {
        return zvReportStatus(ZVI_STS_J2K_UnsupportedColorSpace);
    }
    const J2KComponentInfo& first = info.components[0];
    for (const J2KComponentInfo& c : info.components) {
        if (c.precision != first.precision || c.isSigned != first.isSigned || c.dx != first.dx ||
            c.dy != first.dy || c.x0 != first.x0 || c.y0 != first.y0 || c.width != first.width ||
            c.height != first.height) {
            return zvReportStatus(ZVI_STS_J2K_IrregularBands);
        }
    }
    ZVIColorSpace space = ZVI_COLORSPACE_NONE;
    uint32_t depth = 0;
    bool isSigned = false;
    if (ZVStatus status = setUpChannels(&space, &depth, &isSigned); status != ZVI_STS_Success) {
        return status;
    }
    ZVIDataType type = ZVI_DATATYPE_NONE;
    if (depth == 0 || depth > 16) {
        return zvReportStatus(ZVI_STS_J2K_UnsupportedDataType);
    }
    if (depth <= 8) {
        type = isSigned ? ZVI_DATATYPE_SINT8 : ZVI_DATATYPE_UINT8;
    } else {
        type = isSigned ? ZVI_DATATYPE_SINT16 : ZVI_DATATYPE_UINT16;
    }
    bitDepth_ = depth;
    precision_ = depth;
    isSigned_ = isSigned;
    const auto bands = static_cast<uint16_t>(channels_.size());
    ZVIPixel props(space, bands, type);
    for (uint16_t band = 0; band < bands; ++band) {
        props.getSample(band).setPrecision(depth);
    }
    if (ZVStatus status = setPixelProps(props); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setDimensions(first.width, first.height); status != ZVI_STS_Success) {
        return status;
    }
    numLayers_ = info.numLayers;
    // The smallest scale keeps at least 16 pixels each way.
    const PixelGrid grid(info);
    uint32_t level = info.numLevels;
    while (level > 1 && (grid.widthAt(level) < 16 || grid.heightAt(level) < 16)) {
        --level;
    }
    if (ZVStatus status = setMagnification(zvLevelToMagnification(int32_t(level)), 1.0);
        status != ZVI_STS_Success) {
        return status;
    }
    return setGeneratedGeoCoord(*this);
}

namespace {

// The colour model a colour box names, by its number of colour bands; NONE
// when it names none this reader knows.
ZVIColorSpace namedColorSpace(const J2KHeaderBoxes& header) {
    if (header.colourMethod == ZV_J2K_COLOUR_ENUMERATED) {
        switch (header.enumeratedSpace) {
        case ZV_J2K_CS_SRGB:
        case ZV_J2K_CS_E_SRGB:
        case ZV_J2K_CS_ROMM_RGB:
            return ZVI_COLORSPACE_RGB;
        case ZV_J2K_CS_GREYSCALE:
            return ZVI_COLORSPACE_GRAY;
        case ZV_J2K_CS_CMY:
            return ZVI_COLORSPACE_CMY;
        case ZV_J2K_CS_CMYK:
            return ZVI_COLORSPACE_CMYK;
        default:
            return ZVI_COLORSPACE_MULTISPECTRAL;
        }
    }
    if (header.colourMethod == ZV_J2K_COLOUR_RESTRICTED_ICC ||
        header.colourMethod == ZV_J2K_COLOUR_ANY_ICC) {
        // The profile's data colour space, bytes 16-19 of its header.
        const std::vector<uint8_t>& icc = header.iccProfile;
        const std::string signature =
            icc.size() >= 20 ? std::string(icc.begin() + 16, icc.begin() + 20) : std::string();
        if (signature == "RGB ") {
            return ZVI_COLORSPACE_RGB;
        }
        if (signature == "GRAY") {
            return ZVI_COLORSPACE_GRAY;
        }
        return ZVI_COLORSPACE_MULTISPECTRAL;
    }
    return ZVI_COLORSPACE_NONE;
}

ZVIColorSpace spaceByCount(std::size_t bands) {
    return bands == 1   ? ZVI_COLORSPACE_GRAY
           : bands == 3 ? ZVI_COLORSPACE_RGB
                        : ZVI_COLORSPACE_MULTISPECTRAL;
}

uint32_t colourBands(ZVIColorSpace space) {
    switch (space) {
    case ZVI_COLORSPACE_GRAY:
        return 1;
    case ZVI_COLORSPACE_RGB:
    case ZVI_COLORSPACE_CMY:
        return 3;
    case ZVI_COLORSPACE_CMYK:
        return 4;
    default:
        return 0; // any count
    }
}

} // namespace

ZVStatus JPCReader::setUpChannels(ZVIColorSpace* space, uint32_t* depth, bool* isSigned) {
    const J2KCodestreamInfo& info = codestream_.info();
    const auto components = static_cast<uint32_t>(info.components.size());
    std::vector<Channel> base;
    try {
        // The component mapping, through the palette where it says so.
        if (!header_.mapping.empty()) {
            for (const J2KChannelMapping& m : header_.mapping) {
                if (m.component >= components ||
                    (m.usesPalette && m.column >= header_.palette.size())) {
                    return zvReportStatus(ZVI_STS_J2K_MetadataRead);
                }
                base.push_back({m.component, m.usesPalette ? int32_t(m.column) : -1});
            }
        } else if (!header_.palette.empty()) {
            return zvReportStatus(ZVI_STS_J2K_MetadataRead);
        } else {
            for (uint32_t i = 0; i < components; ++i) {
                base.push_back({static_cast<uint16_t>(i), -1});
            }
        }
        if (base.size() > 65535) {
            return zvReportStatus(ZVI_STS_J2K_UnsupportedColorSpace);
        }
        // Channel definitions: colours in the order of their association,
        // then channels of no stated use, then the first opacity as alpha.
        std::vector<std::pair<uint32_t, Channel>> colours;
        std::vector<Channel> others;
        int32_t alpha = -1;
        bool premultiplied = false;
        for (std::size_t i = 0; i < base.size(); ++i) {
            const J2KChannelDefinition* definition = nullptr;
            for (const J2KChannelDefinition& d : header_.definitions) {
                if (d.channel == i) {
                    definition = &d;
                    break;
                }
            }
            if (definition == nullptr) {
                // Without definitions every channel is a colour in file order.
                if (header_.definitions.empty()) {
                    colours.push_back({uint32_t(i), base[i]});
                } else {
                    others.push_back(base[i]);
                }
                continue;
            }
            const bool opacity = definition->type == ZV_J2K_CHANNEL_OPACITY ||
                                 definition->type == ZV_J2K_CHANNEL_PREMULTIPLIED_OPACITY;
            if (opacity && alpha < 0) {
                alpha = static_cast<int32_t>(i);
                premultiplied = definition->type == ZV_J2K_CHANNEL_PREMULTIPLIED_OPACITY;
            } else if (definition->type == ZV_J2K_CHANNEL_COLOUR &&
                       definition->association != 0xFFFF) {
                colours.push_back({definition->association, base[i]});
            } else {
                others.push_back(base[i]);
            }
        }
        std::stable_sort(colours.begin(), colours.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        channels_.clear();
        for (const auto& c : colours) {
            channels_.push_back(c.second);
        }
        channels_.insert(channels_.end(), others.begin(), others.end());
        // The colour model named by the colour box when its bands are all
        // there, else one from the count.
        const std::size_t colourCount = channels_.size();
        ZVIColorSpace model = namedColorSpace(header_);
        if (model == ZVI_COLORSPACE_NONE ||
            (colourBands(model) != 0 && colourBands(model) != colourCount)) {
            model = spaceByCount(colourCount);
        }
        if (alpha >= 0) {
            channels_.push_back(base[std::size_t(alpha)]);
            model = static_cast<ZVIColorSpace>(
                model | (premultiplied ? ZVI_COLORSPACE_ALPHA_MASK : ZVI_COLORSPACE_ALPHA_BIT));
        }
        if (channels_.empty()) {
            return zvReportStatus(ZVI_STS_J2K_UnsupportedColorSpace);
        }
        *space = model;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Every band has the same depth and sign.
    auto depthOf = [this, &info](const Channel& c, bool* sign) {
        if (c.paletteColumn >= 0) {
            const J2KPaletteColumn& column = header_.palette[std::size_t(c.paletteColumn)];
            *sign = column.isSigned;
            return column.bits;
        }
        *sign = info.components[c.component].isSigned;
        return info.components[c.component].precision;
    };
    *depth = depthOf(channels_[0], isSigned);
    for (const Channel& c : channels_) {
        bool sign = false;
        if (depthOf(c, &sign) != *depth || sign != *isSigned) {
            return zvReportStatus(ZVI_STS_J2K_IrregularBands);
        }
    }
    return ZVI_STS_Success;
}

ZVStatus JPCReader::setPrecision(uint8_t bits) {
    if (bits < getMinPrecision() || bits > getMaxPrecision()) {
        return zvReportStatus(ZVI_STS_J2K_BadPrecision);
    }
    precision_ = bits;
    return ZVI_STS_Success;
}

ZVStatus JPCReader::setNumLayers(uint32_t layers) {
    if (layers == 0 || layers > codestream_.info().numLayers) {
        return zvReportStatus(ZVI_STS_J2K_BadLayers);
    }
    numLayers_ = layers;
    return ZVI_STS_Success;
}

ZVStatus JPCReader::levelOf(double magnification, uint32_t* level) const {
    if (magnification < getMinMagnification() || magnification > getMaxMagnification()) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    int32_t l = 0;
    if (zvMagnificationToLevel(magnification, &l) != ZVI_STS_Success || l < 0 ||
        zvLevelToMagnification(l) != magnification) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    *level = static_cast<uint32_t>(l);
    return ZVI_STS_Success;
}

ZVStatus JPCReader::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                 int32_t* height) const {
    if (width == nullptr || height == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    uint32_t level = 0;
    if (ZVStatus status = levelOf(magnification, &level); status != ZVI_STS_Success) {
        return status;
    }
    const PixelGrid grid(codestream_.info());
    *width = static_cast<int32_t>(grid.widthAt(level));
    *height = static_cast<int32_t>(grid.heightAt(level));
    return ZVI_STS_Success;
}

ZVStatus JPCReader::beginDecode(const ZVIPixel&, const ZVIScene& scene) {
    if (decodeCount_ > 0 && !persistent_) {
        return zvReportStatus(ZVI_STS_J2K_SecondDecode);
    }
    ++decodeCount_;
    if (ZVStatus status = levelOf(scene.getMagnification(), &level_); status != ZVI_STS_Success) {
        return status;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (ZVStatus status = getDimensionsAtMagnification(scene.getMagnification(), &width, &height);
        status != ZVI_STS_Success) {
        return status;
    }
    const int64_t col0 = std::max<int64_t>(0, scene.getUpperLeftCol());
    const int64_t col1 = std::min<int64_t>(width, int64_t(scene.getUpperLeftCol()) +
                                                      std::max(scene.getNumCols(), 0));
    const int64_t row1 = std::min<int64_t>(height, int64_t(scene.getUpperLeftRow()) +
                                                       std::max(scene.getNumRows(), 0));
    if (col1 <= col0 || row1 <= std::max<int64_t>(0, scene.getUpperLeftRow())) {
        return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
    }
    (void)takeReadAhead(UINT32_MAX); // a read begun anew wants no earlier window
    windowDecoders_.stop();
    sceneCol0_ = static_cast<uint32_t>(col0);
    sceneCols_ = static_cast<uint32_t>(col1 - col0);
    sceneRow0_ = static_cast<uint32_t>(std::max(0, scene.getUpperLeftRow()));
    sceneRow1_ = static_cast<uint32_t>(row1);
    windowRow0_ = 0;
    windowRows_ = 0;
    window_.clear();
    narrowWindow_.reset();
    // A read of an untiled codestream in fewer rows than the decoder's
    // bands is cut from bands across the image, kept for the reads after it
    // (the next blocks or strips of those rows); a larger one decodes its
    // windows itself.
    const J2KCodestreamInfo& info = codestream_.info();
    bandReads_ = false;
    if (uint64_t(info.tilesAcross) * info.tilesDown == 1 &&
        codestream_.planner().unit() == J2KDecodeUnit::Area) {
        const J2KRestrictions rows = windowRestrictions(
            static_cast<uint32_t>(std::max(0, scene.getUpperLeftRow())), sceneRow1_);
        bandReads_ = rows.y1 - rows.y0 < codestream_.planner().bandHeight(level_);
    }
    // An untiled codestream is decoded on one decompressor: with threads to
    // spare its next window is decoded while the current one is read. One
    // decoded whole (high-throughput code-blocks) serves every window from
    // the whole image it keeps: a window ahead would only hold a copy more.
    bool readAhead = codestream_.getThreadCount() > 1 &&
                     tbb::this_task_arena::max_concurrency() > 1 &&
                     uint64_t(info.tilesAcross) * info.tilesDown == 1 &&
                     codestream_.planner().unit() == J2KDecodeUnit::Area;
    // A large read: its windows decoded several at once where they fit.
    if (readAhead && !bandReads_ &&
        startWindowDecoders(static_cast<uint32_t>(std::max(0, scene.getUpperLeftRow())))) {
        readAhead = false;
    }
    if (readAhead && !ahead_) {
        ahead_.reset(new (std::nothrow) ReadAhead());
        if (ahead_) {
            ahead_->codestream = &codestream_;
        }
    }
    codestream_.setHandOverAreas(readAhead && ahead_);
    if (!readAhead) {
        ahead_.reset();
    }
    return ZVI_STS_Success;
}

uint32_t JPCReader::windowEnd(uint32_t row0) const {
    const J2KCodestreamInfo& info = codestream_.info();
    const uint32_t level = level_;
    const PixelGrid grid(info);
    const uint32_t ry0 = reduceUp(grid.y0, level);
    const uint32_t height = grid.heightAt(level);
    const uint32_t wanted = std::min(height, row0 + 1);
    const uint32_t sceneEnd = std::max(std::min(height, sceneRow1_), wanted);
    uint64_t budgetRows = std::max<uint64_t>(windowSamples_ / sceneCols_, kJPCMinWindowRows);
    // Each window of an untiled codestream reads the packet headers of the
    // whole image: a large read takes no more than kJPCMostWindows of them,
    // while they stay within kJPCMostWindowGrowth budgets, and while each
    // component's window inside the decoder (4 bytes a sample, allocated
    // for every window) stays below the heap's largest kept block.
    if (uint64_t(info.tilesAcross) * info.tilesDown == 1 && !bandReads_) {
        const uint64_t heapRows = kJPCWindowHeapBytes / (uint64_t(sceneCols_) * 4);
        const uint64_t most = std::max<uint64_t>(
            std::min(kJPCMostWindowGrowth * windowSamples_ / sceneCols_, heapRows),
            kJPCMinWindowRows);
        budgetRows = std::max(
            budgetRows,
            std::min(most, zvJ2KCeilDiv(uint64_t(sceneEnd - std::min(sceneEnd, sceneRow0_)),
                                        kJPCMostWindows)));
    }
    // Rows at this level and rows of the reference grid, one way and back.
    auto fullY = [&](uint64_t row) {
        return static_cast<uint32_t>(
            std::min<uint64_t>(info.y1, ((uint64_t(ry0) + row) << level) * grid.dy));
    };
    auto rowOf = [&](uint64_t y) {
        return reduceUp(static_cast<uint32_t>((y + grid.dy - 1) / grid.dy), level) - ry0;
    };
    const J2KRestrictions columns = windowRestrictions(row0, row0 + 1);
    J2KWindowRequest request;
    request.x0 = columns.x0;
    request.x1 = columns.x1;
    request.y0 = fullY(row0);
    request.yWanted = fullY(wanted);
    request.yScene = fullY(sceneEnd);
    request.yBudget = fullY(std::min<uint64_t>(uint64_t(row0) + budgetRows, height));
    request.reduce = level;
    const uint32_t end = rowOf(codestream_.planner().windowEnd(request));
    return std::clamp(end, wanted, sceneEnd);
}

J2KRestrictions JPCReader::windowRestrictions(uint32_t row0, uint32_t end) const {
    const J2KCodestreamInfo& info = codestream_.info();
    const uint32_t level = level_;
    const PixelGrid grid(info);
    const uint32_t rx0 = reduceUp(grid.x0, level);
    const uint32_t ry0 = reduceUp(grid.y0, level);
    J2KRestrictions restrictions;
    restrictions.discardLevels = level;
    restrictions.maxLayers = numLayers_;
    restrictions.fromBands = bandReads_;
    // The area on the reference grid.
    auto fullX = [level, &grid](uint64_t reduced) { return (reduced << level) * grid.dx; };
    auto fullY = [level, &grid](uint64_t reduced) { return (reduced << level) * grid.dy; };
    restrictions.x0 = static_cast<uint32_t>(std::max<uint64_t>(info.x0, fullX(rx0 + sceneCol0_)));
    restrictions.x1 =
        static_cast<uint32_t>(std::min<uint64_t>(info.x1, fullX(rx0 + sceneCol0_ + sceneCols_)));
    restrictions.y0 = static_cast<uint32_t>(std::max<uint64_t>(info.y0, fullY(ry0 + row0)));
    restrictions.y1 = static_cast<uint32_t>(std::min<uint64_t>(info.y1, fullY(ry0 + end)));
    return restrictions;
}

bool JPCReader::isWindow(const std::vector<J2KDecodedComponent>& components, uint32_t row0,
                         uint32_t end) const {
    const PixelGrid grid(codestream_.info());
    const uint32_t rx0 = reduceUp(grid.x0, level_);
    const uint32_t ry0 = reduceUp(grid.y0, level_);
    for (const J2KDecodedComponent& c : components) {
        // OpenJPEG leaves the area's origin on the full-resolution grid.
        if (reduceUp(c.x0, level_) != rx0 + sceneCol0_ || reduceUp(c.y0, level_) != ry0 + row0 ||
            c.width != sceneCols_ || c.height != end - row0) {
            return false;
        }
    }
    return true;
}

void JPCReader::startReadAhead(uint32_t row0) {
    const uint32_t height = PixelGrid(codestream_.info()).heightAt(level_);
    if (!ahead_ || row0 >= std::min(height, sceneRow1_)) {
        return;
    }
    ReadAhead& ahead = *ahead_;
    ahead.row0 = row0;
    ahead.end = windowEnd(row0);
    ahead.status = ZVI_STS_Success;
    // The window read before this one is freed before the decode, not after.
    zvJ2KReleaseSamples(&ahead.window);
    ahead.block.reset();
    const J2KRestrictions restrictions = windowRestrictions(row0, ahead.end);
    codestream_.setMessageSink(&ahead.messages);
    ahead.pending = true;
    try {
        ahead.restrictions = restrictions;
        ahead.handOver.store(0, std::memory_order_release);
        ahead.task.run(J2KWorkerTask<ReadAhead>{&ahead, &ahead.handOver, 0});
    } catch (const std::bad_alloc&) {
        // Not read ahead: the window is decoded when it is read.
        ahead.pending = false;
        codestream_.setMessageSink(messageSink_);
    }
}

bool JPCReader::takeReadAhead(uint32_t row0) {
    if (!ahead_ || !ahead_->pending) {
        return false;
    }
    ReadAhead& ahead = *ahead_;
    ahead.task.wait();
    // Pairs with the task's release: the strip it read ahead is visible from here on.
    (void)ahead.handOver.load(std::memory_order_acquire);
    ahead.pending = false;
    codestream_.setMessageSink(messageSink_);
    const bool decoded = ahead.status == ZVI_STS_Success;
    windowsDecoded_ += decoded ? 1 : 0;
    if (!decoded || ahead.row0 != row0 || !isWindow(ahead.window, ahead.row0, ahead.end)) {
        // Decoded again when it is read, with its messages then.
        ahead.messages.clear();
        ahead.window.clear();
        ahead.block.reset();
        return false;
    }
    ahead.messages.replayTo(messageSink_);
    window_.swap(ahead.window);
    narrowWindow_.swap(ahead.block);
    windowRow0_ = ahead.row0;
    windowRows_ = ahead.end - ahead.row0;
    return true;
}

bool JPCReader::startWindowDecoders(uint32_t row0) {
    std::vector<J2KPlannedWindow> windows;
    try {
        const uint32_t sceneEnd =
            std::min(PixelGrid(codestream_.info()).heightAt(level_), sceneRow1_);
        for (uint32_t row = row0; row < sceneEnd;) {
            const uint32_t end = windowEnd(row);
            windows.push_back({row, end, windowRestrictions(row, end)});
            row = end;
        }
    } catch (const std::bad_alloc&) {
        return false; // decoded on one decompressor
    }
    return windowDecoders_.start(&codestream_, std::move(windows), codestream_.getThreadCount());
}

ZVStatus JPCReader::fillWindow(uint32_t row0) {
    // A window decoded at once with others; one that failed (the decoders
    // have stopped) is decoded here, with its fallbacks and messages.
    if (uint32_t end = 0;
        windowDecoders_.take(row0, &end, &window_, &narrowWindow_, messageSink_)) {
        if (isWindow(window_, row0, end)) {
            ++windowsDecoded_;
            windowRow0_ = row0;
            windowRows_ = end - row0;
            return ZVI_STS_Success;
        }
        windowDecoders_.stop();
    }
    if (takeReadAhead(row0)) {
        startReadAhead(windowRow0_ + windowRows_);
        return ZVI_STS_Success;
    }
    const uint32_t end = windowEnd(row0);
    // The window's buffers are reused by the next decode; samples handed
    // over by the decoder are freed before it, not after.
    windowRows_ = 0;
    zvJ2KReleaseSamples(&window_);
    narrowWindow_.reset();
    if (ZVStatus status = codestream_.decode(windowRestrictions(row0, end), &window_);
        status != ZVI_STS_Success) {
        return status;
    }
    ++windowsDecoded_;
    if (!isWindow(window_, row0, end)) {
        window_.clear();
        return zvReportStatus(ZVI_STS_J2K_InternalError);
    }
    windowRow0_ = row0;
    windowRows_ = end - row0;
    // While the next window is decoded ahead, this one is held narrow.
    if (ahead_ && end < std::min(PixelGrid(codestream_.info()).heightAt(level_), sceneRow1_)) {
        narrowWindow_ = narrowed(&window_);
    }
    startReadAhead(end);
    return ZVI_STS_Success;
}

ZVStatus JPCReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (!stream_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const int32_t col0 = stripScene.getUpperLeftCol();
    const int32_t row0 = stripScene.getUpperLeftRow();
    const int32_t cols = std::min<int32_t>(stripScene.getNumCols(), int32_t(buffer.getNumCols()));
    const int32_t rows = std::min<int32_t>(stripScene.getNumRows(), int32_t(buffer.getNumRows()));
    if (cols <= 0 || rows <= 0) {
        return ZVI_STS_Success;
    }
    if (col0 < int64_t(sceneCol0_) || row0 < 0 ||
        int64_t(col0) + cols > int64_t(sceneCol0_) + sceneCols_) {
        return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
    }
    int32_t width = 0;
    int32_t height = 0;
    if (ZVStatus status =
            getDimensionsAtMagnification(stripScene.getMagnification(), &width, &height);
        status != ZVI_STS_Success) {
        return status;
    }
    if (int64_t(row0) + rows > height) {
        return zvReportStatus(ZVI_STS_J2K_InvalidRegion);
    }
    const auto r0 = static_cast<uint32_t>(row0);
    const auto n = static_cast<uint32_t>(rows);
    const uint32_t c = static_cast<uint32_t>(col0) - sceneCol0_;
    // A strip across the window's end takes its first rows from this window
    // and the rest from the next, so windows hold whole tile rows and no
    // more rows than the budget gives, however tall the strips.
    for (uint32_t done = 0; done < n;) {
        const uint32_t at = r0 + done;
        if (windowRows_ == 0 || at < windowRow0_ || at >= windowRow0_ + windowRows_) {
            if (ZVStatus status = fillWindow(at); status != ZVI_STS_Success) {
                return status;
            }
        }
        const uint32_t piece = std::min(n - done, windowRow0_ + windowRows_ - at);
        if (ZVStatus status =
                copyWindowRows(buffer, c, at - windowRow0_, uint32_t(cols), piece, done);
            status != ZVI_STS_Success) {
            return status;
        }
        done += piece;
    }
    return ZVI_STS_Success;
}

ZVStatus JPCReader::copyWindowRows(ZVISceneBuffer& buffer, uint32_t col, uint32_t row,
                                   uint32_t cols, uint32_t rows, uint32_t bufferRow) {
    const uint32_t stride = buffer.getRowStride();
    if (narrowWindow_ && lineScratch_.size() < cols) {
        try {
            lineScratch_.resize(cols);
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    for (uint16_t j = 0; j < buffer.getNumBands(); ++j) {
        const uint16_t k = buffer.getBandIndex(j);
        if (k >= channels_.size() || channels_[k].component >= window_.size()) {
            return zvReportStatus(ZVI_STS_BadParameter);
        }
        const Channel& channel = channels_[k];
        SampleMapping map;
        if (channel.paletteColumn >= 0) {
            const J2KPaletteColumn& column = header_.palette[std::size_t(channel.paletteColumn)];
            map.palette = column.values.data();
            map.entries = static_cast<int32_t>(column.values.size());
        }
        map.depth = bitDepth_;
        map.precision = precision_;
        map.isSigned = isSigned_;
        const J2KDecodedComponent& component = window_[channel.component];
        const J2KDecodedBlock* narrow = narrowWindow_.get();
        void* out = buffer.getBandData(j);
        switch (buffer.getPixelProps().getSample(j).getDataType()) {
        case ZVI_DATATYPE_UINT8:
            copyRows<uint8_t>(component, narrow, channel.component, map, col, row, cols, rows, out,
                              bufferRow, stride, &lineScratch_);
            break;
        case ZVI_DATATYPE_SINT8:
            copyRows<int8_t>(component, narrow, channel.component, map, col, row, cols, rows, out,
                             bufferRow, stride, &lineScratch_);
            break;
        case ZVI_DATATYPE_UINT16:
            copyRows<uint16_t>(component, narrow, channel.component, map, col, row, cols, rows, out,
                               bufferRow, stride, &lineScratch_);
            break;
        case ZVI_DATATYPE_SINT16:
            copyRows<int16_t>(component, narrow, channel.component, map, col, row, cols, rows, out,
                              bufferRow, stride, &lineScratch_);
            break;
        default:
            return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
        }
    }
    return ZVI_STS_Success;
}

ZVStatus JPCReader::endDecode() {
    (void)takeReadAhead(UINT32_MAX); // the read is over: a window ahead is dropped
    windowDecoders_.stop();
    window_.clear();
    window_.shrink_to_fit();
    narrowWindow_.reset();
    windowRows_ = 0;
    return ZVI_STS_Success;
}

// --- Set-up by a reader manager ---

ZVStatus JPCReader::initializeFromStream(std::unique_ptr<ZVIOStreamInf> stream, const char* name,
                                         uint32_t index, bool persistent, double rate,
                                         const ZVIMetadataDatabase* metadata,
                                         ZVIReferenceCountedObject* owner) {
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (!stream) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    owner_ = ZVIRef<ZVIReferenceCountedObject>::retainedFrom(owner);
    codestreamIndex_ = index;
    try {
        path_ = name != nullptr ? name : "";
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    stream_ = std::move(stream);
    if (!stream_->isOpen()) {
        if (ZVStatus status = stream_->open(); status != ZVI_STS_Success) {
            return zvReportStatus(ZVI_STS_J2K_ReadError);
        }
    }
    if (ZVStatus status = stream_->seek(0, ZVIO_SEEK_START); status != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    if (ZVStatus status = openCodestream(index, false, persistent, rate);
        status != ZVI_STS_Success) {
        return status;
    }
    if (metadata != nullptr) {
        if (ZVStatus status = setMetadata(metadata); status != ZVI_STS_Success) {
            return status;
        }
        ZVIPixel props(getPixelProps());
        if (ZVStatus status = initFromMetadata(*metadata, props, false, true);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    ZVIMetadataWriteAccessor accessor(ZVIOverrideMetadataData::getMetadata());
    if (ZVStatus status = accessor.setInputName(path_.c_str()); status != ZVI_STS_Success) {
        return status;
    }
    return addIccProfileRecord();
}

} // namespace Zenvarlabs
