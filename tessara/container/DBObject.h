// The abstract parts of the object database: the type key that reads and
// writes an object's header, the stored object that parses and writes its
// data, and the providers that make objects or their bytes on demand.
#pragma once

#include "support/ZVIOStream.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class DB;

// A data length with every bit set: the object's data runs to the end of the
// stream.
constexpr uint64_t kDBLengthToEnd = UINT64_MAX;

class DBObjectType {
public:
    virtual ~DBObjectType() = default;

    virtual std::unique_ptr<DBObjectType> clone() const = 0;
    virtual bool matches(const DBObjectType& other) const = 0;
    // Reads one header at the stream's position.
    [[nodiscard]] virtual int32_t readHeader(ZVIOStreamInf& stream, uint64_t* dataLength) = 0;
    // Overwrites the length field of a header written earlier; the stream's
    // position is kept.
    [[nodiscard]] virtual int32_t patchLength(ZVIOStreamInf& stream, int64_t lengthPosition,
                                              uint64_t length) const = 0;
    // Writes the header with a placeholder length and gives the position of
    // its length field.
    [[nodiscard]] virtual int32_t writeHeader(ZVIOStreamInf& stream,
                                              int64_t* lengthPosition) const = 0;
};

class DBObject {
public:
    // Keeps a clone of the type; throws ZVUtilException(8) when it cannot.
    explicit DBObject(const DBObjectType& type);
    virtual ~DBObject() = default;
    DBObject(const DBObject&) = delete;
    DBObject& operator=(const DBObject&) = delete;

    const DBObjectType& getDBType() const { return *type_; }

    virtual bool matchesType(const DBObject& other) const { return type_->matches(*other.type_); }
    // A deep copy, or null when it cannot be made.
    virtual std::unique_ptr<DBObject> clone() const = 0;
    // Parses the data that starts at the stream's position; dataLength bytes
    // belong to the object (kDBLengthToEnd: the rest of the stream).
    [[nodiscard]] virtual int32_t read(ZVIOStreamInf& stream, uint64_t dataLength) = 0;
    // Writes the data at the stream's position.
    [[nodiscard]] virtual int32_t write(ZVIOStreamInf& stream, int64_t headerPosition) = 0;

    // The object now lives in this database (made for it, or copied into it).
    virtual void attachToDatabase(DB* /*database*/) {}
    // A database write is about to start; state of an earlier write is dropped.
    virtual void beginDatabaseWrite() {}

private:
    std::unique_ptr<DBObjectType> type_;
};

// Makes an object on demand.
class DBObjectProvider {
public:
    virtual ~DBObjectProvider() = default;
    [[nodiscard]] virtual int32_t createObject(const DBObjectType& type,
                                               std::unique_ptr<DBObject>* object) = 0;
};

// Writes an object's data bytes on demand at the stream's position.
class DBStreamProvider {
public:
    virtual ~DBStreamProvider() = default;
    [[nodiscard]] virtual int32_t writeTo(ZVIOStreamInf& stream) = 0;
};

} // namespace Zenvarlabs
