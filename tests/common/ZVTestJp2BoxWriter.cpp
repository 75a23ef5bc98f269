#include "common/ZVTestJp2BoxWriter.h"

namespace Zenvarlabs {

namespace {

void be16(std::string* out, uint16_t value) {
    out->push_back(char(value >> 8));
    out->push_back(char(value & 0xFF));
}

void be32(std::string* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(char((value >> shift) & 0xFF));
    }
}

} // namespace

std::string zvTestJp2Box(std::string_view type, std::string_view payload) {
    std::string box;
    be32(&box, static_cast<uint32_t>(8 + payload.size()));
    box.append(type.substr(0, 4));
    box.append(payload);
    return box;
}

std::string zvTestJp2UuidBox(const uint8_t id[16], std::string_view payload) {
    std::string contents(reinterpret_cast<const char*>(id), 16);
    contents.append(payload);
    return zvTestJp2Box("uuid", contents);
}

std::string zvTestJp2File(const ZVTestJp2FileLayout& layout,
                          const std::vector<std::string>& codestreams) {
    std::string file = zvTestJp2Box("jP  ", std::string_view("\r\n\x87\n", 4));
    std::string ftyp = layout.brand;
    be32(&ftyp, 0);
    for (const std::string& brand : layout.compatibility) {
        ftyp += brand;
    }
    file += zvTestJp2Box("ftyp", ftyp);
    std::string ihdr;
    be32(&ihdr, layout.height);
    be32(&ihdr, layout.width);
    be16(&ihdr, layout.components);
    ihdr.push_back(char(layout.bitsPerComponent - 1));
    ihdr.push_back(char(7)); // compression type: JPEG 2000
    ihdr.push_back(char(0)); // colour space known
    ihdr.push_back(char(0)); // no intellectual property box
    std::string colr;
    colr.push_back(char(1)); // enumerated
    colr.push_back(char(0));
    colr.push_back(char(0));
    be32(&colr, layout.colourSpace);
    file += zvTestJp2Box("jp2h", zvTestJp2Box("ihdr", ihdr) + zvTestJp2Box("colr", colr));
    for (const std::string& box : layout.extraBoxes) {
        file += box;
    }
    for (const std::string& codestream : codestreams) {
        file += zvTestJp2Box("jp2c", codestream);
    }
    return file;
}

} // namespace Zenvarlabs
