// JPEG 2000 files through OpenJPEG, encoded into memory: JP2 files, or bare code streams for
// ".jpc", three 8-bit sRGB components. Lossless unless asked otherwise; a lossy file keeps the
// share quality / 100 of the uncompressed size (quality 50 gives half, 5 a twentieth).
#include "engine/dib.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <openjpeg.h>

namespace BrxImgUt {

namespace {

constexpr int kMaxResolutions = 6;  // the encoder's default
constexpr int32_t kLosslessQuality = 100;

void SilentMessage(const char*, void*) {}

// The output buffer and the write position in it. The position can lie before the end, because the
// encoder goes back to fill in lengths it learns late. The vector belongs to the caller.
struct TMemoryStream {
    std::vector<uint8_t>* bytes;
    uint64_t pos = 0;
    bool failed = false;
};

OPJ_SIZE_T StreamWrite(void* data, OPJ_SIZE_T size, void* user)
{
    auto& out = *static_cast<TMemoryStream*>(user);
    try {
        const uint64_t end = out.pos + size;
        // The buffer only grows: with 100 bytes held, writing 20 at position 90 extends it to 110,
        // while writing 4 at position 0 overwrites and keeps the size.
        if (end > out.bytes->size())
            out.bytes->resize(size_t(end));
        std::memcpy(out.bytes->data() + out.pos, data, size);
        out.pos = end;
        return size;
    } catch (...) {
        // An exception must not pass through the C library, so a failed allocation becomes an
        // error return; the flag lets Encode see it as well.
        out.failed = true;
        return OPJ_SIZE_T(-1);
    }
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user)
{
    auto& out = *static_cast<TMemoryStream*>(user);
    // A step back past the start is refused. A step beyond the end is allowed, and the next write
    // fills the gap with zeros through resize.
    if (count < 0 && uint64_t(-count) > out.pos)
        return -1;
    out.pos = uint64_t(int64_t(out.pos) + count);
    return count;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user)
{
    if (offset < 0)
        return OPJ_FALSE;
    static_cast<TMemoryStream*>(user)->pos = uint64_t(offset);
    return OPJ_TRUE;
}

// Wavelet levels the picture's smaller side can carry.
int ResolutionsFor(int32_t width, int32_t height)
{
    // The full size counts as 1 and each halving adds one: a smaller side of 8 gives 4, a side of
    // 1 gives 1, and from 32 on the limit of 6 holds.
    int levels = 1;
    for (int32_t side = std::min(width, height); side >= 2 && levels < kMaxResolutions; side /= 2)
        ++levels;
    return levels;
}

void SetRate(opj_cparameters_t& params, const TImgUtil& util)
{
    // The clamp also keeps the division below away from zero. Quality 40 gives the ratio 2.5; 100
    // means lossless even when j2kLossless is off.
    const int32_t quality = std::clamp(util.ImgOpts.jpegQuality, 1, kLosslessQuality);
    params.tcp_numlayers = 1;
    // Turns on allocation by rate, which makes the encoder follow tcp_rates for the single layer.
    params.cp_disto_alloc = 1;
    // OpenJPEG takes a compression ratio; 0 keeps every bit.
    const bool lossless = util.ImgOpts.j2kLossless != 0 || quality > 99;
    params.tcp_rates[0] = lossless ? 0.0f : 100.0f / float(quality);
}

// Copies the rectangle into three separate planes. The caller owns the result and destroys it;
// null means that it could not be created.
opj_image_t* MakeImage(const TDib& image, const TOutRect& rect)
{
    opj_image_cmptparm_t parts[3] {};
    for (opj_image_cmptparm_t& part : parts) {
        part.dx = part.dy = 1;
        part.w = OPJ_UINT32(rect.width);
        part.h = OPJ_UINT32(rect.height);
        part.prec = 8;
        part.sgnd = 0;
    }
    opj_image_t* picture = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
    if (picture == nullptr)
        return nullptr;
    // opj_image_create sizes only the planes; the picture's area on the reference grid has to be
    // set here.
    picture->x0 = picture->y0 = 0;
    picture->x1 = OPJ_UINT32(rect.width);
    picture->y1 = OPJ_UINT32(rect.height);
    for (int32_t y = 0; y < rect.height; ++y) {
        const uint8_t* p = image.Row(rect.y + y) + size_t(rect.x) * 3;
        const size_t at = size_t(y) * size_t(rect.width);
        for (int32_t x = 0; x < rect.width; ++x, p += 3) {
            // The rows of TDib hold blue, green, red, so the planes are filled in reverse order.
            picture->comps[0].data[at + size_t(x)] = p[2];
            picture->comps[1].data[at + size_t(x)] = p[1];
            picture->comps[2].data[at + size_t(x)] = p[0];
        }
    }
    return picture;
}

bool Encode(opj_codec_t* codec, opj_image_t* picture, opj_cparameters_t& params, TMemoryStream& out)
{
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    if (stream == nullptr)
        return false;
    // No free function is given, so destroying the stream leaves `out` with the caller.
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream, StreamWrite);
    opj_stream_set_skip_function(stream, StreamSkip);
    opj_stream_set_seek_function(stream, StreamSeek);
    // The steps have to run in this order; the first failure skips the rest, and the stream is
    // still destroyed below.
    const bool ok = opj_setup_encoder(codec, &params, picture) && opj_start_compress(codec, picture, stream)
                    && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    return ok && !out.failed;
}

}  // namespace

// The disk is touched only after the encoder has succeeded and left some bytes.
bool WriteJ2kFile(const TImgUtil& util, const TDib& image, const std::string& path, bool codeStream)
{
    const TOutRect rect = OutputRect(util);
    // The encoder holds one 32-bit value per sample.
    if (uint64_t(rect.width) * uint64_t(rect.height) * 3 > uint64_t(std::numeric_limits<int32_t>::max()))
        return false;
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    SetRate(params, util);
    // The colour transform across components needs three planes of equal size, as MakeImage builds
    // them.
    params.tcp_mct = 1;
    params.numresolution = ResolutionsFor(rect.width, rect.height);
    opj_image_t* picture = MakeImage(image, rect);
    if (picture == nullptr)
        return false;
    opj_codec_t* codec = opj_create_compress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    std::vector<uint8_t> bytes;
    TMemoryStream out {&bytes};
    bool encoded = false;
    if (codec != nullptr) {
        opj_set_info_handler(codec, SilentMessage, nullptr);
        opj_set_warning_handler(codec, SilentMessage, nullptr);
        opj_set_error_handler(codec, SilentMessage, nullptr);
        encoded = Encode(codec, picture, params, out);
        opj_destroy_codec(codec);
    }
    // The picture structure stays with this function, so it is destroyed whether or not a codec
    // was made or the encoding worked.
    opj_image_destroy(picture);
    return encoded && !bytes.empty() && WriteWholeFile(path, bytes);
}

}  // namespace BrxImgUt
