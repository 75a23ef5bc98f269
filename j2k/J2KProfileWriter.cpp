/*
 * Turns a set of coding parameters into an XML profile, sent to an open stream or put in a named
 * file. The values come from the caller or, for writeProfile, from a parsed codestream through
 * fromCodestream. The stream form of write sends the opening, header, codestream, extras and
 * closing tag in that order and stops at the first status that is not success. The file form runs
 * the stream form into memory, then replaces the file's content with the result. The calls share
 * no state, so the status returned is what carries a failure from one part to the next.
 */
#include "j2k/J2KProfileWriter.h"

#include "j2k/JPCReader.h"
#include "support/ZVFileReplacement.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <charconv>
#include <new>

namespace Zenvarlabs {

namespace {

// A profile's size, about: the first block of the memory it is made in.
constexpr uint32_t kProfileBytes = 1024;

// Document text is assembled per part and written in one piece.
class Text {
public:
    Text& operator<<(const char* text) {
        text_ += text;
        return *this;
    }
    Text& operator<<(const std::string& text) {
        text_ += text;
        return *this;
    }
    // Integers and the ratio are formatted without the process locale.
    Text& number(int64_t value) {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
        // can't run out of room and its error code need not be read. It writes no terminating
        // zero, which is why the text is appended up to result.ptr.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, result.ptr);
        return *this;
    }
    // As printf's %f: six decimals.
    Text& fixed(float value) {
        // The largest finite float has 39 digits before the point; with a sign, the point and six
        // decimals that makes 47 characters, so 64 hold any value.
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value),
                                          std::chars_format::fixed, 6);
        text_.append(buffer, result.ptr);
        return *this;
    }
    [[nodiscard]] ZVStatus writeTo(ZVIOStreamInf* stream) const {
        // The stream is given a 32-bit count. Without this check the cast below would cut a longer
        // text to its length modulo 2^32, and the write would pass as complete.
        if (text_.size() > UINT32_MAX) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        const auto count = static_cast<uint32_t>(text_.size());
        // Empty text succeeds without touching the stream. A short write counts as a failure, and
        // the bytes already taken stay in the stream.
        if (count != 0 && stream->write(text_.data(), count) != count) {
            const int32_t error = stream->getLastError();
            // A last error of 1 or below is replaced by the general failure, so a failed write
            // can't return a zero status.
            return zvReportStatus(error > 1 ? error : ZVI_STS_Failure);
        }
        return ZVI_STS_Success;
    }

private:
    std::string text_;
};

// A null result is how writeCodestream learns that the order is unknown, so a new order needs its
// case here before it can be written.
const char* orderName(int32_t order) {
    switch (order) {
    case ZV_PROFILE_LRCP:
        return "LRCP";
    case ZV_PROFILE_RLCP:
        return "RLCP";
    case ZV_PROFILE_RPCL:
        return "RPCL";
    case ZV_PROFILE_PCRL:
        return "PCRL";
    case ZV_PROFILE_CPRL:
        return "CPRL";
    default:
        return nullptr;
    }
}

const char* truth(bool value) {
    return value ? "true" : "false";
}

// A three-line element holding one value line.
void element(Text& text, const char* name, const std::string& value) {
    // The value goes in as it stands. Callers pass numbers and truth words; free text would have
    // to go through escape first.
    text << "    <" << name << ">\n      " << value << "\n    </" << name << ">\n";
}

std::string numberText(int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Guards the writes: allocation failures become status 8.
template <typename Body>
[[nodiscard]] ZVStatus guarded(Body&& body) {
    try {
        // The body builds its text in here too, so a string that can't grow ends as a status
        // instead of an exception reaching the caller. Exceptions of other types still pass
        // through.
        return body();
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace

// Each input character is looked at once, so the ampersands put in by the replacements are not
// escaped again. The five characters are ASCII, and the bytes of a multi-byte UTF-8 character pass
// through unchanged.
std::string Jp2ProfileWriter::escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

J2KProfileValues Jp2ProfileWriter::fromCodestream(const J2KCodestreamInfo& info, uint32_t layers) {
    J2KProfileValues values;
    values.levels = static_cast<int32_t>(info.numLevels);
    values.layers = static_cast<int32_t>(layers);
    // The codestream lists precincts lowest resolution first.
    for (std::size_t i = info.precinctWidths.size(); i-- > 0;) {
        // Widths of 128, 256, 256 come out as 256, 256, 128. The loop counts by the widths and
        // reads the heights at the same index, so info must hold at least as many heights.
        values.precinctWidths.push_back(static_cast<int32_t>(info.precinctWidths[i]));
        values.precinctHeights.push_back(static_cast<int32_t>(info.precinctHeights[i]));
    }
    // The profile's order numbers lie one above the codestream's: a progression of 2 becomes 3.
    // orderName expects the raised number.
    values.progressionOrder = info.progression + 1;
    values.codeblockWidth = static_cast<int32_t>(info.codeblockWidth);
    values.codeblockHeight = static_cast<int32_t>(info.codeblockHeight);
    values.wavelet97 = info.usesWavelet97;
    values.ycc = info.usesColorTransform;
    return values;
}

ZVStatus Jp2ProfileWriter::writeHeader(ZVIOStreamInf* stream, const J2KProfileValues& values) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    return guarded([&]() {
        Text text;
        text << "  <Header>\n";
        // An absent name or description leaves its element out, while one that is present but
        // empty still gets an element with a blank value.
        if (values.name) {
            text << "  <name>\n    " << escape(*values.name) << "\n  </name>\n";
        }
        if (values.description) {
            text << "  <description>\n    " << escape(*values.description)
                 << "\n  </description>\n";
        }
        text << "  </Header>\n";
        return text.writeTo(stream);
    });
}

ZVStatus Jp2ProfileWriter::writeCodestream(ZVIOStreamInf* stream, const J2KProfileValues& values) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    return guarded([&]() {
        Text text;
        text << "  <Codestream>\n";
        element(text, "layers", numberText(values.layers));
        element(text, "levels", numberText(values.levels));
        // Both sides must be positive; with either at zero or below the element is left out.
        if (values.tileWidth > 0 && values.tileHeight > 0) {
            element(text, "tileSize",
                    numberText(values.tileWidth) + " " + numberText(values.tileHeight));
        }
        // Sizes are written in pairs, so surplus entries of the longer list are dropped: three
        // widths and two heights give two pairs.
        const std::size_t precincts =
            std::min(values.precinctWidths.size(), values.precinctHeights.size());
        if (precincts > 0) {
            text << "    <precinctSize>\n      ";
            for (std::size_t i = 0; i < precincts; ++i) {
                text.number(values.precinctWidths[i]) << " ";
                text.number(values.precinctHeights[i]) << "  ";
            }
            text << "\n    </precinctSize>\n";
        }
        text << "    <progressionOrder>\n";
        const char* order = orderName(values.progressionOrder);
        if (order == nullptr) {
            // What was assembled so far is written, then the order refused.
            if (ZVStatus status = text.writeTo(stream); status != ZVI_STS_Success) {
                return status;
            }
            return zvReportStatus(ZVI_STS_J2K_BadProgressionOrder);
        }
        text << "      " << order << "\n    </progressionOrder>\n";
        element(text, "codeblockSize",
                numberText(values.codeblockWidth) + " " + numberText(values.codeblockHeight));
        // This tests whether the setting is known, not what it is: a known false is written as
        // false, and a known tlmMarkers of 0 as 0.
        if (values.pltMarkers) {
            element(text, "pltMarkers", truth(*values.pltMarkers));
        } else {
            text << "    <!-- pltMarkers setting unknown -->\n";
        }
        if (values.tlmMarkers) {
            element(text, "tlmMarkers", numberText(*values.tlmMarkers));
        } else {
            text << "    <!-- tlmMarkers setting unknown -->\n";
        }
        element(text, "wavelet97", truth(values.wavelet97));
        element(text, "ycc", truth(values.ycc));
        // The letters come in the order R, C, L whichever flags are set, so the flags for L and R
        // together give RL.
        if (values.tilePartFlags != 0) {
            text << "    <tilePart>\n      ";
            if (values.tilePartFlags & kProfileTilePartR) {
                text << "R";
            }
            if (values.tilePartFlags & kProfileTilePartC) {
                text << "C";
            }
            if (values.tilePartFlags & kProfileTilePartL) {
                text << "L";
            }
            text << "\n    </tilePart>\n";
        }
        text << "  </Codestream>\n";
        return text.writeTo(stream);
    });
}

ZVStatus Jp2ProfileWriter::writeExtras(ZVIOStreamInf* stream, const J2KProfileValues& values) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    return guarded([&]() {
        Text text;
        text << "  <Extras>\n";
        // A ratio of exactly zero is left out; 12.5 is written as 12.500000.
        if (values.compressionRatio != 0.0f) {
            text << "    <compressionRatio>\n      ";
            text.fixed(values.compressionRatio) << "\n    </compressionRatio>\n";
        }
        if (values.flushPeriod != 0) {
            element(text, "flushPeriod", numberText(values.flushPeriod));
        }
        text << "  </Extras>\n";
        return text.writeTo(stream);
    });
}

// Parts written before a failure stay in the stream. After a refused order neither the extras nor
// the closing tag follows, so the text ends inside the codestream part.
ZVStatus Jp2ProfileWriter::write(ZVIOStreamInf* stream, const J2KProfileValues& values) {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    ZVStatus status = guarded([&]() {
        Text text;
        text << "<?xml version=\"1.0\"?>\n<Jp2Profile version=\"1.0\">\n";
        return text.writeTo(stream);
    });
    if (status == ZVI_STS_Success) {
        status = writeHeader(stream, values);
    }
    if (status == ZVI_STS_Success) {
        status = writeCodestream(stream, values);
    }
    if (status == ZVI_STS_Success) {
        status = writeExtras(stream, values);
    }
    if (status == ZVI_STS_Success) {
        status = guarded([&]() {
            Text text;
            text << "</Jp2Profile>\n";
            return text.writeTo(stream);
        });
    }
    return status;
}

// The document is made in memory and put in place whole, as side files
// are: a write that fails (a full disk, a file size limit) names the file and
// its cause, and leaves no part of a profile, and a profile that was there as
// it was.
ZVStatus Jp2ProfileWriter::write(const ZVFileSpec& file, const J2KProfileValues& values) {
    ZVIODynamicMemStream document;
    ZVStatus status = document.initialize(kProfileBytes, 2.0f);
    if (status == ZVI_STS_Success) {
        status = document.open();
    }
    // When the memory stream can't be set up, its status is carried over here, so the check below
    // returns before the file is touched.
    ZVStatus written = status;
    if (status == ZVI_STS_Success) {
        written = write(&document, values);
    }
    // An unknown order leaves the document up to the order's opening tag.
    if (written != ZVI_STS_Success && written != ZVI_STS_J2K_BadProgressionOrder) {
        return written;
    }
    std::string reason;
    if (zvReplaceFileContent(file, document.getData(), document.getSize(), &reason) !=
        ZVI_STS_Success) {
        // The caller gets this one code whatever made the replacement fail; the cause itself goes
        // along as the source text when there is one.
        zvStatusDataReset(ZVI_STS_J2K_CannotWriteFile);
        zvStatusDataAddFileSpec(file);
        zvStatusDataEnd();
        if (!reason.empty()) {
            zvStatusDataSetSource(ZVI_STS_J2K_CannotWriteFile, reason.c_str());
        }
        return ZVI_STS_J2K_CannotWriteFile;
    }
    // After a refused order the file has been replaced with the partial document, yet the refusal
    // is still returned, so a status other than success doesn't mean that the file is unchanged.
    return written;
}

// The codestream reader's profile: defined here so the writer's code stays
// in one place.
ZVStatus JPCReader::writeProfile(const ZVFileSpec& file) const {
    return Jp2ProfileWriter::write(
        file, Jp2ProfileWriter::fromCodestream(codestream_.info(), numLayers_));
}

} // namespace Zenvarlabs
