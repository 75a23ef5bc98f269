/*
 * Builds JP2 and JPX files in memory as byte strings. The free functions turn integers into bytes
 * and bytes into boxes, and since a box is a plain string, nesting one in another is just
 * concatenation. The writer class reads size, component count and depths from the first codestream
 * when constructed; its setters and add calls then store finished pieces, and bytes() joins them
 * in file order. Choices that depend on several settings, such as the default colour space, wait
 * until header() runs, so the setters may be called in any order.
 */
#include "common/ZVTestJp2BoxWriter.h"

#include "common/ZVTestTempFolder.h"

#include <bit>
#include <stdexcept>

namespace Zenvarlabs {

namespace ZVTestJp2 {

const std::string kZVMDUuid("\x96\xA9\xF1\xF1\xDC\x98\x40\x2D\xA7\xAE\xD6\x8E\x34\x45\x18\x09", 16);
// The explicit length matters: one of these bytes is zero, and a string built from the bare
// literal would end there and fail the 16-byte check in uuid().
const std::string kClassicalUuid("\xA3\x59\x96\x99\x18\x15\xEC\x4F\x82\x7E\x94\x56\x00\xE7\x19\xB7",
                                 16);
const std::string kGeoTiffUuid("\xB1\x4B\xF8\xBD\x08\x3D\x4B\x43\xA5\xAE\x8C\xD7\xD5\xA6\xCE\x03",
                               16);

std::string be16(uint32_t value) {
    return {char((value >> 8) & 0xFF), char(value & 0xFF)};
}

// Only the low 32 bits of the wider argument are written, so box() can pass a size_t sum and
// be64() its upper half without a cast.
std::string be32(uint64_t value) {
    return {char((value >> 24) & 0xFF), char((value >> 16) & 0xFF), char((value >> 8) & 0xFF),
            char(value & 0xFF)};
}

std::string be64(uint64_t value) {
    return be32(value >> 32) + be32(value & 0xFFFFFFFFu);
}

std::string le16(uint32_t value) {
    return {char(value & 0xFF), char((value >> 8) & 0xFF)};
}

std::string le32(uint32_t value) {
    return le16(value & 0xFFFF) + le16(value >> 16);
}

std::string leDouble(double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    return le32(uint32_t(bits & 0xFFFFFFFFu)) + le32(uint32_t(bits >> 32));
}

// The length counts its own four bytes and the four of the type, so a label with the 8 bytes
// "gml.data" has length 16. A type of another size would shift the contents against that length,
// hence the exception.
std::string box(const std::string& type, const std::string& contents) {
    if (type.size() != 4) {
        throw std::invalid_argument("box type of four characters");
    }
    return be32(8 + contents.size()) + type + contents;
}

// Length 1 sends a reader to the 64-bit length behind the type, which covers the longer header
// too: 4 + 4 + 8 = 16 bytes before the contents.
std::string xlBox(const std::string& type, const std::string& contents) {
    return be32(1) + type + be64(16 + contents.size()) + contents;
}

// Whatever follows in the same parent is read as part of this box, so it belongs last there.
std::string toEndBox(const std::string& type, const std::string& contents) {
    return be32(0) + type + contents;
}

std::string label(const std::string& text) {
    return box("lbl ", text);
}

std::string xml(const std::string& text) {
    return box("xml ", text);
}

std::string uuid(const std::string& id, const std::string& data) {
    if (id.size() != 16) {
        throw std::invalid_argument("UUID of 16 bytes");
    }
    return box("uuid", id + data);
}

std::string nlst(const std::vector<uint32_t>& numbers) {
    std::string contents;
    for (uint32_t n : numbers) {
        contents += be32(n);
    }
    return box("nlst", contents);
}

std::string assoc(const std::vector<std::string>& boxes) {
    std::string contents;
    for (const std::string& b : boxes) {
        contents += b;
    }
    return box("asoc", contents);
}

// A fragment's reference counts these locations from 1, as 0 is the file itself.
std::string dtbl(const std::vector<std::string>& urls) {
    std::string contents = be16(static_cast<uint32_t>(urls.size()));
    for (const std::string& location : urls) {
        // Version 0, flags 0, the location with its NUL.
        contents += box("url ", std::string(4, '\0') + location + std::string(1, '\0'));
    }
    return box("dtbl", contents);
}

namespace {

// Each entry takes 8 + 4 + 2 = 14 bytes, so a list of one fragment is a box of 8 + 2 + 14 = 24
// bytes.
std::string fragmentList(const std::vector<Fragment>& fragments) {
    std::string contents = be16(static_cast<uint32_t>(fragments.size()));
    for (const Fragment& f : fragments) {
        contents += be64(f.offset) + be32(f.length) + be16(f.reference);
    }
    return box("flst", contents);
}

} // namespace

std::string ftbl(const std::vector<Fragment>& fragments) {
    return box("ftbl", fragmentList(fragments));
}

std::string cref(const std::string& type, const std::vector<Fragment>& fragments) {
    return box("cref", type + fragmentList(fragments));
}

std::string gmlAssociation(const std::string& rootInstanceXml) {
    return assoc({label("gml.data"), assoc({label("gml.root-instance"), xml(rootInstanceXml)})});
}

// The head is 16 bytes (4 + 2 + 8 + 1 + 1), or 32 with version 0x1032, which puts 16 more bytes
// before the chunk count. Each chunk is a type byte, a version byte, a 32-bit size and its data.
// The count is a single byte and leaves out the closing entry.
std::string zvmdBlock(const std::vector<ZvmdChunk>& chunks, uint16_t version, uint8_t blockFlag) {
    std::string bytes = "ZVMD" + le16(version) + std::string("\x01\0\0\0\0\0\0\0", 8);
    if (version == 0x1032) {
        bytes += std::string(16, '\x5A');
    }
    bytes += char(chunks.size());
    bytes += char(blockFlag);
    for (const ZvmdChunk& c : chunks) {
        bytes += char(c.type);
        bytes += char(c.version);
        bytes += le32(static_cast<uint32_t>(c.data.size())) + c.data;
    }
    // The closing entry has the shape of a chunk with type 0xFF, version 0 and size 0. A block
    // with one georeferencing chunk is thus 16 + 6 + 48 + 6 = 76 bytes.
    return bytes + std::string("\xFF\0\0\0\0\0", 6);
}

ZvmdChunk zvmdGeoChunk(const std::array<double, 6>& values) {
    ZvmdChunk chunk{0, 1, {}};
    for (double v : values) {
        chunk.data += leDouble(v);
    }
    return chunk;
}

std::string zvmdGeoBlock(const std::array<double, 6>& values) {
    return zvmdBlock({zvmdGeoChunk(values)});
}

} // namespace ZVTestJp2

using namespace ZVTestJp2;

namespace {

// at() throws std::out_of_range when the bytes end early, so a truncated codestream stops the
// constructor instead of giving a false size. Four bytes are the most the result can hold.
uint32_t readBe(const std::string& bytes, std::size_t at, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        v = (v << 8) | uint8_t(bytes.at(at + i));
    }
    return v;
}

} // namespace

ZVTestJp2BoxWriter::ZVTestJp2BoxWriter(std::string codestream) {
    // SOC, then SIZ: marker, Lsiz, Rsiz, Xsiz (at 8), Ysiz, XOsiz, YOsiz,
    // XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz (at 40), then Ssiz XRsiz YRsiz per
    // component (from 42).
    if (readBe(codestream, 0, 2) != 0xFF4F || readBe(codestream, 2, 2) != 0xFF51) {
        throw std::invalid_argument("not a codestream");
    }
    // The image begins at its offset on the reference grid: Xsiz 110 with XOsiz 10 is 100 wide.
    width_ = readBe(codestream, 8, 4) - readBe(codestream, 16, 4);
    height_ = readBe(codestream, 12, 4) - readBe(codestream, 20, 4);
    components_ = static_cast<uint16_t>(readBe(codestream, 40, 2));
    for (uint16_t c = 0; c < components_; ++c) {
        const auto ssiz = static_cast<uint8_t>(readBe(codestream, 42 + 3 * c, 1));
        // Depths of 8, 8 and 16 bits have Ssiz 7, 7 and 15: the third turns the byte to 255, where
        // it stays, and header() then writes a depth for each component.
        if (c == 0) {
            depthByte_ = ssiz;
        } else if (ssiz != depthByte_) {
            depthByte_ = 255;
        }
    }
    // The move comes last because the reads above need the string.
    codestreams_.push_back(std::move(codestream));
}

ZVTestJp2BoxWriter& ZVTestJp2BoxWriter::asJpx() {
    jpx_ = true;
    return *this;
}

ZVTestJp2BoxWriter& ZVTestJp2BoxWriter::addCodestream(std::string codestream) {
    codestreams_.push_back(std::move(codestream));
    return *this;
}

ZVTestJp2BoxWriter&
ZVTestJp2BoxWriter::setPalette(const std::vector<std::vector<uint16_t>>& entries, uint8_t bits) {
    if (entries.empty() || bits < 1 || bits > 16) {
        throw std::invalid_argument("palette");
    }
    // The first entry sets the column count; a shorter entry after it makes at() throw below.
    const std::size_t columns = entries[0].size();
    std::string contents = be16(static_cast<uint32_t>(entries.size())) + char(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        contents += char(bits - 1);
    }
    for (const auto& entry : entries) {
        for (std::size_t c = 0; c < columns; ++c) {
            contents += bits > 8 ? be16(entry.at(c)) : std::string(1, char(entry.at(c)));
        }
    }
    palette_ = box("pclr", contents);
    // The palette takes effect only through a component map, so both boxes are made together. Each
    // map entry is four bytes (16-bit component, mapping type 1 for palette, column), so three
    // columns give 12 bytes.
    std::string map;
    for (std::size_t c = 0; c < columns; ++c) {
        map += be16(0) + char(1) + char(c); // component 0 through column c
    }
    componentMap_ = box("cmap", map);
    return *this;
}

ZVTestJp2BoxWriter& ZVTestJp2BoxWriter::setIccProfile(std::string profile) {
    icc_ = std::move(profile);
    return *this;
}

ZVTestJp2BoxWriter& ZVTestJp2BoxWriter::setEnumeratedColorSpace(uint32_t space) {
    colorSpace_ = space;
    return *this;
}

ZVTestJp2BoxWriter& ZVTestJp2BoxWriter::addUUID(const std::string& id, const std::string& data) {
    boxes_.push_back(uuid(id, data));
    return *this;
}

ZVTestJp2BoxWriter& ZVTestJp2BoxWriter::addBox(const std::string& bytes) {
    boxes_.push_back(bytes);
    return *this;
}

ZVTestJp2BoxWriter& ZVTestJp2BoxWriter::addTrailing(const std::string& bytes) {
    trailing_.push_back(bytes);
    return *this;
}

std::string ZVTestJp2BoxWriter::header() const {
    // ihdr: height, width, components, depth, compression 7, colour space
    // known, no intellectual property.
    std::string contents = box("ihdr", be32(height_) + be32(width_) + be16(components_) +
                                           char(depthByte_) + char(7) + char(0) + char(0));
    // bpcc codes a depth as Ssiz does, so those bytes are copied as they are. addCodestream() only
    // appends, which keeps element 0 the codestream the constructor measured.
    if (depthByte_ == 255) {
        std::string depths;
        const std::string& first = codestreams_[0];
        for (uint16_t c = 0; c < components_; ++c) {
            depths += first.at(42 + 3 * c);
        }
        contents += box("bpcc", depths);
    }
    if (!icc_.empty()) {
        contents += box("colr", std::string("\x02\0\0", 3) + icc_);
    } else {
        uint32_t space = colorSpace_;
        // 0 stands for not set. One component with a palette still comes out in colour, so it gets
        // 16 just as three components do; one or two without a palette get 17.
        if (space == 0) {
            space = (components_ >= 3 || !palette_.empty()) ? 16 : 17;
        }
        contents += box("colr", std::string("\x01\0\0", 3) + be32(space));
    }
    contents += palette_ + componentMap_;
    return box("jp2h", contents);
}

// The signature and file type boxes have to open the file, and the header has to precede the
// codestreams. No member is changed, so a test can call this, add more boxes and call it again.
std::string ZVTestJp2BoxWriter::bytes() const {
    std::string file = box("jP  ", std::string("\x0D\x0A\x87\x0A", 4));
    if (jpx_) {
        file += box("ftyp", "jpx " + be32(0) + "jp2 " + "jpx " + "jpxb");
    } else {
        file += box("ftyp", "jp2 " + be32(0) + "jp2 ");
    }
    file += header();
    for (const std::string& b : boxes_) {
        file += b;
    }
    for (const std::string& c : codestreams_) {
        file += box("jp2c", c);
    }
    for (const std::string& b : trailing_) {
        file += b;
    }
    return file;
}

void ZVTestJp2BoxWriter::writeFile(const std::string& path) const {
    ZVTestTempFolder::writeFile(path, bytes());
}

} // namespace Zenvarlabs
