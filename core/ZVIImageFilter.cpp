/*
 * Passes queries, settings and decoding on to one retained previous stage, and gives fixed
 * fallback answers while none is held. In a read, the base class checks the request against this
 * filter's own answers, then calls beginDecode, decodeStrip and endDecode, which run the previous
 * stage's public read protocol. Each stage in a chain therefore keeps its own read state, and the
 * previous stage must be held before a read starts and stay the same until it ends. Without one,
 * the setters that return a status report BadContext, while the delegate setters do nothing.
 */
#include "core/ZVIImageFilter.h"

#include "core/ZVIPixel.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs {

ZVIImageFilter::~ZVIImageFilter() {
    releasePreviousStage();
}

// Succeeds even for null; the missing stage shows up later, as fallback answers or as BadContext.
ZVStatus ZVIImageFilter::init(ZVIImageStage* previous) {
    replacePreviousStage(previous);
    return ZVI_STS_Success;
}

void ZVIImageFilter::replacePreviousStage(ZVIImageStage* previous) {
    // A swap belongs between reads: decodeStrip and endDecode go to whatever stage is held at that
    // moment, and a new one has had no beginRead from this filter.
    if (previous != previous_.get()) {
        previous_ = ZVIRef<ZVIImageStage>::retainedFrom(previous);
    }
}

void ZVIImageFilter::releasePreviousStage() {
    previous_.reset();
}

// --- Image queries ---

uint32_t ZVIImageFilter::getWidth() const {
    return previous_ ? previous_->getWidth() : 0;
}

uint32_t ZVIImageFilter::getHeight() const {
    return previous_ ? previous_->getHeight() : 0;
}

ZVStatus ZVIImageFilter::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                      int32_t* height) const {
    if (!previous_) {
        // Width and height are not written on this path, so test the status before using them.
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return previous_->getDimensionsAtMagnification(magnification, width, height);
}

const ZVIPixel& ZVIImageFilter::getPixelProps() const {
    // The result is a reference, so an object is needed even without a previous stage.
    return previous_ ? previous_->getPixelProps() : zvEmptyPixelProps();
}

const ZVIPixel* ZVIImageFilter::getBackgroundPixel() const {
    return previous_ ? previous_->getBackgroundPixel() : nullptr;
}

const ZVIPixel* ZVIImageFilter::getNoDataPixel() const {
    return previous_ ? previous_->getNoDataPixel() : nullptr;
}

const ZVIPixelLookupTable* ZVIImageFilter::getPixelLookupTable() const {
    return previous_ ? previous_->getPixelLookupTable() : nullptr;
}

const ZVIPixel* ZVIImageFilter::getMinDynamicRange() const {
    return previous_ ? previous_->getMinDynamicRange() : nullptr;
}

const ZVIPixel* ZVIImageFilter::getMaxDynamicRange() const {
    return previous_ ? previous_->getMaxDynamicRange() : nullptr;
}

const ZVIGeoCoord* ZVIImageFilter::getGeoCoord() const {
    return previous_ ? previous_->getGeoCoord() : nullptr;
}

bool ZVIImageFilter::isGeoCoordGenerated() const {
    return previous_ && previous_->isGeoCoordGenerated();
}

const ZVIMetadataDatabase* ZVIImageFilter::getMetadata() const {
    return previous_ ? previous_->getMetadata() : nullptr;
}

double ZVIImageFilter::getMinMagnification() const {
    // Together with the same fallback in getMaxMagnification this leaves a range of one value:
    // validateScene refuses 0.5 as out of range, while 1.0 gets past the range test and then fails
    // with BadContext from getDimensionsAtMagnification.
    return previous_ ? previous_->getMinMagnification() : 1.0;
}

double ZVIImageFilter::getMaxMagnification() const {
    return previous_ ? previous_->getMaxMagnification() : 1.0;
}

bool ZVIImageFilter::isSelective() const {
    return previous_ && previous_->isSelective();
}

ZVIModificationFlags ZVIImageFilter::getModifications(const ZVIScene& scene) const {
    const ZVIModificationFlags previous =
        previous_ ? previous_->getModifications(scene) : ZVI_MODIFICATION_LOSSLESS;
    // Flags add up along a chain: SCALED from a reader comes out as SCALED and UNKNOWN, and a
    // second filter changes nothing more.
    return previous | ZVI_MODIFICATION_UNKNOWN;
}

ZVStatus ZVIImageFilter::getMetadataStream(const char* name, ZVIOStreamInf** stream) const {
    if (!previous_) {
        // The qualified name matters: an unqualified call would dispatch back to this override and
        // recurse without end.
        return ZVIImage::getMetadataStream(name, stream);
    }
    return previous_->getMetadataStream(name, stream);
}

// --- Stage slots ---

void ZVIImageFilter::setProgressDelegate(ZVIProgressDelegate* delegate) {
    // The delegate is not kept here. One set before a previous stage is attached is lost and must
    // be set again afterwards.
    if (previous_) {
        previous_->setProgressDelegate(delegate);
    }
}

ZVIProgressDelegate* ZVIImageFilter::getProgressDelegate() const {
    // Since the answer is forwarded, a filter and its previous stage report to the same delegate
    // unless a class overrides this, so one strip can be reported once per stage.
    return previous_ ? previous_->getProgressDelegate() : nullptr;
}

void ZVIImageFilter::setInterruptDelegate(ZVIInterruptDelegate* delegate) {
    if (previous_) {
        previous_->setInterruptDelegate(delegate);
    }
}

ZVIInterruptDelegate* ZVIImageFilter::getInterruptDelegate() const {
    return previous_ ? previous_->getInterruptDelegate() : nullptr;
}

uint32_t ZVIImageFilter::getStripHeight() const {
    // beginRead refuses a strip height of 0 with BadParameter.
    return previous_ ? previous_->getStripHeight() : 0;
}

ZVStatus ZVIImageFilter::setStripHeight(uint32_t rows) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The height is held further down the chain, so this filter and the previous stage cut the
    // same scene into the same strips.
    return previous_->setStripHeight(rows);
}

int64_t ZVIImageFilter::getSceneSizeKB(const ZVIScene& scene) const {
    return previous_ ? previous_->getSceneSizeKB(scene) : 0;
}

bool ZVIImageFilter::mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const {
    // Without a previous stage, out is left as it was.
    return previous_ && previous_->mapSceneToSource(scene, out);
}

ZVStatus ZVIImageFilter::setBackgroundPixel(const ZVIPixel* pixel) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The value travels down the chain to the first stage that handles it itself, so anyone else
    // using that stage is affected too. The setters below work the same way.
    return previous_->setBackgroundPixel(pixel);
}

ZVStatus ZVIImageFilter::setNoDataPixel(const ZVIPixel* pixel) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return previous_->setNoDataPixel(pixel);
}

ZVStatus ZVIImageFilter::setGeoCoord(const ZVIGeoCoord& geoCoord) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return previous_->setGeoCoord(geoCoord);
}

ZVStatus ZVIImageFilter::setDynamicRange(const ZVIPixel& minimum, const ZVIPixel& maximum) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return previous_->setDynamicRange(minimum, maximum);
}

ZVStatus ZVIImageFilter::setPrecision(uint8_t bits) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return previous_->setPrecision(bits);
}

ZVStatus ZVIImageFilter::setPixelLookupTable(const ZVIPixelLookupTable* table) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return previous_->setPixelLookupTable(table);
}

ZVStatus ZVIImageFilter::setMetadata(const ZVIMetadataDatabase* database) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return previous_->setMetadata(database);
}

ZVStatus ZVIImageFilter::setColorSpace(ZVIColorSpace colorSpace) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return previous_->setColorSpace(colorSpace);
}

ZVIMaskSource* ZVIImageFilter::getMaskSource() const {
    // Null is also what ZVIImageReader answers, so it does not tell a missing previous stage from
    // a chain without a mask source.
    return previous_ ? previous_->getMaskSource() : nullptr;
}

bool ZVIImageFilter::supportsFeature(int32_t feature) const {
    // validateScene asks this for ZVI_FEATURE_ANY_MAGNIFICATION; over a plain reader the answer is
    // false, so a magnification such as 0.3 is refused.
    return previous_ && previous_->supportsFeature(feature);
}

// --- Decoding through the previous stage ---

ZVStatus ZVIImageFilter::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The previous stage validates again, against its own dimensions and bands. A filter that
    // reports different ones has to override this and translate the request.
    return previous_->beginRead(props, scene);
}

ZVStatus ZVIImageFilter::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The previous stage writes straight into the caller's buffer; nothing is held back here.
    return previous_->readStrip(buffer, stripScene);
}

ZVStatus ZVIImageFilter::endDecode() {
    if (!previous_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // abandonRead also arrives here, so dropping this filter's read closes the one on the previous
    // stage as well.
    return previous_->endRead();
}

} // namespace Zenvarlabs
