/*
 * Turns an entry of the object database into a parsed object on request, and writes entries out. A
 * proxy pairs a type key with one of four sources: an object in memory, a stream range, a provider
 * of objects or a provider of bytes. getObject runs the source's load and, on success, swaps the
 * source for the in-memory one, so later reads and writes use the loaded object. Writing may take
 * two passes: write puts down header, data and final length, and rewrite, which follows a write
 * that asked for it, replaces the data in place.
 */
#include "tessara/container/DBObjectProxy.h"

#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3KernelStatus.h"

#include <new>

namespace Zenvarlabs {

namespace {

// Opens a stream for one operation and restores its state afterwards: a
// stream that was closed is closed again, an open one gets its position back.
class StreamVisit {
public:
    explicit StreamVisit(ZVIOStreamInf& stream) : stream_(stream) {}
    ~StreamVisit() {
        // A destructor has nobody to tell: the operation's own status stands.
        if (openedHere_) {
            // Opened for this visit only.
            (void)stream_.close();
        } else if (savedPosition_ >= 0) {
            // Back where the caller had it.
            (void)stream_.seek(savedPosition_, ZVIO_SEEK_START);
        }
    }
    StreamVisit(const StreamVisit&) = delete;
    StreamVisit& operator=(const StreamVisit&) = delete;

    // keepPosition: an open stream is sought back to where it stood.
    [[nodiscard]] int32_t begin(bool keepPosition) {
        if (!stream_.isOpen()) {
            const int32_t status = stream_.open();
            if (status != 0) {
                return status;
            }
            // Set only after open succeeded, so a visit that failed to open the stream does not
            // close it.
            openedHere_ = true;
        } else if (keepPosition) {
            // A failed tell leaves a negative value here, which the destructor takes as no
            // position to restore.
            savedPosition_ = stream_.tell();
            if (savedPosition_ < 0) {
                return zvTG3Fail(ZVI_STS_TessaraKernel_IOError);
            }
        }
        return 0;
    }

private:
    ZVIOStreamInf& stream_;
    bool openedHere_ = false;
    int64_t savedPosition_ = -1;
};

// Takes ownership of the result of a non-throwing new; a failed allocation becomes an empty
// pointer, which the copying proxy constructor turns into an exception.
std::unique_ptr<DBObjectProxyImp> cloneOrNull(DBObjectProxyImp* raw) {
    return std::unique_ptr<DBObjectProxyImp>(raw);
}

} // namespace

// --- in memory ---

std::unique_ptr<DBObjectProxyImp> DBObjectProxyImpObject::clone() const {
    std::unique_ptr<DBObject> copy = object_->clone();
    if (!copy) {
        return nullptr;
    }
    return cloneOrNull(new (std::nothrow) DBObjectProxyImpObject(std::move(copy)));
}

int32_t DBObjectProxyImpObject::load(DBProxyOwner& /*database*/, const DBObjectType& /*type*/,
                                     std::unique_ptr<DBObject>* /*object*/) {
    // The object is held already; DBObjectProxy::getObject never asks.
    return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
}

int32_t DBObjectProxyImpObject::write(DBProxyOwner& /*database*/, const DBObjectType& /*type*/,
                                      ZVIOStreamInf& stream, int64_t headerPosition) {
    return object_->write(stream, headerPosition);
}

// --- stored in a stream ---

std::unique_ptr<DBObjectProxyImp> DBObjectProxyImpStream::clone() const {
    // The copy refers to the same stream and range, so no bytes are read here and the stream must
    // outlive both proxies.
    return cloneOrNull(new (std::nothrow)
                           DBObjectProxyImpStream(stream_, dataOffset_, dataLength_));
}

int32_t DBObjectProxyImpStream::load(DBProxyOwner& database, const DBObjectType& type,
                                     std::unique_ptr<DBObject>* object) {
    // The empty object is made before the stream is touched: a type without an object class fails
    // without opening or moving anything.
    std::unique_ptr<DBObject> made = database.createObject(type);
    if (!made) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    StreamVisit visit(stream_);
    // The old position of an open stream is not kept, so it stays where parsing stopped. Each load
    // seeks to its own offset first and does not depend on it.
    int32_t status = visit.begin(false);
    if (status != 0) {
        return status;
    }
    status = stream_.seek(dataOffset_, ZVIO_SEEK_START);
    if (status != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    // The caller's pointer is filled only when parsing succeeds; a half-read object is destroyed
    // on return.
    status = made->read(stream_, dataLength_);
    if (status == 0) {
        *object = std::move(made);
    }
    return status;
}

// Copies the stored bytes without parsing them, so even an entry whose type has no object class
// can be written.
int32_t DBObjectProxyImpStream::write(DBProxyOwner& /*database*/, const DBObjectType& /*type*/,
                                      ZVIOStreamInf& stream, int64_t /*headerPosition*/) {
    StreamVisit visit(stream_);
    // Unlike load, this keeps the source's position, because whoever has the source open may be in
    // the middle of using it.
    int32_t status = visit.begin(true);
    if (status != 0) {
        return status;
    }
    status = stream_.seek(dataOffset_, ZVIO_SEEK_START);
    if (status != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IOError);
    }
    // The to-the-end mark is not a byte count and must not reach the counted copy; the plain copy
    // takes whatever follows the offset.
    status = dataLength_ == kDBLengthToEnd ? zvStreamCopy(&stream, &stream_)
                                           : zvStreamCopyBytes(&stream, &stream_, dataLength_);
    return status != 0 ? zvTG3Fail(ZVI_STS_TessaraKernel_WriteError) : 0;
}

// --- made by a provider ---

std::unique_ptr<DBObjectProxyImp> DBObjectProxyImpIndirectObject::clone() const {
    return cloneOrNull(new (std::nothrow) DBObjectProxyImpIndirectObject(provider_));
}

int32_t DBObjectProxyImpIndirectObject::load(DBProxyOwner& /*database*/, const DBObjectType& type,
                                             std::unique_ptr<DBObject>* object) {
    return provider_->createObject(type, object);
}

// Makes an object for this one write and drops it afterwards, so the proxy stays unloaded. A
// second pass asks the provider again, and that object has to produce data of the same length.
int32_t DBObjectProxyImpIndirectObject::write(DBProxyOwner& /*database*/, const DBObjectType& type,
                                              ZVIOStreamInf& stream, int64_t headerPosition) {
    std::unique_ptr<DBObject> object;
    const int32_t status = provider_->createObject(type, &object);
    if (status != 0) {
        return status;
    }
    if (!object) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    return object->write(stream, headerPosition);
}

// --- bytes written by a provider ---

std::unique_ptr<DBObjectProxyImp> DBObjectProxyImpIndirectStream::clone() const {
    return cloneOrNull(new (std::nothrow) DBObjectProxyImpIndirectStream(provider_));
}

// Parsing needs a stream to read from, so the provider's bytes go into a temporary memory stream
// that is then rewound and parsed.
int32_t DBObjectProxyImpIndirectStream::load(DBProxyOwner& database, const DBObjectType& type,
                                             std::unique_ptr<DBObject>* object) {
    ZVIOStreamInf* memory = zvCreateDynamicMemStream();
    if (memory == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    std::unique_ptr<ZVIOStreamInf> holder(memory);
    int32_t status = provider_->writeTo(*memory);
    if (status != 0) {
        return status;
    }
    // The position after writing serves as the data length: a provider that wrote 40 bytes leaves
    // it at 40, and the object is told to read 40. The provider must therefore finish at the end
    // of its bytes.
    const int64_t size = memory->tell();
    if (size < 0 || memory->seek(0, ZVIO_SEEK_START) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    std::unique_ptr<DBObject> made = database.createObject(type);
    if (!made) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    status = made->read(*memory, static_cast<uint64_t>(size));
    if (status == 0) {
        *object = std::move(made);
    }
    // A memory stream already read: closing it cannot fail in a way that matters.
    (void)memory->close();
    return status;
}

int32_t DBObjectProxyImpIndirectStream::write(DBProxyOwner& /*database*/,
                                              const DBObjectType& /*type*/, ZVIOStreamInf& stream,
                                              int64_t /*headerPosition*/) {
    return provider_->writeTo(stream);
}

// --- the proxy ---

DBObjectProxy::DBObjectProxy(DBProxyOwner& database, const DBObjectType& type,
                             std::unique_ptr<DBObjectProxyImp> implementation)
    : database_(database), type_(type.clone()), implementation_(std::move(implementation)) {
    if (!type_ || !implementation_) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

DBObjectProxy::DBObjectProxy(DBProxyOwner& database, const DBObjectProxy& other)
    : database_(database), type_(other.type_->clone()),
      implementation_(other.implementation_->clone()) {
    if (!type_ || !implementation_) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    // A source that holds an object was deep-copied, and the copy has to learn that it belongs to
    // this database. The other sources hold nothing yet; getObject attaches their objects after
    // loading.
    if (DBObject* object = implementation_->loadedObject()) {
        database_.attachObject(*object);
    }
}

bool DBObjectProxy::matches(const DBObjectProxy& other) const {
    const DBObject* mine = implementation_->loadedObject();
    const DBObject* theirs = other.implementation_->loadedObject();
    return mine != nullptr && theirs != nullptr && mine->matchesType(*theirs);
}

int32_t DBObjectProxy::getObject(DBObject** object) {
    *object = implementation_->loadedObject();
    if (*object != nullptr) {
        return 0;
    }
    std::unique_ptr<DBObject> loaded;
    int32_t status = 0;
    // Object classes and providers may throw; exceptions are turned into status codes here, with
    // the general out-of-memory code mapped to the kernel's own.
    try {
        status = implementation_->load(database_, *type_, &loaded);
    } catch (const ZVUtilException& e) {
        status = zvTG3Fail(e.getCode() == ZVI_STS_OutOfMemory ? ZVI_STS_TessaraKernel_OutOfMemory
                                                              : e.getCode());
    } catch (...) {
        status = zvTG3FailFromException();
    }
    if (status != 0) {
        return status;
    }
    if (!loaded) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    // Taken before the move, which leaves the smart pointer empty.
    DBObject* raw = loaded.get();
    auto* held = new (std::nothrow) DBObjectProxyImpObject(std::move(loaded));
    if (held == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    // Destroys the old source, so it happens only once the replacement exists. Every failure above
    // returns with the old source still in place.
    implementation_.reset(held);
    database_.attachObject(*raw);
    *object = raw;
    return 0;
}

int32_t DBObjectProxy::write(ZVIOStreamInf& stream) {
    // Zero means that no second pass is pending; results of an earlier write must not leak into
    // this one.
    rewritePosition_ = 0;
    firstPassLength_ = 0;
    ZVIOStreamInf& toc = database_.getTocStream();

    const int64_t headerPosition = stream.tell();
    if (headerPosition < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    int64_t lengthPosition = 0;
    int32_t status = type_->writeHeader(stream, &lengthPosition);
    if (status != 0) {
        return status;
    }
    const int64_t dataStart = stream.tell();
    if (dataStart < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    status = implementation_->write(database_, *type_, stream, headerPosition);
    // This status is a request, not a failure: the first-pass data is kept, and its start is
    // remembered for rewrite.
    if (status == ZVI_STS_TessaraKernel_NeedsRewrite) {
        rewritePosition_ = dataStart;
    } else if (status != 0) {
        return status;
    }
    // The length is measured, not asked for: data from 132 to 182 gives 50, which replaces the
    // placeholder in the header. The test also catches a failed tell, which is negative.
    const int64_t dataEnd = stream.tell();
    if (dataEnd < dataStart) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    firstPassLength_ = dataEnd - dataStart;
    const auto length = static_cast<uint64_t>(firstPassLength_);
    status = type_->patchLength(stream, lengthPosition, length);
    if (status != 0) {
        return status;
    }
    // The table of contents gets the same header with the final length at once. This holds for a
    // pending second pass too, since rewrite may not change the length.
    int64_t tocLengthPosition = 0;
    status = type_->writeHeader(toc, &tocLengthPosition);
    if (status == 0) {
        status = type_->patchLength(toc, tocLengthPosition, length);
    }
    if (status != 0) {
        return status;
    }
    return rewritePosition_ > 0 ? ZVI_STS_TessaraKernel_NeedsRewrite : 0;
}

int32_t DBObjectProxy::rewrite(ZVIOStreamInf& stream) {
    if (rewritePosition_ <= 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    const int64_t resume = stream.tell();
    if (resume < 0 || stream.seek(rewritePosition_, ZVIO_SEEK_START) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IOError);
    }
    // The second pass passes 0 as the header position, so an object cannot rely on that argument
    // here.
    int32_t status = implementation_->write(database_, *type_, stream, 0);
    // There is no third pass, so asking again is an error.
    if (status == ZVI_STS_TessaraKernel_NeedsRewrite) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    if (status != 0) {
        return status;
    }
    // The header on the stream carries the first pass's length.
    const int64_t end = stream.tell();
    // After a first pass of 50 bytes, a second of 48 or 52 fails: the header would be wrong, and a
    // longer one would run over whatever follows.
    if (end < 0 || end - rewritePosition_ != firstPassLength_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
    }
    // Goes back to where the stream stood before the call, so that the caller can carry on from
    // there.
    if (stream.seek(resume, ZVIO_SEEK_START) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IOError);
    }
    // Ends the request; another rewrite without a new write is refused.
    rewritePosition_ = 0;
    return 0;
}

} // namespace Zenvarlabs
