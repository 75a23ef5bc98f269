// Test-only writer of coded subblock planes: the MQ encoder and the bit-plane
// coder that produce what the library's subblock decoder reads.
//
// The context logic here works on plain per-coefficient flags and neighbour
// counts, written apart from the decoder's packed state; only the probability,
// zero-coding and sign-prediction tables are shared.
#pragma once

#include "tessara/tg3decoder/TG3SubblockDecoder.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// The MQ encoder (INITENC, ENCODE, FLUSH). Contexts are plain state/MPS
// pairs owned by the caller.
class ZVTestMQEncoder {
public:
    struct Context {
        int state = 0;
        int mps = 0;
    };

    ZVTestMQEncoder() { start(); }

    // Begins a new code stream (the byte buffer is emptied).
    void start();
    void encode(int symbol, Context& context);
    // Terminates the code stream and returns its bytes.
    std::vector<uint8_t> flush();

private:
    void renormalize();
    void byteOut();

    std::vector<uint8_t> bytes_; // bytes_[0] is the scratch byte before the stream
    uint32_t a_ = 0;
    uint32_t c_ = 0;
    int ct_ = 0;
};

// One plane as stored: presence, coding and bytes.
struct ZVTestCodedPlane {
    bool present = false;
    bool raw = false;
    std::vector<uint8_t> bytes;
};

using ZVTestBandPlanes = std::array<ZVTestCodedPlane, kTG3PlanesPerBand>;

struct ZVTestSubblockOptions {
    int subband = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    TG3SubblockWindow window;  // coded part, relative to the subblock
    int lastPlane = 31;        // planes after it are dropped (lossy coding)
    int firstRawPlane = 32;    // this plane and all later ones are raw
    uint32_t rawPlanes = 0;    // further raw planes, bit p for plane p (MQ may follow
                               // raw then, which the writer never does)
    bool automaticRaw = false; // switch to raw at the first plane whose MQ code
                               // is longer than its raw bits (as the writer does)
};

// Codes one band of a subblock: coefficients are width x height, row-major,
// magnitudes below 2^31. Planes from the first significant one to
// options.lastPlane are present.
ZVTestBandPlanes zvTestEncodeSubblockBand(const int32_t* coefficients,
                                          const ZVTestSubblockOptions& options);

// Decoder views of coded bands, band-major, 32 per band.
std::vector<TG3CodedPlane> zvTestPlaneViews(const std::vector<ZVTestBandPlanes>& bands);

} // namespace Zenvarlabs
