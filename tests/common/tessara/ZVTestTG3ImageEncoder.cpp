/*
 * Encodes sample planes into a complete TG3 or TG4 file for tests, and generates noisy images to
 * feed it. The planes go through a wavelet pyramid and, if asked for, a colour transform of the
 * coefficients; then each subblock is coded into bit planes and the planes are listed as entries
 * for the file writer. Subblocks are coded by several threads, but their order is fixed beforehand
 * by the iterator, so the file does not depend on how the threads run. Invalid input or an
 * unusable geometry gives a result with an empty file instead of an exception.
 */
#include "common/tessara/ZVTestTG3ImageEncoder.h"

#include "common/tessara/ZVTestSubblockEncoder.h"
#include "common/tessara/ZVTestTG3Writer.h"
#include "common/tessara/ZVTestWavelet53.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3SubblockIter.h"
#include "tessara/tg3decoder/TG3ColorTransform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace Zenvarlabs {

namespace {

// Checks every sample as well as the parameters, so later steps can index the planes and rely on
// the value range. Samples must lie in 0 to 255 for 8 bits and 0 to 65535 for 16, and the colour
// transform needs at least three bands.
bool isValid(const ZVTestImageEncoding& e, const std::vector<std::vector<int32_t>>& planes) {
    if (e.width <= 0 || e.height <= 0 || e.bands == 0 || e.levels > 62 || e.subblockSize == 0 ||
        (e.bitsPerSample != 8 && e.bitsPerSample != 16) || (e.yiq && e.bands < 3) ||
        planes.size() != e.bands) {
        return false;
    }
    const int32_t maxSample = (1 << e.bitsPerSample) - 1;
    for (const std::vector<int32_t>& plane : planes) {
        if (plane.size() != static_cast<size_t>(e.width) * e.height) {
            return false;
        }
        for (int32_t v : plane) {
            if (v < 0 || v > maxSample) {
                return false;
            }
        }
    }
    return true;
}

uint8_t colorSpaceCode(uint16_t bands) {
    switch (bands) {
    case 1:
        return 1; // grey
    case 3:
        return 10; // RGB
    case 4:
        return 10 | 0x40; // RGB with an alpha band
    default:
        return 5; // multispectral
    }
}

// The coded bands of one stored subblock.
struct CodedSubblock {
    int subband = 0;
    uint32_t index = 0;
    std::vector<ZVTestBandPlanes> bands;
};

// Finds the subblock's place from its raster index, copies that area of each band and appends one
// coded result per band. For a subband 100 wide and high with size 64 there are 2 columns, so
// index 3 starts at 64, 64 and is 36 x 36. It writes only to its own item, which lets several
// threads call it at once.
void codeSubblock(const std::vector<ZVTestCoefficientPlanes>& subbands, uint16_t size,
                  bool automaticRaw, CodedSubblock* item) {
    const ZVTestCoefficientPlanes& band = subbands[item->subband];
    const uint32_t columns = (static_cast<uint32_t>(band.width) + size - 1) / size;
    const int32_t x0 = static_cast<int32_t>(item->index % columns) * size;
    const int32_t y0 = static_cast<int32_t>(item->index / columns) * size;
    const int32_t w = std::min<int32_t>(size, band.width - x0);
    const int32_t h = std::min<int32_t>(size, band.height - y0);
    ZVTestSubblockOptions options;
    options.subband = item->subband;
    options.width = static_cast<uint16_t>(w);
    options.height = static_cast<uint16_t>(h);
    // The window spans the whole subblock, with inclusive last positions.
    options.window = TG3SubblockWindow{0, w - 1, 0, h - 1};
    options.automaticRaw = automaticRaw;
    std::vector<int32_t> block(static_cast<size_t>(w) * h);
    for (const std::vector<int32_t>& plane : band.planes) {
        for (int32_t y = 0; y < h; ++y) {
            std::copy_n(plane.data() + static_cast<size_t>(y0 + y) * band.width + x0, w,
                        block.data() + static_cast<size_t>(y) * w);
        }
        item->bands.push_back(zvTestEncodeSubblockBand(block.data(), options));
    }
}

} // namespace

ZVTestEncodedImage zvTestEncodeTG3Image(const ZVTestImageEncoding& e,
                                        std::vector<std::vector<int32_t>> planes, bool lowBands) {
    ZVTestEncodedImage result;
    if (!isValid(e, planes)) {
        return result;
    }
    ZVTestPyramid53 pyramid = zvTestForward53Pyramid(std::move(planes), e.width, e.height, e.levels,
                                                     e.refinement, lowBands);
    result.lowBands = std::move(pyramid.lowBands);
    std::vector<ZVTestCoefficientPlanes>& subbands = pyramid.subbands;

    if (e.yiq) {
        TG3ColorTransformSupport::RGB2YIQ forward;
        for (ZVTestCoefficientPlanes& band : subbands) {
            // Small images can have subbands without any samples, which have nothing to transform.
            if (band.width > 0 && band.height > 0) {
                // Only the first three bands are transformed; a fourth one, such as alpha, stays
                // as it is.
                int32_t* colour[] = {band.planes[0].data(), band.planes[1].data(),
                                     band.planes[2].data()};
                forward.transform(colour, band.width, 0, band.width, band.height);
            }
        }
    }

    // The stored subblock order comes from the image's geometry.
    TG3ImageInfo info;
    info.width = e.width;
    info.height = e.height;
    info.numLevels = e.levels;
    info.numBands = e.bands;
    info.subblockSize = e.subblockSize;
    info.planesPerBand = 32;
    std::unique_ptr<TG3SubblockIter> iter(TG3SubblockIter::create(e.subblockOrder));
    // The subband table must be built before the iterator is initialised from it. If either fails,
    // the file stays empty, though lowBands may already be filled.
    if (info.buildSubbandTable() != 0 || !iter || !iter->init(info)) {
        return result;
    }
    std::vector<CodedSubblock> coded;
    // The list is complete before a thread starts and does not grow afterwards, so the pointers to
    // its items stay valid.
    for (iter->reset(); !iter->isDone(); iter->advance(1)) {
        CodedSubblock item;
        item.subband = iter->getDesc().subband;
        item.index = iter->getDesc().subblock;
        coded.push_back(std::move(item));
    }

    // The shared counter hands each index to exactly one worker, and a worker ends when it draws
    // an index past the list.
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < coded.size(); i = next++) {
            codeSubblock(subbands, e.subblockSize, e.automaticRaw, &coded[i]);
        }
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread works too; a thread count of 1 or less
    // simply runs everything here.
    for (int t = 1; t < e.threads; ++t) {
        threads.emplace_back(worker);
    }
    worker();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The coefficients are no longer needed once all workers have joined, so their memory is
    // released before the entries are built.
    subbands.clear();

    // Plane entries in plane order: subblocks as stored, bands, planes 0..31.
    std::vector<ZVTestTG3PlaneEntry> entries;
    for (CodedSubblock& item : coded) {
        for (ZVTestBandPlanes& band : item.bands) {
            for (ZVTestCodedPlane& plane : band) {
                if (plane.present) {
                    ZVTestTG3PlaneEntry entry;
                    entry.raw = plane.raw;
                    entry.data = std::move(plane.bytes);
                    entries.push_back(std::move(entry));
                } else if (!entries.empty() && !entries.back().present) {
                    // Consecutive absent planes share one entry, even across bands and subblocks.
                    // Two absent planes, a present one and another absent one give a skip of 2,
                    // the data and a skip of 1.
                    ++entries.back().skip;
                } else {
                    ZVTestTG3PlaneEntry entry;
                    entry.present = false;
                    entry.skip = 1;
                    entries.push_back(std::move(entry));
                }
            }
        }
        // Frees each subblock's planes as soon as their bytes have moved into the entries, which
        // keeps the peak memory down.
        item.bands.clear();
        item.bands.shrink_to_fit();
    }

    ZVTestTG3Image image;
    image.width = e.width;
    image.height = e.height;
    image.levels = e.levels;
    image.bands = e.bands;
    image.subblockSize = e.subblockSize;
    image.dataTypeByte = e.bitsPerSample == 8 ? 5 : 7;
    image.minSample = 0;
    image.maxSample = (1 << e.bitsPerSample) - 1;
    image.colorSpace = colorSpaceCode(e.bands);
    image.colorTransform = e.yiq ? 10 : 1;
    ZVTestTG3EntryCoding coding;
    coding.layout = e.planeLayout;
    ZVTestTG3Writer writer(e.tg4 ? std::array<uint8_t, 4>{3, 4, 0, 'a'}
                                 : std::array<uint8_t, 4>{3, 0, 26, 'u'});
    // The image id 1 is the one zvTestSplitEncodedImage looks for when it takes such a file apart.
    writer.header(1, image).planesetEntries(1, e.subblockOrder, entries, coding);
    entries.clear();
    result.file = writer.build();
    return result;
}

// Makes a diagonal ramp, shifted by 40 per band, with random noise on top. The same encoding and
// seed give the same samples, all within the bit depth's range, as the encoder's validity check
// demands.
std::vector<std::vector<int32_t>> zvTestRandomImage(const ZVTestImageEncoding& e, uint32_t seed) {
    // xorshift32: cheap enough for images of many megapixels.
    uint32_t state = seed * 2654435761u + 1u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const int32_t maxSample = (1 << e.bitsPerSample) - 1;
    const int32_t noise = std::max(1, maxSample / 8);
    const uint32_t noiseValues = 2u * static_cast<uint32_t>(noise) + 1u;
    std::vector<std::vector<int32_t>> planes(e.bands);
    for (uint16_t b = 0; b < e.bands; ++b) {
        std::vector<int32_t>& plane = planes[b];
        plane.resize(static_cast<size_t>(e.width) * e.height);
        for (int32_t y = 0; y < e.height; ++y) {
            int32_t* row = plane.data() + static_cast<size_t>(y) * e.width;
            for (int32_t x = 0; x < e.width; ++x) {
                // The bit depth's range is a power of two: the ramp wraps by a mask.
                const int32_t ramp = (x * 3 + y * 5 + b * 40) & maxSample;
                // Scales a 32-bit random number to the noise range without a division. At 8 bits
                // noise is 31 and noiseValues 63, so the product's upper half is 0 to 62 and the
                // offset -31 to 31. The multiplication needs 64 bits.
                const int32_t offset =
                    static_cast<int32_t>((uint64_t{next()} * noiseValues) >> 32) - noise;
                const int32_t v = ramp + offset;
                // Noise can push a sample past either end of the ramp, so the sum is clamped
                // rather than wrapped.
                row[x] = std::clamp(v, 0, maxSample);
            }
        }
    }
    return planes;
}

} // namespace Zenvarlabs
