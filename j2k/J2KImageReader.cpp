/*
 * Sets up one JPEG 2000 input as an image stage and answers questions about its first codestream.
 * Both initialize calls build and open a source, then meet in setUp, which hands it to a new
 * manager, takes the reader of codestream 0 and puts the filter on top of it. The size getters and
 * getModifications forward to that reader and have a fixed answer while there is none.
 */
#include "j2k/J2KImageReader.h"

#include "metadata/ZVIModificationFlags.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

namespace {

// The size a reader that was never set up answers.
void zeroSize(uint32_t* width, uint32_t* height) {
    if (width != nullptr) {
        *width = 0;
    }
    if (height != nullptr) {
        *height = 0;
    }
}

} // namespace

J2KImageReader* J2KImageReader::create() {
    return new (std::nothrow) J2KImageReader();
}

J2KImageReader::~J2KImageReader() {
    // The filter lets go of the reader before the reader and manager go.
    releasePreviousStage();
}

ZVStatus J2KImageReader::initialize(const ZVFileSpec& spec, bool persistent, double rate,
                                    bool useWorldFile) {
    // The source stays local until setUp takes it. A source that fails to open leaves this object
    // untouched, so another initialize call is still possible.
    auto source = std::unique_ptr<Jpeg2000ReaderSource>(new (std::nothrow) Jpeg2000ReaderSource());
    if (!source) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = source->initialize(spec, {.worldFile = useWorldFile});
        status != ZVI_STS_Success) {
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
    // An object is set up once. manager_ stays set when a later step fails, so after such a
    // failure a second attempt also gets BadContext and needs a new object.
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
    // reader_ is set before init runs, so the getters already reach the codestream reader even if
    // init returns an error.
    reader_.reset(made);
    return init(made);
}

void J2KImageReader::getCodeblockSize(uint32_t* width, uint32_t* height) const {
    if (reader_) {
        reader_->getCodeblockSize(width, height);
    } else {
        zeroSize(width, height);
    }
}

void J2KImageReader::getTileSize(uint32_t* width, uint32_t* height) const {
    if (reader_) {
        reader_->getTileSize(width, height);
    } else {
        zeroSize(width, height);
    }
}

uint32_t J2KImageReader::getPrecinctSizes(std::vector<uint32_t>* widths,
                                          std::vector<uint32_t>* heights) const {
    if (reader_) {
        return reader_->getPrecinctSizes(widths, heights);
    }
    // Either pointer may be null. Old contents are cleared so that they cannot pass for sizes of
    // this input.
    if (widths != nullptr) {
        widths->clear();
    }
    if (heights != nullptr) {
        heights->clear();
    }
    return 0;
}

ZVIModificationFlags J2KImageReader::getModifications(const ZVIScene& scene) const {
    return reader_ ? reader_->getModifications(scene) : ZVI_MODIFICATION_LOSSLESS;
}

} // namespace Zenvarlabs
