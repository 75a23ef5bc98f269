// Test-only JP2/JPX file builder: wraps codestreams (as opj_compress writes
// them) in JP2-family boxes and adds metadata boxes, with its own big-endian
// emitters so a misreading of the library is not repeated here.
//
//     ZVTestJp2BoxWriter writer(ZVTestTempFolder::readFile(j2kPath));
//     writer.addUUID(ZVTestJp2::kZVMDUuid, ZVTestJp2::zvmdGeoBlock({10, 0, 0, 10, 5, 95}));
//     writer.addBox(ZVTestJp2::assoc({ZVTestJp2::label("gml.data"), ...}));
//     writer.writeFile(folder.file("out.jp2"));
//
// Boxes are plain byte strings, so a test can append any malformed box
// (wrong length, truncated header) with addBox or addRaw.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

namespace ZVTestJp2 {

// The UUID-box identifiers of the maker's metadata boxes (bytes in file
// order): the ZVMD chunk block, the classical text metadata block and the
// GeoTIFF directory.
extern const std::string kZVMDUuid;
extern const std::string kClassicalUuid;
extern const std::string kGeoTiffUuid;

// Big- and little-endian integers as bytes.
std::string be16(uint32_t value);
std::string be32(uint64_t value);
std::string be64(uint64_t value);
std::string le16(uint32_t value);
std::string le32(uint32_t value);
std::string leDouble(double value);

// A box with a 32-bit length; with the extended (length field 1) 64-bit
// length; with length 0 (runs to the end of the file or its parent).
std::string box(const std::string& type, const std::string& contents);
std::string xlBox(const std::string& type, const std::string& contents);
std::string toEndBox(const std::string& type, const std::string& contents);

// Metadata boxes.
std::string label(const std::string& text); // "lbl "
std::string xml(const std::string& text);   // "xml "
std::string uuid(const std::string& id, const std::string& data);
std::string nlst(const std::vector<uint32_t>& numbers); // "nlst"
std::string assoc(const std::vector<std::string>& boxes);
// A data-reference box holding one "url " box per location, and a fragment
// table whose fragments are (offset, length, data-reference index).
struct Fragment {
    uint64_t offset = 0;
    uint32_t length = 0;
    uint16_t reference = 0; // 0 = this file
};
std::string dtbl(const std::vector<std::string>& urls);
std::string ftbl(const std::vector<Fragment>& fragments);
// A cross-reference box: the referenced box type and its fragment list.
std::string cref(const std::string& type, const std::vector<Fragment>& fragments);

// The GMLJP2 association: label "gml.data", then an association holding the
// label "gml.root-instance" and the XML box with the text.
std::string gmlAssociation(const std::string& rootInstanceXml);

// ZVMD blocks: the values are georeferencing values 1-6 (x resolution,
// rotation 1, rotation 2, y resolution, x, y). Version 0x1407 unless told.
struct ZvmdChunk {
    uint8_t type = 0;
    uint8_t version = 0;
    std::string data;
};
std::string zvmdBlock(const std::vector<ZvmdChunk>& chunks, uint16_t version = 0x1407,
                      uint8_t blockFlag = 0);
ZvmdChunk zvmdGeoChunk(const std::array<double, 6>& values);
std::string zvmdGeoBlock(const std::array<double, 6>& values);

} // namespace ZVTestJp2

class ZVTestJp2BoxWriter {
public:
    // The first codestream (a bare J2K codestream's bytes).
    explicit ZVTestJp2BoxWriter(std::string codestream);

    // Brand "jpx " with "jp2 " and "jpx " compatible (the default is a plain
    // JP2: brand and compatibility "jp2 ").
    ZVTestJp2BoxWriter& asJpx();
    // A further codestream, written after the first.
    ZVTestJp2BoxWriter& addCodestream(std::string codestream);
    // A palette applied through a component map: entries[e][c] is column c
    // of entry e, every column of `bits` bits (1-16, unsigned).
    ZVTestJp2BoxWriter& setPalette(const std::vector<std::vector<uint16_t>>& entries, uint8_t bits);
    // A restricted-ICC colour box (method 2) with the profile's bytes, in
    // place of the enumerated colour space.
    ZVTestJp2BoxWriter& setIccProfile(std::string profile);
    // Enumerated colour space (16 sRGB, 17 greyscale, 18 sYCC); the default
    // follows the component count.
    ZVTestJp2BoxWriter& setEnumeratedColorSpace(uint32_t space);
    // A UUID box after the header.
    ZVTestJp2BoxWriter& addUUID(const std::string& id, const std::string& data);
    // Any box bytes (well formed or not) after the header, before the
    // codestreams; addTrailing puts them after the codestreams.
    ZVTestJp2BoxWriter& addBox(const std::string& bytes);
    ZVTestJp2BoxWriter& addTrailing(const std::string& bytes);

    // The whole file.
    std::string bytes() const;
    void writeFile(const std::string& path) const;

    // Image size, component count and bit depth (SIZ of the first codestream).
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint16_t components() const { return components_; }

private:
    std::string header() const;

    std::vector<std::string> codestreams_;
    std::vector<std::string> boxes_;
    std::vector<std::string> trailing_;
    bool jpx_ = false;
    std::string palette_;
    std::string componentMap_;
    std::string icc_;
    uint32_t colorSpace_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint16_t components_ = 0;
    uint8_t depthByte_ = 0; // bits - 1, sign in bit 7; 255 for varying depths
};

} // namespace Zenvarlabs
