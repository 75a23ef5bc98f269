/*
 * Builds NITF or NSIF files in memory, field by field, for reader tests. Each header is collected
 * as an ordered list of named byte strings, so a test can replace a field by name before the list
 * is joined, even with bytes that break the format. build() makes the segment subheaders first,
 * measures them with their data, and then writes the file header whose length tables describe
 * them. Lengths are taken after overrides, so an override that changes a field's size is counted
 * in the totals.
 */
#include "common/nitf/ZVTestNitfWriter.h"

#include <cstdio>
#include <fstream>

namespace Zenvarlabs {

// Values are left-aligned and padded with spaces, and cut at the width when longer: "AB" in width
// 4 becomes "AB" and two spaces.
void ZVTestNitfFields::text(const std::string& name, uint32_t width, const std::string& value) {
    std::string field = value.substr(0, width);
    field.resize(width, ' ');
    fields_.emplace_back(name, field);
}

// Pads with leading zeros, so 42 in width 5 gives 00042. A value with too many digits keeps its
// leading ones: 12345 in width 3 gives 123. The buffer limits the width to 31.
void ZVTestNitfFields::number(const std::string& name, uint32_t width, int64_t value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", static_cast<int>(width),
                  static_cast<long long>(value));
    fields_.emplace_back(name, std::string(digits).substr(0, width));
}

// Takes bytes of any length, zeros included, with no padding or cutting; used for binary fields
// and for groups that were already joined.
void ZVTestNitfFields::raw(const std::string& name, const std::string& bytes) {
    fields_.emplace_back(name, bytes);
}

// Changes the first field of that name and leaves later ones alone, which matters for repeated
// names such as the LUTD fields of a band with several tables. The new bytes may differ in length
// from the old.
bool ZVTestNitfFields::replace(const std::string& name, const std::string& bytes) {
    for (auto& field : fields_) {
        if (field.first == name) {
            field.second = bytes;
            return true;
        }
    }
    return false;
}

std::string ZVTestNitfFields::emit() const {
    std::string out;
    for (const auto& field : fields_) {
        out += field.second;
    }
    return out;
}

// CEL counts the data alone, not the 11 bytes of tag and length before it: tag "ABC" with 3 bytes
// of data gives "ABC", three spaces, 00003 and the data.
std::string zvTestNitfTre(const std::string& tag, const std::string& data) {
    ZVTestNitfFields tre;
    tre.text("CETAG", 6, tag);
    tre.number("CEL", 5, static_cast<int64_t>(data.size()));
    tre.raw("CEDATA", data);
    return tre.emit();
}

namespace {

// A length field and its area: L (5 digits), then when not empty the
// overflow number (3 digits) and the bytes.
void area(ZVTestNitfFields& fields, const std::string& lengthName, const std::string& overflowName,
          const std::string& bytes, int32_t overflow) {
    // An overflow number with no bytes still needs an area, so only the case where both are absent
    // writes a bare 00000.
    if (bytes.empty() && overflow == 0) {
        fields.number(lengthName, 5, 0);
        return;
    }
    // The length covers the three overflow digits too: 10 bytes give 00013, then 000, then the
    // bytes.
    fields.number(lengthName, 5, static_cast<int64_t>(bytes.size()) + 3);
    fields.number(overflowName, 3, overflow);
    fields.raw(lengthName + "_DATA", bytes);
}

// A name that matches no field is skipped without a sign, so a misspelt override leaves the header
// unchanged. A security group is a single field here, so SECURITY can be overridden but not SCLAS
// inside it.
void applyOverrides(ZVTestNitfFields& fields, const std::map<std::string, std::string>& overrides) {
    for (const auto& [name, value] : overrides) {
        fields.replace(name, value);
    }
}

// Most significant byte first, whatever the host's order: 0x01020304 gives the bytes 01 02 03 04.
std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string be16(uint16_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

} // namespace

// Ten fixed bytes, the pad code, then the two tables. A record length of 4 announces a table and 0
// says it is absent: two block offsets, no pad mask and an empty pad code give 10 + 8 = 18 bytes.
// tpxcdlnth is written as given, not derived from tpxcd, so the caller keeps the two in agreement.
std::string zvTestNitfMaskTable(uint32_t imdatoff, uint16_t tpxcdlnth, const std::string& tpxcd,
                                const std::vector<uint32_t>& blockOffsets,
                                const std::vector<uint32_t>& padMask) {
    std::string out = be32(imdatoff) + be16(blockOffsets.empty() ? 0 : 4) +
                      be16(padMask.empty() ? 0 : 4) + be16(tpxcdlnth) + tpxcd;
    for (uint32_t v : blockOffsets) {
        out += be32(v);
    }
    for (uint32_t v : padMask) {
        out += be32(v);
    }
    return out;
}

// Packs the low bits of each value, highest bit first, with no gap between values; bits may be at
// most 32.
std::string zvTestNitfPackBits(const std::vector<uint32_t>& values, uint32_t bits) {
    std::string out;
    uint32_t pending = 0; // bits held in `accumulator`, below 8 between values
    uint64_t accumulator = 0;
    for (uint32_t value : values) {
        if (bits == 12) {
            // Low byte first, then the high four bits.
            value = ((value & 0xFFu) << 4) | ((value >> 8) & 0xFu);
        }
        for (uint32_t i = bits; i-- > 0;) {
            accumulator = (accumulator << 1) | ((value >> i) & 1u);
            if (++pending == 8) {
                out += static_cast<char>(accumulator & 0xFF);
                accumulator = 0;
                pending = 0;
            }
        }
    }
    if (pending != 0) {
        // The last partial byte is filled with zero bits on the right: three pending bits 101 give
        // 0xA0.
        out += static_cast<char>((accumulator << (8 - pending)) & 0xFF);
    }
    return out;
}

// A 30-byte stream with JPEG's marker structure but no frame header or tables, so it suits code
// that walks markers, not a decoder. The scan data holds a stuffed FF 00 and a restart marker,
// neither of which ends the block.
std::string zvTestNitfJpegBlock(uint8_t fill) {
    std::string out = "\xFF\xD8";
    // The explicit length keeps the zero byte, at which a plain C string would stop. The segment
    // length 6 counts its own two bytes and the four of "JFIF".
    out += std::string("\xFF\xE0\x00\x06", 4) + "JFIF";
    out += std::string("\xFF\xDA\x00\x04\x01\x02", 6);
    // A fill of 0xFF would read as the start of a marker inside the scan, so zero takes its place.
    out += std::string(5, static_cast<char>(fill == 0xFF ? 0 : fill));
    out += std::string("\xFF\x00", 2);
    out += std::string("\xFF\xD0", 2);
    out += std::string(3, static_cast<char>(fill == 0xFF ? 0 : fill));
    out += "\xFF\xD9";
    return out;
}

// version 2 selects the 02.00 layouts. nsif changes just the file header's name and version text,
// not the layout of any header.
ZVTestNitfWriter::ZVTestNitfWriter(int32_t version, bool nsif) : version_(version), nsif_(nsif) {}

// Both layouts are 167 bytes long; longSecurity adds 40 to the version 2 one. The security map is
// read for the newer layout alone, where a field missing from it is blank, except SCLAS, which is
// then U.
std::string ZVTestNitfWriter::securityGroup() const {
    ZVTestNitfFields group;
    if (version_ == 2) {
        group.text("FSCLAS", 1, "U");
        group.text("FSCODE", 40, "");
        group.text("FSCTLH", 40, "");
        group.text("FSREL", 40, "");
        group.text("FSCAUT", 20, "");
        group.text("FSCTLN", 20, "");
        if (longSecurity) {
            // This downgrade value goes together with the extra event field after it, which is
            // what makes the group longer.
            group.text("FSDWNG", 6, "999998");
            group.text("FSDEVT", 40, "ON DECLASSIFICATION EVENT");
        } else {
            group.text("FSDWNG", 6, "");
        }
        return group.emit();
    }
    static const std::vector<std::pair<std::string, uint32_t>> kFields = {
        {"SCLAS", 1},  {"SCLSY", 2}, {"SCODE", 11}, {"SCTLH", 2},  {"SREL", 20},  {"SDCTP", 2},
        {"SDCDT", 8},  {"SDCXM", 4}, {"SDG", 1},    {"SDGDT", 8},  {"SCLTX", 43}, {"SCATP", 1},
        {"SCAUT", 40}, {"SCRSN", 1}, {"SSRDT", 8},  {"SCTLN", 15},
    };
    for (const auto& [name, width] : kFields) {
        const auto found = security.find(name);
        const std::string value =
            found != security.end() ? found->second : (name == "SCLAS" ? "U" : "");
        group.text(name, width, value);
    }
    return group.emit();
}

std::string ZVTestNitfWriter::imageSubheader(const ZVTestNitfImage& image) const {
    ZVTestNitfFields f;
    f.text("IM", 2, "IM");
    f.text("IID1", 10, image.iid1);
    f.text("IDATIM", 14, "20240102030405");
    f.text("TGTID", 17, image.tgtid);
    f.text("IID2", 80, image.iid2);
    f.raw("SECURITY", securityGroup());
    f.text("ENCRYP", 1, "0");
    f.text("ISORCE", 42, image.isorce);
    f.number("NROWS", 8, image.rows);
    f.number("NCOLS", 8, image.cols);
    f.text("PVTYPE", 3, image.pvtype);
    f.text("IREP", 8, image.irep);
    f.text("ICAT", 8, image.icat);
    f.number("ABPP", 2, image.abpp);
    f.text("PJUST", 1, image.pjust);
    f.text("ICORDS", 1, std::string(1, image.icords));
    // The corner coordinates are left out when icords is blank, and in version 2 also for N; in
    // the newer layout N is followed by coordinates like other values.
    if (image.icords != ' ' && !(version_ == 2 && image.icords == 'N')) {
        f.text("IGEOLO", 60, image.igeolo);
    }
    // The count has one digit, so an image can carry at most nine comments.
    f.number("NICOM", 1, static_cast<int64_t>(image.comments.size()));
    for (std::size_t i = 0; i < image.comments.size(); ++i) {
        f.text("ICOM" + std::to_string(i + 1), 80, image.comments[i]);
    }
    f.text("IC", 2, image.ic);
    // The compression rate field exists only for compressed images; NC and NM are the uncompressed
    // codes, without and with a mask.
    if (image.ic != "NC" && image.ic != "NM") {
        f.text("COMRAT", 4, image.comrat);
    }
    const std::size_t bands = image.irepbands.size();
    // One digit cannot hold more than nine bands, so 12 bands are written as NBANDS 0 followed by
    // XBANDS 00012.
    if (bands > 9) {
        f.text("NBANDS", 1, "0");
        f.number("XBANDS", 5, static_cast<int64_t>(bands));
    } else {
        f.number("NBANDS", 1, static_cast<int64_t>(bands));
    }
    for (std::size_t b = 0; b < bands; ++b) {
        const std::string n = std::to_string(b + 1);
        f.text("IREPBAND" + n, 2, image.irepbands[b]);
        f.text("ISUBCAT" + n, 6, "");
        f.text("IFC" + n, 1, "N");
        f.text("IMFLT" + n, 3, "");
        const std::vector<std::string> luts =
            b < image.luts.size() ? image.luts[b] : std::vector<std::string>();
        f.number("NLUTS" + n, 1, static_cast<int64_t>(luts.size()));
        if (!luts.empty()) {
            // One entry count serves all tables of the band and comes from the first, so the
            // tables should have equal lengths.
            f.number("NELUT" + n, 5, static_cast<int64_t>(luts[0].size()));
            for (const std::string& lut : luts) {
                f.raw("LUTD" + n, lut);
            }
        }
    }
    f.text("ISYNC", 1, "0");
    f.text("IMODE", 1, image.imode);
    f.number("NBPR", 4, image.nbpr);
    f.number("NBPC", 4, image.nbpc);
    f.number("NPPBH", 4, image.nppbh);
    f.number("NPPBV", 4, image.nppbv);
    f.number("NBPP", 2, image.nbpp);
    f.number("IDLVL", 3, 1);
    f.number("IALVL", 3, 0);
    f.number("ILOC", 10, 0);
    f.text("IMAG", 4, "1.0");
    area(f, "UDIDL", "UDOFL", image.udid, image.udofl);
    area(f, "IXSHDL", "IXSOFL", image.ixshd, image.ixsofl);
    // Overrides come last, when each field they might name has been added.
    applyOverrides(f, image.overrides);
    return f.emit();
}

std::string ZVTestNitfWriter::graphicSubheader(const ZVTestNitfGraphic& graphic) const {
    ZVTestNitfFields f;
    f.text("SY", 2, "SY");
    f.text("SID", 10, "SYMBOL1");
    f.text("SNAME", 20, "A symbol");
    f.raw("SECURITY", securityGroup());
    f.text("ENCRYP", 1, "0");
    f.text("SFMT", 1, graphic.sfmt);
    // The four version 2 fields take 4 + 4 + 4 + 1 = 13 digits, the width of SSTRUCT, so the
    // fields after them start at the same offset in both layouts.
    if (version_ == 2) {
        f.number("NLIPS", 4, 0);
        f.number("NPIXPL", 4, 0);
        f.number("NWDTH", 4, 0);
        f.number("NBPP", 1, 8);
    } else {
        f.number("SSTRUCT", 13, 0);
    }
    f.number("SDLVL", 3, 2);
    f.number("SALVL", 3, 1);
    f.number("SLOC", 10, 0);
    f.number("SBND1", 10, 0);
    f.text("SCOLOR", 1, graphic.scolor);
    if (version_ == 2) {
        f.number("SNUM", 6, 0);
        f.number("SROT", 3, 0);
        f.number("NELUT", 3, graphic.nelut);
        // Only bitmap symbols carry a colour table.
        const int32_t entry = graphic.sfmt != "B" ? 0 : graphic.scolor == "C" ? 3 : 1;
        // The table has three bytes an entry for colour C and one otherwise: nelut 4 with C gives
        // 12 bytes. For a symbol that is not a bitmap it is empty, though NELUT still states the
        // count. nelut must not be negative.
        f.raw("DLUT", std::string(static_cast<std::size_t>(graphic.nelut * entry), '\x05'));
    } else {
        f.number("SBND2", 10, 0);
        f.number("SRES", 2, 0);
    }
    f.number("SXSHDL", 5, 0);
    return f.emit();
}

std::string ZVTestNitfWriter::labelSubheader(const ZVTestNitfLabel& label) const {
    ZVTestNitfFields f;
    f.text("LA", 2, "LA");
    f.text("LID", 10, label.lid);
    f.raw("SECURITY", securityGroup());
    f.text("ENCRYP", 1, "0");
    f.text("LFS", 1, " ");
    f.text("LCW", 2, "00");
    f.text("LCH", 2, "00");
    f.number("LDLVL", 3, 2);
    f.number("LALVL", 3, 0);
    f.number("LLOC", 10, 0);
    // The two label colours are three binary bytes each, with explicit lengths so that zero bytes
    // are kept.
    f.raw("LTC", std::string(3, '\0'));
    f.raw("LBC", std::string("\xFF\xFF\xFF", 3));
    f.number("LXSHDL", 5, 0);
    return f.emit();
}

std::string ZVTestNitfWriter::textSubheader(const ZVTestNitfText& text) const {
    ZVTestNitfFields f;
    f.text("TE", 2, "TE");
    f.text("TEXTID", 7, text.textid);
    f.number("TXTALVL", 3, 0);
    f.text("TXTDT", 14, "20240102030405");
    f.text("TXTITL", 80, text.title);
    f.raw("SECURITY", securityGroup());
    f.text("ENCRYP", 1, "0");
    f.text("TXTFMT", 3, text.format);
    f.number("TXSHDL", 5, 0);
    return f.emit();
}

std::string ZVTestNitfWriter::desSubheader(const ZVTestNitfDes& des) const {
    ZVTestNitfFields f;
    f.text("DE", 2, "DE");
    f.text("DESID", 25, des.desid);
    f.number("DESVER", 2, 1);
    f.raw("SECURITY", securityGroup());
    // The overflow fields are written for these three identifiers alone, since a reader expects
    // them or not by the DESID it has just read.
    if (des.desid == "TRE_OVERFLOW" || des.desid == "Registered Extensions" ||
        des.desid == "Controlled Extensions") {
        f.text("DESOFLW", 6, des.desoflw);
        f.number("DESITEM", 3, des.desitem);
    }
    f.number("DESSHL", 4, 0);
    return f.emit();
}

std::string ZVTestNitfWriter::resSubheader() const {
    ZVTestNitfFields f;
    f.text("RE", 2, "RE");
    f.text("RESID", 25, "TEST");
    f.number("RESVER", 2, 1);
    f.raw("SECURITY", securityGroup());
    f.number("RESSHL", 4, 0);
    return f.emit();
}

// Assembles the file in two passes over the header, because the header states its own length and
// that of the whole file.
std::string ZVTestNitfWriter::build() const {
    std::vector<std::pair<std::string, std::string>> imageParts;
    for (const ZVTestNitfImage& image : images) {
        imageParts.emplace_back(imageSubheader(image), image.data);
    }
    std::vector<std::pair<std::string, std::string>> graphicParts;
    for (const ZVTestNitfGraphic& graphic : graphics) {
        graphicParts.emplace_back(graphicSubheader(graphic), graphic.data);
    }
    std::vector<std::pair<std::string, std::string>> labelParts;
    for (const ZVTestNitfLabel& label : labels) {
        labelParts.emplace_back(labelSubheader(label), label.data);
    }
    std::vector<std::pair<std::string, std::string>> textParts;
    for (const ZVTestNitfText& text : texts) {
        textParts.emplace_back(textSubheader(text), text.data);
    }
    std::vector<std::pair<std::string, std::string>> desParts;
    for (const ZVTestNitfDes& des : dess) {
        desParts.emplace_back(desSubheader(des), des.data);
    }
    // Reserved segments are identical subheaders with no data.
    std::vector<std::pair<std::string, std::string>> resParts(static_cast<std::size_t>(reserved),
                                                              {resSubheader(), std::string()});

    std::string body;
    // A reader finds segments by adding up the header's lengths, so this order must match that of
    // the table calls below.
    for (const auto* parts :
         {&imageParts, &graphicParts, &labelParts, &textParts, &desParts, &resParts}) {
        for (const auto& [subheader, data] : *parts) {
            body += subheader + data;
        }
    }

    auto header = [&](int64_t fl, int64_t hl) {
        ZVTestNitfFields f;
        f.text("FHDR", 4, nsif_ ? "NSIF" : "NITF");
        f.text("FVER", 5, nsif_ ? "01.00" : (version_ == 2 ? "02.00" : "02.10"));
        f.number("CLEVEL", 2, 3);
        f.text("STYPE", 4, "BF01");
        f.text("OSTAID", 10, ostaid);
        f.text("FDT", 14, "20240102030405");
        f.text("FTITLE", 80, ftitle);
        f.raw("FSECURITY", securityGroup());
        f.number("FSCOP", 5, 0);
        f.number("FSCPYS", 5, 0);
        f.text("ENCRYP", 1, "0");
        // The background colour takes three bytes from ONAME, 3 + 24 = 27, so OPHONE starts at the
        // same place in both layouts.
        if (version_ == 3) {
            f.raw("FBKGC", std::string("\x00\x7F\xFF", 3));
            f.text("ONAME", 24, oname);
        } else {
            f.text("ONAME", 27, oname);
        }
        f.text("OPHONE", 18, "");
        f.number("FL", 12, fl);
        f.number("HL", 6, hl);
        // Writes a three-digit count and then a pair of lengths for each segment, with numbered
        // names such as LISH001 and LI001 that overrides can address. The lengths are measured
        // from the finished parts.
        auto table = [&](const std::string& count, const std::string& sub, uint32_t subWidth,
                         const std::string& data, uint32_t dataWidth,
                         const std::vector<std::pair<std::string, std::string>>& parts) {
            f.number(count, 3, static_cast<int64_t>(parts.size()));
            for (std::size_t i = 0; i < parts.size(); ++i) {
                char n[24];
                std::snprintf(n, sizeof n, "%03zu", i + 1);
                f.number(sub + n, subWidth, static_cast<int64_t>(parts[i].first.size()));
                f.number(data + n, dataWidth, static_cast<int64_t>(parts[i].second.size()));
            }
        };
        table("NUMI", "LISH", 6, "LI", 10, imageParts);
        table("NUMS", "LSSH", 4, "LS", 6, graphicParts);
        table(version_ == 2 ? "NUML" : "NUMX", "LLSH", 4, "LL", 3, labelParts);
        table("NUMT", "LTSH", 4, "LT", 5, textParts);
        table("NUMDES", "LDSH", 4, "LD", 9, desParts);
        table("NUMRES", "LRESH", 4, "LRE", 7, resParts);
        area(f, "UDHDL", "UDHOFL", udhd, 0);
        area(f, "XHDL", "XHDLOFL", xhd, 0);
        // These overrides reach the file header alone; an image's own were applied in its
        // subheader. One for FL or HL wins over the computed value.
        applyOverrides(f, overrides);
        return f.emit();
    };
    // The first pass uses zeros just to measure. FL and HL have fixed widths, so the second pass
    // has the same size: a 400-byte header and a 100-byte body give HL 000400 and FL 000000000500.
    const int64_t hl = static_cast<int64_t>(header(0, 0).size());
    const int64_t fl = hl + static_cast<int64_t>(body.size());
    return header(fl, hl) + body;
}

// Returns false when the file cannot be opened, as writing to a stream that failed to open does
// nothing and keeps its error state.
bool ZVTestNitfWriter::writeFile(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = build();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Fills in the geometry and band fields; the pixel data is left to the caller, and nppbh and nppbv
// must not be zero.
ZVTestNitfImage zvTestNitfBlockedImage(uint32_t cols, uint32_t rows, uint32_t nppbh, uint32_t nppbv,
                                       const std::string& imode, uint16_t bands,
                                       const std::string& pvtype, uint32_t nbpp) {
    ZVTestNitfImage image;
    image.cols = cols;
    image.rows = rows;
    image.nppbh = nppbh;
    image.nppbv = nppbv;
    // Rounds up, so a partly filled edge block counts as a block: 100 columns in blocks of 64 give
    // (100 + 63) / 64 = 2.
    image.nbpr = (cols + nppbh - 1) / nppbh;
    image.nbpc = (rows + nppbv - 1) / nppbv;
    image.imode = imode;
    image.pvtype = pvtype;
    image.nbpp = nbpp;
    image.abpp = static_cast<int32_t>(nbpp);
    image.irep = bands == 1 ? "MONO" : "MULTI";
    image.irepbands.assign(bands, bands == 1 ? "M" : "");
    return image;
}

} // namespace Zenvarlabs
