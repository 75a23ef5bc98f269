/*
 * Reads JP2-family boxes from a stream into a tree of objects and writes such objects back as
 * boxes. Reading starts in zvReadJPXBoxes, where a recursive walk parses headers, checks them
 * against the enclosing range and hands a bounded input box to the object made for the type. Types
 * without an object are skipped, though fragment lists are still checked for data outside the
 * stream. Writing goes through an output box that is opened with an empty length field, filled,
 * and closed to patch that field, so nested boxes can share one seekable target.
 */
#include "j2k/JPXBox.h"

#include "j2k/J2KBoxParser.h"
#include "support/ZVBigEndian.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

// Bytes copied per read when a raw box is copied.
constexpr uint32_t kCopyPiece = 4096;
// Bytes of one fragment in a fragment list: offset, length, data reference.
constexpr uint64_t kFragmentSize = 14;

// Shared result for malformed box structure and for failed reads of it, so callers cannot tell the
// two apart by status.
[[nodiscard]] ZVStatus metadataError() {
    return zvReportStatus(ZVI_STS_J2K_MetadataRead);
}

// A box's header at position, inside [position, end).
struct BoxHeader {
    uint32_t type = 0;
    // Absolute stream offset, just past the 8 or 16 header bytes.
    uint64_t contentOffset = 0;
    uint64_t contentLength = 0;
    // Includes the header, so adding it to the box's position gives the next box.
    uint64_t boxLength = 0;
};

// Needs position <= end, since the unsigned subtraction would wrap otherwise; walk guarantees it.
// For position 100, end 200 and a length field of 20, the content starts at 108 with 12 bytes and
// the next box is at 120.
[[nodiscard]] ZVStatus readHeader(ZVIOStreamInf* stream, uint64_t position, uint64_t end,
                                  BoxHeader* header) {
    if (end - position < 8) {
        return metadataError();
    }
    uint8_t bytes[16];
    if (zvJ2KReadAt(stream, position, bytes, 8) != ZVI_STS_Success) {
        return metadataError();
    }
    const uint32_t length32 = zvReadBE32(bytes);
    header->type = zvReadBE32(bytes + 4);
    uint64_t headerLength = 8;
    // A length field of 1 means that the real length follows as 64 bits, which makes the header 16
    // bytes long.
    if (length32 == 1) {
        if (end - position < 16 ||
            zvJ2KReadAt(stream, position + 8, bytes + 8, 8) != ZVI_STS_Success) {
            return metadataError();
        }
        headerLength = 16;
        header->boxLength = zvReadBE64(bytes + 8);
    } else if (length32 == 0) {
        // A length field of 0 means that the box runs to the end of the enclosing range, here the
        // parent's content or the range being read.
        header->boxLength = end - position;
    } else {
        header->boxLength = length32;
    }
    // Rejects lengths shorter than their own header, such as 2 to 7 in the short form, and boxes
    // that leave their parent. It also guarantees that walk moves forward by at least 8 bytes per
    // box and never passes end.
    if (header->boxLength < headerLength || header->boxLength > end - position) {
        return metadataError();
    }
    header->contentOffset = position + headerLength;
    header->contentLength = header->boxLength - headerLength;
    return ZVI_STS_Success;
}

// Recursive descent over box ranges: walk calls build for each box, and build calls walk again for
// the types that contain boxes. Nothing here takes ownership of the stream.
class TreeReader {
public:
    TreeReader(ZVIOStreamInf* stream, uint64_t streamSize)
        : stream_(stream), streamSize_(streamSize) {}

    // The boxes of [begin, end) at the given depth; sink(object) is called for
    // each box in order, with null for a box that makes no object.
    template <typename Sink>
    [[nodiscard]] ZVStatus walk(uint64_t begin, uint64_t end, int32_t depth, Sink&& sink) {
        // Bounds the recursion, because nesting depth comes from the file and each level uses
        // stack. The outermost range is depth 0.
        if (depth > kJ2KMaxBoxDepth) {
            return metadataError();
        }
        uint64_t position = begin;
        while (position < end) {
            BoxHeader header;
            if (ZVStatus status = readHeader(stream_, position, end, &header);
                status != ZVI_STS_Success) {
                return status;
            }
            std::unique_ptr<JPXBox> box;
            if (ZVStatus status = build(header, depth, &box); status != ZVI_STS_Success) {
                return status;
            }
            // The sink owns the box from here on, and a failure status from it stops the whole
            // walk.
            if (ZVStatus status = sink(std::move(box)); status != ZVI_STS_Success) {
                return status;
            }
            position += header.boxLength;
        }
        return ZVI_STS_Success;
    }

private:
    // Success with *out left null means that the box was accepted but has no object; walk passes
    // that null on to its sink.
    [[nodiscard]] ZVStatus build(const BoxHeader& header, int32_t depth,
                                 std::unique_ptr<JPXBox>* out) {
        switch (header.type) {
        case zvBoxType("asoc"):
            // Associations are built here and not through read, because their children need the
            // walk with its depth limit.
            return buildAssociation(header, depth, out);
        case zvBoxType("lbl "):
            out->reset(new (std::nothrow) JPXBoxLabel());
            break;
        case zvBoxType("nlst"):
            out->reset(new (std::nothrow) JPXBoxNList());
            break;
        case zvBoxType("uuid"):
            out->reset(new (std::nothrow) JPXBoxUUID());
            break;
        case zvBoxType("xml "):
            out->reset(new (std::nothrow) JPXBoxXML());
            break;
        // The walk is made for its checks alone: the sink drops the objects, but a bad or external
        // fragment list inside still fails the read.
        case zvBoxType("ftbl"):
            // A fragment table holds one fragment list.
            return walk(header.contentOffset, header.contentOffset + header.contentLength,
                        depth + 1, [](std::unique_ptr<JPXBox>) { return ZVI_STS_Success; });
        case zvBoxType("flst"):
            return checkFragments(header.contentOffset, header.contentLength);
        case zvBoxType("cref"):
            // The referenced box type, then a fragment list.
            if (header.contentLength < 4) {
                return metadataError();
            }
            // Skips the four type bytes, so the nested boxes start right after them.
            return walk(header.contentOffset + 4, header.contentOffset + header.contentLength,
                        depth + 1, [](std::unique_ptr<JPXBox>) { return ZVI_STS_Success; });
        default:
            return ZVI_STS_Success;
        }
        if (*out == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // The input box is limited to this box's content, so an object's read cannot run into the
        // next box.
        J2KInputBox input(stream_, header.type, header.contentOffset, header.contentLength);
        ZVStatus status = (*out)->read(&input);
        if (status != ZVI_STS_Success) {
            // Drops a partly filled object, so a failure never leaves a box in *out.
            out->reset();
        }
        return status;
    }

    [[nodiscard]] ZVStatus buildAssociation(const BoxHeader& header, int32_t depth,
                                            std::unique_ptr<JPXBox>* out) {
        std::unique_ptr<JPXBoxAssoc> assoc(new (std::nothrow) JPXBoxAssoc());
        if (assoc == nullptr) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // The role of first box goes by position, not by type. If the first box has no object, the
        // association gets a null first box and the second box still becomes a child.
        bool first = true;
        JPXBoxAssoc* target = assoc.get();
        ZVStatus status =
            walk(header.contentOffset, header.contentOffset + header.contentLength, depth + 1,
                 [target, &first](std::unique_ptr<JPXBox> box) -> ZVStatus {
                     if (first) {
                         first = false;
                         target->setFirst(std::move(box));
                         return ZVI_STS_Success;
                     }
                     // Later boxes without an object are dropped, so an association that is read
                     // and written again loses them.
                     return box == nullptr ? ZVI_STS_Success : target->addChild(std::move(box));
                 });
        if (status == ZVI_STS_Success) {
            *out = std::move(assoc);
        }
        return status;
    }

    // A fragment list: its count, then each fragment's offset, length and
    // data reference. Reference 0 is this stream; any other names an entry
    // of the data-reference box, another file or a URL, which is refused.
    [[nodiscard]] ZVStatus checkFragments(uint64_t offset, uint64_t length) {
        uint8_t count[2];
        if (length < 2 || zvJ2KReadAt(stream_, offset, count, 2) != ZVI_STS_Success) {
            return metadataError();
        }
        const uint32_t fragments = (uint32_t(count[0]) << 8) | count[1];
        // Dividing the space by the fragment size checks the count before the loop: a length of 30
        // leaves 28 bytes, room for two fragments, and a count of 3 is refused. Extra bytes after
        // the list are tolerated.
        if ((length - 2) / kFragmentSize < fragments) {
            return metadataError();
        }
        for (uint32_t i = 0; i < fragments; ++i) {
            uint8_t f[kFragmentSize];
            if (zvJ2KReadAt(stream_, offset + 2 + i * kFragmentSize, f, sizeof f) !=
                ZVI_STS_Success) {
                return metadataError();
            }
            const uint64_t at = zvReadBE64(f);
            const uint32_t bytes = zvReadBE32(f + 8);
            const uint32_t reference = (uint32_t(f[12]) << 8) | f[13];
            if (reference != 0) {
                return zvReportStatus(ZVI_STS_J2K_ExternalData);
            }
            // Testing the offset first keeps the subtraction from wrapping, and comparing against
            // the difference avoids an overflow in at + bytes.
            if (at > streamSize_ || bytes > streamSize_ - at) {
                return metadataError();
            }
        }
        return ZVI_STS_Success;
    }

    ZVIOStreamInf* stream_;
    uint64_t streamSize_;
};

} // namespace

// ------------------------------------------------------------ input box

bool J2KInputBox::readWord(uint32_t* value) {
    uint8_t bytes[4];
    // With fewer than four bytes left nothing is consumed and *value is unchanged;
    // JPXBoxNList::read relies on this to tell a normal end from a failed read.
    if (getRemaining() < 4 || read(bytes, 4) != 4) {
        return false;
    }
    *value = zvReadBE32(bytes);
    return true;
}

// Returns the bytes read, cut to what is left in the box, 0 at its end, or -1 on failure. The
// position advances only on success.
int64_t J2KInputBox::read(void* buffer, uint32_t count) {
    const uint64_t remaining = getRemaining();
    const auto wanted = static_cast<uint32_t>(remaining < count ? remaining : count);
    if (wanted == 0) {
        return 0;
    }
    if (zvJ2KReadAt(stream_, offset_ + position_, buffer, wanted) != ZVI_STS_Success) {
        return -1;
    }
    position_ += wanted;
    return wanted;
}

// Reads from the current position to the end of the box, so a caller may consume a prefix first,
// as JPXBoxUUID::read does. After a failed call the data is empty.
ZVStatus zvReadBoxContents(J2KInputBox* box, std::vector<uint8_t>* data) {
    if (box == nullptr || data == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    data->clear();
    const uint64_t length = box->getRemaining();
    // The length must fit the 32-bit count of read; this also stops the cast below from cutting
    // it.
    if (length > UINT32_MAX) {
        return metadataError();
    }
    try {
        data->resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (length != 0 && box->read(data->data(), static_cast<uint32_t>(length)) != int64_t(length)) {
        data->clear();
        return metadataError();
    }
    return ZVI_STS_Success;
}

// ----------------------------------------------------------- output box

namespace {

// Passes on the target's own error code when it is above 1, and otherwise reports a general
// failure, so a failed write never returns a success status.
[[nodiscard]] ZVStatus writeFailure(ZVIOStreamInf* target) {
    const int32_t error = target->getLastError();
    return zvReportStatus(error > 1 ? error : ZVI_STS_Failure);
}

} // namespace

ZVStatus J2KOutputBox::open(ZVIOStreamInf* target, uint32_t type) {
    if (target == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    target_ = target;
    // Remembered before the header is written, because close needs it both to find the length
    // field and to measure the box.
    start_ = target->tell();
    if (start_ < 0) {
        return writeFailure(target);
    }
    uint8_t header[8];
    // The length is not known yet, so zero holds its place until close.
    zvWriteBE32(header, 0);
    zvWriteBE32(header + 4, type);
    return write(header, sizeof header);
}

ZVStatus J2KOutputBox::write(const void* bytes, uint32_t count) {
    if (target_ == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (count != 0 && target_->write(bytes, count) != count) {
        return writeFailure(target_);
    }
    return ZVI_STS_Success;
}

ZVStatus J2KOutputBox::writeWord(uint32_t value) {
    uint8_t bytes[4];
    zvWriteBE32(bytes, value);
    return write(bytes, sizeof bytes);
}

// Must follow the last write to the box and its nested boxes. A box opened at 100 with the target
// now at 120 gets the length 20, header included.
ZVStatus J2KOutputBox::close() {
    if (target_ == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const int64_t end = target_->tell();
    if (end < start_) {
        return writeFailure(target_);
    }
    const auto length = static_cast<uint64_t>(end - start_);
    // Output boxes always have the short 8-byte header, so the total must fit 32 bits.
    if (length > UINT32_MAX) {
        return metadataError();
    }
    uint8_t bytes[4];
    zvWriteBE32(bytes, static_cast<uint32_t>(length));
    // Seeking back to the end matters: without it the next box, or the rest of a parent box, would
    // overwrite this one's content.
    if (target_->seek(start_, ZVIO_SEEK_START) != ZVI_STS_Success ||
        target_->write(bytes, 4) != 4 || target_->seek(end, ZVIO_SEEK_START) != ZVI_STS_Success) {
        return writeFailure(target_);
    }
    // Marks the box closed; a further write or close then returns ZVI_STS_BadContext until open is
    // called again.
    target_ = nullptr;
    return ZVI_STS_Success;
}

namespace {

// One box of the given type holding the bytes.
[[nodiscard]] ZVStatus writeSimpleBox(ZVIOStreamInf* target, uint32_t type, const void* first,
                                      uint32_t firstCount, const void* bytes, std::size_t count) {
    // Guards the cast to 32 bits below; close checks the total with header and prefix.
    if (count > UINT32_MAX) {
        return metadataError();
    }
    J2KOutputBox box;
    ZVStatus status = box.open(target, type);
    if (status == ZVI_STS_Success) {
        status = box.write(first, firstCount);
    }
    if (status == ZVI_STS_Success) {
        status = box.write(bytes, static_cast<uint32_t>(count));
    }
    if (status == ZVI_STS_Success) {
        status = box.close();
    }
    return status;
}

// Turns a failed allocation into a status, so that no exception leaves the setters. The bytes are
// copied, and the caller keeps its buffer.
template <typename Bytes>
[[nodiscard]] ZVStatus copyInto(Bytes* destination, const uint8_t* data, std::size_t length) {
    try {
        destination->assign(data, data + length);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

} // namespace

// ----------------------------------------------------------------- boxes

ZVStatus JPXBoxXML::set(const uint8_t* data, uint32_t length) {
    return copyInto(&data_, data, length);
}

ZVStatus JPXBoxXML::setText(const std::string& text) {
    return copyInto(&data_, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

ZVStatus JPXBoxXML::write(ZVIOStreamInf* target) const {
    return writeSimpleBox(target, zvBoxType("xml "), nullptr, 0, data_.data(), data_.size());
}

ZVStatus JPXBoxXML::read(J2KInputBox* box) {
    return zvReadBoxContents(box, &data_);
}

ZVStatus JPXBoxUUID::set(const uint8_t id[16], const uint8_t* data, uint32_t length) {
    std::memcpy(id_, id, sizeof id_);
    return copyInto(&data_, data, length);
}

ZVStatus JPXBoxUUID::write(ZVIOStreamInf* target) const {
    // The 16 id bytes go in front of the data, so an id with 10 data bytes makes a box of 8 + 16 +
    // 10 = 34 bytes.
    return writeSimpleBox(target, zvBoxType("uuid"), id_, sizeof id_, data_.data(), data_.size());
}

ZVStatus JPXBoxUUID::read(J2KInputBox* box) {
    // A box too short for the id is refused; what follows the id becomes the data and may be
    // empty.
    if (box->getRemaining() < sizeof id_ || box->read(id_, sizeof id_) != int64_t(sizeof id_)) {
        return metadataError();
    }
    return zvReadBoxContents(box, &data_);
}

ZVStatus JPXBoxLabel::setText(const std::string& text) {
    try {
        text_ = text;
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

ZVStatus JPXBoxLabel::write(ZVIOStreamInf* target) const {
    // The length is measured to the first zero byte, so text after an embedded zero is not
    // written.
    return writeSimpleBox(target, zvBoxType("lbl "), nullptr, 0, text_.data(),
                          std::strlen(text_.c_str()));
}

ZVStatus JPXBoxLabel::read(J2KInputBox* box) {
    std::vector<uint8_t> bytes;
    if (ZVStatus status = zvReadBoxContents(box, &bytes); status != ZVI_STS_Success) {
        return status;
    }
    try {
        text_.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

ZVStatus JPXBoxNList::addNumber(uint32_t number) {
    try {
        numbers_.push_back(number);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// Three numbers give a box of 8 + 3 * 4 = 20 bytes; an empty list still writes its header.
ZVStatus JPXBoxNList::write(ZVIOStreamInf* target) const {
    J2KOutputBox box;
    ZVStatus status = box.open(target, zvBoxType("nlst"));
    for (std::size_t i = 0; status == ZVI_STS_Success && i < numbers_.size(); ++i) {
        status = box.writeWord(numbers_[i]);
    }
    return status == ZVI_STS_Success ? box.close() : status;
}

ZVStatus JPXBoxNList::read(J2KInputBox* box) {
    numbers_.clear();
    uint32_t number = 0;
    while (box->readWord(&number)) {
        if (ZVStatus status = addNumber(number); status != ZVI_STS_Success) {
            return status;
        }
    }
    // Whole words were read when fewer than four bytes are left; otherwise
    // the stream failed.
    return box->getRemaining() < 4 ? ZVI_STS_Success : metadataError();
}

ZVStatus JPXBoxAssoc::addChild(std::unique_ptr<JPXBox> box) {
    if (box == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        children_.push_back(std::move(box));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// The nested boxes go to the same target between open and close, so the patched length covers
// them. The first box is written before the children, which keeps its role when the box is read
// back.
ZVStatus JPXBoxAssoc::write(ZVIOStreamInf* target) const {
    J2KOutputBox box;
    ZVStatus status = box.open(target, zvBoxType("asoc"));
    if (status == ZVI_STS_Success && first_ != nullptr) {
        status = first_->write(target);
    }
    for (std::size_t i = 0; status == ZVI_STS_Success && i < children_.size(); ++i) {
        status = children_[i]->write(target);
    }
    return status == ZVI_STS_Success ? box.close() : status;
}

// Associations are filled by TreeReader::buildAssociation, so a call here reports an error.
ZVStatus JPXBoxAssoc::read(J2KInputBox*) {
    return zvReportStatus(ZVI_STS_Unreachable);
}

bool JPXBoxAssoc::isLabelled(const char* text) const {
    // The cast gives null both for a missing first box and for one that is not a label, and either
    // case counts as no match.
    const auto* label = dynamic_cast<const JPXBoxLabel*>(first_.get());
    return label != nullptr && std::strcmp(label->getText(), text) == 0;
}

ZVStatus JPXBoxRaw::read(J2KInputBox*) {
    return zvReportStatus(ZVI_STS_Unreachable);
}

// Copies boxes from the stream's current position up to its end, or just one if singleBox_ is set.
// Headers are parsed and rebuilt, while content is copied unchanged and nested boxes are not
// examined. The source position moves, so a second write needs the stream repositioned.
ZVStatus JPXBoxRaw::write(ZVIOStreamInf* target) const {
    if (stream_ == nullptr || target == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const int64_t size = zvStreamGetSize(stream_);
    if (size < 0) {
        return metadataError();
    }
    // A short read that is not the stream's end is the stream's failure.
    auto readFailure = [this]() {
        const int32_t error = stream_->getLastError();
        return error > 1 && !stream_->isEOF() ? zvReportStatus(error) : metadataError();
    };
    for (;;) {
        const int64_t position = stream_->tell();
        if (position < 0) {
            return metadataError();
        }
        // Being at the end is success, so an empty stream writes nothing.
        if (position >= size) {
            return ZVI_STS_Success;
        }
        const auto remaining = static_cast<uint64_t>(size - position);
        uint8_t header[16];
        if (remaining < 8) {
            return metadataError();
        }
        if (stream_->read(header, 8) != 8) {
            return readFailure();
        }
        const uint32_t length32 = zvReadBE32(header);
        const uint32_t type = zvReadBE32(header + 4);
        uint64_t headerLength = 8;
        uint64_t content = 0;
        if (length32 == 1) {
            if (remaining < 16) {
                return metadataError();
            }
            if (stream_->read(header + 8, 8) != 8) {
                return readFailure();
            }
            headerLength = 16;
            const uint64_t length = zvReadBE64(header + 8);
            // Keeps the subtraction below from wrapping.
            if (length < headerLength) {
                return metadataError();
            }
            content = length - headerLength;
        } else if (length32 == 0) {
            // An open-ended box is written with its actual length, so boxes can safely follow it
            // in the target.
            content = remaining - headerLength;
        } else {
            if (length32 < headerLength) {
                return metadataError();
            }
            content = length32 - headerLength;
        }
        // The content must lie inside the stream and fit a 32-bit box.
        if (content > remaining - headerLength || content > UINT32_MAX - 8) {
            return metadataError();
        }
        J2KOutputBox box;
        if (ZVStatus status = box.open(target, type); status != ZVI_STS_Success) {
            return status;
        }
        uint8_t piece[kCopyPiece];
        while (content > 0) {
            const uint32_t count = content < kCopyPiece ? uint32_t(content) : kCopyPiece;
            if (stream_->read(piece, count) != count) {
                return readFailure();
            }
            if (ZVStatus status = box.write(piece, count); status != ZVI_STS_Success) {
                return status;
            }
            content -= count;
        }
        if (ZVStatus status = box.close(); status != ZVI_STS_Success) {
            return status;
        }
        if (singleBox_) {
            return ZVI_STS_Success;
        }
    }
}

// ------------------------------------------------------------ the tree

ZVStatus zvReadJPXBoxes(ZVIOStreamInf* stream, uint64_t begin, uint64_t end, JPXBoxList* boxes) {
    // Fills the list with the top-level boxes of [begin, end) that have objects; associations hold
    // their own children. Old entries are dropped first, and on failure the list ends up empty
    // rather than partly filled.
    if (stream == nullptr || boxes == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    boxes->clear();
    const int64_t size = zvStreamGetSize(stream);
    if (size < 0) {
        return metadataError();
    }
    // The size was found non-negative above, so the cast is exact. begin equal to end is allowed
    // and gives an empty list.
    if (begin > end || end > static_cast<uint64_t>(size)) {
        return metadataError();
    }
    // Takes the size of the whole stream, not of the range, because fragment offsets count from
    // the start of the stream.
    TreeReader reader(stream, static_cast<uint64_t>(size));
    ZVStatus status = reader.walk(begin, end, 0, [boxes](std::unique_ptr<JPXBox> box) -> ZVStatus {
        if (box == nullptr) {
            return ZVI_STS_Success;
        }
        try {
            boxes->push_back(std::move(box));
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        return ZVI_STS_Success;
    });
    if (status != ZVI_STS_Success) {
        boxes->clear();
    }
    return status;
}

// Reads the whole stream; a null list is refused by the call it forwards to.
ZVStatus zvReadJPXBoxes(ZVIOStreamInf* stream, JPXBoxList* boxes) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const int64_t size = zvStreamGetSize(stream);
    if (size < 0) {
        return metadataError();
    }
    return zvReadJPXBoxes(stream, 0, static_cast<uint64_t>(size), boxes);
}

// Searches the given list alone, not the children of its associations, and returns the first match
// or null. The result still belongs to the list and is valid only while its box lives. Entries
// must not be null, which zvReadJPXBoxes ensures by dropping nulls.
const JPXBoxAssoc* zvFindGMLJP2Association(const JPXBoxList& boxes) {
    for (const auto& box : boxes) {
        if (box->getKind() == ZV_JPXBOX_ASSOC) {
            const auto* assoc = static_cast<const JPXBoxAssoc*>(box.get());
            if (assoc->isLabelled("gml.data")) {
                return assoc;
            }
        }
    }
    return nullptr;
}

} // namespace Zenvarlabs
