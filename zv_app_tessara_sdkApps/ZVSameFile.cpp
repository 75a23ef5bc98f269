/*
 * Turns file names into places that can be compared whatever their spelling, also for files that
 * do not exist yet. A place is the path with its links followed, plus device and inode when
 * something is there. place splits a name into folder and last part, folder walks and caches the
 * folder part, start picks the root or the working folder, and walk applies the parts one by one.
 * The working folder and the walked folders are kept in the object, so later changes to them on
 * disk go unnoticed.
 */
#include "zv_app_tessara_sdkApps/ZVSameFile.h"

#include <deque>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

// Links followed for one name before it counts as a loop (the system's own
// limit).
constexpr int kMaxLinks = 40;

// Empty parts are dropped, so "/a//b/" gives "a" and "b". The leading slash is lost too; the
// caller has to remember whether the name was absolute.
std::vector<std::string> splitPath(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('/', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > begin) {
            parts.push_back(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return parts;
}

std::string joinPath(const std::vector<std::string>& parts, bool absolute) {
    if (parts.empty()) {
        return std::string(absolute ? "/" : ".");
    }
    std::string path;
    for (const std::string& part : parts) {
        if (absolute || !path.empty()) {
            path += '/';
        }
        path += part;
    }
    return path;
}

std::string currentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

} // namespace

// Device and inode decide when both files exist, which also matches hard links. If either is
// missing, only the resolved paths can be compared. An empty path stands for no file and matches
// nothing, not even another empty one.
bool zvSamePlace(const ZVFilePlace& a, const ZVFilePlace& b) {
    if (a.path.empty() || b.path.empty()) {
        return false;
    }
    if (a.exists && b.exists) {
        return a.device == b.device && a.inode == b.inode;
    }
    return a.path == b.path;
}

ZVFilePlaces::Walk ZVFilePlaces::start(const std::string& name) {
    Walk state;
    if (!name.empty() && name[0] == '/') {
        return state;
    }
    if (!haveCurrentFolder_) {
        currentFolder_ = currentFolder();
        haveCurrentFolder_ = true;
    }
    if (currentFolder_.empty() || currentFolder_[0] != '/') {
        // Without a working folder a relative name stays relative and is never looked up, so it
        // can only match by its text.
        state.anchored = false;
        state.resolved = false;
        return state;
    }
    // The system gives the working folder with its links resolved.
    state.parts = splitPath(currentFolder_);
    state.resolvedParts = state.parts.size();
    return state;
}

// Parts wait in a queue because a link puts its target's parts in front of the rest. With /a/l
// linking to "../b", the name /a/l/x leaves "..", "b", "x" to do after "a", and ends as /b/x.
void ZVFilePlaces::walk(Walk* state, const std::string& text) {
    std::vector<std::string> split = splitPath(text);
    std::deque<std::string> pending(split.begin(), split.end());
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // With no known starting folder a leading ".." has nothing to cancel and is kept:
            // "../x" stays, while "x/../y" becomes "y".
            if (!state->anchored && (state->parts.empty() || state->parts.back() == "..")) {
                state->parts.push_back(std::move(part));
                continue;
            }
            if (!state->parts.empty()) {
                state->parts.pop_back();
            }
            // Back among the parts that exist: the next ones are looked up.
            if (state->parts.size() <= state->resolvedParts) {
                state->resolvedParts = state->parts.size();
                // In /a/gone/../b the lookup stops at "gone", and ".." returns to the existing /a,
                // so "b" is looked up again. An unanchored walk stays unresolved.
                state->resolved = state->anchored;
            }
            continue;
        }
        state->parts.push_back(std::move(part));
        if (!state->resolved) {
            continue;
        }
        const std::string path = joinPath(state->parts, true);
        struct stat info {};
        // lstat reports the link itself, where stat would follow it and hide the target's name. A
        // missing part ends the lookups, and later names are appended as text.
        if (::lstat(path.c_str(), &info) != 0) {
            state->resolved = false;
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(path, error).string();
            if (error || target.empty() || state->links >= kMaxLinks) {
                // A loop of links, or one that cannot be read: its own name.
                state->resolved = false;
                continue;
            }
            ++state->links;
            // The link's own name goes, so a relative target continues from the folder holding the
            // link; an absolute one restarts at the root.
            state->parts.pop_back();
            if (target[0] == '/') {
                state->parts.clear();
                state->resolvedParts = 0;
            }
            const std::vector<std::string> targetParts = splitPath(target);
            pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
            continue;
        }
        state->resolvedParts = state->parts.size();
    }
}

const ZVFilePlaces::Walk& ZVFilePlaces::folder(const std::string& text) {
    if (auto found = folders_.find(text); found != folders_.end()) {
        return found->second;
    }
    Walk state = start(text);
    walk(&state, text);
    return folders_.emplace(text, std::move(state)).first->second;
}

ZVFilePlace ZVFilePlaces::place(const ZVFileSpec& file) {
    ZVFilePlace place;
    if (file.isEmpty()) {
        return place;
    }
    const std::string name = file.getPath();
    const std::size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    Walk state;
    // Such a name ends in a folder rather than a file name, so it is walked whole and not cached.
    if (last.empty() || last == "." || last == "..") {
        state = start(name);
        walk(&state, name);
    } else {
        // The folder part (with its last slash, so that "/x" keeps its root).
        state = folder(slash == std::string::npos ? std::string() : name.substr(0, slash + 1));
        // state is a copy, so adding the last part leaves the cached folder unchanged.
        walk(&state, last);
    }
    place.path = joinPath(state.parts, state.anchored);
    struct stat info {};
    // An unresolved path is not looked up, so the place counts as missing and is compared by path.
    if (state.resolved && ::stat(place.path.c_str(), &info) == 0) {
        place.exists = true;
        place.device = info.st_dev;
        place.inode = info.st_ino;
        place.characterDevice = S_ISCHR(info.st_mode);
    }
    return place;
}

} // namespace Zenvarlabs
