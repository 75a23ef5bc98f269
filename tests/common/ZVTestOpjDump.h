// opj_dump's report of a JPEG 2000 file, read as a test oracle for the
// codestream's header values.
//
//     std::string dump;
//     zvTestRun("opj_dump -i " + zvTestQuote(path), &dump);
//     int layers = std::stoi(zvTestOpjDumpValue(dump, "numlayers"));
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Zenvarlabs {

// The text after the first " key=" of the report up to the line's end (the
// default tile's values come before any component's); empty when absent.
std::string zvTestOpjDumpValue(const std::string& dump, const std::string& key);

// The explicit precinct sizes of component 0 (coding style bit 0 of the
// default tile), as (width, height) in samples, highest resolution first;
// empty for maximal precincts.
std::vector<std::pair<uint32_t, uint32_t>> zvTestOpjDumpPrecincts(const std::string& dump);

} // namespace Zenvarlabs
