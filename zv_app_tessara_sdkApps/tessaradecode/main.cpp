// Entry point of tessaradecode.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "zv_app_tessara_sdkApps/tessaradecode/MyApp.h"

int main(int argc, char** argv) {
    if (std::getenv("ZV_NO_SETLOCALE") != nullptr) {
        std::printf("[setlocale() not used]\n");
    } else {
        // Only messages follow the user's locale: option values and numbers
        // in files are always read in the C locale.
        std::setlocale(LC_ALL, "");
    }
    if (const char* loop = std::getenv("ZV_RUN_IN_LOOP")) {
        int count = std::atoi(loop);
        for (int i = 0; i < count; ++i) {
            Zenvarlabs::MyApp app;
            app.runMain(argc, argv);
        }
    }
    Zenvarlabs::MyApp app;
    return app.runMain(argc, argv);
}
