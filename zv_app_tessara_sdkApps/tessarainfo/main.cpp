// Entry point of tessarainfo.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

int main(int argc, char** argv) {
    if (std::getenv("ZV_NO_SETLOCALE") != nullptr) {
        std::printf("[setlocale() not used]\n");
    } else {
        // Only messages follow the user's locale: the report prints its
        // numbers in the C locale.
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
