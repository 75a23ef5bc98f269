/*
 * Writes a TG2 image as a complete file in memory. The layout is produced front to back, with
 * zeros where offsets belong, and each slot is patched once the position of its target is known.
 * Each band is handled in two passes: one counts the symbols of its subblocks to derive code
 * lengths, the other encodes the subblocks with those lengths. Both passes must split coefficients
 * into the same symbols, or the second would meet a symbol that has no code. Further functions
 * build images from plain subband arrays, so that block cutting and subband sizes agree with what
 * the writer checks.
 */
#include "common/tessara/ZVTestTG2Writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>

namespace Zenvarlabs {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Overwrites four bytes that a putU32 placeholder has already reserved at this position; it never
// grows the vector.
void patchU32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

void putMarker(std::vector<uint8_t>& out, uint8_t second) {
    out.push_back(0xFF);
    out.push_back(second);
}

// One symbol with the raw bits that follow its code.
struct Symbol {
    int value;
    int rawBitCount = 0;
    uint32_t rawBits = 0;
};

// Codes a run of zeros. Runs up to 100 are their own symbol, runs up to 255 use symbol 105 with 8
// raw bits, and longer ones use 106 with 16 raw bits. A run beyond 65535 is split: 65585 becomes
// 106 with 65535, then symbol 50. A run of 0 adds nothing.
void appendRun(std::vector<Symbol>& symbols, int64_t run) {
    while (run > 0) {
        if (run <= 100) {
            symbols.push_back({static_cast<int>(run)});
            return;
        }
        if (run <= 255) {
            symbols.push_back({105, 8, static_cast<uint32_t>(run)});
            return;
        }
        const int64_t piece = std::min<int64_t>(run, 65535);
        symbols.push_back({106, 16, static_cast<uint32_t>(piece)});
        run -= piece;
    }
}

// Zeros are only counted until a nonzero value arrives, so the pending run is always emitted ahead
// of the value that ends it.
std::vector<Symbol> toSymbols(const std::vector<int32_t>& coefficients) {
    std::vector<Symbol> symbols;
    int64_t run = 0;
    for (int32_t q : coefficients) {
        if (q == 0) {
            ++run;
            continue;
        }
        appendRun(symbols, run);
        run = 0;
        // Small values need no raw bits: -73 maps to symbol 107 and 75 to 255, which keeps them
        // clear of the run symbols and escapes at 1 to 106. Zero would land on 180 but never gets
        // here.
        if (q >= -73 && q <= 75) {
            symbols.push_back({q + 180});
        } else if (q > 0 && q <= 255) {
            // Larger values carry their sign in the choice of symbol and their magnitude in the
            // raw bits, so -200 becomes symbol 102 with 200.
            symbols.push_back({101, 8, static_cast<uint32_t>(q)});
        } else if (q < 0 && q >= -255) {
            symbols.push_back({102, 8, static_cast<uint32_t>(-q)});
        } else if (q > 0 && q <= 32767) {
            symbols.push_back({103, 16, static_cast<uint32_t>(q)});
        } else if (q < 0 && q >= -32767) {
            // The magnitude limit is 32767 on both sides, so -32768 is rejected below.
            symbols.push_back({104, 16, static_cast<uint32_t>(-q)});
        } else {
            throw std::invalid_argument("coefficient outside the 16-bit range");
        }
    }
    // Trailing zeros are written out too, so the symbols account for every coefficient of the
    // subblock.
    appendRun(symbols, run);
    return symbols;
}

// MSB-first bit packing with a 0x00 stuffed after every 0xFF byte.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            // New bits enter at the low end, so the first bit of a byte has moved up to the top
            // once eight are in.
            current_ = static_cast<uint8_t>((current_ << 1) | ((bits >> i) & 1u));
            if (++filled_ == 8) {
                flushByte();
            }
        }
    }
    // Pads the last byte with 1 bits.
    void finish() {
        // put() resets filled_ to 0 when the byte completes, which ends the loop; data that
        // already ends on a byte boundary gets no padding.
        while (filled_ != 0) {
            put(1, 1);
        }
    }

private:
    void flushByte() {
        out_.push_back(current_);
        // The stuffed zero keeps a data byte of 0xFF from reading as the start of a marker.
        if (current_ == 0xFF) {
            out_.push_back(0x00);
        }
        current_ = 0;
        filled_ = 0;
    }
    // The bytes go straight to the caller's vector, which must outlive the writer.
    std::vector<uint8_t>& out_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

// Codes are handed out by rising length and, within a length, by rising symbol, the order
// zvTestTG2CanonicalTable also lists them in; the two must stay in step. For lengths 1, 2 and 3
// the codes come out as 0, 10 and 110: after each length the next free code is doubled to start
// the following one.
std::vector<uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == length) {
                codes[s] = code++;
            }
        }
        code <<= 1;
    }
    return codes;
}

// Cuts the block into subblocks in raster order, each with its own values in raster order. Pieces
// at the right and bottom edges are smaller: 10 columns with a subblock width of 8 give pieces 8
// and 2 wide. The subblock sizes are the loop steps and must be positive.
std::vector<std::vector<int32_t>> cutSubblocks(const ZVTestTG2Band& band, int32_t columns,
                                               int32_t rows) {
    std::vector<std::vector<int32_t>> pieces;
    for (int32_t y = 0; y < rows; y += band.subblockHeight) {
        for (int32_t x = 0; x < columns; x += band.subblockWidth) {
            const int32_t x1 = std::min(x + band.subblockWidth, columns);
            const int32_t y1 = std::min(y + band.subblockHeight, rows);
            std::vector<int32_t> piece;
            for (int32_t r = y; r < y1; ++r) {
                for (int32_t c = x; c < x1; ++c) {
                    piece.push_back(band.coefficients[static_cast<std::size_t>(r) * columns + c]);
                }
            }
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

bool allZero(const std::vector<int32_t>& values) {
    return std::all_of(values.begin(), values.end(), [](int32_t v) { return v == 0; });
}

// Appends one band: marker, code table, step, subblock size, subblock offsets, then the subblock
// data. The vector must be the whole file so far, because the offsets stored here are positions
// from its start.
void writeBand(std::vector<uint8_t>& out, const ZVTestTG2Band& band, const ZVIPixelRect& rect) {
    const int32_t columns = rect.lastCol - rect.firstCol + 1;
    const int32_t rows = rect.lastRow - rect.firstRow + 1;
    // The rectangle's last row and column are inclusive, hence the + 1 above; a list of another
    // length would be cut at the wrong places.
    if (band.coefficients.size() != static_cast<std::size_t>(columns) * rows) {
        throw std::invalid_argument("band coefficients do not match the block");
    }
    const auto pieces = cutSubblocks(band, columns, rows);
    std::vector<uint64_t> frequencies(256, 0);
    for (const auto& piece : pieces) {
        // All-zero pieces are stored in a short form without symbols, so counting them would spend
        // codes on symbols that are never written.
        if (!allZero(piece)) {
            for (const Symbol& s : toSymbols(piece)) {
                ++frequencies[s.value];
            }
        }
    }
    const std::vector<int> lengths = zvTestTG2CodeLengths(frequencies);
    uint8_t counts[16];
    std::vector<uint8_t> values;
    zvTestTG2CanonicalTable(lengths, counts, &values);

    putMarker(out, 0xAA);
    out.insert(out.end(), counts, counts + 16);
    out.insert(out.end(), values.begin(), values.end());
    // The step is stored as the bit pattern of the float, in the same byte order as the integers.
    putU32(out, std::bit_cast<uint32_t>(band.step));
    putU32(out, static_cast<uint32_t>(band.subblockWidth));
    putU32(out, static_cast<uint32_t>(band.subblockHeight));
    const std::size_t offsetTable = out.size();
    // Subblock lengths are unknown until they are encoded, so the table is reserved first and
    // filled in by the loop below.
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        putU32(out, 0);
    }
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        patchU32(out, offsetTable + 4 * j, static_cast<uint32_t>(out.size()));
        const auto data = zvTestTG2EncodeSubblock(pieces[j], lengths);
        out.insert(out.end(), data.begin(), data.end());
    }
}

} // namespace

// Derives the lengths in three stages: merge the two lightest subtrees until one is left, count
// how many codes have each length, then deal these lengths out by frequency. Only the counts
// survive the middle stage, which is why the symbols must be matched to lengths again at the end.
std::vector<int> zvTestTG2CodeLengths(const std::vector<uint64_t>& frequencies) {
    // Huffman code sizes with a reserved dummy symbol (so no code is all ones
    // and a single symbol still gets one bit), then lengths over 16 folded
    // back the way JPEG encoders limit them.
    const int n = 257;
    std::vector<uint64_t> freq(frequencies.begin(), frequencies.end());
    freq.resize(n, 0);
    freq[256] = 1;
    std::vector<int> size(n, 0);
    // Links the symbols of one subtree into a chain, with -1 at its tail, so a merge can reach
    // every symbol that moves one level down.
    std::vector<int> others(n, -1);
    std::vector<uint64_t> weight(freq);
    for (;;) {
        int c1 = -1, c2 = -1;
        // Finds the lightest entry c1 and the next lightest c2. Ties go to the higher index, so
        // the dummy symbol, with weight 1 and scanned last, is part of the first merge.
        for (int i = 0; i < n; ++i) {
            if (weight[i] == 0) {
                continue;
            }
            if (c1 < 0 || weight[i] <= weight[c1]) {
                c2 = c1;
                c1 = i;
            } else if (c2 < 0 || weight[i] <= weight[c2]) {
                c2 = i;
            }
        }
        // One weight left means the tree is complete. With no real symbols this happens at once,
        // and all sizes stay 0.
        if (c2 < 0) {
            break;
        }
        weight[c1] += weight[c2];
        // A zero weight takes c2 out of later scans; its symbols live on in the chain of c1.
        weight[c2] = 0;
        ++size[c1];
        // Every symbol in the first subtree becomes one bit longer. The walk stops at the tail,
        // where the second chain is then attached and lengthened likewise.
        while (others[c1] >= 0) {
            c1 = others[c1];
            ++size[c1];
        }
        others[c1] = c2;
        ++size[c2];
        while (others[c2] >= 0) {
            c2 = others[c2];
            ++size[c2];
        }
    }
    std::vector<int> bits(64, 0);
    for (int i = 0; i < n; ++i) {
        if (size[i] > 0) {
            ++bits[size[i]];
        }
    }
    // Takes two codes of length i: one moves up to their shared prefix of length i - 1, the other
    // joins a shorter code of length j, which splits into two of length j + 1. With i = 17 and j =
    // 15, two 17s and one 15 become three 16s, so both the number of codes and the code space used
    // stay the same.
    for (int i = 63; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0) {
                --j;
            }
            bits[i] -= 2;
            ++bits[i - 1];
            bits[j + 1] += 2;
            --bits[j];
        }
    }
    std::vector<int> lengths(256, 0);
    int longest = 16;
    while (longest > 0 && bits[longest] == 0) {
        --longest;
    }
    if (longest == 0) {
        return lengths; // no symbol at all
    }
    // Dropping one of the longest codes leaves the all-ones code unassigned. A single real symbol
    // shows it: it and the dummy have one bit each, one of the two is removed, and the symbol
    // keeps length 1 with code 0.
    --bits[longest]; // the dummy symbol's code

    // Hand the lengths back to the symbols, most frequent first.
    std::vector<int> order;
    // The dummy at 256 is left out, so the list holds exactly as many symbols as there are lengths
    // to hand out.
    for (int i = 0; i < 256; ++i) {
        if (freq[i] > 0) {
            order.push_back(i);
        }
    }
    // A stable sort keeps symbols of equal frequency in numeric order, so the same input gives the
    // same table everywhere.
    std::stable_sort(order.begin(), order.end(),
                     [&freq](int a, int b) { return freq[a] > freq[b]; });
    std::size_t next = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int k = 0; k < bits[length]; ++k) {
            lengths[order[next++]] = length;
        }
    }
    return lengths;
}

// Writes the table form of the code: counts[0] is the number of one-bit codes, and the values
// follow by length, then by symbol. Symbols of length 0 appear in neither, and earlier contents of
// both outputs are discarded.
void zvTestTG2CanonicalTable(const std::vector<int>& codeLengths, uint8_t counts[16],
                             std::vector<uint8_t>* values) {
    std::fill(counts, counts + 16, 0);
    values->clear();
    for (int length = 1; length <= 16; ++length) {
        for (std::size_t s = 0; s < codeLengths.size(); ++s) {
            if (codeLengths[s] == length) {
                ++counts[length - 1];
                values->push_back(static_cast<uint8_t>(s));
            }
        }
    }
}

// An all-zero subblock becomes just the four bytes FF A3 FF D9 and needs no codes at all. Any
// other one has the marker, the packed symbols and the padding to a full byte.
std::vector<uint8_t> zvTestTG2EncodeSubblock(const std::vector<int32_t>& coefficients,
                                             const std::vector<int>& codeLengths) {
    std::vector<uint8_t> out;
    putMarker(out, 0xA3);
    if (allZero(coefficients)) {
        putMarker(out, 0xD9);
        return out;
    }
    const std::vector<uint32_t> codes = canonicalCodes(codeLengths);
    BitWriter writer(out);
    for (const Symbol& s : toSymbols(coefficients)) {
        // Happens when the lengths were derived from other data than these coefficients; writing
        // on would silently lose the symbol, as a length of 0 puts out no bits.
        if (codeLengths[s.value] == 0) {
            throw std::invalid_argument("symbol without a code");
        }
        writer.put(codes[s.value], codeLengths[s.value]);
        // Raw bits follow their symbol uncoded; a count of 0 writes nothing.
        writer.put(s.rawBits, s.rawBitCount);
    }
    writer.finish();
    return out;
}

void zvTestTG2SubbandSize(uint32_t index, uint32_t levels, int32_t width, int32_t height,
                          int32_t* columns, int32_t* rows) {
    // Level of the subband counted from full resolution: the low-low band is
    // halved `levels` times, a detail band of decomposition step d (1 the
    // finest) is the high half of an image halved d - 1 times.
    if (index == 0) {
        // Subtracting 1, shifting and adding 1 rounds the division up: 33 columns at 2 levels give
        // 9, and 21 rows give 6.
        const uint32_t s = levels;
        *columns = ((width - 1) >> s) + 1;
        *rows = ((height - 1) >> s) + 1;
        return;
    }
    // Subbands come in threes from coarse to fine. With 2 levels, indices 1 to 3 have step 2 and
    // indices 4 to 6 have step 1.
    const uint32_t step = levels - (index - 1) / 3; // 1 = finest
    const int32_t parentColumns = ((width - 1) >> (step - 1)) + 1;
    const int32_t parentRows = ((height - 1) >> (step - 1)) + 1;
    // The low half takes the extra sample of an odd size. For a 33 x 21 image at step 2 the parent
    // is 17 x 11, so subbands 1, 2 and 3 measure 8 x 6, 9 x 5 and 8 x 5. A parent one sample wide
    // has a high half of width 0.
    const int32_t lowColumns = (parentColumns + 1) / 2, highColumns = parentColumns / 2;
    const int32_t lowRows = (parentRows + 1) / 2, highRows = parentRows / 2;
    switch ((index - 1) % 3) {
    case 0:
        *columns = highColumns;
        *rows = lowRows;
        break;
    case 1:
        *columns = lowColumns;
        *rows = highRows;
        break;
    default:
        *columns = highColumns;
        *rows = highRows;
        break;
    }
}

// Sizes each subband with zvTestTG2SubbandSize and copies its planes block by block. A subband
// that is given must hold a plane for each band, each with columns x rows values, since the copy
// indexes them unchecked.
ZVTestTG2Image
zvTestTG2FromSubbands(int32_t width, int32_t height, uint32_t levels, uint32_t bands,
                      const std::vector<std::vector<std::vector<int32_t>>>& coefficients,
                      float step, int32_t blockSize, int32_t subblockSize) {
    ZVTestTG2Image image;
    image.bands = bands;
    image.levels = levels;
    image.width = width;
    image.height = height;
    image.subbands.resize(levels * 3 + 1);
    for (uint32_t k = 0; k < image.subbands.size() && k < coefficients.size(); ++k) {
        if (coefficients[k].empty()) {
            continue;
        }
        int32_t columns = 0, rows = 0;
        zvTestTG2SubbandSize(k, levels, width, height, &columns, &rows);
        ZVTestTG2Subband& subband = image.subbands[k];
        subband.present = true;
        // Gives neighbouring subbands different dither offsets, for instance 4 and 7 for subband
        // 1; the cast wraps them to a byte.
        subband.ditherColumnOffset = static_cast<uint8_t>(3 * k + 1);
        subband.ditherRowOffset = static_cast<uint8_t>(5 * k + 2);
        for (int32_t y = 0; y < rows; y += blockSize) {
            for (int32_t x = 0; x < columns; x += blockSize) {
                ZVTestTG2Block block;
                // Last column and row are inclusive and cut at the subband's edge: 9 columns in
                // blocks of 8 give the ranges 0 to 7 and 8 to 8.
                block.rect = {x, y, std::min(x + blockSize, columns) - 1,
                              std::min(y + blockSize, rows) - 1};
                for (uint32_t b = 0; b < bands; ++b) {
                    ZVTestTG2Band band;
                    band.step = step;
                    band.subblockWidth = subblockSize;
                    band.subblockHeight = subblockSize;
                    for (int32_t r = block.rect.firstRow; r <= block.rect.lastRow; ++r) {
                        for (int32_t c = block.rect.firstCol; c <= block.rect.lastCol; ++c) {
                            band.coefficients.push_back(
                                coefficients[k][b][static_cast<std::size_t>(r) * columns + c]);
                        }
                    }
                    block.bands.push_back(std::move(band));
                }
                subband.blocks.push_back(std::move(block));
            }
        }
    }
    return image;
}

// Emits the fixed header, the optional fields, the subbands and finally the metadata, and records
// where each piece landed. Parts left out keep the offset 0 both in the file and in the returned
// tables. A band whose coefficient count does not fit its block makes the call throw.
ZVTestTG2File zvTestWriteTG2(const ZVTestTG2Image& image) {
    ZVTestTG2File file;
    std::vector<uint8_t>& out = file.bytes;
    const std::size_t subbandCount = std::size_t{image.levels} * 3 + 1;
    out.assign({'t', 's', 'r', 'a'});
    // Appended byte by byte: GCC 12 sees a false overflow in a range insert here.
    std::copy(image.version, image.version + 3, std::back_inserter(out));
    putU32(out, image.bands);
    putU32(out, image.levels);
    putU32(out, static_cast<uint32_t>(image.width));
    putU32(out, static_cast<uint32_t>(image.height));
    const std::size_t offsetTable = out.size();
    for (std::size_t k = 0; k < subbandCount; ++k) {
        putU32(out, 0);
    }
    std::size_t metadataSlot = 0;
    // The marker and the slot are written only when there is metadata; its text follows the coded
    // data, so the offset is patched at the end.
    if (image.metadata) {
        putMarker(out, 0xD0);
        metadataSlot = out.size();
        putU32(out, 0);
    }
    if (image.support) {
        putMarker(out, 0xD2);
        putU32(out, static_cast<uint32_t>(image.support->firstCol));
        putU32(out, static_cast<uint32_t>(image.support->firstRow));
        putU32(out, static_cast<uint32_t>(image.support->lastCol));
        putU32(out, static_cast<uint32_t>(image.support->lastRow));
        putU32(out, static_cast<uint32_t>(image.levelOffset));
    }
    putMarker(out, 0xD3);

    file.subbandOffsets.assign(subbandCount, 0);
    file.bandOffsets.assign(subbandCount, {});
    for (std::size_t k = 0; k < subbandCount && k < image.subbands.size(); ++k) {
        const ZVTestTG2Subband& subband = image.subbands[k];
        if (!subband.present) {
            continue;
        }
        file.subbandOffsets[k] = static_cast<uint32_t>(out.size());
        patchU32(out, offsetTable + 4 * k, file.subbandOffsets[k]);
        putMarker(out, 0xAC);
        out.push_back(subband.ditherColumnOffset);
        out.push_back(subband.ditherRowOffset);
        putU32(out, static_cast<uint32_t>(subband.blocks.size()));
        std::vector<std::size_t> blockHeaders;
        // The headers of all blocks come before any band data. Each takes 4 bytes per band plus 16
        // for the rectangle, and its start is kept so that the band offsets can be patched in
        // later.
        for (const ZVTestTG2Block& block : subband.blocks) {
            blockHeaders.push_back(out.size());
            for (uint32_t b = 0; b < image.bands; ++b) {
                putU32(out, 0);
            }
            putU32(out, static_cast<uint32_t>(block.rect.firstCol));
            putU32(out, static_cast<uint32_t>(block.rect.firstRow));
            putU32(out, static_cast<uint32_t>(block.rect.lastCol));
            putU32(out, static_cast<uint32_t>(block.rect.lastRow));
        }
        auto& blockOffsets = file.bandOffsets[k];
        blockOffsets.assign(subband.blocks.size(), std::vector<uint32_t>(image.bands, 0));
        for (std::size_t i = 0; i < subband.blocks.size(); ++i) {
            const ZVTestTG2Block& block = subband.blocks[i];
            // A block may list fewer bands than the image has; the missing ones are treated like
            // empty entries and keep offset 0.
            for (uint32_t b = 0; b < image.bands && b < block.bands.size(); ++b) {
                if (!block.bands[b]) {
                    continue;
                }
                blockOffsets[i][b] = static_cast<uint32_t>(out.size());
                patchU32(out, blockHeaders[i] + 4 * b, blockOffsets[i][b]);
                writeBand(out, *block.bands[b], block.rect);
            }
        }
    }
    if (image.metadata) {
        file.metadataOffset = static_cast<uint32_t>(out.size());
        patchU32(out, metadataSlot, file.metadataOffset);
        putMarker(out, 0xD1);
        out.insert(out.end(), image.metadata->begin(), image.metadata->end());
    } else {
        putMarker(out, 0xD9); // the two bytes read past the last subblock
    }
    return file;
}

// The fixed seed makes the image repeatable with one standard library. The engine's sequence is
// standardised but the distribution's mapping is not, so another library may yield other
// coefficients.
ZVTestTG2Image zvTestSmallTG2Image() {
    constexpr int32_t kWidth = 33;
    constexpr int32_t kHeight = 21;
    constexpr uint32_t kLevels = 2;
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> value(-5, 5);
    std::vector<std::vector<std::vector<int32_t>>> coefficients(3 * kLevels + 1);
    for (uint32_t s = 0; s < coefficients.size(); ++s) {
        int32_t columns = 0;
        int32_t rows = 0;
        zvTestTG2SubbandSize(s, kLevels, kWidth, kHeight, &columns, &rows);
        for (uint32_t b = 0; b < 3; ++b) {
            std::vector<int32_t> plane(size_t(columns) * rows);
            for (int32_t& v : plane) {
                // Low-low values lie between 9 and 39 and are never zero, while detail values from
                // -5 to 5 include zeros and so exercise the run symbols.
                v = s == 0 ? 24 + value(random) * 3 : value(random);
            }
            coefficients[s].push_back(std::move(plane));
        }
    }
    // Blocks of 8 and subblocks of 4 leave partial pieces at the edges: the 9 x 6 low-low band
    // splits into blocks 8 and 1 columns wide, with subblock rows of 4 and 2.
    return zvTestTG2FromSubbands(kWidth, kHeight, kLevels, 3, coefficients, 4.0f, 8, 4);
}

} // namespace Zenvarlabs
