// JPEG 2000 files (JP2) and bare code streams through OpenJPEG. Components 0, 1 and 2 become
// red, green and blue, scaled by their precision; a picture with fewer components leaves the
// missing channels at 0, as every reader of component pictures here does.
#include "engine/dib.h"
#include "imgutil/binary_file.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"
#include "platform/parallel_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <openjpeg.h>

namespace BrxImgUt {

namespace {

constexpr OPJ_UINT32 kMaxPrecision = 31;
constexpr OPJ_UINT32 kMaxComponents = 16384;
// The decoder sets up every tile while it reads the header, which takes long for a damaged
// header claiming tens of thousands of tiny tiles; real pictures within the pixel limit need far
// fewer (tiles of 64 x 64 at the least).
constexpr int64_t kMaxTiles = 32768;

void SilentMessage(const char*, void*) {}

// Offset of the code stream: the data of the first top-level "jp2c" box of a JP2 file.
int64_t CodeStreamOffset(TBinaryFile& file)
{
    int64_t pos = 0;
    while (pos + 8 <= file.Size()) {
        uint8_t box[16];
        if (!file.Seek(pos) || !file.ReadExact(box, 8))
            return -1;
        int64_t length = GetBE32(box);
        int64_t header = 8;
        if (length == 1) {
            if (!file.ReadExact(box + 8, 8))
                return -1;
            length = int64_t((uint64_t(GetBE32(box + 8)) << 32) | GetBE32(box + 12));
            header = 16;
        } else if (length == 0) {
            length = file.Size() - pos;
        }
        if (std::memcmp(box + 4, "jp2c", 4) == 0)
            return pos + header;
        if (length < header || length > file.Size() - pos)
            return -1;
        pos += length;
    }
    return -1;
}

// Checks the picture and tile sizes of the code stream's SIZ marker before the decoder sees them.
bool SizeMarkerAcceptable(TJ2kContainer container, const std::string& path, int64_t pixelLimit)
{
    TBinaryFile file;
    if (!file.Open(path))
        return false;
    const int64_t start = container == TJ2kContainer::Jp2 ? CodeStreamOffset(file) : 0;
    uint8_t siz[42];
    if (start < 0 || !file.Seek(start) || !file.ReadExact(siz, sizeof siz) || GetBE16(siz) != 0xFF4F
        || GetBE16(siz + 2) != 0xFF51)
        return false;
    const int64_t x1 = GetBE32(siz + 8), y1 = GetBE32(siz + 12);
    const int64_t x0 = GetBE32(siz + 16), y0 = GetBE32(siz + 20);
    const int64_t tileW = GetBE32(siz + 24), tileH = GetBE32(siz + 28);
    const int64_t tileX0 = GetBE32(siz + 32), tileY0 = GetBE32(siz + 36);
    if (x1 <= x0 || y1 <= y0 || tileW == 0 || tileH == 0 || tileX0 > x0 || tileY0 > y0)
        return false;
    // Each axis is bounded before the product: two counts near 2^32 would overflow it.
    const int64_t tilesX = (x1 - tileX0 + tileW - 1) / tileW;
    const int64_t tilesY = (y1 - tileY0 + tileH - 1) / tileH;
    if (tilesX > kMaxTiles || tilesY > kMaxTiles || tilesX * tilesY > kMaxTiles)
        return false;
    return SizeAcceptable(x1 - x0, y1 - y0, pixelLimit);
}

// Owns the codec, the stream and the decoded picture.
class TJ2kDecoder {
public:
    explicit TJ2kDecoder(int64_t pixelLimit) : pixelLimit_(pixelLimit) {}
    ~TJ2kDecoder()
    {
        if (image_)
            opj_image_destroy(image_);
        if (codec_)
            opj_destroy_codec(codec_);
        if (stream_)
            opj_stream_destroy(stream_);
    }

    bool Decode(TJ2kContainer container, const std::string& path)
    {
        if (!SizeMarkerAcceptable(container, path, pixelLimit_))
            return false;
        stream_ = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
        codec_ = opj_create_decompress(container == TJ2kContainer::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (!stream_ || !codec_)
            return false;
        opj_set_error_handler(codec_, SilentMessage, nullptr);
        opj_set_warning_handler(codec_, SilentMessage, nullptr);
        opj_set_info_handler(codec_, SilentMessage, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(codec_, &parameters))
            return false;
        // The code blocks decode independently: a large lossless file takes seconds on one core.
        // The decoded samples do not depend on the number of threads.
        const int threads = platform::RowThreadCount();
        if (threads > 1 && opj_has_thread_support())
            opj_codec_set_threads(codec_, threads);
        if (!opj_read_header(stream_, codec_, &image_) || !image_ || !HeaderAcceptable())
            return false;
        return opj_decode(codec_, stream_, image_) && opj_end_decompress(codec_, stream_)
            && ComponentsUsable();
    }

    const opj_image_t& Image() const { return *image_; }

private:
    // Checked before decoding, since the decoder holds every component at full size.
    bool HeaderAcceptable() const
    {
        if (image_->numcomps < 1 || image_->numcomps > kMaxComponents || image_->x1 <= image_->x0
            || image_->y1 <= image_->y0)
            return false;
        const int64_t width = int64_t(image_->x1) - image_->x0;
        const int64_t height = int64_t(image_->y1) - image_->y0;
        int64_t samples = 0;
        for (OPJ_UINT32 k = 0; k < image_->numcomps; ++k) {
            const opj_image_comp_t& comp = image_->comps[k];
            if (comp.dx == 0 || comp.dy == 0)
                return false;
            samples += ((width + comp.dx - 1) / comp.dx) * ((height + comp.dy - 1) / comp.dy);
        }
        return SizeAcceptable(width, height, pixelLimit_) && samples <= 4 * pixelLimit_;
    }

    bool ComponentsUsable() const
    {
        const OPJ_UINT32 used = std::min<OPJ_UINT32>(image_->numcomps, 3);
        for (OPJ_UINT32 k = 0; k < used; ++k) {
            const opj_image_comp_t& comp = image_->comps[k];
            if (!comp.data || comp.w == 0 || comp.h == 0 || comp.prec < 1 || comp.prec > kMaxPrecision)
                return false;
        }
        return SizeAcceptable(image_->comps[0].w, image_->comps[0].h, pixelLimit_);
    }

    int64_t pixelLimit_;
    opj_stream_t* stream_ = nullptr;
    opj_codec_t* codec_ = nullptr;
    opj_image_t* image_ = nullptr;
};

// One component sampled on the grid of component 0 (components may be subsampled).
class TComponentReader {
public:
    TComponentReader(const opj_image_comp_t& comp, const opj_image_comp_t& first)
        : comp_(comp), scaleX_(double(comp.w) / first.w), scaleY_(double(comp.h) / first.h),
          maxValue_((uint32_t(1) << comp.prec) - 1),
          offset_(comp.sgnd ? int64_t(1) << (comp.prec - 1) : 0)
    {
    }

    uint8_t At(uint32_t x, uint32_t y) const
    {
        const uint32_t cx = std::min(comp_.w - 1, uint32_t(x * scaleX_));
        const uint32_t cy = std::min(comp_.h - 1, uint32_t(y * scaleY_));
        const int64_t v = int64_t(comp_.data[size_t(cy) * comp_.w + cx]) + offset_;
        return ScaleToByte(uint32_t(std::clamp<int64_t>(v, 0, maxValue_)), maxValue_);
    }

private:
    const opj_image_comp_t& comp_;
    double scaleX_;
    double scaleY_;
    uint32_t maxValue_;
    int64_t offset_;
};

}  // namespace

bool ReadJ2kFile(TImgUtil& util, TJ2kContainer container, const std::string& path, int32_t maxW,
                 int32_t maxH)
{
    TDib* image = util.curImage;
    TJ2kDecoder decoder(util.PixelLimit());
    if (!image || !decoder.Decode(container, path))
        return false;
    const opj_image_t& picture = decoder.Image();
    const opj_image_comp_t& first = picture.comps[0];
    TDownSampler sampler(int32_t(first.w), int32_t(first.h), maxW, maxH);
    if (!CreateReadImage(*image, sampler, 0, 0))
        return false;
    std::vector<TComponentReader> components;
    for (OPJ_UINT32 k = 0; k < std::min<OPJ_UINT32>(picture.numcomps, 3); ++k)
        components.emplace_back(picture.comps[k], first);
    const std::vector<int32_t>& columns = sampler.Columns();
    for (uint32_t y = 0; y < first.h; ++y) {
        const int32_t r = sampler.TakeRow();
        if (r < 0)
            continue;
        uint8_t* dest = image->Row(r);
        for (size_t c = 0; c < columns.size(); ++c, dest += 3) {
            uint8_t rgb[3] = {0, 0, 0};
            for (size_t k = 0; k < components.size(); ++k)
                rgb[k] = components[k].At(uint32_t(columns[c]), y);
            dest[0] = rgb[2];
            dest[1] = rgb[1];
            dest[2] = rgb[0];
        }
    }
    return true;
}

}  // namespace BrxImgUt
