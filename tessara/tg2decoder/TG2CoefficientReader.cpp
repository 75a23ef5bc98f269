/*
 * Decodes the coefficients of one target rectangle and writes them, dequantised, into its planes.
 * tg2ReadCoefficients walks the blocks that meet the rectangle and hands their non-empty bands to
 * one TG2BandDecoder, which builds the band's Huffman table and visits the block's subblocks. A
 * subblock passes from coded bytes to integers, to floats, and into the plane of its band. The
 * resume list outlives the call, so a later call can continue a partly decoded subblock. Failures
 * and interrupts leave as exceptions through zvTG2Throw.
 */
#include "tessara/tg2decoder/TG2CoefficientReader.h"

#include "core/ZVIDelegates.h"
#include "tessara/tg2decoder/TG2DBInfo.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"
#include "tessara/tg2decoder/TG2Dequantizer.h"
#include "tessara/tg2decoder/TG2HuffmanTable.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

// The synthesis gain of one decomposition level of the 9/7 filters.
constexpr double kLevelGain = 1.5133281569763917;

void pollInterrupt(ZVIInterruptDelegate* interrupt) {
    if (interrupt != nullptr && interrupt->checkInterrupt() != 0) {
        zvTG2Throw(ZVI_STS_TG2_Interrupt);
    }
}

// Both ends of a rectangle are inclusive, so disjoint inputs give a first beyond the last, which
// isEmpty detects: columns 0..63 and 70..90 give 70..63.
ZVIPixelRect intersect(const ZVIPixelRect& a, const ZVIPixelRect& b) {
    return ZVIPixelRect{std::max(a.firstCol, b.firstCol), std::max(a.firstRow, b.firstRow),
                        std::min(a.lastCol, b.lastCol), std::min(a.lastRow, b.lastRow)};
}

bool isEmpty(const ZVIPixelRect& r) {
    return r.firstCol > r.lastCol || r.firstRow > r.lastRow;
}

class TG2BandDecoder {
public:
    TG2BandDecoder(TG2DBInfo* image, const TG2CoefficientTarget& target, TG2ResumeList* resume,
                   ZVIInterruptDelegate* interrupt)
        : image_(image), target_(target), resume_(resume), interrupt_(interrupt) {
        const float levelGain = static_cast<float>(std::pow(kLevelGain, target.level));
        // Divides out both gains once for the whole target. Level 1 with gain 2 gives 1 / 1.5133 /
        // 2, about 0.330; a negative level makes the power less than 1 and so raises the factor.
        inverseGain_ = (1.0f / levelGain) / target.gain;
    }

    void decode(TG2SubbandInfo* subband, const TG2BlockBands& block, uint32_t band) {
        TG2Band* coded = block.getBand(band);
        TG2HuffmanTable table;
        if (tg2BuildHuffmanTable(&table, coded->getCodeCounts(), coded->getCodeValues()) != 0) {
            zvTG2Throw(ZVI_STS_TG2_DecodeError);
        }
        const float scale = coded->getStep() * inverseGain_;
        const TG2BandHeader& header = coded->getHeader();
        const ZVIPixelRect& rect = block.getRect();
        // Numbers the subblocks row by row and advances for skipped ones too, because it selects
        // the coded data and is part of the resume key. With block columns 0..149 and a subblock
        // width of 64, a row has three pieces and the second row starts at j = 3.
        uint32_t j = 0;
        // Counted in 64 bits, since the step past lastRow or lastCol could overflow int32.
        for (int64_t y = rect.firstRow; y <= rect.lastRow; y += header.subblockHeight) {
            for (int64_t x = rect.firstCol; x <= rect.lastCol; x += header.subblockWidth, ++j) {
                const ZVIPixelRect piece{static_cast<int32_t>(x), static_cast<int32_t>(y),
                                         static_cast<int32_t>(std::min<int64_t>(
                                             x + header.subblockWidth - 1, rect.lastCol)),
                                         static_cast<int32_t>(std::min<int64_t>(
                                             y + header.subblockHeight - 1, rect.lastRow))};
                const ZVIPixelRect wanted = intersect(piece, target_.rect);
                if (!isEmpty(wanted)) {
                    decodeSubblock(subband, block, *coded, band, j, table, scale, piece, wanted);
                }
            }
        }
    }

private:
    void decodeSubblock(TG2SubbandInfo* subband, const TG2BlockBands& block, TG2Band& coded,
                        uint32_t band, uint32_t j, const TG2HuffmanTable& table, float scale,
                        const ZVIPixelRect& piece, const ZVIPixelRect& wanted) {
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (int32_t status = coded.readSubblock(j, &bytes, &length); status != 0) {
            zvTG2Throw(status);
        }
        const TG2Dequantizer dequantizer(wanted, subband->getDitherOffsets());
        // The buffers are kept from one subblock to the next; the integers
        // start zeroed, the samples are written whole by dequantize.
        std::vector<int32_t>& integers = integers_;
        std::vector<float>& samples = samples_;
        try {
            integers.assign(static_cast<std::size_t>(dequantizer.getSampleCount()), 0);
            samples.resize(integers.size());
        } catch (const std::bad_alloc&) {
            zvTG2Throw(ZVI_STS_TG2_MemAlloc);
        }
        pollInterrupt(interrupt_);

        const TG2ResumeKey key{static_cast<int32_t>(band),
                               static_cast<int32_t>(block.getBlockIndex()),
                               static_cast<int32_t>(target_.subbandIndex), static_cast<int32_t>(j)};
        TG2ResumeState* stored = resume_ != nullptr ? resume_->find(key) : nullptr;
        TG2ResumeState next;
        const bool more =
            tg2DecodeSubblock(table, bytes, length, integers.data(), piece, wanted, stored, &next);
        // A stored state is replaced while the subblock has more to give and removed once it is
        // finished; a subblock finished in one go never enters the list.
        if (stored != nullptr) {
            if (more) {
                *stored = next;
            } else {
                resume_->remove(key);
            }
        } else if (more && resume_ != nullptr) {
            resume_->insertFront(key, next);
        }
        // An interrupt here comes after the resume state has advanced but before the samples are
        // stored, so the caller must drop the resume list after a throw, as
        // TG2Decoder::decodeStrip does.
        pollInterrupt(interrupt_);

        dequantizer.dequantize(integers.data(), samples.data(), scale);
        if (image_->isDithered() && band == 0) {
            dequantizer.removeDither(samples.data(), -scale);
        }
        copyInto(samples, wanted, band);
    }

    // The samples are packed row after row, while plane rows lie a stride apart and start at the
    // target's corner. With the target at column 10, row 20 and wanted at column 64, row 32, the
    // first sample lands at 12 * stride + 54.
    void copyInto(const std::vector<float>& samples, const ZVIPixelRect& wanted, uint32_t band) {
        const int64_t columns = int64_t{wanted.lastCol} - wanted.firstCol + 1;
        const float* from = samples.data();
        for (int32_t y = wanted.firstRow; y <= wanted.lastRow; ++y) {
            float* to = target_.planes[band] + (y - target_.rect.firstRow) * target_.stride +
                        (wanted.firstCol - target_.rect.firstCol);
            std::copy(from, from + columns, to);
            from += columns;
        }
    }

    TG2DBInfo* image_;
    const TG2CoefficientTarget& target_;
    TG2ResumeList* resume_;
    ZVIInterruptDelegate* interrupt_;
    float inverseGain_ = 1.0f;
    std::vector<int32_t> integers_;
    std::vector<float> samples_;
};

} // namespace

void tg2ReadCoefficients(TG2DBInfo* image, const TG2CoefficientTarget& target,
                         TG2ResumeList* resume, ZVIInterruptDelegate* interrupt) {
    if (isEmpty(target.rect)) {
        return;
    }
    TG2SubbandInfo* subband = image->getSubband(target.subbandIndex);
    if (subband == nullptr) {
        return;
    }
    TG2BandDecoder decoder(image, target, resume, interrupt);
    TG2BlockIterator blocks(subband, target.rect);
    for (;;) {
        TG2BlockBands* block = nullptr;
        if (int32_t status = blocks.next(&block); status != 0) {
            zvTG2Throw(status);
        }
        if (block == nullptr) {
            break;
        }
        // Bounded by both counts, because target.planes has one entry per image band. Empty bands
        // are skipped and keep the caller's zeros.
        for (uint32_t b = 0; b < block->getBandCount() && b < image->getBands(); ++b) {
            TG2Band* band = block->getBand(b);
            if (band != nullptr && !band->isEmpty()) {
                decoder.decode(subband, *block, b);
            }
        }
    }
}

} // namespace Zenvarlabs
