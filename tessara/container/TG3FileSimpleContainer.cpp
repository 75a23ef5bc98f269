/*
 * Feeds a container from one borrowed stream and hands out embedded TG2 files as windows over
 * duplicates of it. An operation opens the stream if it is closed and closes it afterwards, unless
 * the stream was given to stay open.
 */
#include "tessara/container/TG3FileSimpleContainer.h"

#include "support/ZVIOStreamUtils.h"
#include "support/ZVIOSubStream.h"
#include "support/ZVStatusData.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/container/TG3Packets.h"

#include <memory>
#include <new>

namespace Zenvarlabs {

int32_t TG3FileSimpleContainer::open() {
    int32_t status = openStream();
    if (status != 0) {
        return status;
    }
    status = TG3Container::open();
    if (status != 0) {
        // Cleanup after a failure: the first failure is what the caller sees.
        (void)closeStream();
        return status;
    }
    // Must be taken before closeStream, while the stream still has the position that opening the
    // container left it at.
    positionAfterDatabase_ = stream_.tell();
    if (positionAfterDatabase_ < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    return closeStream();
}

int32_t TG3FileSimpleContainer::readDatabase() {
    return getDatabase()->read(stream_);
}

int32_t TG3FileSimpleContainer::openStream() {
    // An already open stream counts as success and keeps its position.
    return stream_.isOpen() ? 0 : stream_.open();
}

int32_t TG3FileSimpleContainer::closeStream() {
    if (keepStreamOpen_ || !stream_.isOpen()) {
        return 0;
    }
    return stream_.close();
}

std::unique_ptr<ZVIOStreamInf> TG3FileSimpleContainer::duplicateStream() {
    return zvStreamDuplicateOpen(&stream_);
}

int32_t TG3FileSimpleContainer::openEmbeddedTG2Stream(int32_t imageId, ZVIOStreamInf** stream) {
    *stream = nullptr;
    const TG3PacketType key(kTG3PacketEmbeddedTG2, 0, 0, static_cast<uint32_t>(imageId), 0, 0);
    int32_t status = openStream();
    if (status != 0) {
        return status;
    }
    DBObject* object = nullptr;
    const int32_t findStatus = findObject(key, &object);
    // Closed before the lookup's result is examined, so a failed lookup does not leave the stream
    // open. If both fail, the lookup's status is the one returned.
    status = closeStream();
    if (findStatus != 0) {
        return findStatus;
    }
    if (status != 0) {
        return status;
    }
    // findObject gives 0 with a null object when no packet or several match. The cast keeps null
    // as null, so that case and a packet of another class both end in BadArgument.
    const auto* packet = dynamic_cast<const TG3TG2Packet*>(object);
    if (packet == nullptr) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    std::unique_ptr<ZVIOStreamInf> duplicate = duplicateStream();
    if (!duplicate) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    std::unique_ptr<ZVIOSubStream> window(new (std::nothrow) ZVIOSubStream());
    if (!window) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    status =
        window->initialize(duplicate.get(), packet->getDataStart(), packet->getDataEnd(), true);
    if (status != 0) {
        return status;
    }
    // Given up only once initialize has succeeded with the window as the duplicate's owner. On the
    // earlier returns the unique_ptrs still free both.
    duplicate.release();
    *stream = window.release();
    return 0;
}

} // namespace Zenvarlabs
