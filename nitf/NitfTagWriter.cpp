/*
 * Writes typed values into the metadata database under a common name start, and expands raw TRE
 * records already stored there into one record per field. A decoder looks up the raw bytes, lays a
 * field scanner over them, walks a table of field widths and writes each keyed value through the
 * typed write methods. The raw TREs must therefore be in the database before a decoder runs. A TRE
 * that is absent is not an error, and one that is too short keeps the fields written before its
 * bytes ran out.
 */
#include "nitf/NitfTagWriter.h"

#include "metadata/ZVIMetadataStatus.h"
#include "nitf/NitfFieldScanner.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <new>

namespace Zenvarlabs::Nitf {

// The decoders and findTre add "TRE_" themselves, so they need a writer made with forTres false.
// With prefix "P_" and forTres true, findTre would look for "P_TRE_TRE_BLOCKA".
TagWriter::TagWriter(const std::string& prefix, bool forTres)
    : start_(forTres ? prefix + "TRE_" : prefix) {}

std::string TagWriter::tagName(const char* name) const {
    return start_ + name;
}

// The name must be the record's own tag, since it decides which old record goes. Removing before
// adding means that a second write of a key leaves one record with the latest value.
int32_t TagWriter::replace(ZVIMetadataDatabase& database, const ZVIMetadataRecord& record,
                           const std::string& name) const {
    if (database.hasRecord(name.c_str())) {
        // The record is there: removing it cannot fail.
        (void)database.removeRecord(name.c_str());
    }
    return database.add(record);
}

int32_t TagWriter::writeBytes(ZVIMetadataDatabase& database, const char* name, const uint8_t* bytes,
                              uint32_t count) const {
    // The tag string and the record are built inside the guard because building them can throw,
    // while callers expect a status. The other write methods follow the same pattern.
    return zvStatusGuard([&]() -> int32_t {
        const std::string tag = tagName(name);
        const ZVIMetadataRecord record(tag.c_str(), ZVI_MD_UINT8, bytes, count);
        return replace(database, record, tag);
    });
}

int32_t TagWriter::writeDouble(ZVIMetadataDatabase& database, const char* name,
                               double value) const {
    return zvStatusGuard([&]() -> int32_t {
        const std::string tag = tagName(name);
        const ZVIMetadataRecord record(tag.c_str(), ZVI_MD_FLOAT64, &value);
        return replace(database, record, tag);
    });
}

int32_t TagWriter::writeDoubles(ZVIMetadataDatabase& database, const char* name,
                                const double* values, uint32_t count) const {
    return zvStatusGuard([&]() -> int32_t {
        const std::string tag = tagName(name);
        // The count is in values, not bytes: the 20 coefficients of an RPC block are passed as 20.
        const ZVIMetadataRecord record(tag.c_str(), ZVI_MD_FLOAT64, values, count);
        return replace(database, record, tag);
    });
}

int32_t TagWriter::writeInt(ZVIMetadataDatabase& database, const char* name, int32_t value) const {
    return zvStatusGuard([&]() -> int32_t {
        const std::string tag = tagName(name);
        const ZVIMetadataRecord record(tag.c_str(), ZVI_MD_SINT32, &value);
        return replace(database, record, tag);
    });
}

int32_t TagWriter::writeText(ZVIMetadataDatabase& database, const char* name,
                             const char* text) const {
    return zvStatusGuard([&]() -> int32_t {
        const std::string tag = tagName(name);
        // A null text still makes a record, holding an empty string. Callers that want no record
        // in that case use writeTextIfSet.
        const char* value = text != nullptr ? text : "";
        // The record takes an array of string pointers for ASCII, so the address of the pointer is
        // passed, not the text itself.
        const ZVIMetadataRecord record(tag.c_str(), ZVI_MD_ASCII, &value);
        return replace(database, record, tag);
    });
}

// Writes nothing for a null, empty or all-blank text and still succeeds. A record already stored
// under that name then stays as it was.
int32_t TagWriter::writeTextIfSet(ZVIMetadataDatabase& database, const char* name,
                                  const char* text) const {
    if (text == nullptr) {
        return ZVI_STS_Success;
    }
    // One character other than a space is enough to write the whole text, with its leading and
    // trailing blanks. Only the space counts as blank, so a tab makes the text count as set.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != ' ') {
            return writeText(database, name, text);
        }
    }
    return ZVI_STS_Success;
}

// Hands back a pointer into the database's own record, so it must not be used after that record is
// removed. Decoded keys are longer than the raw name ("TRE_BLOCKA_N_GRAY" against "TRE_BLOCKA"),
// so writing them does not replace the record being decoded. On failure the outputs are left
// unset, and the not-found status goes back to the caller, which turns it into success.
int32_t TagWriter::findTre(const ZVIMetadataDatabase& database, const char* tag,
                           const uint8_t** bytes, uint32_t* count) const {
    const std::string name = start_ + "TRE_" + tag;
    const ZVIMetadataRecord* record = nullptr;
    if (int32_t status = database.getRecord(name.c_str(), &record); status != ZVI_STS_Success) {
        return status;
    }
    uint32_t elements = 0;
    const void* data = record->getVectorData(&elements);
    // A record of another type, or one with a count but no data, is passed on as an empty TRE.
    // With a count of 0 the decoders then find no room for their first field and write nothing.
    if (record->getValueType() != ZVI_MD_UINT8 || (data == nullptr && elements != 0)) {
        *bytes = nullptr;
        *count = 0;
        return ZVI_STS_Success;
    }
    *bytes = static_cast<const uint8_t*>(data);
    *count = elements;
    return ZVI_STS_Success;
}

namespace {

// Selects both the scanner call and the record type: Int becomes a 32-bit integer, Real a double,
// Text an ASCII string. Skip only moves the scanner on.
enum class FieldKind { Int, Real, Text, Skip };

// One entry of a TRE layout. Entries carry no offsets: a field starts where the widths before it
// end, so changing, adding or removing one shifts all fields after it.
struct TreField {
    FieldKind kind;
    uint32_t width;
    const char* key; // null: read but not written
};

// Reads the fields in order from the scanner and writes their keys under
// keyPrefix; stops, writing nothing more, at the first field the TRE's
// bytes do not hold.
template <std::size_t N>
[[nodiscard]] int32_t decodeFields(const TagWriter& writer, ZVIMetadataDatabase& database,
                                   FieldScanner& scanner, const std::string& keyPrefix,
                                   const std::array<TreField, N>& fields) {
    for (const TreField& field : fields) {
        // Checked before reading, so a field is taken whole or not at all. With 4 bytes left and a
        // width of 5 the walk ends with success, because a short TRE should not fail the whole
        // metadata read.
        if (scanner.remaining() < field.width) {
            return ZVI_STS_Success;
        }
        const std::string key = field.key != nullptr ? keyPrefix + field.key : std::string();
        int32_t status = ZVI_STS_Success;
        switch (field.kind) {
        case FieldKind::Int: {
            const int32_t value = scanner.readInt(field.width);
            // The value is read before the key is tested, so that a field without a key still
            // advances the scanner.
            if (field.key != nullptr) {
                status = writer.writeInt(database, key.c_str(), value);
            }
            break;
        }
        case FieldKind::Real: {
            const double value = scanner.readReal(field.width);
            if (field.key != nullptr) {
                status = writer.writeDouble(database, key.c_str(), value);
            }
            break;
        }
        case FieldKind::Text: {
            const std::string text = scanner.readText(field.width);
            if (field.key != nullptr) {
                status = writer.writeText(database, key.c_str(), text.c_str());
            }
            break;
        }
        case FieldKind::Skip:
            scanner.skip(field.width);
            break;
        }
        // A failed write ends the walk at once; the keys written before it stay in the database.
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

} // namespace

// Opens a decoder: it declares bytes, count and scanner in the calling method and returns from
// that method when the TRE is absent or the lookup fails. It must stand at the method's own level,
// outside the guard's lambda, and needs a variable named database in scope.
#define ZV_NITF_FIND_TRE(tag)                                                                      \
    const uint8_t* bytes = nullptr;                                                                \
    uint32_t count = 0;                                                                            \
    if (int32_t status = findTre(database, tag, &bytes, &count); status != ZVI_STS_Success) {      \
        return status == ZVI_STS_Metadata_TagNotFound ? ZVI_STS_Success : status;                  \
    }                                                                                              \
    FieldScanner scanner(bytes, count);                                                            \
    /* In memory: only the window's allocation can fail, and then no field decodes. */             \
    (void)scanner.load(0, count)

// Expects 34 bytes of leading fields and then four corner texts of 21 characters, 118 bytes in
// all. The caller gets the corners only when all four are present, though each one that fits is
// written to the database.
int32_t TagWriter::decodeBlocka(ZVIMetadataDatabase& database, std::array<std::string, 4>* corners,
                                bool* haveCorners) const {
    // Cleared before the lookup, because an absent TRE returns from inside the macro and the
    // caller must then still see false.
    if (haveCorners != nullptr) {
        *haveCorners = false;
    }
    ZV_NITF_FIND_TRE("BLOCKA");
    return zvStatusGuard([&]() -> int32_t {
        static constexpr std::array<TreField, 6> kHead{{
            {FieldKind::Int, 2, "BLOCK_INSTANCE"},
            {FieldKind::Int, 5, "N_GRAY"},
            {FieldKind::Int, 5, "L_LINES"},
            {FieldKind::Text, 3, "LAYOVER_ANGLE"},
            {FieldKind::Text, 3, "SHADOW_ANGLE"},
            {FieldKind::Skip, 16, nullptr},
        }};
        const std::string keyPrefix = "TRE_BLOCKA_";
        // Success here may also mean that the leading fields were cut short. Fewer than 16 bytes
        // are then left, so the corner loop below stops at its first test instead of reading from
        // a wrong position.
        if (int32_t status = decodeFields(*this, database, scanner, keyPrefix, kHead);
            status != ZVI_STS_Success) {
            return status;
        }
        static constexpr std::array<const char*, 4> kCornerKeys{"FRLC_LOC", "LRLC_LOC", "LRFC_LOC",
                                                                "FRFC_LOC"};
        // Collected locally so that a TRE with only some corners leaves the caller's array
        // untouched.
        std::array<std::string, 4> texts;
        for (std::size_t i = 0; i < kCornerKeys.size(); ++i) {
            // With a TRE of 60 bytes, 26 remain after the leading fields: the first corner is
            // written, 5 bytes are left and the loop ends with haveCorners still false.
            if (scanner.remaining() < 21) {
                return ZVI_STS_Success;
            }
            texts[i] = scanner.readText(21);
            if (int32_t status =
                    writeText(database, (keyPrefix + kCornerKeys[i]).c_str(), texts[i].c_str());
                status != ZVI_STS_Success) {
                return status;
            }
        }
        if (corners != nullptr && haveCorners != nullptr) {
            *corners = texts;
            *haveCorners = true;
        }
        return ZVI_STS_Success;
    });
}

// Reads the first fields by hand, not through a table, because the layer count sets how many bytes
// to pass over and the first digit tells whether more fields follow.
int32_t TagWriter::decodeJ2klra(ZVIMetadataDatabase& database) const {
    ZV_NITF_FIND_TRE("J2KLRA");
    return zvStatusGuard([&]() -> int32_t {
        const std::string keyPrefix = "TRE_J2KLRA_";
        // The four leading fields take 1 + 2 + 5 + 3 = 11 bytes and are written all or none,
        // unlike the field-by-field stop of decodeFields.
        if (scanner.remaining() < 11) {
            return ZVI_STS_Success;
        }
        const int32_t orig = scanner.readInt(1);
        const int32_t levels = scanner.readInt(2);
        const int32_t bands = scanner.readInt(5);
        const int32_t layers = scanner.readInt(3);
        const std::array<std::pair<const char*, int32_t>, 4> head{
            {{"ORIG", orig}, {"NLEVELS_O", levels}, {"NBANDS_O", bands}, {"NLAYERS_O", layers}}};
        for (const auto& [key, value] : head) {
            if (int32_t status = writeInt(database, (keyPrefix + key).c_str(), value);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        // LAYER_ID and BITRATE of each layer are not kept.
        const uint64_t layerBytes = static_cast<uint64_t>(layers < 0 ? 0 : layers) * 12;
        // Each layer takes 12 bytes, so 19 layers need 228. The test comes before the skip so that
        // the scanner is not sent past the TRE's end by a count larger than the data; a negative
        // count is taken as 0.
        if (scanner.remaining() < layerBytes) {
            return ZVI_STS_Success;
        }
        scanner.skip(static_cast<uint32_t>(layerBytes));
        // Only an odd first digit means that the three input fields follow: 1 and 3 go on to read
        // 10 more bytes, while 0 and 2 end here.
        if (orig % 2 == 0) {
            return ZVI_STS_Success;
        }
        static constexpr std::array<TreField, 3> kInput{{
            {FieldKind::Int, 2, "NLEVELS_I"},
            {FieldKind::Int, 5, "NBANDS_I"},
            {FieldKind::Int, 3, "NLAYERS_I"},
        }};
        return decodeFields(*this, database, scanner, keyPrefix, kInput);
    });
}

// The table covers 107 bytes. The skipped entries must stay, because they put the later fields in
// place: SUN_EL starts after 97 bytes and SUN_AZ after 102. A TRE of 100 bytes thus ends with
// neither.
int32_t TagWriter::decodeUse00a(ZVIMetadataDatabase& database) const {
    ZV_NITF_FIND_TRE("USE00A");
    return zvStatusGuard([&]() -> int32_t {
        static constexpr std::array<TreField, 22> kFields{{
            {FieldKind::Int, 3, "ANGLE_TO_NORTH"}, {FieldKind::Real, 5, "MEAN_GSD"},
            {FieldKind::Skip, 1, nullptr},         {FieldKind::Int, 5, "DYNAMIC_RANGE"},
            {FieldKind::Skip, 7, nullptr},         {FieldKind::Real, 5, "OBL_ANG"},
            {FieldKind::Real, 6, "ROLL_ANG"},      {FieldKind::Skip, 12, nullptr},
            {FieldKind::Skip, 15, nullptr},        {FieldKind::Skip, 4, nullptr},
            {FieldKind::Skip, 1, nullptr},         {FieldKind::Skip, 3, nullptr},
            {FieldKind::Skip, 1, nullptr},         {FieldKind::Skip, 1, nullptr},
            {FieldKind::Int, 2, "N_REF"},          {FieldKind::Int, 5, "REV_NUM"},
            {FieldKind::Int, 3, "N_SEG"},          {FieldKind::Int, 6, "MAX_LP_SEG"},
            {FieldKind::Skip, 6, nullptr},         {FieldKind::Skip, 6, nullptr},
            {FieldKind::Real, 5, "SUN_EL"},        {FieldKind::Real, 5, "SUN_AZ"},
        }};
        return decodeFields(*this, database, scanner, "TRE_USE00A_", kFields);
    });
}

// The table covers 89 bytes, but the last keyed field, LOCATION, ends at byte 76, so a TRE of that
// length already gives all the keys. The entry of width 0 reads nothing and moves nothing.
int32_t TagWriter::decodeStdidc(ZVIMetadataDatabase& database) const {
    ZV_NITF_FIND_TRE("STDIDC");
    return zvStatusGuard([&]() -> int32_t {
        static constexpr std::array<TreField, 19> kFields{{
            {FieldKind::Text, 14, "ACQUISITION_DATE"},
            {FieldKind::Text, 14, "MISSION"},
            {FieldKind::Text, 2, "PASS"},
            {FieldKind::Int, 3, "OP_NUM"},
            {FieldKind::Text, 2, "START_SEGMENT"},
            {FieldKind::Int, 2, "REPRO_NUM"},
            {FieldKind::Text, 3, "REPLAY_RGEN"},
            {FieldKind::Skip, 1, nullptr},
            {FieldKind::Int, 3, "START_COLUMN"},
            {FieldKind::Int, 5, "START_ROW"},
            {FieldKind::Text, 2, "END_SEGMENT"},
            {FieldKind::Int, 3, "END_COLUMN"},
            {FieldKind::Int, 5, "END_ROW"},
            {FieldKind::Text, 2, "COUNTRY"},
            {FieldKind::Int, 4, "WAC"},
            {FieldKind::Text, 11, "LOCATION"},
            {FieldKind::Skip, 5, nullptr},
            {FieldKind::Skip, 8, nullptr},
            {FieldKind::Skip, 0, nullptr},
        }};
        return decodeFields(*this, database, scanner, "TRE_STDIDC_", kFields);
    });
}

// The table covers 362 bytes, 255 of them in SOURCE, which starts after 34. A TRE of 200 bytes has
// only 166 left there, so it gives just the four keys before it. Blank texts are written too,
// since decodeFields uses writeText and not writeTextIfSet.
int32_t TagWriter::decodePiaimc(ZVIMetadataDatabase& database) const {
    ZV_NITF_FIND_TRE("PIAIMC");
    return zvStatusGuard([&]() -> int32_t {
        static constexpr std::array<TreField, 22> kFields{{
            {FieldKind::Int, 3, "CLOUDCVR"},      {FieldKind::Text, 1, "SRP"},
            {FieldKind::Text, 12, "SENSMODE"},    {FieldKind::Text, 18, "SENSNAME"},
            {FieldKind::Text, 255, "SOURCE"},     {FieldKind::Int, 2, "COMGEN"},
            {FieldKind::Text, 1, "SUBQUAL"},      {FieldKind::Text, 7, "PIAMSNNUM"},
            {FieldKind::Text, 32, "CAMSPECS"},    {FieldKind::Text, 2, "PROJID"},
            {FieldKind::Int, 1, "GENERATION"},    {FieldKind::Text, 1, "ESD"},
            {FieldKind::Text, 2, "OTHERCOND"},    {FieldKind::Real, 7, "MEANGSD"},
            {FieldKind::Text, 3, "IDATUM"},       {FieldKind::Text, 3, "IELLIP"},
            {FieldKind::Text, 2, "PREPROC"},      {FieldKind::Text, 2, "IPROJ"},
            {FieldKind::Int, 4, "SATTRACK_PATH"}, {FieldKind::Int, 4, "SATTRACK_ROW"},
            {FieldKind::Skip, 0, nullptr},        {FieldKind::Skip, 0, nullptr},
        }};
        return decodeFields(*this, database, scanner, "TRE_PIAIMC_", kFields);
    });
}

// Tries RPC00A first and RPC00B only when the first is not found, so a database holding both gets
// the keys of RPC00A alone. Any other lookup failure is returned without trying the second tag.
int32_t TagWriter::decodeRpc(ZVIMetadataDatabase& database) const {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    const char* tag = "RPC00A";
    int32_t found = findTre(database, tag, &bytes, &count);
    if (found == ZVI_STS_Metadata_TagNotFound) {
        tag = "RPC00B";
        found = findTre(database, tag, &bytes, &count);
    }
    // Not found at this point means that neither tag is stored, which counts as success with
    // nothing written.
    if (found != ZVI_STS_Success) {
        return found == ZVI_STS_Metadata_TagNotFound ? ZVI_STS_Success : found;
    }
    FieldScanner scanner(bytes, count);
    // A window over bytes in memory: only its allocation can fail, then no field decodes.
    (void)scanner.load(0, count);
    return zvStatusGuard([&]() -> int32_t {
        // Built from the tag that was found, so the keys show their source, as in
        // "TRE_RPC00B_LINE_OFF".
        const std::string keyPrefix = std::string("TRE_") + tag + "_";
        static constexpr std::array<TreField, 13> kFields{{
            {FieldKind::Int, 1, "SUCCESS"},
            {FieldKind::Real, 7, "ERR_BIAS"},
            {FieldKind::Real, 7, "ERR_RAND"},
            {FieldKind::Int, 6, "LINE_OFF"},
            {FieldKind::Int, 5, "SAMP_OFF"},
            {FieldKind::Real, 8, "LAT_OFF"},
            {FieldKind::Real, 9, "LONG_OFF"},
            {FieldKind::Int, 5, "HEIGHT_OFF"},
            {FieldKind::Int, 6, "LINE_SCALE"},
            {FieldKind::Int, 5, "SAMP_SCALE"},
            {FieldKind::Real, 8, "LAT_SCALE"},
            {FieldKind::Real, 9, "LONG_SCALE"},
            {FieldKind::Int, 5, "HEIGHT_SCALE"},
        }};
        // These 13 fields take 81 bytes. If they are cut short, fewer than 9 bytes remain, so no
        // coefficients are read from a wrong position.
        if (int32_t status = decodeFields(*this, database, scanner, keyPrefix, kFields);
            status != ZVI_STS_Success) {
            return status;
        }
        // The names stand in the order of the data, which holds the four sets one after another;
        // reordering them would store values under the wrong keys.
        static constexpr std::array<const char*, 4> kCoefficients{
            "LINE_NUM_COEFF", "LINE_DEN_COEFF", "SAMP_NUM_COEFF", "SAMP_DEN_COEFF"};
        for (const char* name : kCoefficients) {
            // A set is 20 numbers of 12 characters, 240 bytes, and is written whole or not at all.
            // A TRE of 1000 bytes has 919 after the leading fields: three sets use 720, and the
            // remaining 199 are too few for SAMP_DEN_COEFF.
            if (scanner.remaining() < 20 * 12) {
                return ZVI_STS_Success;
            }
            std::array<double, 20> values{};
            for (double& value : values) {
                value = scanner.readReal(12);
            }
            if (int32_t status =
                    writeDoubles(database, (keyPrefix + name).c_str(), values.data(), 20);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        return ZVI_STS_Success;
    });
}

#undef ZV_NITF_FIND_TRE

} // namespace Zenvarlabs::Nitf
