// Feeds arbitrary bytes to both readers of the stored R*-tree form: read into
// memory, query, change and write back; attach on disk and walk every query.
#include "core/ZVIRStarTree.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOMemStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Zenvarlabs;

namespace {

void walk(ZVIRStarTree* tree) {
    std::unique_ptr<ZVIRStarTree::Iterator> it(tree->createIterator());
    if (it == nullptr) {
        return;
    }
    int32_t id = 0;
    ZVIGeoRect rect;
    while (it->next(&id, &rect)) {
    }
    it->reset();
    while (it->nextIntersecting({0, 0, 10, 10}, &id, &rect)) {
    }
    it->reset();
    while (it->nextContaining(1, 1, &id, &rect)) {
    }
}

void readIntoMemory(std::vector<uint8_t>& bytes) {
    ZVIOMemStream stream;
    if (stream.initialize(bytes.data(), bytes.size()) != 0 || stream.open() != 0) {
        return;
    }
    ZVIMemoryRStarTree* tree = ZVIMemoryRStarTree::create();
    if (tree == nullptr) {
        return;
    }
    if (tree->read(&stream) == 0) {
        walk(tree);
        ZVIGeoRect bounds;
        tree->getBounds(&bounds);
        tree->hasGaps(1, 1);
        // Only crashes matter here: each change and the write are tried
        // whether or not the one before succeeded.
        (void)tree->insert({0, 0, 1, 1}, -1);
        (void)tree->removeById(-1, false);
        ZVIODynamicMemStream out;
        if (out.initialize(64, 2.0f) == 0 && out.open() == 0) {
            (void)tree->write(&out);
        }
    }
    tree->release();
}

void attachOnDisk(std::vector<uint8_t>& bytes) {
    ZVIOMemStream stream;
    if (stream.initialize(bytes.data(), bytes.size()) != 0 || stream.open() != 0) {
        return;
    }
    ZVIDiskRStarTree* tree = ZVIDiskRStarTree::create();
    if (tree == nullptr) {
        return;
    }
    if (tree->initialize(&stream, bytes.size()) == 0) {
        walk(tree);
    }
    tree->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    readIntoMemory(bytes);
    attachOnDisk(bytes);
    return 0;
}
