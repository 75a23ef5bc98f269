// tessarainfo: the JP2 profile, whose writer is not in this build yet.
#include "core/ZVIImageStage.h"
#include "support/ZVStatusData.h"
#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

namespace Zenvarlabs {

ZVStatus MyApp::writeProfile(ZVIImageStage* /*stage*/) {
    return zvReportStatus(50002);
}

} // namespace Zenvarlabs
