#include "formats/bbb/ZVIBBBImageWriter.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageStage.h"
#include "core/ZVIPixel.h"
#include "core/ZVIWorldFile.h"
#include "formats/bbb/ZVIBBBHeader.h"
#include "support/ZVFileReplacement.h"
#include "support/ZVFileSystem.h"
#include "support/ZVIOStream.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

const char* const kDataTypeWords[] = {"U8", "S8", "U16", "S16", "U32", "S32", "F32", "F64"};

std::string fixed(double value, int precision) {
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

// The source's grid moved to the scene (generated coordinates for a source
// without any).
ZVIGeoCoord sceneGrid(const ZVIImageStage& source, const ZVIScene& scene) {
    ZVIGeoCoord grid;
    if (const ZVIGeoCoord* geo = source.getGeoCoord(); geo != nullptr) {
        geo->getSceneGeoCoord(&grid, scene);
    }
    return grid;
}

// A header gives a grid along the axes only: an origin and a signed step per
// axis. A rotated one goes into a world file instead.
bool isRotated(const ZVIGeoCoord& grid) {
    return grid.getXRot() != 0.0 || grid.getYRot() != 0.0;
}

} // namespace

ZVIBBBImageWriter::ZVIBBBImageWriter() = default;

ZVIBBBImageWriter::~ZVIBBBImageWriter() = default;

ZVStatus ZVIBBBImageWriter::headerText(const ZVIImageStage& source, const ZVIScene* scene,
                                       int32_t byteOrder, int32_t layout, std::string* text) {
    const ZVIScene whole(0, 0, source.getWidth(), source.getHeight(), 1.0);
    const ZVIScene& s = scene != nullptr ? *scene : whole;
    const ZVIPixel& props = source.getPixelProps();
    std::string out;
    if (props.getMaxSampleSize() > 1) {
        switch (byteOrder) {
        case ZVI_BYTEORDER_HOST:
            // GDAL takes a header without the line for big-endian data.
            out += std::endian::native == std::endian::big ? "BYTEORDER M\n" : "BYTEORDER I\n";
            break;
        case ZVI_BYTEORDER_LITTLE_ENDIAN:
            out += "BYTEORDER I\n";
            break;
        case ZVI_BYTEORDER_BIG_ENDIAN:
            out += "BYTEORDER M\n";
            break;
        default:
            return zvReportStatus(ZVI_STS_Failure);
        }
    }
    switch (layout) {
    case ZVI_RAW_LAYOUT_BIP:
        out += "LAYOUT BIP\n";
        break;
    case ZVI_RAW_LAYOUT_BSQ:
        out += "LAYOUT BSQ\n";
        break;
    case ZVI_RAW_LAYOUT_BIL:
        out += "LAYOUT BIL\n";
        break;
    default:
        return zvReportStatus(ZVI_STS_Raw_UnknownLayout);
    }
    out += "NROWS " + std::to_string(s.getNumRows()) + "\n";
    out += "NCOLS " + std::to_string(s.getNumCols()) + "\n";
    out += "NBANDS " + std::to_string(props.getNumBands()) + "\n";
    // GDAL reads samples of more than one byte only by their whole width;
    // the precision of 16-bit samples narrower than that goes into the range
    // lines below, which tell this library's reader the same.
    const uint32_t precision = props.getNumBands() > 0 ? props.getSample(0).getPrecision() : 0;
    const uint32_t width = 8u * props.getMaxSampleSize();
    out += "NBITS " + std::to_string(width > 8 ? width : precision) + "\n";
    const ZVIDataType type = props.getDataType();
    const ZVIColorSpace colorSpace = props.getColorSpace();
    if (type < ZVI_DATATYPE_UINT8 || type > ZVI_DATATYPE_FLOAT64 ||
        colorSpace == ZVI_COLORSPACE_PALETTE) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    out += std::string("DATATYPE ") + kDataTypeWords[type - 1] + "\n";
    // GDAL knows no DATATYPE: it reads float and signed samples by PIXELTYPE
    // (and unsigned ones without it).
    if (const char* kind = zvBBBPixelTypeWord(type); kind != nullptr) {
        out += std::string("PIXELTYPE ") + kind + "\n";
    }
    const bool ownCount = zvColorSpaceBandCount(colorSpace) == props.getNumBands();
    if (colorSpace != ZVI_COLORSPACE_MULTISPECTRAL &&
        !((colorSpace == ZVI_COLORSPACE_GRAY || colorSpace == ZVI_COLORSPACE_RGB) && ownCount)) {
        const char* word = zvBBBColorSpaceWord(colorSpace);
        if (word == nullptr) {
            return zvReportStatus(ZVI_STS_Core_UnsupportedColorSpace);
        }
        out += std::string("COLORSPACE ") + word + "\n";
    }
    const ZVIPixel* low = source.getMinDynamicRange();
    const ZVIPixel* high = source.getMaxDynamicRange();
    if (low != nullptr && high != nullptr && props.getNumBands() > 0 &&
        (zvDataTypeIsFloat(type) || !source.isDynamicRangeFull())) {
        double minimum = low->getSample(0).getValueAsDouble();
        double maximum = high->getSample(0).getValueAsDouble();
        for (uint16_t b = 1;
             b < props.getNumBands() && b < low->getNumBands() && b < high->getNumBands(); ++b) {
            minimum = std::min(minimum, low->getSample(b).getValueAsDouble());
            maximum = std::max(maximum, high->getSample(b).getValueAsDouble());
        }
        out += "DYNAMICRANGEMIN " + fixed(minimum, 6) + "\n";
        out += "DYNAMICRANGEMAX " + fixed(maximum, 6) + "\n";
    } else if (type == ZVI_DATATYPE_UINT16 && precision > 0 && precision < 16) {
        out += "DYNAMICRANGEMIN " + fixed(0.0, 6) + "\n";
        out += "DYNAMICRANGEMAX " + fixed(std::ldexp(1.0, int(precision)) - 1, 6) + "\n";
    }
    // XDIM is the step along a row and YDIM the step down a column, taken
    // negative (positive for a north-up grid), as GDAL reads and writes
    // them: a negative XDIM runs right to left, a negative YDIM south up.
    // (0.0 - value keeps a zero step from being printed as -0.) A rotated
    // grid leaves the four lines out: GDAL takes a header's grid over the
    // world file that carries it.
    const ZVIGeoCoord grid = sceneGrid(source, s);
    if (!isRotated(grid)) {
        out += "ULXMAP " + fixed(grid.getX(), 15) + "\n";
        out += "ULYMAP " + fixed(grid.getY(), 15) + "\n";
        out += "XDIM " + fixed(0.0 + grid.getXRes(), 15) + "\n";
        out += "YDIM " + fixed(0.0 - grid.getYRes(), 15) + "\n";
    }
    *text = std::move(out);
    return ZVI_STS_Success;
}

ZVStatus ZVIBBBImageWriter::writeHeaderFile(const ZVFileSpec& header, const ZVIImageStage& source,
                                            const ZVIScene* scene, int32_t byteOrder,
                                            int32_t layout) {
    std::string text;
    if (ZVStatus status = headerText(source, scene, byteOrder, layout, &text);
        status != ZVI_STS_Success) {
        return status;
    }
    std::string reason;
    if (zvReplaceFileContent(header, text.data(), text.size(), &reason) != 0) {
        return zvReportFileFailure(ZVI_STS_Core_ErrorWritingFile, header.getPath(),
                                   reason.empty() ? nullptr : reason.c_str());
    }
    return ZVI_STS_Success;
}

ZVStatus ZVIBBBImageWriter::beginWrite(const ZVIScene& scene) {
    if (getOutputFileSpec() == nullptr) {
        return zvReportStatus(ZVI_STS_Writer_NotSupported);
    }
    if (getImage() == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        if (ZVStatus status =
                headerText(*getImage(), &scene, getByteOrder(), getLayout(), &header_);
            status != ZVI_STS_Success) {
            return status;
        }
        rotated_ = isRotated(sceneGrid(*getImage(), scene));
        if (rotated_) {
            if (ZVStatus status = checkWorldFileName(*getOutputFileSpec());
                status != ZVI_STS_Success) {
                return status;
            }
        }
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVIRawImageWriter::beginWrite(scene);
}

// Before any file is made: the world file of a rotated grid must have a name
// that both this library's reader and GDAL's derive from the output's.
ZVStatus ZVIBBBImageWriter::checkWorldFileName(const ZVFileSpec& output) {
    if (std::strlen(output.getExtension()) < 2) {
        zvStatusDataReset(ZVI_STS_BBBW_RotatedGridName);
        zvStatusDataAddFileSpec(output);
        zvStatusDataEnd();
        return ZVI_STS_BBBW_RotatedGridName;
    }
    ZVFileSpec name;
    return ZVIWorldFile::deriveName(output, &name);
}

ZVStatus ZVIBBBImageWriter::writeSideFiles() {
    const ZVFileSpec* output = getOutputFileSpec();
    if (output == nullptr) {
        return ZVI_STS_Success;
    }
    if (rotated_ && !getWorldFile()) {
        if (ZVStatus status = writeWorldFile(); status != ZVI_STS_Success) {
            return status;
        }
    }
    try {
        return addSideFile(zvBBBHeaderName(*output), header_);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace Zenvarlabs
