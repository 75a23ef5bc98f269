/*
 * Opens a raster through GDAL with a given list of drivers and delivers its pixels strip by strip,
 * at full size or reduced by a whole step. initialize opens the dataset and runs a chain of steps
 * that settle size, colour space, data type, palette, band values and georeferencing; later steps
 * build on what earlier ones set, and the first failing status ends the chain. decodeStrip then
 * works out which raster pixels a strip samples and has GDAL write them into the buffer's bands,
 * or turns palette indices into colours. Both phases share dataset_ and expandPalette_, whose
 * final value is decided during initialize. GDAL calls on the dataset run inside a ZVGeoSection,
 * which the inner steps leave to their caller to hold.
 */
#include "formats/gdal/GDALImageReader.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIDeclaredNoData.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVISceneBuffer.h"
#include "geo/ZVGdalDataType.h"
#include "geo/ZVGeoLock.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <cpl_conv.h>
#include <cpl_string.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {

// Gives the colour space a band belongs to, not its place in it, so initFromDataset sees no
// difference between red, green, blue and blue, green, red. 0 means no match and makes the caller
// refuse the file. The alpha bit is a flag to add to another space, not a space of its own.
int32_t zvGdalColorSpaceOfBand(GDALColorInterp interpretation) {
    switch (interpretation) {
    case GCI_Undefined:
        return ZVI_COLORSPACE_MULTISPECTRAL;
    case GCI_GrayIndex:
        return ZVI_COLORSPACE_GRAY;
    case GCI_PaletteIndex:
        return ZVI_COLORSPACE_PALETTE;
    case GCI_RedBand:
    case GCI_GreenBand:
    case GCI_BlueBand:
        return ZVI_COLORSPACE_RGB;
    case GCI_AlphaBand:
        return ZVI_COLORSPACE_ALPHA_BIT;
    case GCI_CyanBand:
    case GCI_MagentaBand:
    case GCI_YellowBand:
    case GCI_BlackBand:
        return ZVI_COLORSPACE_CMYK;
    case GCI_YCbCr_YBand:
    case GCI_YCbCr_CbBand:
    case GCI_YCbCr_CrBand:
        return ZVI_COLORSPACE_RGB;
    default:
        return 0;
    }
}

// ZVI_DATATYPE_NONE marks a type the reader does not take, such as GDT_Int32 or GDT_Float64. An
// integer type added here also needs a place among the index types decodePaletteStrip accepts.
ZVIDataType zvGdalDataTypeOf(GDALDataType type) {
    switch (type) {
    case GDT_Byte:
        return ZVI_DATATYPE_UINT8;
    case GDT_UInt16:
        return ZVI_DATATYPE_UINT16;
    case GDT_Int16:
        return ZVI_DATATYPE_SINT16;
    case GDT_Float32:
        return ZVI_DATATYPE_FLOAT32;
    default:
        return ZVI_DATATYPE_NONE;
    }
}

namespace {

// The type's name is added between the reset and the end of the status data, so the message says
// which type was refused. GDAL may have no name for a value, hence the fallback text.
[[nodiscard]] ZVStatus unsupportedType(GDALDataType type) {
    zvStatusDataReset(ZVI_STS_GdalRead_UnsupportedDataType);
    const char* name = GDALGetDataTypeName(type);
    zvStatusDataAddString(name != nullptr ? name : "unknown");
    zvStatusDataEnd();
    return ZVI_STS_GdalRead_UnsupportedDataType;
}

// What GDAL reports for each band (its minimum, maximum or no-data value);
// nothing for a band that reports none.
using BandValueQuery = double (*)(GDALRasterBandH, int*);
std::vector<std::optional<double>> reportedBandValues(GDALDatasetH dataset, int count,
                                                      BandValueQuery query) {
    std::vector<std::optional<double>> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        int known = 0;
        const double value = query(GDALGetRasterBand(dataset, i + 1), &known);
        // The flag decides, not the value: GDAL returns a number even for a band that has none on
        // record, and it would otherwise pass for a real one.
        if (known) {
            values[static_cast<std::size_t>(i)] = value;
        }
    }
    return values;
}

// A raster read GDAL refused, with GDAL's own words in the message.
[[nodiscard]] ZVStatus gdalError() {
    return zvReportGdalErrorMessage(ZVI_STS_GdalRead_GdalError);
}

} // namespace

// A first pass over the entries finds each component's range and whether it equals the entry's
// index; a second writes the table, one plane per component. Past the null check, *lookup is
// emptied at once and filled only when the new table is complete, so a failure leaves it empty.
ZVStatus makeLookupTable(GDALColorTableH table, std::unique_ptr<ZVIPixelLookupTable>* lookup,
                         bool* identity) {
    if (table == nullptr || lookup == nullptr || identity == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    lookup->reset();
    const int count = std::max(GDALGetColorEntryCount(table), 0);
    int minimum[4] = {0, 0, 0, 0};
    int maximum[4] = {0, 0, 0, 0};
    bool same[4] = {true, true, true, true};
    for (int i = 0; i < count; ++i) {
        const GDALColorEntry* entry = GDALGetColorEntry(table, i);
        const int c[4] = {entry->c1, entry->c2, entry->c3, entry->c4};
        for (int k = 0; k < 4; ++k) {
            // The first entry seeds both ends. Starting from the zeros above would pull the
            // minimum of a table running from 50 to 200 down to 0.
            minimum[k] = i == 0 ? c[k] : std::min(minimum[k], c[k]);
            maximum[k] = i == 0 ? c[k] : std::max(maximum[k], c[k]);
            // Stays true only while entry i holds the value i; a 5 in entry 4 ends it for the
            // whole component.
            same[k] = same[k] && c[k] == i;
        }
    }
    ZVIColorSpace colorSpace = ZVI_COLORSPACE_NONE;
    int bands = 0;
    int ranged = 0; // components that decide the range and identity
    switch (GDALGetPaletteInterpretation(table)) {
    case GPI_Gray:
        colorSpace = ZVI_COLORSPACE_GRAY, bands = 1, ranged = 1;
        break;
    case GPI_RGB:
        // Four planes are stored but only the three colours are ranged: an alpha of 255 in each
        // entry would otherwise keep a plain grey ramp from counting as an identity.
        colorSpace = ZVI_COLORSPACE_RGB_ALPHA, bands = 4, ranged = 3;
        break;
    case GPI_CMYK:
        colorSpace = ZVI_COLORSPACE_CMYK, bands = 4, ranged = 4;
        break;
    default:
        return zvReportStatus(ZVI_STS_GdalRead_UnsupportedColorSpace);
    }
    int low = std::numeric_limits<int>::max();
    int high = std::numeric_limits<int>::min();
    *identity = true;
    for (int k = 0; k < ranged; ++k) {
        low = std::min(low, minimum[k]);
        high = std::max(high, maximum[k]);
        *identity = *identity && same[k];
    }
    // An empty table counts as 8-bit and, with no entry to contradict it, as an identity.
    if (count == 0) {
        low = high = 0;
    }
    if (low < 0 || high > 65535) {
        return unsupportedType(GDT_Unknown);
    }
    // One type serves the whole table: a highest value of 255 still fits 8 bits, while 256 moves
    // all components to 16.
    const ZVIDataType type = high < 256 ? ZVI_DATATYPE_UINT8 : ZVI_DATATYPE_UINT16;
    try {
        auto made = std::make_unique<ZVIPixelLookupTable>(
            ZVIPixel(colorSpace, static_cast<uint16_t>(bands), type), static_cast<uint32_t>(count));
        uint8_t* data = made->getTableData();
        for (int i = 0; i < count; ++i) {
            const GDALColorEntry* entry = GDALGetColorEntry(table, i);
            const short c[4] = {entry->c1, entry->c2, entry->c3, entry->c4};
            for (int b = 0; b < bands; ++b) {
                // Planes follow each other: with 256 entries, component 2 of entry 10 sits at 2 *
                // 256 + 10 = 522. decodePaletteStrip relies on the same layout. The cast comes
                // first so that the product is not computed in int.
                const std::size_t at = static_cast<std::size_t>(b) * count + i;
                if (type == ZVI_DATATYPE_UINT8) {
                    // The clamp matters for the alpha of an RGB palette, which took no part in the
                    // range check: 300 beside colours up to 255 is stored as 255.
                    data[at] = static_cast<uint8_t>(std::clamp<int>(c[b], 0, 255));
                } else {
                    const auto value = static_cast<uint16_t>(std::clamp<int>(c[b], 0, 65535));
                    // The offset is doubled because `at` counts samples while the table is
                    // addressed in bytes.
                    std::memcpy(data + 2 * at, &value, 2);
                }
            }
        }
        *lookup = std::move(made);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

// The driver lists are kept as pointers and read again by initialize, so they must outlive the
// reader.
GDALImageReader::GDALImageReader(const ZVGdalDriver* drivers, std::size_t driverCount,
                                 const char* const* openDrivers)
    : ZVIGeoImageReader(true), drivers_(drivers), driverCount_(driverCount),
      openDrivers_(openDrivers) {}

GDALImageReader::~GDALImageReader() {
    closeDataset();
}

// A call without a dataset does nothing, and clearing the pointer keeps a second call from closing
// the same handle again.
void GDALImageReader::closeDataset() {
    if (dataset_ != nullptr) {
        ZVGeoSection section;
        GDALClose(dataset_);
        dataset_ = nullptr;
    }
}

// May be called again for another file, which closes the earlier dataset first. That is why it is
// refused while reading is under way: decodeStrip would lose the dataset it reads from.
ZVStatus GDALImageReader::initialize(const ZVFileSpec& spec, ZVISideFileUse sideFiles,
                                     bool expandPalette) {
    if (isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    closeDataset();
    if (ZVStatus status = init(sideFiles.worldFile); status != ZVI_STS_Success) {
        return status;
    }
    sideFiles_ = sideFiles;
    try {
        fileSpec_ = spec;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    expandPalette_ = expandPalette;
    if (ZVStatus status = zvCheckGdalInputName(fileSpec_.getPath()); status != ZVI_STS_Success) {
        return status;
    }
    // Has to come before the lookup by name below, which finds only registered drivers.
    zvRegisterGdalDrivers(drivers_, driverCount_);
    try {
        ZVGeoSection section;
        bool anyDriver = false;
        // The list ends with a null pointer, as GDALOpenEx expects too. One available driver is
        // enough to go on; with none, the message names the first of the list.
        for (const char* const* name = openDrivers_; *name != nullptr; ++name) {
            anyDriver = anyDriver || GDALGetDriverByName(*name) != nullptr;
        }
        if (!anyDriver) {
            zvStatusDataReset(ZVI_STS_GdalRead_NotAvailable);
            zvStatusDataAddString(openDrivers_[0]);
            zvStatusDataEnd();
            return ZVI_STS_GdalRead_NotAvailable;
        }
        // GDAL's drivers read the side files beside the file themselves;
        // those the reader may not use are kept out of their sight while
        // they open it (and the dataset is asked for its georeferencing).
        ZVGdalSideFiles allowed(sideFiles_.worldFile, sideFiles_.auxXml);
        // The sibling list is built only when world files are barred and the format would read one
        // during the open. A lookup that comes later is handled in readMetadata.
        if (!sideFiles_.worldFile && readsWorldFileWhileOpening()) {
            if (ZVStatus status = allowed.listSiblings(fileSpec_.getPath());
                status != ZVI_STS_Success) {
                return status;
            }
        }
        // Verbose: a file no driver takes gets GDAL's reason too.
        dataset_ = GDALOpenEx(fileSpec_.getPath(),
                              GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                              const_cast<char**>(openDrivers_), nullptr, allowed.siblingFiles());
        if (dataset_ == nullptr) {
            // The file's name in the message, GDAL's reason as its source.
            const char* reason = zvGdalFailureText();
            zvStatusDataReset(ZVI_STS_Image_CannotOpenFile);
            zvStatusDataAddFileSpec(fileSpec_);
            zvStatusDataSetSource(ZVI_STS_Image_CannotOpenFile, reason);
            zvStatusDataEnd();
            return ZVI_STS_Image_CannotOpenFile;
        }
        if (GDALGetRasterCount(dataset_) <= 0) {
            // The status is made first, then the dataset is dropped so that the reader does not
            // keep a file it cannot decode. closeDataset opens a section of its own inside this
            // one, so sections have to nest.
            const ZVStatus status = reportNoBands();
            closeDataset();
            return status;
        }
        GDALDriverH driver = GDALGetDatasetDriver(dataset_);
        const char* shortName = driver != nullptr ? GDALGetDriverShortName(driver) : nullptr;
        // Remembered for readGeoCoord, where a missing transform is an error for a PDF but not for
        // other formats.
        isPdf_ = shortName != nullptr && std::strcmp(shortName, "PDF") == 0;
        // The drivers read the .aux.xml (or .aux) while they open, below
        // GDAL_GEOREF_SOURCES for most of them.
        if (!sideFiles_.auxXml) {
            zvDropGdalPamGeoreferencing(dataset_);
        }
        return initFromDataset();
    } catch (...) {
        return zvStatusFromCurrentException();
    }
}

ZVStatus GDALImageReader::reportNoBands() {
    return zvReportStatus(ZVI_STS_GdalRead_NoRasterBands);
}

// Expects dataset_ to be open with at least one band, and the caller to hold the section. The
// order counts: the palette decision may replace colour space, band count and data type, so the
// pixel layout is set after it, and the band values are read after that.
ZVStatus GDALImageReader::initFromDataset() {
    const int width = GDALGetRasterXSize(dataset_);
    const int height = GDALGetRasterYSize(dataset_);
    const int bandCount = GDALGetRasterCount(dataset_);
    // The band limit is that of uint16_t, to which the count is narrowed below; 65536 would become
    // 0.
    if (width <= 0 || height <= 0 || bandCount > 65535) {
        return zvReportStatus(ZVI_STS_GdalRead_NoRasterBands);
    }
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    if (ZVStatus status = setMagnification(zvMinMagnificationForSize(w, h, 64), 1.0);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setDimensions(w, h); status != ZVI_STS_Success) {
        return status;
    }
    // Set before the file's own georeferencing is looked at: readGeoCoord runs at the end and sets
    // a coordinate only when GDAL reports a transform.
    if (ZVStatus status = setGeneratedGeoCoord(*this); status != ZVI_STS_Success) {
        return status;
    }

    GDALRasterBandH first = GDALGetRasterBand(dataset_, 1);
    int32_t colorSpace = zvGdalColorSpaceOfBand(GDALGetRasterColorInterpretation(first));
    // The first band gives the space the later ones are compared with, so it cannot be alpha:
    // there would be nothing to add the flag to.
    if (colorSpace == 0 || colorSpace == ZVI_COLORSPACE_ALPHA_BIT) {
        return zvReportStatus(ZVI_STS_GdalRead_UnsupportedColorSpace);
    }
    bool alpha = false;
    // Later bands are folded into the first one's space: red, green, blue, alpha gives RGB with
    // the alpha bit, while grey followed by red gives multispectral. A band of undefined
    // interpretation changes nothing, so grey plus undefined stays grey.
    for (int i = 2; i <= bandCount; ++i) {
        const int32_t space = zvGdalColorSpaceOfBand(
            GDALGetRasterColorInterpretation(GDALGetRasterBand(dataset_, i)));
        if (space == 0) {
            return zvReportStatus(ZVI_STS_GdalRead_UnsupportedColorSpace);
        }
        if (space == ZVI_COLORSPACE_ALPHA_BIT) {
            alpha = true;
        } else if (space != colorSpace && space != ZVI_COLORSPACE_MULTISPECTRAL) {
            colorSpace = ZVI_COLORSPACE_MULTISPECTRAL;
        }
    }
    if (alpha) {
        colorSpace |= ZVI_COLORSPACE_ALPHA_BIT;
    }

    const GDALDataType firstType = GDALGetRasterDataType(first);
    ZVIDataType dataType = zvGdalDataTypeOf(firstType);
    if (dataType == ZVI_DATATYPE_NONE) {
        return unsupportedType(firstType);
    }
    // The image has one data type for all its bands, so a UInt16 band beside a Byte band is
    // refused rather than widened. Support is tested before equality, so an unsupported type is
    // reported by name and not as a mixture.
    for (int i = 2; i <= bandCount; ++i) {
        const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(dataset_, i));
        if (zvGdalDataTypeOf(type) == ZVI_DATATYPE_NONE) {
            return unsupportedType(type);
        }
        if (zvGdalDataTypeOf(type) != dataType) {
            return zvReportStatus(ZVI_STS_GdalRead_MultipleDataTypes);
        }
    }
    auto bands = static_cast<uint16_t>(bandCount);

    if (colorSpace == ZVI_COLORSPACE_PALETTE) {
        if (bandCount > 1) {
            return zvReportStatus(ZVI_STS_GdalRead_MultiBandPalette);
        }
        GDALColorTableH table = GDALGetRasterColorTable(first);
        const int entries = table != nullptr ? GDALGetColorEntryCount(table) : 0;
        int known = 0;
        // Limits GDAL does not know are filled in so that they pass the test below: a minimum of 0
        // and, for a table of 16 entries, a maximum of 15.
        double minimum = GDALGetRasterMinimum(first, &known);
        if (!known) {
            minimum = 0.0;
        }
        double maximum = GDALGetRasterMaximum(first, &known);
        if (!known) {
            maximum = entries - 1.0;
        }
        // The palette is used only if the reported indices can all lie in it. With 16 entries and
        // a reported maximum of 255 the raster is shown as plain grey, and no lookup table is set.
        if (table == nullptr || !zvDataTypeIsInteger(dataType) || minimum < 0.0 ||
            maximum >= entries) {
            colorSpace = ZVI_COLORSPACE_GRAY;
            expandPalette_ = false;
        } else {
            std::unique_ptr<ZVIPixelLookupTable> lookup;
            bool identity = false;
            if (ZVStatus status = makeLookupTable(table, &lookup, &identity);
                status != ZVI_STS_Success) {
                return status;
            }
            if (ZVStatus status = setPixelLookupTable(lookup.get()); status != ZVI_STS_Success) {
                return status;
            }
            // Expansion happens only if it was asked for and would change something: in an
            // identity table entry 7 is 7, 7, 7, which the index already shows as grey. When it
            // happens, the image takes the table's layout, for an RGB palette four bands from one
            // band of indices.
            if (expandPalette_ && !identity) {
                colorSpace = lookup->getColorSpace();
                bands = lookup->getNumBands();
                dataType = lookup->getDataType();
            } else {
                colorSpace = ZVI_COLORSPACE_GRAY;
                bands = 1;
                // readBandValues, readNoDataValues and decodeStrip branch on this flag, so it must
                // say what was decided here and not what the caller asked for.
                expandPalette_ = false;
            }
        }
    } else {
        expandPalette_ = false;
    }

    // Must be set before readBandValues, which takes the band count and types from getPixelProps.
    const ZVIPixel props = makePixelProps(static_cast<ZVIColorSpace>(colorSpace), bands, dataType);
    if (ZVStatus status = setPixelProps(props); status != ZVI_STS_Success) {
        return status;
    }
    if (!fileSpec_.isEmpty()) {
        ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
        if (ZVStatus status = metadata.setInputName(fileSpec_.getPath());
            status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status =
                metadata.setInputFileSize(static_cast<double>(fileSpec_.getFileSize()));
            status != ZVI_STS_Success) {
            return status;
        }
    }
    if (ZVStatus status = readBandValues(); status != ZVI_STS_Success) {
        return status;
    }
    return readMetadata();
}

ZVIPixel GDALImageReader::makePixelProps(ZVIColorSpace colorSpace, uint16_t bands,
                                         ZVIDataType type) {
    return ZVIPixel(colorSpace, bands, type);
}

ZVStatus GDALImageReader::readBandValues() {
    // Both counts bound the queries: an expanded RGB palette has four image bands, but the raster
    // has only one to ask.
    const int count = std::min<int>(GDALGetRasterCount(dataset_), getPixelProps().getNumBands());
    try {
        if (ZVStatus status = readNoDataValues(count); status != ZVI_STS_Success) {
            return status;
        }
        // The minimum and maximum GDAL reports here are palette indices, which say nothing about
        // the range of the colours. The no-data value was handled above because it can be
        // translated through the table.
        if (expandPalette_) {
            return ZVI_STS_Success;
        }
        const auto minima = reportedBandValues(dataset_, count, &GDALGetRasterMinimum);
        const auto maxima = reportedBandValues(dataset_, count, &GDALGetRasterMaximum);
        const auto reported = [](const std::optional<double>& value) { return value.has_value(); };
        // One reported value on any band is enough to go on; bands without one are passed on as
        // empty optionals. With none at all, no dynamic range is set here.
        if (std::none_of(minima.begin(), minima.end(), reported) &&
            std::none_of(maxima.begin(), maxima.end(), reported)) {
            return ZVI_STS_Success;
        }
        ZVIPixel minimum;
        ZVIPixel maximum;
        zvDeclaredDynamicRange(getPixelProps(), minima, maxima, &minimum, &maximum);
        return setDynamicRange(minimum, maximum);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus GDALImageReader::readNoDataValues(int count) {
    if (expandPalette_) {
        // The image's pixels are the table's colours: the no-data index
        // stands for its entry.
        const std::vector<std::optional<double>> index =
            reportedBandValues(dataset_, 1, &GDALGetRasterNoDataValue);
        const ZVIPixelLookupTable* table = getPixelLookupTable();
        // The negated comparison also rejects NaN. A no-data value of 255 in a table of 16 entries
        // stands for no colour, so the image gets no no-data pixel and the call still succeeds.
        if (!index[0] || table == nullptr || !(*index[0] >= 0.0) ||
            *index[0] >= table->getNumEntries()) {
            return ZVI_STS_Success;
        }
        // The created pixel belongs to this method, and the unique_ptr frees it on either way out.
        // The value is known to be in range here, so the cast only drops a fraction.
        const std::unique_ptr<ZVIPixel> entry(
            table->createEntryPixel(static_cast<uint32_t>(*index[0])));
        if (!entry) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        return setNoDataPixel(entry.get());
    }
    ZVIPixel noData;
    // A false result is not an error: the image simply has no no-data pixel.
    if (!zvNoDataPixelOfBands(getPixelProps(),
                              reportedBandValues(dataset_, count, &GDALGetRasterNoDataValue),
                              &noData)) {
        return ZVI_STS_Success;
    }
    return setNoDataPixel(&noData);
}

ZVStatus GDALImageReader::readMetadata() {
    if (ZVStatus status = readRpc(); status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = readPrintDensity(); status != ZVI_STS_Success) {
        return status;
    }
    {
        // A driver that looks its world file up only now (PNG, PCIDSK) finds
        // none it may not use.
        std::optional<ZVGdalNoSideFileLookup> noWorldFile;
        if (!sideFiles_.worldFile) {
            noWorldFile.emplace(dataset_);
        }
        if (ZVStatus status = readGeoCoord(); status != ZVI_STS_Success) {
            return status;
        }
    }
    // The block above has ended, so its lookup guard is gone before the reader turns to the world
    // file itself. `found` is not looked at; only the status is passed on.
    bool found = false;
    return readWorldFile(fileSpec_, &found, true);
}

// Stores GDAL's RPC items as float arrays under names such as "RPC::LINE_OFF". An item that is
// absent or has the wrong number of values is left out while the others are kept, so the stored
// set can be partial. The list belongs to the dataset and must not be freed here.
ZVStatus GDALImageReader::readRpc() {
    char** rpc = GDALGetMetadata(dataset_, "RPC");
    if (rpc == nullptr) {
        return ZVI_STS_Success;
    }
    struct Item {
        const char* name;
        int count;
    };
    // Each item with the number of values it must have. No count may exceed 20, the size of the
    // array the values are parsed into.
    static constexpr Item kItems[] = {
        {"LINE_OFF", 1},        {"LINE_SCALE", 1},      {"SAMP_OFF", 1},
        {"SAMP_SCALE", 1},      {"HEIGHT_OFF", 1},      {"HEIGHT_SCALE", 1},
        {"LAT_OFF", 1},         {"LAT_SCALE", 1},       {"LONG_OFF", 1},
        {"LONG_SCALE", 1},      {"LINE_NUM_COEFF", 20}, {"LINE_DEN_COEFF", 20},
        {"SAMP_NUM_COEFF", 20}, {"SAMP_DEN_COEFF", 20}, {"MIN_LONG", 1},
        {"MIN_LAT", 1},         {"MAX_LONG", 1},        {"MAX_LAT", 1},
    };
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    for (const Item& item : kItems) {
        const char* text = CSLFetchNameValue(rpc, item.name);
        if (text == nullptr) {
            continue;
        }
        // Spaces and commas both separate, and empty tokens are dropped, so "1, 2, 3" gives three
        // values and not five.
        char** tokens = CSLTokenizeStringComplex(text, " ,", FALSE, FALSE);
        const int count = CSLCount(tokens);
        double values[20] = {};
        if (count == item.count) {
            for (int i = 0; i < count; ++i) {
                values[i] = CPLAtofM(tokens[i]);
            }
        }
        // Freed before the count is tested and before the call that can return early, so no path
        // leaks the tokens.
        CSLDestroy(tokens);
        // Incomplete items are dropped whole: 19 coefficients where 20 are due are not padded with
        // a zero.
        if (count != item.count) {
            continue;
        }
        const std::string name = std::string("RPC::") + item.name;
        if (ZVStatus status =
                metadata.setFloat64ArrayNamed(name.c_str(), values, static_cast<uint32_t>(count));
            status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

// The horizontal resolution decides whether there is a density at all; without it nothing is
// stored and the call succeeds.
ZVStatus GDALImageReader::readPrintDensity() {
    const char* x = GDALGetMetadataItem(dataset_, "TIFFTAG_XRESOLUTION", nullptr);
    if (x == nullptr) {
        return ZVI_STS_Success;
    }
    const char* y = GDALGetMetadataItem(dataset_, "TIFFTAG_YRESOLUTION", nullptr);
    const char* unitText = GDALGetMetadataItem(dataset_, "TIFFTAG_RESOLUTION_UNIT", nullptr);
    int32_t unit = 0;
    if (unitText == nullptr || std::strcmp(unitText, "2 (pixels / inch)") == 0) {
        unit = 2;
    } else if (std::strcmp(unitText, "3 (pixels/cm)") == 0) {
        unit = 3;
    } else if (std::strcmp(unitText, "1 (unitless)") == 0) {
        unit = 1;
    }
    const double xValue = CPLAtofM(x);
    // A missing vertical value takes the horizontal one: 300 alone means 300 by 300.
    const double yValue = y != nullptr ? CPLAtofM(y) : xValue;
    ZVIMetadataWriteAccessor metadata(ZVIOverrideMetadataData::getMetadata());
    return metadata.setPrintDensity(xValue, yValue, unit);
}

ZVStatus GDALImageReader::readGeoCoord() {
    double gt[6] = {};
    // GDAL fails this call when the dataset has no transform. For most formats that is an ordinary
    // image without georeferencing, so it counts as success.
    if (GDALGetGeoTransform(dataset_, gt) != CE_None) {
        return isPdf_ ? zvReportStatus(ZVI_STS_GdalRead_MissingTransform) : ZVI_STS_Success;
    }
    const char* wkt = GDALGetProjectionRef(dataset_);
    try {
        ZVIGeoCoord coord;
        coord.setFromCornerTransform(gt);
        // An empty projection text is passed as null, so that "no projection" has a single form.
        coord.setWKT(wkt != nullptr && wkt[0] != '\0' ? wkt : nullptr);
        return setGeoCoord(coord);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
}

ZVStatus GDALImageReader::getMetadataStream(const char* name, ZVIOStreamInf** stream) const {
    if (stream == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *stream = nullptr;
    // Only the ICC profile of an open dataset is answered here; other names go to the base class.
    // The null test must stay ahead of strcmp.
    if (name == nullptr || std::strcmp(name, "iccprofile") != 0 || dataset_ == nullptr) {
        return ZVIGeoImageReader::getMetadataStream(name, stream);
    }
    std::vector<char> bytes;
    {
        // Held only while GDAL's text is read and decoded; the stream is made afterwards from this
        // method's own bytes.
        ZVGeoSection section;
        const char* text = GDALGetMetadataItem(dataset_, "SOURCE_ICC_PROFILE", "COLOR_PROFILE");
        // No profile counts as success with *stream left null, so callers have to check the
        // pointer as well as the status.
        if (text == nullptr) {
            return ZVI_STS_Success;
        }
        try {
            // The text belongs to GDAL and the decoder overwrites its input, so it works on a
            // copy. The extra byte takes the terminator, by which the decoder finds the end.
            bytes.assign(text, text + std::strlen(text) + 1);
        } catch (const std::bad_alloc&) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        const int length = CPLBase64DecodeInPlace(reinterpret_cast<GByte*>(bytes.data()));
        // Decoding only shortens: "AAEC" takes 5 bytes with its terminator and yields 3, so the
        // resize cuts off the leftover text.
        bytes.resize(static_cast<std::size_t>(std::max(length, 0)));
    }
    return zvCreateMemStreamFromBytes(stream, bytes.data(), bytes.size());
}

namespace {

// A run of positions along one side of a strip (columns or rows at the
// strip's magnification m = 2^-k) and the raster window they sample.
// Position p samples raster pixel floor((p + 0.5) / m), where GDAL's nearest
// sampling puts it at the exact ratio 1/m, so a pixel of the reduced image
// is the same whichever strip or window reads it. A position whose pixel
// would lie past the raster (the last one of an odd size, whose footprint
// reaches half a step past the edge) takes the raster's last pixel, as
// GDAL's own sampling does at its edge.
struct SampleRun {
    uint32_t first = 0; // in the buffer
    uint32_t count = 0;
    // For a run that is not repeated, the window is `count` times the step wide; for a repeated
    // one it is a single pixel.
    int source = 0; // raster window
    int sourceSize = 0;
    bool repeated = false; // one pixel stands for every position of the run

    // A repeated run asks GDAL for one sample; readSampled copies it to the other positions
    // afterwards.
    int readCount() const { return static_cast<int>(repeated ? 1 : count); }
};

// The runs of `count` positions from `start`, one position `step` (1/m)
// raster pixels, over a side of `size` pixels. Positions whose footprint
// lies inside the raster form runs read at the exact ratio; the others are
// repeated runs of one pixel each.
std::vector<SampleRun> sampleRuns(int64_t start, uint32_t count, int64_t step, int64_t size) {
    std::vector<SampleRun> runs;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t p = start + i;
        // The whole footprint must fit: with a step of 4 and a size of 1001, position 249 ends at
        // 1000 and is inside, while 250 would end at 1004 and is not. Strips may also start before
        // the raster, hence the test for negative positions.
        const bool inside = p >= 0 && (p + 1) * step <= size;
        // Fetched anew for each position, because push_back may move the runs in memory.
        SampleRun* last = runs.empty() ? nullptr : &runs.back();
        if (inside) {
            // Adjoining footprints extend the same run, so positions 0 to 249 of that example
            // become one window of 1000 pixels, and the ratio of window to samples stays exactly
            // 4.
            if (last != nullptr && !last->repeated && last->source + last->sourceSize == p * step) {
                ++last->count;
                last->sourceSize += static_cast<int>(step);
            } else {
                runs.push_back({i, 1, static_cast<int>(p * step), static_cast<int>(step), false});
            }
            continue;
        }
        // The footprint's centre is used if the raster has it: with a step of 8 and a size of
        // 1007, position 125 takes pixel 1004, while 126 would take 1012 and is held at 1006.
        const auto pixel = static_cast<int>(std::clamp<int64_t>(p * step + step / 2, 0, size - 1));
        // Outside positions that fall on the same pixel share a run: -2 and -1 both take pixel 0
        // and need one read between them.
        if (last != nullptr && last->repeated && last->source == pixel) {
            ++last->count;
        } else {
            runs.push_back({i, 1, pixel, 1, true});
        }
    }
    return runs;
}

// Where a strip's columns and rows sample the raster.
struct StripSampling {
    std::vector<SampleRun> columns;
    std::vector<SampleRun> rows;
    uint32_t cols = 0;
};

// One band's samples of the strip into `data` as `type`: samples `pixel`
// bytes apart (their own size), rows `line` bytes apart.
[[nodiscard]] ZVStatus readSampled(GDALRasterBandH band, const StripSampling& sampling,
                                   uint8_t* data, GDALDataType type, GSpacing pixel,
                                   GSpacing line) {
    // Each pair of a row run and a column run is one GDAL call. A strip inside the raster has one
    // run per side and needs one call; a strip over the right and bottom edges can take four. If a
    // call fails, the buffer may already be partly filled.
    for (const SampleRun& y : sampling.rows) {
        for (const SampleRun& x : sampling.columns) {
            GDALRasterIOExtraArg extra;
            // The macro fills in the structure's version and defaults, among them
            // nearest-neighbour sampling, which the positions from sampleRuns are built on.
            INIT_RASTERIO_EXTRA_ARG(extra);
            // The window as it is: where GDAL reads an overview instead, it
            // scales this exact window rather than one rounded per strip.
            extra.bFloatingPointWindowValidity = TRUE;
            extra.dfXOff = x.source;
            extra.dfYOff = y.source;
            extra.dfXSize = x.sourceSize;
            extra.dfYSize = y.sourceSize;
            uint8_t* at = data + static_cast<GSpacing>(y.first) * line +
                          static_cast<GSpacing>(x.first) * pixel;
            if (GDALRasterIOEx(band, GF_Read, x.source, y.source, x.sourceSize, y.sourceSize, at,
                               x.readCount(), y.readCount(), type, pixel, line,
                               &extra) != CE_None) {
                return gdalError();
            }
        }
    }
    // The second half spreads the single samples of repeated runs. Rows are copied over the
    // strip's columns only, so bytes beyond them in the buffer are left alone.
    const auto rowBytes = static_cast<std::size_t>(sampling.cols * pixel);
    for (const SampleRun& y : sampling.rows) {
        // Columns are filled before rows, because the copies below take complete rows. Only rows
        // GDAL has written are visited, which for a repeated run is just its first.
        for (uint32_t r = y.first; r < y.first + static_cast<uint32_t>(y.readCount()); ++r) {
            uint8_t* row = data + static_cast<GSpacing>(r) * line;
            for (const SampleRun& x : sampling.columns) {
                const uint8_t* sample = row + static_cast<GSpacing>(x.first) * pixel;
                for (uint32_t c = 1; x.repeated && c < x.count; ++c) {
                    std::memcpy(row + static_cast<GSpacing>(x.first + c) * pixel, sample,
                                static_cast<std::size_t>(pixel));
                }
            }
        }
        const uint8_t* first = data + static_cast<GSpacing>(y.first) * line;
        // The first row of the run is complete by now, with its repeated columns filled in, so it
        // can stand for the others.
        for (uint32_t r = 1; y.repeated && r < y.count; ++r) {
            std::memcpy(data + static_cast<GSpacing>(y.first + r) * line, first, rowBytes);
        }
    }
    return ZVI_STS_Success;
}

// A palette strip: the indices read once (as int32, which GDAL widens Byte,
// UInt16 and Int16 to exactly), every buffer band looked up from them.
[[nodiscard]] ZVStatus decodePaletteStrip(ZVISceneBuffer& buffer, GDALRasterBandH band,
                                          const ZVIPixelLookupTable& table,
                                          const StripSampling& sampling, uint32_t rows) {
    const GDALDataType indexType = GDALGetRasterDataType(band);
    if (indexType != GDT_Byte && indexType != GDT_UInt16 && indexType != GDT_Int16) {
        return unsupportedType(indexType);
    }
    const uint32_t cols = sampling.cols;
    std::vector<int32_t> indices;
    try {
        indices.resize(static_cast<std::size_t>(cols) * rows);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The indices are packed without padding, so a row is 4 * cols bytes. GSpacing is 64 bits
    // wide, which keeps that product from overflowing for wide strips.
    if (ZVStatus status = readSampled(band, sampling, reinterpret_cast<uint8_t*>(indices.data()),
                                      GDT_Int32, sizeof(int32_t), GSpacing{4} * cols);
        status != ZVI_STS_Success) {
        return status;
    }
    const uint32_t entries = table.getNumEntries();
    const uint8_t* data = table.getTableData();
    const bool wide = table.getDataType() == ZVI_DATATYPE_UINT16;
    for (uint16_t j = 0; j < buffer.getNumBands(); ++j) {
        const uint16_t k = buffer.getBandIndex(j);
        // Entries are copied as they are, without conversion, so the buffer's sample type must be
        // the table's own and the band must be one of its planes.
        if (k >= table.getNumBands() ||
            buffer.getPixelProps().getSample(j).getDataType() != table.getDataType()) {
            return zvReportStatus(ZVI_STS_BadParameter);
        }
        const std::size_t bandStart = static_cast<std::size_t>(k) * entries;
        auto* out = static_cast<uint8_t*>(buffer.getBandData(j));
        for (uint32_t r = 0; r < rows; ++r) {
            const int32_t* in = indices.data() + static_cast<std::size_t>(r) * cols;
            const std::size_t rowStart = static_cast<std::size_t>(r) * buffer.getRowStride();
            for (uint32_t c = 0; c < cols; ++c) {
                const int32_t index = in[c];
                // An index without an entry takes entry 0 instead of reading past the plane: with
                // 16 entries, index 5 of band 2 reads 32 + 5 = 37, and index 20 reads 32.
                const std::size_t entry =
                    bandStart + (index >= 0 && static_cast<uint32_t>(index) < entries ? index : 0);
                if (wide) {
                    // Both offsets count samples, the row stride included, so they are doubled for
                    // the byte pointers.
                    std::memcpy(out + 2 * (rowStart + c), data + 2 * entry, 2);
                } else {
                    out[rowStart + c] = data[entry];
                }
            }
        }
    }
    return ZVI_STS_Success;
}

} // namespace

// Fills the buffer with the strip's part of the raster, from any position and in any order of
// strips, since the runs are worked out afresh from the scene. Positions outside the raster repeat
// its edge pixels, so the requested area is filled completely.
ZVStatus GDALImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    if (dataset_ == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The smaller of scene and buffer is filled. A negative scene size is raised to 0 before the
    // cast, which would otherwise turn it into a huge count.
    const auto cols = std::min<uint32_t>(
        static_cast<uint32_t>(std::max(stripScene.getNumCols(), 0)), buffer.getNumCols());
    const auto rows = std::min<uint32_t>(
        static_cast<uint32_t>(std::max(stripScene.getNumRows(), 0)), buffer.getNumRows());
    if (cols == 0 || rows == 0) {
        return ZVI_STS_Success;
    }
    // The reader's magnifications are 2^-k, k >= 0: a whole step of raster
    // pixels per position.
    const double m = stripScene.getMagnification();
    // A magnification of 0.25 gives a step of 4, and 4 * 0.25 is exactly 1. For 0.3 the step
    // rounds to 3, the product is about 0.9 and the strip is refused, as is 2.0. Zero, negative
    // values and NaN end up with step 0. The upper limit of 2^30 keeps the step within int for the
    // window sizes.
    const double step = m > 0.0 ? std::round(1.0 / m) : 0.0;
    if (!(step >= 1.0 && step <= 1073741824.0) || step * m != 1.0) {
        return zvReportStatus(ZVI_STS_Stage_MagnificationOutOfRange);
    }

    ZVGeoSection section;
    try {
        StripSampling sampling;
        sampling.cols = cols;
        sampling.columns = sampleRuns(stripScene.getUpperLeftCol(), cols,
                                      static_cast<int64_t>(step), GDALGetRasterXSize(dataset_));
        sampling.rows = sampleRuns(stripScene.getUpperLeftRow(), rows, static_cast<int64_t>(step),
                                   GDALGetRasterYSize(dataset_));
        if (expandPalette_) {
            const ZVIPixelLookupTable* table = getPixelLookupTable();
            if (table == nullptr) {
                return zvReportStatus(ZVI_STS_BadContext);
            }
            return decodePaletteStrip(buffer, GDALGetRasterBand(dataset_, 1), *table, sampling,
                                      rows);
        }
        // Buffer band j holds image band k, so a buffer can ask for some of the bands or for
        // another order. k counts from 0 and GDAL from 1, hence the k + 1 below.
        for (uint16_t j = 0; j < buffer.getNumBands(); ++j) {
            const uint16_t k = buffer.getBandIndex(j);
            if (k >= GDALGetRasterCount(dataset_)) {
                return zvReportStatus(ZVI_STS_BadParameter);
            }
            const ZVIDataType type = buffer.getPixelProps().getSample(j).getDataType();
            const GDALDataType gdalType = zvGdalDataTypeFromDataType(type);
            if (gdalType == GDT_Unknown) {
                return unsupportedType(gdalType);
            }
            // Spacing in bytes: 16-bit samples with a row stride of 512 lie 2 bytes apart, and
            // rows 1024. GDAL converts the values if the buffer's type differs from the file's.
            const GSpacing sample = zvDataTypeSize(type);
            if (ZVStatus status = readSampled(GDALGetRasterBand(dataset_, k + 1), sampling,
                                              static_cast<uint8_t*>(buffer.getBandData(j)),
                                              gdalType, sample, sample * buffer.getRowStride());
                status != ZVI_STS_Success) {
                return status;
            }
        }
        return ZVI_STS_Success;
    } catch (...) {
        // Building the runs allocates memory and can throw; the exception leaves as a status.
        return zvStatusFromCurrentException();
    }
}

} // namespace Zenvarlabs
