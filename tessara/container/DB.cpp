/*
 * Keeps an ordered list of proxies for typed objects and moves it from and to streams. Reading
 * walks the object headers, registers a stream proxy for each object with the offset and length of
 * its data, and skips the data itself; objects are obtained later through their proxies. A table
 * of contents lets the scan register the objects it lists without visiting their headers. Writing
 * goes through the list in order and then returns to the entries that asked for a rewrite.
 * Additions end in appendProxy, which hands out plain pointers while the database keeps ownership.
 */
#include "tessara/container/DB.h"

#include "support/ZVStatusData.h"
#include "tessara/common/TG3KernelStatus.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

// The position of a stream, or the failure the read loop reports for it.
[[nodiscard]] int32_t positionOf(ZVIOStreamInf& stream, int64_t* position) {
    *position = stream.tell();
    // The stream's own error is preferred when it has one; the general read error stands in
    // otherwise, so a negative position cannot pass as success.
    if (*position >= 0) {
        return 0;
    }
    const int32_t status = stream.getLastError();
    return status != 0 ? status : zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
}

// Whatever status the stream gives for a failed seek, callers see it as a read error.
[[nodiscard]] int32_t seekTo(ZVIOStreamInf& stream, int64_t position) {
    const int32_t status = stream.seek(position, ZVIO_SEEK_START);
    return status != 0 ? zvTG3Fail(ZVI_STS_TessaraKernel_ReadError) : 0;
}

// Lengths that pass, apart from the to-end value, fit in int64_t, which the casts in the scan and
// in readTable rely on.
bool isUsableLength(uint64_t length) {
    return length == kDBLengthToEnd || length <= static_cast<uint64_t>(INT64_MAX);
}

// Reads one header that must end by `limit`; *after is the position behind
// it. Data lengths from 2^63 up (other than the to-end value) would move the
// scan backwards and are refused.
[[nodiscard]] int32_t readHeaderWithin(const DB& database, ZVIOStreamInf& stream, int64_t limit,
                                       std::unique_ptr<DBObjectType>* type, uint64_t* dataLength,
                                       int64_t* after) {
    *type = database.createType();
    int32_t status = (*type)->readHeader(stream, dataLength);
    if (status == 0) {
        status = positionOf(stream, after);
    }
    // The header is checked after it has been read, because its size is known only from where the
    // stream then stands. One that crosses the limit is refused, so callers can subtract the new
    // position from the limit without going negative.
    if (status == 0 && (*after > limit || !isUsableLength(*dataLength))) {
        status = zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    return status;
}

} // namespace

DB::DB() {
    (void)nullStream_.open(); // a null stream always opens
}

DB::~DB() {
    // Objects may still look at the database while they go.
    proxies_.clear();
}

// The comparison goes by position: the same objects in another order make two databases unequal.
bool DB::equals(const DB& other) const {
    if (proxies_.size() != other.proxies_.size()) {
        return false;
    }
    for (size_t i = 0; i < proxies_.size(); ++i) {
        if (!proxies_[i]->matches(*other.proxies_[i])) {
            return false;
        }
    }
    return true;
}

int32_t DB::read(ZVIOStreamInf& stream) {
    return readRange(stream, -1);
}

// A negative length means up to the end of the stream. Objects are added to those already in the
// list, and the ones registered before a failure stay there. On success the stream stands at the
// end of the range.
int32_t DB::readRange(ZVIOStreamInf& stream, int64_t length) {
    try {
        const int64_t start = stream.tell();
        if (start < 0) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
        }
        int64_t rangeEnd = 0;
        if (length < 0) {
            // The end is found by seeking there, so the stream must be put back at the start
            // before the first header is read.
            if (stream.seek(0, ZVIO_SEEK_END) != 0 || (rangeEnd = stream.tell()) < 0 ||
                stream.seek(start, ZVIO_SEEK_START) != 0 || rangeEnd < start) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
            }
        } else {
            // Checked by subtraction, since start + length itself could overflow.
            if (length > INT64_MAX - start) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
            }
            rangeEnd = start + length;
        }

        int64_t position = start;
        while (position < rangeEnd) {
            std::unique_ptr<DBObjectType> type;
            uint64_t dataLength = 0;
            int64_t after = 0;
            int32_t status = readHeaderWithin(*this, stream, rangeEnd, &type, &dataLength, &after);
            if (status != 0) {
                return status;
            }
            // The proxy gets the position behind the header, where the object's data begins. The
            // table of contents is registered like any other object before its entries are read.
            if (addStreamObject(*type, stream, after, dataLength) == nullptr) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
            }
            const uint64_t roomAfterHeader = static_cast<uint64_t>(rangeEnd - after);

            if (isTableOfContents(*type)) {
                // The table is the object's data after its own 4 bytes: one
                // header copy per object, from the database start on.
                if (dataLength == kDBLengthToEnd || dataLength > roomAfterHeader ||
                    dataLength < 4) {
                    return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
                }
                const int64_t tableEnd = after + static_cast<int64_t>(dataLength);
                status = seekTo(stream, after + 4);
                if (status == 0) {
                    status = readTable(stream, start, tableEnd, rangeEnd, &position);
                }
                if (status != 0) {
                    return status;
                }
                // A table that does not reach past itself would send the scan
                // back to objects it has passed.
                if (position < tableEnd) {
                    return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
                }
            } else if (dataLength == kDBLengthToEnd || dataLength > roomAfterHeader) {
                // The last object: it runs to (or, truncated, past) the end.
                position = rangeEnd;
            } else {
                position = after + static_cast<int64_t>(dataLength);
            }
            // Needed for each kind of object: reading a header leaves the stream at the data, and
            // reading a table leaves it behind the last header copy, not behind the last listed
            // object.
            status = seekTo(stream, position);
            if (status != 0) {
                return status;
            }
        }
        return 0;
    } catch (...) {
        return zvTG3FailFromException();
    }
}

// Two positions advance together: copyStart over the header copies in the table, and run over the
// places of the listed objects in the database. *next receives the end of the last listed object,
// where the scan goes on.
int32_t DB::readTable(ZVIOStreamInf& stream, int64_t databaseStart, int64_t tableEnd,
                      int64_t rangeEnd, int64_t* next) {
    // Example with start 0, 24-byte headers and a leading table listing itself and one object of
    // 200 bytes. The table's data is 4 + 48 = 52 bytes, from 24 to 76. Its own copy puts run at
    // 24, not beyond the read position 52, so it is skipped and run becomes 76. The second copy
    // puts run at 76 + 24 = 100, beyond 76, so the object is registered at 100 and *next is 300.
    int64_t run = databaseStart;
    int64_t copyStart = 0;
    int32_t status = positionOf(stream, &copyStart);
    while (status == 0 && copyStart < tableEnd) {
        std::unique_ptr<DBObjectType> type;
        uint64_t dataLength = 0;
        int64_t after = 0;
        status = readHeaderWithin(*this, stream, tableEnd, &type, &dataLength, &after);
        if (status != 0) {
            return status;
        }
        // The listed object's header is as long as its copy.
        run += after - copyStart;
        // Tested before the room is computed, because a negative difference would turn into a huge
        // unsigned value.
        if (run > rangeEnd) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
        }
        const uint64_t room = static_cast<uint64_t>(rangeEnd - run);
        if (dataLength != kDBLengthToEnd && dataLength > room) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
        }
        // Objects at or before the read position (the table's own object)
        // are registered already.
        if (run > after && addStreamObject(*type, stream, run, dataLength) == nullptr) {
            return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
        }
        // An object that runs to the end leaves no place for another. A further entry with a
        // non-empty header would push run past the range and fail.
        run = dataLength == kDBLengthToEnd ? rangeEnd : run + static_cast<int64_t>(dataLength);
        copyStart = after;
    }
    *next = run;
    return status;
}

void DB::reportProgress(float fraction) const {
    if (progress_) {
        // Progress only shows; the interrupt delegate is what stops a write.
        (void)progress_(fraction);
    }
}

// Works in three passes: prepare the loaded objects, write the entries in order, then rewrite the
// deferred ones. A failure or an interrupt returns at once and leaves what has been written in the
// stream.
int32_t DB::write(ZVIOStreamInf& stream) {
    try {
        for (auto& proxy : proxies_) {
            // A table copied as it was would list the headers of the file it
            // came from, not those written now: it is always built afresh.
            DBObject* object = proxy->getLoadedObject();
            if (object == nullptr && isTableOfContents(proxy->getType())) {
                const int32_t status = proxy->getObject(&object);
                if (status != 0) {
                    return status;
                }
            }
            // Each object loaded by now is told of the write before the first byte goes out.
            // Entries without a loaded object are left as they are.
            if (object != nullptr) {
                object->beginDatabaseWrite();
            }
        }
        // The divisions happen only inside the loops, so an empty database does not divide by zero
        // and just reports 1.
        const auto total = static_cast<float>(proxies_.size());
        float done = 0.0f;
        TG3List<DBObjectProxy*> deferred;
        for (auto& proxy : proxies_) {
            reportProgress(done / total);
            const int32_t status = proxy->write(stream);
            // Not a failure: the entry is put aside until the others have been written, and it
            // counts as done only after its rewrite. With four entries of which the second is
            // deferred, the reports are 0, 0.25, 0.25, 0.5, then 0.75 for the rewrite and 1 at the
            // end.
            if (status == ZVI_STS_TessaraKernel_NeedsRewrite) {
                deferred.push_back(proxy.get());
            } else if (status != 0) {
                return status;
            } else {
                done += 1.0f;
            }
            // Asked after each entry, deferred ones included; a status other than 0 stops the
            // write and is returned unchanged.
            if (interrupt_) {
                const int32_t interruptStatus = interrupt_();
                if (interruptStatus != 0) {
                    return interruptStatus;
                }
            }
        }
        for (DBObjectProxy* proxy : deferred) {
            reportProgress(done / total);
            const int32_t status = proxy->rewrite(stream);
            // A second request for a rewrite is not deferred again but returned like any other
            // failure.
            if (status != 0) {
                return status;
            }
            if (interrupt_) {
                const int32_t interruptStatus = interrupt_();
                if (interruptStatus != 0) {
                    return interruptStatus;
                }
            }
            done += 1.0f;
        }
        reportProgress(1.0f);
        return 0;
    } catch (...) {
        return zvTG3FailFromException();
    }
}

// The returned pointer stays valid while the list grows or is sorted, because the list holds
// owning pointers and only those move. It ends with the entry or with the database. On failure the
// proxy passed in is destroyed.
DBObjectProxy* DB::appendProxy(std::unique_ptr<DBObjectProxy> proxy) {
    if (!proxy) {
        return nullptr;
    }
    try {
        proxies_.push_back(std::move(proxy));
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
    return proxies_.back().get();
}

DBObjectProxy* DB::addProxy(const DBObjectType& type,
                            std::unique_ptr<DBObjectProxyImp> implementation) {
    // The callers allocate with nothrow and pass the result on unchecked, so a failed allocation
    // is caught here.
    if (!implementation) {
        return nullptr;
    }
    try {
        return appendProxy(std::make_unique<DBObjectProxy>(*this, type, std::move(implementation)));
    } catch (...) {
        // Null says only that it failed; the record says why.
        (void)zvTG3FailFromException();
        return nullptr;
    }
}

DBObjectProxy* DB::addObject(std::unique_ptr<DBObject> object) {
    if (!object) {
        return nullptr;
    }
    // Kept because the object is moved into its holder below, while its type and the later
    // attachment still need it.
    DBObject* raw = object.get();
    const DBObjectType& type = raw->getDBType();
    std::unique_ptr<DBObjectProxyImp> held(new (std::nothrow)
                                               DBObjectProxyImpObject(std::move(object)));
    DBObjectProxy* proxy = addProxy(type, std::move(held));
    // Attached only once the list holds it. On failure the object has already been destroyed with
    // its holder, so raw must not be used.
    if (proxy != nullptr) {
        raw->attachToDatabase(this);
    }
    return proxy;
}

DBObjectProxy* DB::addStreamObject(const DBObjectType& type, ZVIOStreamInf& stream,
                                   int64_t dataOffset, uint64_t dataLength) {
    return addProxy(type,
                    std::unique_ptr<DBObjectProxyImp>(
                        new (std::nothrow) DBObjectProxyImpStream(stream, dataOffset, dataLength)));
}

DBObjectProxy* DB::addIndirectObject(const DBObjectType& type,
                                     std::shared_ptr<DBObjectProvider> provider) {
    return addProxy(type, std::unique_ptr<DBObjectProxyImp>(new (
                              std::nothrow) DBObjectProxyImpIndirectObject(std::move(provider))));
}

DBObjectProxy* DB::addIndirectStream(const DBObjectType& type,
                                     std::shared_ptr<DBStreamProvider> provider) {
    return addProxy(type, std::unique_ptr<DBObjectProxyImp>(new (
                              std::nothrow) DBObjectProxyImpIndirectStream(std::move(provider))));
}

// Appends in the other database's order behind the existing entries. Copies made before a failure
// remain.
int32_t DB::copyProxies(const DB& other) {
    try {
        for (const auto& proxy : other.proxies_) {
            if (appendProxy(std::make_unique<DBObjectProxy>(*this, *proxy)) == nullptr) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
            }
        }
        return 0;
    } catch (...) {
        return zvTG3FailFromException();
    }
}

// Adds to the list without emptying it first. A predicate, when given, replaces the key's own
// matching and receives the key as its first argument.
int32_t DB::findAll(const DBObjectType& key, TG3List<DBObjectProxy*>* found,
                    const Predicate& predicate) const {
    for (const auto& proxy : proxies_) {
        const bool hit =
            predicate ? predicate(key, proxy->getType()) : key.matches(proxy->getType());
        if (hit) {
            found->push_back(proxy.get());
        }
    }
    return 0;
}

int32_t DB::findUnique(const DBObjectType& key, DBObjectProxy** found,
                       const Predicate& predicate) const {
    *found = nullptr;
    int matches = 0;
    for (const auto& proxy : proxies_) {
        const bool hit =
            predicate ? predicate(key, proxy->getType()) : key.matches(proxy->getType());
        if (hit) {
            ++matches;
            *found = proxy.get();
        }
    }
    // No match and several matches look alike to the caller: a null proxy with status 0.
    if (matches != 1) {
        *found = nullptr;
    }
    return 0;
}

int32_t DB::getUniqueObject(const DBObjectType& key, const Predicate& predicate,
                            DBObject** object) {
    *object = nullptr;
    DBObjectProxy* proxy = nullptr;
    if (const int32_t status = findUnique(key, &proxy, predicate); status != 0) {
        return status;
    }
    // Status 0 can therefore come with a null object when the key has no unique match, so callers
    // must test both.
    return proxy != nullptr ? proxy->getObject(object) : 0;
}

// Objects obtained before a failure stay in the caller's list.
int32_t DB::getObjects(const DBObjectType& key, TG3List<DBObject*>* objects,
                       const Predicate& predicate) {
    try {
        TG3List<DBObjectProxy*> found;
        if (const int32_t status = findAll(key, &found, predicate); status != 0) {
            return status;
        }
        for (DBObjectProxy* proxy : found) {
            DBObject* object = nullptr;
            const int32_t status = proxy->getObject(&object);
            if (status != 0) {
                return status;
            }
            objects->push_back(object);
        }
        return 0;
    } catch (...) {
        return zvTG3FailFromException();
    }
}

// Stops at the first object that fails, leaving the later ones unrequested.
int32_t DB::loadAll() {
    for (auto& proxy : proxies_) {
        DBObject* object = nullptr;
        const int32_t status = proxy->getObject(&object);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

std::unique_ptr<DBObjectProxy> DB::removeProxy(DBObjectProxy* proxy) {
    for (auto it = proxies_.begin(); it != proxies_.end(); ++it) {
        if (it->get() == proxy) {
            // Ownership is taken out before the erase, which would otherwise destroy the proxy.
            // The caller then owns it; a pointer that is not in the list gives null.
            std::unique_ptr<DBObjectProxy> removed = std::move(*it);
            proxies_.erase(it);
            return removed;
        }
    }
    return nullptr;
}

void DB::sortProxies(
    const std::function<bool(const DBObjectType& x, const DBObjectType& y)>& before) {
    // The sort is stable, so entries that compare equal keep their order. As write follows the
    // list, this also sets the order in the file; before must be a strict ordering.
    std::stable_sort(proxies_.begin(), proxies_.end(),
                     [&before](const std::unique_ptr<DBObjectProxy>& x,
                               const std::unique_ptr<DBObjectProxy>& y) {
                         return before(x->getType(), y->getType());
                     });
}

// Without a table stream, callers get the null stream opened in the constructor and need no test
// of their own.
ZVIOStreamInf& DB::getTocStream() {
    return tocStream_ != nullptr ? *tocStream_ : nullStream_;
}

} // namespace Zenvarlabs
