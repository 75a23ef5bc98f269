#include "support/ZVStatus.h"

#include "support/ZVStatusData.h"
#include "support/ZVStatusTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Zenvarlabs {

namespace {

constexpr const char* kUnknownStatus = "unknown status";

// Appends to a fixed buffer, dropping whatever does not fit. A cut never
// splits a UTF-8 sequence, so the result stays valid text.
class BoundedText {
public:
    BoundedText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {
        buffer_[0] = '\0';
    }

    void append(std::string_view text) {
        if (full_) {
            return;
        }
        std::size_t room = capacity_ - 1 - length_;
        std::size_t n = text.size();
        if (n > room) {
            n = room;
            // Step back over UTF-8 continuation bytes so the cut lands on a lead byte.
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
                --n;
            }
            full_ = true;
        }
        std::memcpy(buffer_ + length_, text.data(), n);
        length_ += n;
        buffer_[length_] = '\0';
    }

    void append(char c) { append(std::string_view(&c, 1)); }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool full_ = false;
};

bool isParameterLetter(char c) {
    return c == 'F' || c == 'd' || c == 'f' || c == 's' || c == 'u';
}

// Copies the message, replacing each placeholder by the next parameter of the
// thread's record; a placeholder without a parameter stays as written.
void fillPlaceholders(BoundedText& out, const char* message) {
    for (const char* p = message; *p != '\0'; ++p) {
        if (*p != '%') {
            out.append(*p);
            continue;
        }
        const char marked = *++p;
        if (marked == '\0') {
            break; // a trailing '%' is dropped
        }
        if (!isParameterLetter(marked)) {
            out.append(marked);
            continue;
        }
        char* parameter = nullptr;
        if (zvStatusDataNextString(&parameter) == ZVI_STS_Success && parameter != nullptr) {
            out.append(parameter);
            delete[] parameter;
        } else {
            out.append('%');
            out.append(marked);
        }
    }
}

} // namespace

const char* zvStatusText(int32_t code) {
    const std::span<const ZVStatusTableRow> rows = zvStatusTableRows();
    const auto row =
        std::lower_bound(rows.begin(), rows.end(), code,
                         [](const ZVStatusTableRow& r, int32_t wanted) { return r.code < wanted; });
    if (row != rows.end() && row->code == code) {
        return row->message;
    }
    return kUnknownStatus;
}

const char* zvStatusMessage(int32_t code) {
    thread_local char buffer[kZVStatusMessageBufferSize];
    BoundedText out(buffer, sizeof(buffer));

    char suffix[24];
    std::snprintf(suffix, sizeof(suffix), " [%d]", static_cast<int>(code));

    const char* message = zvStatusText(code);
    int32_t recordCode = 0;
    if (zvStatusDataGetCode(&recordCode) != ZVI_STS_Success || recordCode != code) {
        out.append(message);
        out.append(suffix);
        return buffer;
    }

    fillPlaceholders(out, message);
    out.append(suffix);

    const char* source = nullptr;
    if (zvStatusDataGetSource(&source) == ZVI_STS_Success && source != nullptr && *source != '\0') {
        out.append(" (");
        out.append(source);
        out.append(")");
    }
    return buffer;
}

} // namespace Zenvarlabs
