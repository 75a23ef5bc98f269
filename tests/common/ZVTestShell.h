// Shell commands for tests that check the library against other programs
// (GDAL's tools, libjpeg's, exiftool, ImageMagick).
#pragma once

#include <string>

namespace Zenvarlabs {

// Runs a shell command; its exit status, with stdout and stderr in *output.
int zvTestRun(const std::string& command, std::string* output);
// Runs a command in a subshell (so that the added redirection reaches none
// of its own output files) and drops what it prints; its exit status.
int zvTestShell(const std::string& command);
// Runs a command that must succeed: a failure fails the test with the
// command and what it printed.
void zvTestShellChecked(const std::string& command);
// True when the program is on the path.
bool zvTestHasProgram(const char* name);
// Single-quoted for the shell.
std::string zvTestQuote(const std::string& text);

} // namespace Zenvarlabs
