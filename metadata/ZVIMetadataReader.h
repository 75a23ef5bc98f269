// Reads an image's metadata database from some source.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

class ZVIMetadataDatabase;

class ZVIMetadataReader {
public:
    // The database is filled by read and must outlive the reader.
    explicit ZVIMetadataReader(ZVIMetadataDatabase* database) : database_(database) {}
    virtual ~ZVIMetadataReader() = default;
    ZVIMetadataReader(const ZVIMetadataReader&) = delete;
    ZVIMetadataReader& operator=(const ZVIMetadataReader&) = delete;

    [[nodiscard]] virtual int32_t read() = 0;

protected:
    ZVIMetadataDatabase* database_;
};

} // namespace Zenvarlabs
