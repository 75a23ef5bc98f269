#include "j2k/J2KImageReader.h"

#include "metadata/ZVIModificationFlags.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

J2KImageReader* J2KImageReader::create() {
    return new (std::nothrow) J2KImageReader();
}

J2KImageReader::~J2KImageReader() {
    // The filter lets go of the reader before the reader and manager go.
    releasePreviousStage();
}

ZVStatus J2KImageReader::initialize(const ZVFileSpec& spec, bool persistent, double rate,
                                    bool useWorldFile) {
    auto source = std::unique_ptr<Jpeg2000ReaderSource>(new (std::nothrow) Jpeg2000ReaderSource());
    if (!source) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = source->initialize(spec, useWorldFile); status != ZVI_STS_Success) {
        return status;
    }
    return setUp(std::move(source), persistent, rate);
}

ZVStatus J2KImageReader::initializeFromStream(std::unique_ptr<ZVIOStreamInf> stream,
                                              const char* name, bool persistent, double rate) {
    auto source = std::unique_ptr<Jpeg2000ReaderSource>(new (std::nothrow) Jpeg2000ReaderSource());
    if (!source) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = source->initializeFromStream(std::move(stream), name);
        status != ZVI_STS_Success) {
        return status;
    }
    return setUp(std::move(source), persistent, rate);
}

ZVStatus J2KImageReader::setUp(std::unique_ptr<Jpeg2000ReaderSource> source, bool persistent,
                               double rate) {
    if (manager_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    manager_.reset(Jpeg2000ReaderManager::create());
    if (!manager_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = manager_->initialize(std::move(source)); status != ZVI_STS_Success) {
        return status;
    }
    JPCReader* made = nullptr;
    if (ZVStatus status = manager_->createCodestreamReader(0, persistent, rate, &made);
        status != ZVI_STS_Success) {
        return status;
    }
    reader_.reset(made);
    return init(made);
}

ZVIModificationFlags J2KImageReader::getModifications(const ZVIScene& scene) const {
    return reader_ ? reader_->getModifications(scene) : ZVI_MODIFICATION_LOSSLESS;
}

} // namespace Zenvarlabs
