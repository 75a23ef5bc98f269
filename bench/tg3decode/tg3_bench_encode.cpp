// Builds the decode benchmark's input: the source GeoTIFF tiled to the
// requested size, written as a PPM (the baselines' input) and coded
// losslessly as TG4 by the test-only whole-image encoder. With a locked
// output and a password, the same image is also written locked: the locked
// flag in its header, every plane enciphered under the password's key and a
// security packet holding a direct key record (an image-wide lock).
//
//     tg3_bench_encode SOURCE.tif SIZE OUT.ppm OUT.tg4 [LOCKED.tg4 PASSWORD]
#include "common/tessara/ZVTestTG3Compose.h"
#include "common/tessara/ZVTestTG3ImageEncoder.h"
#include "common/tessara/ZVTestTG3PlaneCipher.h"
#include "common/tessara/ZVTestTG3SecurityWriter.h"
#include "common/tessara/ZVTestTG3Writer.h"

#include <gdal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

bool writeFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

// The encoded image relocked: the header as the encoder wrote it (checked, so
// that a change in the encoder's header shows here rather than as a decode
// failure) plus the locked flag, the planeset enciphered, and the security
// packet. Empty when the encoded file is not laid out as expected.
std::vector<uint8_t> lockedCopy(const ZVTestImageEncoding& encoding,
                                const std::vector<uint8_t>& file, const std::string& password) {
    constexpr uint64_t kLockedFlag = 0x8;
    constexpr uint8_t kSecurityPacketType = 5;
    constexpr uint8_t kRgbColorSpace = 10;
    constexpr uint8_t kYiqTransform = 10;
    ZVTestTG3ImagePackets packets;
    if (!zvTestSplitEncodedImage(file, &packets)) {
        return {};
    }
    ZVTestTG3Image image;
    image.width = encoding.width;
    image.height = encoding.height;
    image.levels = encoding.levels;
    image.bands = encoding.bands;
    image.subblockSize = encoding.subblockSize;
    image.colorSpace = kRgbColorSpace;
    image.colorTransform = kYiqTransform;
    if (zvTestTG3HeaderBody(image) != packets.header) {
        return {};
    }
    image.extraFlags |= kLockedFlag;
    packets.header = zvTestTG3HeaderBody(image);

    // A direct key record: the password's key buffer is the working key.
    const std::vector<uint8_t> key = zvTestPasswordKeyBuffer(password);
    if (!zvTestEncipherPlaneset(&packets.planeset, key)) {
        return {};
    }
    ZVTestTG3Writer writer({3, 4, 0, 'a'});
    zvTestAddImagePackets(writer, 1, packets)
        .packet({kSecurityPacketType, 0, 0, 0, 1, 0, 0},
                zvTestSecurityBody(1, 0, 0, {}, {zvTestDirectKeyRecord(key)}));
    return writer.build();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: %s SOURCE.tif SIZE OUT.ppm OUT.tg4 [LOCKED.tg4 PASSWORD]\n",
                     argv[0]);
        return 2;
    }
    const int32_t size = std::atoi(argv[2]);
    GDALAllRegister();
    GDALDatasetH source = GDALOpen(argv[1], GA_ReadOnly);
    if (source == nullptr || GDALGetRasterCount(source) < 3 || size <= 0) {
        std::fprintf(stderr, "cannot read %s as a 3-band image\n", argv[1]);
        return 1;
    }
    const int width = GDALGetRasterXSize(source);
    const int height = GDALGetRasterYSize(source);
    std::vector<uint8_t> tile(size_t(width) * height * 3);
    int bands[] = {1, 2, 3};
    if (GDALDatasetRasterIO(source, GF_Read, 0, 0, width, height, tile.data(), width, height,
                            GDT_Byte, 3, bands, 3, width * 3, 1) != CE_None) {
        std::fprintf(stderr, "cannot read the pixels of %s\n", argv[1]);
        return 1;
    }
    GDALClose(source);

    // Plain repetition of the tile.
    std::vector<uint8_t> interleaved(size_t(size) * size * 3);
    std::vector<std::vector<int32_t>> planes(3, std::vector<int32_t>(size_t(size) * size));
    for (int32_t y = 0; y < size; ++y) {
        const uint8_t* row = &tile[size_t(y % height) * width * 3];
        for (int32_t x = 0; x < size; ++x) {
            for (int b = 0; b < 3; ++b) {
                const uint8_t v = row[size_t(x % width) * 3 + b];
                interleaved[(size_t(y) * size + x) * 3 + b] = v;
                planes[b][size_t(y) * size + x] = v;
            }
        }
    }
    {
        std::ofstream ppm(argv[3], std::ios::binary);
        ppm << "P6\n" << size << " " << size << "\n255\n";
        ppm.write(reinterpret_cast<const char*>(interleaved.data()),
                  std::streamsize(interleaved.size()));
        if (!ppm) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
    }
    interleaved.clear();
    interleaved.shrink_to_fit();

    ZVTestImageEncoding encoding;
    encoding.width = size;
    encoding.height = size;
    encoding.bands = 3;
    encoding.bitsPerSample = 8;
    encoding.levels = 6;
    encoding.subblockSize = 64;
    encoding.yiq = true;
    encoding.tg4 = true;
    encoding.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const ZVTestEncodedImage encoded = zvTestEncodeTG3Image(encoding, std::move(planes));
    if (encoded.file.empty()) {
        std::fprintf(stderr, "the encoder refused the image\n");
        return 1;
    }
    if (!writeFile(argv[4], encoded.file)) {
        std::fprintf(stderr, "cannot write %s\n", argv[4]);
        return 1;
    }
    if (argc == 7) {
        const std::vector<uint8_t> locked = lockedCopy(encoding, encoded.file, argv[6]);
        if (locked.empty()) {
            std::fprintf(stderr, "cannot lock the encoded image\n");
            return 1;
        }
        if (!writeFile(argv[5], locked)) {
            std::fprintf(stderr, "cannot write %s\n", argv[5]);
            return 1;
        }
    }
    return 0;
}
