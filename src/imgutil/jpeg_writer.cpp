// JPEG files through libjpeg, encoded into memory, with the JFIF resolution, the Exif block and
// the ICC profile of a metadata source.
//
// libjpeg reports fatal errors through a long jump that lands in EncodeJpeg, a plain function
// without objects that need destruction; everything it touches lives in the job.
#include "engine/dib.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace BrxImgUt {

namespace {

constexpr unsigned kMaxExifBytes = 65527;     // a marker holds 65533 bytes; "Exif" and two zeros
constexpr unsigned kIccChunkBytes = 65519;    // 65533 less "ICC_PROFILE", zero, number, count
constexpr size_t kMaxIccChunks = 255;
constexpr unsigned kMaxDensity = 65535;

struct TJpegErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Collects the encoded bytes in a vector, a buffer at a time.
struct TMemoryDest {
    jpeg_destination_mgr pub;
    std::vector<uint8_t>* bytes;
    JOCTET buffer[1 << 16];
};

struct TJpegEncodeJob {
    jpeg_compress_struct cinfo;
    TJpegErrorMgr err;
    TMemoryDest dest;
    const TImgUtil* util;
    const TDib* image;
    const TDib* meta;
    TOutRect rect;
};

void JpegErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<TJpegErrorMgr*>(cinfo->err)->jump, 1);
}

void JpegSilentMessage(j_common_ptr) {}

void InitDest(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<TMemoryDest*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
}

// False when memory ran out; the caller then fails the encoder.
bool TakeBytes(TMemoryDest& dest, size_t count)
{
    try {
        dest.bytes->insert(dest.bytes->end(), dest.buffer, dest.buffer + count);
        return true;
    } catch (...) {
        return false;
    }
}

boolean EmptyDest(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<TMemoryDest*>(cinfo->dest);
    if (!TakeBytes(*dest, sizeof dest->buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    InitDest(cinfo);
    return TRUE;
}

void TermDest(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<TMemoryDest*>(cinfo->dest);
    if (!TakeBytes(*dest, sizeof dest->buffer - dest->pub.free_in_buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

void WriteMarkerBytes(j_compress_ptr cinfo, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        jpeg_write_m_byte(cinfo, data[i]);
}

void WriteExif(j_compress_ptr cinfo, const std::vector<uint8_t>& exif)
{
    static const uint8_t kSignature[] = {'E', 'x', 'i', 'f', 0, 0};
    const unsigned size = unsigned(std::min<size_t>(exif.size(), kMaxExifBytes));
    jpeg_write_m_header(cinfo, JPEG_APP0 + 1, sizeof kSignature + size);
    WriteMarkerBytes(cinfo, kSignature, sizeof kSignature);
    WriteMarkerBytes(cinfo, exif.data(), size);
}

// Profiles larger than one marker go into numbered APP2 chunks; one that needs more chunks than
// a count byte can number is not written at all.
void WriteIcc(j_compress_ptr cinfo, const std::vector<uint8_t>& icc)
{
    static const uint8_t kSignature[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    const size_t chunks = (icc.size() + kIccChunkBytes - 1) / kIccChunkBytes;
    if (chunks == 0 || chunks > kMaxIccChunks)
        return;
    for (size_t n = 0; n < chunks; ++n) {
        const size_t at = n * kIccChunkBytes;
        const unsigned size = unsigned(std::min<size_t>(icc.size() - at, kIccChunkBytes));
        jpeg_write_m_header(cinfo, JPEG_APP0 + 2, sizeof kSignature + 2 + size);
        WriteMarkerBytes(cinfo, kSignature, sizeof kSignature);
        jpeg_write_m_byte(cinfo, int(n + 1));
        jpeg_write_m_byte(cinfo, int(chunks));
        WriteMarkerBytes(cinfo, icc.data() + at, size);
    }
}

bool EncodeJpeg(TJpegEncodeJob& job)
{
    jpeg_compress_struct& cinfo = job.cinfo;
    cinfo.err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = JpegErrorExit;
    job.err.pub.output_message = JpegSilentMessage;
    if (setjmp(job.err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    job.dest.pub.init_destination = InitDest;
    job.dest.pub.empty_output_buffer = EmptyDest;
    job.dest.pub.term_destination = TermDest;
    cinfo.dest = &job.dest.pub;
    cinfo.image_width = JDIMENSION(job.rect.width);
    cinfo.image_height = JDIMENSION(job.rect.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(job.util->ImgOpts.jpegQuality, 1, 100), TRUE);
    cinfo.density_unit = 1;
    cinfo.X_density = UINT16(std::clamp(job.image->xRes, 1, int32_t(kMaxDensity)));
    cinfo.Y_density = UINT16(std::clamp(job.image->yRes, 1, int32_t(kMaxDensity)));
    jpeg_start_compress(&cinfo, TRUE);
    if (job.meta != nullptr) {
        if (job.util->ImgOpts.writeExif != 0 && !job.meta->exif.empty())
            WriteExif(&cinfo, job.meta->exif);
        if (!job.meta->icc.empty())
            WriteIcc(&cinfo, job.meta->icc);
    }
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                JDIMENSION(job.rect.width) * 3, 1);
    for (int32_t y = 0; y < job.rect.height; ++y) {
        CopyRgbRow(*job.image, job.rect, y, row[0]);
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool WriteJpegFile(const TImgUtil& util, const TDib& image, const std::string& path, const TDib* meta)
{
    const TOutRect rect = OutputRect(util);
    if (rect.width > JPEG_MAX_DIMENSION || rect.height > JPEG_MAX_DIMENSION)
        return false;
    std::vector<uint8_t> bytes;
    auto job = std::make_unique<TJpegEncodeJob>();
    job->dest.bytes = &bytes;
    job->util = &util;
    job->image = &image;
    job->meta = meta;
    job->rect = rect;
    return EncodeJpeg(*job) && WriteWholeFile(path, bytes);
}

}  // namespace BrxImgUt
