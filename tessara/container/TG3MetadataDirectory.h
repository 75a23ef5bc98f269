// The container's list of metadata packets (kind, subkind, image) and the
// operations that fetch a listed packet and its image properties record.
#pragma once

#include "support/ZVIOStream.h"
#include "tessara/container/TG3ImagePropertiesRecord.h"
#include "tessara/container/TG3List.h"
#include "tessara/container/TG3MetadataPacket.h"
#include "tessara/container/TG3MetadataSource.h"

#include <cstdint>

namespace Zenvarlabs {

// The key of one metadata packet.
struct TG3MetadataDesc {
    int32_t kind = 0;
    int32_t subkind = 0;
    int32_t imageId = 0;

    bool operator==(const TG3MetadataDesc&) const = default;
};

class TG3MetadataDirectory {
public:
    explicit TG3MetadataDirectory(TG3MetadataSource& container) : container_(container) {}

    // Lists every metadata packet of the container in database order.
    [[nodiscard]] int32_t init();
    bool hasMetadata(const TG3MetadataDesc& desc) const;
    // 1 when the descriptor is not listed (the database is not asked); 2009
    // when the database has no single packet for it.
    [[nodiscard]] int32_t getMetadataPacket(const TG3MetadataDesc& desc,
                                            TG3MetadataPacket** packet);
    // The packet's bytes written to the stream; 2002 on a short write.
    [[nodiscard]] int32_t copyMetadataToStream(const TG3MetadataDesc& desc, ZVIOStreamInf& stream);
    // The image's kind-3 record read with the colour space of the code;
    // found false and 0 when the image has none.
    [[nodiscard]] int32_t readImageProperties(int32_t imageId, bool* found,
                                              TG3ImageProperties* properties,
                                              int32_t colorSpaceCode);
    // 0 when the packet's data range is known and both its position and
    // length are above 0, else 1; the packet lookup's failure first.
    [[nodiscard]] int32_t hasMetadataData(const TG3MetadataDesc& desc);
    // The bounds of every image's record together; 1 when an image has none;
    // an empty image list leaves the outputs unchanged.
    [[nodiscard]] int32_t getGeoBounds(double* minX, double* maxY, double* maxX, double* minY,
                                       double* xResolution, double* yResolution);

    const TG3List<TG3MetadataDesc>& getList() const { return list_; }

private:
    TG3MetadataSource& container_;
    TG3List<TG3MetadataDesc> list_;
};

} // namespace Zenvarlabs
