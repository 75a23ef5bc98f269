// The tag listing of an ICC profile in the information report: per tag its
// signature's name, its type's name and a short description of its value.
#pragma once

#include <string>

namespace Zenvarlabs {

class ZVIIccProfile;

// "  Tag:  <tag name> (<type name>)\n<description>\n" for every tag of the
// profile in the order of its tag table, read from the profile's own bytes
// (a tag whose bytes leave the profile is left out). Names are the ICC names
// ("mediaWhitePointTag", "XYZType"); a signature without a name prints as its
// four characters in quotes. Texts are read through Little CMS for the tags
// it knows, "(unreadable)" for others. Text read from the profile has its
// control bytes made visible.
std::string zvDescribeIccTags(const ZVIIccProfile& profile);

} // namespace Zenvarlabs
