// PNG files through libpng: every colour type and depth as 8-bit RGB, transparency as an alpha
// plane, the ICC profile and, when asked, Exif and text chunks.
//
// libpng reports errors through a long jump. It lands in DecodePng, a plain function without
// objects that need destruction, and leaves only libpng's own frames (and the silent message
// callbacks); the C++ work (creating the picture, copying metadata) runs between library calls.
#include "engine/dib.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include <png.h>

namespace BrxImgUt {

namespace {

// No ancillary chunk of a picture (text, profile, Exif), once decompressed, needs more.
constexpr png_alloc_size_t kMaxChunkMemory = png_alloc_size_t(32) << 20;

// Everything the decoding frame touches lives here, outside that frame.
struct TPngJob {
    std::FILE* file;
    int64_t readable;  // bytes of the file handed to the library
    int64_t position;
    TImgUtil* util;
    TDib* image;
    int32_t maxW;
    int32_t maxH;
    png_structp png;
    png_infop info;
    png_infop endInfo;
    png_bytep row;         // one row, or the whole picture when it is interlaced
    png_bytepp rowPointers;
    TDownSampler* sampler;
    bool rowsDone;
    bool wantMeta;
};

void PngSilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngSilentWarning(png_structp, png_const_charp) {}

// The length of the file up to the first chunk that claims more bytes than the file holds. The
// library only warns about such a chunk and then allocates its claimed length, so it never sees
// it: the file seems to end there, which fails the read before the last pixel row and is
// harmless after it.
int64_t ReadableLength(std::FILE* file)
{
    constexpr int64_t kSignature = 8;
    constexpr int64_t kChunkOverhead = 12;  // length, type, checksum
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const int64_t size = std::ftell(file);
    int64_t pos = kSignature;
    while (pos + kChunkOverhead <= size) {
        uint8_t header[8];
        if (std::fseek(file, long(pos), SEEK_SET) != 0 || std::fread(header, 1, 8, file) != 8)
            break;
        const int64_t length = GetU32(header, true);
        if (length > int64_t(PNG_UINT_31_MAX) || pos + kChunkOverhead + length > size)
            break;
        pos += kChunkOverhead + length;
        if (std::memcmp(header + 4, "IEND", 4) == 0)
            return size;
    }
    return std::min(pos, size);
}

void PngRead(png_structp png, png_bytep data, size_t length)
{
    auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
    if (job->position + int64_t(length) > job->readable
        || std::fread(data, 1, length, job->file) != length)
        png_error(png, "Read Error");
    job->position += int64_t(length);
}

// ---- text chunks ----

bool KeywordIs(const char* key, const char* listed)
{
    return strncasecmp(key, listed, std::strlen(listed)) == 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The hexadecimal digits of a text, lowered.
std::string HexDigits(const char* text)
{
    std::string digits;
    for (const char* p = text; *p; ++p) {
        const int v = HexValue(*p);
        if (v >= 0)
            digits.push_back("0123456789abcdef"[v]);
    }
    return digits;
}

void DecodeHexPairs(const std::string& digits, size_t from, std::vector<uint8_t>& out)
{
    out.clear();
    out.reserve((digits.size() - from) / 2);
    for (size_t i = from; i + 1 < digits.size(); i += 2)
        out.push_back(uint8_t(HexValue(digits[i]) * 16 + HexValue(digits[i + 1])));
}

// A raw Exif profile holds a TIFF header somewhere after its own header lines.
void DecodeExifProfile(const char* text, std::vector<uint8_t>& exif)
{
    const std::string digits = HexDigits(text);
    size_t at = std::min(digits.find("4d4d002a"), digits.find("49492a00"));
    if (at != std::string::npos)
        DecodeHexPairs(digits, at, exif);
}

// A raw profile is "\n<name>\n<length>\n<hex digits>"; the header lines are skipped.
void DecodeRawProfile(const char* text, std::vector<uint8_t>& out)
{
    const char* p = text;
    for (int lines = 0; *p && lines < 3; ++p) {
        if (*p == '\n')
            ++lines;
    }
    DecodeHexPairs(HexDigits(p), 0, out);
}

void ReadPngTextChunks(const TImgUtil& util, TDib& image, png_textp text, int count)
{
    for (int i = 0; i < count; ++i) {
        const char* key = text[i].key ? text[i].key : "";
        const char* value = text[i].text ? text[i].text : "";
        if (KeywordIs(key, "Raw profile type iptc")) {
            if (util.wantIptc && image.iptc.empty())
                DecodeRawProfile(value, image.iptc);
        } else if (KeywordIs(key, "Raw profile type exif") || KeywordIs(key, "Raw profile type APP1")) {
            if (util.wantExif && image.exif.empty())
                DecodeExifProfile(value, image.exif);
        } else if (KeywordIs(key, "Raw profile type xmp")) {
            if (util.wantXmp && image.xmp.empty())
                DecodeRawProfile(value, image.xmp);
        } else if (KeywordIs(key, "XML:com.adobe.xmp")) {
            if (util.wantXmp && image.xmp.empty())
                image.xmp.assign(value, value + std::strlen(value));
        } else if (util.wantComment) {
            std::string line = std::string(key) + " = " + value + "\n";
            image.comment.insert(image.comment.end(), line.begin(), line.end());
        }
    }
}

void ReadHeaderMetadata(TPngJob* job)
{
    TDib& image = *job->image;
    if (job->util->wantExif && image.exif.empty()) {
        png_uint_32 size = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(job->png, job->info, &size, &exif) && exif && size > 0)
            image.exif.assign(exif, exif + size);
    }
    png_textp text = nullptr;
    int count = 0;
    if (png_get_text(job->png, job->info, &text, &count) > 0)
        ReadPngTextChunks(*job->util, image, text, count);
    // The end chunks then bring only new text.
    png_free_data(job->png, job->info, PNG_FREE_TEXT, -1);
}

void ReadEndMetadata(TPngJob* job)
{
    png_textp text = nullptr;
    int count = 0;
    if (png_get_text(job->png, job->endInfo, &text, &count) > 0)
        ReadPngTextChunks(*job->util, *job->image, text, count);
}

// ---- pixels ----

// Asks libpng for 8-bit RGB or RGBA rows; returns whether the picture has alpha.
bool RequestRgb(png_structp png, png_infop info)
{
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (depth < 8)
        png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        alpha = true;
    }
    return alpha;
}

void ReadIccProfile(TPngJob* job)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (job->image->icc.empty()
        && png_get_iCCP(job->png, job->info, &name, &compression, &profile, &length) && profile
        && length > 0)
        job->image->icc.assign(profile, profile + length);
}

bool PrepareImage(TPngJob* job, bool alpha)
{
    const png_uint_32 width = png_get_image_width(job->png, job->info);
    const png_uint_32 height = png_get_image_height(job->png, job->info);
    if (!SizeAcceptable(width, height, job->util->PixelLimit()))
        return false;
    try {
        job->sampler = new TDownSampler(int32_t(width), int32_t(height), job->maxW, job->maxH);
        if (!CreateReadImage(*job->image, *job->sampler, 0, 0))
            return false;
        if (alpha)
            job->image->alpha.assign(size_t(job->image->width) * size_t(job->image->height), 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Rows come from the top; row r of the picture is memory row height - 1 - r.
void StoreRow(TDib& image, const std::vector<int32_t>& columns, int32_t r, png_const_bytep source,
              bool alpha)
{
    const int bytesPerPixel = alpha ? 4 : 3;
    uint8_t* dest = image.Row(r);
    uint8_t* alphaRow = alpha ? &image.alpha[size_t(image.height - 1 - r) * size_t(image.width)] : nullptr;
    for (size_t c = 0; c < columns.size(); ++c, dest += 3) {
        png_const_bytep p = source + size_t(columns[c]) * size_t(bytesPerPixel);
        dest[0] = p[2];
        dest[1] = p[1];
        dest[2] = p[0];
        if (alphaRow)
            alphaRow[c] = p[3];
    }
}

void ReleaseBuffers(TPngJob* job)
{
    png_free(job->png, job->rowPointers);
    png_free(job->png, job->row);
    job->rowPointers = nullptr;
    job->row = nullptr;
}

void DestroyPng(TPngJob* job)
{
    ReleaseBuffers(job);
    png_destroy_read_struct(&job->png, &job->info, job->endInfo ? &job->endInfo : nullptr);
}

// The frame that catches libpng's errors: no local here needs destruction. A failure after all
// pixel rows arrived still counts as a success.
bool DecodePng(TPngJob* job)
{
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngSilentError, PngSilentWarning);
    if (!job->png)
        return false;
    job->info = png_create_info_struct(job->png);
    if (!job->info) {
        png_destroy_read_struct(&job->png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(job->png))) {
        DestroyPng(job);
        return job->rowsDone;
    }
    png_set_chunk_malloc_max(job->png, kMaxChunkMemory);
    png_set_read_fn(job->png, job, PngRead);
    png_read_info(job->png, job->info);
    const TImgUtil& util = *job->util;
    job->wantMeta = !util.metaOff && (util.wantIptc || util.wantXmp || util.wantExif || util.wantComment);
    if (job->wantMeta)
        ReadHeaderMetadata(job);
    if (util.headerOnly) {
        DestroyPng(job);
        return true;
    }
    const bool alpha = RequestRgb(job->png, job->info);
    const bool interlaced = png_set_interlace_handling(job->png) > 1;
    if (!util.metaOff)
        ReadIccProfile(job);
    png_read_update_info(job->png, job->info);
    const bool hasAlpha = alpha || png_get_channels(job->png, job->info) == 4;
    const png_uint_32 width = png_get_image_width(job->png, job->info);
    const png_uint_32 height = png_get_image_height(job->png, job->info);
    const size_t rowBytes = png_get_rowbytes(job->png, job->info);
    if (rowBytes != size_t(width) * (hasAlpha ? 4 : 3) || !PrepareImage(job, hasAlpha)) {
        DestroyPng(job);
        return false;
    }
    TDownSampler& sampler = *job->sampler;
    if (interlaced) {
        // The passes fill the picture in turn, so all rows are held until the last pass.
        job->row = static_cast<png_bytep>(png_malloc(job->png, rowBytes * height));
        job->rowPointers = static_cast<png_bytepp>(png_malloc(job->png, sizeof(png_bytep) * height));
        for (png_uint_32 y = 0; y < height; ++y)
            job->rowPointers[y] = job->row + size_t(y) * rowBytes;
        png_read_image(job->png, job->rowPointers);
        for (png_uint_32 y = 0; y < height; ++y) {
            const int32_t r = sampler.TakeRow();
            if (r >= 0)
                StoreRow(*job->image, sampler.Columns(), r, job->rowPointers[y], hasAlpha);
        }
    } else {
        job->row = static_cast<png_bytep>(png_malloc(job->png, rowBytes));
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(job->png, job->row, nullptr);
            const int32_t r = sampler.TakeRow();
            if (r >= 0)
                StoreRow(*job->image, sampler.Columns(), r, job->row, hasAlpha);
        }
    }
    ReleaseBuffers(job);
    job->rowsDone = true;
    if (job->wantMeta) {
        job->endInfo = png_create_info_struct(job->png);
        png_read_end(job->png, job->endInfo);
        if (job->endInfo)
            ReadEndMetadata(job);
    } else {
        png_read_end(job->png, nullptr);
    }
    DestroyPng(job);
    return true;
}

}  // namespace

bool ReadPngFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH)
{
    if (!util.curImage)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    TPngJob job {};
    job.file = file;
    job.readable = ReadableLength(file);
    std::rewind(file);
    job.util = &util;
    job.image = util.curImage;
    job.maxW = maxW;
    job.maxH = maxH;
    const bool ok = DecodePng(&job);
    delete job.sampler;
    std::fclose(file);
    return ok;
}

}  // namespace BrxImgUt
