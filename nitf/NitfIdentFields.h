// Identification fields of the file header, the image subheader and the text
// subheader. Each text field holds exactly its width; a setter refuses any
// other length with 51223 "badly formed string" and keeps the old text, so a
// field read with a NUL byte in it reports its default.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Zenvarlabs::Nitf {

// A text field of one fixed width (or, with secondWidth, one of two).
class FixedText {
public:
    FixedText(uint32_t width, const char* initial, uint32_t secondWidth = 0);
    // 51223 when strlen(text) is not the width; 8 out of memory.
    [[nodiscard]] int32_t set(const char* text);
    const char* get() const { return text_.c_str(); }
    const std::string& str() const { return text_; }

private:
    uint32_t width_;
    uint32_t secondWidth_;
    std::string text_;
};

class FileIdentFields {
public:
    FileIdentFields();
    const char* getStationId() const { return ostaid_.get(); }
    const char* getDateTime() const { return fdt_.get(); }
    const char* getTitle() const { return ftitle_.get(); }
    const char* getOriginatorName() const { return oname_.get(); }
    const char* getOriginatorPhone() const { return ophone_.get(); }
    [[nodiscard]] int32_t setStationId(const char* text) { return ostaid_.set(text); }
    [[nodiscard]] int32_t setDateTime(const char* text) { return fdt_.set(text); }
    [[nodiscard]] int32_t setTitle(const char* text) { return ftitle_.set(text); }
    // 24 or 27 characters.
    [[nodiscard]] int32_t setOriginatorName(const char* text) { return oname_.set(text); }
    [[nodiscard]] int32_t setOriginatorPhone(const char* text) { return ophone_.set(text); }

private:
    FixedText ostaid_;
    FixedText fdt_;
    FixedText ftitle_;
    FixedText oname_;
    FixedText ophone_;
};

class ImageIdentFields {
public:
    static constexpr int32_t kMaxComments = 9;

    ImageIdentFields();
    const char* getImageId() const { return iid1_.get(); }
    const char* getDateTime() const { return idatim_.get(); }
    const char* getTargetId() const { return tgtid_.get(); }
    const char* getTitle() const { return iid2_.get(); }
    const char* getSource() const { return isorce_.get(); }
    [[nodiscard]] int32_t getNumComments() const { return nicom_; }
    // Null outside 0 .. 8.
    const char* getComment(int32_t index) const;
    [[nodiscard]] int32_t setImageId(const char* text) { return iid1_.set(text); }
    [[nodiscard]] int32_t setDateTime(const char* text) { return idatim_.set(text); }
    [[nodiscard]] int32_t setTargetId(const char* text) { return tgtid_.set(text); }
    [[nodiscard]] int32_t setTitle(const char* text) { return iid2_.set(text); }
    [[nodiscard]] int32_t setSource(const char* text) { return isorce_.set(text); }
    void setNumComments(int32_t count) { nicom_ = count; }
    // 3 for an index outside 0 .. 8.
    [[nodiscard]] int32_t setComment(int32_t index, const char* text);

private:
    FixedText iid1_;
    FixedText idatim_;
    FixedText tgtid_;
    FixedText iid2_;
    FixedText isorce_;
    int32_t nicom_ = 0;
    std::array<FixedText, kMaxComments> icom_;
};

class TextIdentFields {
public:
    TextIdentFields();
    const char* getTextId() const { return textid_.get(); }
    const char* getDateTime() const { return txtdt_.get(); }
    const char* getTitle() const { return txtitl_.get(); }
    [[nodiscard]] int32_t setTextId(const char* text) { return textid_.set(text); }
    [[nodiscard]] int32_t setDateTime(const char* text) { return txtdt_.set(text); }
    [[nodiscard]] int32_t setTitle(const char* text) { return txtitl_.set(text); }

private:
    FixedText textid_;
    FixedText txtdt_;
    FixedText txtitl_;
};

} // namespace Zenvarlabs::Nitf
