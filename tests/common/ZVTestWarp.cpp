/*
 * Sets up a small UTM to geographic reprojection and hands out warp filters over it, plain ones or
 * ones whose bands are made to overlap in time. For the latter, the filter's warp transformer is
 * wrapped in a GDAL transformer that reports to a BandMeeting owned by the filter. Copies made by
 * serialising carry the meeting's address, so bands on different threads still meet at one object.
 * The wrapper is put on in createTransformers and taken off in destroyTransformers, and the
 * meeting must outlive each wrapped copy.
 */
#include "common/ZVTestWarp.h"

#include "common/ZVTestGeoText.h"
#include "common/ZVTestStageTools.h"
#include "filters/warp/ZVIWarpOutputGeometry.h"
#include "geo/ZVCoordSys.h"

#include <gdal_alg.h>
#include <gdal_alg_priv.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

namespace Zenvarlabs {

namespace {

// Where the bands of a read meet: the first band to transform waits until
// a second band transforms too; no band waits after it. The wait has a
// bound only so that a pool that never runs two bands at once fails the
// test instead of hanging it.
class BandMeeting {
public:
    // Band A finds inside_ at 1 and waits, which frees the mutex; band B raises it to 2, sets met_
    // and wakes A. met_ is never reset, so A goes on even if B has left before A wakes, and a
    // spurious wake-up sends A back to waiting. waited_ is never reset either, so one meeting
    // object holds up one band in its whole life, not one in each read.
    void enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++inside_ > 1) {
            met_ = true;
            arrived_.notify_all();
        } else if (!waited_ && tbb::this_task_arena::max_concurrency() > 1) {
            // In an arena of one thread no second band could arrive during the wait, so the branch
            // above is skipped there.
            waited_ = true;
            arrived_.wait_for(lock, std::chrono::minutes(2), [this] { return met_; });
        }
    }
    // Without the decrement, a band that starts after the first has finished would count as
    // overlapping it.
    void leave() {
        const std::lock_guard<std::mutex> lock(mutex_);
        --inside_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int inside_ = 0;
    bool waited_ = false;
    bool met_ = false;
};

// The kernel's transformer wrapped in a GDAL transformer of its own kind, so
// that the filter's pool copies it (through its serialised form) as it
// copies GDAL's: every copy meets at the same place.
constexpr const char* kMeetingKind = "ZVTestMeetingTransformer";

// GDAL is handed this as a void pointer and reads the info at its start, so info must stay the
// first member. inner is owned, while meeting is only borrowed from the filter.
struct MeetingTransformer {
    GDALTransformerInfo info; // first: GDAL knows a transformer by it
    GDALTransformerFunc innerFunction;
    void* inner;
    BandMeeting* meeting;
};

// The meeting's mutex is held inside enter and leave but not during the inner call, so two bands
// can transform at the same time.
int meetingTransform(void* arg, int dstToSrc, int count, double* x, double* y, double* z,
                     int* success) {
    auto* transformer = static_cast<MeetingTransformer*>(arg);
    transformer->meeting->enter();
    const int result =
        transformer->innerFunction(transformer->inner, dstToSrc, count, x, y, z, success);
    transformer->meeting->leave();
    return result;
}

// The cleanup function GDAL calls for a wrapped transformer: it destroys inner as well, unlike
// destroyTransformers below, which frees the wrapper alone.
void destroyMeeting(void* arg) {
    auto* transformer = static_cast<MeetingTransformer*>(arg);
    GDALDestroyTransformer(transformer->inner);
    delete transformer;
}

CPLXMLNode* serializeMeeting(void* arg);

// Wraps inner (owned from now on); null when out of memory.
MeetingTransformer* wrapInMeeting(GDALTransformerFunc innerFunction, void* inner,
                                  BandMeeting* meeting) {
    // The signature marks the struct as a GDAL transformer, and the functions after the kind are
    // those for transforming, cleaning up and serialising. The last slot, for making a similar
    // transformer, stays null.
    auto* transformer = new (std::nothrow) MeetingTransformer{{{'G', 'T', 'I', '2'},
                                                               kMeetingKind,
                                                               meetingTransform,
                                                               destroyMeeting,
                                                               serializeMeeting,
                                                               nullptr},
                                                              innerFunction,
                                                              inner,
                                                              meeting};
    if (transformer == nullptr) {
        // inner is taken over even on failure, so a caller must not use or destroy it after a null
        // result.
        GDALDestroyTransformer(inner);
    }
    return transformer;
}

// <ZVTestMeetingTransformer meeting="address">inner's own form</...>
CPLXMLNode* serializeMeeting(void* arg) {
    const auto* transformer = static_cast<const MeetingTransformer*>(arg);
    CPLXMLNode* inner = GDALSerializeTransformer(transformer->innerFunction, transformer->inner);
    if (inner == nullptr) {
        return nullptr;
    }
    CPLXMLNode* node = CPLCreateXMLNode(nullptr, CXT_Element, kMeetingKind);
    char address[32];
    // The address is written as text and read back with the same %p format. It means something
    // only in this process and while the filter that owns the meeting exists.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(transformer->meeting));
    CPLAddXMLAttributeAndValue(node, "meeting", address);
    CPLAddXMLChild(node, inner);
    return node;
}

void* deserializeMeeting(CPLXMLNode* node) {
    void* meeting = nullptr;
    // A missing attribute reads as an empty string, for which sscanf does not return 1, so the
    // node is refused.
    if (std::sscanf(CPLGetXMLValue(node, "meeting", ""), "%p", &meeting) != 1) {
        return nullptr;
    }
    for (CPLXMLNode* child = node->psChild; child != nullptr; child = child->psNext) {
        GDALTransformerFunc innerFunction = nullptr;
        void* inner = nullptr;
        // The meeting attribute is itself a child node in GDAL's XML tree, hence the test for an
        // element before trying to rebuild the inner transformer.
        if (child->eType == CXT_Element &&
            GDALDeserializeTransformer(child, &innerFunction, &inner) == CE_None &&
            inner != nullptr) {
            return wrapInMeeting(innerFunction, inner, static_cast<BandMeeting*>(meeting));
        }
    }
    return nullptr;
}

// GDAL's warp filter with its kernel's transformer, and each copy of it,
// wrapped in a meeting.
class MeetingWarpFilter : public ZVIGDALWarpFilter {
public:
    MeetingWarpFilter() {
        // Registered once for the process, as GDAL's own kinds are.
        static const void* registered =
            GDALRegisterTransformDeserializer(kMeetingKind, meetingTransform, deserializeMeeting);
        EXPECT_NE(registered, nullptr);
    }
    // The cached transformers go here, while meeting_ and the destroyTransformers override still
    // exist. Once the base destructor runs, meeting_ is gone and virtual calls no longer reach
    // this class.
    ~MeetingWarpFilter() override { releaseCachedTransformers(); }

protected:
    [[nodiscard]] ZVStatus createTransformers(double outputMagnification,
                                              ZVIWarpTransformers* transformers) const override {
        if (ZVStatus status =
                ZVIGDALWarpFilter::createTransformers(outputMagnification, transformers);
            status != ZVI_STS_Success) {
            return status;
        }
        // Wrapping gives the wrapper ownership of warp, so warp must be an object apart from
        // exact; were they one, exact would point into what the wrapper owns.
        if (transformers->warp == transformers->exact) {
            ADD_FAILURE() << "the kernel's transformer is the exact one";
            return ZVI_STS_BadContext;
        }
        MeetingTransformer* wrapped =
            wrapInMeeting(transformers->warpFunction, transformers->warp, &meeting_);
        if (wrapped == nullptr) {
            // wrapInMeeting has already destroyed the transformer, so the stale pointer is cleared
            // before anyone can destroy it again.
            transformers->warp = nullptr;
            return ZVI_STS_BadContext;
        }
        transformers->warp = wrapped;
        transformers->warpFunction = meetingTransform;
        return ZVI_STS_Success;
    }
    [[nodiscard]] ZVStatus destroyTransformers(ZVIWarpTransformers* transformers) const override {
        // The function pointer tells a wrapped set from one that was never wrapped, such as one
        // left by a failed creation. The original pair is put back before the base class sees it.
        if (transformers != nullptr && transformers->warpFunction == meetingTransform) {
            // What the wrapper holds is GDAL's, which the filter destroys.
            auto* wrapped = static_cast<MeetingTransformer*>(transformers->warp);
            transformers->warp = wrapped->inner;
            transformers->warpFunction = wrapped->innerFunction;
            delete wrapped;
        }
        return ZVIGDALWarpFilter::destroyTransformers(transformers);
    }

private:
    // Mutable because the const createTransformers hands out a pointer through which bands change
    // it.
    mutable BandMeeting meeting_;
};

} // namespace

// The source reader is made last, after the output grid and its size are known, so ready() stays
// false when the geometry cannot be computed.
ZVTestReprojection::ZVTestReprojection()
    : sourceGrid_(500015, 4499985, 30, -30, 0, 0, zvTestWktOf("EPSG:32633").c_str()) {
    grid_.setWKT(zvTestWktOf("EPSG:4326").c_str());
    if (zvComputeWarpOutputGeometry(120, 90, sourceGrid_, nullptr, &grid_, false, 1.0, false,
                                    &width_, &height_) != 0) {
        ADD_FAILURE() << "no output grid";
        return;
    }
    source_.reset(zvTestGridReader(sourceGrid_, 120, 90));
    EXPECT_TRUE(source_);
}

ZVIRef<ZVIGDALWarpFilter> ZVTestReprojection::makeWarp() const {
    return initialized(ZVIRef<ZVIGDALWarpFilter>(ZVIGDALWarpFilter::create()));
}

ZVIRef<ZVIGDALWarpFilter> ZVTestReprojection::makeMeetingWarp() const {
    return initialized(ZVIRef<ZVIGDALWarpFilter>(new (std::nothrow) MeetingWarpFilter()));
}

// Also takes the null reference that a failed allocation gives, so makeWarp and makeMeetingWarp
// need no check of their own. Both kinds get the same settings, which keeps their outputs
// comparable.
ZVIRef<ZVIGDALWarpFilter> ZVTestReprojection::initialized(ZVIRef<ZVIGDALWarpFilter> warp) const {
    if (!warp || warp->initialize(source_.get(), sourceGrid_, grid_, width_, height_,
                                  ZVI_WARP_CUBIC, ZVIGDALWarpFilter::kDefaultErrorThreshold,
                                  nullptr, true, ZVIBaseWarpFilter::kDefaultLevelBias) != 0) {
        ADD_FAILURE() << "no warp filter";
        return ZVIRef<ZVIGDALWarpFilter>();
    }
    return warp;
}

// The strip height is set on the caller's filter and stays set after the read.
std::unique_ptr<ZVISceneBuffer> ZVTestReprojection::read(ZVIGDALWarpFilter& warp,
                                                         uint32_t stripHeight) const {
    auto out = std::make_unique<ZVISceneBuffer>(warp.getPixelProps(), width_, height_, nullptr);
    if (warp.setStripHeight(stripHeight) != 0 ||
        zvTestReadStrips(warp, warp.getPixelProps(), ZVIScene(0, 0, width_, height_, 1.0),
                         out.get()) != 0) {
        ADD_FAILURE() << "the warp's read failed";
        return nullptr;
    }
    return out;
}

} // namespace Zenvarlabs
