// Writes NITF field values as metadata records named by a header's metadata
// prefix ("NITF::IM001::" ...), and decodes the known TREs of an image
// segment from their raw records into typed keys.
#pragma once

#include "metadata/ZVIMetadataDatabase.h"

#include <array>
#include <cstdint>
#include <string>

namespace Zenvarlabs::Nitf {

class TagWriter {
public:
    // Records are named prefix + name, or prefix + "TRE_" + name with forTres.
    TagWriter(const std::string& prefix, bool forTres);

    const std::string& getStart() const { return start_; }
    // start + name.
    std::string tagName(const char* name) const;

    // Each replaces a record of the same name; the add's status (or the
    // record's construction failure) is returned.
    [[nodiscard]] int32_t writeBytes(ZVIMetadataDatabase& database, const char* name,
                                     const uint8_t* bytes, uint32_t count) const;
    [[nodiscard]] int32_t writeDouble(ZVIMetadataDatabase& database, const char* name,
                                      double value) const;
    [[nodiscard]] int32_t writeDoubles(ZVIMetadataDatabase& database, const char* name,
                                       const double* values, uint32_t count) const;
    [[nodiscard]] int32_t writeInt(ZVIMetadataDatabase& database, const char* name,
                                   int32_t value) const;
    [[nodiscard]] int32_t writeText(ZVIMetadataDatabase& database, const char* name,
                                    const char* text) const;
    // writeText only when the text holds a character other than a blank.
    [[nodiscard]] int32_t writeTextIfSet(ZVIMetadataDatabase& database, const char* name,
                                         const char* text) const;

    // TRE decoders (a writer made with forTres = false, on the segment's
    // prefix): each looks up the raw record prefix + "TRE_" + tag; an absent
    // TRE gives 0 and no keys. Fields beyond a short TRE's bytes are missing:
    // their keys are not written.
    [[nodiscard]] int32_t decodeBlocka(ZVIMetadataDatabase& database,
                                       std::array<std::string, 4>* corners,
                                       bool* haveCorners) const;
    [[nodiscard]] int32_t decodeJ2klra(ZVIMetadataDatabase& database) const;
    [[nodiscard]] int32_t decodeUse00a(ZVIMetadataDatabase& database) const;
    [[nodiscard]] int32_t decodeStdidc(ZVIMetadataDatabase& database) const;
    [[nodiscard]] int32_t decodePiaimc(ZVIMetadataDatabase& database) const;
    [[nodiscard]] int32_t decodeRpc(ZVIMetadataDatabase& database) const;

private:
    [[nodiscard]] int32_t replace(ZVIMetadataDatabase& database, const ZVIMetadataRecord& record,
                                  const std::string& name) const;
    // The bytes of the raw record of a TRE; 50503 when absent.
    [[nodiscard]] int32_t findTre(const ZVIMetadataDatabase& database, const char* tag,
                                  const uint8_t** bytes, uint32_t* count) const;

    std::string start_;
};

} // namespace Zenvarlabs::Nitf
