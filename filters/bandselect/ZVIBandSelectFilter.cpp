/*
 * Builds an image stage whose output bands are picked, in any order and with repeats, from the
 * bands of one or more source stages of equal size and sample type. A band map records for each
 * output band its stage and source band; grouping those entries by stage lets each source be read
 * once per strip, straight into the output planes that want its bands. Setup derives the pixel
 * properties, dynamic range, special pixels and metadata from the map. A read then makes its own
 * plan, a second map limited to the requested bands, which strip decoding and the end of the read
 * rely on. Free functions at the end wrap a stage to match a band layout, copy samples by index
 * and parse textual band lists.
 */
#include "filters/bandselect/ZVIBandSelectFilter.h"

#include "core/ZVIMetadataAccessor.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

namespace Zenvarlabs {

namespace {

// Copies value into target, converted when the data types differ.
void copySampleValue(const ZVISample& value, ZVISample* target) {
    // Equal types are copied raw, which keeps the value exact instead of sending it through a
    // double.
    if (value.getDataType() == target->getDataType()) {
        target->setValueRaw(value.getValuePtr());
    } else {
        // A value the target type cannot hold leaves the target as it was.
        (void)target->setValueFromDouble(value.getValueAsDouble());
    }
}

// Null means that the stage has no such pixel or that the kind is unknown; composePixel then keeps
// its default for the band, and setUp uses null to tell whether any source has a background or
// no-data pixel.
const ZVIPixel* specialPixelOf(const ZVIImageStage& stage, int32_t kind) {
    switch (kind) {
    case ZVI_COMPOSE_NODATA:
        return stage.getNoDataPixel();
    case ZVI_COMPOSE_BACKGROUND:
        return stage.getBackgroundPixel();
    case ZVI_COMPOSE_MINIMUM:
        return stage.getMinDynamicRange();
    case ZVI_COMPOSE_MAXIMUM:
        return stage.getMaxDynamicRange();
    default:
        return nullptr;
    }
}

} // namespace

// --- ZVIBandMap ---

ZVStatus ZVIBandMap::buildSourceGroups() {
    // Rebuilds groups, duplicateOf and readProps from the stage and bandIndex of the entries, so
    // it can be run again after they change. Take the entries (A,2), (B,0), (A,0), (A,2) with
    // three bands in A and one in B: A gets bandSlots [2,-1,0] and B gets [0 replaced by 1], that
    // is [1]. The last entry gets duplicateOf 0, since output band 0 already takes band 2 of A.
    return zvStatusGuard([this]() -> ZVStatus {
        groups.clear();
        groups.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            ZVIBandMapEntry& entry = entries[i];
            entry.duplicateOf = -1;
            // An entry without a stage joins no group and its band number is not checked;
            // decodeStrip fills its plane with zeros.
            if (!entry.stage) {
                continue;
            }
            const uint16_t stageBands = entry.stage->getPixelProps().getNumBands();
            if (entry.bandIndex >= stageBands) {
                return zvReportStatus(ZVI_STS_BandSelect_IllegalBand);
            }
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
                return g.stage.get() == entry.stage.get();
            });
            // Groups stand in the order in which their stages first appear, so the front group
            // belongs to the first entry with a stage. setUp treats that stage as the primary one.
            if (group == groups.end()) {
                groups.push_back({entry.stage, ZVIPixel(), std::vector<int32_t>(stageBands, -1)});
                group = groups.end() - 1;
            }
            // The slot is indexed by source band and holds the first output band that wants it.
            // Later entries for the same band point back to that first one, so duplicateOf names
            // an entry that is not itself a duplicate.
            int32_t& slot = group->bandSlots[entry.bandIndex];
            if (slot == -1) {
                slot = static_cast<int32_t>(i);
            } else {
                entry.duplicateOf = slot;
            }
        }
        // Positions are gathered in ascending source band order. decodeStrip walks bandSlots in
        // the same order to list its planes, and the two must stay in step or samples land in the
        // wrong output band. With bandSlots [2,-1,0] the positions are 0 and 2, and the matching
        // planes are output bands 2 and 0.
        for (ZVIBandSourceGroup& group : groups) {
            std::vector<uint16_t> positions;
            for (size_t band = 0; band < group.bandSlots.size(); ++band) {
                if (group.bandSlots[band] != -1) {
                    positions.push_back(static_cast<uint16_t>(band));
                }
            }
            group.readProps = ZVIPixel(group.stage->getPixelProps(), positions.data(),
                                       static_cast<uint16_t>(positions.size()));
        }
        return ZVI_STS_Success;
    });
}

// --- ZVIBandSelectFilter ---

ZVIBandSelectFilter::~ZVIBandSelectFilter() = default;

// Returns null when memory runs out. The new filter is unusable until one of the initialize
// overloads has succeeded.
ZVIBandSelectFilter* ZVIBandSelectFilter::create() {
    return new (std::nothrow) ZVIBandSelectFilter();
}

// Picks several bands from one source: the stage is repeated for each output band and the indices
// are widened to the form the general overload takes. A zero bandCount is refused there.
ZVStatus ZVIBandSelectFilter::initialize(ZVIImageStage* source, const uint16_t* bandIndices,
                                         uint16_t bandCount, ZVIColorSpace colorSpace) {
    if (source == nullptr || bandIndices == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    std::vector<ZVIImageStage*> stages(bandCount, source);
    std::vector<int32_t> numbers(bandIndices, bandIndices + bandCount);
    return initialize(stages.data(), numbers.data(), bandCount, colorSpace);
}

// Stacks the first band of each given stage, so three single-band stages become a three-band
// image. The general overload does the checks.
ZVStatus ZVIBandSelectFilter::initialize(ZVIImageStage* const* stages, uint16_t bandCount,
                                         ZVIColorSpace colorSpace) {
    std::vector<int32_t> zeros(bandCount, 0);
    return initialize(stages, zeros.data(), bandCount, colorSpace);
}

// Holds a reference to each named stage through the map. The entries of stages may be null, which
// gives a zero-filled output band, as long as at least one is not.
ZVStatus ZVIBandSelectFilter::initialize(ZVIImageStage* const* stages, const int32_t* bandNumbers,
                                         uint16_t bandCount, ZVIColorSpace colorSpace) {
    // Setup happens once per filter; later changes of the selection go through setBandIndices.
    if (map_ || getPreviousStage() != nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (bandCount == 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (stages == nullptr || bandNumbers == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    std::unique_ptr<ZVIBandMap> map(new (std::nothrow) ZVIBandMap());
    if (!map) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
            map->entries.resize(bandCount);
            for (uint16_t i = 0; i < bandCount; ++i) {
                map->entries[i].stage = ZVIRef<ZVIImageStage>::retainedFrom(stages[i]);
                // Only the low 16 bits are kept, so a negative number turns into a large index:
                // -66 becomes 65470. With a null stage that index is not used to read; with a
                // stage, buildSourceGroups compares it with the stage's band count.
                map->entries[i].bandIndex = static_cast<uint16_t>(bandNumbers[i] & 0xFFFF);
            }
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    // The map has to be in place before setUp, which works on map_ both directly and through
    // composePixel. It is dropped again on failure.
    map_ = std::move(map);
    ZVStatus status = setUp(bandCount, colorSpace, true);
    if (status != ZVI_STS_Success) {
        map_.reset();
    }
    return status;
}

// Needs a map whose groups are built: it reads the primary stage from them and relies on the band
// indices having been checked against each stage. It takes the map as a parameter so that
// setBandIndices can test a candidate before installing it.
ZVStatus ZVIBandSelectFilter::checkSources(const ZVIBandMap& map) {
    // No group means that no entry names a stage, so there is nothing to take the size or data
    // type from.
    if (map.groups.empty()) {
        return zvReportStatus(ZVI_STS_BandSelect_InvalidInputs);
    }
    const ZVIImageStage& primary = *map.groups.front().stage;
    const ZVIBandMapEntry* first = nullptr;
    for (const ZVIBandMapEntry& entry : map.entries) {
        if (!entry.stage) {
            continue;
        }
        if (first == nullptr) {
            first = &entry;
        }
        // Planes of one type and one size are filled from every stage.
        if (entry.stage->getWidth() != primary.getWidth() ||
            entry.stage->getHeight() != primary.getHeight()) {
            return zvReportStatus(ZVI_STS_BandSelect_InvalidInputs);
        }
        // The type is compared per selected band, not per stage, so bands that nobody selected
        // have no say.
        const ZVIDataType type =
            entry.stage->getPixelProps().getSample(entry.bandIndex).getDataType();
        if (type != first->stage->getPixelProps().getSample(first->bandIndex).getDataType()) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
        }
    }
    return ZVI_STS_Success;
}

// Derives everything the filter reports from map_. The order matters: grouping validates the
// indices, checkSources then guarantees a first named entry, and the pixel properties must be set
// before composePixel, which starts from them.
ZVStatus ZVIBandSelectFilter::setUp(uint16_t bandCount, ZVIColorSpace colorSpace, bool firstTime) {
    if (ZVStatus status = map_->buildSourceGroups(); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = checkSources(*map_); status != ZVI_STS_Success) {
        return status;
    }
    ZVIImageStage* primary = map_->groups.front().stage.get();
    // Metadata and the link to the primary stage are set up on the first pass only. When
    // setBandIndices comes here the primary stage is the same, so both stay.
    if (firstTime) {
        if (ZVStatus status = ZVIOverrideMetadataData::setMetadata(primary->getMetadata());
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = init(primary); status != ZVI_STS_Success) {
            return status;
        }
    }
    // The type of the first band that names a stage; checkSources saw that
    // every other one has it too.
    const auto named = std::find_if(map_->entries.begin(), map_->entries.end(),
                                    [](const ZVIBandMapEntry& e) { return bool(e.stage); });
    // The search above cannot run to the end here, because checkSources refuses a map without a
    // stage.
    const ZVIDataType dataType =
        named->stage->getPixelProps().getSample(named->bandIndex).getDataType();
    if (ZVStatus status =
            zvStatusGuard([&] { return setPixelProps(ZVIPixel(colorSpace, bandCount, dataType)); });
        status != ZVI_STS_Success) {
        return status;
    }
    // Each output band takes its limits from its own source band, so sources with different ranges
    // keep them side by side.
    ZVIPixel minimum;
    ZVIPixel maximum;
    if (ZVStatus status = composePixel(&minimum, ZVI_COMPOSE_MINIMUM); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = composePixel(&maximum, ZVI_COMPOSE_MAXIMUM); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = ZVIOverridePixelPropsData::setDynamicRange(minimum, maximum);
        status != ZVI_STS_Success) {
        return status;
    }
    // The primary stage's strip height is offered to each source, so that they can work in strips
    // of one size.
    const uint32_t stripHeight = primary->getStripHeight();
    for (ZVIBandSourceGroup& group : map_->groups) {
        // Only a preference: a stage that keeps its own height still reads any strip.
        (void)group.stage->setStripHeight(stripHeight);
    }
    // One source with a background or no-data pixel is enough for the output to have one; bands
    // from sources without it get the type's minimum. If no source has it, null is passed on
    // instead of a pixel made up of defaults.
    for (int32_t kind : {ZVI_COMPOSE_BACKGROUND, ZVI_COMPOSE_NODATA}) {
        const bool any = std::any_of(map_->groups.begin(), map_->groups.end(), [&](auto& g) {
            return specialPixelOf(*g.stage, kind) != nullptr;
        });
        ZVIPixel pixel;
        if (any) {
            if (ZVStatus status = composePixel(&pixel, kind); status != ZVI_STS_Success) {
                return status;
            }
        }
        const ZVIPixel* stored = any ? &pixel : nullptr;
        const ZVStatus status = kind == ZVI_COMPOSE_BACKGROUND
                                    ? ZVIOverridePixelPropsData::setBackgroundPixel(stored)
                                    : ZVIOverridePixelPropsData::setNoDataPixel(stored);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    return writeInputMetadata();
}

// Combines the input size and name over the groups rather than the entries, so a stage that feeds
// several bands counts once. Two sources of size 10 and 5 named a and b give 15 and "a, b".
ZVStatus ZVIBandSelectFilter::writeInputMetadata() {
    ZVIMetadataDatabase* database = ZVIOverrideMetadataData::getMetadata();
    // Without a metadata database there is nowhere to write, which counts as success.
    if (database == nullptr) {
        return ZVI_STS_Success;
    }
    return zvStatusGuard([&]() -> ZVStatus {
        double totalSize = 0.0;
        bool anySize = false;
        std::string names;
        for (const ZVIBandSourceGroup& group : map_->groups) {
            ZVIMetadataAccessor accessor(group.stage->getMetadata());
            if (group.stage->getMetadata() == nullptr) {
                continue;
            }
            double size = 0.0;
            // A source without a size or name is passed over and does not fail the setup.
            if (accessor.getInputFileSize(&size) == 0) {
                totalSize += size;
                anySize = true;
            }
            const char* name = nullptr;
            if (accessor.getInputName(&name) == 0 && name != nullptr && *name != '\0') {
                if (!names.empty()) {
                    names += ", ";
                }
                names += name;
            }
        }
        // The lookups above may fail without harm, so the status data is cleared before the
        // writes, whose failures are returned.
        zvStatusDataClear();
        ZVIMetadataWriteAccessor writer(database);
        // Values are written only when some source supplied them; otherwise the database keeps
        // what it has.
        if (anySize) {
            if (ZVStatus status = writer.setInputFileSize(totalSize); status != ZVI_STS_Success) {
                return status;
            }
        }
        if (!names.empty()) {
            return writer.setInputName(names.c_str());
        }
        return ZVI_STS_Success;
    });
}

// Starts from this filter's own pixel properties and fills each band with a default, then
// overwrites it with the value from the band's source where there is one. For 8-bit unsigned
// bands, a background of 200 in the first source and none in the second gives (200, 0).
ZVStatus ZVIBandSelectFilter::composePixel(ZVIPixel* pixel, int32_t kind) const {
    if (pixel == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!map_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        *pixel = ZVIOverridePixelPropsData::getPixelProps();
        const uint16_t bands = std::min<size_t>(pixel->getNumBands(), map_->entries.size());
        for (uint16_t band = 0; band < bands; ++band) {
            ZVISample& sample = pixel->getSample(band);
            // The default is the type's maximum for the maximum kind and the type's minimum for
            // the others. It also remains when copySampleValue cannot convert the source value.
            if (kind == ZVI_COMPOSE_MAXIMUM) {
                sample.setToTypeMaximum();
            } else {
                sample.setToTypeMinimum();
            }
            const ZVIBandMapEntry& entry = map_->entries[band];
            const ZVIPixel* source = entry.stage ? specialPixelOf(*entry.stage, kind) : nullptr;
            // The special pixel's own band count is checked, since it is a separate pixel from the
            // stage's properties.
            if (source != nullptr && entry.bandIndex < source->getNumBands()) {
                copySampleValue(source->getSample(entry.bandIndex), &sample);
            }
        }
        return ZVI_STS_Success;
    });
}

// Works only with a single source, because an index alone does not tell which stage it belongs to.
// The caller's array needs room for one value per output band.
ZVStatus ZVIBandSelectFilter::getBandIndices(uint16_t* bandIndices) const {
    if (!map_ || map_->groups.size() != 1) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (bandIndices == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    for (size_t i = 0; i < map_->entries.size(); ++i) {
        bandIndices[i] = map_->entries[i].bandIndex;
    }
    return ZVI_STS_Success;
}

// Changes the selection of a filter with a single source, keeping the number of output bands and
// the color space; the array must hold one index per output band. It is refused during a read.
ZVStatus ZVIBandSelectFilter::setBandIndices(const uint16_t* bandIndices) {
    if (!map_ || map_->groups.size() != 1 || isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (bandIndices == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // Checked on a copy, so that a bad index leaves the filter as it was.
    std::unique_ptr<ZVIBandMap> map(new (std::nothrow) ZVIBandMap());
    if (!map) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
            map->entries.resize(map_->entries.size());
            for (size_t i = 0; i < map->entries.size(); ++i) {
                // Each new entry takes the one source stage, so the candidate again has a single
                // group.
                map->entries[i].stage = map_->groups.front().stage;
                map->entries[i].bandIndex = bandIndices[i];
            }
            return map->buildSourceGroups();
        });
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = checkSources(*map); status != ZVI_STS_Success) {
        return status;
    }
    // Both values are taken from the current state, before the map is replaced and setUp writes
    // new pixel properties.
    const auto bandCount = static_cast<uint16_t>(map_->entries.size());
    const ZVIColorSpace colorSpace = getPixelProps().getColorSpace();
    map_ = std::move(map);
    return setUp(bandCount, colorSpace, false);
}

// Joins the flags of the sources and adds what the selection itself does. Opaque alpha survives
// only if the stage behind the last output band reports it and the output has an alpha band.
ZVIModificationFlags ZVIBandSelectFilter::getModifications(const ZVIScene& scene) const {
    if (!map_ || map_->groups.empty()) {
        return ZVI_MODIFICATION_LOSSLESS;
    }
    // This may be null when the last band has no stage. No group matches it then, so opaque alpha
    // is cleared for each of them.
    const ZVIImageStage* lastBandStage = map_->entries.back().stage.get();
    ZVIModificationFlags flags = ZVI_MODIFICATION_LOSSLESS;
    for (const ZVIBandSourceGroup& group : map_->groups) {
        ZVIModificationFlags groupFlags = group.stage->getModifications(scene);
        // Only the stage behind the output's last band can supply its alpha.
        if (group.stage.get() != lastBandStage) {
            groupFlags &= ~ZVI_MODIFICATION_OPAQUE_ALPHA;
        }
        flags |= groupFlags;
    }
    // More than one source always counts as reordered. With one source, each source band must go
    // to the output band of the same number: bands 0,1,2 of three give slots [0,1,2] and no flag,
    // while bands 0,1 give [0,1,-1], so leaving out a band sets the flag too.
    bool reordered = map_->groups.size() > 1;
    const std::vector<int32_t>& slots = map_->groups.front().bandSlots;
    for (size_t band = 0; band < slots.size() && !reordered; ++band) {
        reordered = slots[band] != static_cast<int32_t>(band);
    }
    if (reordered) {
        flags |= ZVI_MODIFICATION_REORDERED_BANDS;
    }
    if (!getPixelProps().hasAlphaBand()) {
        flags &= ~ZVI_MODIFICATION_OPAQUE_ALPHA;
    }
    return flags;
}

uint32_t ZVIBandSelectFilter::getStripHeight() const {
    return ZVIImageFilter::getStripHeight();
}

// Before setup there are no sources, so the base class takes the value. Afterwards it goes to the
// sources, and unlike in setUp a refusal is returned to the caller.
ZVStatus ZVIBandSelectFilter::setStripHeight(uint32_t rows) {
    if (!map_) {
        return ZVIImageFilter::setStripHeight(rows);
    }
    for (ZVIBandSourceGroup& group : map_->groups) {
        if (ZVStatus status = group.stage->setStripHeight(rows); status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

// Estimates each source's share by the fraction of its bands that is read: three of four bands of
// a 400 KB scene count as 300 KB. Multiplying before dividing keeps the integer division from
// losing the fraction early. Repeated bands add nothing, since they are read once.
int64_t ZVIBandSelectFilter::getSceneSizeKB(const ZVIScene& scene) const {
    if (!map_) {
        return 0;
    }
    int64_t total = 0;
    for (const ZVIBandSourceGroup& group : map_->groups) {
        const int64_t stageBands = group.stage->getPixelProps().getNumBands();
        if (stageBands > 0) {
            total +=
                group.readProps.getNumBands() * group.stage->getSceneSizeKB(scene) / stageBands;
        }
    }
    return total;
}

// Translates the requested bands into a plan and begins a read on each source in it. Sources whose
// bands are not requested are left out of the plan and are not started.
ZVStatus ZVIBandSelectFilter::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    if (!map_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    std::unique_ptr<ZVIBandMap> plan(new (std::nothrow) ZVIBandMap());
    if (!plan) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
            plan->entries.resize(props.getNumBands());
            for (uint16_t j = 0; j < props.getNumBands(); ++j) {
                // The sample's band index names a band of this filter's output, which map_ turns
                // into a stage and source band. If the map is (A,2), (A,1), (A,0) and the request
                // is for bands 2 and 0, the plan is (A,0), (A,2), with bandSlots [0,-1,1] for a
                // three-band A.
                const uint16_t band = props.getSample(j).getBandIndex();
                if (band >= map_->entries.size()) {
                    return zvReportStatus(ZVI_STS_BandSelect_IllegalBand);
                }
                plan->entries[j].stage = map_->entries[band].stage;
                plan->entries[j].bandIndex = map_->entries[band].bandIndex;
            }
            return plan->buildSourceGroups();
        });
        status != ZVI_STS_Success) {
        return status;
    }
    // Installed before the reads begin, since endGroupReads works on plan_ when one of them fails.
    plan_ = std::move(plan);
    const uint32_t stripHeight = getStripHeight();
    for (size_t i = 0; i < plan_->groups.size(); ++i) {
        ZVIBandSourceGroup& group = plan_->groups[i];
        // Every source is read in step with this filter's strips.
        ZVStatus status = group.stage->setStripHeight(stripHeight);
        // The strip height is set before the read begins, and here a refusal stops the whole read.
        if (status == ZVI_STS_Success) {
            status = group.stage->beginRead(group.readProps, scene);
        }
        if (status != ZVI_STS_Success) {
            // The read counts as not begun: nobody else ends these.
            (void)endGroupReads(i);
            return status;
        }
    }
    return ZVI_STS_Success;
}

// Runs in two passes: first each source writes its bands directly into the output planes, then the
// planes that no source wrote are filled by copying or with zeros. It needs the plan made by
// beginDecode.
ZVStatus ZVIBandSelectFilter::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (!plan_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The slots of the plan are used as plane numbers of the buffer, so the two must have the same
    // number of bands.
    if (buffer.getNumBands() != plan_->entries.size()) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
    }
    std::vector<void*> planes;
    for (ZVIBandSourceGroup& group : plan_->groups) {
        // A view of the group's bands over the output planes that take them.
        if (ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
                planes.clear();
                // Skipping the -1 slots leaves exactly one plane for each band in readProps, in
                // the same order.
                for (int32_t slot : group.bandSlots) {
                    if (slot != -1) {
                        planes.push_back(buffer.getBandData(static_cast<uint16_t>(slot)));
                    }
                }
                return ZVI_STS_Success;
            });
            status != ZVI_STS_Success) {
            return status;
        }
        ZVISceneBuffer view;
        // The view is laid over existing planes and uses the buffer's row stride, so the source's
        // rows fall where the output expects them and no intermediate buffer is needed.
        if (ZVStatus status = view.init(group.readProps, buffer.getNumCols(), buffer.getNumRows(),
                                        planes.data(), buffer.getRowStride());
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = group.stage->readStrip(view, stripScene); status != ZVI_STS_Success) {
            return status;
        }
    }
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    // This comes after the reads because a duplicate copies a plane that a source must have filled
    // first. If one band is requested three times, output band 0 is read and bands 1 and 2 are
    // copied from it.
    for (size_t j = 0; j < plan_->entries.size(); ++j) {
        const ZVIBandMapEntry& entry = plan_->entries[j];
        const auto band = static_cast<uint16_t>(j);
        // Only the strip's columns are touched. Rows are handled one at a time because the row
        // stride can be larger than this.
        const size_t rowBytes = size_t{cols} * buffer.getPixelProps().getSample(band).getNumBytes();
        if (entry.stage && entry.duplicateOf < 0) {
            continue;
        }
        for (uint32_t row = 0; row < rows; ++row) {
            void* target = buffer.getSampleAddress(0, row, band);
            if (entry.stage) {
                const void* source =
                    buffer.getSampleAddress(0, row, static_cast<uint16_t>(entry.duplicateOf));
                std::memcpy(target, source, rowBytes);
            } else {
                std::memset(target, 0, rowBytes);
            }
        }
    }
    return ZVI_STS_Success;
}

// Ends the reads of the first count groups and returns the first failure. beginDecode passes the
// index of the group that failed, so only those begun before it are ended; endDecode passes the
// full number.
ZVStatus ZVIBandSelectFilter::endGroupReads(size_t count) {
    ZVStatus first = ZVI_STS_Success;
    for (size_t i = 0; i < count && i < plan_->groups.size(); ++i) {
        ZVIImageStage& stage = *plan_->groups[i].stage;
        // A source that is not reading is skipped, so it does not turn the end of the others into
        // a failure.
        if (!stage.isReading()) {
            continue;
        }
        // Every source is ended, so none is left holding a read.
        if (ZVStatus status = stage.endRead(); status != ZVI_STS_Success && first == 0) {
            first = status;
        }
    }
    return first;
}

// The plan stays in place afterwards and is replaced by the next beginDecode.
ZVStatus ZVIBandSelectFilter::endDecode() {
    if (!plan_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return endGroupReads(plan_->groups.size());
}

// --- Free functions ---

ZVStatus zvAdaptBands(ZVIImageStage** stage, const ZVIPixel& props) {
    // On success *stage is replaced by a filter that holds its own reference to the old stage, and
    // the caller's reference passes to the filter. On failure *stage is unchanged.
    if (stage == nullptr || *stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const ZVIPixel& current = (*stage)->getPixelProps();
    const uint16_t count = props.getNumBands();
    // Only the band count and color space are compared. A different data type does not lead to a
    // filter, and sample values are not converted.
    if (current.getNumBands() == count && current.getColorSpace() == props.getColorSpace()) {
        return ZVI_STS_Success;
    }
    if (count == 0 || current.getNumBands() == 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    std::vector<uint16_t> bands;
    if (ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
            // Zero is the starting choice for each output band, so a gray source feeding three
            // bands gives 0,0,0.
            bands.resize(count, 0);
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    // A source with color and enough bands is taken band by band from the front: four bands cut to
    // three gives 0,1,2.
    const bool spread = current.getNumBands() >= count &&
                        current.getColorSpaceWithoutAlpha() != ZVI_COLORSPACE_GRAY;
    for (uint16_t i = 0; i < count && spread; ++i) {
        bands[i] = i;
    }
    // Alpha is taken to be the last band on both sides and is matched separately from the color
    // bands. Gray with alpha spread to four bands gives 0,0,0,1, and five bands with alpha cut to
    // four gives 0,1,2,4.
    if (current.hasAlphaBand() && props.hasAlphaBand()) {
        bands.back() = static_cast<uint16_t>(current.getNumBands() - 1);
    }
    ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
    if (!filter) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (ZVStatus status = filter->initialize(*stage, bands.data(), count, props.getColorSpace());
        status != ZVI_STS_Success) {
        return status;
    }
    (*stage)->release();
    *stage = filter.detach();
    return ZVI_STS_Success;
}

// Target sample i takes source sample indices[i], so the indices 2,1,0 reverse three bands. An
// index beyond the source leaves its target sample as it was, and indices must cover the smaller
// of the two band counts.
void zvCopySamplesByIndex(const ZVIPixel& source, const uint16_t* indices, ZVIPixel* target) {
    if (indices == nullptr || target == nullptr) {
        return;
    }
    const uint16_t count = std::min(source.getNumBands(), target->getNumBands());
    for (uint16_t i = 0; i < count; ++i) {
        if (indices[i] < source.getNumBands()) {
            copySampleValue(source.getSample(indices[i]), &target->getSample(i));
        }
    }
}

namespace {

// Both limits match the 16-bit types that hold band indices and band counts elsewhere in this
// code.
constexpr int32_t kMaxBandNumber = 0xFFFF;
constexpr size_t kMaxBandCount = 0xFFFF;

// Requires at least one digit, which is how empty list items and ranges with a missing end are
// refused.
bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A band number of at most kMaxBandNumber; false for anything larger.
bool parseBandNumber(const std::string& digits, int32_t* value) {
    // The limit is tested after each digit, so the value cannot overflow however long the text is.
    // Leading zeros are accepted; 65535 passes and 65536 fails.
    int64_t v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > kMaxBandNumber) {
            return false;
        }
    }
    *value = static_cast<int32_t>(v);
    return true;
}

// One item of a band list, appended to bands; false when it is malformed or
// the list would grow beyond kMaxBandCount.
bool parseBandItem(const std::string& item, std::vector<int32_t>* bands) {
    // These letters are stored as their negated character codes, for example -66 for B in ASCII.
    // Parsed band numbers are never negative, so the two cannot be confused.
    if (item.size() == 1 && (item[0] == 'B' || item[0] == 'N' || item[0] == 'Z')) {
        bands->push_back(-static_cast<int32_t>(item[0]));
        return bands->size() <= kMaxBandCount;
    }
    // The first dash splits the item. "-3" fails because its low part is empty, and "1-2-3" fails
    // because "2-3" is not all digits.
    const size_t dash = item.find('-');
    if (dash == std::string::npos) {
        int32_t value = 0;
        if (!allDigits(item) || !parseBandNumber(item, &value)) {
            return false;
        }
        bands->push_back(value);
        return bands->size() <= kMaxBandCount;
    }
    const std::string low = item.substr(0, dash);
    const std::string high = item.substr(dash + 1);
    int32_t first = 0;
    int32_t last = 0;
    if (!allDigits(low) || !allDigits(high) || !parseBandNumber(low, &first) ||
        !parseBandNumber(high, &last)) {
        return false;
    }
    // Counted with both ends and checked before anything is appended: 2-5 adds four bands, while
    // 0-65535 would add 65536 and is refused.
    const size_t span = static_cast<size_t>(std::abs(last - first)) + 1;
    if (bands->size() + span > kMaxBandCount) {
        return false;
    }
    // A range may run downward, so 3-1 gives 3,2,1. The loop ends by comparing with the last value
    // after appending it, which serves both directions and a range of one.
    const int32_t step = last >= first ? 1 : -1;
    for (int32_t v = first;; v += step) {
        bands->push_back(v);
        if (v == last) {
            break;
        }
    }
    return true;
}

} // namespace

// Turns a list such as "0-2,5" into 0,1,2,5. The outputs are written only on success, and the
// caller then owns the array and must free it with delete[].
ZVStatus zvParseBandString(const char* text, int32_t** bands, uint16_t* count) {
    if (bands == nullptr || count == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (text == nullptr) {
        return zvReportStatus(ZVI_STS_BandSelect_BadBandString);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        std::vector<int32_t> values;
        std::string item;
        for (const char* p = text;; ++p) {
            // The terminating zero closes an item just as a comma does, so the last item is parsed
            // too. Empty text, a trailing comma and two commas in a row each produce an empty item
            // and are refused.
            if (*p == ',' || *p == '\0') {
                if (!parseBandItem(item, &values)) {
                    return zvReportStatus(ZVI_STS_BandSelect_BadBandString);
                }
                item.clear();
                if (*p == '\0') {
                    break;
                }
            } else if (std::isspace(static_cast<unsigned char>(*p)) == 0) {
                item += *p;
            }
        }
        // There is at least one value here, because an empty item is refused, and at most 65535,
        // because parseBandItem caps the list, so the count fits its 16-bit output.
        auto* out = new int32_t[values.size()];
        std::copy(values.begin(), values.end(), out);
        *bands = out;
        *count = static_cast<uint16_t>(values.size());
        return ZVI_STS_Success;
    });
}

} // namespace Zenvarlabs
