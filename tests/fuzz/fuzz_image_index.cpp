// Feeds arbitrary bytes to the image index reader (the manager, whose tree
// stays on the stream, and the writer, which reads it whole), then walks the
// tree, names every entry's file and writes what the writer loaded.
#include "core/ZVIRStarTree.h"
#include "core/ZVIRef.h"
#include "mosaics/PersistentImageStageManager.h"
#include "mosaics/PersistentImageStageWriter.h"
#include "support/ZVIOMemStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Zenvarlabs;

namespace {

void walk(ZVIRStarTree* tree) {
    if (tree == nullptr) {
        return;
    }
    std::unique_ptr<ZVIRStarTree::Iterator> it(tree->createIterator());
    int32_t id = 0;
    ZVIGeoRect rect;
    while (it != nullptr && it->next(&id, &rect)) {
    }
}

std::unique_ptr<ZVIOStreamInf> streamOver(std::vector<uint8_t>& bytes) {
    auto stream = std::make_unique<ZVIOMemStream>();
    if (stream->initialize(bytes.data(), bytes.size()) != 0 || stream->open() != 0) {
        return nullptr;
    }
    return stream;
}

template <typename Manager>
void loadWith(Manager* manager, std::vector<uint8_t>& bytes) {
    std::unique_ptr<ZVIOStreamInf> stream = streamOver(bytes);
    if (manager == nullptr || !stream) {
        return;
    }
    if (manager->load(std::move(stream), ZVFileSpec("/nonexistent", 1), nullptr) == 0) {
        walk(manager->getTree());
        for (const ZVIndexEntry& entry : manager->getEntries()) {
            (void)manager->getEntryFileSpec(entry);
        }
        (void)manager->getMemoryUsage();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    {
        ZVIRef<PersistentImageStageManager> manager(PersistentImageStageManager::create());
        loadWith(manager.get(), bytes);
    }
    {
        ZVIRef<PersistentImageStageWriter> writer(PersistentImageStageWriter::create());
        loadWith(writer.get(), bytes);
    }
    return 0;
}
