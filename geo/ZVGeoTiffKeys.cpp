/*
 * Converts georeferencing between three forms: GeoTIFF tags in an image directory, records in a
 * metadata database, and WKT text. Reading a directory turns its keys into named records and its
 * scale and tie point, or its matrix, into a coordinate that carries the WKT made from the keys.
 * Writing goes the other way and prefers key records over a WKT record. Conversions between WKT
 * and metadata pass through a scratch directory, so they follow the same rules. The GDAL and
 * libgeotiff work on coordinate systems runs inside a ZVGeoSection, and results are status codes
 * with 0 for success.
 */
#include "geo/ZVGeoTiffKeys.h"

#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVGdalGeoTiffDefn.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVGeoTiffHandle.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cpl_conv.h>
#include <geo_normalize.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace Zenvarlabs {

namespace {

constexpr char kNumPrefix[] = "GEOTIFF_NUM::";
constexpr char kCharPrefix[] = "GEOTIFF_CHAR::";
// The terminator is left out, so a comparison over this length matches the prefix of a longer
// name.
constexpr std::size_t kNumPrefixLength = sizeof kNumPrefix - 1;
constexpr std::size_t kCharPrefixLength = sizeof kCharPrefix - 1;

// What GDAL answers for keys that describe no coordinate system: an unnamed
// local system in unknown units (newer GDAL versions add axes to it).
bool isNoCoordinateSystem(const char* wkt) {
    // The exact text is tried first because it needs no parsing; the parse below handles variants
    // with more nodes.
    if (std::strcmp(wkt, "LOCAL_CS[\"unnamed\",UNIT[\"unknown\",1]]") == 0) {
        return true;
    }
    OGRSpatialReference parsed;
    if (std::strncmp(wkt, "LOCAL_CS[", 9) != 0 || parsed.importFromWkt(wkt) != OGRERR_NONE) {
        return false;
    }
    const char* name = parsed.GetAttrValue("LOCAL_CS");
    const char* units = nullptr;
    parsed.GetLinearUnits(&units);
    return name != nullptr && std::strcmp(name, "unnamed") == 0 && units != nullptr &&
           std::strcmp(units, "unknown") == 0;
}

// Whether the key directory's revision (GeoKeyDirectory values 1 and 2) is
// at least major.minor.
bool keyRevisionAtLeast(const ZVIIFD& directory, uint16_t major, uint16_t minor) {
    // A directory that starts 1, 1, 0 has revision 1.0 and fails a test for 1.1; one that starts
    // 1, 1, 1 passes, and so does revision 2.0, whatever its minor number.
    const ZVIIFDEntry* keys = directory.findEntry(ZVI_TIFFTAG_GEO_KEY_DIRECTORY);
    if (keys == nullptr || keys->getCount() < 4) {
        return false;
    }
    const double keyMajor = keys->getValueAsDouble(1);
    const double keyMinor = keys->getValueAsDouble(2);
    return keyMajor > major || (keyMajor == major && keyMinor >= minor);
}

bool startsWith(const char* text, const char* prefix, std::size_t length) {
    return text != nullptr && std::strncmp(text, prefix, length) == 0;
}

// Matches both the key records and the value-name records that writeKeyRecords makes. The "GEO::"
// names that keyIdOfRecordName also accepts are outside it.
bool isGeoTiffKeyRecordName(const char* name) {
    return startsWith(name, kNumPrefix, kNumPrefixLength) ||
           startsWith(name, kCharPrefix, kCharPrefixLength);
}

// The copy is made with new[], so the receiver must free it with delete[], as the
// unique_ptr<char[]> holders here do. On failure *out is left as it was.
[[nodiscard]] int32_t copyOut(const char* text, char** out) {
    const std::size_t length = std::strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    std::memcpy(copy, text, length + 1);
    *out = copy;
    return 0;
}

// Building the entry can throw; both exceptions caught here become status codes, so callers need
// to check just the return value.
[[nodiscard]] int32_t setDoubles(ZVIIFD& directory, uint16_t tag, const double* values,
                                 uint64_t count) {
    try {
        return directory.setEntry(
            std::make_unique<ZVIIFDEntry>(tag, ZVI_TIFF_DOUBLE, count, values));
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

// The record names of the keys. libgeotiff names unknown keys and values in
// a static buffer, so the names are made under the geo lock.
struct KeyNames {
    // For key 1025 this is "GEOTIFF_NUM::1025::GTRasterTypeGeoKey", and valueRecord is
    // "GEOTIFF_CHAR::GTRasterTypeGeoKey".
    std::string number;
    std::string valueRecord; // empty: no "GEOTIFF_CHAR::" record
    std::string valueName;
};

// Returns one entry per key in list order, so writeKeyRecords can pair names and keys by index.
// The strings are copies and stay valid after the section ends.
std::vector<KeyNames> nameKeys(const ZVIGeoKeyList& keys) {
    std::vector<KeyNames> names(keys.getCount());
    ZVGeoSection section;
    char buffer[64];
    for (uint16_t i = 0; i < keys.getCount(); ++i) {
        const ZVIGeoKey* key = keys.getAt(i);
        const char* keyName = GTIFKeyName(static_cast<geokey_t>(key->getId()));
        keyName = keyName != nullptr ? keyName : "";
        // The prefix has 13 characters and an id at most 5 digits, so with "::" and the terminator
        // at most 21 of the 64 bytes are used.
        std::snprintf(buffer, sizeof buffer, "%s%d::", kNumPrefix, key->getId());
        names[i].number = std::string(buffer) + keyName;
        // A single SHORT may be an enumerated code with a readable name; arrays, doubles and text
        // get no such record.
        if (key->getType() == ZVI_TIFF_SHORT && key->getCount() == 1) {
            const char* valueName =
                GTIFValueName(static_cast<geokey_t>(key->getId()), key->getShorts()[0]);
            names[i].valueRecord = std::string(kCharPrefix) + keyName;
            names[i].valueName = valueName != nullptr ? valueName : "";
        }
    }
    return names;
}

[[nodiscard]] int32_t writeKeyRecords(const ZVIGeoKeyList& keys, ZVIMetadataDatabase& database) {
    std::vector<KeyNames> names;
    try {
        // The geo lock is held just inside nameKeys and is free again before the database is
        // written.
        names = nameKeys(keys);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVIMetadataWriteAccessor writer(&database);
    for (uint16_t i = 0; i < keys.getCount(); ++i) {
        const ZVIGeoKey* key = keys.getAt(i);
        const char* name = names[i].number.c_str();
        int32_t status = 0;
        switch (key->getType()) {
        case ZVI_TIFF_SHORT:
            status = writer.setUint16ArrayNamed(name, key->getShorts(), key->getCount());
            // The readable name is written after its number has been stored, so a failed number
            // leaves no name without a value.
            if (status == 0 && !names[i].valueRecord.empty()) {
                status =
                    writer.setStringNamed(names[i].valueRecord.c_str(), names[i].valueName.c_str());
            }
            break;
        case ZVI_TIFF_DOUBLE:
            status = writer.setFloat64ArrayNamed(name, key->getDoubles(), key->getCount());
            break;
        case ZVI_TIFF_ASCII:
            status = writer.setStringNamed(name, key->getText());
            break;
        // A key of another type gives no record and no error.
        default:
            break;
        }
        // The first failure ends the loop; records written before it stay in the database.
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

double entryValue(const ZVIIFDEntry* entry, uint64_t index) {
    return entry->getValueAsDouble(index);
}

// The entry holds at least `count` numbers, all finite (a text or an
// undefined entry under a model tag gives NaN values).
bool hasFiniteValues(const ZVIIFDEntry* entry, uint64_t count) {
    // Checking the count first keeps the reads below within the entry, and a missing tag counts as
    // unusable.
    if (entry == nullptr || entry->getCount() < count) {
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (!std::isfinite(entry->getValueAsDouble(i))) {
            return false;
        }
    }
    return true;
}

// The key id a record name stands for; false for names that hold no key.
bool keyIdOfRecordName(const char* name, uint16_t* id) {
    if (startsWith(name, kNumPrefix, kNumPrefixLength)) {
        const char* digits = name + kNumPrefixLength;
        // strtoul would also take leading blanks or a sign, so the first character must be a
        // digit.
        if (*digits < '0' || *digits > '9') {
            return false;
        }
        char* end = nullptr;
        const unsigned long value = std::strtoul(digits, &end, 10);
        // Both "GEOTIFF_NUM::1025" and "GEOTIFF_NUM::1025::GTRasterTypeGeoKey" give 1025. An id of
        // 70000 is too large for a key, and "1025x" fails because neither the end nor a colon
        // follows the digits.
        if (value > std::numeric_limits<uint16_t>::max() || (*end != '\0' && *end != ':')) {
            return false;
        }
        *id = static_cast<uint16_t>(value);
        return true;
    }
    // Three keys are also known by a fixed name without a number.
    if (std::strcmp(name, "GEO::ModelTypeGeoKey") == 0) {
        *id = ZVI_GEOKEY_MODEL_TYPE;
        return true;
    }
    if (std::strcmp(name, "GEO::ProjectedCSTypeGeoKey") == 0) {
        *id = ZVI_GEOKEY_PROJECTED_CS_TYPE;
        return true;
    }
    if (std::strcmp(name, "GEO::PCSCitationGeoKey") == 0) {
        *id = ZVI_GEOKEY_PCS_CITATION;
        return true;
    }
    // "GEOTIFF_CHAR::" names end here too: they describe a value whose number is in another
    // record, so they make no key.
    return false;
}

// The key a record holds; 1 for a value type or a size a key cannot hold.
[[nodiscard]] int32_t keyFromRecord(uint16_t id, const ZVIMetadataRecord& record,
                                    std::unique_ptr<ZVIGeoKey>* key) {
    uint32_t count = 0;
    const void* data = record.getVectorData(&count);
    if (data == nullptr || count == 0) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    switch (record.getValueType()) {
    case ZVI_MD_UINT16:
    // Signed values are passed on as they are under the unsigned SHORT type, so -1 becomes 65535.
    case ZVI_MD_SINT16:
        if (count > std::numeric_limits<uint16_t>::max()) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        return ZVIGeoKey::create(id, ZVI_TIFF_SHORT, static_cast<uint16_t>(count), data, key);
    case ZVI_MD_FLOAT64:
        if (count > std::numeric_limits<uint16_t>::max()) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        return ZVIGeoKey::create(id, ZVI_TIFF_DOUBLE, static_cast<uint16_t>(count), data, key);
    case ZVI_MD_ASCII: {
        // Text data is an array of string pointers, of which the first is used; a null one is
        // stored as empty text.
        const char* text = static_cast<const char* const*>(data)[0];
        text = text != nullptr ? text : "";
        // The terminator counts as a value, so the longest text a key can hold is 65534
        // characters.
        const std::size_t length = std::strlen(text) + 1;
        if (length > std::numeric_limits<uint16_t>::max()) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        return ZVIGeoKey::create(id, ZVI_TIFF_ASCII, static_cast<uint16_t>(length), text, key);
    }
    default:
        return zvReportStatus(ZVI_STS_Failure);
    }
}

[[nodiscard]] int32_t keysFromRecords(const ZVIMetadataDatabase& database, ZVIGeoKeyList& keys) {
    for (uint32_t i = 0; i < database.getRecordCount(); ++i) {
        const ZVIMetadataRecord* record = nullptr;
        // A record that cannot be fetched is skipped, whereas one that names a key but cannot be
        // turned into it ends the whole conversion with an error.
        if (database.getRecordByIndex(i, &record) != 0 || record == nullptr) {
            continue;
        }
        uint16_t id = 0;
        if (!keyIdOfRecordName(record->getTagName(), &id)) {
            continue;
        }
        std::unique_ptr<ZVIGeoKey> key;
        if (int32_t status = keyFromRecord(id, *record, &key); status != 0) {
            return status;
        }
        keys.insert(std::move(key));
    }
    return 0;
}

// Writes either the matrix or the scale and tie point pair, not both. The raster type must match
// the one stored with the keys, because a reader uses it to decide which point of the pixel the
// origin means.
[[nodiscard]] int32_t writeModelTags(const ZVIGeoCoord& geo, int32_t rasterType,
                                     ZVIIFD& directory) {
    // GDAL's order; the origin is the pixel's centre unless "pixel is area"
    // puts it at the outer corner.
    double t[6] = {geo.getX(), geo.getXRes(), geo.getXRot(),
                   geo.getY(), geo.getYRot(), geo.getYRes()};
    if (rasterType == ZVI_GEOTIFF_RASTER_PIXEL_IS_AREA) {
        geo.getCornerTransform(t);
    }
    // A scale and a tie point say only north-up, east-right grids: readers
    // take the scale's y as a southward step whatever its sign.
    if (geo.hasRotationOrFlip()) {
        // A 4 by 4 matrix in row order: x = t[1] * column + t[2] * row + t[0], and y = t[4] *
        // column + t[5] * row + t[3]. zvIfdToMetadata reads the same positions back.
        const double matrix[16] = {t[1], t[2], 0, t[0], t[4], t[5], 0, t[3],
                                   0,    0,    0, 0,    0,    0,    0, 1};
        return setDoubles(directory, ZVI_TIFFTAG_MODEL_TRANSFORMATION, matrix, 16);
    }
    // With t = {500000, 10, 0, 4600000, 0, -10} the scale is 10, 10, 0 and the tie point puts
    // pixel 0, 0 at 500000, 4600000. The sign of t[5] is turned because the tag holds a positive
    // size.
    const double scale[3] = {t[1], -t[5], 0};
    const double tiepoint[6] = {0, 0, 0, t[0], t[3], 0};
    if (int32_t status = setDoubles(directory, ZVI_TIFFTAG_MODEL_PIXEL_SCALE, scale, 3);
        status != 0) {
        return status;
    }
    return setDoubles(directory, ZVI_TIFFTAG_MODEL_TIEPOINT, tiepoint, 6);
}

// GDAL marks a well-known system with its EPSG code even where its own
// definition differs from that code's; such a code is dropped.
std::string withoutMisleadingAuthority(const char* wkt) {
    OGRSpatialReference parsed;
    // Both systems get the same axis order setting, so a difference in it cannot make IsSame fail
    // below.
    parsed.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (parsed.importFromWkt(wkt) != OGRERR_NONE) {
        return wkt;
    }
    const char* authority = parsed.GetAuthorityName(nullptr);
    const char* code = parsed.GetAuthorityCode(nullptr);
    if (authority == nullptr || code == nullptr || std::strcmp(authority, "EPSG") != 0) {
        return wkt;
    }
    OGRSpatialReference byCode;
    byCode.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The code stays when it cannot be looked up, since then there is nothing to compare it with,
    // or when its definition equals the parsed one.
    if (byCode.importFromEPSG(std::atoi(code)) != OGRERR_NONE || parsed.IsSame(&byCode)) {
        return wkt;
    }
    OGR_SRSNode* root = parsed.GetRoot();
    // Looks among the root's direct children, so codes on inner nodes, such as the datum's, are
    // kept.
    const int child = root != nullptr ? root->FindChild("AUTHORITY") : -1;
    if (child < 0) {
        return wkt;
    }
    root->DestroyChild(child);
    char* text = nullptr;
    // Starting from the input means a failed export returns the text unchanged.
    std::string result = wkt;
    if (parsed.exportToWkt(&text) == OGRERR_NONE && text != nullptr) {
        result = text;
    }
    CPLFree(text);
    return result;
}

// Pairs GTIFFreeDefn with GTIFAllocDefn, so that each early return in zvIfdToWkt frees the
// definition.
struct DefnFree {
    void operator()(GTIFDefn* definition) const { GTIFFreeDefn(definition); }
};

} // namespace

// Tests presence alone; a tag found here may still be malformed and be refused by the conversions.
bool zvIfdHasGeoTIFFTags(const ZVIIFD& directory) {
    for (uint16_t tag :
         {ZVI_TIFFTAG_MODEL_PIXEL_SCALE, ZVI_TIFFTAG_INTERGRAPH_MATRIX, ZVI_TIFFTAG_MODEL_TIEPOINT,
          ZVI_TIFFTAG_MODEL_TRANSFORMATION, ZVI_TIFFTAG_GEO_KEY_DIRECTORY,
          ZVI_TIFFTAG_GEO_DOUBLE_PARAMS, ZVI_TIFFTAG_GEO_ASCII_PARAMS}) {
        if (directory.findEntry(tag) != nullptr) {
            return true;
        }
    }
    return false;
}

int32_t zvMetadataGeoTiffRasterType(const ZVIMetadataDatabase& database) {
    const ZVIMetadataAccessor reader(&database);
    int32_t rasterType = ZVI_GEOTIFF_RASTER_PIXEL_IS_AREA;
    int32_t value = 0;
    // Both spellings; the full name, read last, wins.
    for (const char* name : {"GEOTIFF_NUM::1025", "GEOTIFF_NUM::1025::GTRasterTypeGeoKey"}) {
        // A record that cannot be read as a number leaves the type found so far, which is "pixel
        // is area" at the start.
        if (database.hasRecord(name) && reader.getIntNamed(name, &value) == 0) {
            rasterType = value;
        }
    }
    return rasterType;
}

int32_t zvIfdToMetadata(const ZVIIFD& directory, ZVIMetadataDatabase& database,
                        ZVIGeoCoord& geoCoord, bool* hasTransform) {
    if (hasTransform == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *hasTransform = false;
    ZVIGeoKeyList keys;
    if (int32_t status = keys.readFromIfd(directory); status != 0) {
        return status;
    }
    // The records must be stored before the transform is built, because the raster type is read
    // back from the database further down.
    if (int32_t status = writeKeyRecords(keys, database); status != 0) {
        return status;
    }

    // GDAL's order: origin x, x per column, x per row, origin y, y per
    // column, y per row.
    double t[6] = {};
    const ZVIIFDEntry* scale = directory.findEntry(ZVI_TIFFTAG_MODEL_PIXEL_SCALE);
    const ZVIIFDEntry* matrix = directory.findEntry(ZVI_TIFFTAG_MODEL_TRANSFORMATION);
    // The scale is preferred to the matrix. Its third value is not needed, and a zero size, which
    // would collapse the grid, moves on to the matrix.
    if (hasFiniteValues(scale, 2) && entryValue(scale, 0) != 0 && entryValue(scale, 1) != 0) {
        t[1] = entryValue(scale, 0);
        t[5] = -std::fabs(entryValue(scale, 1));
        const ZVIIFDEntry* tiepoint = directory.findEntry(ZVI_TIFFTAG_MODEL_TIEPOINT);
        // A usable scale without a tie point has no origin: the call succeeds with *hasTransform
        // false and the key records written.
        if (!hasFiniteValues(tiepoint, 6)) {
            return 0;
        }
        // Moves the tie point back to pixel 0, 0. With sizes of 10 and pixel 100, 50 tied to
        // 501000, 4599500, the origin is 501000 - 10 * 100 = 500000 and 4599500 + 10 * 50 =
        // 4600000.
        t[0] = entryValue(tiepoint, 3) - t[1] * entryValue(tiepoint, 0);
        t[3] = entryValue(tiepoint, 4) - t[5] * entryValue(tiepoint, 1);
    } else if (matrix != nullptr && matrix->getCount() == 16 && hasFiniteValues(matrix, 16)) {
        t[0] = entryValue(matrix, 3);
        t[1] = entryValue(matrix, 0);
        t[2] = entryValue(matrix, 1);
        t[3] = entryValue(matrix, 7);
        t[4] = entryValue(matrix, 4);
        t[5] = entryValue(matrix, 5);
    } else {
        return 0;
    }
    *hasTransform = true;
    // *hasTransform is already true here, so it stays true even when a later step returns an
    // error; check the status first.
    if (zvMetadataGeoTiffRasterType(database) == ZVI_GEOTIFF_RASTER_PIXEL_IS_AREA) {
        geoCoord.setFromCornerTransform(t);
    } else {
        geoCoord.set(t[0], t[3], t[1], t[5], t[2], t[4]);
    }
    char* wkt = nullptr;
    // Keys that make no WKT leave the coordinates without one: the transform
    // alone still places the image.
    (void)zvIfdToWkt(directory, &wkt);
    // wkt is null when the conversion failed or the keys describe no coordinate system.
    std::unique_ptr<char[]> ownedWkt(wkt);
    try {
        geoCoord.setWKT(wkt);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return ZVIMetadataWriteAccessor(&database).setGeoCoord(geoCoord);
}

int32_t zvMetadataToIfd(const ZVIMetadataDatabase& database, ZVIIFD& directory) {
    ZVIGeoCoord geo;
    // Metadata without a coordinate is no error: the keys or the WKT are still written, without
    // model tags.
    if (ZVIMetadataAccessor(&database).getGeoCoord(geo) == 0) {
        const int32_t status =
            writeModelTags(geo, zvMetadataGeoTiffRasterType(database), directory);
        if (status != 0) {
            return status;
        }
    }
    ZVIGeoKeyList keys;
    if (int32_t status = keysFromRecords(database, keys); status != 0) {
        return status;
    }
    // Key records win over the WKT record, which is not looked at when at least one key was found.
    if (keys.getCount() > 0) {
        return keys.writeToIfd(directory);
    }
    const char* wkt = nullptr;
    if (database.hasRecordByTag(ZVI_TAG_IMAGE_WKT) &&
        ZVIMetadataAccessor(&database).getString(ZVI_TAG_IMAGE_WKT, &wkt) == 0) {
        return zvWktToIfd(wkt, directory);
    }
    // With neither keys nor WKT the directory may hold model tags alone, and that counts as
    // success.
    return 0;
}

// Success with *newWkt still null means the keys describe no coordinate system, so callers must
// test the pointer as well as the status.
int32_t zvIfdToWkt(const ZVIIFD& directory, char** newWkt) {
    if (newWkt == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *newWkt = nullptr;
    if (int32_t status = zvCheckGdalData(); status != 0) {
        return status;
    }
    // Declared before the handle and the definition, so both are freed while the geo lock is still
    // held.
    ZVGeoSection section;
    // The handle only reads through the directory.
    ZVGtifPtr gtif(zvGtifNewForIfd(const_cast<ZVIIFD*>(&directory)));
    if (!gtif) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    std::unique_ptr<GTIFDefn, DefnFree> definition(GTIFAllocDefn());
    if (!definition || !GTIFGetDefn(gtif.get(), definition.get())) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    char* text = GTIFGetOGISDefn(gtif.get(), definition.get());
    // GDAL's text is copied and freed at once, so the returns below have nothing of GDAL's to
    // release.
    std::string wkt = text != nullptr ? text : "";
    CPLFree(text);
    if (wkt.empty()) {
        return zvReportGdalFailure(ZVI_STS_Failure);
    }
    try {
        if (isNoCoordinateSystem(wkt.c_str())) {
            return 0;
        }
        wkt = withoutMisleadingAuthority(wkt.c_str());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return copyOut(wkt.c_str(), newWkt);
}

int32_t zvIfdToWktAsGdalReadsIt(const ZVIIFD& directory, char** newWkt) {
    // The status is tested first: a null newWkt gives an error there and is not dereferenced.
    if (int32_t status = zvIfdToWkt(directory, newWkt); status != 0 || *newWkt == nullptr) {
        return status;
    }
    // From revision 1.1 on, the full text is returned, including the vertical part of a compound
    // system; older revisions keep the horizontal part alone.
    if (keyRevisionAtLeast(directory, 1, 1)) {
        return 0;
    }
    // Takes over the first text and clears the result, so an error below frees it and leaves the
    // caller with null.
    std::unique_ptr<char[]> read(*newWkt);
    *newWkt = nullptr;
    try {
        ZVGeoSection section;
        OGRSpatialReference parsed;
        parsed.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        // The order matters: StripVertical changes the parsed system and runs just for a compound
        // one. Text that cannot be parsed or stripped, or that has no vertical part, goes back
        // unchanged.
        if (parsed.importFromWkt(read.get()) != OGRERR_NONE || !parsed.IsCompound() ||
            parsed.StripVertical() != OGRERR_NONE) {
            *newWkt = read.release();
            return 0;
        }
        char* text = nullptr;
        const OGRErr exported = parsed.exportToWkt(&text);
        const std::string horizontal = exported == OGRERR_NONE && text != nullptr ? text : "";
        CPLFree(text);
        if (horizontal.empty()) {
            return zvReportGdalFailure(ZVI_STS_Failure);
        }
        return copyOut(horizontal.c_str(), newWkt);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

// Keys already in the directory are loaded into the handle first, so malformed ones make the call
// fail before anything is written.
int32_t zvWktToIfd(const char* wkt, ZVIIFD& directory) {
    if (wkt == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (int32_t status = zvCheckGdalData(); status != 0) {
        return status;
    }
    ZVGeoSection section;
    ZVGtifPtr gtif(zvGtifNewForIfd(&directory));
    if (!gtif) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    if (!GTIFSetFromOGISDefn(gtif.get(), wkt)) {
        return zvReportGdalFailure(ZVI_STS_Failure);
    }
    // libgeotiff learns only that storing a tag failed; the set callback
    // leaves why in the thread's record, which must not hold an older one.
    zvStatusDataClear();
    if (!GTIFWriteKeys(gtif.get())) {
        // Prefers the precise code left by zvGtifIfdSetField, for example out of memory, to the
        // general failure.
        int32_t cause = 0;
        if (zvStatusDataGetCode(&cause) == 0 && cause != 0) {
            return cause;
        }
        return zvReportStatus(ZVI_STS_Failure);
    }
    return 0;
}

// Stores the keys as records but no coordinate: the scratch directory gets no model tags, so
// zvIfdToMetadata returns before it builds a transform.
int32_t zvWktToMetadata(const char* wkt, ZVIMetadataDatabase& database) {
    ZVIIFD scratch;
    if (int32_t status = zvWktToIfd(wkt, scratch); status != 0) {
        return status;
    }
    ZVIGeoCoord unused;
    bool hasTransform = false;
    return zvIfdToMetadata(scratch, database, unused, &hasTransform);
}

// Goes through zvMetadataToIfd, so key records take precedence here too, and a WKT record comes
// back as the text GDAL makes from its keys rather than word for word.
int32_t zvMetadataGeoTIFFToWkt(const ZVIMetadataDatabase& database, char** newWkt) {
    if (newWkt == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *newWkt = nullptr;
    ZVIIFD scratch;
    if (int32_t status = zvMetadataToIfd(database, scratch); status != 0) {
        return status;
    }
    return zvIfdToWkt(scratch, newWkt);
}

bool zvMetadataHasGeoTIFFKeys(const ZVIMetadataDatabase& database) {
    for (uint32_t i = 0; i < database.getRecordCount(); ++i) {
        const ZVIMetadataRecord* record = nullptr;
        // An unreadable record ends the search with false, even if key records follow it.
        if (database.getRecordByIndex(i, &record) != 0 || record == nullptr) {
            return false;
        }
        if (isGeoTiffKeyRecordName(record->getTagName())) {
            return true;
        }
    }
    return false;
}

int32_t zvMetadataRemoveGeoTIFFKeys(ZVIMetadataDatabase& database) {
    int32_t first = 0;
    // Runs from the last record to the first, so a removal does not shift the records still to be
    // visited.
    for (uint32_t i = database.getRecordCount(); i-- > 0;) {
        const ZVIMetadataRecord* record = nullptr;
        if (database.getRecordByIndex(i, &record) != 0 || record == nullptr ||
            !isGeoTiffKeyRecordName(record->getTagName())) {
            continue;
        }
        // The name dies with the record: copy it first.
        const std::string name = record->getTagName();
        const int32_t status = database.removeRecord(name.c_str());
        // One failure does not stop the removal of the rest; the first error is the one returned.
        if (status != 0 && first == 0) {
            first = status;
        }
    }
    return first;
}

// Stores a value as a fraction of two 32-bit numbers, with a denominator that is a power of 8,
// large enough to keep many digits.
int32_t zvIfdSetResolutionRational(ZVIIFD& directory, uint16_t tag, double value) {
    constexpr double kLimit = 268435456.0; // 2^28
    constexpr double kMaxNumerator = 4294967295.0;
    double denominator = 1;
    double scaled = value;
    if (value > 0) {
        // For 300 the loop stops at the denominator 2097152 with the numerator 629145600. Both
        // numbers fit 32 bits: the denominator ends at 2^30 at most, and a numerator scaled here
        // stays below 2^31. Values from 2^28 up keep the denominator 1.
        while (scaled < kLimit && denominator < kLimit) {
            denominator *= 8;
            scaled = value * denominator;
        }
    }
    // Clamped: NaN and values at or below 0 give 0, huge values the largest
    // numerator.
    const double rounded = scaled + 0.5;
    uint32_t numerator = 0;
    // The range is tested before the cast, because converting a double that does not fit the
    // integer type is undefined. NaN fails both comparisons and keeps 0.
    if (rounded >= kMaxNumerator) {
        numerator = std::numeric_limits<uint32_t>::max();
    } else if (rounded >= 1) {
        numerator = static_cast<uint32_t>(rounded);
    }
    const uint32_t pair[2] = {numerator, static_cast<uint32_t>(denominator)};
    try {
        return directory.setEntry(std::make_unique<ZVIIFDEntry>(tag, ZVI_TIFF_RATIONAL, 1, pair));
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace Zenvarlabs
