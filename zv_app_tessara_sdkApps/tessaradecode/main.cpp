// Entry point of tessaradecode.
#include "zv_app_tessara_sdkApps/ZVAppMain.h"
#include "zv_app_tessara_sdkApps/ZVHugePageHeap.h"
#include "zv_app_tessara_sdkApps/tessaradecode/MyApp.h"

int main(int argc, char** argv) {
    // Without huge pages the heap works as before, only with more faults.
    (void)Zenvarlabs::zvPrepareDecodeHeap();
    return Zenvarlabs::zvRunApplication<Zenvarlabs::MyApp>(argc, argv);
}
