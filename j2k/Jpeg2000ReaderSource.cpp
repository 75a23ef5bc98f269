/*
 * Recognises a JPEG 2000 input, parses its box structure once and serves later box reads from the
 * stream it owns. Both ways of initialising end in setUp, which fills the size, the family flag,
 * the parsed structure and the list of top-level indices that the box methods work from. Between
 * operations the input is held closed: openInput reopens and rewinds it, the read follows, and
 * closeInput runs on success and failure alike. These reads share one stream and its position, so
 * calls on one object must not overlap; a reader that needs its own position takes a duplicate.
 */
#include "j2k/Jpeg2000ReaderSource.h"

#include "core/ZVIGeoCoord.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

Jpeg2000ReaderSource::~Jpeg2000ReaderSource() {
    closeInput();
}

ZVStatus Jpeg2000ReaderSource::initialize(const ZVFileSpec& spec, ZVISideFileUse sideFiles) {
    // Checked before the open so that a missing file and an unreadable one give different
    // statuses.
    if (spec.isEmpty() || !spec.exists()) {
        return zvReportStatus(ZVI_STS_J2K_FileNotFound);
    }
    // Owned from here on, so the early return below frees the stream as well.
    std::unique_ptr<ZVIOStreamInf> stream(zvOpenFileStream(spec, "rb"));
    if (!stream) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    try {
        if (sideFiles.worldFile) {
            // Only a world file that reads as one counts.
            ZVIGeoCoord probe;
            bool found = false;
            // What is remembered is the image's spec, not the world file's path. A missing or
            // unreadable world file is no error: worldFileImage_ stays as it was and
            // initialisation goes on.
            if (probe.readWorldFile(spec, true, &found) == ZVI_STS_Success && found) {
                worldFileImage_ = spec;
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return initializeFromStream(std::move(stream), spec.getPath());
}

ZVStatus Jpeg2000ReaderSource::initializeFromStream(std::unique_ptr<ZVIOStreamInf> stream,
                                                    const char* name) {
    if (!stream) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        // Copied before stream_ is replaced, so running out of memory here leaves the member
        // stream untouched. A null name becomes an empty one because a std::string cannot be
        // assigned from null.
        name_ = name != nullptr ? name : "";
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    stream_ = std::move(stream);
    const ZVStatus status = setUp();
    // Closes after a failed setUp too; later reads reopen the stream through openInput.
    closeInput();
    return status;
}

ZVStatus Jpeg2000ReaderSource::setUp() {
    if (ZVStatus status = openInput(); status != ZVI_STS_Success) {
        return status;
    }
    const int64_t size = zvStreamGetSize(stream_.get());
    // Must precede the cast to unsigned, which would turn -1 into 2^64 - 1.
    if (size < 0) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    size_ = static_cast<uint64_t>(size);
    J2KFormatKind kind = ZV_J2K_FORMAT_NONE;
    if (zvDetectJpeg2000Format(stream_.get(), &kind) != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    if (kind == ZV_J2K_FORMAT_NONE) {
        return zvReportStatus(ZVI_STS_J2K_NotJpeg2000);
    }
    isFamily_ = kind == ZV_J2K_FORMAT_FAMILY;
    // A bare codestream has no boxes to parse, so success here leaves structure_ and topLevel_
    // unfilled.
    if (!isFamily_) {
        return ZVI_STS_Success;
    }
    if (ZVStatus status = zvParseJ2KBoxes(stream_.get(), &structure_); status != ZVI_STS_Success) {
        return status;
    }
    try {
        // The signature box is the first; the list starts after it.
        for (std::size_t i = 1; i < structure_.boxes.size(); ++i) {
            if (structure_.boxes[i].depth == 0) {
                // Holds positions in structure_.boxes: boxes of depth 0, 0, 1, 0 give {1, 3}, so
                // getBox(1) returns boxes[3].
                topLevel_.push_back(i);
            }
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

ZVStatus Jpeg2000ReaderSource::openInput() {
    if (!stream_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // A stream that is already open is accepted as it is, which lets initializeFromStream take one
    // in either state.
    if (!stream_->isOpen() && stream_->open() != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    // Rewinds so that the work that follows does not depend on where an earlier read stopped.
    if (stream_->seek(0, ZVIO_SEEK_START) != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_J2K_ReadError);
    }
    return ZVI_STS_Success;
}

void Jpeg2000ReaderSource::closeInput() {
    // The input stays closed while nothing reads it.
    if (stream_ && stream_->isOpen()) {
        // Only reads went through the input: closing it loses nothing.
        (void)stream_->close();
    }
}

uint32_t Jpeg2000ReaderSource::getNumCodestreams() const {
    if (!stream_) {
        return 0;
    }
    // A bare codestream counts as one, although its structure_ lists none.
    return isFamily_ ? static_cast<uint32_t>(structure_.codestreams.size()) : 1;
}

const J2KBox* Jpeg2000ReaderSource::getBox(uint32_t index) const {
    return index < topLevel_.size() ? &structure_.boxes[topLevel_[index]] : nullptr;
}

std::vector<const J2KBox*> Jpeg2000ReaderSource::getChildren(const J2KBox& box) const {
    std::vector<const J2KBox*> children;
    const J2KBox* first = structure_.boxes.data();
    // The box is found by its address, so it must be an element of structure_.boxes; a copy with
    // equal fields gets an empty list.
    if (&box < first || &box >= first + structure_.boxes.size()) {
        return children;
    }
    const auto parent = static_cast<int32_t>(&box - first);
    // Relies on sub-boxes following their parent directly, at greater depth. For a parent at index
    // 2 with depth 0, boxes 3 and 4 naming it as parent are collected and a depth 0 box at 5 ends
    // the scan. Deeper descendants are passed over, since their parent index differs.
    for (std::size_t i = static_cast<std::size_t>(parent) + 1; i < structure_.boxes.size(); ++i) {
        if (structure_.boxes[i].parent == parent) {
            children.push_back(&structure_.boxes[i]);
        } else if (structure_.boxes[i].depth <= box.depth) {
            break;
        }
    }
    return children;
}

ZVStatus Jpeg2000ReaderSource::readBoxContents(const J2KBox& box, std::vector<uint8_t>* contents) {
    if (contents == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    contents->clear();
    // The length is handed to zvJ2KReadAt as 32 bits, so a larger one would be cut short by the
    // cast below.
    if (box.contentLength > UINT32_MAX) {
        return zvReportStatus(ZVI_STS_J2K_MetadataRead);
    }
    try {
        contents->resize(static_cast<std::size_t>(box.contentLength));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVStatus status = openInput();
    // A box without contents succeeds with an empty vector; the input is still opened, but nothing
    // is read.
    if (status == ZVI_STS_Success && !contents->empty()) {
        status = zvJ2KReadAt(stream_.get(), box.contentOffset, contents->data(),
                             static_cast<uint32_t>(contents->size()));
    }
    closeInput();
    if (status != ZVI_STS_Success) {
        // Drops the zeroed or partly filled buffer, so a caller finds no bytes after a failed
        // read.
        contents->clear();
        return zvReportStatus(ZVI_STS_J2K_MetadataRead);
    }
    return ZVI_STS_Success;
}

ZVStatus Jpeg2000ReaderSource::readWholeBox(const J2KBox& box, std::vector<uint8_t>* bytes) {
    if (bytes == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    bytes->clear();
    // Guards the unsigned subtraction below, which would wrap if the contents began before the
    // box.
    if (box.contentOffset < box.offset) {
        return zvReportStatus(ZVI_STS_J2K_MetadataRead);
    }
    // Header size plus contents: offset 100, contentOffset 108 and contentLength 20 give 28 bytes.
    const uint64_t length = box.contentOffset - box.offset + box.contentLength;
    // A sum smaller than one of its terms has wrapped past 64 bits.
    if (length < box.contentLength || length > UINT32_MAX) {
        return zvReportStatus(ZVI_STS_J2K_MetadataRead);
    }
    try {
        bytes->resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    ZVStatus status = openInput();
    if (status == ZVI_STS_Success) {
        status = zvJ2KReadAt(stream_.get(), box.offset, bytes->data(),
                             static_cast<uint32_t>(bytes->size()));
    }
    closeInput();
    if (status != ZVI_STS_Success) {
        bytes->clear();
        return zvReportStatus(ZVI_STS_J2K_MetadataRead);
    }
    return ZVI_STS_Success;
}

ZVStatus Jpeg2000ReaderSource::openStream(std::unique_ptr<ZVIOStreamInf>* stream) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!stream_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    *stream = stream_->duplicate();
    return *stream ? ZVI_STS_Success : zvReportStatus(ZVI_STS_J2K_ReadError);
}

ZVStatus Jpeg2000ReaderSource::readUUIDBox(const uint8_t id[16], std::vector<uint8_t>* data) {
    if (id == nullptr || data == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    data->clear();
    // Answers without opening the input, since a bare codestream has no boxes to search.
    if (!isFamily_) {
        return ZVI_STS_J2K_UUIDNotFound;
    }
    ZVStatus status = openInput();
    if (status == ZVI_STS_Success) {
        status = zvFindUUIDBox(stream_.get(), structure_, id, data);
    }
    closeInput();
    return status;
}

ZVStatus Jpeg2000ReaderSource::copyUUIDBoxToStream(const uint8_t id[16], ZVIOStreamInf* out) {
    if (out == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    std::vector<uint8_t> data;
    // A null id is caught in there, so it needs no check of its own here.
    if (ZVStatus status = readUUIDBox(id, &data); status != ZVI_STS_Success) {
        return status;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const auto count =
            static_cast<uint32_t>(std::min<std::size_t>(data.size() - done, UINT32_MAX));
        // A short write ends the copy, and bytes already accepted by out stay there.
        if (out->write(data.data() + done, count) != count) {
            const int32_t error = out->getLastError();
            // A last error of 0 would read as success, hence the general failure code in its
            // place.
            return zvReportStatus(error != 0 ? error : ZVI_STS_Failure);
        }
        done += count;
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
