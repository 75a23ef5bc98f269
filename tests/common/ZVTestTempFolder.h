// A fresh folder under the test temporary directory, removed with everything
// in it when the object goes.
#pragma once

#include "support/ZVFileSpec.h"

#include <set>
#include <string>

namespace Zenvarlabs {

class ZVTestTempFolder {
public:
    ZVTestTempFolder();
    ~ZVTestTempFolder();
    ZVTestTempFolder(const ZVTestTempFolder&) = delete;
    ZVTestTempFolder& operator=(const ZVTestTempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The absolute path of `name` inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names of the folder's entries, hidden ones included.
    std::set<std::string> names() const;

    // Whole-file helpers for fixtures and checks.
    static void writeFile(const std::string& path, const std::string& bytes);
    static std::string readFile(const std::string& path);

private:
    std::string path_;
};

// The file spec of a path the tests hold as UTF-8 text.
inline ZVFileSpec zvTestSpec(const std::string& path) {
    return ZVFileSpec(path.c_str(), ZVFileSpec::kUTF8);
}

} // namespace Zenvarlabs
