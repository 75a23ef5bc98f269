// ICC profiles read from the project's streams through Little CMS 2.
#pragma once

#include "support/ZVIOStream.h"

#include <memory>
#include <string>

namespace Zenvarlabs {

// One parsed profile; the lcms2 handle is closed with the object.
class ZVIIccProfile {
public:
    ~ZVIIccProfile();
    ZVIIccProfile(const ZVIIccProfile&) = delete;
    ZVIIccProfile& operator=(const ZVIIccProfile&) = delete;

    // The lcms2 profile handle (cmsHPROFILE).
    void* handle() const { return handle_; }
    // The 'desc' text; empty when the profile has none.
    std::string description() const;

private:
    friend std::unique_ptr<ZVIIccProfile> zvIccProfileFromStream(ZVIOStreamInf* stream);
    explicit ZVIIccProfile(void* handle) : handle_(handle) {}
    void* handle_;
};

// Parses the whole stream (opened when it is closed, read from its start) as
// an ICC profile; null when it cannot be read or parsed. The stream stays the
// caller's.
std::unique_ptr<ZVIIccProfile> zvIccProfileFromStream(ZVIOStreamInf* stream);

} // namespace Zenvarlabs
