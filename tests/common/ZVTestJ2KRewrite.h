// Test-only rewriters of JPEG 2000 codestreams into forms some encoders write
// and a decoder reads only in one way, written from the codestream syntax,
// not with the library's parsers:
//
// packHeaders: every packet header moves out of the tile-parts into packed
// packet-header markers (PPM) of the main header, which a decoder reads only
// tile after tile from the first. The codestream must mark every packet with
// a start-of-packet marker (SOP) and the end of every packet header with an
// end-of-packet-header marker (EPH) (opj_compress -SOP -EPH, grk_compress
// -S -E): the packets are found by them, without decoding a header. Each
// packet's SOP stays before its body; its header, EPH included, goes into
// the packed headers of its tile-part, which follow in tile-part order, each
// after its byte count (Nppm), over as many PPM segments as they need (a
// count never split between two).
//
// interleaveTileParts: the tile-parts in the order of their part numbers,
// then tiles (T0p0 T1p0 ... T0p1 T1p1 ...), which a decoder reads only in
// one pass over the codestream; the codestream must have several tile-parts
// per tile (opj_compress -TP R).
//
// restyleTileParts: the main header's coding style repeated in the header of
// every tile's first tile-part, as some encoders write it and the standard
// allows (a tile-part's COD and COC replace the main header's for its tile):
// its COD segment as it is, or a COC segment for each component with the
// COD's values, or both. With `mainStyleCleared`, those code-block style
// bits are cleared in the main header's COD alone, and its capabilities
// marker (CAP) is dropped (0x40: a main header that names no
// high-throughput code-blocks, whose tiles switch to them).
//
// All set tile-part lengths anew and drop TLM, PLM and PLT markers, whose
// lengths and order would no longer hold.
//
//     std::string packed, why;
//     ASSERT_TRUE(ZVTestJ2K::packHeaders(ZVTestTempFolder::readFile(in), &packed, &why)) << why;
#pragma once

#include <string>

namespace Zenvarlabs {

namespace ZVTestJ2K {

// False, with the reason in *why, for a codestream not of that form (no SOP
// before a packet, no EPH after its header, packed headers already, a
// tile-part of length 0 before the last).
bool packHeaders(const std::string& codestream, std::string* packed, std::string* why);

// False, with the reason in *why, for a codestream whose tile-parts cannot be
// walked (as above).
bool interleaveTileParts(const std::string& codestream, std::string* interleaved, std::string* why);

// The segments restyleTileParts puts into the tile-part headers.
enum class TilePartStyle { Cod, Coc, CodAndCoc };

// False, with the reason in *why, for a codestream whose tile-parts cannot be
// walked, or without a COD segment in its main header.
bool restyleTileParts(const std::string& codestream, TilePartStyle style, uint8_t mainStyleCleared,
                      std::string* restyled, std::string* why);

} // namespace ZVTestJ2K

} // namespace Zenvarlabs
