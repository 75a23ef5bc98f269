// Where file names lead, for the checks that keep a program from writing over
// the files it reads. Every spelling of one place leads to the same place,
// whether the file exists or not: relative or absolute, through "." and "..",
// through links, also a link whose target does not exist yet.
#pragma once

#include "support/ZVFileSpec.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace Zenvarlabs {

// The place a file name leads to.
struct ZVFilePlace {
    // Absolute (against the working folder), every existing part resolved
    // (links followed, a dangling link to its target, a loop of links left as
    // it is named), the rest normalised; empty for an empty name.
    std::string path;
    // The file exists: its device and inode.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    // A character device (a terminal, /dev/null): it takes any number of
    // writers, each writing as it goes.
    bool characterDevice = false;
};

// The same file where both exist (so also two hard links of one file), else
// the same path; false when either is empty.
bool zvSamePlace(const ZVFilePlace& a, const ZVFilePlace& b);

// Resolves names to places. The folders of the names it has resolved are
// remembered, so that many names in a few folders cost one look-up each; a
// resolver is meant for one check, not to outlive changes to the files.
class ZVFilePlaces {
public:
    // Throws std::bad_alloc when out of memory.
    ZVFilePlace place(const ZVFileSpec& file);

private:
    // A path being resolved: its parts, how many of them (from the first)
    // exist and are resolved, whether all of them are, and the links
    // followed so far.
    struct Walk {
        std::vector<std::string> parts;
        std::size_t resolvedParts = 0;
        bool resolved = true;
        // False when the working folder could not be read: a relative name
        // is then only normalised.
        bool anchored = true;
        int links = 0;
    };

    Walk start(const std::string& name);
    static void walk(Walk* state, const std::string& text);
    const Walk& folder(const std::string& text);

    bool haveCurrentFolder_ = false;
    std::string currentFolder_;
    std::unordered_map<std::string, Walk> folders_;
};

} // namespace Zenvarlabs
