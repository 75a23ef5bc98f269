/*
 * Runs a TIFF writer through its steps in order (initialize, options, output file, write) and
 * stops at the first status that is not success.
 */
#include "common/ZVTestTiffWriting.h"

#include <memory>

namespace Zenvarlabs {

ZVStatus zvTestWriteTiff(ZVIImageStage* source, const std::string& path, const ZVIScene& scene,
                         bool geo, const std::function<void(TIFFImageWriter&)>& configure) {
    std::unique_ptr<TIFFImageWriter> writer;
    if (geo) {
        writer = std::make_unique<GeoTIFFImageWriter>();
    } else {
        writer = std::make_unique<TIFFImageWriter>(false);
    }
    if (ZVStatus status = writer->initialize(source); status != ZVI_STS_Success) {
        return status;
    }
    // An empty std::function throws when called, and the default argument is empty.
    if (configure) {
        configure(*writer);
    }
    if (ZVStatus status = writer->setOutputFile(path.c_str()); status != ZVI_STS_Success) {
        return status;
    }
    return writer->write(scene);
}

} // namespace Zenvarlabs
