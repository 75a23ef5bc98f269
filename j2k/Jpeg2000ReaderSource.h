// The input of the JPEG 2000 readers: a JP2-family file (JP2, JPX) or a bare
// codestream on one stream, recognised and parsed once. It counts the
// codestreams, lists the top-level boxes, finds the program's UUID boxes and
// hands each codestream reader a stream of its own over the same bytes (a
// duplicate of the input stream), so readers of different codestreams do not
// move each other's position.
//
//     Jpeg2000ReaderSource source;
//     if (source.initialize(spec, true) == ZVI_STS_Success) ...
#pragma once

#include "core/ZVISideFiles.h"
#include "j2k/J2KBoxParser.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {

class Jpeg2000ReaderSource {
public:
    Jpeg2000ReaderSource() = default;
    ~Jpeg2000ReaderSource();
    Jpeg2000ReaderSource(const Jpeg2000ReaderSource&) = delete;
    Jpeg2000ReaderSource& operator=(const Jpeg2000ReaderSource&) = delete;

    // Opens the file: 50950 when it does not exist, 50951 when it cannot be
    // read, 50952 when it is no JPEG 2000 file. Where sideFiles allows it, a
    // world file beside the input is remembered (see getWorldFileImage).
    [[nodiscard]] ZVStatus initialize(const ZVFileSpec& spec, ZVISideFileUse sideFiles);
    // The same on a stream (taken) named `name` in messages; no world file.
    [[nodiscard]] ZVStatus initializeFromStream(std::unique_ptr<ZVIOStreamInf> stream,
                                                const char* name);

    // The input's name for messages.
    const char* getID() const { return name_.c_str(); }
    uint64_t getSize() const { return size_; }
    bool isFamilyFile() const { return isFamily_; }
    uint32_t getNumCodestreams() const;
    // The parsed boxes (empty for a bare codestream).
    const J2KFileStructure& getStructure() const { return structure_; }
    // The image whose world file applies, or null when there is none.
    const ZVFileSpec* getWorldFileImage() const {
        return worldFileImage_ ? &*worldFileImage_ : nullptr;
    }

    // The top-level boxes after the signature, in file order.
    uint32_t getNumBoxes() const { return static_cast<uint32_t>(topLevel_.size()); }
    const J2KBox* getBox(uint32_t index) const;
    // Sub-boxes of a super-box (a box of getStructure()), in file order.
    std::vector<const J2KBox*> getChildren(const J2KBox& box) const;
    // Contents of a box; 50910 when they cannot be read, 8 out of memory.
    [[nodiscard]] ZVStatus readBoxContents(const J2KBox& box, std::vector<uint8_t>* contents);
    // The whole box, header included, as it stands in the file.
    [[nodiscard]] ZVStatus readWholeBox(const J2KBox& box, std::vector<uint8_t>* bytes);

    // A new stream over the input for one reader (closed or open).
    [[nodiscard]] ZVStatus openStream(std::unique_ptr<ZVIOStreamInf>* stream);

    // The contents after the identifier of the first top-level UUID box with
    // that identifier: 50911 when there is none, 50910 when it cannot be read.
    [[nodiscard]] ZVStatus readUUIDBox(const uint8_t id[16], std::vector<uint8_t>* data);
    // The same, written to the caller's stream (its last error on a short
    // write).
    [[nodiscard]] ZVStatus copyUUIDBoxToStream(const uint8_t id[16], ZVIOStreamInf* out);

private:
    [[nodiscard]] ZVStatus setUp();
    [[nodiscard]] ZVStatus openInput();
    void closeInput();

    std::unique_ptr<ZVIOStreamInf> stream_;
    std::string name_;
    uint64_t size_ = 0;
    bool isFamily_ = false;
    J2KFileStructure structure_;
    std::vector<std::size_t> topLevel_;
    std::optional<ZVFileSpec> worldFileImage_;
};

} // namespace Zenvarlabs
