#include "core/ZVIGeoFileImageWriter.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageFilter.h"
#include "core/ZVIImageReader.h"
#include "core/ZVIWorldFile.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"

#include <cstring>
#include <new>
#include <sys/stat.h>

namespace Zenvarlabs {

namespace {

// Chains are short; the bound only guards against a stage that names itself.
constexpr int kMaxChainLength = 4096;

// True when the input name (a path, possibly as a "file://" identifier)
// names the same file as the spec: the same path, or the same file reached
// through another path.
bool namesSameFile(const ZVFileSpec& spec, const char* inputName) {
    if (inputName == nullptr || *inputName == '\0' || spec.isEmpty()) {
        return false;
    }
    constexpr const char kFilePrefix[] = "file://";
    if (std::strncmp(inputName, kFilePrefix, sizeof kFilePrefix - 1) == 0) {
        inputName += sizeof kFilePrefix - 1;
    }
    if (std::strcmp(spec.getPath(), inputName) == 0) {
        return true;
    }
    struct stat specStat {};
    struct stat inputStat {};
    const char* specPath = spec.getNativePath();
    return specPath != nullptr && ::stat(specPath, &specStat) == 0 &&
           ::stat(inputName, &inputStat) == 0 && specStat.st_dev == inputStat.st_dev &&
           specStat.st_ino == inputStat.st_ino;
}

} // namespace

ZVIGeoFileImageWriter::ZVIGeoFileImageWriter(bool canWriteToStream)
    : canWriteToStream_(canWriteToStream) {}

ZVIGeoFileImageWriter::~ZVIGeoFileImageWriter() {
    (void)closeOwnedStream();
}

ZVStatus ZVIGeoFileImageWriter::setOutputFile(const char* path) {
    if (path == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    try {
        return setOutputFileSpec(ZVFileSpec(path, ZVFileSpec::kNative));
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

ZVStatus ZVIGeoFileImageWriter::setOutputFileSpec(const ZVFileSpec& spec) {
    if (ownsStream_) {
        (void)closeOwnedStream();
    }
    stream_ = nullptr;
    ownsStream_ = true;
    outputSpec_.reset();
    try {
        outputSpec_ = std::make_unique<ZVFileSpec>(spec);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The copy is empty when its path could not be allocated.
    if (outputSpec_->isEmpty() && !spec.isEmpty()) {
        outputSpec_.reset();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIGeoFileImageWriter::setOutputStream(ZVIOStreamInf* stream) {
    if (!canWriteToStream_) {
        return zvReportStatus(ZVI_STS_Writer_NotSupported);
    }
    if (ownsStream_) {
        (void)closeOwnedStream();
    }
    stream_ = stream;
    ownsStream_ = false;
    outputSpec_.reset();
    return ZVI_STS_Success;
}

bool ZVIGeoFileImageWriter::isSourceInput(const ZVFileSpec& file) const {
    const ZVIImageStage* stage = getImage();
    for (int depth = 0; stage != nullptr && depth < kMaxChainLength; ++depth) {
        if (const auto* reader = dynamic_cast<const ZVIImageReader*>(stage)) {
            return namesSameFile(file, reader->getInputName());
        }
        const auto* filter = dynamic_cast<const ZVIImageFilter*>(stage);
        stage = filter != nullptr ? filter->getPreviousStage() : nullptr;
    }
    return false;
}

ZVStatus ZVIGeoFileImageWriter::closeOwnedStream() {
    if (!ownsStream_ || stream_ == nullptr) {
        return ZVI_STS_Success;
    }
    const ZVStatus status = zvStreamCloseAndDelete(&stream_);
    return status != ZVI_STS_Success ? zvReportStatus(status) : status;
}

ZVStatus ZVIGeoFileImageWriter::beginWrite(const ZVIScene& scene) {
    scene_ = scene;
    outputCreated_ = false;
    worldFileWritten_.reset();
    if (ownsStream_ && outputSpec_ && isSourceInput(*outputSpec_)) {
        // Writing would truncate the very file being read.
        return zvReportStatus(ZVI_STS_Writer_OpenOutputFile);
    }
    if (ownsStream_ && canWriteToStream_) {
        if (!outputSpec_) {
            return zvReportStatus(ZVI_STS_Writer_NoOutputTarget);
        }
        (void)closeOwnedStream();
        stream_ = zvOpenFileStream(*outputSpec_, "wb+");
        if (stream_ == nullptr) {
            return zvReportStatus(ZVI_STS_Writer_OpenOutputFile);
        }
        outputCreated_ = true;
        return ZVI_STS_Success;
    }
    if (stream_ == nullptr && !outputSpec_) {
        return zvReportStatus(ZVI_STS_Writer_NoOutputTarget);
    }
    // A writer that opens its file by name creates it in its own beginWrite,
    // which fails as a whole when it cannot.
    outputCreated_ = ownsStream_;
    return ZVI_STS_Success;
}

ZVStatus ZVIGeoFileImageWriter::endWrite() {
    ZVStatus status = closeOwnedStream();
    if (status == ZVI_STS_Success && worldFile_ && outputSpec_ && !isAbortingWrite()) {
        status = writeWorldFile();
    }
    if (status != ZVI_STS_Success) {
        (void)cleanupAfterFailure();
    }
    return status;
}

ZVStatus ZVIGeoFileImageWriter::writeWorldFile() {
    const ZVIImageStage* source = getImage();
    const ZVIGeoCoord* geoCoord = source != nullptr ? source->getGeoCoord() : nullptr;
    if (geoCoord == nullptr) {
        // An image without any coordinates has nothing to put in a world file.
        return ZVI_STS_Success;
    }
    try {
        ZVFileSpec name;
        if (ZVStatus status = ZVIWorldFile::deriveName(*outputSpec_, &name);
            status != ZVI_STS_Success) {
            return status;
        }
        if (isSourceInput(name)) {
            return zvReportStatus(ZVI_STS_Core_WorldFileName);
        }
        ZVIGeoCoord sceneCoord;
        geoCoord->getSceneGeoCoord(&sceneCoord, scene_);
        // Remembered before writing: a partly written file goes too.
        worldFileWritten_ = std::make_unique<ZVFileSpec>(name);
        return sceneCoord.writeWorldFile(name, false);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus ZVIGeoFileImageWriter::cleanupAfterFailure() {
    (void)closeOwnedStream();
    if (outputCreated_ && outputSpec_) {
        (void)outputSpec_->deleteFile();
    }
    outputCreated_ = false;
    if (worldFileWritten_) {
        (void)worldFileWritten_->deleteFile();
        worldFileWritten_.reset();
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
