#include "nitf/NitfImageReader.h"

#include "nitf/NITFReaderManager.h"
#include "nitf/NitfStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <new>

namespace Zenvarlabs::Nitf {

ImageReader* ImageReader::create() {
    return new (std::nothrow) ImageReader();
}

ImageReader::ImageReader() : ZVIGeoImageReader(true) {}

ImageReader::~ImageReader() {
    if (manager_ != nullptr) {
        manager_->release();
    }
}

const char* ImageReader::getInputName() const {
    return inputName_.c_str();
}

ZVStatus ImageReader::initialize(std::unique_ptr<ZVIOStreamInf> window, NITFReaderManager* manager,
                                 ImageSegment* segment, bool useWorldFile) {
    if (manager == nullptr || segment == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    manager->retain();
    manager_ = manager;
    segment_ = segment;
    window_ = std::move(window);
    return zvStatusGuard([&]() -> ZVStatus {
        const ZVFileSpec* spec = manager->getFileSpec();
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
        // The metadata first: a BLOCKA TRE may replace the corners.
        ZVIMetadataDatabase database;
        if (ZVStatus status = manager->getFileHeader()->writeMetadata(database);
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
            return readWorldFile(*spec, &found, true);
        }
        return ZVI_STS_Success;
    });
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
