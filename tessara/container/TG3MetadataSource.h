// What the metadata directory reads of its container, in a header of its own
// so that the container implements it without the directory including the
// container.
#pragma once

#include "tessara/container/TG3ImageDesc.h"
#include "tessara/container/TG3List.h"
#include "tessara/container/TG3PacketType.h"

#include <cstdint>

namespace Zenvarlabs {

class DBObject;
class DBObjectProxy;

// The packet lookups and the image list; the container is one.
class TG3MetadataSource {
public:
    [[nodiscard]] virtual int32_t findObject(const TG3PacketType& key, DBObject** object) = 0;
    [[nodiscard]] virtual int32_t findObjects(const TG3PacketType& key,
                                              TG3List<DBObjectProxy*>* proxies) = 0;
    virtual const TG3List<TG3ImageDesc>& getImageList() const = 0;

protected:
    ~TG3MetadataSource() = default;
};

} // namespace Zenvarlabs
