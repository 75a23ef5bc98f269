/*
 * Reads, writes and recomputes an image's properties: georeference, an extra word, and no-data and
 * background pixels. A leading flags byte says which of these parts follow, in that fixed order.
 * The georeference is kept as the positions of the first and last pixel plus two resolutions.
 * Rotation is not stored but worked out from any mismatch between them, so methods that move
 * corners or change resolutions must keep the two consistent.
 */
#include "tessara/container/TG3ImagePropertiesRecord.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3FileCodes.h"
#include "tessara/common/TG3KernelStatus.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint8_t kFlagGeoreference = 0x01;
constexpr uint8_t kFlagExtraWord = 0x02;
constexpr uint8_t kFlagNoData = 0x04;
constexpr uint8_t kFlagBackground = 0x08;
// The four flags added together, 1 + 2 + 4 + 8 = 15. A larger byte therefore has an unknown bit
// set.
constexpr uint8_t kHighestFlags = 0x0F;

// Sample codes a record pixel may use.
constexpr int32_t kCodeUInt8 = 5;
// The codes run from 5 to 8 without a gap, which lets one range check accept exactly these four.
constexpr int32_t kCodeSInt8 = 6;
constexpr int32_t kCodeUInt16 = 7;
constexpr int32_t kCodeSInt16 = 8;

// Null stays null and means that the record has no such pixel. A failed allocation leaves as the
// library's own exception type.
std::unique_ptr<ZVIPixel> copyPixel(const ZVIPixel* pixel) {
    if (pixel == nullptr) {
        return nullptr;
    }
    try {
        return std::make_unique<ZVIPixel>(*pixel);
    } catch (const std::bad_alloc&) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

[[nodiscard]] int32_t readPixel(TG3PacketReader& reader, int32_t colorSpaceCode,
                                std::unique_ptr<ZVIPixel>* pixel) {
    uint16_t count = 0;
    uint8_t code = 0;
    int32_t status = 0;
    if ((status = reader.readU16(count)) != 0 || (status = reader.readU8(code)) != 0) {
        return status;
    }
    if (code < kCodeUInt8 || code > kCodeSInt16) {
        // The values' size is unknown, so the rest of the record cannot be
        // found.
        return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
    }
    const auto bytesPerSample = static_cast<uint64_t>(zvTG3DataTypeBytes(code));
    // Checked before the pixel is made, so a count larger than the rest of the record can hold
    // does not lead to an allocation.
    if ((status = reader.checkCount(count, bytesPerSample)) != 0) {
        return status;
    }
    // Handed to the caller only after its last sample has been read; on a failure the caller's
    // pixel stays as it was.
    std::unique_ptr<ZVIPixel> made;
    try {
        made = std::make_unique<ZVIPixel>(
            static_cast<ZVIColorSpace>(zvTG3ColorSpaceFromCode(colorSpaceCode)), count,
            static_cast<ZVIDataType>(zvTG3DataTypeFromCode(code)));
    } catch (...) {
        return zvTG3FailFromException();
    }
    for (uint16_t band = 0; band < count; ++band) {
        if (bytesPerSample == 1) {
            uint8_t value = 0;
            if ((status = reader.readU8(value)) != 0) {
                return status;
            }
            if (code == kCodeUInt8) {
                made->setSampleUInt8(band, value);
            } else {
                // Signed samples are stored as their bit pattern: a byte of 0xFF becomes -1 here,
                // and 255 with the unsigned code.
                made->setSampleSInt8(band, static_cast<int8_t>(value));
            }
        } else {
            uint16_t value = 0;
            if ((status = reader.readU16(value)) != 0) {
                return status;
            }
            if (code == kCodeUInt16) {
                made->setSampleUInt16(band, value);
            } else {
                made->setSampleSInt16(band, static_cast<int16_t>(value));
            }
        }
    }
    *pixel = std::move(made);
    return 0;
}

[[nodiscard]] int32_t writePixel(TG3PacketWriter& writer, const ZVIPixel& pixel) {
    const uint16_t count = pixel.getNumBands();
    const int32_t code = zvTG3DataTypeToCode(pixel.getDataType());
    // A pixel with samples of another type is refused before its count goes out, because readPixel
    // could not size its values.
    if (count > 0 && (code < kCodeUInt8 || code > kCodeSInt16)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    int32_t status = 0;
    if ((status = writer.writeU16(count)) != 0 ||
        (status = writer.writeU8(static_cast<uint8_t>(code))) != 0) {
        return status;
    }
    for (uint16_t band = 0; band < count && status == 0; ++band) {
        switch (code) {
        case kCodeUInt8:
            status = writer.writeU8(pixel.getSampleUInt8(band));
            break;
        case kCodeSInt8:
            status = writer.writeI8(pixel.getSampleSInt8(band));
            break;
        case kCodeUInt16:
            status = writer.writeU16(pixel.getSampleUInt16(band));
            break;
        // Only the signed 16-bit code gets here, since the range check has ruled out the rest. The
        // value -2 is written as 0xFFFE, which readPixel casts back.
        default:
            status = writer.writeU16(static_cast<uint16_t>(pixel.getSampleSInt16(band)));
            break;
        }
    }
    return status;
}

// Whether the step over `span` pixels agrees with the resolution to within
// a sixteenth of a pixel over the extent (and never tighter than 2^-48).
bool agreesWithResolution(double delta, double resolution, int32_t extent) {
    // One pixel has no step to compare, and extent - 1 would be a zero divisor.
    if (extent <= 1) {
        return true;
    }
    // For 1001 pixels the tolerance is about 0.0000624. With a resolution of 1, a distance of
    // 1000.05 is off by 0.00005 and agrees, while 1000.1 is off by 0.0001 and does not.
    const double tolerance = std::max(0.0625 / extent, std::ldexp(1.0, -48));
    return std::fabs(delta / resolution / (extent - 1) - 1.0) <= tolerance;
}

} // namespace

TG3ImageProperties::TG3ImageProperties(const TG3ImageProperties& other)
    : hasGeoreference_(other.hasGeoreference_), firstX_(other.firstX_), firstY_(other.firstY_),
      lastX_(other.lastX_), lastY_(other.lastY_), xResolution_(other.xResolution_),
      yResolution_(other.yResolution_), noData_(copyPixel(other.noData_.get())),
      background_(copyPixel(other.background_.get())), hasExtraWord_(other.hasExtraWord_),
      extraWord_(other.extraWord_) {}

TG3ImageProperties& TG3ImageProperties::operator=(const TG3ImageProperties& other) {
    if (this != &other) {
        // Both pixels are copied before any member changes. If a copy throws, this object keeps
        // its old state.
        std::unique_ptr<ZVIPixel> noData = copyPixel(other.noData_.get());
        std::unique_ptr<ZVIPixel> background = copyPixel(other.background_.get());
        copyGeoreference(other);
        noData_ = std::move(noData);
        background_ = std::move(background);
        hasExtraWord_ = other.hasExtraWord_;
        extraWord_ = other.extraWord_;
    }
    return *this;
}

int32_t TG3ImageProperties::read(ZVIOStreamInf& stream, int32_t colorSpaceCode) {
    uint64_t available = 0;
    // The record has no length of its own, so the reader is bounded by what is left in the stream.
    int32_t status = zvTG3BytesAvailable(stream, &available);
    if (status != 0) {
        return status;
    }
    TG3PacketReader reader(stream, available);
    uint8_t flags = 0;
    if ((status = reader.readU8(flags)) != 0) {
        return status;
    }
    // An unknown bit could announce data of unknown size, so the record is refused before any part
    // is read.
    if (flags > kHighestFlags) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
    }
    hasGeoreference_ = (flags & kFlagGeoreference) != 0;
    hasExtraWord_ = (flags & kFlagExtraWord) != 0;
    if (hasGeoreference_) {
        if ((status = reader.readF64(firstX_)) != 0 || (status = reader.readF64(firstY_)) != 0 ||
            (status = reader.readF64(lastX_)) != 0 || (status = reader.readF64(lastY_)) != 0 ||
            (status = reader.readF64(xResolution_)) != 0 ||
            (status = reader.readF64(yResolution_)) != 0) {
            return status;
        }
    }
    if (hasExtraWord_ && (status = reader.readI32(extraWord_)) != 0) {
        return status;
    }
    // A stored pixel holds its band count, sample code and values but not its colour space, which
    // the caller has to supply.
    if ((flags & kFlagNoData) != 0 && (status = readPixel(reader, colorSpaceCode, &noData_)) != 0) {
        return status;
    }
    if ((flags & kFlagBackground) != 0 &&
        (status = readPixel(reader, colorSpaceCode, &background_)) != 0) {
        return status;
    }
    return 0;
}

int32_t TG3ImageProperties::write(ZVIOStreamInf& stream) const {
    TG3PacketWriter writer(stream);
    uint8_t flags = 0;
    // The flags are derived from the members present, so they match the parts written below. A
    // record with only a georeference takes 49 bytes: the flags and six 64-bit values.
    flags |= hasGeoreference_ ? kFlagGeoreference : 0;
    flags |= hasExtraWord_ ? kFlagExtraWord : 0;
    flags |= noData_ ? kFlagNoData : 0;
    flags |= background_ ? kFlagBackground : 0;
    int32_t status = writer.writeU8(flags);
    if (status == 0 && hasGeoreference_) {
        for (double value : {firstX_, firstY_, lastX_, lastY_, xResolution_, yResolution_}) {
            if ((status = writer.writeF64(value)) != 0) {
                break;
            }
        }
    }
    if (status == 0 && hasExtraWord_) {
        status = writer.writeI32(extraWord_);
    }
    if (status == 0 && noData_) {
        status = writePixel(writer, *noData_);
    }
    if (status == 0 && background_) {
        status = writePixel(writer, *background_);
    }
    return status;
}

// Solves dx = (width - 1) * xResolution + (height - 1) * xRotation for the rotation, and likewise
// for y. With width 101, height 51, resolution 1 and dx = 105, the columns explain 100, and the
// remaining 5 over 50 rows give an x rotation of 0.1.
void TG3ImageProperties::impliedRotations(int32_t width, int32_t height, double* xRotation,
                                          double* yRotation) const {
    const double dx = lastX_ - firstX_;
    const double dy = lastY_ - firstY_;
    *xRotation = 0.0;
    *yRotation = 0.0;
    // Rounding in the stored corners would otherwise show up as a tiny rotation. Both axes have to
    // agree; if one does not, both rotations are computed.
    if (agreesWithResolution(dx, xResolution_, width) &&
        agreesWithResolution(dy, yResolution_, height)) {
        return;
    }
    // A one-pixel axis has no rotation of its own.
    if (height > 1) {
        *xRotation = (dx - (width - 1) * xResolution_) / (height - 1);
    }
    // The y rotation is the change in y per column, so it is divided by the width, not the height.
    if (width > 1) {
        *yRotation = (dy - (height - 1) * yResolution_) / (width - 1);
    }
}

// The first corner serves as the origin, so pixel (0, 0) maps onto it. hasGeoreference_ is not
// consulted; callers have to test it themselves.
void TG3ImageProperties::getGeoCoord(int32_t width, int32_t height, ZVIGeoCoord* geoCoord) const {
    double xRotation = 0.0;
    double yRotation = 0.0;
    impliedRotations(width, height, &xRotation, &yRotation);
    geoCoord->set(firstX_, firstY_, xResolution_, yResolution_, xRotation, yRotation);
}

void TG3ImageProperties::setFromGeoCoord(const ZVIGeoCoord& geoCoord, int32_t width,
                                         int32_t height) {
    // The rotation of geoCoord goes into the corners only, and impliedRotations recovers it from
    // them. The last corner is the last pixel itself: for a width of 101 it is column 100.
    hasGeoreference_ = true;
    xResolution_ = geoCoord.getXRes();
    yResolution_ = geoCoord.getYRes();
    // An affine mapping at full scale cannot fail.
    (void)geoCoord.pixelToGeo(0, 0, 1.0, &firstX_, &firstY_);
    (void)geoCoord.pixelToGeo(width - 1, height - 1, 1.0, &lastX_, &lastY_);
}

// Leaves the pixels and the extra word alone, so one image can take over another's position
// without its other properties.
void TG3ImageProperties::copyGeoreference(const TG3ImageProperties& other) {
    hasGeoreference_ = other.hasGeoreference_;
    firstX_ = other.firstX_;
    firstY_ = other.firstY_;
    lastX_ = other.lastX_;
    lastY_ = other.lastY_;
    xResolution_ = other.xResolution_;
    yResolution_ = other.yResolution_;
}

int32_t TG3ImageProperties::setNoDataPixel(const ZVIPixel* pixel) {
    try {
        // A null pixel removes the stored one. If the copy fails, the assignment does not happen
        // and the old pixel stays.
        noData_ = copyPixel(pixel);
    } catch (...) {
        return zvTG3FailFromException();
    }
    return 0;
}

int32_t TG3ImageProperties::setBackgroundPixel(const ZVIPixel* pixel) {
    try {
        background_ = copyPixel(pixel);
    } catch (...) {
        return zvTG3FailFromException();
    }
    return 0;
}

// A shift moves both corners equally. The resolutions and implied rotations depend only on
// differences and stay valid.
void TG3ImageProperties::translate(double dx, double dy) {
    firstX_ += dx;
    lastX_ += dx;
    firstY_ += dy;
    lastY_ += dy;
}

void TG3ImageProperties::transform(const double coefficients[6]) {
    const double a = coefficients[0];
    const double b = coefficients[1];
    const double c = coefficients[2];
    const double d = coefficients[3];
    const double e = coefficients[4];
    const double f = coefficients[5];
    // The old x values are saved because each y below needs them after x has been overwritten.
    // With a = 2, b = 1, c = 10, d = 1, e = 3, f = 0, the point (1, 2) becomes (14, 7); using the
    // new x would give a y of 20.
    const double x0 = firstX_;
    const double x1 = lastX_;
    firstX_ = a * x0 + b * firstY_ + c;
    firstY_ = d * x0 + e * firstY_ + f;
    lastX_ = a * x1 + b * lastY_ + c;
    lastY_ = d * x1 + e * lastY_ + f;
    xResolution_ *= a;
    yResolution_ *= e;
}

int32_t TG3ImageProperties::rescale(const ZVIPixelRect& from, int32_t fromLevel,
                                    const ZVIPixelRect& to, int32_t toLevel) {
    // Only the same or a higher level is accepted, so the factor below is 1 or more.
    if (toLevel < fromLevel) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    double xRotation = 0.0;
    double yRotation = 0.0;
    // Must come before the resolutions and corners change, since the rotations are implied by the
    // old values. The rectangles are inclusive, hence the + 1.
    impliedRotations(from.lastCol - from.firstCol + 1, from.lastRow - from.firstRow + 1, &xRotation,
                     &yRotation);
    // Each level doubles the pixel size, so going from level 1 to level 3 gives a factor of 4.
    const double factor = std::ldexp(1.0, toLevel - fromLevel);
    // Steps back from the first corner to pixel (0, 0), a point the two levels share. With firstX_
    // 500, first column 10, resolution 2 and no rotation, the origin is 480. At factor 4 the
    // resolution becomes 8, and a new first column of 5 lies at 520.
    const double originX = firstX_ - (from.firstCol * xResolution_ + from.firstRow * xRotation);
    const double originY = firstY_ - (from.firstCol * yRotation + from.firstRow * yResolution_);
    xResolution_ *= factor;
    yResolution_ *= factor;
    // The rotations are scaled by the same factor as the resolutions, which keeps the direction of
    // the axes.
    const ZVIGeoCoord scaled(originX, originY, xResolution_, yResolution_, xRotation * factor,
                             yRotation * factor, nullptr);
    // An affine mapping at full scale cannot fail.
    (void)scaled.pixelToGeo(to.firstCol, to.firstRow, 1.0, &firstX_, &firstY_);
    (void)scaled.pixelToGeo(to.lastCol, to.lastRow, 1.0, &lastX_, &lastY_);
    return 0;
}

void TG3ImageProperties::setCorners(double firstX, double firstY, double lastX, double lastY,
                                    double xResolution, double yResolution) {
    // The values are taken as given. Resolutions that do not match the distance between the
    // corners are later read as a rotation by impliedRotations.
    hasGeoreference_ = true;
    firstX_ = firstX;
    firstY_ = firstY;
    lastX_ = lastX;
    lastY_ = lastY;
    xResolution_ = xResolution;
    yResolution_ = yResolution;
}

} // namespace Zenvarlabs
