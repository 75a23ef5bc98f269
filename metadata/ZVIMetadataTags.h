// The table of known metadata tags (number, name, description), the value
// types of metadata elements and the display groups of tag names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

// Type of every element of a metadata record. 7 and 8 are unused; 0 stands
// for "no type" where a type code from a file cannot be converted.
enum ZVIMetadataValueType : int32_t {
    ZVI_MD_NO_TYPE = 0,
    ZVI_MD_UINT8 = 1,
    ZVI_MD_SINT8 = 2,
    ZVI_MD_UINT16 = 3,
    ZVI_MD_SINT16 = 4,
    ZVI_MD_UINT32 = 5,
    ZVI_MD_SINT32 = 6,
    ZVI_MD_FLOAT32 = 9,
    ZVI_MD_FLOAT64 = 10,
    ZVI_MD_ASCII = 11,
};

// Numbers of the known tags. ZVI_TAG_UNNAMED is the number of every name
// without a row; ZVI_TAG_END closes the table.
enum ZVIMetadataTag : int32_t {
    ZVI_TAG_INVALID = 0,
    ZVI_TAG_TEST_TestScalar = 2,
    ZVI_TAG_TEST_TestVector = 3,
    ZVI_TAG_TEST_TestArray = 4,
    ZVI_TAG_IMAGE_SOM = 10,
    ZVI_TAG_IMAGE_EOM = 11,
    ZVI_TAG_IMAGE_INPUT_FORMAT = 100,
    ZVI_TAG_IMAGE_CREATION_DATE = 101,
    ZVI_TAG_IMAGE_INPUT_NAME = 102,
    ZVI_TAG_IMAGE_NO_DATA_VALUE = 103,
    ZVI_TAG_IMAGE_INPUT_LUT = 104,
    ZVI_TAG_IMAGE_NO_DITHER = 105,
    ZVI_TAG_IMAGE_INPUT_FILE_SIZE = 106,
    ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW = 107,
    ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL = 108,
    ZVI_TAG_IMAGE_TARGET_COMPRESSION_RATIO = 109,
    ZVI_TAG_IMAGE_COMPRESSION_WEIGHT = 110,
    ZVI_TAG_IMAGE_COMPRESSION_KWEIGHT = 111,
    ZVI_TAG_IMAGE_COMPRESSION_GAMMA = 112,
    ZVI_TAG_IMAGE_WIDTH = 113,
    ZVI_TAG_IMAGE_HEIGHT = 114,
    ZVI_TAG_IMAGE_COMPRESSION_BLOCK_SIZE = 115,
    ZVI_TAG_IMAGE_COLOR_SCHEME = 116,
    ZVI_TAG_IMAGE_COMPRESSION_NLEV = 117,
    ZVI_TAG_IMAGE_COMPRESSION_VERSION = 118,
    ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE = 119,
    ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE = 120,
    ZVI_TAG_IMAGE_FILE_IS_LOCKED = 121,
    ZVI_TAG_IMAGE_KEY = 122,
    ZVI_TAG_IMAGE_SIGNATURE = 123,
    ZVI_TAG_IMAGE_XY_ORIGIN = 124,
    ZVI_TAG_IMAGE_Z_ORIGIN = 125,
    ZVI_TAG_IMAGE_X_RESOLUTION = 126,
    ZVI_TAG_IMAGE_Y_RESOLUTION = 127,
    ZVI_TAG_IMAGE_Z_RESOLUTION = 128,
    ZVI_TAG_IMAGE_X_ROTATION = 129,
    ZVI_TAG_IMAGE_BITS_PER_SAMPLE = 130,
    ZVI_TAG_IMAGE_HORIZONTAL_UNITS = 131,
    ZVI_TAG_IMAGE_VERTICAL_UNITS = 132,
    ZVI_TAG_IMAGE_DATA_TYPE = 133,
    ZVI_TAG_IMAGE_Z_UNITS = 134,
    ZVI_TAG_IMAGE_Y_ROTATION = 135,
    ZVI_TAG_IMAGE_WKT = 137,
    ZVI_TAG_IMAGE_ENCODING_APPLICATION = 138,
    ZVI_TAG_IMAGE_ZVI_QWRB_VERSION = 139,
    ZVI_TAG_IMAGE_MODIFICATIONS = 140,
    ZVI_TAG_IMAGE_ENCODING_COMMENT = 141,
    ZVI_TAG_IMAGE_FORMAT = 142,
    ZVI_TAG_IMAGE_QUANTIZATION_SCALE = 143,
    ZVI_TAG_IMAGE_PRINT_X_DENSITY = 144,
    ZVI_TAG_IMAGE_PRINT_Y_DENSITY = 145,
    ZVI_TAG_IMAGE_PRINT_DENSITY_UNIT = 146,
    ZVI_TAG_GEO_PCSCitationGeoKey = 200,
    ZVI_TAG_GEO_HORIZONTAL_DATUM = 201,
    ZVI_TAG_GEO_ModelTypeGeoKey = 202,
    ZVI_TAG_GEO_ProjectedCSTypeGeoKey = 203,
    ZVI_TAG_GEO_HORIZONTAL_COORDSYSTEMZONE = 204,
    ZVI_TAG_USGS_QUADCOMMENT = 300,
    ZVI_TAG_USGS_QUADRECT = 301,
    ZVI_TAG_IMG_CLASSNAME = 400,
    ZVI_TAG_IMG_HORIZONTAL_UNITS = 401,
    ZVI_TAG_IMG_TIME_STAMP = 402,
    ZVI_TAG_IMG_PROJECTION_NAME = 403,
    ZVI_TAG_IMG_PROJECTION_TYPE = 404,
    ZVI_TAG_IMG_PROJECTION_PARAMETERS = 405,
    ZVI_TAG_IMG_SPHEROID_NAME = 406,
    ZVI_TAG_IMG_BYTE_ORDER = 407,
    ZVI_TAG_IMG_SPHEROID_SEMI_MAJOR_AXIS = 408,
    ZVI_TAG_IMG_SPHEROID_SEMI_MINOR_AXIS = 409,
    ZVI_TAG_IMG_SPHEROID_ECCENTRICITY_SQUARED = 410,
    ZVI_TAG_IMG_SPHEROID_RADIUS = 411,
    ZVI_TAG_IMG_STATISTICS_MEAN = 412,
    ZVI_TAG_IMG_STATISTICS_MEDIAN = 413,
    ZVI_TAG_IMG_STATISTICS_MODE = 414,
    ZVI_TAG_IMG_STATISTICS_STDDEV = 415,
    ZVI_TAG_IMG_PROJECTION_NUMBER = 416,
    ZVI_TAG_IMG_PROJECTION_ZONE = 417,
    ZVI_TAG_ICC_Profile = 500,
    ZVI_TAG_PShop_ImageResources = 501,
    ZVI_TAG_USER_COMPANY_NAME = 600,
    ZVI_TAG_USER_COPYRIGHT = 601,
    ZVI_TAG_USER_CREDIT = 602,
    ZVI_TAG_USER_SUMMARY = 603,
    ZVI_TAG_USER_KEYWORDS = 604,
    ZVI_TAG_USER_COMMENTS = 605,
    ZVI_TAG_USER_IMAGE_ID = 606,
    ZVI_TAG_USER_IMAGING_DATE = 607,
    ZVI_TAG_USER_IMAGING_TIME = 608,
    ZVI_TAG_USER_SOURCE_DEVICE = 609,
    ZVI_TAG_USER_SCAN_INFO = 610,
    ZVI_TAG_USER_GEOGRAPHIC_LOCATION = 611,
    ZVI_TAG_ASCII_COMMENT = 700,
    ZVI_TAG_GDAL_COORDINATE_SYSTEM = 800,
    ZVI_TAG_IMAGE_STATISTICS_MIN = 900,
    ZVI_TAG_IMAGE_STATISTICS_MAX = 901,
    ZVI_TAG_IMAGE_STATISTICS_MEAN = 902,
    ZVI_TAG_IMAGE_STATISTICS_STANDARD_DEVIATION = 903,
    ZVI_TAG_UNNAMED = 1,
    ZVI_TAG_END = 10000,
};

// Display groups of tag names, chosen by prefix.
enum ZVIMetadataGroup : int32_t {
    ZVI_MD_GROUP_INVALID = 0,
    ZVI_MD_GROUP_TEST = 1,
    ZVI_MD_GROUP_CLASSICAL = 2,
    ZVI_MD_GROUP_GEOTIFF = 3,
    ZVI_MD_GROUP_USGS = 4,
    ZVI_MD_GROUP_USER = 5,
    ZVI_MD_GROUP_IMAGINE = 6,
    ZVI_MD_GROUP_NITF = 7,
    ZVI_MD_GROUP_OTHER = 8,
    ZVI_MD_GROUP_UNKNOWN = 9,
};

struct ZVIMetadataTagRow {
    int64_t number;
    const char* name;
    const char* description;
};

// The rows in table order (first match wins in every lookup).
const ZVIMetadataTagRow* zvMetadataTagTable(std::size_t* rowCount);

// Name of the first row with that number; null when no row has it.
const char* zvMetadataTagName(int32_t tag);
// Description of the first row with that number; null when no row has it.
const char* zvMetadataTagDescription(int32_t tag);
// Description of a name; null for names without a described row.
const char* zvMetadataTagDescriptionByName(const char* name);
// Number of the first row with that name; ZVI_TAG_UNNAMED when none.
[[nodiscard]] int32_t zvMetadataTagNumber(const char* name);

// "UINT8" ... "ASCII"; null for 0, 7, 8 and every other value.
const char* zvMetadataValueTypeName(int32_t valueType);
// Bytes of one element: 1, 2, 4 or 8, the size of a text pointer for ASCII,
// 0 for a value type without elements.
uint32_t zvMetadataValueTypeSize(int32_t valueType);

// True for the image key and signature: their values are never shown (a
// dump prints kZVMetadataSecretMask instead) and their bytes are wiped when
// the record is destroyed.
bool zvMetadataTagIsSecret(const char* name);
constexpr const char* kZVMetadataSecretMask = "***";

ZVIMetadataGroup zvMetadataGroupOfTagName(const char* name);
// Name of a group; null outside 0 to 9.
const char* zvMetadataGroupName(int32_t group);

} // namespace Zenvarlabs
