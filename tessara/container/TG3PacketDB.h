// The packet database of a TG3/TG4 file: the 8-byte file header followed by
// packets. It checks and writes the file header, makes packet keys and
// creates the packet object that belongs to a key.
#pragma once

#include "tessara/container/DB.h"
#include "tessara/container/TG3PacketType.h"

#include <cstdint>
#include <string>

namespace Zenvarlabs {

struct TG3FileVersion {
    uint8_t major = 3;
    uint8_t minor = 4;
    uint8_t micro = 0;
    uint8_t letter = 'a';

    // The four bytes as one big-endian number.
    uint32_t asNumber() const {
        return (uint32_t{major} << 24) | (uint32_t{minor} << 16) | (uint32_t{micro} << 8) | letter;
    }
};

class TG3PacketDB : public DB {
public:
    // An empty database of version 3.4.0.a.
    TG3PacketDB() = default;
    [[nodiscard]] int32_t initialize() { return 0; }

    // The file header, then every packet to the end of the stream.
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream) override;
    // The file header, then every packet.
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream) override;
    // A key of type 0 that matches any subtype, subindex and image id.
    std::unique_ptr<DBObjectType> createType() const override;
    // The packet class of the key's type; null for types without one.
    std::unique_ptr<DBObject> createObject(const DBObjectType& type) override;
    // A contents packet of major version 1.
    bool isTableOfContents(const DBObjectType& type) const override;

    // 2001 on a short read, 2006 for a wrong magic or a version not accepted.
    [[nodiscard]] int32_t readFileHeader(ZVIOStreamInf& stream);
    [[nodiscard]] int32_t writeFileHeader(ZVIOStreamInf& stream) const;

    // 3.0.26 with letter o or q to u, and 3.4.0.a.
    static bool isVersionSupported(const TG3FileVersion& version);
    // The TG3ImageKind: TG3 up to 3.4.0 before letter a, TG4 for 3.4.0.a,
    // other beyond.
    [[nodiscard]] int32_t getImageKind() const;
    // "major.minor.micro.letter".
    std::string getVersionText() const;
    static bool versionEquals(const TG3FileVersion& a, const TG3FileVersion& b) {
        return a.asNumber() == b.asNumber();
    }
    static bool versionLess(const TG3FileVersion& a, const TG3FileVersion& b) {
        return a.asNumber() < b.asNumber();
    }
    const TG3FileVersion& getVersion() const { return version_; }
    void setVersion(const TG3FileVersion& version) { version_ = version; }
    void copyVersion(const TG3PacketDB& other) { version_ = other.version_; }

    // A copy of every proxy of the other database and its version.
    [[nodiscard]] int32_t copyFrom(const TG3PacketDB& other);
    // Puts the packets in the order a file is written in (stable).
    [[nodiscard]] int32_t sortForWrite();

private:
    TG3FileVersion version_;
};

} // namespace Zenvarlabs
