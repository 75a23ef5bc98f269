/*
 * Writes grey or RGB images of 8- or 16-bit samples, with or without alpha, as PNG through libpng.
 * initialize fixes the sample layout and the setters choose options; write then either leaves the
 * scene to the base class or, with quantization on, reads and quantizes it whole. One file is
 * beginWrite, whose startFile sends the header, then rows from top to bottom, then endWrite.
 * libpng reports errors by a long jump, so its writing calls sit in guarded functions that return
 * 1 on failure, after which libraryError builds the status and destroyState frees libpng's
 * structures. A null state_->png means that no file is in progress.
 */
#include "formats/png/PNGImageWriter.h"

#include "core/ZVIImageStage.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIMetadataBlob.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "metadata/ZVIIccProfile.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace Zenvarlabs {

// What one write hands libpng: plain values only, so that libpng's long jump
// skips no destructor.
struct PNGImageWriter::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Borrowed from the writer's output stream; nothing here closes or deletes it.
    ZVIOStreamInf* stream = nullptr;
    // A write to the stream came back short: the stream knows why.
    bool writeFailed = false;
    // Keeps libpng's text past the jump; onError cuts longer messages to 255 characters and a
    // terminator.
    char message[256] = {};
};

namespace {

// All that guardedHeader needs, gathered beforehand so that no object with a destructor has to
// live in the function that the jump returns to. The palette, icc and iccName pointers are
// borrowed from startFile's locals.
struct HeaderParams {
    uint32_t width;
    uint32_t height;
    int bitDepth;
    int colorType;
    const png_color* palette;
    int paletteCount;
    bool paletteTransparent;
    bool haveBackground;
    png_color_16 background;
    bool haveTransparentColor;
    png_color_16 transparentColor;
    int compression;
    int filter;
    const uint8_t* icc;
    uint32_t iccLength;
    const char* iccName;
    bool havePhys;
    uint32_t physX;
    uint32_t physY;
    int physUnit;
};

// libpng does not allow its error handler to return. Once the text is kept, the jump goes to the
// setjmp of the guarded function now running, which then returns 1.
void onError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PNGImageWriter::State*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text != nullptr ? text : "");
    png_longjmp(png, 1);
}

// Warnings do not stop the write; giving libpng a handler keeps it from printing them to stderr.
void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PNGImageWriter::State*>(png_get_io_ptr(png));
    if (state->stream->write(data, static_cast<uint32_t>(length)) != length) {
        // The flag has to be set first, because png_error does not come back. It tells
        // libraryError to add the stream's own cause to the status.
        state->writeFailed = true;
        png_error(png, "Write Error");
    }
}

// Must be passed although it does nothing: given a null flush function, libpng uses its own, which
// treats the I/O pointer as a FILE, and here that pointer is a State.
void onFlush(png_structp) {}

int guardedHeader(PNGImageWriter::State* s, const HeaderParams* p) {
    // Each guarded function arms its own jump target, since jumping to one set in a function that
    // has already returned is undefined. Locals here must stay free of destructors, which the jump
    // would skip.
    if (setjmp(png_jmpbuf(s->png)) != 0) {
        return 1;
    }
    png_set_write_fn(s->png, s, onWrite, onFlush);
    png_set_IHDR(s->png, s->info, p->width, p->height, p->bitDepth, p->colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p->colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(s->png, s->info, p->palette, p->paletteCount);
        if (p->paletteTransparent) {
            png_byte alpha = 0;
            // A single alpha value covers entry 0, the one the quantiser reserved; PNG takes
            // palette entries beyond the tRNS list as opaque.
            png_set_tRNS(s->png, s->info, &alpha, 1, nullptr);
        }
    }
    if (p->haveBackground) {
        png_set_bKGD(s->png, s->info, &p->background);
    }
    if (p->haveTransparentColor) {
        // Without a palette, tRNS names one colour that readers show as transparent. PNG does not
        // allow it together with an alpha channel, and startFile sets the flag only when there is
        // none.
        png_set_tRNS(s->png, s->info, nullptr, 0, &p->transparentColor);
    }
    // A negative level keeps libpng's default, and so does a filter of 0 below.
    if (p->compression >= 0) {
        png_set_compression_level(s->png, p->compression);
    }
    if (p->filter != 0) {
        png_set_filter(s->png, PNG_FILTER_TYPE_BASE, p->filter);
    }
    if (p->icc != nullptr) {
        png_set_iCCP(s->png, s->info, p->iccName, PNG_COMPRESSION_TYPE_BASE, p->icc, p->iccLength);
    }
    if (p->havePhys) {
        png_set_pHYs(s->png, s->info, p->physX, p->physY, p->physUnit);
    }
    // Emits the chunks that precede the pixels, so everything set on info has to be in place by
    // now.
    png_write_info(s->png, s->info);
    if (p->bitDepth == 16) {
        // PNG stores 16-bit samples high byte first, while the rows come in little-endian memory
        // order: 0x1234, held as 34 12, goes out as 12 34. This affects the rows alone; header
        // colours are passed as numbers.
        png_set_swap(s->png);
    }
    return 0;
}

// Rows must arrive in image order, since libpng keeps its place in the image from one call to the
// next. The counter r changes after setjmp but is not read after a jump, so it need not be
// volatile.
int guardedRows(PNGImageWriter::State* s, uint8_t* const* rows, uint32_t count) {
    if (setjmp(png_jmpbuf(s->png)) != 0) {
        return 1;
    }
    for (uint32_t r = 0; r < count; ++r) {
        png_write_row(s->png, rows[r]);
    }
    return 0;
}

// Comes after the last row and writes the chunks that close the file.
int guardedEnd(PNGImageWriter::State* s) {
    if (setjmp(png_jmpbuf(s->png)) != 0) {
        return 1;
    }
    png_write_end(s->png, s->info);
    return 0;
}

// Frees libpng's two structures but not the State, so the message stays readable. With png set to
// null a further call does nothing, which matters because a failed strip may be followed by
// endWrite and the destructor.
void destroyState(PNGImageWriter::State* s) {
    if (s->png != nullptr) {
        png_destroy_write_struct(&s->png, s->info != nullptr ? &s->info : nullptr);
        s->png = nullptr;
        s->info = nullptr;
    }
}

[[nodiscard]] ZVStatus libraryError(const PNGImageWriter::State& state) {
    zvStatusDataReset(ZVI_STS_PNGW_LibraryError);
    zvStatusDataAddString(state.message);
    zvStatusDataEnd();
    if (state.writeFailed && state.stream != nullptr) {
        // libpng's "Write Error" says nothing of the cause or the file.
        return zvAddStreamFailureSource(ZVI_STS_PNGW_LibraryError, *state.stream);
    }
    return ZVI_STS_PNGW_LibraryError;
}

// The profile's description, "unknown" when it has none or cannot be read.
std::string profileName(const std::vector<uint8_t>& profile) {
    std::string name;
    ZVIOStreamInf* raw = nullptr;
    if (zvCreateMemStreamFromBytes(&raw, profile.data(), profile.size()) == ZVI_STS_Success) {
        // Takes ownership of the raw pointer at once, so the stream is deleted on every path out
        // of the block.
        std::unique_ptr<ZVIOStreamInf> stream(raw);
        if (std::unique_ptr<ZVIIccProfile> parsed = zvIccProfileFromStream(stream.get())) {
            name = parsed->description();
        }
        // A memory stream that was only read: closing it loses nothing.
        (void)stream->close();
    }
    // A profile that cannot be parsed costs only its name, so details left by the attempt are
    // dropped and do not show up in a later error.
    zvStatusDataClear();
    if (name.empty()) {
        name = "unknown";
    }
    // A PNG profile name holds 1 to 79 Latin-1 characters.
    if (name.size() > 79) {
        name.resize(79);
    }
    return name;
}

png_color_16 colourOf(const ZVIPixel& pixel, bool rgb, bool sixteen) {
    png_color_16 colour{};
    auto value = [&](uint16_t band) {
        // Samples are widened, not scaled: an 8-bit 200 stays 200, because PNG expects these
        // colours at the image's own bit depth.
        return static_cast<png_uint_16>(sixteen ? pixel.getSampleUInt16(band)
                                                : pixel.getSampleUInt8(band));
    };
    if (rgb && pixel.getNumBands() >= 3) {
        colour.red = value(0);
        colour.green = value(1);
        colour.blue = value(2);
    } else if (pixel.getNumBands() >= 1) {
        colour.gray = value(0);
    }
    return colour;
}

// The alpha made from the no-data colour: the last channel of each
// interleaved pixel becomes 0 when the colour channels lie within the
// tolerance of the no-data colour (the sum of the differences for RGB), the
// opaque value otherwise.
struct NoDataAlpha {
    // Both the number of samples compared and the place of the alpha sample, which directly
    // follows the colours.
    uint16_t colourBands;
    int32_t tolerance;
    uint32_t opaque;
    // One slot for each colour band, so colourBands may not exceed 3; images without alpha have 1
    // or 3 by initialize's check.
    int32_t noData[3];

    // Samples are read and written by copy: the row holds bytes.
    template <typename Sample>
    void fill(uint8_t* row, uint32_t cols, uint16_t channels) const {
        for (uint32_t x = 0; x < cols; ++x) {
            uint8_t* pixel = row + std::size_t{x} * channels * sizeof(Sample);
            int32_t distance = 0;
            for (uint16_t b = 0; b < colourBands; ++b) {
                Sample value;
                std::memcpy(&value, pixel + b * sizeof(Sample), sizeof(Sample));
                // The int32 sum cannot overflow: three 16-bit differences come to at most 3 x
                // 65535 = 196605.
                distance += std::abs(static_cast<int32_t>(value) - noData[b]);
            }
            // With no-data 255, 255, 255 and a tolerance of 9, the pixel 250, 253, 254 differs by
            // 5 + 2 + 1 = 8 and becomes transparent; 250, 250, 250 differs by 15 and stays opaque.
            const auto value = static_cast<Sample>(distance <= tolerance ? 0 : opaque);
            std::memcpy(pixel + colourBands * sizeof(Sample), &value, sizeof(Sample));
        }
    }
};

} // namespace

PNGImageWriter::PNGImageWriter() : ZVIGeoFileImageWriter(true) {}

PNGImageWriter::~PNGImageWriter() {
    // Deleting the State does not free what libpng allocated, so a write that was left unfinished
    // is released here.
    if (state_) {
        destroyState(state_.get());
    }
}

ZVStatus PNGImageWriter::initialize(ZVIImageStage* source) {
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    const ZVIDataType type = source->getDataType();
    if (type != ZVI_DATATYPE_UINT8 && type != ZVI_DATATYPE_UINT16) {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedDataType);
    }
    const ZVIPixel& props = source->getPixelProps();
    const ZVIColorSpace base = props.getColorSpaceWithoutAlpha();
    if (base != ZVI_COLORSPACE_GRAY && base != ZVI_COLORSPACE_RGB) {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedColorSpace);
    }
    rgb_ = base == ZVI_COLORSPACE_RGB;
    alpha_ = props.hasAlphaBand();
    sixteen_ = type == ZVI_DATATYPE_UINT16;
    // Later code finds bands by position, colours first and alpha last, so the count must be
    // exact: 1 or 2 for grey, 3 or 4 for RGB.
    if (props.getNumBands() != (rgb_ ? 3 : 1) + (alpha_ ? 1 : 0)) {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedColorSpace);
    }
    return ZVI_STS_Success;
}

ZVStatus PNGImageWriter::setQuantization(uint32_t colors) {
    if (colors > 32768) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // 0 turns quantization off, up to 256 colours give a palette file, and larger counts recolour
    // the pixels and write them without a palette.
    quantization_ = colors;
    return ZVI_STS_Success;
}

ZVStatus PNGImageWriter::setNoDataTransparent(bool enable) {
    // Turning this on needs a source with a no-data colour, so initialize has to come first;
    // turning it off works at any time.
    if (enable && (getImage() == nullptr || getImage()->getNoDataPixel() == nullptr)) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    noDataTransparent_ = enable;
    return ZVI_STS_Success;
}

ZVStatus PNGImageWriter::setAlphaFromNoData(bool enable) {
    if (enable && (getImage() == nullptr || getImage()->getNoDataPixel() == nullptr)) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // The source's own alpha band wins.
    alphaFromNoData_ = enable && !alpha_;
    return ZVI_STS_Success;
}

ZVStatus PNGImageWriter::beginWrite(const ZVIScene& scene) {
    if (getImage() == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (ZVStatus status = ZVIGeoFileImageWriter::beginWrite(scene); status != ZVI_STS_Success) {
        return status;
    }
    // The base class goes first because startFile takes the output stream from it. Once it has
    // begun, a failure goes through abortWrite and is not simply returned.
    if (ZVStatus status = startFile(scene); status != ZVI_STS_Success) {
        return abortWrite(status);
    }
    return ZVI_STS_Success;
}

ZVStatus PNGImageWriter::startFile(const ZVIScene& scene) {
    const ZVIImageStage& source = *getImage();
    // A new State for each file, so no message or write-failure flag carries over from the one
    // before.
    state_.reset(new (std::nothrow) State());
    if (!state_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    State* s = state_.get();
    s->stream = getOutputStream();
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, onError, onWarning);
    if (s->png != nullptr) {
        s->info = png_create_info_struct(s->png);
    }
    if (s->png == nullptr || s->info == nullptr) {
        destroyState(s);
        return zvReportStatus(ZVI_STS_PNGW_OutOfMemory);
    }
    // Zeroing turns every optional chunk off; the code below switches on only those that apply.
    HeaderParams p{};
    p.width = static_cast<uint32_t>(scene.getNumCols());
    p.height = static_cast<uint32_t>(scene.getNumRows());
    p.bitDepth = writingPalette_ || !sixteen_ ? 8 : 16;
    p.compression = compression_;
    p.filter = filter_;
    // This vector, the profile and the name are declared at function level because p holds raw
    // pointers into them until guardedHeader returns. A libpng error lands in guardedHeader, so
    // their destructors here still run.
    std::vector<png_color> palette;
    if (writingPalette_) {
        p.colorType = PNG_COLOR_TYPE_PALETTE;
        for (const ZVRgb& entry : quantized_.palette) {
            palette.push_back(png_color{entry[0], entry[1], entry[2]});
        }
        p.palette = palette.data();
        p.paletteCount = static_cast<int>(palette.size());
        // Entry 0 is made transparent only when the quantiser reserved it and the image has some
        // source of transparency; otherwise it is an ordinary colour.
        p.paletteTransparent =
            quantized_.reservedZero && (alpha_ || noDataTransparent_ || alphaFromNoData_);
    } else {
        const bool withAlpha = alpha_ || alphaFromNoData_;
        p.colorType = rgb_ ? (withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB)
                           : (withAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY);
    }
    if (const ZVIPixel* background = source.getBackgroundPixel(); background != nullptr) {
        p.haveBackground = true;
        if (writingPalette_) {
            // A negative index is raised to 0, since bKGD has to name an existing palette entry.
            p.background.index =
                static_cast<png_byte>(std::max(quantized_.backgroundIndex, int32_t{0}));
        } else {
            p.background = colourOf(*background, rgb_, sixteen_);
        }
    }
    // The colour key is used only when no alpha channel is written. Readers match it exactly,
    // unlike the alpha made from no-data, which allows a tolerance.
    if (!writingPalette_ && !alpha_ && !alphaFromNoData_ && noDataTransparent_ &&
        source.getNoDataPixel() != nullptr) {
        p.haveTransparentColor = true;
        p.transparentColor = colourOf(*source.getNoDataPixel(), rgb_, sixteen_);
    }
    std::vector<uint8_t> profile;
    bool found = false;
    // A source without a profile is no failure and leaves p.icc null, so no iCCP chunk is written;
    // a read that fails stops the file.
    if (ZVStatus status = zvReadMetadataBlob(source, "iccprofile", &profile, &found);
        status != ZVI_STS_Success) {
        return status;
    }
    std::string name;
    if (found && !profile.empty()) {
        name = profileName(profile);
        p.icc = profile.data();
        p.iccLength = static_cast<uint32_t>(profile.size());
        p.iccName = name.c_str();
    }
    float x = 0;
    float y = 0;
    int32_t unit = 0;
    if (ZVIMetadataAccessor(source.getMetadata()).getPrintDensity(&x, &y, &unit) ==
        ZVI_STS_Success) {
        double fx = x;
        double fy = y;
        p.physUnit = PNG_RESOLUTION_UNKNOWN;
        if (unit == ZVI_PRINT_DENSITY_INCH) {
            // pHYs knows only pixels per metre or an unknown unit: 300 per inch is 300 x 100 /
            // 2.54 = 11811.02, stored as 11811. Densities in other units keep their numbers and
            // are marked unknown, which gives only the pixel's aspect ratio.
            fx = x * 100.0 / 2.54;
            fy = y * 100.0 / 2.54;
            p.physUnit = PNG_RESOLUTION_METER;
        } else if (unit == ZVI_PRINT_DENSITY_CENTIMETRE) {
            fx = x * 100.0;
            fy = y * 100.0;
            p.physUnit = PNG_RESOLUTION_METER;
        }
        // pHYs counts whole pixels per unit: a density that rounds to 0 has
        // no form there.
        if (fx >= 0.5 && fy >= 0.5 && fx < 2147483647.0 && fy < 2147483647.0) {
            p.havePhys = true;
            p.physX = static_cast<uint32_t>(std::floor(fx + 0.5));
            p.physY = static_cast<uint32_t>(std::floor(fy + 0.5));
        }
    }
    // A missing print density is not an error either, so whatever the lookups left behind is
    // cleared before libpng can fail.
    zvStatusDataClear();
    if (guardedHeader(s, &p) != 0) {
        const ZVStatus status = libraryError(*s);
        destroyState(s);
        return status;
    }
    return ZVI_STS_Success;
}

ZVStatus PNGImageWriter::writeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    // png is null before beginWrite and again after a failure has destroyed it, so no row reaches
    // libpng without a header.
    if (!state_ || state_->png == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    // libpng reads as many pixels from each row as the header's width, so the buffer's columns
    // must match the scene that was begun.
    const uint32_t cols = buffer.getNumCols();
    const uint16_t bands = buffer.getNumBands();
    const ZVIPixel* noData = getImage() != nullptr ? getImage()->getNoDataPixel() : nullptr;
    const bool addAlpha = alphaFromNoData_ && noData != nullptr && noData->getNumBands() > 0;
    const auto channels = static_cast<uint16_t>(bands + (addAlpha ? 1 : 0));
    const std::size_t sampleBytes = sixteen_ ? 2 : 1;
    // With alpha added to 16-bit RGB, 100 columns take 100 x 4 x 2 = 800 bytes.
    const std::size_t rowBytes = std::size_t{cols} * channels * sampleBytes;
    try {
        row_.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    NoDataAlpha alpha{};
    if (addAlpha) {
        alpha.colourBands = bands;
        // RGB compares the sum of three differences, so 9 allows each channel the same 3 on
        // average as grey.
        alpha.tolerance = bands >= 3 ? 9 : 3;
        alpha.opaque = sixteen_ ? 65535 : 255;
        for (uint16_t b = 0; b < bands && b < 3; ++b) {
            // A no-data pixel with fewer bands repeats its last one: a single value is compared
            // with red, green and blue alike.
            const auto band = static_cast<uint16_t>(std::min<int>(b, noData->getNumBands() - 1));
            alpha.noData[b] =
                sixteen_ ? noData->getSampleUInt16(band) : noData->getSampleUInt8(band);
        }
    }
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* target = row_.data();
        for (uint16_t b = 0; b < bands; ++b) {
            // The row stride counts samples, hence the factor sampleBytes.
            const uint8_t* source = static_cast<const uint8_t*>(buffer.getBandData(b)) +
                                    std::size_t{r} * buffer.getRowStride() * sampleBytes;
            for (uint32_t x = 0; x < cols; ++x) {
                // Turns separate planes into interleaved pixels. With 8-bit RGB and added alpha,
                // band 1 of pixel 2 goes to byte 2 x 4 + 1 = 9, and every fourth byte is left for
                // fill to set.
                std::memcpy(target + (std::size_t{x} * channels + b) * sampleBytes,
                            source + std::size_t{x} * sampleBytes, sampleBytes);
            }
        }
        if (addAlpha) {
            if (sixteen_) {
                alpha.fill<uint16_t>(target, cols, channels);
            } else {
                alpha.fill<uint8_t>(target, cols, channels);
            }
        }
        uint8_t* rowPointer = target;
        // Rows go out one by one because row_ holds a single row and is overwritten by the next.
        if (guardedRows(state_.get(), &rowPointer, 1) != 0) {
            const ZVStatus status = libraryError(*state_);
            destroyState(state_.get());
            return status;
        }
    }
    return ZVI_STS_Success;
}

ZVStatus PNGImageWriter::endWrite() {
    ZVStatus status = ZVI_STS_Success;
    if (state_ && state_->png != nullptr) {
        // An aborted write gets no closing chunks, but libpng's structures are released either
        // way.
        if (!isAbortingWrite() && guardedEnd(state_.get()) != 0) {
            status = libraryError(*state_);
        }
        destroyState(state_.get());
    }
    row_.clear();
    if (status != ZVI_STS_Success) {
        // The write's own failure is returned; clean-up only removes what it made.
        (void)cleanupAfterFailure();
        return status;
    }
    // Reached only when libpng finished without error or had nothing open; a failed finish has
    // returned above after the clean-up.
    return ZVIGeoFileImageWriter::endWrite();
}

ZVStatus PNGImageWriter::write(const ZVIScene& scene) {
    if (quantization_ == 0) {
        return ZVIImageWriter::write(scene);
    }
    return writeQuantized(scene);
}

ZVStatus PNGImageWriter::writeQuantized(const ZVIScene& scene) {
    ZVIImageStage* source = getImage();
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // The quantiser works on 8-bit colours: 16-bit samples are refused rather
    // than cut to their low bytes.
    if (sixteen_) {
        return zvReportStatus(ZVI_STS_Writer_UnsupportedDataType);
    }
    const int32_t cols = scene.getNumCols();
    const int32_t rows = scene.getNumRows();
    // Checked before the sizes are converted to unsigned, where a negative count would become a
    // huge one.
    if (cols <= 0 || rows <= 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const ZVIPixel& props = source->getPixelProps();
    std::unique_ptr<ZVISceneBuffer> whole;
    try {
        // Quantizing works on complete planes, so the whole scene is held in memory at once,
        // unlike the strip-wise path.
        whole = std::make_unique<ZVISceneBuffer>(props, cols, rows, nullptr);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = source->read(scene, *whole); status != ZVI_STS_Success) {
        return status;
    }
    const std::size_t pixels = std::size_t(cols) * std::size_t(rows);
    // Planes: grey is red, green and blue at once; the alpha band is the last.
    auto plane = [&](uint16_t band) { return static_cast<uint8_t*>(whole->getBandData(band)); };
    uint8_t* red = plane(0);
    // For grey all three pointers share one plane. That will do while the planes are only read, as
    // in the palette case.
    uint8_t* green = rgb_ ? plane(1) : red;
    uint8_t* blue = rgb_ ? plane(2) : red;
    std::vector<uint8_t> greyCopies;
    if (!rgb_ && quantization_ > 256) {
        // Recolouring writes three planes; grey gets two more of its own.
        try {
            greyCopies.assign(red, red + pixels);
            greyCopies.insert(greyCopies.end(), red, red + pixels);
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // Taken only after both copies are in, because the insert may move the vector's storage.
        // For 100 pixels green is bytes 0 to 99 and blue starts at 100.
        green = greyCopies.data();
        blue = greyCopies.data() + pixels;
    }
    ZVQuantizeInput input;
    input.width = static_cast<uint32_t>(cols);
    input.height = static_cast<uint32_t>(rows);
    input.red = red;
    input.green = green;
    input.blue = blue;
    input.alpha = alpha_ ? plane(static_cast<uint16_t>(props.getNumBands() - 1)) : nullptr;
    auto rgbOf = [&](const ZVIPixel& pixel) {
        return rgb_ ? ZVRgb{pixel.getSampleUInt8(0), pixel.getSampleUInt8(1),
                            pixel.getSampleUInt8(2)}
                    : ZVRgb{pixel.getSampleUInt8(0), pixel.getSampleUInt8(0),
                            pixel.getSampleUInt8(0)};
    };
    if ((noDataTransparent_ || alphaFromNoData_) && source->getNoDataPixel() != nullptr) {
        input.noData = rgbOf(*source->getNoDataPixel());
    }
    if (source->getBackgroundPixel() != nullptr) {
        input.background = rgbOf(*source->getBackgroundPixel());
    }
    std::vector<uint8_t> indices;
    // An index has to fit one byte and a PNG palette holds at most 256 entries, so 256 colours
    // still give a palette and 257 take the recolouring path.
    const bool palette = quantization_ <= 256;
    try {
        if (palette) {
            indices.resize(pixels);
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The planes are input and output at once: without an index array they are recoloured in
    // place, and writeStrip later sends them from the same buffer.
    if (ZVStatus status = quantize(input, quantization_, palette ? indices.data() : nullptr, red,
                                   green, blue, &quantized_);
        status != ZVI_STS_Success) {
        return status;
    }
    // Must be set before beginWrite, because startFile reads it with quantized_ to choose the
    // header. Each way out below resets it, so that a later unquantized write does not get a
    // palette header.
    writingPalette_ = palette;
    ZVStatus status = beginWrite(scene);
    if (status != ZVI_STS_Success) {
        writingPalette_ = false;
        return status;
    }
    if (palette) {
        for (int32_t r = 0; r < rows && status == ZVI_STS_Success; ++r) {
            uint8_t* row = indices.data() + std::size_t(r) * std::size_t(cols);
            // Indices are already one byte per pixel in row order, so they skip writeStrip's
            // interleaving.
            if (guardedRows(state_.get(), &row, 1) != 0) {
                status = libraryError(*state_);
            }
        }
    } else {
        // Grey images keep their own plane; the recoloured grey is in it.
        status = writeStrip(*whole, scene);
    }
    writingPalette_ = false;
    if (status != ZVI_STS_Success) {
        return abortWrite(status);
    }
    return endWrite();
}

} // namespace Zenvarlabs
