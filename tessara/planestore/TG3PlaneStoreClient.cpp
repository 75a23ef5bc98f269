/*
 * Gives a decoder the planes of one subblock, deciphered on request. readSubblockPlanes reads
 * through the virtual readSubblock and then passes the records to the image's lock; the file
 * client forwards that read and the questions about occupied subblocks to its TG3FilePlaneStore.
 * Reader and band selection belong to the client, while store and image info are held by reference
 * and have to outlive it.
 */
#include "tessara/planestore/TG3PlaneStoreClient.h"

#include "tessara/lock/ZVLock.h"
#include "tessara/planestore/TG3PlaneStoreStatus.h"

namespace Zenvarlabs {

TG3PlaneStoreClient::TG3PlaneStoreClient(TG3PlaneStore& store, const TG3ImageInfo& info)
    : store_(store), info_(info) {
    selection_.resize(info.numBands);
}

bool TG3PlaneStoreClient::needsCacheRelease(const ZVIPixel&, const ZVIScene&) const {
    return false;
}

int32_t TG3PlaneStoreClient::readSubblockPlanes(int subband, uint32_t index,
                                                TG3SubblockPlane* records, bool decrypt) {
    const int32_t status = readSubblock(subband, index, records);
    // An image that is not locked is returned as read, even when decrypt is set.
    if (status != 0 || !decrypt || !info_.locked) {
        return status;
    }
    const uint32_t selected = selection_.getSelectedCount();
    for (uint32_t k = 0; k < selected; ++k) {
        for (uint32_t p = 0; p < 32; ++p) {
            TG3SubblockPlane& record = records[size_t{k} * 32 + p];
            if (!record.isPresent() || record.length == 0) {
                continue;
            }
            const TG3PlaneDesc desc{index, static_cast<uint16_t>(k), static_cast<uint8_t>(subband),
                                    static_cast<uint8_t>(p)};
            const int32_t deciphered = ZVLock::decryptPlane(lock_, desc, record);
            if (deciphered != 0) {
                // The first failure ends the pass, so the records after it are still as they were
                // read.
                return deciphered;
            }
        }
    }
    return 0;
}

TG3FilePlaneStoreClient::TG3FilePlaneStoreClient(TG3FilePlaneStore& store, const TG3ImageInfo& info,
                                                 std::unique_ptr<TG3FilePlaneReader> reader)
    : TG3PlaneStoreClient(store, info), fileStore_(store), reader_(std::move(reader)) {}

bool TG3FilePlaneStoreClient::hasSubblock(int subband, uint32_t index) const {
    return fileStore_.hasSubblock(subband, index);
}

bool TG3FilePlaneStoreClient::hasAnySubblock(int subband, uint32_t first, uint32_t last) const {
    return fileStore_.hasAnySubblock(subband, first, last);
}

uint32_t TG3FilePlaneStoreClient::countSubblocks(int subband, uint32_t first, uint32_t last) const {
    return fileStore_.countSubblocks(subband, first, last);
}

int32_t TG3FilePlaneStoreClient::readSubblock(int subband, uint32_t index,
                                              TG3SubblockPlane* records) {
    // The request names no single band or plane; selection_ decides what is read. The subband is
    // narrowed to eight bits before the store checks it, so callers have to pass one the image
    // has.
    const TG3PlaneDesc whole{index, TG3PlaneDesc::kNoBand, static_cast<uint8_t>(subband),
                             TG3PlaneDesc::kNoPlane};
    return fileStore_.readSubblock(whole, selection_, *reader_, records);
}

} // namespace Zenvarlabs
