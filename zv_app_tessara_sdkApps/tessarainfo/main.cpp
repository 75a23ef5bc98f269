// Entry point of tessarainfo.
#include "zv_app_tessara_sdkApps/ZVAppMain.h"
#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

// Hands the arguments to the shared application runner, whose result becomes the exit status.
int main(int argc, char** argv) {
    return Zenvarlabs::zvRunApplication<Zenvarlabs::MyApp>(argc, argv);
}
