/*
 * Stores one metadata value as a deep copy and reads it back by shape or as an integer. Every
 * constructor goes through setContents, which checks shape and size before it fills the members
 * and hands ASCII values to copyTexts. Numeric elements sit in data_, texts in textBlock_ with
 * their pointers in texts_, and the value type decides which of them the getters read. After
 * construction the contents change only by assignment, and the destructor wipes them if the tag
 * name is a secret one.
 */
#include "metadata/ZVIMetadataRecord.h"

#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstring>
#include <limits>
#include <new>
#include <string.h>

namespace Zenvarlabs {

namespace {

// Runs in the initialiser list, so an unlisted number such as 136 throws before any member is
// built.
const char* tagNameOrThrow(ZVIMetadataTag tag) {
    const char* name = zvMetadataTagName(tag);
    if (name == nullptr) {
        throw ZVUtilException(ZVI_STS_Metadata_TagNotFound);
    }
    return name;
}

// Multiplies in 64 bits but stops once the product would pass the uint32 range, returning the
// uint64 maximum as a mark that no size check accepts. {3, 4} gives 12; for {65536, 65536} the
// second step finds 65536 > 4294967295 / 65536 = 65535 and returns the mark.
uint64_t productOf(const std::vector<uint32_t>& dims) {
    uint64_t product = 1;
    for (uint32_t dim : dims) {
        // Also keeps the division below from dividing by zero.
        if (dim == 0) {
            return 0;
        }
        if (product > std::numeric_limits<uint32_t>::max() / dim) {
            return std::numeric_limits<uint64_t>::max();
        }
        product *= dim;
    }
    return product;
}

// Copies the bytes out instead of casting the pointer, because data_ is a plain byte buffer and
// not an array of T.
template <typename T>
[[nodiscard]] int32_t widen(const void* data) {
    T value;
    std::memcpy(&value, data, sizeof(value));
    return static_cast<int32_t>(value);
}

} // namespace

// Zero dimensions make setContents choose the shape {1}.
ZVIMetadataRecord::ZVIMetadataRecord(const char* tagName, ZVIMetadataValueType valueType,
                                     const void* value)
    : ZVIMetadataRecord(tagName, valueType, value, 0, nullptr) {}

// The address of the parameter is enough here, since setContents copies the dimensions before the
// call ends.
ZVIMetadataRecord::ZVIMetadataRecord(const char* tagName, ZVIMetadataValueType valueType,
                                     const void* values, uint32_t count)
    : ZVIMetadataRecord(tagName, valueType, values, 1, &count) {}

ZVIMetadataRecord::ZVIMetadataRecord(const char* tagName, ZVIMetadataValueType valueType,
                                     const void* values, uint32_t numDims, const uint32_t* dims)
    : valueType_(valueType) {
    setContents(tagName, values, numDims, dims);
}

ZVIMetadataRecord::ZVIMetadataRecord(ZVIMetadataTag tag, ZVIMetadataValueType valueType,
                                     const void* value)
    : ZVIMetadataRecord(tagNameOrThrow(tag), valueType, value) {}

ZVIMetadataRecord::ZVIMetadataRecord(ZVIMetadataTag tag, ZVIMetadataValueType valueType,
                                     const void* values, uint32_t count)
    : ZVIMetadataRecord(tagNameOrThrow(tag), valueType, values, count) {}

ZVIMetadataRecord::ZVIMetadataRecord(ZVIMetadataTag tag, ZVIMetadataValueType valueType,
                                     const void* values, uint32_t numDims, const uint32_t* dims)
    : ZVIMetadataRecord(tagNameOrThrow(tag), valueType, values, numDims, dims) {}

// A memberwise copy would leave texts_ pointing into the other record's block, so the values go
// through setContents, which builds a block and pointers of its own. An empty record passes null
// values, which is accepted for a count of 0.
ZVIMetadataRecord::ZVIMetadataRecord(const ZVIMetadataRecord& other)
    : valueType_(other.valueType_) {
    setContents(other.name_.c_str(), other.getArrayData(nullptr, nullptr), other.getNumDims(),
                other.getDims());
}

ZVIMetadataRecord::~ZVIMetadataRecord() {
    wipeIfSecret();
}

// Must run while name_ still belongs to the stored values, because the name alone decides. texts_
// holds just pointers, so it is not cleared.
void ZVIMetadataRecord::wipeIfSecret() {
    if (zvMetadataTagIsSecret(name_.c_str())) {
        // explicit_bzero is not optimised away like a plain memset before free.
        // An empty vector's data() may be null, which explicit_bzero must not get.
        if (!data_.empty()) {
            explicit_bzero(data_.data(), data_.size());
        }
        if (!textBlock_.empty()) {
            explicit_bzero(textBlock_.data(), textBlock_.size());
        }
    }
}

ZVIMetadataRecord& ZVIMetadataRecord::operator=(const ZVIMetadataRecord& other) {
    if (this != &other) {
        // Copying first means a throw leaves this record unchanged. After the swaps the local
        // holds the old name together with the old values, so its destructor wipes them if that
        // name was secret. Swapped vectors keep their buffers, so the text pointers stay valid.
        ZVIMetadataRecord copy(other);
        name_.swap(copy.name_);
        valueType_ = copy.valueType_;
        dims_.swap(copy.dims_);
        data_.swap(copy.data_);
        textBlock_.swap(copy.textBlock_);
        texts_.swap(copy.texts_);
    }
    return *this;
}

void ZVIMetadataRecord::setContents(const char* tagName, const void* values, uint32_t numDims,
                                    const uint32_t* dims) {
    if (numDims > 0 && dims == nullptr) {
        throw ZVUtilException(ZVI_STS_BadParameter);
    }
    try {
        // Name and shape are built as locals, and the members are touched only after the checks
        // below have passed.
        std::string name(tagName != nullptr ? tagName : "");
        // No dimensions makes a scalar: only the first value is kept.
        std::vector<uint32_t> shape =
            numDims == 0 ? std::vector<uint32_t>{1} : std::vector<uint32_t>(dims, dims + numDims);
        const uint64_t count = productOf(shape);
        const uint64_t elementSize = zvMetadataValueTypeSize(valueType_);
        // Dividing the limit avoids an overflow in the product: for 8-byte elements the largest
        // accepted count is 4294967295 / 8 = 536870911. For ASCII this bounds the pointer array,
        // not the text lengths.
        if (elementSize != 0 && count > std::numeric_limits<uint32_t>::max() / elementSize) {
            throw ZVUtilException(ZVI_STS_OutOfMemory);
        }
        // Null values are fine when nothing will be read: a zero dimension, or a type whose
        // element size is 0. Such a record keeps its name and shape but holds no data.
        if (elementSize != 0 && count != 0 && values == nullptr) {
            throw ZVUtilException(ZVI_STS_BadParameter);
        }
        name_.swap(name);
        dims_.swap(shape);
        data_.clear();
        textBlock_.clear();
        texts_.clear();
        if (valueType_ == ZVI_MD_ASCII) {
            copyTexts(static_cast<const char* const*>(values), count);
        } else if (elementSize != 0) {
            const auto* bytes = static_cast<const uint8_t*>(values);
            data_.assign(bytes, bytes + count * elementSize);
        }
    } catch (const std::bad_alloc&) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

// Lays the texts end to end in two passes, first the offsets and then the bytes. For "ab", null,
// "c" the offsets are 0, 3 and 4 and the total is 6; the null entry becomes an empty text, so no
// stored pointer is null.
void ZVIMetadataRecord::copyTexts(const char* const* texts, std::size_t count) {
    std::vector<std::size_t> offsets(count);
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        offsets[i] = total;
        total += (texts[i] != nullptr ? std::strlen(texts[i]) : 0) + 1;
    }
    // The zero fill supplies each terminating NUL, so only the characters are copied below.
    std::vector<char> block(total, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        if (texts[i] != nullptr) {
            std::memcpy(block.data() + offsets[i], texts[i], std::strlen(texts[i]));
        }
    }
    // Pointers are taken only now that the block has its final size, as a reallocation would
    // invalidate them.
    std::vector<const char*> pointers(count);
    for (std::size_t i = 0; i < count; ++i) {
        pointers[i] = block.data() + offsets[i];
    }
    // Moving a vector keeps its buffer, so the pointers stay valid.
    textBlock_ = std::move(block);
    texts_ = std::move(pointers);
}

const void* ZVIMetadataRecord::getArrayData(uint32_t* numDims, const uint32_t** dims) const {
    if (numDims != nullptr) {
        *numDims = getNumDims();
    }
    if (dims != nullptr) {
        *dims = dims_.data();
    }
    if (valueType_ == ZVI_MD_ASCII) {
        return texts_.empty() ? nullptr : texts_.data();
    }
    return data_.empty() ? nullptr : data_.data();
}

// For ASCII the result points to the one text pointer, not to the characters.
const void* ZVIMetadataRecord::getScalarData() const {
    return isScalar() ? getArrayData(nullptr, nullptr) : nullptr;
}

const void* ZVIMetadataRecord::getVectorData(uint32_t* count) const {
    if (!isVector()) {
        return nullptr;
    }
    if (count != nullptr) {
        *count = dims_[0];
    }
    return getArrayData(nullptr, nullptr);
}

uint32_t ZVIMetadataRecord::getElementCount() const {
    // setContents refused every shape whose product does not fit.
    return static_cast<uint32_t>(productOf(dims_));
}

// ASCII counts pointers, not characters: two texts take 16 bytes where pointers have 8, whatever
// their length.
uint32_t ZVIMetadataRecord::getDataSize() const {
    return zvMetadataValueTypeSize(valueType_) * getElementCount();
}

// A UINT32 scalar named IMAGE::WIDTH takes 4 bytes of data, 4 for its one dimension, 12 for the
// name and 9 more, 29 in all.
uint32_t ZVIMetadataRecord::getSerializedSize() const {
    uint64_t size = 0;
    if (valueType_ == ZVI_MD_ASCII) {
        for (const char* text : texts_) {
            size += std::strlen(text) + 1;
        }
    } else {
        size += data_.size();
    }
    size += 4 * static_cast<uint64_t>(dims_.size()) + name_.size() + 9;
    return static_cast<uint32_t>(size);
}

int32_t ZVIMetadataRecord::getTagNumber() const {
    return zvMetadataTagNumber(name_.c_str());
}

// Writes *value only on success. The scalar check comes first, so for the integer types below
// data_ holds exactly one element; for other types data may be null, but the default case returns
// before it is read. A UINT32 of 4000000000 comes out as -294967296.
int32_t ZVIMetadataRecord::getIntValue(int32_t* value) const {
    if (!isScalar()) {
        return zvMetadataFail(ZVI_STS_Metadata_UnexpectedValueCount);
    }
    const void* data = data_.data();
    int32_t widened = 0;
    switch (valueType_) {
    case ZVI_MD_UINT8:
        widened = widen<uint8_t>(data);
        break;
    case ZVI_MD_SINT8:
        widened = widen<int8_t>(data);
        break;
    case ZVI_MD_UINT16:
        widened = widen<uint16_t>(data);
        break;
    case ZVI_MD_SINT16:
        widened = widen<int16_t>(data);
        break;
    case ZVI_MD_UINT32:
        widened = widen<uint32_t>(data);
        break;
    case ZVI_MD_SINT32:
        widened = widen<int32_t>(data);
        break;
    default:
        return zvMetadataFail(ZVI_STS_Core_DataTypeMismatch);
    }
    *value = widened;
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
