/*
 * Decodes a JPEG 2000 segment by handing the work to an inner J2KImageReader opened over a
 * duplicate of the segment's window. Set-up runs the base class first, then opens the inner reader
 * and takes over its magnification range, its georeferencing and its metadata. After that,
 * beginDecode, decodeStrip and endDecode pass straight through to beginRead, readStrip and
 * endRead. The factory function hands out a reader only when the whole set-up has succeeded.
 */
#include "nitf/NitfJp2Reader.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIRef.h"
#include "j2k/J2KImageReader.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataRecord.h"
#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <new>
#include <string>

namespace Zenvarlabs {
namespace Nitf {

Jp2SimpleReader* Jp2SimpleReader::create() {
    return new (std::nothrow) Jp2SimpleReader();
}

Jp2SimpleReader::~Jp2SimpleReader() {
    // A read in progress ends before the inner reader goes.
    if (inner_ != nullptr) {
        // The pointer is raw, so the count that create() gave in initialize is handed back by
        // hand; this also covers a set-up that failed after the inner reader was made.
        inner_->release();
    }
}

ZVStatus Jp2SimpleReader::initialize(std::unique_ptr<ZVIOStreamInf> window, ReaderOwner* owner,
                                     ImageSegment* segment, bool useWorldFile) {
    // The base class takes over the window, so it has to run before getWindow() is used below.
    if (ZVStatus status = ImageReader::initialize(std::move(window), owner, segment, useWorldFile);
        status != ZVI_STS_Success) {
        return status;
    }
    // A second call would overwrite inner_ and lose the first reader's count, so it is refused
    // here. The pointer stays set when a later step fails, which rules out a retry on the same
    // object too.
    if (inner_ != nullptr || getWindow() == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    inner_ = J2KImageReader::create();
    if (inner_ == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The inner input reads through a window of its own over the same bytes.
    std::unique_ptr<ZVIOStreamInf> data = getWindow()->duplicate();
    if (!data) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = inner_->initializeFromStream(std::move(data), getInputName(), true, -1.0);
        status != ZVI_STS_Success) {
        return status;
    }
    // The range comes from the same reader that answers getDimensionsAtMagnification, so the
    // scales offered and the sizes reported agree.
    if (ZVStatus status =
            setMagnification(inner_->getMinMagnification(), inner_->getMaxMagnification());
        status != ZVI_STS_Success) {
        return status;
    }
    // Georeferencing the JPEG 2000 data carries replaces the subheader's.
    const ZVIGeoCoord* geo = inner_->getGeoCoord();
    // Coordinates the inner reader flags as generated are ignored; taking them would displace what
    // the subheader supplied.
    if (geo != nullptr && !inner_->isGeoCoordGenerated()) {
        if (ZVStatus status = setGeoCoord(*geo); status != ZVI_STS_Success) {
            return status;
        }
    }
    return copyInnerMetadata();
}

ZVStatus Jp2SimpleReader::copyInnerMetadata() {
    const ZVIMetadataDatabase* from = inner_->getMetadata();
    ZVIMetadataDatabase* to = ZVIOverrideMetadataData::getMetadata();
    // With no database on either side, or no segment to give a prefix, there is nothing to copy,
    // and set-up still succeeds.
    if (from == nullptr || to == nullptr || getSegment() == nullptr) {
        return ZVI_STS_Success;
    }
    const std::string& prefix = getSegment()->getMetadataPrefix();
    return zvStatusGuard([&]() -> ZVStatus {
        for (uint32_t i = 0; i < from->getRecordCount(); ++i) {
            const ZVIMetadataRecord* record = nullptr;
            if (ZVStatus status = from->getRecordByIndex(i, &record); status != ZVI_STS_Success) {
                return status;
            }
            // The source records are read-only, so a renamed one is built anew from the type,
            // array data and dimensions: under the prefix "NITF::IM001::" a record "A" becomes
            // "NITF::IM001::A".
            const std::string name = prefix + record->getTagName();
            const ZVIMetadataRecord copy(name.c_str(), record->getValueType(),
                                         record->getArrayData(nullptr, nullptr),
                                         record->getNumDims(), record->getDims());
            // A name the segment's own metadata holds already keeps its value.
            if (ZVStatus status = to->add(copy);
                status != ZVI_STS_Success && status != ZVI_STS_Metadata_DuplicateTag) {
                return status;
            }
        }
        return ZVI_STS_Success;
    });
}

ZVStatus Jp2SimpleReader::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                       int32_t* height) const {
    // Unlike the decode calls, a size query before set-up is not an error: the base class answers
    // it.
    if (inner_ == nullptr) {
        return ImageReader::getDimensionsAtMagnification(magnification, width, height);
    }
    return inner_->getDimensionsAtMagnification(magnification, width, height);
}

ZVStatus Jp2SimpleReader::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    if (inner_ == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return inner_->beginRead(props, scene);
}

ZVStatus Jp2SimpleReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (inner_ == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return inner_->readStrip(buffer, stripScene);
}

ZVStatus Jp2SimpleReader::endDecode() {
    // Ending without an inner reader succeeds, so cleaning up after a refused beginDecode adds no
    // second error.
    if (inner_ == nullptr) {
        return ZVI_STS_Success;
    }
    return inner_->endRead();
}

} // namespace Nitf

ZVStatus zvCreateNitfJp2Reader(std::unique_ptr<ZVIOStreamInf> window, Nitf::ReaderOwner* owner,
                               Nitf::ImageSegment* segment, bool useWorldFile,
                               Nitf::ImageReader** reader) {
    if (reader == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *reader = nullptr;
    // The reference holds the count from create(), so each early return below releases the reader;
    // detach() then passes that count to the caller.
    ZVIRef<Nitf::Jp2SimpleReader> made(Nitf::Jp2SimpleReader::create());
    if (!made) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = made->initialize(std::move(window), owner, segment, useWorldFile);
        status != ZVI_STS_Success) {
        return status;
    }
    *reader = made.detach();
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
