// The security group of a NITF header: one text of 167 or 207 characters in
// NITF 2.0, sixteen fields of 167 characters in all in NITF 2.1 and NSIF.
#pragma once

#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NitfFieldScanner.h"
#include "nitf/NitfIdentFields.h"
#include "nitf/NitfTagWriter.h"

#include "support/ZVStatus.h"

#include <array>
#include <cstdint>
#include <string>

namespace Zenvarlabs::Nitf {

// The sixteen 2.1 fields, in file order.
enum SecurityField : int32_t {
    SCLAS,
    SCLSY,
    SCODE,
    SCTLH,
    SREL,
    SDCTP,
    SDCDT,
    SDCXM,
    SDG,
    SDGDT,
    SCLTX,
    SCATP,
    SCAUT,
    SCRSN,
    SSRDT,
    SCTLN,
    kSecurityFieldCount
};

class SecurityFields {
public:
    // SCLAS "U", the other fields blank, no whole-group text.
    SecurityFields();
    // The sixteen fields, and the whole-group text when it is 167 or 207
    // characters long.
    SecurityFields(const SecurityFields& other);
    SecurityFields& operator=(const SecurityFields& other);

    static const char* fieldName(SecurityField field);
    static uint32_t fieldWidth(SecurityField field);

    const char* get(SecurityField field) const { return fields_[field].get(); }
    // 51223 for a text of another width (the field keeps its text), 8 out of
    // memory.
    [[nodiscard]] int32_t set(SecurityField field, const char* text) {
        return fields_[field].set(text);
    }
    // The NITF 2.0 group; null when none was read.
    const char* getWholeGroup() const { return hasWholeGroup_ ? wholeGroup_.get() : nullptr; }
    // 167 or 207 characters; 51223 otherwise.
    [[nodiscard]] int32_t setWholeGroup(const char* text);

private:
    std::array<FixedText, kSecurityFieldCount> fields_;
    FixedText wholeGroup_;
    bool hasWholeGroup_ = false;
};

class SecurityGroup {
public:
    // Parses the group at the scanner's position for the version (2: NITF
    // 2.0, 3: NITF 2.1 / NSIF). A group that runs past the window leaves the
    // scanner overrun.
    SecurityGroup(FieldScanner& scanner, int32_t version, const std::string& prefix);

    // "SECURITY" (2.0), or "SCLAS" and every non-blank 2.1 field, named by
    // the header's prefix; the first failing write's status.
    [[nodiscard]] int32_t writeMetadata(ZVIMetadataDatabase& database) const;
    const SecurityFields& getFields() const { return fields_; }
    [[nodiscard]] int32_t getVersion() const { return version_; }

private:
    int32_t version_;
    TagWriter writer_;
    SecurityFields fields_;
};

} // namespace Zenvarlabs::Nitf
