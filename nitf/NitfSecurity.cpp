/*
 * Reads the security group of a NITF header in either of its two layouts and writes it out as
 * metadata tags. The SecurityGroup constructor takes the group from the scanner's current position
 * and leaves the scanner just behind it; it keeps the version, because writeMetadata has to choose
 * between the same two layouts. One table of names and widths drives the construction, parsing and
 * writing of the sixteen separate fields, while the NITF 2.0 group stays a single text.
 */
#include "nitf/NitfSecurity.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstring>

namespace Zenvarlabs::Nitf {

namespace {

struct FieldInfo {
    const char* name;
    uint32_t width;
};

// Rows stand in the order of SecurityField, which indexes this table, and in the order the parser
// reads them: a moved row would shift the fields after it.
constexpr std::array<FieldInfo, kSecurityFieldCount> kFields{{
    {"SCLAS", 1},
    {"SCLSY", 2},
    {"SCODE", 11},
    {"SCTLH", 2},
    {"SREL", 20},
    {"SDCTP", 2},
    {"SDCDT", 8},
    {"SDCXM", 4},
    {"SDG", 1},
    {"SDGDT", 8},
    {"SCLTX", 43},
    {"SCATP", 1},
    {"SCAUT", 40},
    {"SCRSN", 1},
    {"SSRDT", 8},
    {"SCTLN", 15},
}};

// The NITF 2.0 group: its downgrade field lies 161 characters in and makes
// the group 40 characters longer when it reads "999998".
constexpr uint32_t kDowngradeOffset = 161;
constexpr uint32_t kShortGroup = 167;
constexpr uint32_t kLongGroup = 207;

template <std::size_t... I>
std::array<FixedText, kSecurityFieldCount> defaultFields(std::index_sequence<I...>) {
    return {FixedText(kFields[I].width, I == 0 ? "U" : nullptr)...};
}

} // namespace

SecurityFields::SecurityFields()
    : fields_(defaultFields(std::make_index_sequence<kSecurityFieldCount>())),
      wholeGroup_(kShortGroup, "", kLongGroup) {}

// Builds the default state first, so that each text has its width before the assignment sets it.
SecurityFields::SecurityFields(const SecurityFields& other) : SecurityFields() {
    *this = other;
}

SecurityFields& SecurityFields::operator=(const SecurityFields& other) {
    if (this != &other) {
        for (int32_t i = 0; i < kSecurityFieldCount; ++i) {
            // Copies texts this class already accepted, of the same widths.
            (void)fields_[i].set(other.fields_[i].get());
        }
        // Cleared before the copy, so that a failed set reports no group rather than this object's
        // old one.
        hasWholeGroup_ = false;
        if (other.hasWholeGroup_) {
            hasWholeGroup_ = wholeGroup_.set(other.wholeGroup_.get()) == ZVI_STS_Success;
        }
    }
    return *this;
}

const char* SecurityFields::fieldName(SecurityField field) {
    return kFields[field].name;
}

uint32_t SecurityFields::fieldWidth(SecurityField field) {
    return kFields[field].width;
}

int32_t SecurityFields::setWholeGroup(const char* text) {
    const int32_t status = wholeGroup_.set(text);
    if (status == ZVI_STS_Success) {
        hasWholeGroup_ = true;
    }
    return status;
}

SecurityGroup::SecurityGroup(FieldScanner& scanner, int32_t version, const std::string& prefix)
    : version_(version), writer_(prefix, false) {
    if (version == 2) {
        // The group's length depends on a field inside it: 161 characters are skipped and 6 read,
        // then 167 are stepped back, so that the whole group is read from its start.
        scanner.skip(kDowngradeOffset);
        const std::string downgrade = scanner.readText(6);
        scanner.back(kDowngradeOffset + 6);
        const uint32_t length = downgrade == "999998" ? kLongGroup : kShortGroup;
        const std::string group = scanner.readText(length);
        // A group with a NUL byte in it keeps its defaults.
        (void)fields_.setWholeGroup(group.c_str());
        return;
    }
    for (int32_t i = 0; i < kSecurityFieldCount; ++i) {
        const std::string text = scanner.readText(kFields[i].width);
        // A field with a NUL byte in it keeps its default.
        (void)fields_.set(static_cast<SecurityField>(i), text.c_str());
    }
}

int32_t SecurityGroup::writeMetadata(ZVIMetadataDatabase& database) const {
    if (version_ == 2) {
        const char* group = fields_.getWholeGroup();
        return writer_.writeText(database, "SECURITY", group != nullptr ? group : "");
    }
    // SCLAS is written even when blank; the loop below starts behind it and passes over blank
    // fields.
    if (int32_t status = writer_.writeText(database, "SCLAS", fields_.get(SCLAS));
        status != ZVI_STS_Success) {
        return status;
    }
    for (int32_t i = SCLSY; i < kSecurityFieldCount; ++i) {
        const auto field = static_cast<SecurityField>(i);
        if (int32_t status = writer_.writeTextIfSet(database, kFields[i].name, fields_.get(field));
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs::Nitf
