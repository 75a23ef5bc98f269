/*
 * Finds, reads and writes world files, small texts of six numbers that place an image on a map.
 * Reading takes the first candidate name that exists, loads its text whole and parses it; writing
 * formats the values and then replaces one target file. When the name is derived, both directions
 * go through getExtension, so a file is written under the spelling that reading tries first.
 */
#include "core/ZVIWorldFile.h"

#include "support/ZVFileReplacement.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStringUtils.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

namespace Zenvarlabs {

namespace {

bool isUpperAscii(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isAscii(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return static_cast<unsigned char>(c) < 0x80;
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One number as the C library's "%lf" reads it in the C locale: optional
// sign, decimal or exponent form, inf and nan.
bool parseNumber(std::string_view text, std::size_t* pos, double* value) {
    std::size_t at = *pos;
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    // std::from_chars takes a minus but no plus, so a plus is skipped here. The check after it
    // keeps "+-5" from being read as -5.
    if (at < text.size() && text[at] == '+') {
        ++at;
        if (at < text.size() && text[at] == '-') {
            return false;
        }
    }
    const char* begin = text.data() + at;
    // The decimal sign is a point whatever the locale: "1,5" yields 1, and the next call fails at
    // the comma. A number out of double's range is an error too. The position moves on only after
    // a success, so the six calls of parse continue where the last one stopped.
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), *value);
    if (error != std::errc()) {
        return false;
    }
    *pos = static_cast<std::size_t>(end - text.data());
    return true;
}

[[nodiscard]] ZVStatus collectCandidates(const ZVFileSpec& image, std::vector<ZVFileSpec>* names) {
    char extension[4];
    ZVStatus status = ZVIWorldFile::getExtension(image, extension);
    if (status != ZVI_STS_Success) {
        return status;
    }
    names->clear();
    // The derived spelling goes first, then lower and upper case. For "Tif" that is Tfw, tfw and
    // TFW; for "tif" the second repeats the first and is dropped. A name equal to the image's own
    // is dropped as well, so the image is not taken for its own world file.
    for (const std::string& spelling :
         {std::string(extension), zvToLower(extension), zvToUpper(extension)}) {
        ZVFileSpec name = image.replaceExtension(spelling.c_str());
        bool seen = name == image;
        for (const ZVFileSpec& earlier : *names) {
            seen = seen || earlier == name;
        }
        if (!seen) {
            names->push_back(std::move(name));
        }
    }
    return ZVI_STS_Success;
}

} // namespace

ZVStatus ZVIWorldFile::getExtension(const ZVFileSpec& image, char* extension) {
    if (extension == nullptr) {
        return zvReportStatus(ZVI_STS_Core_WorldFileName);
    }
    const char* imageExtension = image.getExtension();
    const std::size_t length = imageExtension == nullptr ? 0 : std::strlen(imageExtension);
    // An extension of one character or none has no first and last letter to combine. The four
    // bytes copied include the terminator, so the caller's array must hold at least four.
    if (length < 2) {
        std::memcpy(extension, "xxx", 4);
        return ZVI_STS_Success;
    }
    const char first = imageExtension[0];
    const char last = imageExtension[length - 1];
    // A byte outside ASCII may be part of a longer UTF-8 character, and taking it alone would give
    // a broken name.
    if (!isAscii(first) || !isAscii(last)) {
        return zvReportStatus(ZVI_STS_Core_WorldFileName);
    }
    // First and last character plus a w: "tif" gives tfw, "TIF" gives TFW. The W is upper case
    // only when both are upper-case letters, so "JP2" gives J2w, its 2 being no letter.
    extension[0] = first;
    extension[1] = last;
    extension[2] = isUpperAscii(first) && isUpperAscii(last) ? 'W' : 'w';
    extension[3] = '\0';
    return ZVI_STS_Success;
}

ZVStatus ZVIWorldFile::deriveName(const ZVFileSpec& image, ZVFileSpec* worldFile) {
    char extension[4];
    ZVStatus status = getExtension(image, extension);
    if (status != ZVI_STS_Success) {
        return status;
    }
    try {
        ZVFileSpec name = image.replaceExtension(extension);
        // An image already ending in tfw derives its own name. That is refused here, since writing
        // to it would replace the image.
        if (name == image) {
            return zvReportStatus(ZVI_STS_Core_WorldFileName);
        }
        *worldFile = std::move(name);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIWorldFile::candidateNames(const ZVFileSpec& image, std::vector<ZVFileSpec>* names) {
    try {
        return collectCandidates(image, names);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus ZVIWorldFile::parse(std::string_view text, ZVIWorldFileValues* values) {
    // The numbers are gathered first, so the caller's values stay untouched when fewer than six
    // can be read. Text after the sixth is ignored.
    double numbers[6];
    std::size_t pos = 0;
    for (double& number : numbers) {
        if (!parseNumber(text, &pos, &number)) {
            return zvReportStatus(ZVI_STS_Core_ErrorReadingFile);
        }
    }
    *values =
        ZVIWorldFileValues{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
    return ZVI_STS_Success;
}

std::string ZVIWorldFile::format(const ZVIWorldFileValues& values) {
    std::string text;
    // A world file has no labels: a value is known only by its line, so this order must not
    // change.
    for (const double value :
         {values.xRes, values.yRot, values.xRot, values.yRes, values.x, values.y}) {
        text += zvDoubleToString(value, 15);
        text += '\n';
    }
    return text;
}

ZVStatus ZVIWorldFile::readText(ZVIOStreamInf* stream, std::string* text) {
    if (stream == nullptr || text == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // The size is what lies between the current position and the end. The stream is then set back,
    // so the read starts where the caller left it.
    const int64_t start = stream->tell();
    if (start < 0 || stream->seek(0, ZVIO_SEEK_END) != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_Core_ErrorReadingFile);
    }
    const int64_t end = stream->tell();
    if (stream->seek(start, ZVIO_SEEK_START) != ZVI_STS_Success || end < start ||
        static_cast<uint64_t>(end - start) > kMaxBytes) {
        return zvReportStatus(ZVI_STS_Core_ErrorReadingFile);
    }
    // The narrowing comes after the checks above, which rule out a negative size and one over
    // kMaxBytes.
    const auto size = static_cast<uint32_t>(end - start);
    try {
        text->assign(size, '\0');
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // A short read counts as a failure and leaves no partial text. The stream may have no error of
    // its own then, hence the general code as a fallback. An empty file passes here and fails
    // later in parse.
    if (size != 0 && stream->read(text->data(), size) != size) {
        const ZVStatus streamStatus = stream->getLastError();
        text->clear();
        return zvReportStatus(streamStatus != ZVI_STS_Success ? streamStatus
                                                              : ZVI_STS_Core_ErrorReadingFile);
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIWorldFile::read(const ZVFileSpec& spec, bool deriveName, bool* found,
                            ZVIWorldFileValues* values) {
    if (found == nullptr || values == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *found = false;
    const ZVFileSpec* worldFile = nullptr;
    // Declared outside the branch because worldFile may point into it until the stream is
    // initialised.
    std::vector<ZVFileSpec> names;
    if (deriveName) {
        ZVStatus status = candidateNames(spec, &names);
        if (status != ZVI_STS_Success) {
            return status;
        }
        for (const ZVFileSpec& name : names) {
            if (name.exists() && !name.isDirectory()) {
                worldFile = &name;
                break;
            }
        }
    } else if (spec.exists() && !spec.isDirectory()) {
        worldFile = &spec;
    }
    // No world file is not an error: the status is success and found stays false.
    if (worldFile == nullptr) {
        return ZVI_STS_Success;
    }

    ZVIOFileStream stream;
    if (stream.initialize(*worldFile, "rb") != ZVI_STS_Success ||
        stream.open() != ZVI_STS_Success) {
        *found = true;
        return zvReportStatus(ZVI_STS_Core_ErrorReadingFile);
    }
    std::string text;
    ZVStatus status = readText(&stream, &text);
    // The text is read: closing a file read from loses nothing.
    (void)stream.close();
    if (status != ZVI_STS_Success) {
        return status;
    }
    *found = true;
    return parse(text, values);
}

ZVStatus ZVIWorldFile::write(const ZVFileSpec& spec, bool deriveName,
                             const ZVIWorldFileValues& values) {
    ZVFileSpec derived;
    if (deriveName) {
        // The class name is needed because the bool parameter deriveName hides the method.
        ZVStatus status = ZVIWorldFile::deriveName(spec, &derived);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    const ZVFileSpec& target = deriveName ? derived : spec;
    std::string text;
    try {
        // Formatting comes before the target is touched, so a failure here leaves an existing
        // world file as it was.
        text = format(values);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    // Written whole before it takes the place of a world file that is there.
    std::string reason;
    if (zvReplaceFileContent(target, text.data(), text.size(), &reason) != 0) {
        return zvReportFileFailure(ZVI_STS_Core_ErrorWritingFile, target.getPath(),
                                   reason.empty() ? nullptr : reason.c_str());
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
