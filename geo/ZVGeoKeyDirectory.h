// A checked view of the three GeoTIFF key tags of a directory. Every group
// it hands out has its values inside the params tag it names, so readers
// of the keys never index outside the directory's values.
#pragma once

#include "metadata/ZVIIFD.h"

#include <cstdint>

namespace Zenvarlabs {

// One {key id, location tag, count, value or offset} group.
struct ZVGeoKeyGroup {
    uint16_t id = 0;
    uint16_t location = 0;
    uint16_t count = 0;
    uint16_t valueOrOffset = 0;
};

class ZVGeoKeyDirectoryView {
public:
    explicit ZVGeoKeyDirectoryView(const ZVIIFD& directory);

    // A GeoKeyDirectory entry is present (usable or not).
    bool hasDirectory() const { return directory_ != nullptr; }
    // SHORT values holding at least the 4-value header.
    bool hasHeader() const { return shortCount_ >= 4; }
    uint16_t getVersion() const { return hasHeader() ? shorts_[0] : 0; }
    // The number of keys the header states.
    uint16_t getStatedKeyCount() const { return hasHeader() ? shorts_[3] : 0; }
    // The keys there are: the smaller of the stated number and the groups
    // the directory holds after its header.
    uint16_t getKeyCount() const;

    // False when the group's location is not 0, GeoDoubleParams or
    // GeoAsciiParams, when that params tag is absent, or when the group's
    // values run outside it (ASCII and DOUBLE keys need a count of 1 or more).
    bool getGroup(uint16_t index, ZVGeoKeyGroup* group) const;
    // Every key getKeyCount() counts passes getGroup().
    bool allGroupsSound() const;

    const double* getDoubles() const { return doubles_; }
    uint64_t getDoubleCount() const { return doubleCount_; }
    // The GeoAsciiParams bytes, final NUL included in the count.
    const char* getText() const { return text_; }
    uint64_t getTextCount() const { return textCount_; }

private:
    const ZVIIFDEntry* directory_ = nullptr;
    const uint16_t* shorts_ = nullptr;
    uint64_t shortCount_ = 0;
    const double* doubles_ = nullptr;
    uint64_t doubleCount_ = 0;
    const char* text_ = nullptr;
    uint64_t textCount_ = 0;
};

} // namespace Zenvarlabs
