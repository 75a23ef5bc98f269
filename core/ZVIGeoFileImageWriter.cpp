#include "core/ZVIGeoFileImageWriter.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageFilter.h"
#include "core/ZVIImageReader.h"
#include "core/ZVIWorldFile.h"
#include "support/ZVFileSystem.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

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

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

ZVStatus reportOutputFileError(const ZVFileSpec& file, const char* reason) {
    zvStatusDataReset(ZVI_STS_Writer_OpenOutputFile);
    zvStatusDataAddFileSpec(file);
    zvStatusDataAddString(reason);
    zvStatusDataEnd();
    return ZVI_STS_Writer_OpenOutputFile;
}

ZVStatus reportOutputFileErrno(const ZVFileSpec& file, int error) {
    return reportOutputFileError(file, errnoText(error).c_str());
}

ZVStatus reportWorldFileError(const ZVFileSpec& name) {
    zvStatusDataReset(ZVI_STS_Core_ErrorWritingFile);
    zvStatusDataEnd();
    zvStatusDataSetSource(ZVI_STS_Core_ErrorWritingFile, name.getPath());
    return ZVI_STS_Core_ErrorWritingFile;
}

std::string decimal(uint64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

void deleteTemp(std::unique_ptr<ZVFileSpec>& file) {
    if (file) {
        (void)::unlink(file->getPath());
        file.reset();
    }
}

} // namespace

ZVIGeoFileImageWriter::ZVIGeoFileImageWriter(bool canWriteToStream)
    : canWriteToStream_(canWriteToStream) {}

ZVIGeoFileImageWriter::~ZVIGeoFileImageWriter() {
    (void)closeOwnedStream();
    // A write left by an exception leaves no temporary file behind.
    deleteTemp(tempOutput_);
    deleteTemp(tempWorldFile_);
}

uint64_t ZVIGeoFileImageWriter::getKnownOutputSize(const ZVIScene&) const {
    return 0;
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
    deleteTemp(tempOutput_);
    deleteTemp(tempWorldFile_);
    worldFileName_.reset();
    if (ownsStream_ && outputSpec_ && isSourceInput(*outputSpec_)) {
        // Writing would replace the very file being read.
        return reportOutputFileError(*outputSpec_, "the file is an input of this write");
    }
    if (stream_ == nullptr && !outputSpec_) {
        return zvReportStatus(ZVI_STS_Writer_NoOutputTarget);
    }
    if (!ownsStream_) {
        return ZVI_STS_Success;
    }
    if (ZVStatus status = prepareOutputFile(scene); status != ZVI_STS_Success) {
        return status;
    }
    if (canWriteToStream_) {
        (void)closeOwnedStream();
        errno = 0;
        stream_ = zvOpenFileStream(*tempOutput_, "wb+");
        if (stream_ == nullptr) {
            const int error = errno != 0 ? errno : EIO;
            deleteTemp(tempOutput_);
            return reportOutputFileErrno(*outputSpec_, error);
        }
    }
    // A writer that writes by name fills the temporary file in its own
    // beginWrite (getWriteFileSpec).
    return ZVI_STS_Success;
}

ZVStatus ZVIGeoFileImageWriter::prepareOutputFile(const ZVIScene& scene) {
    const std::string target = outputSpec_->getPath();
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        // Replacing by rename would get past what opening the file for
        // writing refuses: a folder, or a file the user may not write.
        if (S_ISDIR(existing.st_mode)) {
            return reportOutputFileErrno(*outputSpec_, EISDIR);
        }
        if (::access(target.c_str(), W_OK) != 0) {
            return reportOutputFileErrno(*outputSpec_, errno);
        }
    }
    if (const uint64_t needed = getKnownOutputSize(scene); needed > 0) {
        struct statvfs space {};
        // The temporary file lives beside the output until the rename, so
        // the space of a file being replaced is not counted as free.
        if (::statvfs(folderOf(target).c_str(), &space) == 0) {
            const uint64_t available = uint64_t{space.f_bavail} * uint64_t{space.f_frsize};
            if (available < needed) {
                zvStatusDataReset(ZVI_STS_Writer_NoSpaceForOutput);
                zvStatusDataAddFileSpec(*outputSpec_);
                zvStatusDataAddString(decimal(needed).c_str());
                zvStatusDataAddString(decimal(available).c_str());
                zvStatusDataEnd();
                return ZVI_STS_Writer_NoSpaceForOutput;
            }
        }
    }
    std::unique_ptr<ZVFileSpec> temp(new (std::nothrow) ZVFileSpec());
    if (temp == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    int error = 0;
    if (ZVStatus status = zvCreateTempFileBeside(*outputSpec_, *temp, &error); status != 0) {
        return error != 0 ? reportOutputFileErrno(*outputSpec_, error) : status;
    }
    tempOutput_ = std::move(temp);
    return ZVI_STS_Success;
}

ZVStatus ZVIGeoFileImageWriter::endWrite() {
    ZVStatus status = closeOwnedStream();
    if (status == ZVI_STS_Success && !isAbortingWrite()) {
        if (worldFile_ && outputSpec_) {
            status = writeWorldFile();
        }
        if (status == ZVI_STS_Success) {
            status = commitOutputFiles();
        }
    }
    if (status != ZVI_STS_Success) {
        (void)cleanupAfterFailure();
    }
    return status;
}

// The image first: a world file never stands beside an image it does not
// describe.
ZVStatus ZVIGeoFileImageWriter::commitOutputFiles() {
    if (tempOutput_ && outputSpec_) {
        if (::rename(tempOutput_->getPath(), outputSpec_->getPath()) != 0) {
            return reportOutputFileErrno(*outputSpec_, errno);
        }
        tempOutput_.reset();
    }
    if (tempWorldFile_ && worldFileName_) {
        if (::rename(tempWorldFile_->getPath(), worldFileName_->getPath()) != 0) {
            return reportWorldFileError(*worldFileName_);
        }
        tempWorldFile_.reset();
    }
    return ZVI_STS_Success;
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
        auto temp = std::make_unique<ZVFileSpec>();
        if (zvCreateTempFileBeside(name, *temp) != 0) {
            return reportWorldFileError(name);
        }
        // Remembered before writing: a partly written file goes too.
        tempWorldFile_ = std::move(temp);
        worldFileName_ = std::make_unique<ZVFileSpec>(name);
        return sceneCoord.writeWorldFile(*tempWorldFile_, false);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus ZVIGeoFileImageWriter::cleanupAfterFailure() {
    (void)closeOwnedStream();
    deleteTemp(tempOutput_);
    deleteTemp(tempWorldFile_);
    worldFileName_.reset();
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
