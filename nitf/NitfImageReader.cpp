#include "nitf/NitfImageReader.h"

#include "core/ZVIDeclaredNoData.h"
#include "nitf/NitfFileHeader.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <array>
#include <bit>
#include <new>
#include <optional>
#include <vector>

namespace Zenvarlabs::Nitf {

ImageReader* ImageReader::create() {
    return new (std::nothrow) ImageReader();
}

ImageReader::ImageReader() : ZVIGeoImageReader(true) {}

ImageReader::ImageReader(bool decodesBandSubsets) : ZVIGeoImageReader(decodesBandSubsets) {}

ImageReader::~ImageReader() = default;

const char* ImageReader::getInputName() const {
    return inputName_.c_str();
}

ZVStatus ImageReader::initialize(std::unique_ptr<ZVIOStreamInf> window, ReaderOwner* owner,
                                 ImageSegment* segment, bool useWorldFile) {
    if (owner == nullptr || segment == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    owner_ = ZVIRef<ReaderOwner>::retainedFrom(owner);
    segment_ = segment;
    window_ = std::move(window);
    return zvStatusGuard([&]() -> ZVStatus {
        const ZVFileSpec* spec = owner->getFileSpec();
        inputName_ = spec != nullptr ? spec->getPath() : "NITF stream";
        if (ZVStatus status = init(useWorldFile); status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = setDimensions(segment->getNumColumns(), segment->getNumRows());
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = setPixelProps(segment->getPixelProps()); status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = setPixelConventions(); status != ZVI_STS_Success) {
            return status;
        }
        // The metadata first: a BLOCKA TRE may replace the corners.
        ZVIMetadataDatabase database;
        if (ZVStatus status = owner->getFileHeader()->writeMetadata(database);
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = segment->writeMetadata(database); status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = setMetadata(&database); status != ZVI_STS_Success) {
            return status;
        }
        if (segment->hasGeolocation()) {
            ZVIGeoCoord geo;
            if (ZVStatus status = segment->getGeoCoord(&geo); status != ZVI_STS_Success) {
                return status;
            }
            if (ZVStatus status = setGeoCoord(geo); status != ZVI_STS_Success) {
                return status;
            }
        } else if (ZVStatus status = setGeneratedGeoCoord(*this); status != ZVI_STS_Success) {
            return status;
        }
        if (spec != nullptr) {
            bool found = false;
            if (ZVStatus status = readWorldFile(*spec, &found, true); status != ZVI_STS_Success) {
                return status;
            }
        }
        return placeAtLocation();
    });
}

ZVStatus ImageReader::placeAtLocation() {
    if (segment_->hasGeolocation()) {
        return ZVI_STS_Success;
    }
    // A segment without corners sits at its location (ILOC) in the file's
    // common coordinates: the location's column and row, y growing upwards,
    // for made-up coordinates; the map position of that pixel when a world
    // file placed the image. Resolution and rotation stay.
    const ZVIGeoCoord* current = getGeoCoord();
    ZVIGeoCoord placed = current != nullptr ? *current : ZVIGeoCoord();
    const double column = segment_->getLocationColumn();
    const double row = segment_->getLocationRow();
    if (current == nullptr || isGeoCoordGenerated()) {
        placed.setX(column);
        // 0 - row: row 0 gives 0, not -0.
        placed.setY(0.0 - row);
    } else {
        double x = 0.0;
        double y = 0.0;
        if (ZVStatus status = current->pixelToGeo(column, row, 1.0, &x, &y);
            status != ZVI_STS_Success) {
            return status;
        }
        placed.setX(x);
        placed.setY(y);
    }
    return setGeoCoord(placed);
}

ZVStatus ImageReader::setPixelConventions() {
    const ZVIPixel& props = segment_->getPixelProps();
    const uint16_t bands = props.getNumBands();
    const ZVIDataType type = props.getDataType();
    // The file's background colour, red, green, blue: every band of an RGB
    // image, the first byte for a grey one.
    const bool rgb = props.getColorSpace() == ZVI_COLORSPACE_RGB && bands == 3;
    const bool grey = bands == 1;
    if ((rgb || grey) && (type == ZVI_DATATYPE_UINT8 || type == ZVI_DATATYPE_UINT16)) {
        const std::array<uint8_t, 3> color = owner_->getFileHeader()->getBackgroundColor();
        ZVIPixel background(props);
        for (uint16_t band = 0; band < bands; ++band) {
            if (type == ZVI_DATATYPE_UINT8) {
                background.setSampleUInt8(band, color[band]);
            } else {
                background.setSampleUInt16(band, static_cast<uint16_t>(color[band] << 8));
            }
        }
        if (ZVStatus status = setBackgroundPixel(&background); status != ZVI_STS_Success) {
            return status;
        }
    }
    // The pad pixel code, most significant byte first, is the value every
    // band declares for its pad pixels. A code as wide as a band's sample
    // spells a stored sample: its bits as they stand (a float's too); a code
    // of another width is a number. The bands hold it as every reader's bands
    // hold a declared no-data value: one a band cannot hold marks nothing.
    const std::vector<uint8_t>& code = segment_->getPadPixelCode();
    if (!code.empty()) {
        std::vector<std::optional<double>> declared(bands);
        std::vector<std::optional<ZVISample>> stored(bands);
        for (uint16_t band = 0; band < bands; ++band) {
            ZVISample sample = props.getSample(band);
            const uint32_t size = sample.getNumBytes();
            if (code.size() == size && (size == 1 || size == 2 || size == 4)) {
                uint8_t bytes[4] = {};
                for (uint32_t i = 0; i < size; ++i) {
                    bytes[i] =
                        std::endian::native == std::endian::little ? code[size - 1 - i] : code[i];
                }
                sample.setValueRaw(bytes);
                declared[band] = sample.getValueAsDouble();
                stored[band] = sample;
                continue;
            }
            uint64_t value = 0;
            for (std::size_t i = code.size() > 8 ? code.size() - 8 : 0; i < code.size(); ++i) {
                value = (value << 8) | code[i];
            }
            declared[band] = static_cast<double>(value);
        }
        ZVIPixel pad;
        if (zvNoDataPixelOfBands(props, declared, &pad)) {
            // A band holds every value its own samples spell: such a band
            // keeps the code's bits, a NaN's payload too.
            for (uint16_t band = 0; band < bands; ++band) {
                if (stored[band]) {
                    pad.getSample(band) = *stored[band];
                }
            }
            if (ZVStatus status = setNoDataPixel(&pad); status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    // 11- or 12-bit data in 16-bit samples.
    if (type == ZVI_DATATYPE_UINT16) {
        const int32_t abpp = segment_->getActualBitsPerPixel();
        if (abpp > 0 && abpp < 16) {
            ZVIPixel minimum(props);
            ZVIPixel maximum(props);
            minimum.setToMin();
            maximum.setAllUInt16(static_cast<uint16_t>((1u << abpp) - 1u));
            if (ZVStatus status = setDynamicRange(minimum, maximum); status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ImageReader::beginDecode(const ZVIPixel&, const ZVIScene&) {
    // No decoder of this segment's compression is built in.
    return zvReportStatus(ZVI_STS_NITF_FormatUnsupported);
}

ZVStatus ImageReader::decodeStrip(ZVISceneBuffer&, const ZVIScene&) {
    return zvReportStatus(ZVI_STS_NITF_FormatUnsupported);
}

ZVStatus ImageReader::endDecode() {
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs::Nitf
