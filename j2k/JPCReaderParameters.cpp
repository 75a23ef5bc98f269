// The codestream reader's coding-parameter getters: values of the main
// header as the decoder layer read them, in the numbering the reader's
// callers use (progression orders 1-5, precincts highest resolution first).
#include "j2k/JPCReader.h"
#include "j2k/Jpeg2000ReaderManager.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs {

uint32_t JPCReader::getNumLevels() const {
    return codestream_.info().numLevels;
}

uint32_t JPCReader::getCodestreamLayers() const {
    return codestream_.info().numLayers;
}

// Either pointer may be null, and that dimension is then skipped.
void JPCReader::getTileSize(uint32_t* width, uint32_t* height) const {
    if (width != nullptr) {
        *width = codestream_.info().tileWidth;
    }
    if (height != nullptr) {
        *height = codestream_.info().tileHeight;
    }
}

// As in getTileSize, a null pointer means the caller does not want that dimension.
void JPCReader::getCodeblockSize(uint32_t* width, uint32_t* height) const {
    if (width != nullptr) {
        *width = codestream_.info().codeblockWidth;
    }
    if (height != nullptr) {
        *height = codestream_.info().codeblockHeight;
    }
}

uint32_t JPCReader::getNumPrecinctLevels() const {
    return static_cast<uint32_t>(codestream_.info().precinctWidths.size());
}

// Both lists are reversed into the caller's order: header widths 128, 256, 512 come back as 512,
// 256, 128. Either pointer may be null; with both null the call just returns the count, which is
// taken from the widths.
uint32_t JPCReader::getPrecinctSizes(std::vector<uint32_t>* widths,
                                     std::vector<uint32_t>* heights) const {
    // The header lists them lowest resolution first.
    const J2KCodestreamInfo& info = codestream_.info();
    if (widths != nullptr) {
        widths->assign(info.precinctWidths.rbegin(), info.precinctWidths.rend());
    }
    if (heights != nullptr) {
        heights->assign(info.precinctHeights.rbegin(), info.precinctHeights.rend());
    }
    return getNumPrecinctLevels();
}

ZVStatus JPCReader::getPrecinctSize(uint32_t* width, uint32_t* height, uint32_t index) const {
    const J2KCodestreamInfo& info = codestream_.info();
    const std::size_t count = info.precinctWidths.size();
    // An empty list fails here for every index, so count - 1 below cannot wrap. Unequal lists are
    // refused because one index serves both. On failure the outputs stay untouched.
    if (index >= count || info.precinctHeights.size() != count) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    // Mirrors the index: with three entries, index 0 reads entry 2 and index 2 reads entry 0.
    const std::size_t at = count - 1 - index;
    if (width != nullptr) {
        *width = info.precinctWidths[at];
    }
    if (height != nullptr) {
        *height = info.precinctHeights[at];
    }
    return ZVI_STS_Success;
}

// The stored value counts from 0, so a stored 2 is returned as 3.
int32_t JPCReader::getProgressionOrder() const {
    return codestream_.info().progression + 1;
}

bool JPCReader::usesWavelet97() const {
    return codestream_.info().usesWavelet97;
}

bool JPCReader::usesColorTransform() const {
    return codestream_.info().usesColorTransform;
}

// An index past the last component gives false, so false alone does not prove that the component
// exists.
bool JPCReader::isComponentSigned(uint32_t component) const {
    const std::vector<J2KComponentInfo>& components = codestream_.info().components;
    return component < components.size() && components[component].isSigned;
}

// Gives null when there is no owner or the owner is of another type, so callers must test the
// result, as getSource does.
Jpeg2000ReaderManager* JPCReader::getManager() const {
    return dynamic_cast<Jpeg2000ReaderManager*>(owner_.get());
}

Jpeg2000ReaderSource* JPCReader::getSource() const {
    const Jpeg2000ReaderManager* manager = getManager();
    return manager != nullptr ? manager->getSource() : nullptr;
}

} // namespace Zenvarlabs
