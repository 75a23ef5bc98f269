/*
 * Opens the packet database of one file and answers lookups on it under a single critical section.
 * Opening runs in a fixed order: mutex, empty database, the derived class's read, image list,
 * composite id and last the metadata directory, which is built on the container itself. The first
 * non-zero status ends the sequence. Afterwards packet lookups go to the database, while questions
 * about images scan the list made during the open.
 */
#include "tessara/container/TG3Container.h"

#include "tessara/common/TG3KernelStatus.h"
#include "tessara/container/TG3Packets.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

TG3Container::~TG3Container() {
    // The directory was built with a reference to this container, so it goes before the database,
    // and the mutex that guards database queries goes last.
    metadata_.reset();
    database_.reset();
    if (mutex_.isInitialized()) {
        // Nothing is left to tell: the container is going away.
        (void)zvMutexDestroy(&mutex_);
    }
}

int32_t TG3Container::open() {
    if (opened_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    // Set before any step can fail, so a failed open counts as well: a second call gets BadContext
    // instead of running over half-built state.
    opened_ = true;
    int32_t status = zvMutexInit(&mutex_);
    if (status != 0) {
        return status;
    }
    database_.reset(new (std::nothrow) TG3PacketDB());
    if (!database_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    // The chain stops at the first non-zero status. database_ must already be set here, because a
    // derived readDatabase reaches it through getDatabase(), and the image list needs the packets
    // that were read.
    if ((status = database_->initialize()) != 0 || (status = readDatabase()) != 0 ||
        (status = buildImageList()) != 0) {
        return status;
    }

    if ((status = readCompositeImageId()) != 0) {
        return status;
    }

    metadata_.reset(new (std::nothrow) TG3MetadataDirectory(*this));
    if (!metadata_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    return metadata_->init();
}

int32_t TG3Container::readCompositeImageId() {
    // A file without a contents packet names no composite. One that is there
    // but cannot be read, or more than one, fails the open: taken as absent,
    // the composite would join the tiles and the file would open as another
    // mosaic.
    const TG3PacketType contentsKey(kTG3PacketContents, kTG3KeyAny, kTG3KeyAny, 0, 0, 0);
    // Reset first, so that a missing contents packet and a failure below both leave -1.
    compositeImageId_ = -1;
    TG3List<DBObject*> contents;
    if (const int32_t status = loadObjects(contentsKey, &contents); status != 0) {
        return status;
    }
    if (contents.size() > 1) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_FormatError);
    }
    if (!contents.empty()) {
        compositeImageId_ =
            static_cast<TG3ContentsPacket*>(contents.front())->getCompositeImageId();
    }
    return 0;
}

int32_t TG3Container::buildImageList() {
    try {
        images_.clear();
        for (size_t i = 0; i < database_->getNumObjects(); ++i) {
            // The cast relies on each type held in this database being a TG3PacketType.
            const auto& key = static_cast<const TG3PacketType&>(database_->getProxy(i)->getType());
            int32_t kind = 0;
            if (key.getType() == kTG3PacketHeader) {
                // The kind is asked of the database, not of the header packet, since a header's
                // key does not tell one kind from another.
                kind = database_->getImageKind();
            } else if (key.getType() == kTG3PacketEmbeddedTG2) {
                kind = kTG3ImageKindEmbeddedTG2;
            } else {
                continue;
            }
            const auto imageId = static_cast<int32_t>(key.getImageId());
            const bool listed =
                std::any_of(images_.begin(), images_.end(), [imageId](const TG3ImageDesc& desc) {
                    return desc.imageId == imageId;
                });
            // The first packet with an id decides the entry. If a header and an embedded TG2 share
            // id 3, the list holds one entry for 3, with the kind of whichever comes first in the
            // database.
            if (!listed) {
                images_.push_back(TG3ImageDesc{imageId, kind});
            }
        }
        return 0;
    } catch (...) {
        return zvTG3FailFromException();
    }
}

int32_t TG3Container::findObject(const TG3PacketType& key, DBObject** object) {
    *object = nullptr;
    if (!database_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    ZVCriticalSectionScope scope(mutex_);
    return database_->getUniqueObject(key, {}, object);
}

int32_t TG3Container::findObjects(const TG3PacketType& key, TG3List<DBObjectProxy*>* proxies) {
    if (!database_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    ZVCriticalSectionScope scope(mutex_);
    // Filling the caller's list can throw, and callers expect a status, so exceptions are turned
    // into one here.
    try {
        return database_->findAll(key, proxies);
    } catch (...) {
        return zvTG3FailFromException();
    }
}

int32_t TG3Container::loadObjects(const TG3PacketType& key, TG3List<DBObject*>* objects) {
    if (!database_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    ZVCriticalSectionScope scope(mutex_);
    return database_->getObjects(key, objects);
}

int32_t TG3Container::copyDatabase(std::unique_ptr<TG3PacketDB>* copy) {
    copy->reset();
    if (!database_) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadContext);
    }
    std::unique_ptr<TG3PacketDB> made(new (std::nothrow) TG3PacketDB());
    if (!made) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    int32_t status = made->initialize();
    if (status != 0) {
        return status;
    }
    // Only copyFrom touches the shared database, so the lock is taken after the new one has been
    // set up. The copy is handed over on success alone; otherwise the caller's pointer stays null.
    ZVCriticalSectionScope scope(mutex_);
    status = made->copyFrom(*database_);
    if (status == 0) {
        *copy = std::move(made);
    }
    return status;
}

int32_t TG3Container::getImageDesc(int32_t imageId, TG3ImageDesc* desc) const {
    for (const TG3ImageDesc& entry : images_) {
        if (entry.imageId == imageId) {
            *desc = entry;
            return 0;
        }
    }
    // An unknown id leaves *desc as the caller had it.
    return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
}

TG3FileVersion TG3Container::getVersion() const {
    return database_ ? database_->getVersion() : TG3FileVersion{};
}

bool TG3Container::hasEmbeddedTG2() const {
    return std::any_of(images_.begin(), images_.end(), [](const TG3ImageDesc& desc) {
        return desc.kind == kTG3ImageKindEmbeddedTG2;
    });
}

} // namespace Zenvarlabs
