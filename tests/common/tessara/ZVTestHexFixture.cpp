/*
 * Turns commented hexadecimal text into bytes: the parser first strips comments and white space
 * into one run of digits, then decodes it, and the file loader feeds a whole file through the same
 * parser.
 */
#include "common/tessara/ZVTestHexFixture.h"

#include "support/ZVCoding.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Zenvarlabs {

std::vector<uint8_t> zvTestParseHex(std::string_view text) {
    std::string digits;
    bool inComment = false;
    for (char c : text) {
        if (inComment) {
            inComment = c != '\n';
        } else if (c == '#') {
            inComment = true;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            digits.push_back(c);
        }
    }
    // Digits pair up across spaces and comments, so "4 1" is one byte, 0x41.
    std::vector<uint8_t> bytes(digits.size() / 2);
    if (zvHexDecode(digits.data(), digits.data() + digits.size(), bytes.data()) != 0) {
        throw std::invalid_argument("malformed hex fixture");
    }
    return bytes;
}

std::vector<uint8_t> zvTestLoadHexFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("missing fixture " + path);
    }
    std::stringstream text;
    text << file.rdbuf();
    return zvTestParseHex(text.str());
}

} // namespace Zenvarlabs
