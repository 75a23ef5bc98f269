/*
 * Reads the image subheader of a NITF segment, decides whether its pixels can be decoded, and
 * works out where each block of pixels lies. parseFields fills the raw fields; read() then derives
 * the format, the pixel properties and the block offsets from them, in that order, since each step
 * uses the results of the one before. Offsets come from the mask table, from a fixed raw block
 * size, or, for JPEG, from a marker scan that ensureBlockOffsets runs on demand. Once filled,
 * blockOffsets_ holds one entry more than there are blocks, the last being an end position.
 * writeFieldMetadata may also replace the corners that getGeoCoord uses.
 */
#include "nitf/NitfImageSegment.h"

#include "core/ZVISample.h"
#include "support/ZVBigEndian.h"
#include "support/ZVIOSubStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs::Nitf {

ImageSegment::ImageSegment(SegmentDirectory* directory, ZVIOStreamInf* stream, int32_t number,
                           uint64_t subheaderOffset, uint64_t subheaderLength, uint64_t dataOffset,
                           uint64_t dataLength)
    : Segment(directory, stream, number, subheaderOffset, subheaderLength, dataOffset, dataLength,
              "IM", true, true) {}

// The subheader has no field names, only fixed widths, so every read must stay in this order and
// be made even when its value is of no use later. A wrong width or a skipped field shifts all
// fields after it.
int32_t ImageSegment::parseFields() {
    FieldScanner& in = scanner();
    // A field with a NUL byte in it keeps its default (NitfIdentFields.h).
    (void)ident_.setImageId(in.readText(10).c_str());
    (void)ident_.setDateTime(in.readText(14).c_str());
    (void)ident_.setTargetId(in.readText(17).c_str());
    (void)ident_.setTitle(in.readText(80).c_str());
    readSecurityGroup();
    // Stops before the image fields are interpreted if the check on the security group just read
    // does not succeed.
    if (int32_t status = expectNotEncrypted(); status != ZVI_STS_Success) {
        return status;
    }
    // A field with a NUL byte in it keeps its default.
    (void)ident_.setSource(in.readText(42).c_str());
    nrows_ = static_cast<uint32_t>(in.readInt64(8));
    ncols_ = static_cast<uint32_t>(in.readInt64(8));
    pvtype_ = in.readText(3);
    irep_ = in.readText(8);
    icat_ = in.readText(8);
    abpp_ = in.readInt(2);
    pjust_ = in.readText(1);
    // Any justification other than "L" reads as right-justified.
    if (pjust_ != "L") {
        pjust_.assign(1, 'R');
    }
    icords_ = in.readText(1)[0];
    // NITF 2.0 says "N" for no geolocation.
    if (version_ == 2 && icords_ == 'N') {
        icords_ = ' ';
    }
    // IGEOLO is present only when ICORDS is not blank. Reading 60 characters regardless would
    // swallow the comment count and the fields behind it.
    if (icords_ != ' ') {
        igeolo_ = in.readText(60);
        const int32_t status = zvParseNitfIgeolo(icords_, igeolo_.c_str(), &corners_, &zone_);
        if (status == ZVI_STS_GeoMetadata_UnsupportedIgeolo) {
            // Corners that cannot be georeferenced leave the segment without
            // geolocation; the image itself is fine.
            igeolo_.clear();
            // Clearing icords_ together with the text makes the segment look like one that never
            // had IGEOLO: writeFieldMetadata tests icords_ and then leaves out both tags.
            icords_ = ' ';
            corners_ = ZVNitfCorners{};
            zone_ = 0;
        } else if (status != ZVI_STS_Success) {
            return status;
        }
    }
    // Set even when there is no IGEOLO; writeFieldMetadata applies BLOCKA corners only after this
    // point has been reached.
    geolocationParsed_ = true;
    const int32_t comments = in.readInt(1);
    // The count is stored as the file gives it, apart from negatives, and may exceed kMaxComments.
    // Loops over the comments therefore have to apply that limit themselves.
    ident_.setNumComments(comments < 0 ? 0 : comments);
    for (int32_t i = 0; i < comments && i < ImageIdentFields::kMaxComments; ++i) {
        // A comment with a NUL byte in it stays blank.
        (void)ident_.setComment(i, in.readText(80).c_str());
    }
    ic_ = in.readText(2);
    // Uncompressed images have no COMRAT field in the subheader, so nothing may be read for NC and
    // NM; the value is four blanks instead.
    comrat_ = ic_ == "NC" || ic_ == "NM" ? std::string(4, ' ') : in.readText(4);
    const std::string nbands = in.readText(1);
    int32_t bandCount = 0;
    // One digit covers 1 to 9 bands. In version 3 a "0" announces a five-digit count, so 12 bands
    // are written as "0" and "00012". In version 2 a "0" gives no bands, which buildPixelProps
    // refuses.
    if (version_ == 3 && nbands == "0") {
        bandCount = in.readInt(5);
    } else {
        bandCount = nbands[0] >= '0' && nbands[0] <= '9' ? nbands[0] - '0' : 0;
    }
    // Each band takes at least 13 characters of the subheader.
    if (bandCount < 0 || static_cast<uint64_t>(bandCount) * 13 > in.remaining()) {
        // The 13 characters are 2 + 6 + 1 + 3 + 1, the fields read for a band without tables. The
        // test keeps a damaged count from sizing bands_: 99999 bands would need 1299987 characters
        // still unread.
        return zvReportStatus(ZVI_STS_NITF_ReadFailed);
    }
    bands_.resize(static_cast<std::size_t>(bandCount));
    for (Band& band : bands_) {
        band.irepband = in.readText(2);
        band.isubcat = in.readText(6);
        if (!in.expect("N")) {
            return zvReportStatus(ZVI_STS_NITF_InvalidFile);
        }
        if (!in.expect("   ")) {
            return zvReportStatus(ZVI_STS_NITF_InvalidFile);
        }
        band.nluts = in.readInt(1);
        // The table entry count NELUT follows only when there are tables. Images with tables are
        // refused in read(), yet the bytes have to be consumed here to reach the next band.
        if (band.nluts != 0) {
            hasLut_ = true;
            band.nelut = in.readInt(5);
            // Multiplied in 64 bits, so the product cannot overflow before it is compared with
            // what remains; 3 tables of 256 entries give 768 bytes.
            const int64_t bytes = static_cast<int64_t>(band.nluts) * band.nelut;
            if (band.nluts < 0 || band.nelut < 0 || static_cast<uint64_t>(bytes) > in.remaining()) {
                return zvReportStatus(ZVI_STS_NITF_ReadFailed);
            }
            const uint8_t* luts = in.readBytes(static_cast<uint32_t>(bytes));
            if (luts != nullptr) {
                band.luts.assign(luts, luts + bytes);
            }
        }
    }
    const std::string isync = in.readText(1);
    // Version 2 may also say "4"; any other value makes the file invalid.
    if (isync != "0" && !(version_ == 2 && isync == "4")) {
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    imode_ = in.readText(1);
    nbpr_ = static_cast<uint32_t>(in.readInt(4));
    nbpc_ = static_cast<uint32_t>(in.readInt(4));
    nppbh_ = static_cast<uint32_t>(in.readInt(4));
    nppbv_ = static_cast<uint32_t>(in.readInt(4));
    // Zero means one block across the full width. Four digits reach only 9999, so a wider single
    // block can be stated in no other way. The height below follows the same rule, and later code
    // can rely on the real block size.
    if (nppbh_ == 0) {
        nppbh_ = ncols_;
    }
    if (nppbv_ == 0) {
        nppbv_ = nrows_;
    }
    nbpp_ = static_cast<uint32_t>(in.readInt(2));
    idlvl_ = in.readInt(3);
    ialvl_ = in.readInt(3);
    ilocRow_ = static_cast<uint32_t>(in.readInt(5));
    ilocColumn_ = static_cast<uint32_t>(in.readInt(5));
    imag_ = in.readText(4);
    // Comes last because it needs the complete set of image and block fields.
    return checkWindow();
}

// Separates two kinds of trouble. A failure of Segment::read() is returned, while an image whose
// pixels cannot be decoded puts the reason in status_ and returns success, which keeps its parsed
// fields available. Failures of the mask table are returned directly.
int32_t ImageSegment::read() {
    if (int32_t status = Segment::read(); status != ZVI_STS_Success) {
        return status;
    }
    status_ = 0;
    // Must run before buildPixelProps, which needs format_ to judge YCbCr and packed samples.
    if (int32_t status = classifyFormat(); status != ZVI_STS_Success) {
        status_ = status;
        return ZVI_STS_Success;
    }
    if (int32_t status = buildPixelProps(); status != ZVI_STS_Success) {
        status_ = status;
        return ZVI_STS_Success;
    }
    // Tested after the pixel properties are built, so pixelProps_ is filled in even for an image
    // refused because of its tables.
    if (hasLut_) {
        status_ = zvReportStatus(ZVI_STS_NITF_LutsUnsupported);
        return ZVI_STS_Success;
    }
    // An image without pixels is damaged; the block grid must cover the
    // image.
    if (nrows_ == 0 || ncols_ == 0 || nbpr_ == 0 || nbpc_ == 0 ||
        static_cast<uint64_t>(nbpr_) * nppbh_ < ncols_ ||
        static_cast<uint64_t>(nbpc_) * nppbv_ < nrows_) {
        // Examples for the width: 3 blocks of 256 columns reach 768 and cannot hold 800 columns,
        // while 4 blocks reach 1024 and can, the surplus being padding. The products are taken in
        // 64 bits to avoid wrapping.
        status_ = zvReportStatus(ZVI_STS_NITF_InvalidFile);
        return ZVI_STS_Success;
    }
    if (masked_) {
        return readMaskTable();
    }
    // Without a mask table the pixels begin at the first byte of the segment's data.
    // imageWindowLength subtracts this value, so it has to be set before any offsets are computed.
    imdatoff_ = 0;
    // Packed samples are always read block by block, band blocks of mode
    // "S" included.
    if (static_cast<uint64_t>(nbpr_) * nbpc_ >= 2 || packed_) {
        // A single block of unpacked samples never gets here: blockOffsets_ stays empty and
        // getNumBlockEntries returns 0, meaning that the data is not divided.
        if (format_ == kFormatRaw) {
            if (int32_t status = computeRawBlockOffsets(); status != ZVI_STS_Success) {
                status_ = status;
            }
        } else if (format_ == kFormatJpeg) {
            // Compressed blocks differ in length, and finding them means walking through the image
            // data. That cost is put off until ensureBlockOffsets is called.
            scanPending_ = true;
        }
    }
    return ZVI_STS_Success;
}

// Turns IMODE and IC into mode_, format_ and masked_, and refuses the combinations that cannot be
// decoded. All three are set before the format is judged, so they hold even when a known
// compression is refused; an unknown IMODE ends earlier and leaves the other two untouched.
int32_t ImageSegment::classifyFormat() {
    switch (imode_[0]) {
    case 'B':
        mode_ = kModeBlock;
        break;
    case 'P':
        mode_ = kModePixel;
        break;
    case 'R':
        mode_ = kModeRow;
        break;
    case 'S':
        mode_ = kModeSequential;
        break;
    default:
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    // The M stands second in "NM" but first in the compressed codes such as "M3", hence the test
    // of both characters.
    masked_ = ic_[0] == 'M' || ic_[1] == 'M';
    struct Code {
        const char* ic;
        int32_t format;
    };
    static constexpr std::array<Code, 13> kCodes{{
        {"NC", kFormatRaw},
        {"NM", kFormatRaw},
        {"C1", kFormatBilevel},
        {"M1", kFormatBilevel},
        {"C3", kFormatJpeg},
        {"M3", kFormatJpeg},
        {"C4", kFormatVq},
        {"M4", kFormatVq},
        {"C5", kFormatLosslessJpeg},
        {"M5", kFormatLosslessJpeg},
        {"I1", kFormatDownsampledJpeg},
        {"C8", kFormatJpeg2000},
        {"M8", kFormatJpeg2000},
    }};
    // Reset first, so that a code missing from the table ends as kFormatNone and is reported as an
    // invalid file.
    format_ = kFormatNone;
    for (const Code& code : kCodes) {
        if (ic_ == code.ic) {
            format_ = code.format;
        }
    }
    switch (format_) {
    case kFormatNone:
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    case kFormatJpeg:
        // JPEG is accepted only with modes B and P. Later code builds on this:
        // scanJpegBlockOffsets counts nbpr_ x nbpc_ blocks without a factor for the bands of mode
        // S.
        if (mode_ == kModeRow || mode_ == kModeSequential) {
            return zvReportStatus(ZVI_STS_NITF_JpegModeUnsupported);
        }
        return ZVI_STS_Success;
    case kFormatBilevel:
        return zvReportStatus(ZVI_STS_NITF_BilevelUnsupported);
    case kFormatVq:
        return zvReportStatus(ZVI_STS_NITF_VqUnsupported);
    case kFormatLosslessJpeg:
        return zvReportStatus(ZVI_STS_NITF_LosslessJpegUnsupported);
    case kFormatDownsampledJpeg:
        return zvReportStatus(ZVI_STS_NITF_DownsampledJpegUnsupported);
    default:
        // Raw and JPEG 2000 data arrive here and are accepted with any of the four modes.
        return ZVI_STS_Success;
    }
}

// Derives colour space, sample type and packed_ from the subheader. pixelProps_ is assigned only
// at the end, so a refused image leaves it as it was.
int32_t ImageSegment::buildPixelProps() {
    if (pjust_ != "R") {
        return zvReportStatus(ZVI_STS_NITF_PjustLeft);
    }
    // The cast can cut off high bits, 65537 becoming 1, but the value is not used until the size
    // check below has passed.
    const auto bandCount = static_cast<uint16_t>(bands_.size());
    if (bands_.empty() || bands_.size() > std::numeric_limits<uint16_t>::max()) {
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    ZVIColorSpace colorSpace = ZVI_COLORSPACE_MULTISPECTRAL;
    // Field values keep their trailing blanks, so the comparisons must include the padding to the
    // full width of 8.
    if (irep_ == "MONO    ") {
        colorSpace = bandCount == 1 ? ZVI_COLORSPACE_GRAY : ZVI_COLORSPACE_MULTISPECTRAL;
    } else if (irep_ == "RGB     ") {
        // Only three bands marked R, G, B in exactly this order count as RGB. Any other
        // arrangement stays multispectral, and each sample then takes its colour from its own
        // band's letter.
        if (bandCount == 3 && bands_[0].irepband == "R " && bands_[1].irepband == "G " &&
            bands_[2].irepband == "B ") {
            colorSpace = ZVI_COLORSPACE_RGB;
        }
    } else if (irep_ == "YCbCr601") {
        // Only a JPEG stream holds YCbCr that the decoder turns into RGB.
        if (format_ != kFormatJpeg || bandCount != 3) {
            return zvReportStatus(ZVI_STS_NITF_UnsupportedColorSpace);
        }
        colorSpace = ZVI_COLORSPACE_RGB;
    }
    ZVIDataType dataType = ZVI_DATATYPE_NONE;
    if (nbpp_ >= 1 && nbpp_ <= 32) {
        // Rounds up to the next delivered size: 8 bits give 1 byte, 11 bits give 2, and 17 bits
        // give 4. Widths above 32 leave the type at NONE and are refused below.
        const int size = nbpp_ <= 8 ? 1 : nbpp_ <= 16 ? 2 : 4;
        if (pvtype_ == "INT") {
            dataType = size == 1   ? ZVI_DATATYPE_UINT8
                       : size == 2 ? ZVI_DATATYPE_UINT16
                                   : ZVI_DATATYPE_UINT32;
        } else if (pvtype_ == "SI ") {
            dataType = size == 1   ? ZVI_DATATYPE_SINT8
                       : size == 2 ? ZVI_DATATYPE_SINT16
                                   : ZVI_DATATYPE_SINT32;
        } else if (pvtype_ == "R  ") {
            // The width plays no part in choosing the float type; for raw data the packed check
            // further down refuses whatever is not 32 bits.
            dataType = ZVI_DATATYPE_FLOAT32;
        }
    }
    if (dataType == ZVI_DATATYPE_NONE) {
        return zvReportStatus(ZVI_STS_NITF_UnsupportedDataType);
    }
    std::vector<ZVISample> samples(bandCount);
    for (uint16_t i = 0; i < bandCount; ++i) {
        ZVISampleColor color = ZVI_SAMPLECOLOR_GRAY;
        if (irep_ == "YCbCr601") {
            // Decoded as R, G, B.
            static constexpr ZVISampleColor kRgb[3] = {ZVI_SAMPLECOLOR_RED, ZVI_SAMPLECOLOR_GREEN,
                                                       ZVI_SAMPLECOLOR_BLUE};
            // The index stays within kRgb because YCbCr601 with other than three bands has already
            // been refused above.
            color = kRgb[i];
        } else if (colorSpace != ZVI_COLORSPACE_GRAY) {
            // Only the first letter counts. A blank or unknown band representation becomes
            // UNDEFINED rather than an error.
            switch (bands_[i].irepband[0]) {
            case 'R':
                color = ZVI_SAMPLECOLOR_RED;
                break;
            case 'G':
                color = ZVI_SAMPLECOLOR_GREEN;
                break;
            case 'B':
                color = ZVI_SAMPLECOLOR_BLUE;
                break;
            case 'M':
                color = ZVI_SAMPLECOLOR_GRAY;
                break;
            default:
                color = ZVI_SAMPLECOLOR_UNDEFINED;
                break;
            }
        }
        samples[i] = ZVISample(i, color, dataType);
        // Precision is the number of significant bits and may be less than the storage width, such
        // as 11 bits in a 16-bit sample. A negative value is stored as 0.
        samples[i].setPrecision(static_cast<uint32_t>(abpp_ < 0 ? 0 : abpp_));
    }
    // Uncompressed integer samples narrower than their delivered size are
    // packed bit fields, unpacked by the block reader; floats are whole
    // 32-bit values only.
    packed_ = format_ == kFormatRaw && nbpp_ != 8 * samples[0].getNumBytes();
    // For instance, 12-bit INT samples are delivered in 2 bytes, and 12 differs from 16, so they
    // are packed; 16-bit samples are not. A raw float of 16 bits would also count as packed and is
    // refused here.
    if (packed_ && dataType == ZVI_DATATYPE_FLOAT32) {
        return zvReportStatus(ZVI_STS_NITF_UnsupportedDataType);
    }
    pixelProps_ = ZVIPixel(samples.data(), bandCount, colorSpace);
    return ZVI_STS_Success;
}

// In mode S each band has a full set of blocks of its own, so a 2 x 2 grid with 3 bands has 12
// entries; in the other modes a block holds all bands and the count is 4.
uint64_t ImageSegment::blockCount() const {
    uint64_t count = static_cast<uint64_t>(nbpr_) * nbpc_;
    if (mode_ == kModeSequential) {
        count *= bands_.size();
    }
    return count;
}

// Needs imdatoff_ to be no larger than the data length, or the unsigned subtraction would wrap.
// readMaskTable checks this before its first call, and read() sets 0 for unmasked images.
uint64_t ImageSegment::imageWindowLength() const {
    return getDataLength() - imdatoff_;
}

// Reads the table in front of a masked image: a 10-byte head, the pad pixel code, then up to two
// tables with 4 bytes per block. Sizes are checked against the segment before anything is
// allocated from them, and block offsets count from the start of the pixels, not of the segment.
int32_t ImageSegment::readMaskTable() {
    ZVIOStreamInf* in = stream();
    const uint64_t dataLength = getDataLength();
    if (int32_t status = in->seek(static_cast<int64_t>(getDataOffset()), ZVIO_SEEK_START);
        status != ZVI_STS_Success) {
        return status;
    }
    auto readBytes = [&](void* buffer, uint32_t count) -> int32_t {
        // A pad code of zero length is legal and must not turn into a read call.
        if (count != 0 && in->read(buffer, count) != count) {
            return zvReportStreamFailure(*in, ZVI_STS_NITF_ReadFailed);
        }
        return ZVI_STS_Success;
    };
    uint8_t head[10];
    if (dataLength < sizeof head) {
        return zvReportStatus(ZVI_STS_NITF_ReadFailed);
    }
    if (int32_t status = readBytes(head, sizeof head); status != ZVI_STS_Success) {
        return status;
    }
    imdatoff_ = zvReadBE32(head);
    bmrlnth_ = zvReadBE16(head + 4);
    tmrlnth_ = zvReadBE16(head + 6);
    tpxcdlnth_ = zvReadBE16(head + 8);
    // A record length is either 0, meaning that the table is not there, or 4 bytes. Other widths
    // could not be read by readTable.
    if ((bmrlnth_ != 0 && bmrlnth_ != 4) || (tmrlnth_ != 0 && tmrlnth_ != 4)) {
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    const uint64_t n = blockCount();
    // The pad code length is given in bits and rounded up to bytes, so 12 bits take 2 bytes.
    const uint64_t codeBytes = (tpxcdlnth_ + 7u) / 8u;
    const uint64_t tableBytes =
        sizeof head + codeBytes + (bmrlnth_ == 4 ? 4 * n : 0) + (tmrlnth_ == 4 ? 4 * n : 0);
    // The table lies before the image data, inside the segment.
    if (tableBytes > dataLength || imdatoff_ > dataLength || imdatoff_ < tableBytes) {
        // With 4 blocks, an 8-bit pad code and both tables, the size is 10 + 1 + 16 + 16 = 43, so
        // the pixels may start no earlier than byte 43. As imdatoff_ comes from 32 bits, this also
        // keeps the size of every table present within the 32-bit read counts used below.
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    return zvStatusGuard([&]() -> int32_t {
        padCode_.assign(codeBytes, 0);
        if (int32_t status = readBytes(padCode_.data(), static_cast<uint32_t>(codeBytes));
            status != ZVI_STS_Success) {
            return status;
        }
        std::vector<uint8_t> raw(static_cast<std::size_t>(4 * n));
        auto readTable = [&](auto* table) -> int32_t {
            if (int32_t status = readBytes(raw.data(), static_cast<uint32_t>(raw.size()));
                status != ZVI_STS_Success) {
                return status;
            }
            table->resize(static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < n; ++i) {
                (*table)[i] = zvReadBE32(raw.data() + 4 * i);
            }
            return ZVI_STS_Success;
        };
        // The whole mask table is read before any block is looked at.
        if (bmrlnth_ == 4) {
            if (int32_t status = readTable(&blockOffsets_); status != ZVI_STS_Success) {
                return status;
            }
        }
        if (tmrlnth_ == 4) {
            if (int32_t status = readTable(&padMask_); status != ZVI_STS_Success) {
                return status;
            }
        }
        const uint64_t window = imageWindowLength();
        if (bmrlnth_ == 4) {
            for (uint64_t offset : blockOffsets_) {
                // kAbsentBlock marks a block that is not stored and is exempt from the range
                // check; all other offsets must not point past the pixels.
                if (offset != kAbsentBlock && offset > window) {
                    return zvReportStatus(ZVI_STS_NITF_InvalidFile);
                }
            }
            // The end of the pixels serves as the closing entry, giving the last stored block an
            // end just like the others.
            blockOffsets_.push_back(window);
        } else if (format_ == kFormatRaw) {
            // A masked raw image without an offset table stores its blocks one after another, so
            // the offsets follow from the block size.
            return computeRawBlockOffsets();
        } else if (format_ == kFormatJpeg) {
            scanPending_ = true;
        }
        return ZVI_STS_Success;
    });
}

// The size of one stored raw block. It depends on mode_ and packed_, so classifyFormat and
// buildPixelProps must have run. The result 0 stands for a size out of range, and
// computeRawBlockOffsets turns it into an error.
uint64_t ImageSegment::getRawBlockBytes() const {
    uint64_t samples = static_cast<uint64_t>(nppbh_) * nppbv_;
    if (mode_ != kModeSequential) {
        samples *= bands_.size();
    }
    // At most 2^32 x 2^32 x 2^16 x 32 bits: the bit count cannot overflow
    // before the division when the sample count is below 2^58.
    if (samples > (uint64_t{1} << 58)) {
        return 0;
    }
    // Packed samples run on without padding and only the block's total is rounded up: 3 x 3
    // samples of 12 bits are 108 bits, so 14 bytes. Unpacked widths are 8, 16 or 32, which makes
    // the plain division exact.
    return packed_ ? (samples * nbpp_ + 7) / 8 : samples * (nbpp_ / 8);
}

int32_t ImageSegment::computeRawBlockOffsets() {
    const uint64_t blockSize = getRawBlockBytes();
    const uint64_t n = blockCount();
    const uint64_t window = imageWindowLength();
    // Every block holds pixels and lies inside the image data.
    if (blockSize == 0 || n > window / blockSize) {
        // Dividing the window, instead of multiplying n by the block size, cannot overflow, and it
        // bounds the table allocated below by the length of the data.
        return zvReportStatus(ZVI_STS_NITF_InvalidFile);
    }
    return zvStatusGuard([&]() -> int32_t {
        blockOffsets_.resize(static_cast<std::size_t>(n + 1));
        // Runs to n inclusive for the closing entry. A 2 x 2 grid of 1000-byte blocks gives 0,
        // 1000, 2000, 3000 and 4000.
        for (uint64_t i = 0; i <= n; ++i) {
            blockOffsets_[i] = i * blockSize;
        }
        return ZVI_STS_Success;
    });
}

namespace {

// Byte access to a JPEG stream through a window of 32 KiB that moves forward
// with the scan; never past the given length.
class JpegMarkerScanner {
public:
    JpegMarkerScanner(ZVIOStreamInf* stream, int64_t start, uint64_t length)
        : stream_(stream), length_(length), start_(start) {}

    // The byte at position p, or -1 past the end or on a failed read.
    int at(uint64_t p) {
        if (p >= length_ || start_ < 0) {
            return -1;
        }
        if (p < windowStart_ || p >= windowStart_ + window_.size()) {
            // The window begins a few bytes before p, so that short steps back need no new read. A
            // request for 40000 loads from 39990 and covers positions up to 72757.
            windowStart_ = p >= kBack ? p - kBack : 0;
            const uint64_t count = std::min<uint64_t>(kWindow, length_ - windowStart_);
            window_.resize(static_cast<std::size_t>(count));
            if (stream_->seek(start_ + static_cast<int64_t>(windowStart_), ZVIO_SEEK_START) != 0 ||
                stream_->read(window_.data(), static_cast<uint32_t>(count)) != count) {
                // Emptied on failure so that stale bytes are never returned; the next call finds
                // nothing in the window and reads again.
                window_.clear();
                return -1;
            }
        }
        return window_[static_cast<std::size_t>(p - windowStart_)];
    }

    // The 16-bit big-endian value at p, or -1.
    int64_t word(uint64_t p) {
        const int high = at(p);
        const int low = at(p + 1);
        return high < 0 || low < 0 ? -1 : (int64_t{high} << 8) | low;
    }

private:
    static constexpr uint64_t kWindow = 32768;
    static constexpr uint64_t kBack = 10;
    ZVIOStreamInf* stream_;
    uint64_t length_;
    int64_t start_;
    uint64_t windowStart_ = 0;
    std::vector<uint8_t> window_;
};

// The position of the start-of-image marker at or after p, past any 0xFF
// fill bytes before it; -1 when the bytes there are not fill bytes and a
// start-of-image marker.
int64_t startOfImage(JpegMarkerScanner& bytes, uint64_t p) {
    // For the bytes FF FF D8 the loop moves from 0 to 1, where FF D8 matches, and the result is 1.
    // A read past the end gives -1, which ends the loop and fails the match.
    while (bytes.at(p) == 0xFF && bytes.at(p + 1) == 0xFF) {
        ++p;
    }
    return bytes.at(p) == 0xFF && bytes.at(p + 1) == 0xD8 ? static_cast<int64_t>(p) : -1;
}

// The position of the first 0xFF of the next marker at or after p: stray
// bytes before a marker are passed over, as libjpeg passes over them (with a
// warning), 0xFF 0x00 among them (no marker); -1 at the end of the bytes.
int64_t nextMarker(JpegMarkerScanner& bytes, uint64_t p) {
    for (;; ++p) {
        const int b = bytes.at(p);
        if (b < 0) {
            return -1;
        }
        if (b != 0xFF) {
            continue;
        }
        uint64_t code = p + 1;
        while (bytes.at(code) == 0xFF) {
            ++code;
        }
        // Running out of bytes after an 0xFF also returns p here, since -1 is not 0x00. Callers
        // therefore have to check the code byte for a negative value themselves.
        if (bytes.at(code) != 0x00) {
            return static_cast<int64_t>(p);
        }
        p = code;
    }
}

// Frame headers: SOF0-SOF15 without DHT (C4), JPG (C8) and DAC (CC).
bool isFrameMarker(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

// Finds the start of count JPEG streams stored one behind the other. Marker segments are skipped
// by their length, so a thumbnail embedded in one is not mistaken for a stream of its own. The
// result has count + 1 entries and is handed over only on success; on failure the caller's vector
// is unchanged.
int32_t zvNitfScanJpegStreams(ZVIOStreamInf* stream, int64_t start, uint64_t length, uint64_t count,
                              std::vector<uint64_t>* offsets) {
    return zvStatusGuard([&]() -> int32_t {
        // Each stream takes at least its four marker bytes.
        if (count > length / 4) {
            return zvReportStatus(ZVI_STS_NITF_JpegParse);
        }
        std::vector<uint64_t> found(static_cast<std::size_t>(count + 1), 0);
        JpegMarkerScanner bytes(stream, start, length);
        const int64_t first = startOfImage(bytes, 0);
        if (first < 0) {
            return zvReportStatus(ZVI_STS_NITF_JpegParse);
        }
        auto p = static_cast<uint64_t>(first);
        uint64_t n = 0;
        while (n < count) {
            const int64_t marked = nextMarker(bytes, p);
            if (marked < 0) {
                return zvReportStatus(ZVI_STS_NITF_JpegParse);
            }
            p = static_cast<uint64_t>(marked);
            // Fill bytes may come before any marker, a stream's start-of-image
            // marker included: p moves to the last 0xFF before the code.
            while (bytes.at(p + 1) == 0xFF) {
                ++p;
            }
            const int marker = bytes.at(p + 1);
            if (marker < 0) {
                return zvReportStatus(ZVI_STS_NITF_JpegParse);
            }
            // Past the 0xFF and the code, so p is now at the length word if the marker has one.
            p += 2;
            if (marker < 0xD0 || marker > 0xD9) {
                const int64_t size = bytes.word(p);
                if (size < 0) {
                    return zvReportStatus(ZVI_STS_NITF_JpegParse);
                }
                // The length counts its own two bytes but not the marker. For FF DD 00 04 and two
                // data bytes, p stands at the 00, and adding 4 lands right behind the segment.
                // Markers D0 to D9 have no length and are not advanced here.
                p += static_cast<uint64_t>(size);
            }
            if (marker == 0xD8) {
                // p - 2 is the 0xFF directly before D8, so fill bytes ahead of a stream are not
                // part of it.
                found[static_cast<std::size_t>(n)] = p - 2;
            } else if (marker == 0xD9) {
                // Only the end-of-image marker completes a stream, so a start marker seen before
                // it overwrites the same entry.
                ++n;
            } else if (marker == 0xDA) {
                // The entropy-coded data runs to the next marker that is not
                // a stuffed byte, a fill byte or a restart marker.
                for (;;) {
                    const int b = bytes.at(p);
                    if (b < 0) {
                        return zvReportStatus(ZVI_STS_NITF_JpegParse);
                    }
                    if (b != 0xFF) {
                        ++p;
                        continue;
                    }
                    const int next = bytes.at(p + 1);
                    if (next < 0) {
                        return zvReportStatus(ZVI_STS_NITF_JpegParse);
                    }
                    if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
                        p += 2;
                        continue;
                    }
                    break;
                }
            }
        }
        // p stands just behind the last end-of-image marker here, which becomes the end of the
        // last stream. Bytes after it are ignored.
        found[static_cast<std::size_t>(count)] = p;
        *offsets = std::move(found);
        return ZVI_STS_Success;
    });
}

// Gives 0 both when the stream starts at once and when no start-of-image marker is found, so the
// result does not prove that a JPEG stream is there. The bytes FF FF FF D8 give 2.
uint64_t zvNitfJpegFillLength(ZVIOStreamInf* stream, int64_t start, uint64_t length) {
    JpegMarkerScanner bytes(stream, start, length);
    const int64_t found = startOfImage(bytes, 0);
    return found < 0 ? 0 : static_cast<uint64_t>(found);
}

// Walks the markers up to the first frame header and takes the component count from it, without
// decoding anything. The output is written only on success.
int32_t zvNitfJpegComponentCount(ZVIOStreamInf* stream, int64_t start, uint64_t length,
                                 int32_t* components) {
    JpegMarkerScanner bytes(stream, start, length);
    const int64_t first = startOfImage(bytes, 0);
    if (first < 0) {
        return zvReportStatus(ZVI_STS_NITF_JpegParse);
    }
    uint64_t p = static_cast<uint64_t>(first) + 2;
    for (;;) {
        const int64_t marked = nextMarker(bytes, p);
        if (marked < 0) {
            return zvReportStatus(ZVI_STS_NITF_JpegParse);
        }
        p = static_cast<uint64_t>(marked);
        const int marker = bytes.at(p + 1);
        if (marker < 0 || marker == 0xD9 || marker == 0xDA) {
            // No frame header before the scan or the end.
            return zvReportStatus(ZVI_STS_NITF_JpegParse);
        }
        p += 2;
        if (marker == 0xFF || (marker >= 0xD0 && marker <= 0xD8)) {
            // A fill byte or a marker without a length.
            p -= marker == 0xFF ? 1 : 0;
            continue;
        }
        if (isFrameMarker(marker)) {
            // Length, precision, lines, samples per line, then the count.
            const int count = bytes.at(p + 7);
            if (count < 0) {
                return zvReportStatus(ZVI_STS_NITF_JpegParse);
            }
            *components = count;
            return ZVI_STS_Success;
        }
        const int64_t size = bytes.word(p);
        // The length includes its own two bytes, so a smaller value is damage; the failed read,
        // -1, is caught by the same test.
        if (size < 2) {
            return zvReportStatus(ZVI_STS_NITF_JpegParse);
        }
        p += static_cast<uint64_t>(size);
    }
}

// Starts at the window's current position, so the caller must place it at the first byte of the
// pixels. The offsets found count from there.
int32_t ImageSegment::scanJpegBlockOffsets(ZVIOStreamInf* window, uint64_t length) {
    const uint64_t blocks = static_cast<uint64_t>(nbpr_) * nbpc_;
    const uint64_t perBlock = jpegStreamsPerBlock_;
    std::vector<uint64_t> streams;
    if (int32_t status =
            zvNitfScanJpegStreams(window, window->tell(), length, blocks * perBlock, &streams);
        status != ZVI_STS_Success) {
        return status;
    }
    return zvStatusGuard([&]() -> int32_t {
        // A block starts with the stream of its first band.
        std::vector<uint64_t> offsets(static_cast<std::size_t>(blocks + 1), 0);
        for (uint64_t i = 0; i <= blocks; ++i) {
            // With 4 blocks of 3 band streams there are 12 streams; block 1 starts at stream 3,
            // and the closing entry is taken from streams[12], the end of the last one.
            offsets[static_cast<std::size_t>(i)] = streams[static_cast<std::size_t>(i * perBlock)];
        }
        blockOffsets_ = std::move(offsets);
        return ZVI_STS_Success;
    });
}

// Has to be called before the block offsets or the streams per block of a JPEG image are used. The
// work is done once; later calls return the same stored status, a failure included. For other
// formats it returns at once.
int32_t ImageSegment::ensureBlockOffsets() {
    if (format_ != kFormatJpeg || jpegPrepared_) {
        return scanStatus_;
    }
    jpegPrepared_ = true;
    // Separate streams per band are considered only in mode B with several bands. In all other
    // cases jpegStreamsPerBlock_ keeps its value.
    const bool bandStreamsPossible = mode_ == kModeBlock && bands_.size() > 1;
    if (!bandStreamsPossible && !scanPending_) {
        return scanStatus_;
    }
    std::unique_ptr<ZVIOStreamInf> window;
    scanStatus_ = openImageData(&window);
    if (scanStatus_ == ZVI_STS_Success && bandStreamsPossible) {
        // Band-interleaved blocks may hold one single-component stream per
        // band: the first stored stream tells.
        uint64_t first = 0;
        // An empty table means that the blocks follow each other from offset 0, so the first
        // stream is there. Otherwise absent blocks are passed over, and if all are absent nothing
        // is examined.
        bool stored = blockOffsets_.empty();
        for (uint32_t i = 0; !stored && i < getNumBlockEntries(); ++i) {
            if (!isBlockAbsent(i)) {
                first = blockOffsets_[i];
                stored = true;
            }
        }
        const uint64_t length = imageWindowLength();
        int32_t components = 0;
        if (stored && first < length) {
            scanStatus_ = zvNitfJpegComponentCount(window.get(), static_cast<int64_t>(first),
                                                   length - first, &components);
        }
        // One component in an image of several bands means that each band has its own stream. This
        // has to be settled before the scan, which multiplies the number of blocks by it.
        if (components == 1) {
            jpegStreamsPerBlock_ = static_cast<uint32_t>(bands_.size());
        }
    }
    if (scanStatus_ == ZVI_STS_Success && scanPending_) {
        scanPending_ = false;
        // Counting the components has moved the window, and scanJpegBlockOffsets begins wherever
        // the window stands.
        if (ZVStatus status = window->seek(0, ZVIO_SEEK_START); status != ZVI_STS_Success) {
            scanStatus_ = status;
            return scanStatus_;
        }
        scanStatus_ = scanJpegBlockOffsets(window.get(), imageWindowLength());
    }
    return scanStatus_;
}

// Opens a stream limited to the image data, positioned at its first pixel byte, behind a mask
// table if there is one. The caller owns the result; on failure the pointer is left null.
int32_t ImageSegment::openImageData(std::unique_ptr<ZVIOStreamInf>* window) const {
    window->reset();
    std::unique_ptr<ZVIOStreamInf> duplicate = stream()->duplicate();
    if (!duplicate) {
        return zvReportStatus(ZVI_STS_NITF_DuplicateFailed);
    }
    auto sub = std::unique_ptr<ZVIOSubStream>(new (std::nothrow) ZVIOSubStream());
    if (!sub) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const auto start = static_cast<int64_t>(getDataOffset() + imdatoff_);
    const auto end = static_cast<int64_t>(getDataOffset() + getDataLength());
    if (int32_t status = sub->initialize(duplicate.get(), start, end, true);
        status != ZVI_STS_Success) {
        return status;
    }
    // Given up only after initialize has succeeded. Until then the unique_ptr frees the duplicate
    // on an early return, and holding on to it longer would delete the stream under the substream.
    duplicate.release();
    if (int32_t status = sub->open(); status != ZVI_STS_Success) {
        return status;
    }
    if (int32_t status = sub->seek(0, ZVIO_SEEK_START); status != ZVI_STS_Success) {
        return status;
    }
    *window = std::move(sub);
    return ZVI_STS_Success;
}

// Leaves out the closing entry. The result is 0 for an undivided image and also for JPEG blocks
// that ensureBlockOffsets has yet to find.
uint32_t ImageSegment::getNumBlockEntries() const {
    return blockOffsets_.empty() ? 0 : static_cast<uint32_t>(blockOffsets_.size() - 1);
}

// An absent block yields the marker kAbsentBlock and not a position, so isBlockAbsent has to be
// asked first. An index outside the table yields 0, which is also the valid offset of a first
// block.
uint64_t ImageSegment::getBlockOffset(uint32_t index) const {
    return index < blockOffsets_.size() ? blockOffsets_[index] : 0;
}

bool ImageSegment::isBlockAbsent(uint32_t index) const {
    return masked_ && index < getNumBlockEntries() && blockOffsets_[index] == kAbsentBlock;
}

// Gives the offset at which the next stored block begins, or the closing entry if none follows.
// With entries 0, absent, 5000 and 9000, index 0 gives 5000 and index 2 gives 9000. An index that
// is not a block gives 0.
uint64_t ImageSegment::getNextBlockOffset(uint32_t index) const {
    const uint64_t last = getNumBlockEntries();
    uint64_t next = static_cast<uint64_t>(index) + 1;
    if (blockOffsets_.empty() || next > last) {
        return 0;
    }
    while (next < last && isBlockAbsent(static_cast<uint32_t>(next))) {
        ++next;
    }
    return blockOffsets_[static_cast<std::size_t>(next)];
}

int32_t ImageSegment::getGeoCoord(ZVIGeoCoord* geo) const {
    return zvNitfGeoCoord(icords_, corners_, zone_, geo, ncols_, nrows_);
}

int32_t ImageSegment::applyBlockaCorners(const std::array<std::string, 4>& texts) {
    // BLOCKA names the corners first row last column, last row last column,
    // last row first column, first row first column.
    static constexpr std::array<std::size_t, 4> kCornerOf{1, 2, 3, 0};
    // Works on a copy, so a corner that cannot be parsed leaves the previous corners complete
    // rather than half replaced.
    ZVNitfCorners corners = corners_;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        double latitude = 0.0;
        double longitude = 0.0;
        if (int32_t status = parseBlockaCorner(texts[i].c_str(), &latitude, &longitude);
            status != ZVI_STS_Success) {
            return status;
        }
        corners[kCornerOf[i]] = ZVNitfCorner{latitude, longitude};
    }
    // getGeoCoord reads the corners together with icords_ and zone_, so the new latitudes and
    // longitudes pass through this conversion with the same two values before they are stored.
    if (int32_t status = zvNitfCornersToUtm(icords_, zone_, &corners); status != ZVI_STS_Success) {
        return status;
    }
    corners_ = corners;
    return ZVI_STS_Success;
}

// Writes the subheader fields as tags and decodes the known extensions. It also has a lasting
// effect: BLOCKA corners found here replace those of IGEOLO, so getGeoCoord may answer differently
// before and after this call. The IGEOLO tag itself keeps the text of the subheader.
int32_t ImageSegment::writeFieldMetadata(ZVIMetadataDatabase& database) {
    const TagWriter& out = tagWriter();
    // All calls in the braces have run, from left to right, before the list is looked at. A
    // failing decoder thus does not stop those after it, and the first failure is the one
    // returned.
    auto first = [](std::initializer_list<int32_t> statuses) {
        for (int32_t status : statuses) {
            if (status != ZVI_STS_Success) {
                return status;
            }
        }
        return int32_t{ZVI_STS_Success};
    };
    if (int32_t status = first({out.writeText(database, "IID1", ident_.getImageId())});
        status != ZVI_STS_Success) {
        return status;
    }
    if (int32_t status = out.writeText(database, "IDATIM", ident_.getDateTime());
        status != ZVI_STS_Success) {
        return status;
    }
    const std::array<std::pair<const char*, const char*>, 3> whenSet{{
        {"TGTID", ident_.getTargetId()},
        {"IID2", ident_.getTitle()},
        {"ISORCE", ident_.getSource()},
    }};
    for (const auto& [name, text] : whenSet) {
        if (int32_t status = out.writeTextIfSet(database, name, text); status != ZVI_STS_Success) {
            return status;
        }
    }
    if (icords_ != ' ') {
        const char icords[2] = {icords_, '\0'};
        if (int32_t status = out.writeText(database, "ICORDS", icords); status != ZVI_STS_Success) {
            return status;
        }
        if (int32_t status = out.writeText(database, "IGEOLO", igeolo_.c_str());
            status != ZVI_STS_Success) {
            return status;
        }
    }
    // Limited again because the stored count may be larger than the number of comments kept.
    const int32_t comments = std::min(ident_.getNumComments(), ImageIdentFields::kMaxComments);
    for (int32_t i = 0; i < comments; ++i) {
        // Numbering starts at ICOM0. A single digit is enough because the count itself was read
        // from one character.
        const char name[6] = {'I', 'C', 'O', 'M', static_cast<char>('0' + i), '\0'};
        if (int32_t status = out.writeText(database, name, ident_.getComment(i));
            status != ZVI_STS_Success) {
            return status;
        }
    }
    if (int32_t status = out.writeText(database, "IMAG", imag_.c_str());
        status != ZVI_STS_Success) {
        return status;
    }
    std::array<std::string, 4> blocka;
    bool haveBlocka = false;
    if (int32_t status =
            first({out.decodeJ2klra(database), out.decodeUse00a(database),
                   out.decodeStdidc(database), out.decodePiaimc(database), out.decodeRpc(database),
                   out.decodeBlocka(database, &blocka, &haveBlocka)});
        status != ZVI_STS_Success) {
        return status;
    }
    if (geolocationParsed_ && haveBlocka) {
        return applyBlockaCorners(blocka);
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs::Nitf
