// Image properties kept in metadata: the codes of colour spaces and data
// types, pixel values stored as raw sample bytes, and the helpers behind the
// image-property members of ZVIMetadataAccessor / ZVIMetadataWriteAccessor.
#pragma once

#include "core/ZVIDataTypes.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVIGeoCoord;
class ZVIMetadataDatabase;
class ZVIPixel;

// The codes of "IMAGE::COLOR_SCHEME" and "IMAGE::DATA_TYPE". The lookups
// from a code return false for codes without a meaning, and to a code false
// for colour spaces and data types without one.
bool zvColorSpaceFromMetadataCode(uint32_t code, ZVIColorSpace* colorSpace);
bool zvColorSpaceToMetadataCode(ZVIColorSpace colorSpace, uint32_t* code);
bool zvDataTypeFromMetadataCode(uint32_t code, ZVIDataType* dataType);
bool zvDataTypeToMetadataCode(ZVIDataType dataType, uint32_t* code);

// Copies the values of a vector record into the pixel's samples as raw
// sample bytes, band by band, for as many bands as the record has elements.
// 50507 for a record of more than one dimension; 50021 when the record's data
// is too short for those samples (or holds texts); the pixel is unchanged then.
[[nodiscard]] int32_t zvMetadataReadPixel(const ZVIMetadataDatabase& database, int32_t tag,
                                          ZVIPixel& pixel);

// Every sample's raw value bytes, band after band; null when the array
// cannot be allocated.
std::unique_ptr<uint8_t[]> zvPixelToRawValues(const ZVIPixel& pixel);

// Bits of the integer part of the larger magnitude of the window's minimum
// and maximum; 1 below 2.
uint16_t zvPrecisionFromWindowLevel(double window, double level);

// 0 when both databases hold equal resolution, unit, sample and projection
// tags; 1 at the first difference (a tag missing from either is one).
[[nodiscard]] int32_t zvMetadataGeoEqual(const ZVIMetadataDatabase& a,
                                         const ZVIMetadataDatabase& b);

// Geographic coordinates from and to metadata. Reading: a missing tag gives
// *found = false and 0; any other failure is returned with *found unchanged.
[[nodiscard]] int32_t zvGeoCoordReadMetadata(const ZVIMetadataDatabase& database,
                                             ZVIGeoCoord& geoCoord, bool* found);
[[nodiscard]] int32_t zvGeoCoordWriteMetadata(ZVIMetadataDatabase& database,
                                              const ZVIGeoCoord& geoCoord);

} // namespace Zenvarlabs
