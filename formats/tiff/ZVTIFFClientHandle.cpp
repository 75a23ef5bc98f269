#include "formats/tiff/ZVTIFFClientHandle.h"

#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <vector>

#include "support/ZVIOStreamUtils.h"

namespace Zenvarlabs {

struct ZVTIFFClientHandle::Context {
    ZVIOStreamInf* stream = nullptr;
    ZVTIFFStreamAccess access = ZVTIFF_STREAM_READ_ONLY;
    ZVTIFFMessageLog log;
    // Where a written stream ends, once a seek to its end found it (-1
    // before): only libtiff writes the stream while the handle is open, so
    // its writes are all that move the end.
    int64_t writtenEnd = -1;
};

namespace {

using Context = ZVTIFFClientHandle::Context;

// Streams move at most 32-bit counts per call; libtiff may ask for more.
constexpr tmsize_t kMaxChunk = 0x40000000;
// A message longer than this is not worth keeping whole.
constexpr std::size_t kMaxMessageBytes = 1u << 20;

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* context = static_cast<Context*>(handle);
    auto* bytes = static_cast<uint8_t*>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        const auto chunk = static_cast<uint32_t>(std::min(size - done, kMaxChunk));
        const uint32_t got = context->stream->read(bytes + done, chunk);
        done += got;
        if (got < chunk) {
            break;
        }
    }
    return done;
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* context = static_cast<Context*>(handle);
    if (context->access == ZVTIFF_STREAM_READ_ONLY) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        const auto chunk = static_cast<uint32_t>(std::min(size - done, kMaxChunk));
        const uint32_t put = context->stream->write(bytes + done, chunk);
        done += put;
        if (put < chunk) {
            context->log.streamWriteFailed = true;
            break;
        }
    }
    if (context->writtenEnd >= 0) {
        context->writtenEnd = std::max(context->writtenEnd, context->stream->tell());
    }
    return done;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* context = static_cast<Context*>(handle);
    ZVIOSeekOrigin origin = ZVIO_SEEK_START;
    if (whence == SEEK_CUR) {
        origin = ZVIO_SEEK_CURRENT;
    } else if (whence == SEEK_END) {
        origin = ZVIO_SEEK_END;
        // libtiff asks for the end before every strip it appends; a writer
        // that stands there already need not ask the file (a C stream that
        // both reads and writes would look up the size and reread a block).
        if (offset == 0 && context->writtenEnd >= 0 &&
            context->stream->tell() == context->writtenEnd) {
            return static_cast<toff_t>(context->writtenEnd);
        }
    }
    if (context->stream->seek(static_cast<int64_t>(offset), origin) != 0) {
        return static_cast<toff_t>(-1);
    }
    const int64_t position = context->stream->tell();
    if (position < 0) {
        return static_cast<toff_t>(-1);
    }
    if (origin == ZVIO_SEEK_END && offset == 0 && context->access == ZVTIFF_STREAM_READ_WRITE) {
        context->writtenEnd = position;
    }
    return static_cast<toff_t>(position);
}

int closeProc(thandle_t handle) {
    auto* context = static_cast<Context*>(handle);
    if (context->access == ZVTIFF_STREAM_READ_ONLY && context->stream->isOpen()) {
        return context->stream->close() == 0 ? 0 : -1;
    }
    return 0;
}

toff_t sizeProc(thandle_t handle) {
    auto* context = static_cast<Context*>(handle);
    const int64_t size = zvStreamGetSize(context->stream);
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

// "module: message", formatted into a buffer that grows while the text does
// not fit; empty when it never fits.
std::string formatMessage(const char* module, const char* format, va_list arguments) {
    const char* prefix = module != nullptr ? module : "";
    const char* text = format != nullptr ? format : "";
    std::size_t size =
        32 * (std::char_traits<char>::length(prefix) + std::char_traits<char>::length(text) + 3);
    std::vector<char> buffer;
    while (size <= kMaxMessageBytes) {
        buffer.resize(size);
        const int used = std::snprintf(buffer.data(), size, "%s: ", prefix);
        if (used < 0 || static_cast<std::size_t>(used) >= size) {
            size *= 2;
            continue;
        }
        va_list copy;
        va_copy(copy, arguments);
        const int more = std::vsnprintf(buffer.data() + used, size - used, text, copy);
        va_end(copy);
        if (more < 0) {
            return {};
        }
        if (static_cast<std::size_t>(used + more) < size) {
            return std::string(buffer.data(), static_cast<std::size_t>(used + more));
        }
        size *= 2;
    }
    return {};
}

int errorHandler(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
    auto* log = static_cast<ZVTIFFMessageLog*>(userData);
    if (log == nullptr) {
        return 0;
    }
    log->hasError = true;
    log->lastError = formatMessage(module, format, arguments);
    return 1; // handled: libtiff's process-wide handler stays silent
}

int warningHandler(TIFF*, void* userData, const char*, const char*, va_list) {
    auto* log = static_cast<ZVTIFFMessageLog*>(userData);
    if (log != nullptr) {
        ++log->warningCount;
    }
    return 1;
}

// The GeoTIFF tags, defined as libgeotiff's tag extender (XTIFFInitialize)
// defines them. Made known here through libtiff alone, so that reading and
// writing TIFF files needs no libgeotiff until GeoTIFF keys are read or
// written (the programs load it at its first call). Where libgeotiff's own
// extender runs too, libtiff keeps the first definition of each tag. (The
// field information takes its names as char*.)
char geoPixelScaleName[] = "GeoPixelScale";
char intergraphMatrixName[] = "Intergraph TransformationMatrix";
char geoTransMatrixName[] = "GeoTransformationMatrix";
char geoTiePointsName[] = "GeoTiePoints";
char geoKeyDirectoryName[] = "GeoKeyDirectory";
char geoDoubleParamsName[] = "GeoDoubleParams";
char geoAsciiParamsName[] = "GeoASCIIParams";
const TIFFFieldInfo kGeoTiffFields[] = {
    {TIFFTAG_GEOPIXELSCALE, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, geoPixelScaleName},
    {TIFFTAG_INTERGRAPH_MATRIX, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, intergraphMatrixName},
    {TIFFTAG_GEOTRANSMATRIX, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, geoTransMatrixName},
    {TIFFTAG_GEOTIEPOINTS, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, geoTiePointsName},
    {TIFFTAG_GEOKEYDIRECTORY, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, geoKeyDirectoryName},
    {TIFFTAG_GEODOUBLEPARAMS, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, geoDoubleParamsName},
    {TIFFTAG_GEOASCIIPARAMS, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, geoAsciiParamsName},
};

TIFFExtendProc parentExtender = nullptr;

void defineGeoTiffTags(TIFF* tif) {
    // Fails only when memory runs out; the file then reads as it would
    // without the definitions (the tags as libtiff's anonymous ones).
    (void)TIFFMergeFieldInfo(tif, kGeoTiffFields, std::size(kGeoTiffFields));
    if (parentExtender != nullptr) {
        parentExtender(tif);
    }
}

// The extender makes the GeoTIFF tags known to every handle opened after
// it; it is registered once per process.
void registerGeoTiffTags() {
    static std::once_flag once;
    std::call_once(once, [] { parentExtender = TIFFSetTagExtender(defineGeoTiffTags); });
}

struct OpenOptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

} // namespace

ZVTIFFClientHandle::ZVTIFFClientHandle() : context_(std::make_unique<Context>()) {}

ZVTIFFClientHandle::~ZVTIFFClientHandle() {
    close();
}

bool ZVTIFFClientHandle::open(ZVIOStreamInf* stream, const char* name, const char* mode,
                              ZVTIFFStreamAccess access) {
    close();
    context_->log = ZVTIFFMessageLog{};
    if (stream == nullptr || mode == nullptr) {
        return false;
    }
    context_->stream = stream;
    context_->access = access;
    context_->writtenEnd = -1;
    registerGeoTiffTags();
    // libtiff reads or writes the header where the stream stands.
    if (stream->seek(0, ZVIO_SEEK_START) != 0) {
        context_->log.hasError = true;
        context_->log.lastError = "cannot seek to the start of the stream";
        return false;
    }

    std::unique_ptr<TIFFOpenOptions, OpenOptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) {
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &context_->log);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, &context_->log);
    tiff_ =
        TIFFClientOpenExt(name != nullptr ? name : "", mode, context_.get(), readProc, writeProc,
                          seekProc, closeProc, sizeProc, mapProc, unmapProc, options.get());
    return tiff_ != nullptr;
}

void ZVTIFFClientHandle::close() {
    if (tiff_ != nullptr) {
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }
}

bool ZVTIFFClientHandle::takeError(std::string* message) {
    if (!context_->log.hasError) {
        return false;
    }
    if (message != nullptr) {
        *message = std::move(context_->log.lastError);
    }
    context_->log.hasError = false;
    context_->log.lastError.clear();
    return true;
}

bool ZVTIFFClientHandle::hasError() const {
    return context_->log.hasError;
}

const ZVTIFFMessageLog& ZVTIFFClientHandle::log() const {
    return context_->log;
}

ZVIOStreamInf* ZVTIFFClientHandle::getStream() const {
    return context_->stream;
}

} // namespace Zenvarlabs
