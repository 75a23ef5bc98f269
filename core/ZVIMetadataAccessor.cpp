/*
 * Reads and replaces metadata records through a database object, reporting problems as status
 * codes. Reads first look a record up by tag number or name, then examine the record only if the
 * lookup succeeded. Writes drop an existing record of the same name before adding the new one. Two
 * conversions translate between pixel data types and metadata value types.
 */
#include "core/ZVIMetadataAccessor.h"

#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

// Covers eight numeric types; zvMetadataValueTypeToDataType is the exact inverse for them. Other
// input gives ZVI_MD_NO_TYPE, so callers have to be ready for that value.
ZVIMetadataValueType zvDataTypeToMetadataValueType(ZVIDataType dataType) {
    switch (dataType) {
    case ZVI_DATATYPE_UINT8:
        return ZVI_MD_UINT8;
    case ZVI_DATATYPE_SINT8:
        return ZVI_MD_SINT8;
    case ZVI_DATATYPE_UINT16:
        return ZVI_MD_UINT16;
    case ZVI_DATATYPE_SINT16:
        return ZVI_MD_SINT16;
    case ZVI_DATATYPE_UINT32:
        return ZVI_MD_UINT32;
    case ZVI_DATATYPE_SINT32:
        return ZVI_MD_SINT32;
    case ZVI_DATATYPE_FLOAT32:
        return ZVI_MD_FLOAT32;
    case ZVI_DATATYPE_FLOAT64:
        return ZVI_MD_FLOAT64;
    default:
        return ZVI_MD_NO_TYPE;
    }
}

// Takes a plain int32_t, so a value outside the enumeration is possible and ends in
// ZVI_DATATYPE_NONE.
ZVIDataType zvMetadataValueTypeToDataType(int32_t valueType) {
    switch (valueType) {
    case ZVI_MD_UINT8:
        return ZVI_DATATYPE_UINT8;
    case ZVI_MD_SINT8:
        return ZVI_DATATYPE_SINT8;
    case ZVI_MD_UINT16:
        return ZVI_DATATYPE_UINT16;
    case ZVI_MD_SINT16:
        return ZVI_DATATYPE_SINT16;
    case ZVI_MD_UINT32:
        return ZVI_DATATYPE_UINT32;
    case ZVI_MD_SINT32:
        return ZVI_DATATYPE_SINT32;
    case ZVI_MD_FLOAT32:
        return ZVI_DATATYPE_FLOAT32;
    case ZVI_MD_FLOAT64:
        return ZVI_DATATYPE_FLOAT64;
    default:
        return ZVI_DATATYPE_NONE;
    }
}

ZVIMetadataAccessor::Fetched ZVIMetadataAccessor::fetch(int32_t tag) const {
    // The record starts out null and may be used only after the status has been checked, as the
    // callers below do.
    Fetched fetched{0, nullptr};
    fetched.status = database_->getRecordByTag(tag, &fetched.record);
    return fetched;
}

ZVIMetadataAccessor::Fetched ZVIMetadataAccessor::fetchNamed(const char* tagName) const {
    Fetched fetched{0, nullptr};
    fetched.status = database_->getRecord(tagName, &fetched.record);
    return fetched;
}

int32_t ZVIMetadataAccessor::checkRecord(const Fetched& fetched, ZVIMetadataValueType valueType,
                                         bool scalarOnly, const void** data, uint32_t* count) {
    // Must come first, since the record is dereferenced right after it. The lookup's own status is
    // passed on unchanged.
    if (fetched.status != ZVI_STS_Success) {
        return fetched.status;
    }
    const ZVIMetadataRecord& record = *fetched.record;
    // The type has to match exactly; no conversion is attempted, so a UINT16 record is refused
    // where UINT32 is asked for.
    if (record.getValueType() != valueType) {
        return zvMetadataFail(ZVI_STS_Core_DataTypeMismatch);
    }
    // scalarOnly selects which shape is demanded: a scalar when set, a vector otherwise. The
    // outputs are written only after both checks have passed.
    if (scalarOnly ? !record.isScalar() : !record.isVector()) {
        return zvMetadataFail(ZVI_STS_Metadata_UnexpectedValueCount);
    }
    *data = record.getVectorData(count);
    return ZVI_STS_Success;
}

int32_t ZVIMetadataAccessor::getInt(int32_t tag, int32_t* value) const {
    Fetched fetched = fetch(tag);
    if (fetched.status != ZVI_STS_Success) {
        return fetched.status;
    }
    // Unlike checkRecord, no value type is compared here; the outcome is whatever the record's
    // getIntValue reports.
    return fetched.record->getIntValue(value);
}

int32_t ZVIMetadataAccessor::getIntNamed(const char* tagName, int32_t* value) const {
    Fetched fetched = fetchNamed(tagName);
    if (fetched.status != ZVI_STS_Success) {
        return fetched.status;
    }
    return fetched.record->getIntValue(value);
}

int32_t ZVIMetadataWriteAccessor::replace(const char* tagName, ZVIMetadataValueType valueType,
                                          const void* values, uint32_t numDims,
                                          const uint32_t* dims) {
    // Tested before the name is used for the lookup, and reported as a tag that was not found.
    if (tagName == nullptr) {
        return zvMetadataFail(ZVI_STS_Metadata_TagNotFound);
    }
    // Absence is no error: the setter adds the record either way.
    if (target_->hasRecord(tagName)) {
        // Cannot fail: the record is there.
        (void)target_->removeRecord(tagName);
    }
    // Building or adding the record may throw; both handlers turn the exception into a status, so
    // callers have just the return value to check.
    try {
        const ZVIMetadataRecord record(tagName, valueType, values, numDims, dims);
        return target_->add(record);
    } catch (const ZVUtilException& e) {
        return zvMetadataFail(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
}

int32_t ZVIMetadataWriteAccessor::removeTags(const int32_t* tags, std::size_t count) {
    // Pointer and count are passed on as one range, so tags must point at count readable entries.
    return target_->removeRecordsByTag({tags, count});
}

} // namespace Zenvarlabs
