// JPX metadata boxes as objects: XML, UUID, label, number-list and
// association boxes read from a JP2-family file into a tree, and written back
// out as boxes (for instance the GMLJP2 association into a memory stream that
// a GML reader parses). A raw box copies whole boxes from a stream.
//
//     JPXBoxList boxes;
//     if (zvReadJPXBoxes(stream, 0, fileSize, &boxes) == ZVI_STS_Success) ...
//     ZVIODynamicMemStream* memory = zvCreateDynamicMemStream();
//     box->write(memory);
//
// Reading checks every box length against its parent box and the stream, and
// nests associations only to kJ2KMaxBoxDepth. Fragment tables and
// cross-reference boxes whose fragments lie in another file or at a URL are
// refused with 50955; such data are never opened.
#pragma once

#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

enum JPXBoxKind : int32_t {
    ZV_JPXBOX_XML = 1,
    ZV_JPXBOX_UUID = 2,
    ZV_JPXBOX_LABEL = 3,
    ZV_JPXBOX_NLIST = 4,
    ZV_JPXBOX_ASSOC = 5,
    ZV_JPXBOX_RAW = 6,
};

// The content of one box of a stream, read from its start: bytes
// [contentOffset, contentOffset + contentLength).
class J2KInputBox {
public:
    J2KInputBox(ZVIOStreamInf* stream, uint32_t type, uint64_t contentOffset,
                uint64_t contentLength)
        : stream_(stream), type_(type), offset_(contentOffset), length_(contentLength) {}

    uint32_t getType() const { return type_; }
    uint64_t getRemaining() const { return length_ - position_; }
    // A big-endian word; false when fewer than 4 bytes remain or the read
    // fails.
    bool readWord(uint32_t* value);
    // Up to count bytes (fewer at the end of the content); -1 when the stream
    // cannot be read.
    int64_t read(void* buffer, uint32_t count);

private:
    ZVIOStreamInf* stream_;
    uint32_t type_;
    uint64_t offset_;
    uint64_t length_;
    uint64_t position_ = 0;
};

// The box's remaining content. 50910 when the stream fails or the content
// is longer than 32 bits can count; 8 when it cannot be held.
[[nodiscard]] ZVStatus zvReadBoxContents(J2KInputBox* box, std::vector<uint8_t>* data);

// A box being written at the target's position: the header now, its length
// filled in by close. The target must be seekable (a memory stream).
class J2KOutputBox {
public:
    J2KOutputBox() = default;
    J2KOutputBox(const J2KOutputBox&) = delete;
    J2KOutputBox& operator=(const J2KOutputBox&) = delete;

    [[nodiscard]] ZVStatus open(ZVIOStreamInf* target, uint32_t type);
    [[nodiscard]] ZVStatus write(const void* bytes, uint32_t count);
    [[nodiscard]] ZVStatus writeWord(uint32_t value);
    // Writes the length and moves back to the box's end. 50910 for a box
    // longer than a 32-bit length holds.
    [[nodiscard]] ZVStatus close();
    ZVIOStreamInf* getTarget() const { return target_; }

private:
    ZVIOStreamInf* target_ = nullptr;
    int64_t start_ = -1;
};

class JPXBox {
public:
    explicit JPXBox(int32_t kind) : kind_(kind) {}
    virtual ~JPXBox() = default;
    JPXBox(const JPXBox&) = delete;
    JPXBox& operator=(const JPXBox&) = delete;

    [[nodiscard]] virtual int32_t getKind() const { return kind_; }
    // Writes the box (an association with everything it holds) at the
    // target's position. The failing write's status.
    [[nodiscard]] virtual ZVStatus write(ZVIOStreamInf* target) const = 0;
    // Fills the box from an input box of its type. 6 for associations and
    // raw boxes, which the tree reader fills.
    [[nodiscard]] virtual ZVStatus read(J2KInputBox* box) = 0;

private:
    int32_t kind_;
};

using JPXBoxList = std::vector<std::unique_ptr<JPXBox>>;

class JPXBoxXML : public JPXBox {
public:
    JPXBoxXML() : JPXBox(ZV_JPXBOX_XML) {}
    const std::vector<uint8_t>& get() const { return data_; }
    // Copies; 8 when the copy cannot be made.
    [[nodiscard]] ZVStatus set(const uint8_t* data, uint32_t length);
    [[nodiscard]] ZVStatus setText(const std::string& text);
    [[nodiscard]] ZVStatus write(ZVIOStreamInf* target) const override;
    [[nodiscard]] ZVStatus read(J2KInputBox* box) override;

private:
    std::vector<uint8_t> data_;
};

class JPXBoxUUID : public JPXBox {
public:
    JPXBoxUUID() : JPXBox(ZV_JPXBOX_UUID) {}
    const uint8_t* getID() const { return id_; }
    const std::vector<uint8_t>& getData() const { return data_; }
    [[nodiscard]] ZVStatus set(const uint8_t id[16], const uint8_t* data, uint32_t length);
    [[nodiscard]] ZVStatus write(ZVIOStreamInf* target) const override;
    // 50910 for a content shorter than the 16-byte identifier.
    [[nodiscard]] ZVStatus read(J2KInputBox* box) override;

private:
    uint8_t id_[16] = {};
    std::vector<uint8_t> data_;
};

class JPXBoxLabel : public JPXBox {
public:
    JPXBoxLabel() : JPXBox(ZV_JPXBOX_LABEL) {}
    // The text up to its first NUL (a label box holds no NUL of its own).
    const char* getText() const { return text_.c_str(); }
    [[nodiscard]] ZVStatus setText(const std::string& text);
    // Writes the characters up to the first NUL.
    [[nodiscard]] ZVStatus write(ZVIOStreamInf* target) const override;
    [[nodiscard]] ZVStatus read(J2KInputBox* box) override;

private:
    std::string text_;
};

class JPXBoxNList : public JPXBox {
public:
    JPXBoxNList() : JPXBox(ZV_JPXBOX_NLIST) {}
    [[nodiscard]] ZVStatus addNumber(uint32_t number);
    std::size_t getNumNumbers() const { return numbers_.size(); }
    uint32_t getNumber(std::size_t index) const { return numbers_[index]; }
    [[nodiscard]] ZVStatus write(ZVIOStreamInf* target) const override;
    // Whole words; a trailing part of fewer than 4 bytes is ignored.
    [[nodiscard]] ZVStatus read(J2KInputBox* box) override;

private:
    std::vector<uint32_t> numbers_;
};

class JPXBoxAssoc : public JPXBox {
public:
    JPXBoxAssoc() : JPXBox(ZV_JPXBOX_ASSOC) {}
    // The box the association is about (owned); null when its first sub-box
    // is of a kind not kept.
    void setFirst(std::unique_ptr<JPXBox> box) { first_ = std::move(box); }
    const JPXBox* getFirst() const { return first_.get(); }
    [[nodiscard]] ZVStatus addChild(std::unique_ptr<JPXBox> box);
    std::size_t getNumChildren() const { return children_.size(); }
    const JPXBox* getChild(std::size_t index) const { return children_[index].get(); }
    // The first box, then every further box; absent boxes are skipped.
    [[nodiscard]] ZVStatus write(ZVIOStreamInf* target) const override;
    [[nodiscard]] ZVStatus read(J2KInputBox* box) override;

    // True when the first box is a label with that text.
    bool isLabelled(const char* text) const;

private:
    std::unique_ptr<JPXBox> first_;
    JPXBoxList children_;
};

// Whole boxes copied from a stream (not owned), from its position: one, or
// every box to the stream's end.
class JPXBoxRaw : public JPXBox {
public:
    JPXBoxRaw() : JPXBox(ZV_JPXBOX_RAW) {}
    void set(ZVIOStreamInf* stream, bool singleBox) {
        stream_ = stream;
        singleBox_ = singleBox;
    }
    // 0 without writing at the stream's end. 50910 for a header or content
    // that runs past the stream's end or a box longer than 32 bits count
    // (the stream's own error when it reports one).
    [[nodiscard]] ZVStatus write(ZVIOStreamInf* target) const override;
    [[nodiscard]] ZVStatus read(J2KInputBox* box) override;

private:
    ZVIOStreamInf* stream_ = nullptr;
    bool singleBox_ = true;
};

// The metadata boxes among the boxes of [begin, end) of the stream, in
// order: associations (with what they hold), labels, number lists, UUID and
// XML boxes; other boxes make no object. 50910 for a box that runs past its
// parent or the range, associations nested deeper than kJ2KMaxBoxDepth or a
// fragment outside the stream; 50955 for fragments in another file or at a
// URL; 8 when memory runs out. boxes is emptied first.
[[nodiscard]] ZVStatus zvReadJPXBoxes(ZVIOStreamInf* stream, uint64_t begin, uint64_t end,
                                      JPXBoxList* boxes);
// The same over the whole stream (a JP2-family file or a bare box sequence).
[[nodiscard]] ZVStatus zvReadJPXBoxes(ZVIOStreamInf* stream, JPXBoxList* boxes);

// The first top-level association whose first box is the label "gml.data";
// null when there is none.
const JPXBoxAssoc* zvFindGMLJP2Association(const JPXBoxList& boxes);

} // namespace Zenvarlabs
