// Walks every bit plane of an image without decoding it: subblock by
// subblock in the stored order, each plane record goes to a visitor.
#pragma once

#include "tessara/common/TG3PlaneDesc.h"
#include "tessara/common/TG3SubblockPlane.h"
#include "tessara/planestore/TG3PlaneStoreClient.h"
#include "tessara/planestore/TG3PlaneWalkSource.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3PlaneInfoTool {
public:
    class PlaneVisitor {
    public:
        // A non-zero status ends the walk with it.
        [[nodiscard]] virtual int32_t visit(const TG3PlaneDesc& desc,
                                            const TG3SubblockPlane& record) = 0;

    protected:
        ~PlaneVisitor() = default;
    };

    TG3PlaneInfoTool() = default;
    ~TG3PlaneInfoTool();
    TG3PlaneInfoTool(const TG3PlaneInfoTool&) = delete;
    TG3PlaneInfoTool& operator=(const TG3PlaneInfoTool&) = delete;

    // Takes a client of the plane source and opens its stream; 2012 when no
    // client can be made.
    [[nodiscard]] int32_t init(TG3PlaneWalkSource& source);
    // Every plane of the selected bands: descriptor {subblock, selected
    // position, subband, plane}.
    [[nodiscard]] int32_t visitPlanes(PlaneVisitor& visitor, bool decrypt);
    // A copy of one plane record; the subblock read last stays cached (a
    // failed read forgets it).
    [[nodiscard]] int32_t getPlane(const TG3PlaneDesc& desc, TG3SubblockPlane* record,
                                   bool decrypt);

    TG3PlaneStoreClient* getClient() const { return client_.get(); }

private:
    TG3PlaneWalkSource* source_ = nullptr;
    std::unique_ptr<TG3PlaneStoreClient> client_;
    std::unique_ptr<TG3SubblockPlane[]> cache_;
    bool cached_ = false;
    uint8_t cachedSubband_ = 0;
    uint32_t cachedSubblock_ = 0;
};

} // namespace Zenvarlabs
