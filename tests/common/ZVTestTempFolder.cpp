/*
 * Gives a test a scratch directory that lasts as long as the object, with whole-file binary reads
 * and writes beside it. The process id separates test processes running side by side, and the
 * counter separates folders within one process.
 */
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace Zenvarlabs {

ZVTestTempFolder::ZVTestTempFolder() {
    static std::atomic<int> counter{0};
    std::filesystem::path base = testing::TempDir();
    path_ = (base / ("zvtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                .string();
    // Process ids are reused, so a folder left by an earlier run may hold this name; clearing it
    // makes names() start empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ZVTestTempFolder::~ZVTestTempFolder() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> ZVTestTempFolder::names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        found.insert(entry.path().filename().string());
    }
    return found;
}

void ZVTestTempFolder::writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ZVTestTempFolder::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    const std::uintmax_t size =
        std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error) : 0;
    if (error || size == 0) {
        // A device, a pipe or an empty file: read what it gives, once.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // gcount() is what was really read, so a file that shrank after the size check leaves no
    // trailing zeros.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace Zenvarlabs
