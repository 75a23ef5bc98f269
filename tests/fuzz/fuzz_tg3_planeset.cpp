// Feeds arbitrary plane entries to the plane store. The first two bytes
// choose the coding (layout, header version, subblock order, value16, key
// index width, position table, stream buffers) and the image geometry; the
// rest is the planeset's entry area. The file around it is built here, so
// every input reaches the scan and the subblock reads.
#include "support/ZVIOMemStream.h"
#include "tessara/common/TG3SubblockIter.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/planestore/TG3PlaneInfoTool.h"
#include "tessara/planestore/TG3PlaneSource.h"
#include "tessara/planestore/TG3PlaneStoreStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Zenvarlabs;

namespace {

void put(std::vector<uint8_t>& out, uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Type, image id 1, version bytes 0 and minor, an 8-byte length.
void packetHeader(std::vector<uint8_t>& out, uint8_t type, uint8_t minor, uint64_t length) {
    out.push_back(static_cast<uint8_t>(type | (minor != 0 ? 0x40 : 0)));
    out.push_back(0x07);
    put(out, 1, 4);
    if (minor != 0) {
        out.push_back(0);
        out.push_back(minor);
    }
    put(out, length, 8);
}

std::vector<uint8_t> buildFile(uint8_t coding, uint8_t geometry, const uint8_t* entries,
                               size_t size) {
    static const int kKeyWidths[4] = {0, 1, 2, 4};
    const int keyWidth = kKeyWidths[(coding >> 4) & 3];
    uint64_t flags = 0x2;
    if ((coding & 0x08) != 0) {
        flags |= kTG3HeaderFlagPlaneValue16;
    }
    if (keyWidth != 0) {
        flags |= 0x8 | (keyWidth == 2 || keyWidth == 4 ? 0x10 : 0) |
                 (keyWidth == 1 || keyWidth == 4 ? 0x20 : 0);
    }
    const int bands = geometry % 3 + 1;
    const int levels = (geometry >> 2) % 3;
    const int width = 8 + ((geometry >> 4) & 3) * 20;
    const int height = 8 + ((geometry >> 6) & 3) * 12;

    std::vector<uint8_t> body;
    put(body, flags, 8);
    put(body, static_cast<uint64_t>(width), 4);
    put(body, static_cast<uint64_t>(height), 4);
    body.push_back(static_cast<uint8_t>(levels));
    put(body, static_cast<uint64_t>(bands), 2);
    body.push_back(32);
    put(body, 8, 2); // subblock size
    body.push_back(5);
    put(body, 0, 4);
    put(body, 255, 4);
    body.push_back(1);
    body.push_back(0);
    body.push_back(0);
    put(body, 0, 4);
    body.push_back(0);
    body.push_back(0);

    std::vector<uint8_t> file = {'t', 's', 'r', 'a', 3, 4, 0, 'a'};
    packetHeader(file, 1, 1, body.size());
    file.insert(file.end(), body.begin(), body.end());
    const uint8_t minor = (coding & 0x02) != 0 ? 1 : 0;
    packetHeader(file, 4, minor, 10 + size);
    file.push_back((coding & 0x04) != 0 ? 5 : 1);
    file.push_back((coding & 0x01) != 0 ? 2 : 0);
    put(file, size, 8);
    file.insert(file.end(), entries, entries + size);
    return file;
}

void readEverySubblock(TG3PlaneStoreClient& client, const TG3ImageInfo& info, int order) {
    std::unique_ptr<TG3SubblockIter> iter(TG3SubblockIter::create(order));
    if (!iter || !iter->init(info)) {
        return;
    }
    std::vector<TG3SubblockPlane> records(size_t{client.getBandSelection().getSelectedCount()} *
                                          32);
    for (iter->reset(); !iter->isDone(); iter->advance(1)) {
        // Only crashes matter here: every subblock is tried, whether or not
        // the one before it read.
        (void)client.readSubblockPlanes(iter->getDesc().subband, iter->getDesc().subblock,
                                        records.data(), false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint8_t coding = data[0];
    const std::vector<uint8_t> file = buildFile(coding, data[1], data + 2, size - 2);
    if ((coding & 0x80) != 0) {
        setenv("TG3_USE_STREAM_BUFFERS", "", 1);
    } else {
        unsetenv("TG3_USE_STREAM_BUFFERS");
    }
    unsetenv("ZV_TG3_MEMORY_MODEL");

    ZVIOMemStream stream;
    if (stream.initialize(const_cast<uint8_t*>(file.data()), file.size()) != 0 ||
        stream.open() != 0) {
        return 0;
    }
    TG3FileSimpleContainer container(stream, true);
    if (container.open() != 0) {
        return 0;
    }
    TG3FileSimpleImageSource imageSource(container, 1);
    if (imageSource.open() != 0) {
        return 0;
    }
    const int32_t model = (coding & 0x40) != 0 ? kTG3MemoryModelPartial : kTG3MemoryModelFull;
    TG3FileSimplePlaneSource planeSource(imageSource, model);
    if (planeSource.open() != 0) {
        return 0;
    }
    const int order = (coding & 0x04) != 0 ? 5 : 1;
    std::unique_ptr<TG3PlaneStoreClient> client = planeSource.createClient();
    if (client && client->openStream() == 0) {
        readEverySubblock(*client, planeSource.getImageInfo(), order);
        // Every other band, read backwards through the partial table's
        // cursor as well.
        TG3BandSelection& selection = client->getBandSelection();
        for (uint16_t band = 1; band < selection.getBandCount(); band += 2) {
            selection.deselect(band);
        }
        readEverySubblock(*client, planeSource.getImageInfo(), order);
        // Nothing was written through the stream.
        (void)client->closeStream();
    }
    std::vector<int64_t> sizes(planeSource.getImageInfo().numBands, 0);
    // Only crashes matter here.
    (void)planeSource.getComponentSizes(sizes.data());
    return 0;
}
