// The image history (modification keywords), areas of interest and the
// library version text kept in metadata.
#include "core/ZVIDataTypes.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIScene.h"
#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace Zenvarlabs {

namespace {

// Record names of areas of interest start with this prefix, then the number and a field, and
// getAOIIndices finds them by the same prefix.
constexpr std::string_view kAOIPrefix = "IMAGE::AOI::";
// Upper case is required here and in the keyword table: keywordAt raises only the text to upper
// case, so a lower-case letter in a keyword would never match.
constexpr std::string_view kLosslessKeyword = "LOSSLESS";
constexpr std::string_view kUnknownKeyword = "UNKNOWN";
constexpr std::string_view kWhitespace = " \t\n\v\f\r";
// One more than the largest uint16_t. Loops over AOI numbers count in uint32_t up to this value,
// because a 16-bit counter would wrap to 0 and never end.
constexpr uint32_t kAOINumberCount = 65536;

// Length of the version text and the build-configuration tag it carries
// (platform, tool chain and configuration).
constexpr std::size_t kVersionTextLength = 70;
constexpr std::string_view kPlatform = "linux64";
#if defined(__clang__)
constexpr std::string_view kToolChain = "clang";
#else
constexpr std::string_view kToolChain = "gcc12";
#endif
#if defined(NDEBUG)
constexpr std::string_view kConfiguration = "Release";
#else
constexpr std::string_view kConfiguration = "Checked";
#endif

bool isWhitespace(char c) {
    return kWhitespace.find(c) != std::string_view::npos;
}

// The keyword starts the text, whatever the case, and ends at whitespace or
// at the end of the text.
bool keywordAt(std::string_view text, std::string_view keyword) {
    if (text.size() < keyword.size()) {
        return false;
    }
    // Only the text is folded to upper case. The cast to unsigned char is needed because
    // std::toupper is undefined for negative char values, which bytes above 127 can be.
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            static_cast<unsigned char>(keyword[i])) {
            return false;
        }
    }
    // The end check keeps a keyword from matching the start of a longer word: "lossless crop"
    // matches LOSSLESS, "lossless2" does not. The size test comes first so that the index stays
    // inside the text.
    return text.size() == keyword.size() || isWhitespace(text[keyword.size()]);
}

// Builds the record name of one field: 3 and "REGION::X" give "IMAGE::AOI::3::REGION::X". Building
// the string can throw std::bad_alloc, so callers do it inside their try blocks.
std::string aoiName(uint16_t n, std::string_view field) {
    std::string name(kAOIPrefix);
    name += std::to_string(n);
    name += "::";
    name += field;
    return name;
}

// The AOI number right after the prefix, read as "%d" reads it (leading
// whitespace and a sign allowed, no digits reading as 0) but range-checked:
// false for negative numbers and numbers beyond 65535.
bool parseAOINumber(std::string_view rest, uint16_t* number) {
    std::size_t i = 0;
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
        negative = rest[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    // The range is checked after every digit, so value is at most 65535 before the next step and
    // 65535 * 10 + 9 fits in 32 bits. "70000" passes 7000 and fails at 70000, and a very long run
    // of digits is refused before it can overflow.
    for (; i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])); ++i) {
        value = value * 10 + static_cast<uint32_t>(rest[i] - '0');
        if (value >= kAOINumberCount) {
            return false;
        }
    }
    // "-0" is accepted as 0; any other negative number is refused.
    if (negative && value != 0) {
        return false;
    }
    *number = static_cast<uint16_t>(value);
    // Whatever follows the digits is ignored, so "12::REGION::X" gives 12.
    return true;
}

// Stored text of a method. For a value without a fixed text the result points into *scratch, so
// the caller must keep scratch alive and unchanged while it uses the pointer.
const char* methodText(ZVIAOIMethod method, std::string* scratch) {
    switch (method) {
    case ZVI_AOI_METHOD_WEIGHT:
        return "weight";
    case ZVI_AOI_METHOD_SHIFT_INNER:
        return "shift inner";
    case ZVI_AOI_METHOD_SHIFT_OUTER:
        return "shift outer";
    default:
        *scratch = "unknown " + std::to_string(static_cast<int32_t>(method));
        return scratch->c_str();
    }
}

// Reverse of methodText for the three named methods, with an exact, case-sensitive comparison. A
// text such as "unknown 7" gives ZVI_AOI_METHOD_UNKNOWN; the number in it is not recovered.
ZVIAOIMethod methodOfText(const char* text) {
    if (std::strcmp(text, "shift inner") == 0) {
        return ZVI_AOI_METHOD_SHIFT_INNER;
    }
    if (std::strcmp(text, "shift outer") == 0) {
        return ZVI_AOI_METHOD_SHIFT_OUTER;
    }
    if (std::strcmp(text, "weight") == 0) {
        return ZVI_AOI_METHOD_WEIGHT;
    }
    return ZVI_AOI_METHOD_UNKNOWN;
}

// The tolerance grows with the operands, and the added 1 keeps it above zero near 0. Around 0 it
// is about 5e-7, around 1000 about 0.001.
bool nearlyEqual(double a, double b) {
    return std::fabs(a - b) < (std::fabs(a) + std::fabs(b) + 1) * 5e-7;
}

// Clamps a coordinate into [low, high] and makes it relative to low.
double cropCoordinate(double v, int32_t low, int32_t high) {
    // With low 100 and high 199, 50 becomes 0, 150 becomes 50 and 300 becomes 99.
    if (v < low) {
        v = low;
    } else if (v > high) {
        v = high;
    }
    return v - low;
}

} // namespace

// --- Image history ---

int32_t ZVIMetadataAccessor::getModifications(ZVIModificationFlags* mask) const {
    *mask = ZVI_MODIFICATION_UNKNOWN;
    const char* history = nullptr;
    const int32_t status = getString(ZVI_TAG_IMAGE_MODIFICATIONS, &history);
    if (status == ZVI_STS_Metadata_TagNotFound) {
        return ZVI_STS_Success; // a file without history
    }
    // On this path *mask keeps the ZVI_MODIFICATION_UNKNOWN set at the start, so a caller that
    // ignores the status does not take the image for lossless.
    if (status != ZVI_STS_Success) {
        return status;
    }
    std::size_t keywordCount = 0;
    const ZVIModificationKeyword* keywords = zvModificationKeywords(&keywordCount);
    // Flags of all words are collected by OR into this start value, so a history that is empty or
    // holds only whitespace reports ZVI_MODIFICATION_LOSSLESS.
    ZVIModificationFlags found = ZVI_MODIFICATION_LOSSLESS;
    std::string_view text(history);
    for (;;) {
        const std::size_t start = text.find_first_not_of(kWhitespace);
        if (start == std::string_view::npos) {
            break;
        }
        text.remove_prefix(start);
        // Zero means that no keyword has matched yet; it both drives the table search and selects
        // the fallback for unknown words.
        std::size_t matched = 0;
        ZVIModificationFlags flag = ZVI_MODIFICATION_LOSSLESS;
        // LOSSLESS is tested apart from the table and leaves flag at its start value, so the word
        // adds nothing to what the other words say.
        if (keywordAt(text, kLosslessKeyword)) {
            matched = kLosslessKeyword.size();
        }
        // The first table entry that matches wins, since a nonzero matched ends the loop.
        for (std::size_t k = 0; matched == 0 && k < keywordCount; ++k) {
            if (keywordAt(text, keywords[k].keyword)) {
                flag = keywords[k].flag;
                matched = std::strlen(keywords[k].keyword);
            }
        }
        if (matched == 0) {
            // "UNKNOWN" and every unrecognised word mark the history as not
            // fully known.
            flag = ZVI_MODIFICATION_UNKNOWN;
            // For the last word find_first_of returns npos, and std::min turns that into the rest
            // of the text. The text starts with a non-whitespace character here, so matched is at
            // least 1 and the outer loop always advances.
            matched = std::min(text.find_first_of(kWhitespace), text.size());
        }
        found |= flag;
        text.remove_prefix(matched);
    }
    *mask = found;
    return ZVI_STS_Success;
}

// Writes the mask as words separated by single spaces, in the order of the keyword table, which
// getModifications reads back. Each bit is cleared from mask once its word is written, so what
// remains at the end are bits that no keyword covers.
int32_t ZVIMetadataWriteAccessor::setModifications(ZVIModificationFlags mask) {
    std::string text;
    try {
        // This has to be tested before the loop below, which clears bits in mask.
        if (mask == ZVI_MODIFICATION_LOSSLESS || mask == ZVI_MODIFICATION_OPAQUE_ALPHA) {
            text.append(kLosslessKeyword).push_back(' ');
        }
        std::size_t keywordCount = 0;
        const ZVIModificationKeyword* keywords = zvModificationKeywords(&keywordCount);
        for (std::size_t k = 0; k < keywordCount; ++k) {
            // Because written bits are cleared, a second keyword with the same flag is not written
            // as well.
            if ((mask & keywords[k].flag) != 0) {
                text.append(keywords[k].keyword).push_back(' ');
                mask &= ~keywords[k].flag;
            }
        }
        // Leftover bits are summed up in one word; which bits they were is not kept, and reading
        // gives ZVI_MODIFICATION_UNKNOWN for them.
        if (mask != 0) {
            text.append(kUnknownKeyword);
        }
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    // Each keyword brings its own trailing space, so one is left over unless UNKNOWN came last.
    if (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return setString(ZVI_TAG_IMAGE_MODIFICATIONS, text.c_str());
}

// --- Areas of interest ---

int32_t ZVIMetadataAccessor::getAOI(uint16_t n, const double** x, const double** y, uint32_t* count,
                                    double* magnification, ZVIAOIMethod* method, double* weight,
                                    const char** overlay, int32_t* layer, const char** name,
                                    const char** comment, const char** url) const {
    // Outputs are filled as the records are read, so after a failure some of them may already be
    // set. Both region lists, the method and the magnification must be readable, and the weight
    // too for the weight method; overlay, layer and the texts may be missing.
    try {
        const double* xs = nullptr;
        const double* ys = nullptr;
        uint32_t xCount = 0;
        uint32_t yCount = 0;
        // The lists are handed out without a copy. They stay usable only until the records are
        // replaced, which is why cropAOIs copies them before it calls setAOI.
        if (int32_t status = getFloat64ArrayNamed(aoiName(n, "REGION::X").c_str(), &xs, &xCount);
            status != ZVI_STS_Success) {
            return status;
        }
        if (int32_t status = getFloat64ArrayNamed(aoiName(n, "REGION::Y").c_str(), &ys, &yCount);
            status != ZVI_STS_Success) {
            return status;
        }
        // Lists of different lengths (from a file) are used up to the
        // shorter one, so no caller reads past either.
        *x = xs;
        *y = ys;
        *count = std::min(xCount, yCount);

        const char* methodName = nullptr;
        if (int32_t status = getStringNamed(aoiName(n, "METHOD").c_str(), &methodName);
            status != ZVI_STS_Success) {
            return status;
        }
        *method = methodOfText(methodName);

        *magnification = 1.0;
        if (int32_t status = getFloat64Named(aoiName(n, "MAGNIFICATION").c_str(), magnification);
            status != ZVI_STS_Success) {
            return status;
        }
        *weight = 0;
        // For other methods a WEIGHT record is not looked at and *weight stays 0.
        if (*method == ZVI_AOI_METHOD_WEIGHT) {
            if (int32_t status = getFloat64Named(aoiName(n, "WEIGHT").c_str(), weight);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        if (overlay != nullptr) {
            const int32_t status =
                getStringNamed(aoiName(n, "REGION::VECTOROVERLAY").c_str(), overlay);
            // A missing overlay is no failure, and *overlay is then left to what getStringNamed
            // did with it.
            if (status != ZVI_STS_Success && status != ZVI_STS_Metadata_TagNotFound) {
                return status;
            }
            // *layer is input as well as output: a caller that passes -1 does not want the layer,
            // and one without an overlay pointer never gets it. Any other value is replaced by the
            // stored layer, or by -1 when there is none.
            if (layer != nullptr && *layer != -1) {
                *layer = -1;
                const std::string layerName = aoiName(n, "REGION::VECTOROVERLAY_LAYER");
                // Asking first keeps a missing layer from being reported as a failure; a record
                // that exists but cannot be read still is one.
                if (database_->hasRecord(layerName.c_str())) {
                    if (int32_t layerStatus = getSint32Named(layerName.c_str(), layer);
                        layerStatus != ZVI_STS_Success) {
                        return layerStatus;
                    }
                }
            }
        }
        // Optional texts: an absent or malformed record leaves the output.
        const std::pair<const char**, const char*> texts[] = {
            {name, "NAME"}, {comment, "COMMENT"}, {url, "URL"}};
        for (const auto& [out, field] : texts) {
            if (out != nullptr) {
                // Absent or malformed: the caller's text stays as it was.
                (void)getStringNamed(aoiName(n, field).c_str(), out);
            }
        }
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// Turns the point lists from getAOI into a scene. An AOI that is not a rectangle still fills
// *scene with its bounding box, together with ZVI_STS_Metadata_AOINotRectangular, so a caller may
// accept that status and use the box.
int32_t ZVIMetadataAccessor::getAOIScene(uint16_t n, ZVIScene* scene, ZVIAOIMethod* method,
                                         double* weight, const char** overlay, int32_t* layer,
                                         const char** name, const char** comment,
                                         const char** url) const {
    const double* x = nullptr;
    const double* y = nullptr;
    uint32_t count = 0;
    double magnification = 1.0;
    if (int32_t status = getAOI(n, &x, &y, &count, &magnification, method, weight, overlay, layer,
                                name, comment, url);
        status != ZVI_STS_Success) {
        return status;
    }
    // Without this check an empty list would let minmax_element return the end pointers, and
    // reading them would go past the data.
    if (count == 0) {
        return zvMetadataFail(ZVI_STS_Metadata_UnexpectedValueCount);
    }
    // Expects the corner order written by setAOIRectangle. The corners are the outermost pixels,
    // so the size is the difference plus 1: x = {10, 19, 10, 19} and y = {5, 5, 14, 14} give upper
    // left (10, 5) and size 10 by 10. The count is tested first, since the indices need four
    // points.
    if (count == 4 && nearlyEqual(x[0], x[2]) && nearlyEqual(x[1], x[3]) &&
        nearlyEqual(y[0], y[1]) && nearlyEqual(y[2], y[3])) {
        *scene = ZVIScene(x[0], y[0], x[1] - x[0] + 1, y[2] - y[0] + 1, magnification);
        return ZVI_STS_Success;
    }
    // Four points in another order also end up here, even if they form a rectangle.
    const auto [minX, maxX] = std::minmax_element(x, x + count);
    const auto [minY, maxY] = std::minmax_element(y, y + count);
    *scene = ZVIScene(*minX, *minY, *maxX - *minX + 1, *maxY - *minY + 1, magnification);
    return zvMetadataFail(ZVI_STS_Metadata_AOINotRectangular);
}

// Lists each AOI number that occurs in a record name once, in the order of the records and not
// sorted. One record of any field is enough, so a listed number may lack the region lists that
// getAOI needs.
int32_t ZVIMetadataAccessor::getAOIIndices(std::vector<uint16_t>* numbers) const {
    numbers->clear();
    try {
        // One bit per possible number, so the many records of one AOI are recognised without
        // searching the result, and the uint16_t index is always in range.
        std::vector<bool> seen(kAOINumberCount, false);
        for (uint32_t i = 0; i < database_->getRecordCount(); ++i) {
            const ZVIMetadataRecord* record = nullptr;
            // Cannot fail: i is below the record count.
            (void)database_->getRecordByIndex(i, &record);
            const std::string_view name(record->getTagName());
            uint16_t number = 0;
            // The order of the tests matters: substr with the prefix length would throw on a
            // shorter name, and number is meaningful only after parseAOINumber succeeds.
            if (name.substr(0, kAOIPrefix.size()) == kAOIPrefix &&
                parseAOINumber(name.substr(kAOIPrefix.size()), &number) && !seen[number]) {
                seen[number] = true;
                numbers->push_back(number);
            }
        }
    } catch (const std::bad_alloc&) {
        numbers->clear();
        return zvMetadataFail(ZVI_STS_Core_AllocationFailed);
    }
    return ZVI_STS_Success;
}

// Writes the records one after the other and stops at the first failure, without undoing those
// already written. A null overlay or text leaves its record as it is, and an empty text removes
// it. The weight is written only for the weight method, matching what getAOI reads.
int32_t ZVIMetadataWriteAccessor::setAOI(uint16_t n, const double* x, const double* y,
                                         uint32_t count, double magnification, ZVIAOIMethod method,
                                         double weight, const char* overlay, int32_t layer,
                                         const char* name, const char* comment, const char* url) {
    if (count == 0) {
        return zvMetadataFail(ZVI_STS_Failure);
    }
    try {
        if (int32_t status = setFloat64ArrayNamed(aoiName(n, "REGION::X").c_str(), x, count);
            status != ZVI_STS_Success) {
            return status;
        }
        if (int32_t status = setFloat64ArrayNamed(aoiName(n, "REGION::Y").c_str(), y, count);
            status != ZVI_STS_Success) {
            return status;
        }
        // Must outlive the setStringNamed call, because methodText may return a pointer into it.
        std::string scratch;
        if (int32_t status =
                setStringNamed(aoiName(n, "METHOD").c_str(), methodText(method, &scratch));
            status != ZVI_STS_Success) {
            return status;
        }
        if (int32_t status = setFloat64Named(aoiName(n, "MAGNIFICATION").c_str(), magnification);
            status != ZVI_STS_Success) {
            return status;
        }
        if (method == ZVI_AOI_METHOD_WEIGHT) {
            if (int32_t status = setFloat64Named(aoiName(n, "WEIGHT").c_str(), weight);
                status != ZVI_STS_Success) {
                return status;
            }
        }
        if (overlay != nullptr) {
            if (int32_t status =
                    setStringNamed(aoiName(n, "REGION::VECTOROVERLAY").c_str(), overlay);
                status != ZVI_STS_Success) {
                return status;
            }
            // -1 stands for no layer, the same value getAOI reports when the record is missing.
            if (layer != -1) {
                if (int32_t status =
                        setSint32Named(aoiName(n, "REGION::VECTOROVERLAY_LAYER").c_str(), layer);
                    status != ZVI_STS_Success) {
                    return status;
                }
            }
        }
        const std::pair<const char*, const char*> texts[] = {
            {name, "NAME"}, {comment, "COMMENT"}, {url, "URL"}};
        for (const auto& [text, field] : texts) {
            if (text == nullptr) {
                continue;
            }
            const std::string recordName = aoiName(n, field);
            if (*text != '\0') {
                if (int32_t status = setStringNamed(recordName.c_str(), text);
                    status != ZVI_STS_Success) {
                    return status;
                }
            } else if (target_->hasRecord(recordName.c_str())) {
                // Removal is tried only for a record that exists, so clearing a text that was
                // never set succeeds.
                if (int32_t status = target_->removeRecord(recordName.c_str());
                    status != ZVI_STS_Success) {
                    return status;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

int32_t ZVIMetadataWriteAccessor::setAOIRectangle(uint16_t n, const ZVIScene& scene,
                                                  ZVIAOIMethod method, double weight,
                                                  const char* overlay, int32_t layer,
                                                  const char* name, const char* comment,
                                                  const char* url) {
    // Corners in the order upper-left, upper-right, lower-left, lower-right.
    const double x[] = {double(scene.getUpperLeftCol()), double(scene.getUpperRightCol()),
                        double(scene.getLowerLeftCol()), double(scene.getLowerRightCol())};
    const double y[] = {double(scene.getUpperLeftRow()), double(scene.getUpperRightRow()),
                        double(scene.getLowerLeftRow()), double(scene.getLowerRightRow())};
    // Four points in this order are what getAOIScene recognises as a rectangle; a different order
    // would be reported as not rectangular.
    return setAOI(n, x, y, 4, scene.getMagnification(), method, weight, overlay, layer, name,
                  comment, url);
}

// Stores the scene under the lowest free number. *n is set only on success. Each call searches
// from 0 again, so its cost grows with the number of AOIs already present.
int32_t ZVIMetadataWriteAccessor::addAOIRectangle(uint16_t* n, const ZVIScene& scene,
                                                  ZVIAOIMethod method, double weight,
                                                  const char* overlay, int32_t layer,
                                                  const char* name, const char* comment,
                                                  const char* url) {
    // A number is free when it has no region at all, so an AOI of any shape
    // is never overwritten.
    try {
        for (uint32_t candidate = 0; candidate < kAOINumberCount; ++candidate) {
            const auto number = static_cast<uint16_t>(candidate);
            // The X list is the first record setAOI writes, so a number counts as taken from that
            // moment, even if a later write fails.
            if (target_->hasRecord(aoiName(number, "REGION::X").c_str())) {
                continue;
            }
            const int32_t status =
                setAOIRectangle(number, scene, method, weight, overlay, layer, name, comment, url);
            if (status == ZVI_STS_Success) {
                *n = number;
            }
            return status;
        }
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    // Reached only when all 65536 numbers are taken.
    return zvMetadataFail(ZVI_STS_Failure);
}

// Moves AOIs into the coordinates of a cropped image: points outside the scene are pulled to its
// border and all become relative to its upper-left corner. An AOI entirely outside is kept,
// flattened onto the border. Numbers are visited from 0 up.
int32_t ZVIMetadataWriteAccessor::cropAOIs(const ZVIScene& scene) {
    const int32_t left = scene.getUpperLeftCol();
    const int32_t top = scene.getUpperLeftRow();
    const int32_t right = scene.getLowerRightCol();
    const int32_t bottom = scene.getLowerRightRow();
    for (uint32_t candidate = 0; candidate < kAOINumberCount; ++candidate) {
        const auto n = static_cast<uint16_t>(candidate);
        const double* x = nullptr;
        const double* y = nullptr;
        uint32_t count = 0;
        double magnification = 1.0;
        ZVIAOIMethod method = ZVI_AOI_METHOD_UNKNOWN;
        double weight = 0;
        int32_t layer = -1;
        // The first number that getAOI cannot read ends the walk with success, so the AOIs to crop
        // must be numbered from 0 without a gap.
        if (getAOI(n, &x, &y, &count, &magnification, &method, &weight, nullptr, &layer, nullptr,
                   nullptr, nullptr) != ZVI_STS_Success) {
            return ZVI_STS_Success;
        }
        std::vector<double> newX;
        std::vector<double> newY;
        try {
            newX.resize(count);
            newY.resize(count);
        } catch (const std::bad_alloc&) {
            return zvMetadataFail(ZVI_STS_OutOfMemory);
        }
        // An AOI that the crop does not move is not written again, which also keeps an empty list
        // (count 0) from reaching setAOI, where it would fail.
        bool changed = false;
        for (uint32_t i = 0; i < count; ++i) {
            newX[i] = cropCoordinate(x[i], left, right);
            newY[i] = cropCoordinate(y[i], top, bottom);
            changed = changed || newX[i] != x[i] || newY[i] != y[i];
        }
        // x and y point into the records that setAOI replaces: only the
        // copies are used from here on.
        if (changed) {
            // Null texts and a null overlay make setAOI leave those records alone, so name,
            // comment, URL and overlay survive the crop.
            if (int32_t status = setAOI(n, newX.data(), newY.data(), count, magnification, method,
                                        weight, nullptr, -1, nullptr, nullptr, nullptr);
                status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    return ZVI_STS_Success;
}

// --- Library version ---

int32_t ZVIMetadataWriteAccessor::setSdkVersion() {
    // Builds a text of the form "1.2.3.4.branch linux64-gcc12/Release", filled up with spaces to a
    // fixed length. The branch is left out when it is null or "default".
    int32_t numbers[4] = {};
    const char* branch = nullptr;
    zvGetSdkVersion(&numbers[0], &numbers[1], &numbers[2], &numbers[3], &branch);
    std::string text;
    try {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                text.push_back('.');
            }
            // The cast makes a negative part print as a large unsigned number, so the text never
            // contains a minus sign here.
            text += std::to_string(static_cast<uint32_t>(numbers[i]));
        }
        if (branch != nullptr && std::strcmp(branch, "default") != 0) {
            text.push_back('.');
            text += branch;
        }
        text.push_back(' ');
        text.append(kPlatform).push_back('-');
        text.append(kToolChain).push_back('/');
        text.append(kConfiguration);
        // After 72 spaces the text is longer than kVersionTextLength whatever came before, so
        // resize only ever cuts. A short text ends in spaces, and a long branch name pushes the
        // configuration past the cut.
        text.append(72, ' ');
        text.resize(kVersionTextLength);
    } catch (const std::bad_alloc&) {
        return zvMetadataFail(ZVI_STS_OutOfMemory);
    }
    return setString(ZVI_TAG_IMAGE_ZVI_QWRB_VERSION, text.c_str());
}

} // namespace Zenvarlabs
