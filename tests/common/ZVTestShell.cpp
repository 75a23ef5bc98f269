/*
 * Runs command lines through popen and gives back an exit status and the text printed. The other
 * helpers that run something go through zvTestRun, which reads the pipe to its end before pclose
 * waits for the shell.
 */
#include "common/ZVTestShell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace Zenvarlabs {

int zvTestRun(const std::string& command, std::string* output) {
    output->clear();
    const std::string withErrors = command + " 2>&1";
    FILE* pipe = popen(withErrors.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output->append(buffer, got);
    }
    const int status = pclose(pipe);
    // A shell ended by a signal has no exit status and gives -1, as a failed popen does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int zvTestShell(const std::string& command) {
    std::string output;
    return zvTestRun("(" + command + ")", &output);
}

void zvTestShellChecked(const std::string& command) {
    std::string output;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(zvTestRun(command, &output), 0) << command << "\n" << output;
}

bool zvTestHasProgram(const char* name) {
    std::string unused;
    return zvTestRun(std::string("command -v ") + name, &unused) == 0;
}

std::string zvTestQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // A single-quoted string cannot hold its own quote, so it is closed, an escaped quote
            // added and the string reopened.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

} // namespace Zenvarlabs
