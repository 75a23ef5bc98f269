/*
 * Holds the identification texts with their defaults and guards their widths. The three field
 * groups are built from FixedText members, and their setters hand the text to FixedText::set,
 * which either replaces it whole or leaves the old one.
 */
#include "nitf/NitfIdentFields.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstring>
#include <new>

namespace Zenvarlabs::Nitf {

// A null initial text gives width blanks. An initial text is not measured, so it must have the
// right length itself. A secondWidth of 0 means there is no second width.
FixedText::FixedText(uint32_t width, const char* initial, uint32_t secondWidth)
    : width_(width), secondWidth_(secondWidth),
      text_(initial != nullptr ? std::string(initial) : std::string(width, ' ')) {}

// The length is counted up to the first NUL, so a 10-character field with a NUL at its fifth place
// counts as 4 and is refused.
int32_t FixedText::set(const char* text) {
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (text == nullptr || (length != width_ && (secondWidth_ == 0 || length != secondWidth_))) {
        return zvReportStatus(ZVI_STS_NITF_BadString);
    }
    try {
        // A failed assign leaves the old text in place.
        text_.assign(text, length);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// The originator name starts as 27 blanks and also takes 24 characters.
FileIdentFields::FileIdentFields()
    : ostaid_(10, "Zenvarlabs"), fdt_(14, "20040930121020"), ftitle_(80, nullptr),
      oname_(27, nullptr, 24), ophone_(18, nullptr) {}

namespace {
constexpr const char* kImageDate = "20040930121019";
} // namespace

// FixedText has no default constructor, so the nine comments are spelled out; kMaxComments must
// change with them.
ImageIdentFields::ImageIdentFields()
    : iid1_(10, "0000000000"), idatim_(14, kImageDate), tgtid_(17, nullptr), iid2_(80, nullptr),
      isorce_(42, nullptr), icom_{FixedText(80, nullptr), FixedText(80, nullptr),
                                  FixedText(80, nullptr), FixedText(80, nullptr),
                                  FixedText(80, nullptr), FixedText(80, nullptr),
                                  FixedText(80, nullptr), FixedText(80, nullptr),
                                  FixedText(80, nullptr)} {}

// The bound is the capacity, not the comment count, so an unused comment reads as blanks.
const char* ImageIdentFields::getComment(int32_t index) const {
    if (index < 0 || index >= kMaxComments) {
        return nullptr;
    }
    return icom_[static_cast<std::size_t>(index)].get();
}

int32_t ImageIdentFields::setComment(int32_t index, const char* text) {
    if (index < 0 || index >= kMaxComments) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    return icom_[static_cast<std::size_t>(index)].set(text);
}

TextIdentFields::TextIdentFields()
    : textid_(7, nullptr), txtdt_(14, kImageDate), txtitl_(80, nullptr) {}

} // namespace Zenvarlabs::Nitf
