/*
 * Converts, compares, names and prints coordinate systems through OGRSpatialReference. Most
 * functions enter a geo section, parse the WKT into an SrsPtr, question it and copy the answer out
 * before the object is released. Sections nest, since some functions call others while holding
 * one. Two process-wide maps keep resolved definitions and EPSG codes and may be touched only
 * inside a section. Loose comparison falls back from GDAL's own test to PROJ.4 texts, compared
 * first whole and then parameter by parameter.
 */
#include "geo/ZVCoordSys.h"

#include "geo/ZVGeoLock.h"
#include "support/ZVSTDIOStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace Zenvarlabs {

// Handed out for "EPSG:4326" without asking GDAL, so that definition works even when GDAL's data
// files are not found.
const char* const kZVWgs84Wkt =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

namespace {

// The objects are reference counted: Release drops the one reference the pointer holds, and GDAL
// deletes the object when none is left.
struct SrsRelease {
    void operator()(OGRSpatialReference* srs) const { srs->Release(); }
};
using SrsPtr = std::unique_ptr<OGRSpatialReference, SrsRelease>;

// Traditional order puts longitude or easting first whatever the authority defines. Systems built
// here share that setting, so comparisons between them do not differ over it. Null when memory
// runs out.
SrsPtr newSrs() {
    SrsPtr srs(new (std::nothrow) OGRSpatialReference());
    if (srs) {
        srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    }
    return srs;
}

// Null when the text does not parse as WKT. Call inside a geo section.
SrsPtr parseWkt(const char* wkt) {
    SrsPtr srs = newSrs();
    if (!srs || wkt == nullptr || srs->importFromWkt(wkt) != OGRERR_NONE) {
        return {};
    }
    return srs;
}

// GDAL's text as a string; empty when GDAL gave none.
std::string takeGdalText(char* text) {
    std::string result = text != nullptr ? text : "";
    CPLFree(text);
    return result;
}

// The text is taken over before the error is looked at, so GDAL's buffer is freed on failure as
// well. An empty result means failure.
std::string exportWkt(const OGRSpatialReference& srs) {
    char* text = nullptr;
    const OGRErr err = srs.exportToWkt(&text);
    std::string wkt = takeGdalText(text);
    return err == OGRERR_NONE ? wkt : std::string();
}

std::string exportProj4(const OGRSpatialReference& srs) {
    char* text = nullptr;
    const OGRErr err = srs.exportToProj4(&text);
    std::string proj4 = takeGdalText(text);
    return err == OGRERR_NONE ? proj4 : std::string();
}

// A new[] copy; 8 is reported when it cannot be made.
[[nodiscard]] int32_t copyOut(const std::string& text, char** out) {
    char* copy = new (std::nothrow) char[text.size() + 1];
    if (copy == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return 0;
}

// Process-wide caches, used only inside geo sections; never destroyed so
// that a late geo operation during exit still finds them.
std::map<std::string, std::string>& userInputCache() {
    static auto* cache = new std::map<std::string, std::string>;
    return *cache;
}

// What zvWktToEpsg remembers for one WKT. The defaults mean "no code found", and code -1 also
// marks an entry that is worked out again on the next call.
struct ZVWktEpsgInfo {
    int32_t code = -1;
    bool exact = false;
    int32_t status = ZVI_STS_GeoMetadata_InvalidWKT;

    // Leaves the record untouched unless the root of the system carries an EPSG code, so a second
    // call with another system can only replace the first result, not clear it. The code is kept
    // even when GDAL cannot import it; status then stays an error.
    void fill(const OGRSpatialReference& srs) {
        const char* authority = srs.GetAuthorityName(nullptr);
        const char* authorityCode = srs.GetAuthorityCode(nullptr);
        if (authority == nullptr || !EQUAL(authority, "EPSG") || authorityCode == nullptr) {
            return;
        }
        code = std::atoi(authorityCode);
        SrsPtr fresh = newSrs();
        if (fresh && fresh->importFromEPSG(code) == OGRERR_NONE) {
            // A text may carry a code and still differ from the definition behind it, so the two
            // are compared.
            exact = srs.IsSame(fresh.get()) != 0;
            status = 0;
        }
    }
};

std::map<std::string, ZVWktEpsgInfo>& epsgCache() {
    static auto* cache = new std::map<std::string, ZVWktEpsgInfo>;
    return *cache;
}

// The letters e and E count because of exponents, so a match does not prove that a number is
// there; readNumber decides that.
bool isNumberChar(char c) {
    return c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e' || (c >= '0' && c <= '9');
}

// Reads a number in the C locale whatever the thread's locale; the count of
// characters used, 0 when there is no number.
std::size_t readNumber(const char* text, double* value) {
    // from_chars refuses a leading plus, so it is stepped over but still counted: "+5" uses 2
    // characters, while "+proj" uses 0.
    const char* start = text;
    if (*start == '+') {
        ++start;
    }
    const auto result = std::from_chars(start, start + std::strlen(start), *value);
    if (result.ec != std::errc() || result.ptr == start) {
        return 0;
    }
    return static_cast<std::size_t>(result.ptr - text);
}

void copyBounded(const char* text, char* buffer, std::size_t length) {
    std::strncpy(buffer, text, length - 1);
    buffer[length - 1] = '\0';
}

// Shared by zvWktUnitsName and zvWktUnits. The buffer is emptied first, so it reads as an empty
// text on every later failure. A name that is too long is cut to length - 1 characters.
[[nodiscard]] int32_t unitsOf(const char* wkt, char* buffer, std::size_t length, double* factor) {
    if (buffer == nullptr || length == 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    buffer[0] = '\0';
    buffer[length - 1] = '\0';
    ZVGeoSection section;
    SrsPtr srs = parseWkt(wkt);
    if (!srs) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_InvalidWKT);
    }
    const char* name = nullptr;
    // The factor is radians per unit for a geographic system, such as 0.0174532925199433 for
    // degrees, and metres per unit otherwise. The name belongs to srs and has to be copied before
    // srs goes.
    const double value =
        srs->IsGeographic() ? srs->GetAngularUnits(&name) : srs->GetLinearUnits(&name);
    if (name == nullptr || name[0] == '\0') {
        return zvReportStatus(ZVI_STS_Failure);
    }
    copyBounded(name, buffer, length);
    if (factor != nullptr) {
        *factor = value;
    }
    return 0;
}

// Gathers GDAL's messages in the string given as the handler's user data, one per line. Messages
// are appended, so the string has to outlive the handler's time on the stack.
void CPL_STDCALL zvGdalCollectError(CPLErr, CPLErrorNum, const char* message) {
    auto* collected = static_cast<std::string*>(CPLGetErrorHandlerUserData());
    if (message == nullptr || collected == nullptr) {
        return;
    }
    if (!collected->empty()) {
        *collected += '\n';
    }
    *collected += message;
}

} // namespace

int32_t zvWktFromUserInput(const char* definition, char** newWkt, ZVSrsTextOrigin origin) {
    if (definition == nullptr || newWkt == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *newWkt = nullptr;
    if (std::strcmp(definition, "EPSG:4326") == 0) {
        return copyOut(kZVWgs84Wkt, newWkt);
    }
    int32_t status = zvCheckGdalData();
    if (status != 0) {
        return status;
    }
    ZVGeoSection section;
    // The origin is part of the key: a text refused from a file may still
    // resolve when typed.
    const std::string key =
        (origin == ZVSrsTextOrigin::Typed ? "T:" : "F:") + std::string(definition);
    // The lookup creates an empty entry for a new key. A failure leaves it empty, and empty is
    // read as "not resolved", so failures are tried again and only successes are remembered.
    std::string& cached = userInputCache()[key];
    if (cached.empty()) {
        SrsPtr srs = newSrs();
        if (!srs) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // Text from a file is resolved under GDAL's limitations for user input, which keep it from
        // making GDAL open files or network addresses. Typed text has no such limits.
        const CSLConstList limits = origin == ZVSrsTextOrigin::FromFile
                                        ? OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()
                                        : nullptr;
        if (srs->SetFromUserInput(definition, limits) != OGRERR_NONE ||
            srs->Validate() != OGRERR_NONE) {
            return zvReportGdalFailure(ZVI_STS_GeoMetadata_InvalidSRS);
        }
        cached = exportWkt(*srs);
        if (cached.empty()) {
            return zvReportGdalFailure(ZVI_STS_GeoMetadata_InvalidSRS);
        }
    }
    return copyOut(cached, newWkt);
}

// The two unnamed codes are ignored; the EPSG code alone fixes datum and units.
int32_t zvWktFromEpsg(uint16_t code, uint16_t, uint16_t, char** newWkt) {
    if (newWkt == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *newWkt = nullptr;
    int32_t status = zvCheckGdalData();
    if (status != 0) {
        return status;
    }
    ZVGeoSection section;
    SrsPtr srs = newSrs();
    if (!srs) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    std::string wkt;
    if (srs->importFromEPSG(code) == OGRERR_NONE && srs->Validate() == OGRERR_NONE) {
        wkt = exportWkt(*srs);
    }
    // An unknown code, an invalid system and a failed export all end here as an empty text and
    // share one status.
    if (wkt.empty()) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_InvalidDOQ);
    }
    return copyOut(wkt, newWkt);
}

// Takes over the reference: it is destroyed on every path, also when wkt is null, so the caller
// must not use it again. The text is GDAL's own allocation and is released with CPLFree, unlike
// the new[] copies other functions here return.
int32_t zvSpatialReferenceToWkt(OGRSpatialReferenceH reference, char** wkt) {
    if (wkt == nullptr) {
        if (reference != nullptr) {
            ZVGeoSection section;
            OSRDestroySpatialReference(reference);
        }
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *wkt = nullptr;
    if (reference == nullptr) {
        return zvReportStatus(ZVI_STS_GeoMetadata_InvalidSRS);
    }
    ZVGeoSection section;
    OGRSpatialReference* srs = OGRSpatialReference::FromHandle(reference);
    char* text = nullptr;
    // The steps run in order and stop at the first failure. AutoIdentifyEPSG comes before the
    // export so that a code it finds gets into the text. A system it cannot identify is refused.
    const bool ok = srs->Validate() == OGRERR_NONE && srs->AutoIdentifyEPSG() == OGRERR_NONE &&
                    srs->exportToWkt(&text) == OGRERR_NONE && text != nullptr && text[0] != '\0';
    OSRDestroySpatialReference(reference);
    if (!ok) {
        CPLFree(text);
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_InvalidSRS);
    }
    *wkt = text;
    return 0;
}

// Replaces *text, which must be null or a new[] text, and leaves it alone on failure. The old text
// is deleted only after the new copy exists and wkt is no longer read, so wkt may be the same
// pointer as *text.
int32_t zvWktWithNadgrids(char** text, const char* wkt, const char* grids) {
    if (wkt == nullptr || text == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    // GDAL is no safer to call here than anywhere else: take the section.
    ZVGeoSection section;
    SrsPtr srs = parseWkt(wkt);
    if (!srs || srs->Validate() != OGRERR_NONE) {
        return zvReportGdalFailure(ZVI_STS_Failure);
    }
    std::string proj4 = exportProj4(*srs);
    if (proj4.empty()) {
        return zvReportGdalFailure(ZVI_STS_Failure);
    }
    if (grids != nullptr && grids[0] != '\0') {
        const std::string parameter = std::string("+nadgrids=") + grids + " ";
        // The grids go in front of "+no_defs": with grids "a.gsb", "+units=m +no_defs" becomes
        // "+units=m +nadgrids=a.gsb +no_defs". The parameter's trailing blank separates the two.
        const std::size_t noDefs = proj4.find("+no_defs");
        if (noDefs != std::string::npos) {
            proj4.insert(noDefs, parameter);
        } else {
            // Without "+no_defs" the grids go last.
            if (!proj4.empty() && proj4.back() != ' ') {
                proj4 += ' ';
            }
            proj4 += parameter.substr(0, parameter.size() - 1);
        }
    }
    // Only a system with a PROJCS node takes the PROJ.4 text as an extension. It is set even when
    // no grids were given; other systems are just exported again.
    if (srs->GetAttrNode("PROJCS") != nullptr) {
        srs->SetExtension("PROJCS", "PROJ4", proj4.c_str());
    }
    const std::string result = exportWkt(*srs);
    if (result.empty()) {
        return zvReportGdalFailure(ZVI_STS_Failure); // the out text stays as it was
    }
    char* copy = nullptr;
    const int32_t status = copyOut(result, &copy);
    if (status != 0) {
        return status;
    }
    delete[] * text;
    *text = copy;
    return 0;
}

int32_t zvValidateWkt(const char* wkt) {
    if (wkt == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    ZVGeoSection section;
    SrsPtr srs = parseWkt(wkt);
    if (!srs || srs->Validate() != OGRERR_NONE) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_InvalidWKT);
    }
    return 0;
}

// Parses and validates only for the messages this produces; whether the WKT is valid is not
// returned. *messages stays null when GDAL had nothing to say.
int32_t zvCollectWktValidationMessages(const char* wkt, char** messages) {
    if (messages == nullptr) {
        return 0;
    }
    *messages = nullptr;
    std::string collected;
    {
        ZVGeoSection section;
        CPLPushErrorHandlerEx(zvGdalCollectError, &collected);
        // CPL_DEBUG is process-wide; the geo lock keeps other geo work out
        // while it is on.
        const char* previous = CPLGetConfigOption("CPL_DEBUG", nullptr);
        // Copied because setting the option may free the text GDAL returned. wasSet tells an
        // option set to an empty text from one not set, which is restored by passing null.
        const std::string saved = previous != nullptr ? previous : "";
        const bool wasSet = previous != nullptr;
        CPLSetConfigOption("CPL_DEBUG", "ON");
        if (wkt != nullptr) {
            SrsPtr srs = parseWkt(wkt);
            if (srs) {
                srs->Validate();
            }
        }
        CPLSetConfigOption("CPL_DEBUG", wasSet ? saved.c_str() : nullptr);
        CPLPopErrorHandler();
    }
    if (!collected.empty()) {
        // Messages that cannot be handed out must not read as none.
        return copyOut(collected, messages);
    }
    return 0;
}

int32_t zvWktRootName(const char* wkt, char* buffer, std::size_t length) {
    if (buffer == nullptr || length == 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    std::memset(buffer, 0, length);
    ZVGeoSection section;
    SrsPtr srs = parseWkt(wkt);
    if (!srs) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_InvalidWKT);
    }
    // Outer kinds come before the ones they contain. GetAttrNode searches the whole tree, so a
    // projected system also has a GEOGCS node, and asking for that first would return the name of
    // its base system.
    for (const char* kind : {"COMPD_CS", "PROJCS", "GEOGCS", "GEOCCS", "VERT_CS", "LOCAL_CS"}) {
        if (srs->GetAttrNode(kind) == nullptr) {
            continue;
        }
        const char* name = srs->GetAttrValue(kind, 0);
        // An unnamed outer node ends the search, as an inner node's name would pass for the name
        // of the whole system.
        if (name == nullptr || name[0] == '\0') {
            break;
        }
        copyBounded(name, buffer, length);
        return 0;
    }
    return zvReportStatus(ZVI_STS_GeoMetadata_InvalidWKT);
}

// Gives a text such as "WGS 84 (EPSG:4326)", or the name alone without an authority code. A WKT
// that does not parse or has no name is returned as it is, and null as an empty string.
std::string zvWktDisplayName(const char* wkt) {
    ZVGeoSection section;
    SrsPtr srs = parseWkt(wkt);
    const char* name = srs ? srs->GetName() : nullptr;
    if (name == nullptr || *name == '\0') {
        return wkt != nullptr ? std::string(wkt) : std::string();
    }
    std::string shown = name;
    const char* authority = srs->GetAuthorityName(nullptr);
    const char* code = srs->GetAuthorityCode(nullptr);
    if (authority != nullptr && code != nullptr) {
        shown += std::string(" (") + authority + ":" + code + ")";
    }
    return shown;
}

int32_t zvWktUnitsName(const char* wkt, char* buffer, std::size_t length) {
    return unitsOf(wkt, buffer, length, nullptr);
}

int32_t zvWktUnits(const char* wkt, char* buffer, std::size_t length, double* factor) {
    return unitsOf(wkt, buffer, length, factor);
}

int32_t zvWktToEpsg(const char* wkt, int32_t* code, bool* exact) {
    if (code != nullptr) {
        *code = -1;
    }
    if (exact != nullptr) {
        *exact = false;
    }
    if (wkt == nullptr || code == nullptr || exact == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    ZVGeoSection section;
    ZVWktEpsgInfo& info = epsgCache()[wkt];
    // Entries with a code are answered from the cache, including a code GDAL could not import,
    // whose error status is reported again each time.
    if (info.code == -1) {
        SrsPtr srs = parseWkt(wkt);
        if (srs) {
            info.fill(*srs);
            // A compound system may have no code of its own or not match it exactly. Its
            // horizontal part is then tried, and an EPSG code found there replaces the first
            // result. The work is done on a clone because StripVertical changes the object.
            if (!info.exact && srs->IsCompound()) {
                SrsPtr horizontal(srs->Clone());
                if (horizontal && horizontal->StripVertical() == OGRERR_NONE) {
                    info.fill(*horizontal);
                }
            }
        }
    }
    *code = info.code;
    *exact = info.exact;
    return info.status == 0 ? 0 : zvReportGdalFailure(info.status);
}

bool zvWktIsWgs84(const char* wkt) {
    if (wkt == nullptr) {
        return false;
    }
    // The section also guards the static reference below. If making it fails, the answer is false
    // and the next call tries again.
    ZVGeoSection section;
    static std::string* reference = nullptr; // made once, kept until exit
    if (reference == nullptr) {
        char* made = nullptr;
        if (zvWktFromUserInput("WGS84", &made) != 0 || made == nullptr) {
            return false;
        }
        reference = new (std::nothrow) std::string(made);
        delete[] made;
        if (reference == nullptr) {
            return false;
        }
    }
    // Identical text is settled without parsing; anything else is compared loosely, so a
    // differently written WGS 84 can still match.
    if (*reference == wkt) {
        return true;
    }
    SrsPtr a = parseWkt(wkt);
    SrsPtr b = parseWkt(reference->c_str());
    return a && b &&
           zvSpatialReferencesEqual(OGRSpatialReference::ToHandle(a.get()),
                                    OGRSpatialReference::ToHandle(b.get()), true);
}

// Two null handles are equal, one null is not. Strict comparison stops at GDAL's own test; loose
// comparison also accepts systems whose PROJ.4 texts agree within a relative 1e-9.
bool zvSpatialReferencesEqual(OGRSpatialReferenceH a, OGRSpatialReferenceH b, bool loose) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    ZVGeoSection section;
    if (OSRIsSame(a, b)) {
        return true;
    }
    if (!loose) {
        return false;
    }
    std::string p = exportProj4(*OGRSpatialReference::FromHandle(a));
    std::string q = exportProj4(*OGRSpatialReference::FromHandle(b));
    if (p.empty() || q.empty()) {
        return false;
    }
    if (zvProj4StringsEqual(p.c_str(), q.c_str(), 1e-9)) {
        return true;
    }
    // The whole texts match only when their parameters come in the same order. Splitting and
    // sorting removes that condition, so "+proj=utm +zone=33" equals "+zone=33 +proj=utm". The
    // tokens point into p and q, which the split overwrites, so this has to follow the whole-text
    // comparison.
    std::vector<char*> pTokens;
    std::vector<char*> qTokens;
    zvSplitProj4Tokens(pTokens, p.data());
    zvSplitProj4Tokens(qTokens, q.data());
    if (pTokens.size() != qTokens.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pTokens.size(); ++i) {
        if (!zvProj4StringsEqual(pTokens[i], qTokens[i], 1e-9)) {
            return false;
        }
    }
    return true;
}

// Identical texts are equal even when they are not valid WKT, because they are compared before
// parsing.
bool zvWktEqual(const char* a, const char* b, bool loose) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    if (std::strcmp(a, b) == 0) {
        return true;
    }
    ZVGeoSection section;
    SrsPtr x = parseWkt(a);
    SrsPtr y = parseWkt(b);
    // Two texts that do not parse say nothing about each other.
    if (!x || !y) {
        return false;
    }
    return zvSpatialReferencesEqual(OGRSpatialReference::ToHandle(x.get()),
                                    OGRSpatialReference::ToHandle(y.get()), loose);
}

// Walks both texts together and, where they part, compares the numbers at that place by value. For
// "45.5" and "45.50" the run ends at the last 0, both sides step back to the start of the number,
// and 45.5 equals 45.5.
bool zvProj4StringsEqual(const char* p, const char* q, double tolerance) {
    if (p == nullptr || q == nullptr) {
        return p == q;
    }
    while (*p != '\0' || *q != '\0') {
        const char* runStart = p;
        while (*p != '\0' && *p == *q) {
            ++p;
            ++q;
        }
        if (*p == '\0' && *q == '\0') {
            return true;
        }
        // One number character is enough to go on: in "10 " against "1 " the texts part at a digit
        // and a blank, and the numbers still have to be read whole.
        if (!isNumberChar(*p) && !isNumberChar(*q)) {
            return false;
        }
        // Read a number that began inside the common run whole.
        while (p > runStart && isNumberChar(p[-1])) {
            --p;
            --q;
        }
        double a = 0.0;
        double b = 0.0;
        const std::size_t usedA = readNumber(p, &a);
        const std::size_t usedB = readNumber(q, &b);
        // The tolerance is relative to the sum: two values near 6378137 may differ by about 0.0128
        // at 1e-9. Zero therefore matches only zero.
        if (usedA == 0 || usedB == 0 || std::fabs(a - b) > std::fabs(a + b) * tolerance) {
            return false;
        }
        p += usedA;
        q += usedB;
    }
    return true;
}

bool zvWktLess(const char* a, const char* b) {
    return std::strcmp(a, b) < 0;
}

// Cuts the text in place: whitespace becomes terminators and the tokens point into it, so the text
// must be writable and outlive them.
void zvSplitProj4Tokens(std::vector<char*>& tokens, char* text) {
    tokens.clear();
    if (text == nullptr) {
        return;
    }
    bool inToken = false;
    for (char* c = text; *c != '\0'; ++c) {
        if (std::isspace(static_cast<unsigned char>(*c))) {
            *c = '\0';
            inToken = false;
        } else if (!inToken) {
            tokens.push_back(c);
            inToken = true;
        }
    }
    // The two standard parallels sort next to each other, by value.
    for (char* token : tokens) {
        // Both names become "+lat_X=", so swapped parallels compare equal: "+lat_1=60 +lat_2=30"
        // and "+lat_1=30 +lat_2=60" both sort to "+lat_X=30", "+lat_X=60".
        if (std::strncmp(token, "+lat_1=", 7) == 0 || std::strncmp(token, "+lat_2=", 7) == 0) {
            token[5] = 'X';
        }
    }
    std::sort(tokens.begin(), tokens.end(), zvWktLess);
}

// Puts each bracketed node on its own line, indented by three blanks per open bracket. Nodes
// without a nested one after them stay with the text before. A null argument writes nothing and
// returns 0.
int32_t zvWriteWktPretty(const char* wkt, ZVIOStreamInf* stream) {
    if (wkt == nullptr || stream == nullptr) {
        return 0;
    }
    constexpr int kMaxIndentedLevels = 71;
    const std::string indentation(3 * kMaxIndentedLevels, ' ');
    int depth = 0;
    const char* piece = wkt;
    while (*piece != '\0') {
        const char* end = piece + std::strlen(piece);
        const char* first = std::strchr(piece, '[');
        const char* second = first != nullptr ? std::strchr(first + 1, '[') : nullptr;
        // A piece ends where the keyword before the second bracket begins. For GEOGCS["WGS
        // 84",DATUM["WGS_1984", the first piece is GEOGCS["WGS 84", and DATUM starts the next. The
        // search stops at the first bracket, so each piece has at least one character and the loop
        // ends.
        if (second != nullptr) {
            const char* k = second - 1;
            while (k > first && !std::isspace(static_cast<unsigned char>(*k)) && *k != ',' &&
                   *k != '[' && *k != ']') {
                --k;
            }
            end = k + 1;
        }
        if (depth > 0) {
            stream->write("\n", 1);
            stream->write(indentation.data(),
                          static_cast<uint32_t>(3 * std::min(depth, kMaxIndentedLevels)));
        }
        stream->write(piece, static_cast<uint32_t>(end - piece));
        // The brackets of this piece set the depth of the next: AUTHORITY["EPSG","7030"]], at
        // depth 3 opens one and closes two, leaving 2. Surplus closing brackets are held at 0.
        for (const char* c = piece; c < end; ++c) {
            depth += *c == '[' ? 1 : (*c == ']' ? -1 : 0);
        }
        depth = std::max(depth, 0);
        piece = end;
    }
    stream->write("\n", 1);
    return 0;
}

// The stream has to be initialized with the file and then opened before it is written to; the
// first failure is returned and nothing is printed.
int32_t zvPrintWktPretty(const char* wkt, std::FILE* file) {
    ZVSTDIOStream stream;
    const int32_t status = stream.initialize(file);
    if (status != 0) {
        return status;
    }
    if (const int32_t opened = stream.open(); opened != 0) {
        return opened;
    }
    return zvWriteWktPretty(wkt, &stream);
}

} // namespace Zenvarlabs
