// A small database of typed objects lying one after another in a byte stream:
// each object is a header (its type key and data length) followed by that
// many data bytes. The database keeps one lazy proxy per object in stream
// order; an object is parsed only when somebody asks for it. A subclass
// supplies the type class, the object factory and the table-of-contents test.
#pragma once

#include "tessara/container/DBObjectProxy.h"
#include "tessara/container/TG3List.h"
#include "tessara/container/ZVIONullStream.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Zenvarlabs {

class DB : public DBProxyOwner {
public:
    // Decides whether a candidate type answers a key; the default is the key's
    // own matches.
    using Predicate = std::function<bool(const DBObjectType& key, const DBObjectType& candidate)>;
    // Receives the fraction done; its status is ignored by the write.
    using ProgressDelegate = std::function<int32_t(float fraction)>;
    // Polled after every object written; a non-zero status ends the write.
    using InterruptDelegate = std::function<int32_t()>;

    DB();
    virtual ~DB();
    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;

    // Same number of proxies and, pairwise, both objects loaded with matching
    // types. Nothing is loaded for the comparison.
    virtual bool equals(const DB& other) const;
    // readRange to the end of the stream.
    [[nodiscard]] virtual int32_t read(ZVIOStreamInf& stream);
    // Writes every object at the stream's position in proxy order; objects
    // that ask for it are written a second time once all others are written.
    [[nodiscard]] virtual int32_t write(ZVIOStreamInf& stream);
    // An empty key for readHeader.
    virtual std::unique_ptr<DBObjectType> createType() const = 0;
    // An empty object for the type, or null when the type has no object class.
    std::unique_ptr<DBObject> createObject(const DBObjectType& type) override = 0;
    virtual bool isTableOfContents(const DBObjectType& type) const = 0;

    // Registers every object from the stream's position over length bytes
    // (negative: to the end of the stream). The stream is not owned and must
    // outlive every load through the proxies. A table of contents at the
    // start lets the scan register the listed objects without reading them.
    [[nodiscard]] int32_t readRange(ZVIOStreamInf& stream, int64_t length);

    // The add operations return the new proxy, or null when an allocation
    // fails.
    DBObjectProxy* appendProxy(std::unique_ptr<DBObjectProxy> proxy);
    DBObjectProxy* addObject(std::unique_ptr<DBObject> object);
    DBObjectProxy* addStreamObject(const DBObjectType& type, ZVIOStreamInf& stream,
                                   int64_t dataOffset, uint64_t dataLength);
    DBObjectProxy* addIndirectObject(const DBObjectType& type,
                                     std::shared_ptr<DBObjectProvider> provider);
    DBObjectProxy* addIndirectStream(const DBObjectType& type,
                                     std::shared_ptr<DBStreamProvider> provider);
    // Appends a copy of every proxy of the other database; 2012 when one
    // cannot be made.
    [[nodiscard]] int32_t copyProxies(const DB& other);

    [[nodiscard]] int32_t findAll(const DBObjectType& key, TG3List<DBObjectProxy*>* found,
                                  const Predicate& predicate = {}) const;
    // The only matching proxy, or null when none or several match; 0.
    [[nodiscard]] int32_t findUnique(const DBObjectType& key, DBObjectProxy** found,
                                     const Predicate& predicate = {}) const;
    // The object of the only matching proxy, loaded; null and 0 when none or
    // several match; a load failure is returned.
    [[nodiscard]] int32_t getUniqueObject(const DBObjectType& key, const Predicate& predicate,
                                          DBObject** object);
    [[nodiscard]] int32_t getObjects(const DBObjectType& key, TG3List<DBObject*>* objects,
                                     const Predicate& predicate = {});
    [[nodiscard]] int32_t loadAll();
    // Takes the proxy out of the list and hands it to the caller; null when
    // it is not in the list.
    std::unique_ptr<DBObjectProxy> removeProxy(DBObjectProxy* proxy);

    // The table-of-contents stream, or the database's own null stream.
    ZVIOStreamInf& getTocStream() override;
    // Tells the object it lives in this database.
    void attachObject(DBObject& object) override { object.attachToDatabase(this); }
    void setTocStream(ZVIOStreamInf* stream) { tocStream_ = stream; }
    ZVIOStreamInf* getTocStreamIfSet() const { return tocStream_; }
    void setProgressDelegate(ProgressDelegate delegate) { progress_ = std::move(delegate); }
    void setInterruptDelegate(InterruptDelegate delegate) { interrupt_ = std::move(delegate); }

    size_t getNumObjects() const { return proxies_.size(); }
    DBObjectProxy* getProxy(size_t index) const { return proxies_[index].get(); }

protected:
    // Stable sort of the proxies by their types.
    void
    sortProxies(const std::function<bool(const DBObjectType& x, const DBObjectType& y)>& before);

private:
    DBObjectProxy* addProxy(const DBObjectType& type,
                            std::unique_ptr<DBObjectProxyImp> implementation);
    // Registers the objects a table of contents lists; *next is where the
    // object after the last listed one begins.
    [[nodiscard]] int32_t readTable(ZVIOStreamInf& stream, int64_t databaseStart, int64_t tableEnd,
                                    int64_t rangeEnd, int64_t* next);
    void reportProgress(float fraction) const;

    TG3List<std::unique_ptr<DBObjectProxy>> proxies_;
    ProgressDelegate progress_;
    InterruptDelegate interrupt_;
    ZVIOStreamInf* tocStream_ = nullptr;
    // Each database has its own, so that databases on different threads never
    // share a position.
    ZVIONullStream nullStream_;
};

} // namespace Zenvarlabs
