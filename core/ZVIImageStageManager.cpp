#include "core/ZVIImageStageManager.h"

#include "core/ZVIImageStage.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

namespace Zenvarlabs {

namespace {

// Each pair of default operations is defined through the other. A default
// that is entered while its partner's default is running on the same object
// and thread knows that neither was overridden, and stops the recursion.
enum class DefaultPair { CreateStage, FileSpec, SecondaryFileSpec };

struct DefaultPairFrame {
    const void* owner;
    DefaultPair pair;
    bool unimplemented;
    DefaultPairFrame* outer;
};

thread_local DefaultPairFrame* tInnermostFrame = nullptr;

// Scope of one default's call into its partner.
class DefaultPairScope {
public:
    DefaultPairScope(const void* owner, DefaultPair pair)
        : frame_{owner, pair, false, tInnermostFrame} {
        tInnermostFrame = &frame_;
    }
    ~DefaultPairScope() { tInnermostFrame = frame_.outer; }
    DefaultPairScope(const DefaultPairScope&) = delete;
    DefaultPairScope& operator=(const DefaultPairScope&) = delete;

    // True when the partner default ran too: neither was overridden.
    bool partnerWasDefault() const { return frame_.unimplemented; }

    // Called by a default on entry: true (and the outer frame marked) when
    // its partner's default is what called it.
    static bool enteredFromPartner(const void* owner, DefaultPair pair) {
        if (tInnermostFrame != nullptr && tInnermostFrame->owner == owner &&
            tInnermostFrame->pair == pair) {
            tInnermostFrame->unimplemented = true;
            return true;
        }
        return false;
    }

private:
    DefaultPairFrame frame_;
};

bool isOutOfMemory(ZVStatus status) {
    return status == ZVI_STS_OutOfMemory || status == ZVI_STS_Core_AllocationFailed;
}

// The shared default of the file-spec pairs: get through copy.
template <typename Copy>
ZVFileSpec fileSpecThroughCopy(const void* owner, DefaultPair pair, Copy&& copy) {
    ZVFileSpec spec;
    if (DefaultPairScope::enteredFromPartner(owner, pair)) {
        return spec;
    }
    DefaultPairScope scope(owner, pair);
    // A copy that fails leaves the spec empty, which callers take as no file;
    // running out of memory is no answer about the file, and goes to the
    // caller the way a value operation reports it.
    if (const ZVStatus status = copy(&spec); isOutOfMemory(status)) {
        throw ZVUtilException(status);
    }
    return spec;
}

// The shared default of the file-spec pairs: copy through get.
template <typename Get>
[[nodiscard]] ZVStatus copyThroughFileSpec(const void* owner, DefaultPair pair, ZVFileSpec* spec,
                                           Get&& get) {
    if (spec == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (DefaultPairScope::enteredFromPartner(owner, pair)) {
        return zvReportStatus(ZVI_STS_NotImplemented);
    }
    DefaultPairScope scope(owner, pair);
    // A spec that cannot be made throws its status (out of memory).
    return zvStatusGuard([&]() -> ZVStatus {
        ZVFileSpec result = get();
        if (scope.partnerWasDefault()) {
            return zvReportStatus(ZVI_STS_NotImplemented);
        }
        *spec = std::move(result);
        return ZVI_STS_Success;
    });
}

} // namespace

ZVIImageStageManager::~ZVIImageStageManager() = default;

ZVStatus ZVIImageStageManager::openImageStage(uint32_t index, ZVIImageStage** stage) {
    return createImageStage(index, stage);
}

ZVIImageStage* ZVIImageStageManager::createImageStageOrNull(uint32_t index) {
    if (DefaultPairScope::enteredFromPartner(this, DefaultPair::CreateStage)) {
        return nullptr;
    }
    DefaultPairScope scope(this, DefaultPair::CreateStage);
    ZVIImageStage* stage = nullptr;
    if (createImageStage(index, &stage) != ZVI_STS_Success) {
        zvReleaseAndClear(&stage);
    }
    return stage;
}

ZVStatus ZVIImageStageManager::createImageStage(uint32_t index, ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *stage = nullptr;
    if (DefaultPairScope::enteredFromPartner(this, DefaultPair::CreateStage)) {
        return zvReportStatus(ZVI_STS_NotImplemented);
    }
    DefaultPairScope scope(this, DefaultPair::CreateStage);
    *stage = createImageStageOrNull(index);
    if (scope.partnerWasDefault()) {
        return zvReportStatus(ZVI_STS_NotImplemented);
    }
    return *stage != nullptr ? ZVI_STS_Success : zvReportStatus(ZVI_STS_Failure);
}

ZVStatus ZVIImageStageManager::createOverviewImageStage(ZVIImageStage** stage) {
    if (stage == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *stage = nullptr;
    return ZVI_STS_Success;
}

ZVIImageStageManager2::~ZVIImageStageManager2() = default;

ZVFileSpec ZVIImageStageManager2::getImageFileSpec(uint32_t index) {
    return fileSpecThroughCopy(this, DefaultPair::FileSpec,
                               [&](ZVFileSpec* spec) { return copyImageFileSpec(index, spec); });
}

ZVStatus ZVIImageStageManager2::copyImageFileSpec(uint32_t index, ZVFileSpec* spec) {
    return copyThroughFileSpec(this, DefaultPair::FileSpec, spec,
                               [&] { return getImageFileSpec(index); });
}

ZVFileSpec ZVIImageStageManager2::getImageSecondaryFileSpec(uint32_t index) {
    return fileSpecThroughCopy(this, DefaultPair::SecondaryFileSpec, [&](ZVFileSpec* spec) {
        return copyImageSecondaryFileSpec(index, spec);
    });
}

ZVStatus ZVIImageStageManager2::copyImageSecondaryFileSpec(uint32_t index, ZVFileSpec* spec) {
    return copyThroughFileSpec(this, DefaultPair::SecondaryFileSpec, spec,
                               [&] { return getImageSecondaryFileSpec(index); });
}

} // namespace Zenvarlabs
