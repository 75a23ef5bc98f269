// What the plane info tool walks the planes of, in a header of its own so
// that the plane source implements it without including the tool.
#pragma once

#include "tessara/common/TG3ImageInfo.h"
#include "tessara/planestore/TG3PlaneStoreClient.h"

#include <memory>

namespace Zenvarlabs {

class TG3PlanesetPacket;

// Clients over the image's plane store, the image's info and its planeset.
// The plane source is one.
class TG3PlaneWalkSource {
public:
    // A client with its own reader over its own stream; null on failure.
    virtual std::unique_ptr<TG3PlaneStoreClient> createClient() = 0;
    virtual const TG3ImageInfo& getImageInfo() const = 0;
    virtual const TG3PlanesetPacket* getPlanesetPacket() const = 0;

protected:
    ~TG3PlaneWalkSource() = default;
};

} // namespace Zenvarlabs
