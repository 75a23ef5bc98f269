// A test-only NITF writer for the files GDAL does not write: NITF 2.0 with
// labels and its long security group, all-nines lengths, masked blocks with
// pad pixels, LUTs, several image segments with different compressions,
// malformed fields. It has its own field emitter, independent of the
// library's scanner: every header is a list of named fixed-width fields, and
// any field's text can be replaced (at any length) before the file is built.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Zenvarlabs {

// An ordered list of named fixed-width fields.
class ZVTestNitfFields {
public:
    // Text left-justified and blank-padded (or cut) to the width.
    void text(const std::string& name, uint32_t width, const std::string& value);
    // Decimal, zero-padded to the width.
    void number(const std::string& name, uint32_t width, int64_t value);
    // Bytes as they stand.
    void raw(const std::string& name, const std::string& bytes);
    // Replaces the emitted characters of a field (any length); false when no
    // field has that name.
    bool replace(const std::string& name, const std::string& bytes);
    std::string emit() const;
    std::size_t size() const { return emit().size(); }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// One TRE: CETAG, CEL and the data.
std::string zvTestNitfTre(const std::string& tag, const std::string& data);

struct ZVTestNitfImage {
    uint32_t rows = 8;
    uint32_t cols = 8;
    std::string pvtype = "INT";
    std::string irep = "MONO";
    std::string icat = "VIS";
    uint32_t nbpp = 8;
    int32_t abpp = 8;
    std::string pjust = "R";
    char icords = ' ';
    std::string igeolo;
    std::vector<std::string> comments;
    std::string ic = "NC";
    std::string comrat = "    ";
    // IREPBAND of each band; the band count.
    std::vector<std::string> irepbands = {"M"};
    // Per band: LUT tables (NLUTS x NELUT bytes) or empty.
    std::vector<std::vector<std::string>> luts;
    std::string imode = "B";
    uint32_t nbpr = 1;
    uint32_t nbpc = 1;
    uint32_t nppbh = 8;
    uint32_t nppbv = 8;
    std::string iid1 = "IMAGE0001";
    std::string tgtid;
    std::string iid2 = "A test image";
    std::string isorce;
    // TREs in the user-defined (UDID) and extended (IXSHD) areas.
    std::string udid;
    std::string ixshd;
    int32_t udofl = 0;
    int32_t ixsofl = 0;
    std::string data;
    // Field name -> replacement text, applied to the subheader.
    std::map<std::string, std::string> overrides;
};

// An uncompressed image of `bands` bands of the pixel value type and NBPP
// (ABPP the same), cols x rows in blocks of nppbh x nppbv stored in the
// mode; one band is "MONO", several "MULTI".
ZVTestNitfImage zvTestNitfBlockedImage(uint32_t cols, uint32_t rows, uint32_t nppbh, uint32_t nppbv,
                                       const std::string& imode, uint16_t bands,
                                       const std::string& pvtype, uint32_t nbpp);

struct ZVTestNitfText {
    std::string textid = "TXT0001";
    std::string title = "A text";
    std::string format = "STA";
    std::string data;
};

struct ZVTestNitfDes {
    std::string desid = "TRE_OVERFLOW";
    std::string desoflw = "IXSHD";
    int32_t desitem = 1;
    std::string data;
};

// A graphic (NITF 2.1) or symbol (NITF 2.0) segment.
struct ZVTestNitfGraphic {
    std::string sfmt = "C";
    // NITF 2.0 symbols: SCOLOR and the DLUT entries (3 bytes each for "C").
    std::string scolor = "C";
    int32_t nelut = 0;
    std::string data = "CGM";
};

struct ZVTestNitfLabel {
    std::string lid = "LABEL1";
    std::string data;
};

class ZVTestNitfWriter {
public:
    // 3: NITF 2.1 ("NITF", "02.10"), or NSIF with nsif; 2: NITF 2.0.
    explicit ZVTestNitfWriter(int32_t version = 3, bool nsif = false);

    std::vector<ZVTestNitfImage> images;
    std::vector<ZVTestNitfGraphic> graphics;
    std::vector<ZVTestNitfLabel> labels;
    std::vector<ZVTestNitfText> texts;
    std::vector<ZVTestNitfDes> dess;
    // Number of reserved extension segments (each RESID "TEST", no data).
    int32_t reserved = 0;
    std::string ftitle = "A test file";
    std::string ostaid = "TESTSTN";
    std::string oname = "Tester";
    // TREs of the header's user-defined (UDHD) and extended (XHD) areas.
    std::string udhd;
    std::string xhd;
    // NITF 2.0 security group downgrade field "999998" (a 207-character group).
    bool longSecurity = false;
    // Security fields of 2.1 headers (SCLAS ...), name -> value.
    std::map<std::string, std::string> security;
    // Field name -> replacement text, applied to the file header ("FL",
    // "HL", "LISH001", "LI001", "NUMI", ...).
    std::map<std::string, std::string> overrides;

    std::string build() const;
    // build() written to a file; false on failure.
    bool writeFile(const std::string& path) const;

private:
    std::string securityGroup() const;
    std::string imageSubheader(const ZVTestNitfImage& image) const;
    std::string graphicSubheader(const ZVTestNitfGraphic& graphic) const;
    std::string labelSubheader(const ZVTestNitfLabel& label) const;
    std::string textSubheader(const ZVTestNitfText& text) const;
    std::string desSubheader(const ZVTestNitfDes& des) const;
    std::string resSubheader() const;

    int32_t version_;
    bool nsif_;
};

// Big-endian mask table bytes: IMDATOFF, BMRLNTH, TMRLNTH, TPXCDLNTH, TPXCD
// and the tables (empty vectors leave a table out).
std::string zvTestNitfMaskTable(uint32_t imdatoff, uint16_t tpxcdlnth, const std::string& tpxcd,
                                const std::vector<uint32_t>& blockOffsets,
                                const std::vector<uint32_t>& padMask);

// The low `bits` bits of each value as fields packed without gaps, most
// significant bit first; the last byte is filled with zero bits. A 12-bit
// field holds the value's low byte, then its high four bits.
std::string zvTestNitfPackBits(const std::vector<uint32_t>& values, uint32_t bits);

// A minimal JPEG-like block: SOI, one APP0 segment, SOS with entropy bytes
// (stuffed 0xFF 0x00 and a restart marker inside), EOI.
std::string zvTestNitfJpegBlock(uint8_t fill);

} // namespace Zenvarlabs
