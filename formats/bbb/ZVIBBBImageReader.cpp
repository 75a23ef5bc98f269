/*
 * Opens a raw data file by way of its header text: the header is found and parsed first, and its
 * fields then set skip, layout, byte order and pixel properties on the raw reader. Only then does
 * the base class initialize on the data file, because applyHeader works from the pixel properties
 * that this leaves behind. applyHeader adds no-data values, dynamic range, grid and metadata, and
 * a world file is read last. A failing step ends the sequence with its status, and ZVUtilException
 * is turned into a status code as well.
 */
#include "formats/bbb/ZVIBBBImageReader.h"

#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "formats/bbb/ZVIBBBHeader.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace Zenvarlabs {

namespace {

// Whatever stat can reach counts, a directory too; any stat failure counts as absent.
bool exists(const ZVFileSpec& file) {
    struct stat info {};
    return ::stat(file.getPath(), &info) == 0;
}

// Bits needed for the integer part of a range: 255 gives 8, 4095 gives 12.
uint32_t bitsOf(double range) {
    // The cap lies just under 2^64 (about 1.845e19), so the conversion stays defined for huge
    // ranges. NaN passes through std::min unchanged, so callers must test for a finite range
    // first. A range below 1 truncates to 0 and gives 0 bits.
    auto value = static_cast<uint64_t>(std::min(std::fabs(range), 1.8e19));
    uint32_t bits = 0;
    while (value != 0) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

} // namespace

ZVIBBBImageReader::ZVIBBBImageReader() = default;
ZVIBBBImageReader::~ZVIBBBImageReader() = default;

ZVIBBBImageReader* ZVIBBBImageReader::create() {
    // Returns null when memory runs out instead of throwing, so the caller has to test the
    // pointer.
    return new (std::nothrow) ZVIBBBImageReader();
}

ZVStatus ZVIBBBImageReader::initialize(const char* path, ZVISideFileUse sideFiles) {
    if (path == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        // The file spec is built inside the try so that a ZVUtilException raised on the way comes
        // back as a status.
        return initialize(ZVFileSpec(path, ZVFileSpec::kNative), sideFiles);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

ZVStatus ZVIBBBImageReader::initialize(const ZVFileSpec& dataFile, ZVISideFileUse sideFiles) {
    ZVIBBBHeader header;
    try {
        const std::vector<ZVFileSpec> names = zvBBBHeaderNames(dataFile);
        // The order of the names decides when both exist: "hdr" is taken before "HDR".
        const auto found = std::find_if(names.begin(), names.end(), exists);
        // Without any, reading the first name fails naming it.
        const ZVFileSpec& name = found != names.end() ? *found : names.front();
        if (ZVStatus status = header.read(name); status != ZVI_STS_Success) {
            return status;
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    setRowBytes(0);
    // Parsing refuses a negative skip, so the cast cannot turn one into a huge offset.
    setSkipBytes(uint64_t(header.skipBytes), 0);
    int32_t layout = header.layout;
    // Zero means that the header named no layout. The extension is compared ignoring case, so
    // "scene.BIL" is read as BIL, while "scene.raw" falls through to BIP.
    if (layout == 0) {
        const char* extension = dataFile.getExtension();
        layout = strcasecmp(extension, "bil") == 0   ? ZVI_RAW_LAYOUT_BIL
                 : strcasecmp(extension, "bsq") == 0 ? ZVI_RAW_LAYOUT_BSQ
                                                     : ZVI_RAW_LAYOUT_BIP;
    }
    setLayout(layout);
    setByteOrder(header.byteOrder);

    ZVIPixel props;
    try {
        props = ZVIPixel(ZVIColorSpace(header.colorSpace), uint16_t(header.bandCount),
                         ZVIDataType(header.dataType));
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    const ZVIDataType type = ZVIDataType(header.dataType);
    // The full storage width is the fallback, 16 for two-byte samples, for when neither the range
    // nor NBITS says otherwise.
    uint32_t precision = 8u * zvDataTypeSize(type);
    const double span = header.maximum - header.minimum;
    // A range without finite ends tells no precision.
    if (header.minimumGiven && header.maximumGiven && zvDataTypeIsInteger(type) &&
        std::isfinite(span) && bitsOf(span) != 0) {
        precision = bitsOf(span);
    } else if (header.bits > 0) {
        precision = uint32_t(header.bits);
    }
    for (uint16_t b = 0; b < props.getNumBands(); ++b) {
        props.getSample(b).setPrecision(precision);
    }
    // The precision has to be in props by now, since this call hands them to the base class.
    if (ZVStatus status = ZVIRawImageReader::initialize(
            dataFile, props, uint32_t(header.width), uint32_t(header.height), sideFiles.worldFile);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = applyHeader(header); status != ZVI_STS_Success) {
        return status;
    }
    bool found = false;
    // Comes after applyHeader so that the world file's coordinates replace those set from the
    // header. Finding none is no matter here, so the flag is not looked at.
    return readWorldFile(dataFile, &found, true);
}

// Needs the base class initialized. The steps run in order and the first failure returns, leaving
// what earlier steps have already set.
ZVStatus ZVIBBBImageReader::applyHeader(const ZVIBBBHeader& header) {
    const ZVIPixel& props = getPixelProps();
    try {
        if (!header.noData.empty()) {
            std::vector<std::optional<double>> values;
            for (uint16_t b = 0; b < props.getNumBands(); ++b) {
                // One value (NODATA_VALUE, or NODATA of a one-band header)
                // stands for every band.
                values.emplace_back(b < header.noData.size() ? header.noData[b]
                                                             : header.noData.front());
            }
            // A value the bands cannot hold marks no pixel.
            ZVIPixel noData;
            if (zvNoDataPixelOfBands(props, values, &noData)) {
                if (ZVStatus status = setNoDataPixel(&noData); status != ZVI_STS_Success) {
                    return status;
                }
            }
        }
        // A range needs both ends; a minimum or maximum alone is ignored.
        if (header.minimumGiven && header.maximumGiven) {
            ZVIPixel low;
            ZVIPixel high;
            zvDeclaredDynamicRange(props, header.minimum, header.maximum, &low, &high);
            if (ZVStatus status = setDynamicRange(low, high); status != ZVI_STS_Success) {
                return status;
            }
        }
        // A grid is set only from a complete size and a complete origin. The size and origin
        // fields have defaults, so the given flags, not the values, tell whether the header named
        // them.
        const bool sizeKnown = (header.xdimGiven && header.ydimGiven) || header.cellSizeGiven;
        const bool originKnown = (header.ulxGiven && header.ulyGiven) ||
                                 (header.xllCornerGiven && header.yllCornerGiven) ||
                                 (header.xllCenterGiven && header.yllCenterGiven);
        if (sizeKnown && originKnown) {
            // XDIM with YDIM wins over CELLSIZE. Headers give the step down a column as positive
            // for north-up, so it is negated here: YDIM 30 becomes a y step of -30.
            const bool dims = header.xdimGiven && header.ydimGiven;
            const double xRes = dims ? header.xdim : header.cellSize;
            const double yRes = dims ? -header.ydim : -header.cellSize;
            const double rows = header.height;
            double x = 0;
            double y = 0;
            // The grid's origin is the centre of the upper-left pixel, which ULXMAP and ULYMAP
            // give directly; they win over the lower-left forms.
            if (header.ulxGiven && header.ulyGiven) {
                x = header.ulx;
                y = header.uly;
            } else if (header.xllCornerGiven && header.yllCornerGiven) {
                // From the outer corner of the lower-left pixel to the centre of the top-left one:
                // with 100 rows, a cell of 30 and a corner at 0, 0, x is 15 and y is 99.5 * 30 =
                // 2985. The absolute value is needed because yRes is negative for north-up grids.
                x = header.xllCorner + xRes / 2;
                y = header.yllCorner + (rows - 0.5) * std::fabs(yRes);
            } else {
                // The same point from the lower-left pixel's centre, so without the half pixels: a
                // centre at 15, 15 in that example gives x 15 and y 15 + 99 * 30 = 2985.
                x = header.xllCenter;
                y = header.yllCenter + (rows - 1) * std::fabs(yRes);
            }
            ZVIGeoCoord geo;
            geo.set(x, y, xRes, yRes, 0, 0);
            if (!header.wkt.empty()) {
                geo.setWKT(header.wkt.c_str());
            }
            if (ZVStatus status = setGeoCoord(geo); status != ZVI_STS_Success) {
                return status;
            }
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // Without this flag the units, projection, spheroid and byte-order fields are not passed on as
    // metadata.
    if (!header.hasDataTypeLine) {
        return ZVI_STS_Success;
    }
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    ZVStatus status = ZVI_STS_Success;
    // Both helpers share status: after a first failure the later calls do nothing, and that
    // failure is what the method returns. Empty strings are left out, not stored as empty entries.
    auto text = [&](const char* tag, const std::string& value) {
        if (status == ZVI_STS_Success && !value.empty()) {
            status = metadata.setStringNamed(tag, value.c_str());
        }
    };
    // Zero is the default of these header fields, so it is taken as not given.
    auto real = [&](const char* tag, double value) {
        if (status == ZVI_STS_Success && value != 0) {
            status = metadata.setFloat64Named(tag, value);
        }
    };
    text("IMG::HORIZONTAL_UNITS", header.mapUnits);
    text("IMG::PROJECTION:NAME", header.projectionName);
    if (status == ZVI_STS_Success && header.projectionZone != 0) {
        status = metadata.setUint16Named("IMG::PROJECTION:ZONE", uint16_t(header.projectionZone));
    }
    text("IMG::SPHEROID:NAME", header.spheroidName);
    real("IMG::SPHEROID:SEMI_MAJOR_AXIS", header.semiMajorAxis);
    real("IMG::SPHEROID:SEMI_MINOR_AXIS", header.semiMinorAxis);
    real("IMG::SPHEROID:ECCENTRICITY_SQUARED", header.eccentricitySquared);
    real("IMG::SPHEROID:RADIUS", header.radius);
    text("IMG::BYTE_ORDER", header.byteOrderWord);
    return status;
}

} // namespace Zenvarlabs
