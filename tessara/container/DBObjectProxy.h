// The lazy handle of one database object: it names the object by its type key
// and knows where to get it (a stream range, memory, or a provider). The first
// request parses the object; from then on the proxy holds it.
#pragma once

#include "tessara/container/DBObject.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// What a proxy asks of the database that holds it.
class DBProxyOwner {
public:
    // An empty object for the type, or null when the type has no object class.
    virtual std::unique_ptr<DBObject> createObject(const DBObjectType& type) = 0;
    // Where the header copies of written objects go.
    virtual ZVIOStreamInf& getTocStream() = 0;
    // The object, loaded or copied by a proxy, now lives in this database.
    virtual void attachObject(DBObject& object) = 0;

protected:
    ~DBProxyOwner() = default;
};

// Where a proxy's object comes from.
class DBObjectProxyImp {
public:
    virtual ~DBObjectProxyImp() = default;

    // A copy for another proxy; null when it cannot be made.
    virtual std::unique_ptr<DBObjectProxyImp> clone() const = 0;
    // Makes the object for the proxy.
    [[nodiscard]] virtual int32_t load(DBProxyOwner& database, const DBObjectType& type,
                                       std::unique_ptr<DBObject>* object) = 0;
    // The object held in memory, or null.
    virtual DBObject* loadedObject() const { return nullptr; }
    // Writes the object's data bytes at the stream's position.
    [[nodiscard]] virtual int32_t write(DBProxyOwner& database, const DBObjectType& type,
                                        ZVIOStreamInf& stream, int64_t headerPosition) = 0;
};

// An object held in memory.
class DBObjectProxyImpObject : public DBObjectProxyImp {
public:
    explicit DBObjectProxyImpObject(std::unique_ptr<DBObject> object)
        : object_(std::move(object)) {}
    std::unique_ptr<DBObjectProxyImp> clone() const override;
    [[nodiscard]] int32_t load(DBProxyOwner& database, const DBObjectType& type,
                               std::unique_ptr<DBObject>* object) override;
    DBObject* loadedObject() const override { return object_.get(); }
    [[nodiscard]] int32_t write(DBProxyOwner& database, const DBObjectType& type,
                                ZVIOStreamInf& stream, int64_t headerPosition) override;

private:
    std::unique_ptr<DBObject> object_;
};

// An object stored in a stream range; the stream is shared, never owned.
class DBObjectProxyImpStream : public DBObjectProxyImp {
public:
    DBObjectProxyImpStream(ZVIOStreamInf& stream, int64_t dataOffset, uint64_t dataLength)
        : stream_(stream), dataOffset_(dataOffset), dataLength_(dataLength) {}
    std::unique_ptr<DBObjectProxyImp> clone() const override;
    [[nodiscard]] int32_t load(DBProxyOwner& database, const DBObjectType& type,
                               std::unique_ptr<DBObject>* object) override;
    // Copies the stored bytes.
    [[nodiscard]] int32_t write(DBProxyOwner& database, const DBObjectType& type,
                                ZVIOStreamInf& stream, int64_t headerPosition) override;

    int64_t getDataOffset() const { return dataOffset_; }
    uint64_t getDataLength() const { return dataLength_; }

private:
    ZVIOStreamInf& stream_;
    int64_t dataOffset_;
    uint64_t dataLength_;
};

// An object made on demand by a provider, which copies of the proxy share.
class DBObjectProxyImpIndirectObject : public DBObjectProxyImp {
public:
    explicit DBObjectProxyImpIndirectObject(std::shared_ptr<DBObjectProvider> provider)
        : provider_(std::move(provider)) {}
    std::unique_ptr<DBObjectProxyImp> clone() const override;
    [[nodiscard]] int32_t load(DBProxyOwner& database, const DBObjectType& type,
                               std::unique_ptr<DBObject>* object) override;
    [[nodiscard]] int32_t write(DBProxyOwner& database, const DBObjectType& type,
                                ZVIOStreamInf& stream, int64_t headerPosition) override;

private:
    std::shared_ptr<DBObjectProvider> provider_;
};

// An object whose bytes a provider writes on demand; copies share the provider.
class DBObjectProxyImpIndirectStream : public DBObjectProxyImp {
public:
    explicit DBObjectProxyImpIndirectStream(std::shared_ptr<DBStreamProvider> provider)
        : provider_(std::move(provider)) {}
    std::unique_ptr<DBObjectProxyImp> clone() const override;
    [[nodiscard]] int32_t load(DBProxyOwner& database, const DBObjectType& type,
                               std::unique_ptr<DBObject>* object) override;
    [[nodiscard]] int32_t write(DBProxyOwner& database, const DBObjectType& type,
                                ZVIOStreamInf& stream, int64_t headerPosition) override;

private:
    std::shared_ptr<DBStreamProvider> provider_;
};

class DBObjectProxy {
public:
    // Keeps a clone of the type; throws ZVUtilException(8) when it cannot.
    DBObjectProxy(DBProxyOwner& database, const DBObjectType& type,
                  std::unique_ptr<DBObjectProxyImp> implementation);
    // A copy of another proxy for this database: a stream proxy reads the same
    // bytes again, a loaded object is deep-copied. Throws ZVUtilException(8)
    // when a part cannot be copied.
    DBObjectProxy(DBProxyOwner& database, const DBObjectProxy& other);
    virtual ~DBObjectProxy() = default;
    DBObjectProxy(const DBObjectProxy&) = delete;
    DBObjectProxy& operator=(const DBObjectProxy&) = delete;

    // Both objects are loaded and this object's type matches the other's;
    // nothing is loaded by the test.
    virtual bool matches(const DBObjectProxy& other) const;
    // The object, parsed at the first request. A failed load leaves the proxy
    // as it was, so a later request tries again.
    [[nodiscard]] virtual int32_t getObject(DBObject** object);

    // First pass of a database write: header, data, length patch and the
    // header copy for the table of contents. 2025 asks for a second pass.
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream);
    // Second pass: the data again, at the data position of the first pass,
    // exactly as long as then.
    [[nodiscard]] int32_t rewrite(ZVIOStreamInf& stream);

    const DBObjectType& getType() const { return *type_; }
    DBProxyOwner& getDatabase() const { return database_; }
    DBObject* getLoadedObject() const { return implementation_->loadedObject(); }
    const DBObjectProxyImp& getImplementation() const { return *implementation_; }

private:
    DBProxyOwner& database_;
    std::unique_ptr<DBObjectType> type_;
    std::unique_ptr<DBObjectProxyImp> implementation_;
    int64_t rewritePosition_ = 0;
    int64_t firstPassLength_ = 0;
};

} // namespace Zenvarlabs
