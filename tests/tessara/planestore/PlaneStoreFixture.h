// Planeset fixtures for the plane store tests: an image whose planes are
// known by their plane-order number, written with the test-only writer and
// opened through the container, the image source and the plane source.
#pragma once

#include "common/ZVTestClassicalBlockWriter.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "support/ZVIOMemStream.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3SubblockIter.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/planestore/TG3PlaneSource.h"
#include "tessara/planestore/TG3PlaneStoreStatus.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace Zenvarlabs {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied into a string before the variable is touched, since the pointer from
    // getenv may not survive a setenv or unsetenv. A null value means unset. Nested scopes on one
    // name unwind correctly because each restores what it found.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable did not exist, which is kept apart from a variable
        // set to an empty string.
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // A copy would restore the variable a second time, perhaps after a later scope had changed it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline ZVTestTG3Image planeTestImage(int32_t width, int32_t height, uint8_t levels, uint16_t bands,
                                     uint16_t subblockSize) {
    ZVTestTG3Image image;
    image.width = width;
    image.height = height;
    image.levels = levels;
    image.bands = bands;
    image.subblockSize = subblockSize;
    return image;
}

// The subband and subblock of every stored subblock, in stored order.
inline std::vector<std::pair<uint8_t, uint32_t>> storedSubblocks(const ZVTestTG3Image& image,
                                                                 int order) {
    // The order is taken from TG3SubblockIter itself, so tests built on this list check that
    // planes land on the right subblock, not that the iterator's order is correct.
    TG3ImageInfo info;
    info.width = image.width;
    info.height = image.height;
    info.numLevels = image.levels;
    info.numBands = image.bands;
    info.subblockSize = image.subblockSize;
    // Must agree with the stride of 32 used by PlaneSet::plane and makePlaneSet.
    info.planesPerBand = 32;
    EXPECT_EQ(0, info.buildSubbandTable());
    std::unique_ptr<TG3SubblockIter> iter(TG3SubblockIter::create(order));
    EXPECT_TRUE(iter && iter->init(info));
    std::vector<std::pair<uint8_t, uint32_t>> out;
    // The expectations above record a failure but do not stop, so a null iterator has to leave
    // here with an empty list.
    if (!iter) {
        return out;
    }
    for (iter->reset(); !iter->isDone(); iter->advance(1)) {
        out.emplace_back(iter->getDesc().subband, iter->getDesc().subblock);
    }
    return out;
}

using PlaneList = std::vector<std::optional<std::vector<uint8_t>>>;

// Planes in plane order; each present plane gets bytes naming it.
struct PlaneSet {
    ZVTestTG3Image image;
    int order = 1;
    std::vector<std::pair<uint8_t, uint32_t>> subblocks;
    // Index into planes of band 0, plane 0.
    std::map<std::pair<uint8_t, uint32_t>, size_t> firstPlane; // of each subblock
    PlaneList planes;
    // value16 and keyIndex run parallel to planes and hold a value for absent planes too, so one
    // index serves all three.
    std::vector<uint16_t> value16;
    std::vector<uint32_t> keyIndex;

    const std::optional<std::vector<uint8_t>>& plane(uint8_t subband, uint32_t subblock,
                                                     uint16_t band, uint8_t p) const {
        // The planes of a subblock are contiguous, band by band: band 1, plane 4 is 36 places
        // after the first. An unknown subblock throws from at(), but band and p are not checked
        // and must be in range.
        return planes[firstPlane.at({subband, subblock}) + size_t{band} * 32 + p];
    }
};

// presence(i) decides plane i; present planes get 0..maxBytes bytes.
template <typename Presence>
PlaneSet makePlaneSet(const ZVTestTG3Image& image, int order, Presence presence, unsigned seed = 7,
                      size_t maxBytes = 12) {
    // One seeded generator serves the presence decision, the lengths and the side values, so equal
    // arguments give equal sets, while a predicate that draws a different number of values changes
    // everything after it.
    PlaneSet set;
    set.image = image;
    set.order = order;
    set.subblocks = storedSubblocks(image, order);
    std::mt19937 random(seed);
    for (const auto& [subband, subblock] : set.subblocks) {
        set.firstPlane[{subband, subblock}] = set.planes.size();
        for (uint16_t band = 0; band < image.bands; ++band) {
            for (uint8_t p = 0; p < 32; ++p) {
                const size_t index = set.planes.size();
                if (presence(index, random)) {
                    // The modulus makes maxBytes itself reachable. A length of 0 gives a present
                    // but empty plane, which differs from the nullopt of an absent one.
                    set.planes.push_back(zvTestTG3TaggedPlane(subblock, band, subband, p,
                                                              random() % (maxBytes + 1)));
                } else {
                    set.planes.push_back(std::nullopt);
                }
                // Drawn for absent planes as well, to keep the arrays aligned with planes.
                set.value16.push_back(static_cast<uint16_t>(random()));
                set.keyIndex.push_back(static_cast<uint32_t>(random()));
            }
        }
    }
    return set;
}

// The entries of a plane set with the value16 and key index of each plane.
inline std::vector<ZVTestTG3PlaneEntry>
entriesOf(const PlaneSet& set, const ZVTestTG3EntryCoding& coding, uint64_t maxSkip = UINT64_MAX) {
    // A present entry stands for one plane and an absent entry for a run of skip planes, so index
    // follows the plane number rather than the entry number.
    std::vector<ZVTestTG3PlaneEntry> entries = zvTestTG3EntriesFromPlanes(set.planes, maxSkip);
    size_t index = 0;
    // Keeps only the bits that the stored width can hold: width 1 gives 0xFF, width 2 gives 0xFFFF
    // and width 0 gives 0. Width 4 is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    const uint32_t keyMask =
        coding.keyIndexWidth >= 4 ? 0xFFFFFFFFu : (1u << (8 * coding.keyIndexWidth)) - 1;
    for (ZVTestTG3PlaneEntry& entry : entries) {
        if (entry.present) {
            entry.value16 = set.value16[index];
            entry.keyIndex = set.keyIndex[index] & keyMask;
            // Present planes whose number divides by three are marked raw, so a set normally mixes
            // both kinds.
            entry.raw = (index % 3) == 0;
            ++index;
        } else {
            // Without this step, later planes would take the values of earlier ones: after one
            // present plane and a skip of 5, the next present plane is number 6.
            index += entry.skip;
        }
    }
    return entries;
}

// Header flags of the key-index width (with the lock flag) and value16.
inline uint64_t entryFlags(const ZVTestTG3EntryCoding& coding, bool locked) {
    uint64_t flags = coding.value16 ? kTG3HeaderFlagPlaneValue16 : 0;
    if (locked || coding.keyIndexWidth != 0) {
        // Width 1 gives 0x28, width 2 gives 0x18 and width 4 gives 0x38. A locked image of width 0
        // carries 0x8 alone.
        flags |= 0x8;
        flags |= coding.keyIndexWidth == 2 || coding.keyIndexWidth == 4 ? 0x10 : 0;
        flags |= coding.keyIndexWidth == 1 || coding.keyIndexWidth == 4 ? 0x20 : 0;
    }
    return flags;
}

// The flags go into a copy of the image, so one PlaneSet can be written several times with
// different codings.
inline std::vector<uint8_t> planesetFile(const PlaneSet& set, const ZVTestTG3EntryCoding& coding,
                                         bool locked = false, uint64_t maxSkip = UINT64_MAX) {
    ZVTestTG3Image image = set.image;
    image.extraFlags |= entryFlags(coding, locked);
    ZVTestTG3Writer writer;
    writer.header(1, image).planesetEntries(1, static_cast<uint8_t>(set.order),
                                            entriesOf(set, coding, maxSkip), coding);
    return writer.build();
}

// A file opened as far as the plane source.
struct OpenedPlanes {
    // Each member is built on the one before it. Members are destroyed in reverse order, so the
    // plane source goes first and the stream last; moving the struct leaves the pointed-to objects
    // where they are.
    std::unique_ptr<ZVIOMemStream> stream;
    std::unique_ptr<TG3FileSimpleContainer> container;
    std::unique_ptr<TG3FileSimpleImageSource> imageSource;
    std::unique_ptr<TG3FileSimplePlaneSource> planeSource;
    int32_t status = 0;
};

// scanStepPlanes: how many planes the store's position scan covers at least
// per step (1: one subblock at a time).
inline OpenedPlanes
openPlanes(const std::vector<uint8_t>& file, int32_t model, bool keepOpen = true,
           uint64_t scanStepPlanes = TG3FilePlaneStore::kDefaultScanStepPlanes) {
    // Stops at the first nonzero status, leaving the later pointers null, so callers check status
    // before using planeSource.
    OpenedPlanes opened;
    opened.stream = ZVTestClassicalBlockWriter::streamOver(file);
    opened.container = std::make_unique<TG3FileSimpleContainer>(*opened.stream, keepOpen);
    opened.status = opened.container->open();
    if (opened.status != 0) {
        return opened;
    }
    opened.imageSource = std::make_unique<TG3FileSimpleImageSource>(*opened.container, 1);
    opened.status = opened.imageSource->open();
    if (opened.status != 0) {
        return opened;
    }
    opened.planeSource = std::make_unique<TG3FileSimplePlaneSource>(*opened.imageSource, model);
    // Set before open(), so that whatever open() sets up already sees this step.
    opened.planeSource->setScanStepPlanes(scanStepPlanes);
    opened.status = opened.planeSource->open();
    return opened;
}

} // namespace Zenvarlabs
