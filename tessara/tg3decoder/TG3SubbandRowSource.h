// Where the streaming inverse wavelet transform gets its subband rows from.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// A source of decoded subband coefficients, one row of one subband at a time,
// for every selected band at once.
//
// Contract. Rows and columns are in the subband's own coordinates (row 0 and
// column 0 are the subband's first; the subband of level k has the sizes of
// the image info's subband table). getSubbandRow fills bandRows[b], for each
// of the caller's bands b, with a pointer to the coefficient at (row,
// firstColumn) of band b; the coefficients of firstColumn..lastColumn follow it
// contiguously. The source owns that memory; the caller only reads it, and a
// pointer stays valid until the next call for the same subband (the caller
// copies what it must keep longer). During one decode every request for one
// subband uses the same column range. A subband index at or beyond the image's
// subband count succeeds without touching the pointers (the caller points them
// at a zero row first). Status: 0 on success; 2009 "tessara bad argument" for a
// row or column outside the subband; 2012 "tessara out of memory"; any status
// of reading, deciphering or decoding coded planes, or of an interrupt,
// unchanged. After a failure the caller abandons the decode.
class TG3SubbandRowSource {
public:
    virtual ~TG3SubbandRowSource() = default;

    [[nodiscard]] virtual int32_t getSubbandRow(const int32_t** bandRows, uint32_t subband,
                                                uint32_t row, uint32_t firstColumn,
                                                uint32_t lastColumn) = 0;
};

} // namespace Zenvarlabs
