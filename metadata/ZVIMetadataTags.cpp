/*
 * Answers questions about tags and value types from constant tables. Tag lookups scan kTagTable
 * from the top, by number or by exact name, and the public functions return one field of the row
 * found, or null or ZVI_TAG_UNNAMED when there is none. The group of a tag comes from the prefix
 * of its name instead, so it works for names the table lacks. The strings handed out are literals
 * that callers must not free, and no state changes between calls.
 */
#include "metadata/ZVIMetadataTags.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace Zenvarlabs {

namespace {

// Generated once from the published list of known tags; keep the order: the
// first row with a number or a name wins.
constexpr ZVIMetadataTagRow kTagTable[] = {
    {0, "(invalid)", "(invalid)"},
    {2, "TEST::TestScalar", "Test scalar"},
    {3, "TEST::TestVector", "Test vector"},
    {4, "TEST::TestArray", "Test array"},
    {10, "IMAGE::SOM", "Start of Metadata"},
    {11, "IMAGE::EOM", "End of Metadata"},
    {100, "IMAGE::INPUT_FORMAT", "Input format"},
    {101, "IMAGE::CREATION_DATE", "Creation date"},
    {102, "IMAGE::INPUT_NAME", "Original file name"},
    {103, "IMAGE::NO_DATA_VALUE", "NODATA pixel value"},
    {104, "IMAGE::INPUT_LUT", "Color lookup-table (LUT)"},
    {105, "IMAGE::NO_DITHER", "Dithering disabled"},
    {106, "IMAGE::INPUT_FILE_SIZE", "Original file size (bytes)"},
    {107, "IMAGE::DYNAMIC_RANGE_WINDOW", "Dynamic range window size"},
    {108, "IMAGE::DYNAMIC_RANGE_LEVEL", "Dynamic range level value"},
    {109, "IMAGE::TARGET_COMPRESSION_RATIO", "Compression ratio"},
    {110, "IMAGE::COMPRESSION_WEIGHT", "Compression weight parameter value"},
    {111, "IMAGE::COMPRESSION_KWEIGHT", "Compression K-weight parameter value"},
    {112, "IMAGE::COMPRESSION_GAMMA", "Compression gamma parameter value"},
    {113, "IMAGE::WIDTH", "Image width (pixels)"},
    {114, "IMAGE::HEIGHT", "Image height (pixels)"},
    {115, "IMAGE::COMPRESSION_BLOCK_SIZE", "Compression block size parameter value"},
    {116, "IMAGE::COLOR_SCHEME", "Image colorspace"},
    {117, "IMAGE::COMPRESSION_NLEV", "Number of zoom levels"},
    {118, "IMAGE::COMPRESSION_VERSION", "Compression version"},
    {119, "IMAGE::DEFAULT_DATA_VALUE", "Background pixel value"},
    {120, "IMAGE::TRANSPARENT_DATA_VALUE", "Transparent pixel value"},
    {121, "IMAGE::FILE_IS_LOCKED", "Image encryption enabled"},
    {122, "IMAGE::KEY", "Image encryption key"},
    {123, "IMAGE::SIGNATURE", "Image encryption signature"},
    {124, "IMAGE::XY_ORIGIN", "Geographic (x,y)-origin"},
    {125, "IMAGE::Z_ORIGIN", "Geographic z-origin"},
    {126, "IMAGE::X_RESOLUTION", "Geographic x-resolution"},
    {127, "IMAGE::Y_RESOLUTION", "Geographic y-resolution"},
    {128, "IMAGE::Z_RESOLUTION", "Geographic z-resolution"},
    {129, "IMAGE::X_ROTATION", "Geographic x-rotation parameter"},
    {130, "IMAGE::BITS_PER_SAMPLE", "Bits per sample"},
    {131, "IMAGE::HORIZONTAL_UNITS", "Geographic x-axis units"},
    {132, "IMAGE::VERTICAL_UNITS", "Geographic y-axis units"},
    {133, "IMAGE::DATA_TYPE", "Image data type"},
    {134, "IMAGE::Z_UNITS", "Geographic z-axis units"},
    {135, "IMAGE::Y_ROTATION", "Geographic x-rotation parameter"},
    {137, "IMAGE::WKT", "Geographic Well-Known Text (WKT) string"},
    {138, "IMAGE::ENCODING_APPLICATION", "Encoding application name"},
    {139, "IMAGE::ZVI_QWRB_VERSION", "Encoding SDK version"},
    {140, "IMAGE::MODIFICATIONS", "Encoding modifications undergone by this file"},
    {141, "IMAGE::ENCODING_COMMENT", "Comment on the encoding context of this file"},
    {142, "IMAGE::FORMAT", "Legible representation of this file's format"},
    {143, "IMAGE::QUANTIZATION_SCALE", "The quantization bucket size"},
    {144, "IMAGE::PRINT_X_DENSITY", "Horizontal print density in pixels (dots) per unit"},
    {145, "IMAGE::PRINT_Y_DENSITY", "Vertical print density in pixels (dots) per unit"},
    {146, "IMAGE::PRINT_DENSITY_UNIT", "Print density units"},
    {200, "GEO::PCSCitationGeoKey", "PCSCitationGeoKey"},
    {201, "GEO::HORIZONTAL_DATUM", "Horizontal datum"},
    {202, "GEO::ModelTypeGeoKey", "ModelTypeGeoKey"},
    {203, "GEO::ProjectedCSTypeGeoKey", "ProjectedCSTypeGeoKey"},
    {204, "GEO::HORIZONTAL_COORDSYSTEMZONE", "Horizontal coordinate system zone"},
    {300, "USGS::QUADCOMMENT:", "Comment"},
    {301, "USGS::QUADRECT:", "QuadRect"},
    {400, "IMG::CLASSNAME:", "Class name"},
    {401, "IMG::HORIZONTAL_UNITS", "Horizontal units"},
    {402, "IMG::TIME_STAMP", "Time stamp"},
    {403, "IMG::PROJECTION:NAME", "Projection name"},
    {404, "IMG::PROJECTION:TYPE", "Projection type"},
    {405, "IMG::PROJECTION:PARAMETERS", "Projection parameters"},
    {406, "IMG::SPHEROID:NAME", "Spheroid name"},
    {407, "IMG::BYTE_ORDER", "Byte order"},
    {408, "IMG::SPHEROID:SEMI_MAJOR_AXIS", "Semi-major axis value"},
    {409, "IMG::SPHEROID:SEMI_MINOR_AXIS", "Semi-minor axis value"},
    {410, "IMG::SPHEROID:ECCENTRICITY_SQUARED", "Eccentricity squared value"},
    {411, "IMG::SPHEROID:RADIUS", "Spheroid radius"},
    {412, "IMG::STATISTICS:MEAN", "Statistical pixel mean value"},
    {413, "IMG::STATISTICS:MEDIAN", "Statistical pixel median value"},
    {414, "IMG::STATISTICS:MODE", "Statistical pixel mode value"},
    {415, "IMG::STATISTICS:STDDEV", "Statistical pixel standard deviation"},
    {416, "IMG::PROJECTION:NUMBER", "Projection number"},
    {417, "IMG::PROJECTION:ZONE", "Projection zone"},
    {500, "ICC::Profile", "ICC profile"},
    {501, "PShop::ImageResources", "Photoshop resource values"},
    {600, "USER::COMPANY_NAME", "Company name"},
    {601, "USER::COPYRIGHT", "Copyright date"},
    {602, "USER::CREDIT", "Credit"},
    {603, "USER::SUMMARY", "Summary"},
    {604, "USER::KEYWORDS", "Keywords"},
    {605, "USER::COMMENTS", "Comments"},
    {606, "USER::IMAGE_ID", "Image ID"},
    {607, "USER::IMAGING_DATE", "Imaging date"},
    {608, "USER::IMAGING_TIME", "Imaging time"},
    {609, "USER::SOURCE_DEVICE", "Source device"},
    {610, "USER::SCAN_INFO", "Scan information"},
    {611, "USER::GEOGRAPHIC_LOCATION", "Geographic location"},
    {700, "ASCII::COMMENT", "Comment"},
    {800, "GDAL::COORDINATE_SYSTEM", "GDAL coordinate system"},
    {900, "IMAGE::STATISTICS:MIN", "Statistical pixel minimum value"},
    {901, "IMAGE::STATISTICS:MAX", "Statistical pixel maximum value"},
    {902, "IMAGE::STATISTICS:MEAN", "Statistical pixel mean value"},
    {903, "IMAGE::STATISTICS:STANDARD_DEVIATION", "Statistical pixel standard deviation"},
    {1, "", ""},
    {10000, "", ""},
};

// This name has no row in kTagTable, so zvMetadataTagNumber reports it as ZVI_TAG_UNNAMED and just
// the lookup of a description by name knows it.
constexpr const char* kInputCompressionFormatName = "IMAGE::INPUT_COMPRESSION_FORMAT";
constexpr const char* kInputCompressionFormatDescription = "Input compression format";

// Scans row by row because the numbers have gaps and the last rows are out of order, which rules
// out indexing or a binary search. 113 finds the row of IMAGE::WIDTH, while 136 has no row and
// gives null.
const ZVIMetadataTagRow* rowOfNumber(int32_t tag) {
    for (const ZVIMetadataTagRow& row : kTagTable) {
        if (row.number == tag) {
            return &row;
        }
    }
    return nullptr;
}

// The match is exact in case and punctuation: "USGS::QUADRECT:" is found only with its final
// colon. Null is turned away first because strcmp needs a real string.
const ZVIMetadataTagRow* rowOfName(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const ZVIMetadataTagRow& row : kTagTable) {
        if (std::strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// A name shorter than the prefix is handled too: strncmp stops at its NUL, so "GEO" against
// "GEO::" differs at the fourth character and gives false without reading further.
bool startsWith(const char* name, std::string_view prefix) {
    return std::strncmp(name, prefix.data(), prefix.size()) == 0;
}

} // namespace

// The table has no end marker, so a caller that walks it needs the row count; one that wants just
// the first rows may pass null.
const ZVIMetadataTagRow* zvMetadataTagTable(std::size_t* rowCount) {
    if (rowCount != nullptr) {
        *rowCount = std::size(kTagTable);
    }
    return kTagTable;
}

// Null means that the number has no row. The record constructors that take a tag number turn this
// into an exception.
const char* zvMetadataTagName(int32_t tag) {
    const ZVIMetadataTagRow* row = rowOfNumber(tag);
    return row != nullptr ? row->name : nullptr;
}

const char* zvMetadataTagDescription(int32_t tag) {
    const ZVIMetadataTagRow* row = rowOfNumber(tag);
    return row != nullptr ? row->description : nullptr;
}

// Goes from name to number and from there to the description: "IMAGE::WIDTH" gives 113 and then
// "Image width (pixels)". The numbers in the table are unique, so the second scan lands on the
// same row. A row numbered ZVI_TAG_UNNAMED counts as having no description.
const char* zvMetadataTagDescriptionByName(const char* name) {
    const ZVIMetadataTagRow* row = rowOfName(name);
    if (row != nullptr && row->number != ZVI_TAG_UNNAMED) {
        return zvMetadataTagDescription(static_cast<int32_t>(row->number));
    }
    // The one name with a description but no number.
    if (name != nullptr && std::strcmp(name, kInputCompressionFormatName) == 0) {
        return kInputCompressionFormatDescription;
    }
    return nullptr;
}

// A null name and a name without a row give the same answer, so callers cannot tell them apart by
// the result.
int32_t zvMetadataTagNumber(const char* name) {
    const ZVIMetadataTagRow* row = rowOfName(name);
    return row != nullptr ? static_cast<int32_t>(row->number) : ZVI_TAG_UNNAMED;
}

// Takes a plain integer, so a value outside the known types can be passed and gives null; a caller
// that prints the name needs a fallback text.
const char* zvMetadataValueTypeName(int32_t valueType) {
    switch (valueType) {
    case ZVI_MD_UINT8:
        return "UINT8";
    case ZVI_MD_SINT8:
        return "SINT8";
    case ZVI_MD_UINT16:
        return "UINT16";
    case ZVI_MD_SINT16:
        return "SINT16";
    case ZVI_MD_UINT32:
        return "UINT32";
    case ZVI_MD_SINT32:
        return "SINT32";
    case ZVI_MD_FLOAT32:
        return "FLOAT32";
    case ZVI_MD_FLOAT64:
        return "FLOAT64";
    case ZVI_MD_ASCII:
        return "ASCII";
    default:
        return nullptr;
    }
}

// Gives the bytes one element takes in a record's value array. A result of 0 marks a type without
// elements, and ZVIMetadataRecord then stores no data for it. A new value type needs a case both
// here and in zvMetadataValueTypeName, or its records stay empty.
uint32_t zvMetadataValueTypeSize(int32_t valueType) {
    switch (valueType) {
    case ZVI_MD_UINT8:
    case ZVI_MD_SINT8:
        return 1;
    case ZVI_MD_UINT16:
    case ZVI_MD_SINT16:
        return 2;
    case ZVI_MD_UINT32:
    case ZVI_MD_SINT32:
    case ZVI_MD_FLOAT32:
        return 4;
    case ZVI_MD_FLOAT64:
        return 8;
    case ZVI_MD_ASCII:
        // An ASCII element is a pointer to its text, so this is the pointer size of the platform
        // and says nothing of the text's length.
        return sizeof(const char*);
    default:
        return 0;
    }
}

// Decides by the number the table gives for the name, so the spelling must match the row exactly.
// The wiping in ZVIMetadataRecord rests on this answer: renaming or removing the row of the key or
// signature would end it for that tag.
bool zvMetadataTagIsSecret(const char* name) {
    const int32_t tag = zvMetadataTagNumber(name);
    return tag == ZVI_TAG_IMAGE_KEY || tag == ZVI_TAG_IMAGE_SIGNATURE;
}

// Looks only at how the name begins, not at the table, so "IMAGE::INPUT_COMPRESSION_FORMAT" is in
// the classical group although it has no number. Null and names with an unlisted prefix give
// ZVI_MD_GROUP_UNKNOWN.
ZVIMetadataGroup zvMetadataGroupOfTagName(const char* name) {
    struct PrefixGroup {
        std::string_view prefix;
        ZVIMetadataGroup group;
    };
    // The first match wins, yet the order is free as long as no prefix is the beginning of
    // another. "GEO::" and "GEOTIFF_" part at the fourth character, so neither hides the other.
    static constexpr PrefixGroup kPrefixes[] = {
        {"TEST::", ZVI_MD_GROUP_TEST},   {"IMAGE::", ZVI_MD_GROUP_CLASSICAL},
        {"GEO::", ZVI_MD_GROUP_GEOTIFF}, {"GEOTIFF_", ZVI_MD_GROUP_GEOTIFF},
        {"USGS::", ZVI_MD_GROUP_USGS},   {"USER::", ZVI_MD_GROUP_USER},
        {"IMG::", ZVI_MD_GROUP_IMAGINE}, {"NITF::", ZVI_MD_GROUP_NITF},
        {"GDAL::", ZVI_MD_GROUP_OTHER},  {"ASCII::", ZVI_MD_GROUP_OTHER},
        {"ICC::", ZVI_MD_GROUP_OTHER},   {"PShop::", ZVI_MD_GROUP_OTHER},
    };
    if (name == nullptr) {
        return ZVI_MD_GROUP_UNKNOWN;
    }
    for (const PrefixGroup& entry : kPrefixes) {
        if (startsWith(name, entry.prefix)) {
            return entry.group;
        }
    }
    return ZVI_MD_GROUP_UNKNOWN;
}

// The group value is the index into the list, so the names must stay in the order of the
// ZVIMetadataGroup values, and a new group needs its name at the matching position.
const char* zvMetadataGroupName(int32_t group) {
    static constexpr const char* kGroupNames[] = {
        "(invalid)", "TEST",    "Classical", "GeoTIFF", "USGS",
        "User",      "Imagine", "NITF",      "Other",   "(unknown)",
    };
    // The test for negative values guards the index as much as the upper bound does: with ten
    // names, 0 to 9 are accepted, and -1 or 10 gives null.
    if (group < 0 || group >= static_cast<int32_t>(std::size(kGroupNames))) {
        return nullptr;
    }
    return kGroupNames[group];
}

} // namespace Zenvarlabs
