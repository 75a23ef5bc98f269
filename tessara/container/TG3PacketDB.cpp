/*
 * Reads and writes the 8-byte header at the front of a container file, hands the packets after it
 * to the DB base class, and creates the keys and packet objects for them. The bytes kept in
 * version_ decide whether a file is accepted, which image kind is reported and what the next write
 * puts in the header. A failure in the header ends a read or write before any packet is touched.
 * TG3PacketDB::write does not call sortForWrite, so a caller that needs the file order sorts
 * first.
 */
#include "tessara/container/TG3PacketDB.h"

#include "tessara/common/TG3ByteIO.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/container/TG3HeaderPacket.h"
#include "tessara/container/TG3ImageDesc.h"
#include "tessara/container/TG3MetadataPacket.h"
#include "tessara/container/TG3Packets.h"
#include "tessara/container/TG3PlanesetPacket.h"
#include "tessara/container/TG3SecurityPacket.h"
#include "tessara/container/TessaraFileHeader.h"

#include <cstring>

namespace Zenvarlabs {

namespace {

// Version bytes 3.4.0 with the byte before 'a': the last TG3 version.
constexpr uint32_t kLastTG3Version = (3u << 24) | (4u << 16) | (0u << 8) | 0x60u;
// This is 0x03040061, one above kLastTG3Version, so no version number falls between the two kinds.
constexpr uint32_t kTG4Version = (3u << 24) | (4u << 16) | (0u << 8) | uint32_t{'a'};

} // namespace

int32_t TG3PacketDB::read(ZVIOStreamInf& stream) {
    const int32_t status = readFileHeader(stream);
    return status != 0 ? status : readRange(stream, -1);
}

int32_t TG3PacketDB::write(ZVIOStreamInf& stream) {
    const int32_t status = writeFileHeader(stream);
    return status != 0 ? status : DB::write(stream);
}

std::unique_ptr<DBObjectType> TG3PacketDB::createType() const {
    return std::make_unique<TG3PacketType>(0, kTG3KeyAny, kTG3KeyAny, kTG3KeyAny, 255, 255);
}

// Types 3 and 8 to 15 fit the 4-bit field on file but have no class here, so they give null, as
// does a key that is not a TG3PacketType. The contents packet alone receives this database,
// because its constructor registers its table stream there.
std::unique_ptr<DBObject> TG3PacketDB::createObject(const DBObjectType& type) {
    const auto* key = dynamic_cast<const TG3PacketType*>(&type);
    if (key == nullptr) {
        return nullptr;
    }
    switch (key->getType()) {
    case kTG3PacketUnknown:
        return std::make_unique<TG3UnknownPacket>(*key);
    case kTG3PacketHeader:
        return std::make_unique<TG3HeaderPacket>(*key);
    case kTG3PacketMetadata:
        return std::make_unique<TG3MetadataPacket>(*key);
    case kTG3PacketPlaneset:
        return std::make_unique<TG3PlanesetPacket>(*key);
    case kTG3PacketContents:
        return std::make_unique<TG3ContentsPacket>(*key, this);
    case kTG3PacketEmbeddedTG2:
        return std::make_unique<TG3TG2Packet>(*key);
    case kTG3PacketSecurity:
        return std::make_unique<TG3SecurityPacket>(*key);
    default:
        return nullptr;
    }
}

// The major version decides as well as the type, since a contents packet of major version 0
// carries no table.
bool TG3PacketDB::isTableOfContents(const DBObjectType& type) const {
    const auto* key = dynamic_cast<const TG3PacketType*>(&type);
    return key != nullptr && key->getType() == kTG3PacketContents && key->getMajorVersion() == 1;
}

int32_t TG3PacketDB::readFileHeader(ZVIOStreamInf& stream) {
    uint8_t bytes[TessaraFileHeader::kSize];
    const int32_t status = zvTG3ReadFully(stream, bytes, sizeof(bytes));
    if (status != 0) {
        return status;
    }
    if (std::memcmp(bytes, TessaraFileHeader::kMagic, sizeof(TessaraFileHeader::kMagic)) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadVersion);
    }
    // The version is stored before it is checked, so getVersionText can still name the version of
    // a file that is refused on the next line.
    version_ = TG3FileVersion{bytes[4], bytes[5], bytes[6], bytes[7]};
    return isVersionSupported(version_) ? 0 : zvTG3Fail(ZVI_STS_TessaraKernel_BadVersion);
}

int32_t TG3PacketDB::writeFileHeader(ZVIOStreamInf& stream) const {
    const uint8_t bytes[TessaraFileHeader::kSize] = {TessaraFileHeader::kMagic[0],
                                                     TessaraFileHeader::kMagic[1],
                                                     TessaraFileHeader::kMagic[2],
                                                     TessaraFileHeader::kMagic[3],
                                                     version_.major,
                                                     version_.minor,
                                                     version_.micro,
                                                     version_.letter};
    return stream.write(bytes, sizeof(bytes)) == sizeof(bytes)
               ? 0
               : zvTG3Fail(ZVI_STS_TessaraKernel_WriteError);
}

// The letters are not one range: 3.0.26 takes o and q to u but not p, and 3.4.0 takes a alone.
bool TG3PacketDB::isVersionSupported(const TG3FileVersion& version) {
    if (version.major != 3) {
        return false;
    }
    if (version.minor == 0 && version.micro == 26) {
        return version.letter == 'o' || (version.letter >= 'q' && version.letter <= 'u');
    }
    return version.minor == 4 && version.micro == 0 && version.letter == 'a';
}

int32_t TG3PacketDB::getImageKind() const {
    const uint32_t number = version_.asNumber();
    // The whole number is compared, not the minor version alone: 3.0.26.u is 0x03001A75 and counts
    // as TG3, while 3.4.0.b is 0x03040062 and is neither kind.
    if (number <= kLastTG3Version) {
        return kTG3ImageKindTG3;
    }
    return number == kTG4Version ? kTG3ImageKindTG4 : kTG3ImageKindOther;
}

std::string TG3PacketDB::getVersionText() const {
    std::string text = std::to_string(version_.major) + "." + std::to_string(version_.minor) + "." +
                       std::to_string(version_.micro) + ".";
    text += static_cast<char>(version_.letter);
    return text;
}

int32_t TG3PacketDB::copyFrom(const TG3PacketDB& other) {
    const int32_t status = copyProxies(other);
    if (status == 0) {
        // The version follows only when the proxies were copied, so after a failure this database
        // still has its own version.
        copyVersion(other);
    }
    return status;
}

int32_t TG3PacketDB::sortForWrite() {
    // The casts are unchecked, so every key in the database must be a TG3PacketType, the class
    // that createType makes.
    sortProxies([](const DBObjectType& x, const DBObjectType& y) {
        return TG3PacketType::writesBefore(static_cast<const TG3PacketType&>(x),
                                           static_cast<const TG3PacketType&>(y));
    });
    return 0;
}

} // namespace Zenvarlabs
