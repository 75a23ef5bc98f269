/*
 * Reprojects an image strip by strip onto another pixel grid with GDAL's warp kernel. The start of
 * a read makes the transformers for its magnification, the pool that lends them out and one scale
 * for the whole scene. Each strip then maps its outline back to a window of the source, reads that
 * window, fills the output with a background and runs the kernel over groups of rows in parallel.
 * Workers share the strip's inputs read-only and write separate rows, so the pool is the only
 * thing they lock. The source must be attached and a read begun before a strip can be warped.
 */
#include "filters/warp/ZVIBaseWarpFilter.h"

#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVISceneBuffer.h"
#include "filters/ZVIQuietSourceRead.h"
#include "geo/ZVGdalDataType.h"
#include "geo/ZVGeoLock.h"
#include "support/ZVCapturedStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "support/ZVTaskHandOff.h"

#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace Zenvarlabs {

namespace {

// Records of a rational-polynomial camera model: they describe the source's
// pixels, not the output's.
constexpr const char* kModelKeys[] = {
    "LINE_OFF",       "LINE_SCALE",     "SAMP_OFF",       "SAMP_SCALE",     "LAT_OFF",
    "LAT_SCALE",      "LONG_OFF",       "LONG_SCALE",     "HEIGHT_OFF",     "HEIGHT_SCALE",
    "LINE_NUM_COEFF", "LINE_DEN_COEFF", "SAMP_NUM_COEFF", "SAMP_DEN_COEFF", "MIN_LONG",
    "MIN_LAT",        "MAX_LONG",       "MAX_LAT",        "ERR_BIAS",       "ERR_RAND",
    "SUCCESS"};

// The kernel's reach beyond a sample position, in source pixels.
bool kernelMargin(int32_t kind, int32_t* margin) {
    // An unknown kind returns false and leaves margin unset; computeSourceWindow turns that into
    // the unsupported-resampler status.
    switch (kind) {
    case ZVI_WARP_NEAREST:
        *margin = 0;
        return true;
    case ZVI_WARP_BILINEAR:
        *margin = 1;
        return true;
    // Cubic convolution takes four samples per axis, two on either side of the position, so a
    // window without two spare pixels would starve the kernel at its edges.
    case ZVI_WARP_CUBIC:
        *margin = 2;
        return true;
    default:
        return false;
    }
}

// The nearest-neighbour default does not hide an unsupported kind: warpStrip calls
// computeSourceWindow first, and that has already failed for any kind kernelMargin does not know.
GDALResampleAlg resampleOf(int32_t kind) {
    switch (kind) {
    case ZVI_WARP_BILINEAR:
        return GRA_Bilinear;
    case ZVI_WARP_CUBIC:
        return GRA_Cubic;
    default:
        return GRA_NearestNeighbour;
    }
}

// sint8 has no GDAL type the kernel could work in.
GDALDataType gdalTypeOf(ZVIDataType type) {
    return type == ZVI_DATATYPE_SINT8 ? GDT_Unknown : zvGdalDataTypeFromDataType(type);
}

// Planes the kernel may read one element past (WARP_EXTRA_ELTS).
struct PaddedPlanes {
    // storage owns the memory, while planes holds the same addresses in the same order as the
    // plain pointer array that ZVISceneBuffer and the kernel take. The pointers are valid only as
    // long as this object lives and allocate is not called again.
    std::vector<std::unique_ptr<uint8_t[]>> storage;
    std::vector<void*> planes;

    bool allocate(const ZVIPixel& props, size_t pixels) {
        storage.clear();
        planes.clear();
        for (uint16_t band = 0; band < props.getNumBands(); ++band) {
            // The padding is counted in elements, not bytes, so it is scaled by the sample size
            // along with the pixels. The trailing parentheses below zero the memory, which gives
            // the extra elements a defined value when the kernel reads them.
            const size_t bytes = (pixels + WARP_EXTRA_ELTS) * props.getSample(band).getNumBytes();
            storage.emplace_back(new (std::nothrow) uint8_t[bytes]());
            if (!storage.back()) {
                return false;
            }
            planes.push_back(storage.back().get());
        }
        return true;
    }
};

template <typename T>
bool sampleEquals(T value, T reference) {
    return value == reference; // a NaN never matches
}

// Clears the validity bit of every window pixel the alpha band or the
// no-data pixel marks invalid.
template <typename T>
void markInvalid(const ZVISceneBuffer& window, int32_t alphaBand, const ZVIPixel* noData,
                 std::vector<GUInt32>& valid) {
    const uint32_t cols = window.getNumCols();
    const uint32_t rows = window.getNumRows();
    const uint16_t bands = window.getNumBands();
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t col = 0; col < cols; ++col) {
            bool invalid = false;
            // An alpha band takes precedence: when there is one the no-data pixel is not looked
            // at, and noData may be null. Without one, noData must not be null.
            if (alphaBand >= 0) {
                const T alpha = static_cast<const T*>(
                    window.getSampleAddress(col, row, static_cast<uint16_t>(alphaBand)))[0];
                // The cut lies at the middle of the type's range: an 8-bit alpha of 127 is invalid
                // and 128 is valid, a 16-bit alpha of 32767 is invalid and 32768 is valid.
                if constexpr (std::is_same_v<T, uint8_t>) {
                    invalid = alpha <= 127;
                } else if constexpr (std::is_same_v<T, uint16_t>) {
                    invalid = alpha <= 32767;
                } else if constexpr (std::is_same_v<T, uint32_t>) {
                    invalid = alpha <= 2147483647u;
                } else if constexpr (std::is_floating_point_v<T>) {
                    // Written as a negated comparison so that a NaN alpha, which compares false
                    // with everything, counts as invalid. Exactly 0.5 is invalid too.
                    invalid = !(alpha > T(0.5));
                } else {
                    invalid = alpha <= 0;
                }
            } else {
                // Starts from invalid and stops at the first band that differs, so a pixel is
                // dropped only when all its bands equal the no-data value. With no-data 0, 0, 0
                // the pixel 0, 0, 5 stays valid.
                invalid = true;
                for (uint16_t band = 0; band < bands && invalid; ++band) {
                    const uint16_t index = window.getBandIndex(band);
                    // A band the no-data pixel has no value for cannot match it, so the whole
                    // pixel is kept.
                    if (index >= noData->getNumBands()) {
                        invalid = false;
                        break;
                    }
                    const T value =
                        static_cast<const T*>(window.getSampleAddress(col, row, band))[0];
                    const T reference = static_cast<T>(noData->getSample(index).getValueAsDouble());
                    invalid = sampleEquals(value, reference);
                }
            }
            if (invalid) {
                // Bits run row by row without padding at row ends, 32 to a word, lowest bit first,
                // which is GDAL's mask layout. In a window 100 columns wide, row 1, column 5 is
                // bit 105: word 3, bit 9.
                const size_t bit = size_t{row} * cols + col;
                valid[bit >> 5] &= ~(GUInt32{1} << (bit & 31));
            }
        }
    }
}

// A copy of a transformer made from its serialised form (the copy owns what
// it wraps); null when it cannot be made. Call inside a geo section.
void* transformerFromRecipe(ZVIWarpTransformFunc function, CPLXMLNode* recipe) {
    GDALTransformerFunc copyFunction = nullptr;
    void* copy = nullptr;
    // The function must match as well, because the kernel calls the original transformer function
    // with this copy as its argument. A copy made for another function would be read as the wrong
    // structure, so it is destroyed and null returned.
    if (GDALDeserializeTransformer(recipe, &copyFunction, &copy) != CE_None ||
        copyFunction != function) {
        if (copy != nullptr) {
            GDALDestroyTransformer(copy);
        }
        copy = nullptr;
    }
    return copy;
}

// Full opacity is 1 for floating-point alpha and the largest value of the type for integers, for
// example 255 for uint8_t. These lie on the valid side of the thresholds in markInvalid.
template <typename T>
T opaqueAlpha() {
    if constexpr (std::is_floating_point_v<T>) {
        return T(1);
    } else {
        return std::numeric_limits<T>::max();
    }
}

} // namespace

// The kernel's transformer and its copies, lent to the bands of a strip: a
// band takes one no other band holds and gives it back when done. A copy is
// made (from the transformer's serialised form, taken while no band ran)
// only when every one is lent out, so there are as many as bands ever ran
// at once; when none can be made, a band waits for one to come back.
class ZVIWarpTransformerPool {
public:
    // Call inside a geo section.
    ZVIWarpTransformerPool(ZVIWarpTransformFunc function, void* original)
        : function_(function), recipe_(GDALSerializeTransformer(function, original)) {
        // The original is lent out like a copy but is not entered in copies_, so the destructor
        // leaves it alone: it belongs to the filter's cached_ set and must outlive the pool.
        free_.push_back(original);
    }
    ~ZVIWarpTransformerPool() {
        // GDAL transformers are destroyed inside a geo section, as they are made. No band may
        // still hold a transformer at this point, since lent copies are destroyed too.
        ZVGeoSection section;
        for (void* copy : copies_) {
            GDALDestroyTransformer(copy);
        }
        if (recipe_ != nullptr) {
            CPLDestroyXMLNode(recipe_);
        }
    }
    ZVIWarpTransformerPool(const ZVIWarpTransformerPool&) = delete;
    ZVIWarpTransformerPool& operator=(const ZVIWarpTransformerPool&) = delete;

    // Tries a free transformer first, then a new copy, and only then blocks. Every successful take
    // must be matched by one give, which LentTransformer sees to; a transformer that is not given
    // back could leave a waiting band asleep forever.
    void* take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                void* transformer = free_.back();
                free_.pop_back();
                return transformer;
            }
        }
        // Made without holding the mutex, so other bands can take and give back while GDAL builds
        // the copy. The copy goes straight to the caller and enters free_ only when it is given
        // back.
        if (void* copy = makeCopy(); copy != nullptr) {
            return copy;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait ends because each transformer is held by a band that gives it back when done.
        // The condition is tested under the lock, so a transformer returned between the failed
        // copy and this line is not missed.
        returned_.wait(lock, [this] { return !free_.empty(); });
        void* transformer = free_.back();
        free_.pop_back();
        return transformer;
    }

    void give(void* transformer) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(transformer); // room reserved when it was made
        }
        // One transformer came back, so one waiting band is woken. The lock is released first so
        // that the woken thread does not run straight into it.
        returned_.notify_one();
    }

    std::size_t copies() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return copies_.size();
    }

private:
    // A new copy, owned by the pool; null when none can be made.
    void* makeCopy() {
        // The transformer could not be serialised. The pool then holds the original alone and the
        // bands take turns with it.
        if (recipe_ == nullptr) {
            return nullptr;
        }
        void* copy = nullptr;
        {
            ZVGeoSection section;
            copy = transformerFromRecipe(function_, recipe_);
        }
        if (copy == nullptr) {
            return nullptr;
        }
        // Room in free_ is reserved for the existing copies, the original and this new one: with 3
        // copies already made that is 5. This is what lets give, called from a destructor, push
        // without allocating. If either vector cannot grow, the copy is destroyed below and the
        // caller waits for a returned transformer instead.
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            // Giving back never allocates.
            free_.reserve(copies_.size() + 2);
            copies_.push_back(copy);
            return copy;
        } catch (const std::bad_alloc&) {
        }
        ZVGeoSection section;
        GDALDestroyTransformer(copy);
        return nullptr;
    }

    // recipe_ is written only in the constructor and read afterwards without the mutex; free_ and
    // copies_ are touched only under mutex_ once the pool is shared.
    ZVIWarpTransformFunc function_;
    CPLXMLNode* recipe_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<void*> free_;
    std::vector<void*> copies_;
};

namespace {

// One strip's warp, band by band. The reading thread sets everything before
// any band runs; a band writes only its own entry of `bands` (the kernel its
// rows of the destination).
struct StripWarp {
    // A band here is a group of consecutive rows warped by one task, not an image band. destBands,
    // in contrast, has one entry per image band, each pointing at this group's first row.
    struct Band {
        uint32_t firstRow = 0;
        uint32_t rows = 0;
        std::vector<GByte*> destBands;
        // One bit per pixel of this group, set by the kernel where it writes a pixel. It stays
        // empty when the output's alpha does not depend on it, and the kernel then gets a null
        // mask.
        std::vector<GUInt32> destValid;
        ZVCapturedStatus failure;
    };

    // The pointers are borrowed from warpStrip and from the filter. They stay valid because
    // warpStrip does not return before runBands has waited for every task.
    ZVIWarpTransformerPool* pool = nullptr;
    ZVIWarpTransformFunc transformerFunction = nullptr;
    char** options = nullptr;
    GDALResampleAlg resample = GRA_NearestNeighbour;
    GDALDataType workingType = GDT_Unknown;
    int bandCount = 0;
    ZVIBaseWarpFilter::SourceWindow window;
    int sourceCols = 0;
    int sourceRows = 0;
    GByte** sourceBands = nullptr;
    GUInt32* sourceValid = nullptr;
    // Destination positions are in pixels of the whole output image at the read's magnification,
    // not relative to the strip, because the transformer maps image coordinates.
    int destCol = 0;
    int destRow = 0;
    int destCols = 0;
    std::vector<Band> bands;
    // Stepped by every band when it is done: the reading thread loads it
    // before it looks at the bands' results.
    std::atomic<uint32_t> finished{0};

    // Warps one band (on any thread); its failure is kept whole in the band.
    void run(uint32_t index) noexcept;
};

// The kernel of one band over what it borrows: nothing it is given is its
// own to free.
struct BandKernel : GDALWarpKernel {
    ~BandKernel() {
        papszWarpOptions = nullptr;
        papabySrcImage = nullptr;
        papabyDstImage = nullptr;
        panUnifiedSrcValid = nullptr;
        panDstValid = nullptr;
    }
};

// A transformer of the pool, given back however the band ends.
class LentTransformer {
public:
    // Taking from the pool may block until another band gives a transformer back.
    explicit LentTransformer(ZVIWarpTransformerPool& pool) : pool_(pool), held_(pool.take()) {}
    ~LentTransformer() { pool_.give(held_); }
    LentTransformer(const LentTransformer&) = delete;
    LentTransformer& operator=(const LentTransformer&) = delete;
    void* get() const { return held_; }

private:
    ZVIWarpTransformerPool& pool_;
    void* held_;
};

// An exception must not leave a pool task, so failures become a status stored in the band and the
// counter is stepped whatever happened.
void StripWarp::run(uint32_t index) noexcept {
    Band& band = bands[index];
    ZVStatus status = ZVI_STS_Success;
    try {
        // Declared before the kernel, so it is destroyed after it: the transformer returns to the
        // pool only when the kernel no longer exists, also when an exception unwinds this block.
        const LentTransformer transformer(*pool);
        BandKernel kernel;
        kernel.papszWarpOptions = options;
        kernel.eResample = resample;
        kernel.eWorkingDataType = workingType;
        kernel.nBands = bandCount;
        kernel.nSrcXOff = window.rect.firstCol;
        kernel.nSrcYOff = window.rect.firstRow;
        kernel.nSrcXSize = sourceCols;
        kernel.nSrcYSize = sourceRows;
        kernel.dfSrcXExtraSize = window.extraX;
        kernel.dfSrcYExtraSize = window.extraY;
        kernel.papabySrcImage = sourceBands;
        kernel.panUnifiedSrcValid = sourceValid;
        kernel.nDstXOff = destCol;
        // The group's own offset is added to the strip's. For a strip starting at output row 1000
        // and a group whose first row is 64, the kernel works from row 1064, while destBands
        // already points at that row in memory.
        kernel.nDstYOff = destRow + static_cast<int>(band.firstRow);
        kernel.nDstXSize = destCols;
        kernel.nDstYSize = static_cast<int>(band.rows);
        kernel.papabyDstImage = band.destBands.data();
        kernel.panDstValid = band.destValid.empty() ? nullptr : band.destValid.data();
        kernel.pfnTransformer = transformerFunction;
        kernel.pTransformerArg = transformer.get();
        // pfnProgress stays GDAL's own no-op, which the kernel tells apart by
        // its address (the programs' name for it is a trampoline into GDAL).
        kernel.pProgress = nullptr;
        kernel.dfProgressBase = 0.0;
        kernel.dfProgressScale = 1.0;
        // The kernel reports through GDAL's (per-thread) error handler: keep
        // it quiet, without the geo lock, and keep what it says.
        const ZVGDALQuietErrorScope quiet;
        if (kernel.PerformWarp() != CE_None) {
            status = zvReportGdalFailure(ZVI_STS_Warp_KernelFailure);
        }
    } catch (...) {
        status = zvStatusFromCurrentException();
    }
    // Captured on the thread that failed, so that warpStrip can restore it later on the reading
    // thread, which may be a different one.
    band.failure = ZVCapturedStatus::capture(status);
    finished.fetch_add(1, std::memory_order_acq_rel);
}

// A band of a strip as a task of the pool.
struct WarpBandTask {
    ZVTaskHandOff<StripWarp*> warp;
    ZVTaskHandOff<uint32_t> band;

    void operator()() const { warp.get()->run(band.get()); }
};

// Runs every band of the strip in the process's task pool and returns when
// all are done. The reading thread takes part, and only in these bands.
void runBands(StripWarp& warp) {
    const auto count = static_cast<uint32_t>(warp.bands.size());
    // A single group is warped directly on the calling thread, without the cost of a task group.
    if (count == 1) {
        warp.run(0);
    } else if (count > 1) {
        tbb::this_task_arena::isolate([&warp, count] {
            tbb::task_group group;
            uint32_t posted = 0;
            try {
                for (; posted < count; ++posted) {
                    // posted is advanced only after a group was handed over. If the call fails for
                    // the fourth one, posted is 3: groups 0 to 2 are in the pool, and the loop
                    // below warps from index 3 on this thread, so none is lost or warped twice.
                    group.run(WarpBandTask{&warp, posted});
                }
            } catch (const std::bad_alloc&) {
                // Bands that could not be posted run here.
            }
            for (uint32_t k = posted; k < count; ++k) {
                warp.run(k);
            }
            // The tasks hold a pointer to warp, which lives on the caller's stack, so this wait
            // must come before any return.
            group.wait();
        });
    }
    // Pairs with the workers' release: their bands are visible from here on.
    (void)warp.finished.load(std::memory_order_acquire);
}

} // namespace

// Defined here and not in the header because destroying pool_ needs the complete
// ZVIWarpTransformerPool, which is declared only in this source file.
ZVIBaseWarpFilter::ZVIBaseWarpFilter() = default;
ZVIBaseWarpFilter::~ZVIBaseWarpFilter() = default;

// The original transformer is not counted. The result is 0 before the first read, and it stays 0
// as long as no two groups needed a transformer at the same time.
std::size_t ZVIBaseWarpFilter::getTransformerCopies() const {
    return pool_ ? pool_->copies() : 0;
}

void ZVIBaseWarpFilter::releaseCachedTransformers() {
    // The pool goes first because it lends out cached_.warp, which is destroyed next. No strip may
    // be in progress.
    pool_.reset();
    if (cached_.exact != nullptr || cached_.warp != nullptr) {
        // Only frees GDAL objects, which always succeeds.
        (void)destroyTransformers(&cached_);
    }
    // Together with the null test on cached_.exact in beginDecode, this makes the next read build
    // new transformers.
    transformerMagnification_ = 0.0;
}

// The arguments and the GDAL data files are checked before anything is stored, so a rejected call
// leaves the filter without a source and it can be initialised again. After init has attached the
// source, the output takes over the source's pixel description and metadata, gets the new size and
// coordinate system, and has its metadata adapted to the new grid.
ZVStatus ZVIBaseWarpFilter::initialize(ZVIImageStage* source, const ZVIGeoCoord& dest,
                                       int32_t width, int32_t height, int32_t resamplerKind,
                                       bool useSourceValidity, double levelBias) {
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (getPreviousStage() != nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (width <= 0 || height <= 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (zvCheckGdalData() != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_GeoMetadata_GdalDataNotSet);
    }
    // The kind is not checked here. An unsupported one is reported when a source window is first
    // computed.
    resamplerKind_ = resamplerKind;
    useSourceValidity_ = useSourceValidity;
    levelBias_ = levelBias;
    if (ZVStatus status = zvStatusGuard([&] {
            dest_ = dest;
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
        const ZVIPixel& props = source->getPixelProps();
        if (ZVStatus s = setPixelProps(props); s != ZVI_STS_Success) {
            return s;
        }
        if (source->getMinDynamicRange() != nullptr && source->getMaxDynamicRange() != nullptr) {
            if (ZVStatus s =
                    setDynamicRange(*source->getMinDynamicRange(), *source->getMaxDynamicRange());
                s != ZVI_STS_Success) {
                return s;
            }
        }
        if (ZVStatus s = ZVIOverrideMetadataData::setMetadata(source->getMetadata());
            s != ZVI_STS_Success) {
            return s;
        }
        if (ZVStatus s =
                ZVIOverridePixelPropsData::setBackgroundPixel(source->getBackgroundPixel());
            s != ZVI_STS_Success) {
            return s;
        }
        if (const ZVIPixel* noData = source->getNoDataPixel(); noData != nullptr) {
            if (ZVStatus s = ZVIOverridePixelPropsData::setNoDataPixel(noData);
                s != ZVI_STS_Success) {
                return s;
            }
        } else {
            // What the source does not cover needs a value that marks it: the
            // background where there is one (what warpStrip fills it with),
            // else a value that marks voids.
            const ZVIPixel* background = source->getBackgroundPixel();
            const ZVIPixel voids = background != nullptr ? *background : zvVoidNoDataPixel(props);
            if (ZVStatus s = ZVIOverridePixelPropsData::setNoDataPixel(&voids);
                s != ZVI_STS_Success) {
                return s;
            }
        }
        // Only stores the two values, both checked positive above.
        (void)setDimensions(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        return ZVIOverrideGeoCoordData::setGeoCoord(dest);
    });
    if (status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus s = transformAreasOfInterest(); s != ZVI_STS_Success) {
        return s;
    }
    return removeModelRecords();
}

ZVStatus ZVIBaseWarpFilter::transformAreasOfInterest() {
    ZVIMetadataDatabase* metadata = ZVIOverrideMetadataData::getMetadata();
    if (metadata == nullptr) {
        return ZVI_STS_Success;
    }
    ZVIMetadataWriteAccessor accessor(metadata);
    ZVIWarpTransformers transformers;
    bool made = false;
    ZVStatus status = ZVI_STS_Success;
    // The number of areas is not asked for: the loop counts up until getAOI fails, which is taken
    // as the end of the list and not as an error.
    for (uint16_t n = 0; status == ZVI_STS_Success; ++n) {
        const double* x = nullptr;
        const double* y = nullptr;
        uint32_t count = 0;
        double magnification = 1.0, weight = 0.0;
        ZVIAOIMethod method{};
        int32_t layer = -1;
        if (accessor.getAOI(n, &x, &y, &count, &magnification, &method, &weight, nullptr, &layer,
                            nullptr, nullptr, nullptr) != ZVI_STS_Success) {
            break;
        }
        // Transformers are costly, so they are made for the first area found and reused for the
        // rest; an image without areas makes none.
        if (!made) {
            status = createTransformers(1.0, &transformers);
            if (status != ZVI_STS_Success) {
                break;
            }
            ++creations_;
            made = true;
        }
        status = zvStatusGuard([&]() -> ZVStatus {
            std::vector<double> px(count), py(count), pz(count, 0.0);
            std::vector<int> ok(count, 0);
            for (uint32_t i = 0; i < count; ++i) {
                // Area vertices number pixels by their centres, while GDAL puts whole numbers at
                // pixel corners. The centre of pixel 10 is therefore passed as 10.5, and the half
                // is taken off again after the transform.
                px[i] = x[i] + 0.5;
                py[i] = y[i] + 0.5;
            }
            // FALSE maps from source to output, the opposite of computeSourceWindow. The arrays
            // are transformed in place. One vertex that cannot be mapped fails the whole call,
            // since an area with a vertex missing would be a different shape. An empty area skips
            // the transform.
            if (count > 0 &&
                (!transformers.exactFunction(transformers.exact, FALSE, static_cast<int>(count),
                                             px.data(), py.data(), pz.data(), ok.data()) ||
                 std::find(ok.begin(), ok.end(), 0) != ok.end())) {
                return zvReportStatus(ZVI_STS_Warp_TransformerError);
            }
            // Back from pixel corners to the pixel-centre numbering.
            for (uint32_t i = 0; i < count; ++i) {
                px[i] -= 0.5;
                py[i] -= 0.5;
            }
            return accessor.setAOI(n, px.data(), py.data(), count, magnification, method, weight,
                                   nullptr, -1, nullptr, nullptr, nullptr);
        });
    }
    // Reached on failure as well, so the transformers are freed whichever area went wrong.
    if (made) {
        // Only frees GDAL objects; the AOI's status is the one returned.
        (void)destroyTransformers(&transformers);
    }
    return status;
}

ZVStatus ZVIBaseWarpFilter::removeModelRecords() {
    ZVIMetadataDatabase* metadata = ZVIOverrideMetadataData::getMetadata();
    if (metadata == nullptr) {
        return ZVI_STS_Success;
    }
    return zvStatusGuard([&]() -> ZVStatus {
        // A model record that is not there is already gone.
        (void)metadata->removeRecord("NITF::IM001::TRE_RPC00B");
        for (const char* key : kModelKeys) {
            // Either may be missing.
            (void)metadata->removeRecord((std::string("NITF::IM001::TRE_RPC00B_") + key).c_str());
            (void)metadata->removeRecord((std::string("RPC::") + key).c_str());
        }
        return ZVI_STS_Success;
    });
}

ZVStatus ZVIBaseWarpFilter::getDimensionsAtMagnification(double magnification, int32_t* width,
                                                         int32_t* height) const {
    if (magnification < getMinMagnification() || magnification > getMaxMagnification()) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }
    return zvDimsAtMag(getWidth(), getHeight(), magnification, width, height);
}

bool ZVIBaseWarpFilter::supportsFeature(int32_t feature) const {
    // Transformers are built for the magnification of each read, so the filter is not tied to the
    // levels its source offers.
    if (feature == ZVI_FEATURE_ANY_MAGNIFICATION) {
        return true;
    }
    return ZVIImageFilter::supportsFeature(feature);
}

ZVStatus ZVIBaseWarpFilter::computeSourceWindow(const ZVIWarpTransformers& transformers,
                                                const ZVIScene& strip, SourceWindow* window) const {
    const ZVIImageStage* source = getPreviousStage();
    // Requires transformers that createTransformers has filled in. The window is written only at
    // the very end, so on failure the caller's value is unchanged.
    if (source == nullptr || transformers.exactFunction == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The window is in source pixels at this magnification, which the transformers fix and which
    // can differ from that of the strip. Size and clamp limits below must be taken at the same
    // level.
    const double m = transformers.sourceMagnification;
    int32_t w = 0, h = 0;
    if (ZVStatus status = source->getDimensionsAtMagnification(m, &w, &h);
        status != ZVI_STS_Success) {
        return status;
    }
    int32_t margin = 0;
    if (!kernelMargin(resamplerKind_, &margin)) {
        return zvReportStatus(ZVI_STS_Warp_UnsupportedResampler);
    }
    int32_t c0, r0, c1, r1;
    strip.getPixelBounds(&c0, &r0, &c1, &r1);
    // The outline is sampled at least at 4 points per side, with intervals of roughly 512 pixels
    // at most on long sides. A strip 4096 columns wide gets 8 intervals, so 9 points on its top
    // and 9 on its bottom edge.
    const int steps = std::max(3, static_cast<int>(std::ceil(strip.getNumCols() / 512.0)));
    const int stepsY = std::max(3, static_cast<int>(std::ceil(strip.getNumRows() / 512.0)));
    std::vector<double> x, y, z;
    std::vector<int> ok;
    try {
        // Top and bottom give steps + 1 points each, left and right stepsY + 1 each, which is
        // exactly this sum. The reserve keeps the push_back calls below from allocating outside
        // the try block, and z and ok need the same length as x and y.
        const size_t count = 2 * size_t(steps) + 2 * size_t(stepsY) + 4;
        x.reserve(count);
        y.reserve(count);
        z.assign(count, 0.0);
        ok.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (int i = 0; i <= steps; ++i) {
        // Points run from the centre of the first pixel to the centre of the last, hence the added
        // half.
        const double px = c0 + 0.5 + double(i) / steps * (c1 - c0);
        x.push_back(px);
        y.push_back(r0 + 0.5);
        x.push_back(px);
        y.push_back(r1 + 0.5);
    }
    for (int i = 0; i <= stepsY; ++i) {
        const double py = r0 + 0.5 + double(i) / stepsY * (r1 - r0);
        x.push_back(c0 + 0.5);
        y.push_back(py);
        x.push_back(c1 + 0.5);
        y.push_back(py);
    }
    const int count = static_cast<int>(x.size());
    // TRUE maps from output back to source, in place: x and y hold source positions from here on.
    if (!transformers.exactFunction(transformers.exact, TRUE, count, x.data(), y.data(), z.data(),
                                    ok.data())) {
        return zvReportStatus(ZVI_STS_Warp_TransformerError);
    }
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    int good = 0;
    for (int i = 0; i < count; ++i) {
        // Points that do not map are skipped, so a strip that lies partly outside the projection's
        // domain still gets a window from the rest. Only when no point maps is the strip an error.
        if (!ok[i] || !std::isfinite(x[i]) || !std::isfinite(y[i])) {
            continue;
        }
        ++good;
        minX = std::min(minX, x[i]);
        maxX = std::max(maxX, x[i]);
        minY = std::min(minY, y[i]);
        maxY = std::max(maxY, y[i]);
    }
    if (good == 0) {
        return zvReportStatus(ZVI_STS_Warp_TransformerError);
    }
    // Limited to the int32 range before the clamp to the source.
    auto toInt = [](double v) { return static_cast<int64_t>(std::clamp(v, -1e12, 1e12)); };
    // Rounded outwards, then widened by the kernel's margin. With minX 10.3, maxX 20.7 and margin
    // 2 the window runs from column 8 to column 23.
    const int64_t left = toInt(std::floor(minX)) - margin;
    const int64_t right = toInt(std::ceil(maxX)) + margin;
    const int64_t top = toInt(std::floor(minY)) - margin;
    const int64_t bottom = toInt(std::ceil(maxY)) + margin;
    // Keeps the result a valid pixel index. A strip wholly beside the source still gets a window
    // of one column: 500 to 600 on a source 400 wide becomes 399 to 399. Callers can rely on at
    // least one row and one column.
    auto clampTo = [](int64_t v, int32_t limit) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::max(limit - 1, 0)));
    };
    SourceWindow out;
    out.rect = {clampTo(left, w), clampTo(top, h), clampTo(right, w), clampTo(bottom, h)};
    out.magnification = m;
    // The widening counts as extra, less the part the clamp cut off.
    auto extra = [margin](int64_t low, int64_t high, int32_t first, int32_t last) {
        // With margin 2, a left edge of -1 clamped to 0 loses 1 of its 2 extra columns, so 3 of
        // the 4 are left. The cut is limited to the margin because anything beyond it was not
        // widening.
        const int64_t cutLow = std::min<int64_t>(std::max<int64_t>(first - low, 0), margin);
        const int64_t cutHigh = std::min<int64_t>(std::max<int64_t>(high - last, 0), margin);
        return static_cast<double>(2 * margin - cutLow - cutHigh);
    };
    out.extraX = extra(left, right, out.rect.firstCol, out.rect.lastCol);
    out.extraY = extra(top, bottom, out.rect.firstRow, out.rect.lastRow);
    *window = out;
    return ZVI_STS_Success;
}

bool ZVIBaseWarpFilter::planSourceScene(const ZVIScene& scene, ZVIScene* source) const {
    // Uses transformers of its own, so planning leaves cached_ and a read in progress untouched.
    // The price is one creation per call, which getModifications, getSceneSizeKB and
    // mapSceneToSource each pay.
    ZVIWarpTransformers transformers;
    if (createTransformers(scene.getMagnification(), &transformers) != ZVI_STS_Success) {
        return false;
    }
    ++creations_;
    SourceWindow window;
    const bool ok = computeSourceWindow(transformers, scene, &window) == ZVI_STS_Success;
    // Only frees GDAL objects, which always succeeds.
    (void)destroyTransformers(&transformers);
    if (ok) {
        *source = ZVIScene(window.rect, window.magnification);
    }
    return ok;
}

ZVIModificationFlags ZVIBaseWarpFilter::getModifications(const ZVIScene& scene) const {
    const ZVIImageStage* source = getPreviousStage();
    ZVIScene planned;
    if (source == nullptr || !planSourceScene(scene, &planned)) {
        return ZVI_MODIFICATION_REPROJECTED;
    }
    // An opaque alpha in the source does not carry over, because output pixels the source does not
    // reach are not opaque. If no source scene can be planned, only the reprojection itself is
    // reported.
    return (source->getModifications(planned) & ~ZVI_MODIFICATION_OPAQUE_ALPHA) |
           ZVI_MODIFICATION_REPROJECTED;
}

int64_t ZVIBaseWarpFilter::getSceneSizeKB(const ZVIScene& scene) const {
    const ZVIImageStage* source = getPreviousStage();
    ZVIScene planned;
    if (source == nullptr || !planSourceScene(scene, &planned)) {
        return 0;
    }
    return source->getSceneSizeKB(planned);
}

bool ZVIBaseWarpFilter::mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const {
    const ZVIImageStage* source = getPreviousStage();
    ZVIScene planned;
    if (source == nullptr || out == nullptr || !planSourceScene(scene, &planned)) {
        return false;
    }
    return source->mapSceneToSource(planned, out);
}

ZVStatus ZVIBaseWarpFilter::beginDecode(const ZVIPixel&, const ZVIScene& scene) {
    if (getPreviousStage() == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (scene.getMagnification() == transformerMagnification_ && cached_.exact != nullptr) {
        return ZVI_STS_Success;
    }
    // The old set must be released before cached_ is filled again, or its GDAL objects would be
    // lost and the pool would go on lending the old transformer.
    releaseCachedTransformers();
    if (ZVStatus status = createTransformers(scene.getMagnification(), &cached_);
        status != ZVI_STS_Success) {
        return status;
    }
    ++creations_;
    transformerMagnification_ = scene.getMagnification();
    if (ZVStatus status = zvStatusGuard([&] {
            ZVGeoSection section;
            pool_ = std::make_unique<ZVIWarpTransformerPool>(cached_.warpFunction, cached_.warp);
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    return measureScale(scene);
}

// Measures output pixels per source pixel over the whole scene of the read. warpStrip hands these
// two factors to the kernel, so all strips are filtered alike; a scale derived from each strip's
// own window would vary with rounding and could show as seams.
ZVStatus ZVIBaseWarpFilter::measureScale(const ZVIScene& scene) {
    SourceWindow window;
    if (ZVStatus status = computeSourceWindow(cached_, scene, &window); status != ZVI_STS_Success) {
        return status;
    }
    auto scaleOf = [](double destSize, double sourceSize, double extra) {
        // A source window as large as the output, give or take the kernel's extra pixels, is taken
        // as 1:1. For 512 output columns, 516 source columns and an extra of 4 the scale is
        // exactly 1, not 512 / 516.
        if (sourceSize >= destSize && sourceSize <= destSize + extra) {
            return 1.0;
        }
        // The extra pixels are taken off before dividing, and the lower limit of 1 keeps a tiny
        // window from giving a zero or negative divisor.
        double scale = destSize / std::max(sourceSize - extra, 1.0);
        if (scale < 1.0) {
            // A reduction close to a whole factor counts as that factor.
            const double reciprocal = 1.0 / scale;
            const double whole = std::round(reciprocal);
            // For 512 output columns from 1030 source columns with an extra of 4, the scale is 512
            // / 1026 and its reciprocal about 2.004, so 0.5 is used. A reciprocal of 2.3 is left
            // as it is.
            if (std::fabs(reciprocal - whole) < 0.05) {
                scale = 1.0 / whole;
            }
        }
        return scale;
    };
    scaleX_ = scaleOf(scene.getNumCols(), window.rect.lastCol - window.rect.firstCol + 1.0,
                      window.extraX);
    scaleY_ = scaleOf(scene.getNumRows(), window.rect.lastRow - window.rect.firstRow + 1.0,
                      window.extraY);
    return ZVI_STS_Success;
}

ZVStatus ZVIBaseWarpFilter::endDecode() {
    // Transformers and pool are kept on purpose: beginDecode reuses them for another read at the
    // same magnification, and releaseCachedTransformers frees them.
    return ZVI_STS_Success;
}

ZVStatus ZVIBaseWarpFilter::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    // Each strip reads its source window whole: the warp's strips report the
    // progress.
    const ZVIQuietSourceRead quiet(getPreviousStage());
    // warpStrip has allocations outside its own try blocks; the guard turns their exceptions into
    // a status.
    return zvStatusGuard([&] { return warpStrip(buffer, stripScene); });
}

ZVStatus ZVIBaseWarpFilter::warpStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    ZVIImageStage* source = getPreviousStage();
    if (source == nullptr || cached_.warp == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    SourceWindow window;
    if (ZVStatus status = computeSourceWindow(cached_, stripScene, &window);
        status != ZVI_STS_Success) {
        return status;
    }
    const ZVIPixel& outProps = buffer.getPixelProps();
    const bool destAlpha = outProps.hasAlphaBand();
    const bool sourceAlpha = source->getPixelProps().hasAlphaBand();
    // The window holds what the source has: without an alpha band of its own
    // the output's alpha comes from the kernel's validity mask instead.
    const bool alphaFromValidity = destAlpha && !sourceAlpha;
    // For a source with three colour bands and an output with a fourth, alpha, three bands are
    // read and warped and the fourth is written at the end. This relies on alpha being the last
    // band. An alpha band the source does have is warped like the other bands.
    const uint16_t warpBands =
        static_cast<uint16_t>(outProps.getNumBands() - (alphaFromValidity ? 1 : 0));
    const ZVIPixel windowProps(outProps, nullptr, warpBands);
    const uint32_t srcCols = static_cast<uint32_t>(window.rect.lastCol - window.rect.firstCol + 1);
    const uint32_t srcRows = static_cast<uint32_t>(window.rect.lastRow - window.rect.firstRow + 1);
    const size_t srcPixels = size_t{srcCols} * srcRows;
    PaddedPlanes sourcePlanes;
    if (!sourcePlanes.allocate(windowProps, srcPixels)) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVISceneBuffer windowBuffer(windowProps, srcCols, srcRows, sourcePlanes.planes.data());
    // The source is read on this thread before any task starts, so the tasks never call into the
    // source stage.
    if (ZVStatus status = source->read(ZVIScene(window.rect, window.magnification), windowBuffer);
        status != ZVI_STS_Success) {
        return status;
    }

    const ZVIPixel* fill =
        getBackgroundPixel() != nullptr ? getBackgroundPixel() : getNoDataPixel();
    const uint32_t cols = static_cast<uint32_t>(stripScene.getNumCols());
    const uint32_t rows = static_cast<uint32_t>(stripScene.getNumRows());
    const ZVIDataType type = windowProps.getDataType();

    // Source validity from the window's alpha band or the source's no-data pixel.
    std::vector<GUInt32> sourceValid;
    const int32_t windowAlpha = windowProps.hasAlphaBand() ? warpBands - 1 : -1;
    const ZVIPixel* noData = source->getNoDataPixel();
    if (useSourceValidity_ && (windowAlpha >= 0 || noData != nullptr)) {
        if (type == ZVI_DATATYPE_SINT8) {
            return zvReportStatus(ZVI_STS_Warp_UnsupportedDataType);
        }
        try {
            // One bit per source pixel plus the kernel's extra elements, rounded up to whole
            // words. All bits start as valid and markInvalid clears the exceptions.
            sourceValid.assign((srcPixels + WARP_EXTRA_ELTS + 31) / 32, ~GUInt32{0});
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_Warp_OutOfMemory);
        }
        const bool known = zvVisitDataType(type, [&](auto zero) {
            markInvalid<decltype(zero)>(windowBuffer, windowAlpha, noData, sourceValid);
        });
        if (!known) {
            return zvReportStatus(ZVI_STS_Warp_UnsupportedDataType);
        }
    }
    // Straight into the caller's planes when they are packed, else through a
    // packed buffer of the strip's size.
    const bool direct = buffer.getRowStride() == buffer.getNumCols() && buffer.getNumCols() == cols;
    std::unique_ptr<ZVISceneBuffer> temporary;
    ZVISceneBuffer* target = &buffer;
    if (!direct) {
        temporary = std::make_unique<ZVISceneBuffer>(outProps, cols, rows, nullptr);
        target = temporary.get();
    }
    {
        ZVISceneBuffer strip(*target, 0, 0, cols, rows);
        // The fill must precede the warp: the kernel leaves pixels without a valid source
        // untouched, and they keep this value. If the fill pixel cannot be applied, zeros stand
        // in, so no uninitialised memory reaches the caller.
        if (fill != nullptr) {
            if (ZVStatus status = strip.fill(*fill); status != ZVI_STS_Success) {
                strip.zeroFill();
            }
        } else {
            strip.zeroFill();
        }
    }

    char xScale[64] = {}, yScale[64] = {};
    // 63 characters hold any double.
    (void)std::to_chars(xScale, xScale + sizeof xScale - 1, scaleX_);
    (void)std::to_chars(yScale, yScale + sizeof yScale - 1, scaleY_);
    struct OptionList {
        char** list = nullptr;
        ~OptionList() { CSLDestroy(list); }
    } options;
    // Tells the kernel that the source arrays carry the extra elements allocated above.
    options.list = CSLSetNameValue(options.list, "EXTRA_ELTS", "1");
    // Given explicitly so that the kernel does not work out a scale of its own for each group of
    // rows. to_chars writes no terminator; the arrays start zeroed and their last byte is never
    // offered to it, so the strings end properly.
    options.list = CSLSetNameValue(options.list, "XSCALE", xScale);
    options.list = CSLSetNameValue(options.list, "YSCALE", yScale);
    std::vector<GByte*> sourceBands(warpBands);
    for (uint16_t band = 0; band < warpBands; ++band) {
        sourceBands[band] = static_cast<GByte*>(sourcePlanes.planes[band]);
    }

    // The strip's rows in bands of kRowsPerBand, each warped by a task of
    // the pool with a transformer of its own.
    StripWarp warp;
    warp.pool = pool_.get();
    warp.transformerFunction = cached_.warpFunction;
    warp.options = options.list;
    warp.resample = resampleOf(resamplerKind_);
    warp.workingType = gdalTypeOf(type);
    warp.bandCount = warpBands;
    warp.window = window;
    warp.sourceCols = static_cast<int>(srcCols);
    warp.sourceRows = static_cast<int>(srcRows);
    warp.sourceBands = sourceBands.data();
    warp.sourceValid = sourceValid.empty() ? nullptr : sourceValid.data();
    warp.destCol = stripScene.getUpperLeftCol();
    warp.destRow = stripScene.getUpperLeftRow();
    warp.destCols = static_cast<int>(cols);
    // Rounded up, so a remainder gets a shorter group of its own. If kRowsPerBand were 64, 150
    // rows would make 3 groups, the last with 22 rows.
    const uint32_t bandCount = (rows + kRowsPerBand - 1) / kRowsPerBand;
    try {
        warp.bands.resize(bandCount);
        for (uint32_t k = 0; k < bandCount; ++k) {
            StripWarp::Band& band = warp.bands[k];
            band.firstRow = k * kRowsPerBand;
            band.rows = std::min(kRowsPerBand, rows - band.firstRow);
            band.destBands.resize(warpBands);
            for (uint16_t b = 0; b < warpBands; ++b) {
                band.destBands[b] =
                    static_cast<GByte*>(target->getSampleAddress(0, band.firstRow, b));
            }
            if (alphaFromValidity) {
                // Each group has its own mask, starting at bit 0 for its first row. In one mask
                // for the whole strip two groups could share a word at their border, and their
                // threads would overwrite each other's bits.
                band.destValid.assign((size_t{cols} * band.rows + 31) / 32, 0);
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_Warp_OutOfMemory);
    }
    runBands(warp);
    // If several groups failed, the one nearest the top of the strip is reported, whichever failed
    // first in time.
    for (const StripWarp::Band& band : warp.bands) {
        if (band.failure.failed()) {
            return band.failure.restore();
        }
    }
    if (alphaFromValidity) {
        const auto alpha = static_cast<uint16_t>(outProps.getNumBands() - 1);
        zvVisitDataType(outProps.getSample(alpha).getDataType(), [&](auto zero) {
            using T = decltype(zero);
            const T opaque = opaqueAlpha<T>();
            for (const StripWarp::Band& band : warp.bands) {
                for (uint32_t row = 0; row < band.rows; ++row) {
                    T* out =
                        static_cast<T*>(target->getSampleAddress(0, band.firstRow + row, alpha));
                    for (uint32_t col = 0; col < cols; ++col) {
                        const size_t bit = size_t{row} * cols + col;
                        // Rows count from the group's start here, matching its mask. Pixels whose
                        // bit is not set keep the alpha that the fill gave them.
                        if (band.destValid[bit >> 5] & (GUInt32{1} << (bit & 31))) {
                            out[col] = opaque;
                        }
                    }
                }
            }
        });
    }
    // Only now does the result reach the caller's buffer. When a group failed, the function has
    // already returned, so nothing is copied from the temporary.
    if (!direct) {
        ZVISceneBuffer strip(buffer, 0, 0, cols, rows);
        return strip.importData(*temporary);
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
