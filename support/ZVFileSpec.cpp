/*
 * Keeps one path as an owned, zero-terminated byte string and does its joining, splitting and
 * extension work on that text alone. Constructors bring their parts to UTF-8, joinParts puts them
 * together, and assignPath installs the result and frees the old text. The native and wide forms
 * are made on first request and cached in atomics, so const getters may race with each other, but
 * not with a change of the path. Pointers handed out stay owned by the spec and end when its path
 * changes. Relative paths compare the component lists from splitComponents, asking the file system
 * and the current folder only where text is not enough.
 */
#include "support/ZVFileSpec.h"

#include "support/ZVFileSpecStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVUnicode.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace Zenvarlabs {

namespace {

constexpr char kSeparator = '/';

bool isSeparator(char c) {
    return c == kSeparator;
}

// Start of the last component: trailing separators are skipped, the name
// begins after the separator before them (or at 0).
std::size_t nameStart(std::string_view path) {
    // For "a/b//" end stops at 3 and start at 2, so a substring from the result still carries the
    // trailing separators: "b//". A text of separators alone gives 0.
    std::size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1])) {
        --end;
    }
    std::size_t start = end;
    while (start > 0 && !isSeparator(path[start - 1])) {
        --start;
    }
    return start;
}

// Reaches a fixed point at "/" or ".", which is what ends the walk in splitComponents: "/a/b"
// gives "/a", then "/", then "/" again, while "a" gives "." and "." gives itself. An empty text
// gives "." too.
std::string parentOf(std::string_view path) {
    const std::size_t start = nameStart(path);
    if (start == 0) {
        return (!path.empty() && isSeparator(path[0])) ? std::string(1, kSeparator)
                                                       : std::string(".");
    }
    // The separator in front of the name goes, unless it is the root.
    const std::size_t separator = start - 1;
    // For "/a" the separator is at 0 and one character is kept, giving "/". Only one separator
    // goes, so "a//b" gives "a/".
    return std::string(path.substr(0, separator == 0 ? 1 : separator));
}

// Appends one part: trailing separators of the text so far are replaced by a
// single separator; an empty text so far takes the part as it is.
void appendPart(std::string& out, std::string_view part) {
    // Leading separators of the part are not trimmed: "a/" with "/b" gives "a//b". An empty part
    // after "a" leaves "a/".
    if (!out.empty()) {
        while (!out.empty() && isSeparator(out.back())) {
            out.pop_back();
        }
        out.push_back(kSeparator);
    }
    out.append(part);
}

// A text of separators alone becomes empty, so callers that must keep the root test isRootPart
// first.
std::string_view withoutTrailingSeparators(std::string_view part) {
    while (!part.empty() && isSeparator(part.back())) {
        part.remove_suffix(1);
    }
    return part;
}

bool isRootPart(std::string_view part) {
    return !part.empty() && isSeparator(part[0]);
}

// The view need not be zero-terminated; the terminator is added here. The result must be released
// with delete[], as assignPath does.
char* newText(std::string_view text) {
    auto* copy = new (std::nothrow) char[text.size() + 1];
    if (copy == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Null means either no text or no memory. Copying a spec therefore does not throw when this
// allocation fails: the copy is simply empty, and a caller that cares compares it with its source,
// as ZVFileReplacement::addRemoval does.
char* copyTextOrNull(const char* text) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(text);
    auto* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

// A converted part, owned; null in, null out; throws 8 when out of memory.
std::unique_ptr<char[]> convertPart(const char* text, int32_t encoding) {
    if (text == nullptr) {
        return nullptr;
    }
    // Any encoding value other than kUTF8 is treated as native. kUTF8 text is copied byte for byte
    // without a check of its form.
    std::unique_ptr<char[]> converted(encoding == ZVFileSpec::kUTF8 ? copyTextOrNull(text)
                                                                    : zvNativeToUTF8(text));
    // The text was not null here, so a null result is reported as out of memory whatever made the
    // converter return it.
    if (converted == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    return converted;
}

std::unique_ptr<char[]> convertWidePart(const char16_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::unique_ptr<char[]> converted(zvWideToUTF8(text));
    if (converted == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    return converted;
}

// Publishes a freshly made cached form unless another thread got there first.
template <typename T>
const T* publishCachedForm(std::atomic<T*>& slot, T* made) {
    // A failed conversion is not stored, so the next call tries again.
    if (made == nullptr) {
        return nullptr;
    }
    T* expected = nullptr;
    // Release order makes the finished text visible to a thread that loads the pointer with
    // acquire. When the slot is already filled, the exchange writes the winner's pointer into
    // expected.
    if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        return made;
    }
    // Only this thread has seen its own copy, so it can go; the winner's must stay, as other
    // callers may already hold it.
    delete[] made;
    return expected;
}

std::vector<std::string> trimmedComponents(const std::vector<ZVFileSpec>& components) {
    std::vector<std::string> parts;
    parts.reserve(components.size());
    for (const ZVFileSpec& component : components) {
        const std::string_view text = component.getPath();
        // Trimming lets "a/" and "a" compare equal as parts. The root is left whole because
        // trimming would make it empty. Each component must have a path, which holds for those
        // splitComponents makes.
        parts.emplace_back(isRootPart(text) ? text : withoutTrailingSeparators(text));
    }
    return parts;
}

// On failure parts keeps its earlier content.
[[nodiscard]] int32_t splitTrimmed(const ZVFileSpec& spec, std::vector<std::string>& parts) {
    std::vector<ZVFileSpec> components;
    const int32_t status = spec.splitComponents(components);
    if (status == 0) {
        parts = trimmedComponents(components);
    }
    return status;
}

// A relative spec becomes the current folder joined with it.
[[nodiscard]] int32_t makeAbsolute(ZVFileSpec& spec) {
    if (spec.isAbsolute()) {
        return 0;
    }
    const ZVFileSpec folder = ZVFileSpec::currentFolder();
    if (folder.isEmpty()) {
        return zvReportStatus(ZVI_STS_Utils_InvalidFileSpec);
    }
    // The joined spec is a temporary built from the old text before the assignment frees that
    // text.
    spec = ZVFileSpec(folder, spec);
    return 0;
}

// ".." for every base part left after the common leading parts, then the
// target parts left; "." when nothing is left. Returns false when the base
// climbs out of the common part, which the texts alone cannot answer.
bool relativeFromParts(const std::vector<std::string>& base, const std::vector<std::string>& target,
                       std::string& result) {
    std::size_t common = 0;
    // The root counts as a part, so two absolute lists share at least their "/". Comparison is by
    // exact bytes, with no regard to links or case.
    while (common < base.size() && common < target.size() && base[common] == target[common]) {
        ++common;
    }
    std::string out;
    for (std::size_t i = common; i < base.size(); ++i) {
        // With base "../x" and target "y" nothing is common, and the way back from ".." needs the
        // name of a folder that neither text holds.
        if (base[i] == "..") {
            return false;
        }
        appendPart(out, "..");
    }
    for (std::size_t i = common; i < target.size(); ++i) {
        appendPart(out, target[i]);
    }
    // Base "/a/b" and target "/a/c" share "/" and "a"; one ".." for "b" and then "c" give "../c".
    result = out.empty() ? std::string(".") : out;
    return true;
}

// A leading root part joins without doubling, since appendPart folds its separator into the new
// one: "/" and "a" give "/a".
std::string joinAll(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        appendPart(out, part);
    }
    return out.empty() ? std::string(".") : out;
}

} // namespace

// --- Construction ---

ZVFileSpec::ZVFileSpec(const ZVFileSpec& other) : path_(copyTextOrNull(other.path_)) {}

// The cached forms move along with the path they were made from, so pointers obtained from the
// source stay valid while the new spec keeps its path.
ZVFileSpec::ZVFileSpec(ZVFileSpec&& other) noexcept
    : path_(std::exchange(other.path_, nullptr)), nativePath_(other.nativePath_.exchange(nullptr)),
      widePath_(other.widePath_.exchange(nullptr)) {}

ZVFileSpec::ZVFileSpec(const char* path, int32_t encoding) {
    joinConverted(path, nullptr, nullptr, encoding);
}

ZVFileSpec::ZVFileSpec(const char* part1, const char* part2, int32_t encoding) {
    joinConverted(part1, part2, nullptr, encoding);
}

ZVFileSpec::ZVFileSpec(const char* part1, const char* part2, const char* part3, int32_t encoding) {
    joinConverted(part1, part2, part3, encoding);
}

// The folder's text is already in stored form and skips conversion; only the new part goes through
// the encoding.
ZVFileSpec::ZVFileSpec(const ZVFileSpec& folder, const char* part, int32_t encoding) {
    std::unique_ptr<char[]> converted = convertPart(part, encoding);
    joinParts(folder.path_, converted.get(), nullptr);
}

ZVFileSpec::ZVFileSpec(const ZVFileSpec& folder, const char* part2, const char* part3,
                       int32_t encoding) {
    std::unique_ptr<char[]> converted2 = convertPart(part2, encoding);
    std::unique_ptr<char[]> converted3 = convertPart(part3, encoding);
    joinParts(folder.path_, converted2.get(), converted3.get());
}

ZVFileSpec::ZVFileSpec(const ZVFileSpec& folder, const ZVFileSpec& name) {
    joinParts(folder.path_, name.path_, nullptr);
}

ZVFileSpec::ZVFileSpec(const ZVFileSpec& part1, const ZVFileSpec& part2, const ZVFileSpec& part3) {
    joinParts(part1.path_, part2.path_, part3.path_);
}

ZVFileSpec::ZVFileSpec(const ZVFileSpec& part1, const ZVFileSpec& part2, const char* part3,
                       int32_t encoding) {
    std::unique_ptr<char[]> converted = convertPart(part3, encoding);
    joinParts(part1.path_, part2.path_, converted.get());
}

ZVFileSpec::ZVFileSpec(const char16_t* path) {
    std::unique_ptr<char[]> converted = convertWidePart(path);
    joinParts(converted.get(), nullptr, nullptr);
}

// The first part is converted here because joinWide takes it as stored text, which lets the folder
// constructors share that method.
ZVFileSpec::ZVFileSpec(const char16_t* part1, const char16_t* part2) {
    std::unique_ptr<char[]> converted = convertWidePart(part1);
    joinWide(converted.get(), part2, nullptr);
}

ZVFileSpec::ZVFileSpec(const char16_t* part1, const char16_t* part2, const char16_t* part3) {
    std::unique_ptr<char[]> converted = convertWidePart(part1);
    joinWide(converted.get(), part2, part3);
}

ZVFileSpec::ZVFileSpec(const ZVFileSpec& folder, const char16_t* part) {
    joinWide(folder.path_, part, nullptr);
}

ZVFileSpec::ZVFileSpec(const ZVFileSpec& folder, const char16_t* part2, const char16_t* part3) {
    joinWide(folder.path_, part2, part3);
}

ZVFileSpec::ZVFileSpec(const ZVFileSpec& part1, const ZVFileSpec& part2, const char16_t* part3) {
    std::unique_ptr<char[]> converted = convertWidePart(part3);
    joinParts(part1.path_, part2.path_, converted.get());
}

ZVFileSpec::~ZVFileSpec() {
    assignPath(nullptr);
}

ZVFileSpec& ZVFileSpec::operator=(const ZVFileSpec& other) {
    if (this != &other) {
        // The copy is made before the old path is freed. When it cannot be allocated the old path
        // is lost all the same and this spec ends up empty.
        assignPath(copyTextOrNull(other.path_));
    }
    return *this;
}

ZVFileSpec& ZVFileSpec::operator=(ZVFileSpec&& other) noexcept {
    if (this != &other) {
        assignPath(std::exchange(other.path_, nullptr));
        // Unlike the move constructor, assignment discards the source's cached forms; left there,
        // they would belong to a path the source no longer has.
        other.dropCachedForms();
    }
    return *this;
}

ZVFileSpec ZVFileSpec::currentFolder() {
    // With a null buffer getcwd allocates the text itself using malloc, hence free and not
    // delete[].
    const std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
    try {
        return current != nullptr ? ZVFileSpec(current.get(), kUTF8) : ZVFileSpec();
    } catch (const ZVUtilException&) {
        return ZVFileSpec();
    }
}

// Takes ownership of path, which must come from new char[] or be null. It must not point into the
// current text, which is freed here. The cached forms go in the same step so that none outlives
// the path it was made from.
void ZVFileSpec::assignPath(char* path) noexcept {
    dropCachedForms();
    delete[] path_;
    path_ = path;
}

void ZVFileSpec::dropCachedForms() noexcept {
    delete[] nativePath_.exchange(nullptr);
    delete[] widePath_.exchange(nullptr);
}

void ZVFileSpec::joinParts(const char* part1, const char* part2, const char* part3) {
    // A third part alone does not count: without the first two the spec has no path. A null first
    // part with a second present acts as an empty one, so null and "a" give "a".
    if (part1 == nullptr && part2 == nullptr) {
        assignPath(nullptr);
        return;
    }
    std::string joined = part1 != nullptr ? part1 : "";
    // A null second part ends the join, and the third is then ignored.
    if (part2 != nullptr) {
        appendPart(joined, part2);
        if (part3 != nullptr) {
            appendPart(joined, part3);
        }
    }
    assignPath(newText(joined));
}

void ZVFileSpec::joinConverted(const char* part1, const char* part2, const char* part3,
                               int32_t encoding) {
    std::unique_ptr<char[]> converted1 = convertPart(part1, encoding);
    std::unique_ptr<char[]> converted2 = convertPart(part2, encoding);
    std::unique_ptr<char[]> converted3 = convertPart(part3, encoding);
    joinParts(converted1.get(), converted2.get(), converted3.get());
}

// The converted parts are owned here until joinParts has copied them, so a throw on the way leaks
// nothing.
void ZVFileSpec::joinWide(const char* part1, const char16_t* part2, const char16_t* part3) {
    std::unique_ptr<char[]> converted2 = convertWidePart(part2);
    std::unique_ptr<char[]> converted3 = convertWidePart(part3);
    joinParts(part1, converted2.get(), converted3.get());
}

// --- Forms ---

const char* ZVFileSpec::getNativePath() const {
    if (path_ == nullptr) {
        return nullptr;
    }
    // Acquire pairs with the exchange in publishCachedForm, so the characters behind the pointer
    // are complete when it is seen.
    if (const char* cached = nativePath_.load(std::memory_order_acquire)) {
        return cached;
    }
    // The system code page is UTF-8: the native form is the path as the
    // system's own conversion renders it.
    return publishCachedForm(nativePath_, zvUTF8ToOEM(path_));
}

const char16_t* ZVFileSpec::getWidePath() const {
    if (path_ == nullptr) {
        return nullptr;
    }
    if (const char16_t* cached = widePath_.load(std::memory_order_acquire)) {
        return cached;
    }
    return publishCachedForm(widePath_, zvUTF8ToWide(path_));
}

// --- Queries ---

bool ZVFileSpec::isAbsolute() const {
    return path_ != nullptr && isSeparator(path_[0]);
}

// Points into the stored path, so trailing separators are included: "a/b/" gives "b/". The root
// gives "/" itself.
const char* ZVFileSpec::getFileName() const {
    if (path_ == nullptr) {
        return "";
    }
    return path_ + nameStart(path_);
}

// A spec without a path yields "." just as a single name does. Running out of memory throws.
ZVFileSpec ZVFileSpec::getParent() const {
    ZVFileSpec parent;
    parent.assignPath(newText(parentOf(path_ != nullptr ? path_ : "")));
    return parent;
}

// Requires a path. Unlike getFileName it does not skip trailing separators, so "dir.d/" has an
// empty last component and hence no extension.
const char* ZVFileSpec::lastComponentForExtension() const {
    const char* separator = std::strrchr(path_, kSeparator);
    return separator != nullptr ? separator + 1 : path_;
}

const char* ZVFileSpec::getExtension() const {
    if (path_ == nullptr) {
        return "";
    }
    // Searching only the last component keeps a dot in a folder name out of it: "a.b/c" has no
    // extension. The last dot counts, so "x.tar.gz" gives "gz" and ".profile" gives "profile".
    const char* dot = std::strrchr(lastComponentForExtension(), '.');
    return dot != nullptr ? dot + 1 : "";
}

ZVFileSpec ZVFileSpec::replaceExtension(const char* extension) const {
    ZVFileSpec result;
    if (isEmpty()) {
        return result;
    }
    const char* dot = std::strrchr(lastComponentForExtension(), '.');
    std::string path(path_,
                     dot != nullptr ? static_cast<std::size_t>(dot - path_) : std::strlen(path_));
    // The dot is added even for a null or empty extension: "a/b.tif" is cut to "a/b" and becomes
    // "a/b.".
    path.push_back('.');
    if (extension != nullptr) {
        path.append(extension);
    }
    result.assignPath(newText(path));
    return result;
}

ZVFileSpec ZVFileSpec::removeExtension() const {
    ZVFileSpec result;
    if (isEmpty()) {
        return result;
    }
    const char* dot = std::strrchr(lastComponentForExtension(), '.');
    const std::size_t length =
        dot != nullptr ? static_cast<std::size_t>(dot - path_) : std::strlen(path_);
    // A name that is all extension, such as ".profile", leaves nothing, and the result is a spec
    // without a path. In a folder the separator remains: "a/.x" gives "a/".
    if (length > 0) {
        result.assignPath(newText(std::string_view(path_, length)));
    }
    return result;
}

// --- Comparisons ---

bool ZVFileSpec::operator==(const ZVFileSpec& other) const {
    // Two specs without a path are equal. Otherwise the bytes decide, with no normalising, so
    // "a/b" and "a//b" differ.
    if (path_ == nullptr || other.path_ == nullptr) {
        return path_ == nullptr && other.path_ == nullptr;
    }
    return std::strcmp(path_, other.path_) == 0;
}

// strcmp compares as unsigned bytes; callers check both paths are set.
int ZVFileSpec::compareBytes(const ZVFileSpec& other) const {
    return std::strcmp(path_, other.path_);
}

// All four order operators are false when either side has no path. Two such specs are thus equal
// under ==, yet neither <= nor >= holds between them.
bool ZVFileSpec::operator<(const ZVFileSpec& other) const {
    return path_ != nullptr && other.path_ != nullptr && compareBytes(other) < 0;
}

bool ZVFileSpec::operator<=(const ZVFileSpec& other) const {
    return path_ != nullptr && other.path_ != nullptr && compareBytes(other) <= 0;
}

bool ZVFileSpec::operator>(const ZVFileSpec& other) const {
    return path_ != nullptr && other.path_ != nullptr && compareBytes(other) > 0;
}

bool ZVFileSpec::operator>=(const ZVFileSpec& other) const {
    return path_ != nullptr && other.path_ != nullptr && compareBytes(other) >= 0;
}

// --- Components and relative paths ---

int32_t ZVFileSpec::splitComponents(std::vector<ZVFileSpec>& components) const {
    return zvFileSpecGuard([&]() -> int32_t {
        // Clearing first leaves the list empty on every failure. This spec must not itself be an
        // element of the list.
        components.clear();
        if (isEmpty()) {
            return zvReportStatus(ZVI_STS_Utils_InvalidFileSpec);
        }
        // Walk up from the leaf; the last step is the root "/" or ".".
        std::vector<std::string> fromLeaf;
        std::string current = path_;
        for (;;) {
            std::string parent = parentOf(current);
            // Both end points are their own parent, so "a/b" collects "b", "a", "." and "/a"
            // collects "a", "/".
            if (parent == current) {
                fromLeaf.push_back(std::move(current));
                break;
            }
            fromLeaf.push_back(current.substr(nameStart(current)));
            current = std::move(parent);
        }

        std::vector<std::string> kept;
        // Going back from root to leaf lets each ".." cancel the name kept just before it:
        // "/a/../b" leaves "/" and "b".
        for (auto part = fromLeaf.rbegin(); part != fromLeaf.rend(); ++part) {
            if (isRootPart(*part)) {
                kept.push_back(*part);
                continue;
            }
            const std::string_view name = withoutTrailingSeparators(*part);
            if (name.empty() || name == ".") {
                continue;
            }
            // A ".." at the start of a relative path, or after another kept "..", has no name to
            // cancel and must stay: "../../a" keeps all three parts.
            const bool canClimb = !kept.empty() && withoutTrailingSeparators(kept.back()) != "..";
            if (name == ".." && canClimb) {
                // Nothing lies above the root, so "/.." is refused. This also means that the parts
                // of an absolute path contain no "..".
                if (kept.size() == 1 && isRootPart(kept.front())) {
                    return zvReportStatus(ZVI_STS_Utils_InvalidFileSpec);
                }
                kept.pop_back();
                continue;
            }
            // The part is kept with any trailing separators, so "a/b/" gives "a" and "b/";
            // splitTrimmed removes them for comparison.
            kept.push_back(*part);
        }
        // Everything cancelled out, as in "a/..", which is the current folder.
        if (kept.empty()) {
            kept.emplace_back(".");
        }

        std::vector<ZVFileSpec> result;
        result.reserve(kept.size());
        for (const std::string& part : kept) {
            result.emplace_back(part.c_str(), kUTF8);
        }
        components = std::move(result);
        return 0;
    });
}

// Works on copies of both arguments and assigns last, so either may be this spec, and a failure
// status returned from the steps below leaves the path unchanged.
int32_t ZVFileSpec::setRelativePath(const ZVFileSpec& base, const ZVFileSpec& target) {
    return zvFileSpecGuard([&]() -> int32_t {
        if (base.isEmpty() || target.isEmpty()) {
            return zvReportStatus(ZVI_STS_Utils_InvalidFileSpec);
        }
        // Joining a dummy name and taking the folder drops trailing "/".
        ZVFileSpec baseFolder = ZVFileSpec(base, "slashremover", kUTF8).getParent();
        ZVFileSpec targetPath = ZVFileSpec(target, "slashremover", kUTF8).getParent();
        int32_t status = 0;
        if (baseFolder.exists()) {
            // An existing base that is a file stands for the folder it lies in. A base that does
            // not exist is taken as a folder.
            if (!baseFolder.isDirectory()) {
                baseFolder = baseFolder.getParent();
            }
            // When both exist, making them absolute relates mixed forms too: in "/w", base "a" and
            // target "/w/b" give "../b" instead of the absolute target.
            if (targetPath.exists()) {
                if ((status = makeAbsolute(baseFolder)) != 0 ||
                    (status = makeAbsolute(targetPath)) != 0) {
                    return status;
                }
            }
        }
        if (!baseFolder.isAbsolute() && targetPath.isAbsolute()) {
            // Nothing relates a relative base to an absolute target: keep the
            // target absolute.
            std::vector<std::string> targetParts;
            if ((status = splitTrimmed(targetPath, targetParts)) != 0) {
                return status;
            }
            assignPath(newText(joinAll(targetParts)));
            return 0;
        }
        // From here on both are absolute or both relative, as relativeFromParts needs for a
        // meaningful common part.
        if (baseFolder.isAbsolute() && (status = makeAbsolute(targetPath)) != 0) {
            return status;
        }

        std::vector<std::string> baseParts;
        std::vector<std::string> targetParts;
        if ((status = splitTrimmed(baseFolder, baseParts)) != 0 ||
            (status = splitTrimmed(targetPath, targetParts)) != 0) {
            return status;
        }
        std::string relative;
        if (!relativeFromParts(baseParts, targetParts, relative)) {
            // The base climbs above the common folder: only the current folder
            // can tell what that is.
            if ((status = makeAbsolute(baseFolder)) != 0 ||
                (status = makeAbsolute(targetPath)) != 0 ||
                (status = splitTrimmed(baseFolder, baseParts)) != 0 ||
                (status = splitTrimmed(targetPath, targetParts)) != 0) {
                return status;
            }
            // The result needs no check: both lists are absolute now, and splitComponents leaves
            // no ".." in those, which is the one case that returns false.
            relativeFromParts(baseParts, targetParts, relative);
        }
        assignPath(newText(relative));
        return 0;
    });
}

void zvStatusDataAddFileSpec(const ZVFileSpec& spec) {
    zvStatusDataAddString(spec.getPath());
}

} // namespace Zenvarlabs
