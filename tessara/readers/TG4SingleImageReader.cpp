/*
 * Decodes one image strip by strip through the base reader's tool and lets a request name a subset
 * of the bands in another order than the image's. beginDecode creates the decoder, sets the strip
 * height and has buildSelection compare the request with the image. A request that fits goes to
 * the tool as it is; otherwise selection_ holds the bands to decode and where each one goes.
 * decodeStrip uses that mapping for each strip until endDecode drops it. Apart from this path,
 * getBandCompressionRatios walks the plane records and sets raw size against coded size.
 */
#include "tessara/readers/TG4SingleImageReader.h"

#include "core/ZVIPixel.h"
#include "core/ZVISample.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3KernelStatus.h"
#include "tessara/container/TG3FileSimpleContainer.h"
#include "tessara/container/TG3ImageSource.h"
#include "tessara/planestore/TG3PlaneInfoTool.h"
#include "tessara/planestore/TG3PlaneSource.h"
#include "tessara/tg3decoder/TG3DecoderTool.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint16_t kColourBands = 3;

// Colour transform codes under which bands 0 to 2 are inverted together.
bool isJointColourTransform(int32_t code) {
    return code == 4 || code == 7 || code == 10 || code == 13;
}

// Sums the coded bytes of every plane per band.
class BandByteCounter final : public TG3PlaneInfoTool::PlaneVisitor {
public:
    explicit BandByteCounter(uint16_t bands) : bytes_(bands, 0.0) {}

    [[nodiscard]] int32_t visit(const TG3PlaneDesc& desc, const TG3SubblockPlane& record) override {
        // A record that names a band past the image's count is left out of the sums, so it cannot
        // index beyond the array.
        if (desc.band < bytes_.size()) {
            bytes_[desc.band] += record.length;
        }
        return 0;
    }

    const std::vector<double>& bytes() const { return bytes_; }

private:
    std::vector<double> bytes_;
};

} // namespace

// isRemapped() only looks at whether bands is empty, so clearing also puts decodeStrip back to
// passing buffers straight through.
void TG4SingleImageReader::BandSelection::clear() {
    bands.clear();
    positions.clear();
    toolProps = ZVIPixel();
}

TG4SingleImageReader* TG4SingleImageReader::create() {
    return new (std::nothrow) TG4SingleImageReader();
}

void TG4SingleImageReader::defaultDynamicRange(const TG3ImageInfo& info, ZVIPixel* minimum,
                                               ZVIPixel* maximum) const {
    // The layout is copied out first because the same call also receives minimum as a place to
    // write its result.
    const ZVIPixel layout(*minimum);
    zvTG3DeclaredDynamicRange(info, layout, minimum, maximum);
}

// Leaves selection_ empty when the request can go to the tool unchanged, and fills it otherwise.
// For example, a request for bands 2, 0 without a joint transform gives bands {0, 2} and positions
// {1, 0}: band 0 lands in the second requested plane, band 2 in the first.
int32_t TG4SingleImageReader::buildSelection(const ZVIPixel& props) {
    selection_.clear();
    const TG3ImageInfo& info = getImageSource()->getImageInfo();
    std::vector<bool> marked(info.numBands, false);
    bool remap = false;
    int32_t previous = -1;
    for (uint16_t i = 0; i < props.getNumBands(); ++i) {
        const uint16_t band = props.getSample(i).getBandIndex();
        // selection_ is still empty at this point, so beginDecode passes the original request on
        // to the tool.
        if (band >= info.numBands) {
            // The tool refuses it with its own status.
            return 0;
        }
        // previous starts at -1, so a request that opens with band 0 still counts as ascending.
        if (static_cast<int32_t>(band) <= previous) {
            remap = true;
        }
        previous = band;
        marked[band] = true;
    }
    // These bands can only be inverted together, so asking for one or two of them means decoding
    // all three. With code 4 and three bands, a request for band 1 alone gives bands {0, 1, 2} and
    // positions {-1, 0, -1}. A request with none of them, or with all three, adds nothing here.
    if (isJointColourTransform(info.colorTransform) && info.numBands >= kColourBands) {
        const int count = int{marked[0]} + int{marked[1]} + int{marked[2]};
        if (count > 0 && count < kColourBands) {
            marked[0] = marked[1] = marked[2] = true;
            remap = true;
        }
    }
    if (!remap) {
        return 0;
    }
    try {
        for (uint16_t band = 0; band < info.numBands; ++band) {
            if (!marked[band]) {
                continue;
            }
            // Stays -1 for a band that was added only for the joint transform, which decodeStrip
            // takes as the sign to use scratch memory.
            int32_t position = -1;
            for (uint16_t i = 0; i < props.getNumBands(); ++i) {
                if (props.getSample(i).getBandIndex() == band) {
                    position = i;
                    break;
                }
            }
            selection_.bands.push_back(band);
            selection_.positions.push_back(position);
        }
        // The samples of toolProps stand in the order of selection_.bands, and decodeStrip builds
        // its plane list in that same order.
        selection_.toolProps = ZVIPixel(getTool()->getPixelProps(), selection_.bands.data(),
                                        static_cast<uint16_t>(selection_.bands.size()));
    } catch (...) {
        // A half-filled list would read as a valid remap, so it is emptied before the failure is
        // returned.
        selection_.clear();
        return zvStatusFromCurrentException();
    }
    return 0;
}

// The decoder has to exist first: both the strip height and the pixel properties that
// buildSelection reads come from its tool. Each step returns early on failure, so beginRead runs
// only with a settled selection.
ZVStatus TG4SingleImageReader::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    if (int32_t status = createDecoder(); status != 0) {
        return status;
    }
    TG3FileSimpleDecoderTool* tool = getTool();
    if (int32_t status = tool->setStripHeight(getStripHeight()); status != 0) {
        return status;
    }
    if (int32_t status = buildSelection(props); status != 0) {
        return status;
    }
    return tool->beginRead(selection_.isRemapped() ? selection_.toolProps : props, scene);
}

// Without a remap the caller's buffer goes to the tool directly. With one, the tool gets a second
// buffer object over the caller's own planes, arranged in decoding order, so requested bands
// arrive in place and need no copy afterwards.
ZVStatus TG4SingleImageReader::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    TG3FileSimpleDecoderTool* tool = getTool();
    if (tool == nullptr) {
        return zvReportStatus(ZVI_STS_TessaraKernel_BadContext);
    }
    if (!selection_.isRemapped()) {
        return tool->readStrip(buffer, stripScene);
    }
    const size_t count = selection_.bands.size();
    try {
        std::vector<void*> planes(count, nullptr);
        // Bands decoded only for another band's sake share one scratch plane.
        std::unique_ptr<uint8_t[]> scratch;
        for (size_t i = 0; i < count; ++i) {
            const int32_t position = selection_.positions[i];
            if (position >= 0) {
                planes[i] = buffer.getBandData(static_cast<uint16_t>(position));
                continue;
            }
            // Allocated at the first band that needs it and shared by the later ones. They may
            // overwrite each other because nothing here reads the plane back.
            if (scratch == nullptr) {
                size_t sampleSize = 1;
                // The plane must hold whichever decoded band has the widest sample. The row stride
                // counts pixels, so 64 rows with a stride of 512 and 2-byte samples take 64 * 512
                // * 2 = 65536 bytes.
                for (uint16_t b = 0; b < selection_.toolProps.getNumBands(); ++b) {
                    sampleSize = std::max<size_t>(sampleSize,
                                                  selection_.toolProps.getSample(b).getNumBytes());
                }
                scratch.reset(
                    new uint8_t[size_t{buffer.getNumRows()} * buffer.getRowStride() * sampleSize]);
            }
            planes[i] = scratch.get();
        }
        // Stride and row count are those of the caller's buffer, because the plane pointers lead
        // into its memory and have to be stepped through in the same way.
        ZVISceneBuffer mapped(selection_.toolProps, buffer.getRowStride(), buffer.getNumRows(), 0,
                              0, buffer.getNumCols(), buffer.getNumRows(), planes.data());
        return tool->readStrip(mapped, stripScene);
    } catch (const ZVUtilException& exception) {
        return zvReportStatus(exception.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

ZVStatus TG4SingleImageReader::endDecode() {
    // Dropped before the tool is checked, so the mapping does not outlive this decode even when
    // the call fails.
    selection_.clear();
    TG3FileSimpleDecoderTool* tool = getTool();
    if (tool == nullptr) {
        return zvReportStatus(ZVI_STS_TessaraKernel_BadContext);
    }
    return tool->endRead();
}

// Both outputs are reset once the pointers are checked and are filled only at the end, so a later
// failure leaves a null array and a count of 0.
int32_t TG4SingleImageReader::getBandCompressionRatios(bool combineColour, double** ratios,
                                                       uint16_t* bandCount) {
    if (ratios == nullptr || bandCount == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    *ratios = nullptr;
    *bandCount = 0;
    if (int32_t status = createDecoder(); status != 0) {
        return status;
    }
    const TG3ImageInfo& info = getImageSource()->getImageInfo();
    const uint16_t bands = info.numBands;
    BandByteCounter counter(bands);
    {
        // The enclosing block ends the stream scope as soon as the walk is over; the arithmetic
        // below needs only the sums in counter.
        const TG3ContainerStreamScope scope(*getContainer());
        if (scope.getStatus() != 0) {
            return scope.getStatus();
        }
        TG3PlaneInfoTool walker;
        int32_t status = walker.init(*getPlaneSource());
        if (status == 0) {
            status = walker.visitPlanes(counter, false);
        }
        if (status != 0) {
            return status;
        }
    }
    // Raw bytes of a single band. The cast comes first so that the whole product is computed in
    // double and cannot overflow an integer.
    const double raw = static_cast<double>(info.getBytesPerSample()) *
                       getImageSource()->getWidth() * getImageSource()->getHeight();
    // Held by a smart pointer until the ratios are complete; release() then hands the array to the
    // caller.
    std::unique_ptr<double[]> out(new (std::nothrow) double[bands]);
    if (out == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const std::vector<double>& compressed = counter.bytes();
    for (uint16_t band = 0; band < bands; ++band) {
        out[band] = raw / compressed[band];
    }
    // The common ratio is three bands' raw bytes over their summed coded bytes. With raw 3000 and
    // coded sizes 100, 200 and 300, the single ratios 30, 15 and 10 all become 9000 / 600 = 15.
    // Bands from 3 upwards keep their own ratio.
    if (combineColour && bands > 2 && info.colorTransform != 1) {
        const double together = 3.0 * raw / (compressed[0] + compressed[1] + compressed[2]);
        out[0] = out[1] = out[2] = together;
    }
    *ratios = out.release();
    *bandCount = bands;
    return 0;
}

} // namespace Zenvarlabs
