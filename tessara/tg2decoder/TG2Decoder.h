// Decodes a scene of a TG2 image strip by strip into scene buffers. Per strip
// it builds the tree of subband rectangles the strip needs, fills the leaves
// from the file, synthesises the strip and converts it into the buffer. Rows a
// strip shares with the next one are decoded once and carried over.
// Everything runs on the calling thread.
#pragma once

#include "core/ZVIScene.h"
#include "support/ZVStatus.h"
#include "tessara/tg2decoder/TG2Subband.h"
#include "tessara/tg2decoder/TG2SubblockDecoder.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG2DBInfo;
class ZVIInterruptDelegate;
class ZVISceneBuffer;

class TG2Decoder {
public:
    // The description is read through the reference at every use; it stays
    // the caller's. The delegate (may be null) is not owned.
    TG2Decoder(const std::unique_ptr<TG2DBInfo>& description, ZVIInterruptDelegate* interrupt);
    virtual ~TG2Decoder();
    TG2Decoder(const TG2Decoder&) = delete;
    TG2Decoder& operator=(const TG2Decoder&) = delete;

    // Forgets the trees without deleting them (they are null after
    // construction). Returns 0.
    [[nodiscard]] ZVStatus resetBuffers();

    // Starts a decode of `rectangle` in the coordinates of `level` (negative
    // = magnified; the image's level offset already applied). The rectangle
    // is clipped to the level's extent. A decode not yet ended is ended
    // first. Before anything is sized from the image, the band headers of
    // the subbands the level reads are checked against the file (once per
    // description) and one strip's samples against zvStripMemoryLimit. 3 for
    // a strip height of 0; the statuses of beginAccess; 8009 when the
    // magnified extent does not fit in 32 bits; 8101, 8103, 8106, 8119 for
    // band headers the file cannot hold; 8 for strips the machine cannot
    // hold. A refused decode holds no access and decodes nothing.
    [[nodiscard]] ZVStatus beginDecode(const ZVIPixelRect& rectangle, int32_t level,
                                       uint32_t stripHeight);

    // Writes the next strip into the buffer from its first row and column.
    // Writes nothing and returns 0 past the last strip. A failed strip does
    // not advance; calling again decodes it afresh.
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer);

    // Drops the trees and resume states and ends the description's access
    // (0 when no decode was begun).
    [[nodiscard]] ZVStatus endDecode();

    uint32_t getStripCount() const { return stripCount_; }
    [[nodiscard]] int32_t getStripIndex() const { return stripIndex_; }
    const ZVIPixelRect& getDecodeRect() const { return decodeRect_; }

private:
    [[nodiscard]] ZVStatus checkBandHeaders();
    [[nodiscard]] ZVStatus checkStripMemory() const;
    ZVIPixelRect stripRect(int32_t index) const;
    [[nodiscard]] ZVStatus runStrip(ZVISceneBuffer& buffer, const ZVIPixelRect& rect);
    void decodeStripTrees(const ZVIPixelRect& rect);
    std::unique_ptr<TG2Subband> createTree(const ZVIPixelRect& rect);
    void decodeLeaves(TG2Subband& tree);
    void decodeLeaf(TG2Subband& leaf);
    void dropTrees();

    int32_t stripIndex_ = 0;
    uint32_t stripCount_ = 0;
    uint32_t stripHeight_ = 0;
    ZVIInterruptDelegate* interrupt_;
    int8_t level_ = 0;
    ZVIPixelRect requestedRect_{0, 1, -1, 0};
    TG2ResumeList resume_;
    // Declared before the trees: their planes go back to it when they die.
    TG2BufferPool<float> pool_;
    std::unique_ptr<TG2Subband> currentTree_;
    std::unique_ptr<TG2Subband> nextTree_;
    std::unique_ptr<TG2Subband> overlapTree_;
    ZVIPixelRect decodeRect_{0, 1, -1, 0};
    bool accessHeld_ = false; // beginAccess succeeded and is not yet ended
    const std::unique_ptr<TG2DBInfo>& description_;
};

} // namespace Zenvarlabs
