// The common part of the single-block segment readers: the pixels are those
// of an inner reader of another format over the same image data window,
// whose read protocol this reader forwards (band subsets included).
#pragma once

#include "core/ZVIRef.h"
#include "nitf/NitfImageReader.h"

namespace Zenvarlabs::Nitf {

template <typename Inner>
class SimpleReader : public ImageReader {
protected:
    SimpleReader() : ImageReader(true) {}
    ~SimpleReader() override = default;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override {
        // Another reader of the file may have closed the window: one that
        // will not open again fails the read with the open's own cause, not
        // with the inner reader's later "stream in invalid state".
        if (!getWindow()->isOpen()) {
            if (ZVStatus status = getWindow()->open(); status != ZVI_STS_Success) {
                return status;
            }
        }
        return inner_->beginRead(props, scene);
    }
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer,
                                       const ZVIScene& stripScene) override {
        return inner_->readStrip(buffer, stripScene);
    }
    [[nodiscard]] ZVStatus endDecode() override {
        return inner_->isReading() ? inner_->endRead() : ZVI_STS_Success;
    }

    ZVIRef<Inner> inner_;
};

} // namespace Zenvarlabs::Nitf
