// The base of every TG3/TG4 packet and the three small packet classes: the
// contents packet (composite image id and table of contents), the embedded
// TG2 image and the unknown packet kept byte for byte.
#pragma once

#include "support/ZVIODynamicMemStream.h"
#include "tessara/container/DBObject.h"
#include "tessara/container/TG3PacketType.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3Packet : public DBObject {
public:
    explicit TG3Packet(const TG3PacketType& type) : DBObject(type) {}

    const TG3PacketType& getType() const { return static_cast<const TG3PacketType&>(getDBType()); }
    [[nodiscard]] int32_t getTypeCode() const { return getType().getType(); }
    uint8_t getMajorVersion() const { return getType().getMajorVersion(); }
    uint8_t getMinorVersion() const { return getType().getMinorVersion(); }

    virtual bool equals(const TG3Packet& other) const = 0;
};

// Byte blocks of packets compare like bounded zero-terminated texts: up to
// the length, stopping where both hold a zero byte.
bool zvTG3BytesEqualAsText(const uint8_t* a, const uint8_t* b, uint64_t length);

class TG3ContentsPacket : public TG3Packet {
public:
    // Throws ZVUtilException(8) when the table-of-contents stream cannot be
    // made. With a database, the stream becomes the database's
    // table-of-contents stream.
    TG3ContentsPacket(const TG3PacketType& type, DB* database);
    ~TG3ContentsPacket() override;

    // The copy belongs to no database until it is placed in one.
    std::unique_ptr<DBObject> clone() const override;
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream, uint64_t dataLength) override;
    // Major version 0: the composite id only. Otherwise the first pass
    // reserves the table's size and asks for a second pass, which writes the
    // table collected while the other packets were written.
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream, int64_t headerPosition) override;
    bool equals(const TG3Packet& other) const override;
    void attachToDatabase(DB* database) override;
    // Empties the table, so every database write starts a fresh one.
    void beginDatabaseWrite() override;

    [[nodiscard]] int32_t getCompositeImageId() const { return compositeImageId_; }
    void setCompositeImageId(int32_t id) { compositeImageId_ = id; }
    // The header copies held: those read from the file, or those collected by
    // the last database write.
    const ZVIODynamicMemStream& getTableStream() const { return *tocStream_; }

private:
    static std::unique_ptr<ZVIODynamicMemStream> makeTableStream();
    void detachFromDatabase();

    int32_t compositeImageId_ = -1;
    std::unique_ptr<ZVIODynamicMemStream> tocStream_;
    DB* database_ = nullptr;
    int64_t reservedSize_ = 0;
};

// A complete TG2 file inside the container; its bytes stay in place and are
// reached through a window over [data start, data end).
class TG3TG2Packet : public TG3Packet {
public:
    explicit TG3TG2Packet(const TG3PacketType& type) : TG3Packet(type) {}

    std::unique_ptr<DBObject> clone() const override;
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream, uint64_t dataLength) override;
    // 2014: an embedded image is only ever copied byte for byte.
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream, int64_t headerPosition) override;
    bool equals(const TG3Packet& other) const override;

    int64_t getDataStart() const { return dataStart_; }
    int64_t getDataEnd() const { return dataEnd_; }
    void setDataStart(int64_t position) { dataStart_ = position; }
    void setDataEnd(int64_t position) { dataEnd_ = position; }

private:
    int64_t dataStart_ = 0;
    int64_t dataEnd_ = 0;
};

// A packet this system does not interpret, kept as its bytes.
class TG3UnknownPacket : public TG3Packet {
public:
    explicit TG3UnknownPacket(const TG3PacketType& type) : TG3Packet(type) {}

    std::unique_ptr<DBObject> clone() const override;
    // Lengths beyond 32 bits are refused (2005).
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream, uint64_t dataLength) override;
    [[nodiscard]] int32_t write(ZVIOStreamInf& stream, int64_t headerPosition) override;
    bool equals(const TG3Packet& other) const override;

    void getData(const uint8_t** bytes, uint32_t* length) const;
    // Keeps a copy; false when it cannot be made.
    bool setData(const uint8_t* bytes, uint32_t length);

private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t length_ = 0;
};

} // namespace Zenvarlabs
