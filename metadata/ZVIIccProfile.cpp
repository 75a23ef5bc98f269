/*
 * Reads an ICC profile from a stream into memory and wraps the handle that Little CMS opens on
 * those bytes. The constructor is private, so objects come from the factory function; each then
 * owns its handle and closes it on destruction. A failure to read, allocate or parse gives null.
 */
#include "metadata/ZVIIccProfile.h"

#include "support/ZVIOStreamUtils.h"

#include <lcms2.h>

#include <new>
#include <vector>

namespace Zenvarlabs {

ZVIIccProfile::~ZVIIccProfile() {
    if (handle_ != nullptr) {
        cmsCloseProfile(static_cast<cmsHPROFILE>(handle_));
    }
}

std::string ZVIIccProfile::description() const {
    char text[256] = {};
    // The returned size counts the terminating NUL, so 1 means an empty text and 0 a failed
    // lookup.
    if (cmsGetProfileInfoASCII(static_cast<cmsHPROFILE>(handle_), cmsInfoDescription, "en", "US",
                               text, sizeof text) <= 1) {
        return {};
    }
    return text;
}

std::unique_ptr<ZVIIccProfile> zvIccProfileFromStream(ZVIOStreamInf* stream) {
    if (stream == nullptr || (!stream->isOpen() && stream->open() != 0)) {
        return nullptr;
    }
    const int64_t size = zvStreamGetSize(stream);
    // A profile header alone is 128 bytes.
    if (size < 128 || size > INT32_MAX) {
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const int64_t position = stream->tell();
    const bool read = stream->seek(0, ZVIO_SEEK_START) == 0 &&
                      stream->read(bytes.data(), static_cast<uint32_t>(size)) == size;
    if (position >= 0) {
        // The profile is in memory now; putting the caller's position back is a courtesy.
        (void)stream->seek(position, ZVIO_SEEK_START);
    }
    if (!read) {
        return nullptr;
    }
    // Opening for reading makes lcms2 copy the block, so bytes may be freed when this function
    // returns.
    cmsHPROFILE handle = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(size));
    if (handle == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ZVIIccProfile> profile(new (std::nothrow) ZVIIccProfile(handle));
    if (!profile) {
        // No object took the handle, so it has to be closed here.
        cmsCloseProfile(handle);
    }
    return profile;
}

} // namespace Zenvarlabs
