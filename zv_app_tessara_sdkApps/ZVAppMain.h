// The entry point the programs share:
//
//     int main(int argc, char** argv) { return zvRunApplication<MyApp>(argc, argv); }
//
// Messages follow the user's locale; option values, numbers in files and the
// numbers of reports are always read and written in the C locale.
// ZV_NO_SETLOCALE keeps the C locale (and says so); ZV_RUN_IN_LOOP=N runs
// the application N extra times first, each on a fresh object, so that state
// left behind by one run shows in the next.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace Zenvarlabs {

template <class App>
int zvRunApplication(int argc, char** argv) {
    if (std::getenv("ZV_NO_SETLOCALE") != nullptr) {
        std::printf("[setlocale() not used]\n");
    } else {
        std::setlocale(LC_ALL, "");
    }
    if (const char* loop = std::getenv("ZV_RUN_IN_LOOP")) {
        const int count = std::atoi(loop);
        for (int i = 0; i < count; ++i) {
            App app;
            app.runMain(argc, argv);
        }
    }
    App app;
    return app.runMain(argc, argv);
}

} // namespace Zenvarlabs
