#include "core/ZVIGeoFileImageWriter.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageFilter.h"
#include "core/ZVIImageReader.h"
#include "core/ZVISideFiles.h"
#include "core/ZVIWorldFile.h"
#include "support/ZVFileSystem.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/statvfs.h>
#include <vector>

namespace Zenvarlabs {

namespace {

// Chains are short; the bound only guards against a stage that names itself.
constexpr int kMaxChainLength = 4096;

// The path of an input name, which may be a "file://" identifier.
const char* inputPath(const char* inputName) {
    constexpr const char kFilePrefix[] = "file://";
    if (inputName != nullptr && std::strncmp(inputName, kFilePrefix, sizeof kFilePrefix - 1) == 0) {
        return inputName + sizeof kFilePrefix - 1;
    }
    return inputName;
}

// True when the input name names the same file as the spec: the same path,
// or the same file reached through another path.
bool namesSameFile(const ZVFileSpec& spec, const char* inputName) {
    return zvNamesSameFile(spec, inputPath(inputName));
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[nodiscard]] ZVStatus reportOutputFileError(const ZVFileSpec& file, const char* reason) {
    zvStatusDataReset(ZVI_STS_Writer_OpenOutputFile);
    zvStatusDataAddFileSpec(file);
    zvStatusDataAddString(reason);
    zvStatusDataEnd();
    return ZVI_STS_Writer_OpenOutputFile;
}

[[nodiscard]] ZVStatus reportSideFileError(const ZVFileSpec& name, const std::string& reason) {
    return zvReportFileFailure(ZVI_STS_Core_ErrorWritingFile, name.getPath(), reason.c_str());
}

std::string decimal(uint64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

ZVIGeoFileImageWriter::ZVIGeoFileImageWriter(bool canWriteToStream)
    : canWriteToStream_(canWriteToStream) {}

ZVIGeoFileImageWriter::~ZVIGeoFileImageWriter() {
    // A destructor has nobody to tell, and it commits nothing this stream wrote.
    (void)closeOwnedStream();
    // A write left by an exception leaves no staged file behind.
    discardStagedFiles();
}

void ZVIGeoFileImageWriter::discardStagedFiles() {
    staged_.reset();
    writeFileSpec_.reset();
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
        // A stream still open belongs to a write left unfinished; the new output replaces it.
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
        // A stream still open belongs to a write left unfinished; the new output replaces it.
        (void)closeOwnedStream();
    }
    stream_ = stream;
    ownsStream_ = false;
    outputSpec_.reset();
    return ZVI_STS_Success;
}

const char* ZVIGeoFileImageWriter::getSourceInputName() const {
    const ZVIImageStage* stage = getImage();
    for (int depth = 0; stage != nullptr && depth < kMaxChainLength; ++depth) {
        if (const auto* reader = dynamic_cast<const ZVIImageReader*>(stage)) {
            return reader->getInputName();
        }
        const auto* filter = dynamic_cast<const ZVIImageFilter*>(stage);
        stage = filter != nullptr ? filter->getPreviousStage() : nullptr;
    }
    return nullptr;
}

bool ZVIGeoFileImageWriter::isSourceInput(const ZVFileSpec& file) const {
    return namesSameFile(file, getSourceInputName());
}

ZVStatus ZVIGeoFileImageWriter::closeOwnedStream() {
    if (!ownsStream_ || stream_ == nullptr) {
        return ZVI_STS_Success;
    }
    // A file stream records the file and the cause of a failed close.
    return zvStreamCloseAndDelete(&stream_);
}

ZVStatus ZVIGeoFileImageWriter::beginWrite(const ZVIScene& scene) {
    scene_ = scene;
    discardStagedFiles();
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
    if (hasSideFiles()) {
        // A side file named after /dev/stdout would be made in /dev, beside
        // no file, and only once the image was sent.
        if (const char* kind = zvNoSideFilesReason(*outputSpec_); kind != nullptr) {
            char reason[128];
            std::snprintf(reason, sizeof reason,
                          "it is %s, beside which no side file can be written", kind);
            return reportOutputFileError(*outputSpec_, reason);
        }
    }
    // A writer that writes by name fills the staged file in its own
    // beginWrite (getWriteFileSpec).
    return prepareOutputFile(scene);
}

ZVStatus ZVIGeoFileImageWriter::prepareOutputFile(const ZVIScene& scene) {
    auto output = std::unique_ptr<ZVStagedFile>(new (std::nothrow) ZVStagedFile());
    staged_.reset(new (std::nothrow) ZVFileReplacement());
    if (output == nullptr || staged_ == nullptr) {
        staged_.reset();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (output->create(*outputSpec_, needsSeekableOutput()) != 0) {
        staged_.reset();
        return reportOutputFileError(*outputSpec_, output->getFailureReason().c_str());
    }
    ZVStatus status = checkFreeSpace(*output, scene);
    if (status == ZVI_STS_Success) {
        status = canWriteToStream_ ? openOutputStream(*output) : ZVI_STS_Success;
    }
    if (status == ZVI_STS_Success) {
        try {
            writeFileSpec_ =
                std::make_unique<ZVFileSpec>(output->getWritePath().c_str(), ZVFileSpec::kUTF8);
        } catch (const ZVUtilException& e) {
            status = zvReportStatus(e.getCode());
        } catch (const std::bad_alloc&) {
            status = zvReportStatus(ZVI_STS_OutOfMemory);
        }
    }
    if (status == ZVI_STS_Success) {
        status = staged_->add(std::move(output));
    }
    if (status != ZVI_STS_Success) {
        // The begin has failed with its own status; its staged file goes next.
        (void)closeOwnedStream();
        discardStagedFiles();
    }
    return status;
}

ZVStatus ZVIGeoFileImageWriter::checkFreeSpace(const ZVStagedFile& output, const ZVIScene& scene) {
    const uint64_t needed = getKnownOutputSize(scene);
    if (needed == 0 || output.writesInPlace()) {
        return ZVI_STS_Success;
    }
    struct statvfs space {};
    // The staged file lives beside the output until it is put in place, so
    // the space of a file being replaced is not counted as free.
    if (::statvfs(folderOf(output.getResolvedTarget()).c_str(), &space) != 0) {
        return ZVI_STS_Success;
    }
    const uint64_t available = uint64_t{space.f_bavail} * uint64_t{space.f_frsize};
    if (available >= needed) {
        return ZVI_STS_Success;
    }
    zvStatusDataReset(ZVI_STS_Writer_NoSpaceForOutput);
    zvStatusDataAddFileSpec(*outputSpec_);
    zvStatusDataAddString(decimal(needed).c_str());
    zvStatusDataAddString(decimal(available).c_str());
    zvStatusDataEnd();
    return ZVI_STS_Writer_NoSpaceForOutput;
}

ZVStatus ZVIGeoFileImageWriter::openOutputStream(const ZVStagedFile& output) {
    // Only a write given up leaves a stream open here; its output is discarded.
    (void)closeOwnedStream();
    std::unique_ptr<ZVIOFileStream> stream(new (std::nothrow) ZVIOFileStream());
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (stream->initializeFromDescriptor(output.getDescriptor(), output.getStreamMode(),
                                         *outputSpec_) != 0 ||
        stream->open() != 0) {
        const char* cause = stream->getLastErrorCause();
        return reportOutputFileError(*outputSpec_, cause != nullptr ? cause : "cannot be opened");
    }
    stream_ = stream.release();
    return ZVI_STS_Success;
}

ZVStatus ZVIGeoFileImageWriter::endWrite() {
    ZVStatus status = closeOwnedStream();
    if (status == ZVI_STS_Success && !isAbortingWrite()) {
        if (worldFile_ && outputSpec_) {
            status = writeWorldFile();
        }
        if (status == ZVI_STS_Success) {
            status = writeSideFiles();
        }
        if (status == ZVI_STS_Success) {
            status = removeStaleSideFiles();
        }
        if (status == ZVI_STS_Success) {
            status = commitOutputFiles();
        }
    }
    if (status != ZVI_STS_Success) {
        // The write's own failure is returned; clean-up only removes what it staged.
        (void)cleanupAfterFailure();
    }
    return status;
}

// The image first: a side file never stands beside an image it does not
// describe. A failure puts every file back as it was.
ZVStatus ZVIGeoFileImageWriter::commitOutputFiles() {
    if (!staged_) {
        return ZVI_STS_Success;
    }
    if (staged_->commit() == ZVI_STS_Success) {
        discardStagedFiles();
        return ZVI_STS_Success;
    }
    const ZVFileSpec& failed = staged_->getFailedTarget();
    if (outputSpec_ && !failed.isEmpty() &&
        std::strcmp(failed.getPath(), outputSpec_->getPath()) == 0) {
        return reportOutputFileError(*outputSpec_, staged_->getFailureReason().c_str());
    }
    return reportSideFileError(failed, staged_->getFailureReason());
}

// An image that is replaced takes the side files that described it along:
// a world file or .aux.xml left beside the new image would place it where
// the old one was. Those this write puts in place stay (the replacement
// leaves them), and so do the input and the input's own side files, which
// still describe it. A new output removes nothing, nor does one written in
// place.
ZVStatus ZVIGeoFileImageWriter::removeStaleSideFiles() {
    if (!staged_ || !outputSpec_) {
        return ZVI_STS_Success;
    }
    std::vector<ZVFileSpec> names;
    ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
        std::vector<ZVFileSpec> spared = keptImages_;
        if (const char* input = inputPath(getSourceInputName());
            input != nullptr && *input != '\0') {
            spared.emplace_back(input, ZVFileSpec::kUTF8);
        }
        return zvStaleSideFileNames(*outputSpec_, spared, &names);
    });
    for (const ZVFileSpec& name : names) {
        if (status == ZVI_STS_Success) {
            status = staged_->addRemoval(name);
        }
    }
    return status;
}

ZVStatus ZVIGeoFileImageWriter::keepSideFilesOf(const ZVFileSpec& image) {
    return zvStatusGuard([&]() -> ZVStatus {
        keptImages_.push_back(image);
        return ZVI_STS_Success;
    });
}

ZVStatus ZVIGeoFileImageWriter::addSideFile(const ZVFileSpec& name, const std::string& text) {
    if (!staged_) {
        // Only a write to an output file has side files.
        return zvReportStatus(ZVI_STS_BadContext);
    }
    auto file = std::unique_ptr<ZVStagedFile>(new (std::nothrow) ZVStagedFile());
    if (file == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (file->createWithContent(name, text.data(), text.size()) != 0) {
        return reportSideFileError(name, file->getFailureReason());
    }
    return staged_->add(std::move(file));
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
        ZVIGeoCoord scene;
        geoCoord->getSceneGeoCoord(&scene, scene_);
        const ZVIWorldFileValues values{scene.getXRes(), scene.getYRot(), scene.getXRot(),
                                        scene.getYRes(), scene.getX(),    scene.getY()};
        return addSideFile(name, ZVIWorldFile::format(values));
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus ZVIGeoFileImageWriter::cleanupAfterFailure() {
    // The record still describes the failure that led here.
    const ZVStatusDataKeeper keep;
    // After a failure the output is discarded, so how its stream closes does not matter.
    (void)closeOwnedStream();
    discardStagedFiles();
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
