// ZVFileSpec: the library's file name. A value holding one path in UTF-8,
// with its system ("native") and UTF-16 forms made on first request and kept.
//
// Paths are POSIX: "/" is the only separator and the root; "\" is an ordinary
// character. Joins insert "/" and nothing folds case, resolves "." or ".."
// (except splitComponents) or rewrites separators.
//
// The file-system operations on a spec (exists, stat, fopen, folders, ...)
// are declared here and live in ZVFileSystem.cpp; ZVFileStat and the free
// functions are in ZVFileSystem.h.
#pragma once

#include "support/ZVStatus.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace Zenvarlabs {

struct ZVFileStat;

class ZVFileSpec {
public:
    // Encoding flag of the constructors taking byte texts: UTF-8, or the
    // system code page (any other value), which is converted to UTF-8 first.
    static constexpr int32_t kNative = 0;
    static constexpr int32_t kUTF8 = 1;

    // Constructors taking parts join them: trailing "/" of the text so far are
    // removed and one "/" is put before the next part. An empty first part
    // adds no separator (the result stays relative); a null part counts as
    // absent, and a third part without a second is ignored. They throw
    // ZVUtilException(8) when the path cannot be allocated.
    ZVFileSpec() = default;
    ZVFileSpec(const ZVFileSpec& other);
    ZVFileSpec(ZVFileSpec&& other) noexcept;
    ZVFileSpec(const char* path, int32_t encoding);
    ZVFileSpec(const char* part1, const char* part2, int32_t encoding);
    ZVFileSpec(const char* part1, const char* part2, const char* part3, int32_t encoding);
    ZVFileSpec(const ZVFileSpec& folder, const char* part, int32_t encoding);
    ZVFileSpec(const ZVFileSpec& folder, const char* part2, const char* part3, int32_t encoding);
    ZVFileSpec(const ZVFileSpec& folder, const ZVFileSpec& name);
    ZVFileSpec(const ZVFileSpec& part1, const ZVFileSpec& part2, const ZVFileSpec& part3);
    ZVFileSpec(const ZVFileSpec& part1, const ZVFileSpec& part2, const char* part3,
               int32_t encoding);
    explicit ZVFileSpec(const char16_t* path);
    ZVFileSpec(const char16_t* part1, const char16_t* part2);
    ZVFileSpec(const char16_t* part1, const char16_t* part2, const char16_t* part3);
    ZVFileSpec(const ZVFileSpec& folder, const char16_t* part);
    ZVFileSpec(const ZVFileSpec& folder, const char16_t* part2, const char16_t* part3);
    ZVFileSpec(const ZVFileSpec& part1, const ZVFileSpec& part2, const char16_t* part3);
    ~ZVFileSpec();

    // Copies the path only; the result is empty when the copy cannot be made.
    ZVFileSpec& operator=(const ZVFileSpec& other);
    ZVFileSpec& operator=(ZVFileSpec&& other) noexcept;

    // The process's current folder; empty when it cannot be had.
    static ZVFileSpec currentFolder();

    // The UTF-8 path; null for an empty spec.
    const char* getPath() const { return path_; }
    bool isEmpty() const { return path_ == nullptr || path_[0] == '\0'; }

    // The system code-page form (UTF-8 with illegal bytes replaced by U+FFFD)
    // and the UTF-16 form (ending before the first illegal sequence). Made on
    // first request and kept until the path changes; safe to request from
    // several threads at once. Null for an empty spec or when out of memory.
    const char* getNativePath() const;
    const char16_t* getWidePath() const;

    // True when the path begins with "/".
    bool isAbsolute() const;

    // The last component, trailing separators included ("a/b/" gives "b/"), as
    // a pointer into the path; "/" for the root; "" for an empty spec.
    const char* getFileName() const;
    // The folder part: "a/b/c" gives "a/b", "/a" and "/" give "/", "name"
    // gives ".". Throws ZVUtilException(8) when out of memory.
    ZVFileSpec getParent() const;

    // Extensions look only at the text after the last "/": getExtension is the
    // text after its last "." (a pointer into the path), or "" when it has none.
    const char* getExtension() const;
    // The path up to that last "." (the whole path when there is none), then
    // "." and the extension (nothing after the "." for a null extension).
    ZVFileSpec replaceExtension(const char* extension) const;
    // The path up to that last "."; empty when nothing is left.
    ZVFileSpec removeExtension() const;

    // Byte comparisons. == holds for two null paths; the orderings compare
    // unsigned bytes and are false when either path is null.
    bool operator==(const ZVFileSpec& other) const;
    bool operator!=(const ZVFileSpec& other) const { return !(*this == other); }
    bool operator<(const ZVFileSpec& other) const;
    bool operator<=(const ZVFileSpec& other) const;
    bool operator>(const ZVFileSpec& other) const;
    bool operator>=(const ZVFileSpec& other) const;

    // The components from the root end ("/" first for an absolute path), with
    // "." dropped and ".." applied; leading ".." of a relative path stay.
    // 3033 for an empty spec or a path that climbs above the root "/".
    [[nodiscard]] int32_t splitComponents(std::vector<ZVFileSpec>& components) const;

    // Sets this spec to the path of `target` relative to the folder of `base`
    // (a base naming an existing file stands for its folder). When the base is
    // relative and the target absolute, the target is kept absolute; a
    // relative target of an absolute base is taken from the current folder.
    [[nodiscard]] int32_t setRelativePath(const ZVFileSpec& base, const ZVFileSpec& target);

    // --- File-system operations (ZVFileSystem.cpp) ---

    bool exists() const;
    // 0, or 3035 when the path cannot be examined.
    [[nodiscard]] int32_t stat(ZVFileStat& result) const;
    int64_t getFileSize() const;   // -1 when stat fails
    int64_t getAccessTime() const; // 0 when stat fails
    bool isDirectory() const;      // false when stat fails
    // Not empty, none of * ? " < > |, no byte below 32.
    bool isValidPath() const;

    // The C file, or null for a null mode (at most nine characters), a failed
    // open or a folder. The caller fcloses it.
    std::FILE* fopen(const char* mode) const;
    // Reopens `file` on this path with the first three characters of mode.
    std::FILE* freopen(const char* mode, std::FILE* file) const;
    // Creates the file when missing, changes nothing when it exists; 0 or 1.
    [[nodiscard]] int32_t touch() const;

    // 0 or 3032.
    [[nodiscard]] int32_t createDirectory(bool withParents) const;
    // Not recursive: the empty folder, 0 or 3030. Recursive: the whole tree
    // (symbolic links are removed, never followed); 3033 or 3030.
    [[nodiscard]] int32_t removeDirectory(bool recursive) const;
    // Appends this spec joined with every entry's name to `folders` (real
    // folders) or `files` (everything else, symbolic links included); 3033
    // when this is not a folder that can be listed.
    [[nodiscard]] int32_t listDirectory(std::vector<ZVFileSpec>& files,
                                        std::vector<ZVFileSpec>& folders) const;
    // The files of this folder, then of each subfolder in turn.
    [[nodiscard]] int32_t listFilesRecursive(std::vector<ZVFileSpec>& files) const;
    // Copies the tree into `destination` (created with its parents, files
    // overwritten). On failure a destination folder this call created is
    // removed again; 3033 when this is not a folder, 1 for a failed file copy.
    [[nodiscard]] int32_t copyDirectory(const ZVFileSpec& destination) const;
    // 0 or 3030.
    [[nodiscard]] int32_t deleteFile() const;
    // An empty spec becomes the temporary folder; one that is not an existing
    // folder becomes ".".
    void makeUsableFolder();

private:
    void assignPath(char* path) noexcept;
    void dropCachedForms() noexcept;
    void joinParts(const char* part1, const char* part2, const char* part3);
    void joinConverted(const char* part1, const char* part2, const char* part3, int32_t encoding);
    void joinWide(const char* part1, const char16_t* part2, const char16_t* part3);
    int compareBytes(const ZVFileSpec& other) const;
    const char* lastComponentForExtension() const;

    char* path_ = nullptr;
    mutable std::atomic<char*> nativePath_{nullptr};
    mutable std::atomic<char16_t*> widePath_{nullptr};
};

// Appends the spec's UTF-8 path to the calling thread's status record as the
// next message parameter (it fills a "%F" placeholder).
void zvStatusDataAddFileSpec(const ZVFileSpec& spec);

} // namespace Zenvarlabs
