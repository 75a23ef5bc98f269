/*
 * Turns the tag table of an ICC profile into text, one block per tag with its name, type and a
 * short value. zvDescribeIccTags copies the profile's bytes out through Little CMS, tagTable keeps
 * the entries that lie inside them, and describe decodes each value from the tag's raw bytes. Only
 * text values are read by Little CMS itself, after the tag is known to it and its declared counts
 * have been checked. The big-endian readers do no bounds checks, so the size tests in tagTable,
 * textCountsFit and describe must come before them.
 */
#include "zv_app_tessara_sdkApps/tessarainfo/InfoIcc.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "metadata/ZVIIccProfile.h"
#include "support/ZVBigEndian.h"
#include "support/ZVCLocaleGuard.h"
#include "support/ZVTerminalSafeText.h"

namespace Zenvarlabs {

namespace {

// Packs four characters with the first in the highest byte, matching what zvReadBE32 returns for
// the same bytes: "desc" becomes 0x64657363. The array of 5 accepts just four characters plus the
// terminator, so shorter signatures need their trailing space, as in "XYZ ". Being constexpr, it
// can also form case labels.
constexpr uint32_t fourCC(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

struct SignatureName {
    uint32_t signature;
    const char* name;
};

// Names for display only. A tag missing here is still listed, under its quoted signature.
constexpr SignatureName kTagNames[] = {
    {fourCC("A2B0"), "AToB0Tag"},
    {fourCC("A2B1"), "AToB1Tag"},
    {fourCC("A2B2"), "AToB2Tag"},
    {fourCC("bXYZ"), "blueColorantTag"},
    {fourCC("bTRC"), "blueTRCTag"},
    {fourCC("B2A0"), "BToA0Tag"},
    {fourCC("B2A1"), "BToA1Tag"},
    {fourCC("B2A2"), "BToA2Tag"},
    {fourCC("calt"), "calibrationDateTimeTag"},
    {fourCC("targ"), "charTargetTag"},
    {fourCC("chad"), "chromaticAdaptationTag"},
    {fourCC("chrm"), "chromaticityTag"},
    {fourCC("clro"), "colorantOrderTag"},
    {fourCC("clrt"), "colorantTableTag"},
    {fourCC("clot"), "colorantTableOutTag"},
    {fourCC("cprt"), "copyrightTag"},
    {fourCC("dmnd"), "deviceMfgDescTag"},
    {fourCC("dmdd"), "deviceModelDescTag"},
    {fourCC("gamt"), "gamutTag"},
    {fourCC("kTRC"), "grayTRCTag"},
    {fourCC("gXYZ"), "greenColorantTag"},
    {fourCC("gTRC"), "greenTRCTag"},
    {fourCC("lumi"), "luminanceTag"},
    {fourCC("meas"), "measurementTag"},
    {fourCC("bkpt"), "mediaBlackPointTag"},
    {fourCC("wtpt"), "mediaWhitePointTag"},
    {fourCC("ncl2"), "namedColor2Tag"},
    {fourCC("resp"), "outputResponseTag"},
    {fourCC("pre0"), "preview0Tag"},
    {fourCC("pre1"), "preview1Tag"},
    {fourCC("pre2"), "preview2Tag"},
    {fourCC("desc"), "profileDescriptionTag"},
    {fourCC("pseq"), "profileSequenceDescTag"},
    {fourCC("rXYZ"), "redColorantTag"},
    {fourCC("rTRC"), "redTRCTag"},
    {fourCC("tech"), "technologyTag"},
    {fourCC("vued"), "viewingCondDescTag"},
    {fourCC("view"), "viewingConditionsTag"},
};

// Types need a table of their own because one signature can mean different things: "desc" is
// profileDescriptionTag as a tag and textDescriptionType as a type.
constexpr SignatureName kTypeNames[] = {
    {fourCC("chrm"), "chromaticityType"},
    {fourCC("clro"), "colorantOrderType"},
    {fourCC("clrt"), "colorantTableType"},
    {fourCC("curv"), "curveType"},
    {fourCC("data"), "dataType"},
    {fourCC("dtim"), "dateTimeType"},
    {fourCC("mft2"), "lut16Type"},
    {fourCC("mft1"), "lut8Type"},
    {fourCC("mAB "), "lutAtoBType"},
    {fourCC("mBA "), "lutBtoAType"},
    {fourCC("meas"), "measurementType"},
    {fourCC("mluc"), "multiLocalizedUnicodeType"},
    {fourCC("mpet"), "multiProcessElementType"},
    {fourCC("ncl2"), "namedColor2Type"},
    {fourCC("para"), "parametricCurveType"},
    {fourCC("pseq"), "profileSequenceDescType"},
    {fourCC("sf32"), "s15Fixed16ArrayType"},
    {fourCC("sig "), "signatureType"},
    {fourCC("text"), "textType"},
    {fourCC("desc"), "textDescriptionType"},
    {fourCC("uf32"), "u16Fixed16ArrayType"},
    {fourCC("view"), "viewingConditionsType"},
    {fourCC("XYZ "), "XYZType"},
};

// Every tag signature Little CMS names (cmsTagSignature). Only these are
// handed to it as tags: any other value is no value of that enumeration.
// clang-format off
constexpr cmsTagSignature kLcmsTags[] = {
    cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBlueColorantTag, cmsSigBlueTRCTag,
    cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag, cmsSigCalibrationDateTimeTag,
    cmsSigCharTargetTag, cmsSigChromaticAdaptationTag, cmsSigChromaticityTag,
    cmsSigColorantOrderTag, cmsSigColorantTableTag, cmsSigColorantTableOutTag,
    cmsSigColorimetricIntentImageStateTag, cmsSigCopyrightTag, cmsSigCrdInfoTag, cmsSigDataTag,
    cmsSigDateTimeTag, cmsSigDeviceMfgDescTag, cmsSigDeviceModelDescTag, cmsSigDeviceSettingsTag,
    cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag, cmsSigDToB3Tag, cmsSigBToD0Tag, cmsSigBToD1Tag,
    cmsSigBToD2Tag, cmsSigBToD3Tag, cmsSigGamutTag, cmsSigGrayTRCTag, cmsSigGreenColorantTag,
    cmsSigGreenTRCTag, cmsSigLuminanceTag, cmsSigMeasurementTag, cmsSigMediaBlackPointTag,
    cmsSigMediaWhitePointTag, cmsSigNamedColorTag, cmsSigNamedColor2Tag, cmsSigOutputResponseTag,
    cmsSigPerceptualRenderingIntentGamutTag, cmsSigPreview0Tag, cmsSigPreview1Tag,
    cmsSigPreview2Tag, cmsSigProfileDescriptionTag, cmsSigProfileDescriptionMLTag,
    cmsSigProfileSequenceDescTag, cmsSigProfileSequenceIdTag, cmsSigPs2CRD0Tag, cmsSigPs2CRD1Tag,
    cmsSigPs2CRD2Tag, cmsSigPs2CRD3Tag, cmsSigPs2CSATag, cmsSigPs2RenderingIntentTag,
    cmsSigRedColorantTag, cmsSigRedTRCTag, cmsSigSaturationRenderingIntentGamutTag,
    cmsSigScreeningDescTag, cmsSigScreeningTag, cmsSigTechnologyTag, cmsSigUcrBgTag,
    cmsSigViewingCondDescTag, cmsSigViewingConditionsTag, cmsSigVcgtTag, cmsSigMetaTag,
    cmsSigcicpTag, cmsSigArgyllArtsTag
};
// clang-format on

// The tag as Little CMS names it; none for a signature it does not know.
std::optional<cmsTagSignature> lcmsTag(uint32_t signature) {
    // The comparison is made on integers, so a value from the file is not cast to the enumeration;
    // the result is one of the listed constants.
    for (cmsTagSignature tag : kLcmsTags) {
        if (static_cast<uint32_t>(tag) == signature) {
            return tag;
        }
    }
    return std::nullopt;
}

// Four signature characters in single quotes, control bytes made visible.
std::string quoted(const char* fourCharacters) {
    std::string text = "'";
    // The length of 4 is explicit because the characters come from a local array or from raw tag
    // bytes, neither of which has a terminator.
    text.append(zvTerminalSafeText(std::string_view(fourCharacters, 4))).append("'");
    return text;
}

template <std::size_t N>
std::string nameOf(const SignatureName (&table)[N], uint32_t signature) {
    for (const SignatureName& entry : table) {
        if (entry.signature == signature) {
            return entry.name;
        }
    }
    // Undoes fourCC, highest byte first, so an unlisted 0x76636774 is shown as 'vcgt'.
    const char text[4] = {char(signature >> 24), char(signature >> 16), char(signature >> 8),
                          char(signature)};
    return quoted(text);
}

// The caller must make sure that offset + 4 does not pass the end of bytes.
uint32_t bigEndian32(const std::vector<uint8_t>& bytes, std::size_t offset) {
    return zvReadBE32(bytes.data() + offset);
}

uint16_t bigEndian16(const std::vector<uint8_t>& bytes, std::size_t offset) {
    return zvReadBE16(bytes.data() + offset);
}

// Signed fixed point with 16 fraction bits. The cast to int32_t keeps the sign: 0x0000F6D6 is
// 63190 / 65536, about 0.9642, and 0xFFFF0000 is -1.0.
double s15Fixed16(const std::vector<uint8_t>& bytes, std::size_t offset) {
    return static_cast<int32_t>(bigEndian32(bytes, offset)) / 65536.0;
}

// Values are passed as double, so patterns must use floating conversions, with %.0f for whole
// numbers. Arguments a pattern does not use are ignored, and text beyond 127 characters is cut
// off.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

// One entry of the profile's tag table whose bytes lie inside the profile.
struct TagEntry {
    uint32_t signature;
    std::size_t offset;
    std::size_t size;
};

// The table follows the 128-byte header: a 4-byte count, then 12-byte entries of signature, offset
// and size, 4 bytes each.
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kEntryBytes = 12;

// The profile as Little CMS holds it: the bytes it was opened from.
std::vector<uint8_t> profileBytes(cmsHPROFILE profile) {
    // The handler's position depends on what was read before, hence the seek to 0. A missing
    // handler, a size of 0 or a failed seek gives an empty vector, which ends as an empty
    // description.
    cmsIOHANDLER* io = cmsGetProfileIOhandler(profile);
    if (io == nullptr || io->ReportedSize == 0 || !io->Seek(io, 0)) {
        return {};
    }
    std::vector<uint8_t> bytes(io->ReportedSize);
    // Asks for one item of the full size, so the result is 1 only when the whole profile was read.
    if (io->Read(io, bytes.data(), io->ReportedSize, 1) != 1) {
        return {};
    }
    return bytes;
}

// The tag table in its stored order, read from the profile's own bytes, so
// that signatures Little CMS does not know never pass through it. An entry
// without bytes, or whose bytes leave the profile, has nothing to show and
// is left out, as Little CMS leaves it out.
std::vector<TagEntry> tagTable(const std::vector<uint8_t>& bytes) {
    std::vector<TagEntry> entries;
    // At least 132 bytes are needed to read the count. This also keeps the subtraction in the
    // clamp below from wrapping around.
    if (bytes.size() < kHeaderBytes + 4) {
        return entries;
    }
    const std::size_t stored = bigEndian32(bytes, kHeaderBytes);
    // The stored count is limited to the entries that fit. A 400-byte profile has room for (400 -
    // 132) / 12 = 22, whatever its count says, so the reads in the loop stay inside bytes.
    const std::size_t count = std::min(stored, (bytes.size() - kHeaderBytes - 4) / kEntryBytes);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderBytes + 4 + i * kEntryBytes;
        const std::size_t offset = bigEndian32(bytes, at + 4);
        const std::size_t size = bigEndian32(bytes, at + 8);
        // The order matters: once offset is known not to exceed the size, the subtraction cannot
        // wrap, and offset + size is never formed, which could overflow a 32-bit size_t. In 400
        // bytes, offset 388 with size 12 is kept and with size 13 dropped.
        if (offset == 0 || size == 0 || offset > bytes.size() || size > bytes.size() - offset) {
            continue;
        }
        entries.push_back({bigEndian32(bytes, at), offset, size});
    }
    return entries;
}

// The tag must be one that Little CMS reads as text, since the result is cast to cmsMLU. That
// object belongs to the profile and must not be freed here.
std::string describeText(cmsHPROFILE profile, cmsTagSignature tag) {
    const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, tag));
    if (mlu == nullptr) {
        return "(unreadable)\n";
    }
    // The first call, without a buffer, returns the bytes needed including the terminator; the
    // second one fills the buffer. A length of 0 prints as an empty line.
    const cmsUInt32Number length = cmsMLUgetASCII(mlu, "en", "US", nullptr, 0);
    if (length == 0) {
        return "\n";
    }
    std::vector<char> text(length);
    cmsMLUgetASCII(mlu, "en", "US", text.data(), length);
    return zvTerminalSafeText(text.data(), ZVLineBreaks::kKeep).append("\n");
}

// Whether the counts a text tag declares fit in its bytes. Little CMS sizes
// its tables from them before it reads the records, so a 400-byte tag
// claiming millions of records would cost seconds and hundreds of megabytes.
bool textCountsFit(uint32_t type, const std::vector<uint8_t>& raw) {
    // The sums are done in 64 bits so that a count near 2^32 times 12 cannot wrap to a small
    // number and pass.
    const uint64_t size = raw.size();
    switch (type) {
    case fourCC("mluc"): // 12-byte records after a 16-byte head
        // The size test comes first so that the count at offset 8 can be read. A 400-byte tag may
        // declare up to 32 records, as 16 + 32 * 12 = 400.
        return size >= 16 && 16 + uint64_t{bigEndian32(raw, 8)} * 12 <= size;
    case fourCC("desc"): // an ASCII text after a 12-byte head
        return size >= 12 && 12 + uint64_t{bigEndian32(raw, 8)} <= size;
    default:
        return true;
    }
}

// A short text for the value of one tag from its stored bytes.
std::string describe(cmsHPROFILE profile, uint32_t signature, uint32_t type,
                     const std::vector<uint8_t>& raw) {
    const std::size_t size = raw.size();
    // Cases that find too few bytes break out of the switch and end, like unknown types, in the
    // plain byte count at the bottom.
    switch (type) {
    case fourCC("desc"):
    case fourCC("mluc"):
    case fourCC("text"): {
        // Little CMS reads the text of the tags it knows only.
        const std::optional<cmsTagSignature> tag = lcmsTag(signature);
        return tag && textCountsFit(type, raw) ? describeText(profile, *tag) : "(unreadable)\n";
    }
    case fourCC("XYZ "): {
        std::string text;
        // Values start after 8 bytes, the type signature and a reserved word. A 20-byte tag gives
        // one line, and a remainder shorter than 12 bytes is ignored.
        for (std::size_t offset = 8; offset + 12 <= size; offset += 12) {
            text += format("X=%.4f, Y=%.4f, Z=%.4f\n", s15Fixed16(raw, offset),
                           s15Fixed16(raw, offset + 4), s15Fixed16(raw, offset + 8));
        }
        return text;
    }
    case fourCC("curv"): {
        if (size < 12) {
            break;
        }
        const uint32_t count = bigEndian32(raw, 8);
        if (count == 0) {
            return "identity curve\n";
        }
        // A single entry is a gamma with 8 fraction bits: 0x0233 is 563 / 256 and prints 2.1992.
        // If its two bytes are missing, the tag is described as a curve of 1 entries instead.
        if (count == 1 && size >= 14) {
            return format("gamma = %.4f\n", bigEndian16(raw, 12) / 256.0);
        }
        return format("curve of %.0f entries\n", static_cast<double>(count));
    }
    case fourCC("para"):
        if (size < 12) {
            break;
        }
        return format("parametric curve, function type %.0f\n",
                      static_cast<double>(bigEndian16(raw, 8)));
    case fourCC("sf32"): {
        std::string text;
        // Numbers of 4 bytes follow the 8-byte head, so a 44-byte tag prints nine of them on one
        // line.
        for (std::size_t offset = 8; offset + 4 <= size; offset += 4) {
            text += format(offset + 4 < size ? "%.4f " : "%.4f", s15Fixed16(raw, offset));
        }
        return text.append("\n");
    }
    case fourCC("sig "):
        if (size < 12) {
            break;
        }
        return quoted(reinterpret_cast<const char*>(raw.data()) + 8).append("\n");
    default:
        break;
    }
    return format("%.0f bytes\n", static_cast<double>(size));
}

} // namespace

// Returns one block per usable tag in stored order, or an empty string if the bytes cannot be
// read. The handle stays with iccProfile and is not closed here.
std::string zvDescribeIccTags(const ZVIIccProfile& iccProfile) {
    // Numbers read the same in every locale.
    ZVCLocaleGuard cNumbers;
    auto* profile = static_cast<cmsHPROFILE>(iccProfile.handle());
    const std::vector<uint8_t> bytes = profileBytes(profile);
    std::string text;
    for (const TagEntry& entry : tagTable(bytes)) {
        // tagTable has already checked offset and size against these same bytes, so both iterators
        // stay in range.
        const std::vector<uint8_t> raw(bytes.begin() + entry.offset,
                                       bytes.begin() + entry.offset + entry.size);
        // A tag too short to hold a type signature gets type 0, which matches no known type, so
        // describe reports just its size.
        const uint32_t type = raw.size() >= 4 ? bigEndian32(raw, 0) : 0;
        text.append("  Tag:  ")
            .append(nameOf(kTagNames, entry.signature))
            .append(" (")
            .append(nameOf(kTypeNames, type))
            .append(")\n");
        text += describe(profile, entry.signature, type, raw);
        text += "\n";
    }
    return text;
}

} // namespace Zenvarlabs
