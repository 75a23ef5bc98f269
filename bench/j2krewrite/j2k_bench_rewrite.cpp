// Builds inputs of the JPEG 2000 benchmarks that no encoder writes: a
// codestream rewritten by the test-only rewriters (tests/common/
// ZVTestJ2KRewrite.h), its packet headers packed into the main header
// (the codestream must mark its packets with SOP and EPH) or its tile-parts
// interleaved.
//
//     j2k_bench_rewrite pack IN.j2k OUT.j2k
//     j2k_bench_rewrite interleave IN.j2k OUT.j2k
#include "common/ZVTestJ2KRewrite.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

using namespace Zenvarlabs;

int main(int argc, char** argv) {
    if (argc != 4 ||
        (std::string_view(argv[1]) != "pack" && std::string_view(argv[1]) != "interleave")) {
        std::fprintf(stderr, "usage: %s pack|interleave IN.j2k OUT.j2k\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
        return 1;
    }
    std::string out, why;
    const bool done = std::string_view(argv[1]) == "pack"
                          ? ZVTestJ2K::packHeaders(bytes, &out, &why)
                          : ZVTestJ2K::interleaveTileParts(bytes, &out, &why);
    if (!done) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], why.c_str());
        return 1;
    }
    std::ofstream target(argv[3], std::ios::binary);
    target.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!target.good()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
