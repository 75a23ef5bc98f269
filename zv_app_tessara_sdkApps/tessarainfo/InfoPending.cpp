// tessarainfo: listings whose building blocks are not in this build yet.
#include "core/ZVIImageStage.h"
#include "support/ZVStatusData.h"
#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

namespace Zenvarlabs {

ZVStatus MyApp::dumpMetadataRecords(ZVIOStreamInf* /*out*/,
                                    const ZVIMetadataDatabase& /*database*/) {
    return 0;
}

ZVStatus MyApp::printStatistics(ZVIImageStage* /*stage*/) {
    message("\nImage Statistics\n");
    return zvReportStatus(50002);
}

ZVStatus MyApp::writeProfile(ZVIImageStage* /*stage*/) {
    return zvReportStatus(50002);
}

} // namespace Zenvarlabs
