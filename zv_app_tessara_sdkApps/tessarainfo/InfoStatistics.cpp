// tessarainfo: the statistics block and the metadata records.
#include <memory>

#include "core/ZVIImageStage.h"
#include "core/ZVINullImageWriter.h"
#include "core/ZVIRef.h"
#include "core/ZVIScene.h"
#include "filters/statistics/ZVIStatisticsFilter.h"
#include "metadata/ZVIMetadataDumper.h"
#include "support/ZVStatusData.h"
#include "zv_app_tessara_sdkApps/ZVCmdLine.h"
#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

namespace Zenvarlabs {

// The records come out in the order the database holds them; printMetadata() passes a copy sorted
// by name.
ZVStatus MyApp::dumpMetadataRecords(ZVIOStreamInf* out, const ZVIMetadataDatabase& database) {
    ZVIMetadataDumper dumper(&database, out, true);
    return dumper.write();
}

// The filter gathers its figures from the pixels that pass through it, so the order is fixed:
// initialize it on the stage, let a writer pull the image through, and only then ask for the
// results.
ZVStatus MyApp::printStatistics(ZVIImageStage* stage) {
    message("\nImage Statistics\n");
    ZVIRef<ZVIStatisticsFilter> filter(ZVIStatisticsFilter::create());
    if (!filter) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // No-data pixels are left out by default, since the fill value would otherwise shift the
    // minimum, the maximum and the mean.
    const bool excludeNoData = !getCmdLine()->isPresent("includeNoData");
    if (ZVStatus status = filter->initialize(stage, excludeNoData); status != 0) {
        return status;
    }
    // The whole image at full resolution passes through the filter.
    ZVINullImageWriter writer;
    if (ZVStatus status = writer.init(filter.get()); status != 0) {
        return status;
    }
    // The delegates have to be set before write(), which does the long pass over the image.
    writer.setProgressDelegate(getProgressDelegate());
    writer.setInterruptDelegate(getInterruptDelegate());
    const ZVIScene scene(0.0, 0.0, stage->getWidth(), stage->getHeight(), 1.0);
    if (ZVStatus status = writer.write(scene); status != 0) {
        return status;
    }
    const double* minimum = nullptr;
    const double* maximum = nullptr;
    const double* mean = nullptr;
    const double* deviation = nullptr;
    uint64_t pixels = 0;
    filter->getStatistics(&minimum, &maximum, &mean, &deviation, &pixels);
    message("band\tmin\tmax\tmean\tstdev\n");
    // The four arrays are indexed by band, and the loop takes its bound from the filter that
    // supplied them, not from the stage.
    const uint16_t bands = filter->getNumStatisticsBands();
    for (uint16_t band = 0; band < bands; ++band) {
        message("%d\t%f\t%f\t%f\t%f\n", static_cast<int>(band), minimum[band], maximum[band],
                mean[band], deviation[band]);
    }
    return 0;
}

} // namespace Zenvarlabs
