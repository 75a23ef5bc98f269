/*
 * Makes a FIFO and a socket file for tests and reads the type of a path. The FIFO object fills its
 * one descriptor when constructed, drains it in unread() and closes it at its end. Neither file is
 * removed here, so the paths must be free beforehand and deleting them is left to the caller.
 */
#include "common/ZVTestSpecialFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Zenvarlabs {

ZVTestFilledFifo::ZVTestFilledFifo(const std::string& path, const std::string& bytes) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    // Opening for both directions needs no partner on Linux. Without O_NONBLOCK, reading the empty
    // FIFO would wait forever.
    descriptor_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(descriptor_, 0) << path;
    if (descriptor_ >= 0 && !bytes.empty()) {
        EXPECT_EQ(::write(descriptor_, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
}

ZVTestFilledFifo::~ZVTestFilledFifo() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::string ZVTestFilledFifo::unread() {
    std::string bytes;
    char buffer[4096];
    ssize_t got = 0;
    // The object's own descriptor counts as a writer, so end of file does not come; the loop ends
    // when the empty FIFO makes read return -1.
    while (descriptor_ >= 0 && (got = ::read(descriptor_, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

unsigned zvTestFileType(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

bool zvTestMakeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the array would leave no room for the final zero.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return bound;
}

} // namespace Zenvarlabs
