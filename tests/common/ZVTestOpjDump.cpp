/*
 * Plain text search over opj_dump's report: one function cuts out a key's value, the other builds
 * on it and turns precinct exponents into sizes.
 */
#include "common/ZVTestOpjDump.h"

#include <regex>

namespace Zenvarlabs {

std::string zvTestOpjDumpValue(const std::string& dump, const std::string& key) {
    // The leading space keeps a key from matching the tail of a longer key.
    const std::size_t at = dump.find(" " + key + "=");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t begin = dump.find('=', at) + 1;
    return dump.substr(begin, dump.find('\n', begin) - begin);
}

std::vector<std::pair<uint32_t, uint32_t>> zvTestOpjDumpPrecincts(const std::string& dump) {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    const std::string style = zvTestOpjDumpValue(dump, "csty");
    if (style.empty() || (std::stoi(style, nullptr, 16) & 1) == 0) {
        return sizes;
    }
    // The report gives exponents, lowest resolution first.
    const std::regex pair(R"(\((\d+),(\d+)\))");
    const std::string list = zvTestOpjDumpValue(dump, "preccintsize (w,h)");
    for (std::sregex_iterator it(list.begin(), list.end(), pair), end; it != end; ++it) {
        // Inserting at the front reverses the report's order; the pair (7,8) becomes 128 x 256.
        sizes.insert(sizes.begin(), {1u << std::stoi((*it)[1]), 1u << std::stoi((*it)[2])});
    }
    return sizes;
}

} // namespace Zenvarlabs
