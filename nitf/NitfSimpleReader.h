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
        if (!getWindow()->isOpen()) {
            // A failure shows in the inner reader's reads.
            (void)getWindow()->open();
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
