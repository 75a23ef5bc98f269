// The in-memory face of one TG3/TG4 file: it owns the file's packet
// database, indexes its images and metadata packets, names the composite
// image of a tiled file and answers packet lookups. Every database query
// holds the container's critical section, because loading a packet moves the
// shared file stream.
#pragma once

#include "support/ZVUtilMutex.h"
#include "tessara/container/TG3ImageDesc.h"
#include "tessara/container/TG3List.h"
#include "tessara/container/TG3MetadataDirectory.h"
#include "tessara/container/TG3MetadataSource.h"
#include "tessara/container/TG3PacketDB.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3Container : public TG3MetadataSource {
public:
    TG3Container() = default;
    virtual ~TG3Container();
    TG3Container(const TG3Container&) = delete;
    TG3Container& operator=(const TG3Container&) = delete;

    // Reads the database and builds the image list, the composite id and the
    // metadata directory. Only once: a second call gives 2010.
    [[nodiscard]] virtual int32_t open();
    virtual const char* getID() = 0;
    [[nodiscard]] virtual int32_t readDatabase() = 0;

    // The single object matching the key, loaded; null and 0 when none or
    // several match; a load failure is returned.
    [[nodiscard]] int32_t findObject(const TG3PacketType& key, DBObject** object) override;
    [[nodiscard]] int32_t findObjects(const TG3PacketType& key,
                                      TG3List<DBObjectProxy*>* proxies) override;
    [[nodiscard]] int32_t loadObjects(const TG3PacketType& key, TG3List<DBObject*>* objects);
    // A private copy of the database for the caller.
    [[nodiscard]] int32_t copyDatabase(std::unique_ptr<TG3PacketDB>* copy);

    // 2009 when the list has no image of that id.
    [[nodiscard]] int32_t getImageDesc(int32_t imageId, TG3ImageDesc* desc) const;
    const TG3List<TG3ImageDesc>& getImageList() const override { return images_; }
    TG3MetadataDirectory* getMetadataDirectory() { return metadata_.get(); }
    [[nodiscard]] int32_t getCompositeImageId() const { return compositeImageId_; }
    // The file's version bytes.
    TG3FileVersion getVersion() const;
    bool hasEmbeddedTG2() const;

protected:
    TG3PacketDB* getDatabase() { return database_.get(); }

private:
    [[nodiscard]] int32_t buildImageList();
    // The composite named by the contents packet; -1 without one.
    [[nodiscard]] int32_t readCompositeImageId();

    std::unique_ptr<TG3PacketDB> database_;
    bool opened_ = false;
    TG3List<TG3ImageDesc> images_;
    ZVCriticalSection mutex_;
    std::unique_ptr<TG3MetadataDirectory> metadata_;
    int32_t compositeImageId_ = -1;
};

} // namespace Zenvarlabs
