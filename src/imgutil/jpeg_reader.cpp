// JPEG files through libjpeg, reduced in the decoder by powers of two, with the metadata markers.
//
// libjpeg reports fatal errors through a long jump. The jump lands in DecodeJpeg, a plain
// function without objects that need destruction, and it only ever leaves libjpeg's own frames
// (and the callbacks below, which are plain as well); the C++ work (creating the picture,
// copying the markers) runs between library calls, never inside one.
#include "engine/dib.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace BrxImgUt {

namespace {

constexpr unsigned kMaxMarkerLength = 65533;
constexpr int kMaxScans = 1000;  // far beyond any real progressive file
constexpr long kMaxDecoderMemory = 1L << 30;

struct TJpegErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Everything the decoding frame touches lives here, outside that frame.
struct TJpegJob {
    jpeg_decompress_struct cinfo;
    TJpegErrorMgr err;
    jpeg_progress_mgr progress;
    std::FILE* file;
    TImgUtil* util;
    TDib* image;
    int32_t maxW;
    int32_t maxH;
};

void JpegErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<TJpegErrorMgr*>(cinfo->err)->jump, 1);
}

void JpegSilentMessage(j_common_ptr) {}

// Stops files that would keep the decoder busy with thousands of progressive scans.
void JpegLimitScans(j_common_ptr cinfo)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans) {
        cinfo->err->msg_code = JERR_NOT_COMPILED;
        (*cinfo->err->error_exit)(cinfo);
    }
}

bool StartsWithNoCase(const JOCTET* data, unsigned length, const char* text)
{
    const size_t n = std::strlen(text);
    return length >= n && strncasecmp(reinterpret_cast<const char*>(data), text, n) == 0;
}

bool StartsWith(const JOCTET* data, unsigned length, const char* bytes, size_t n)
{
    return length >= n && std::memcmp(data, bytes, n) == 0;
}

void CopyTail(std::vector<uint8_t>& buffer, const JOCTET* data, unsigned length, unsigned from)
{
    if (buffer.empty() && length > from)
        buffer.assign(data + from, data + length);
}

// ICC profiles larger than one marker are split over numbered APP2 chunks.
class TIccChunks {
public:
    static constexpr unsigned kHeader = 14;  // "ICC_PROFILE", a zero, number, count

    void Note(const JOCTET* data, unsigned length)
    {
        const unsigned number = data[12];
        const unsigned count = data[13];
        if (!seen_) {
            seen_ = true;
            expected_ = count;
        }
        if (count != expected_ || number == 0 || number > count)
            valid_ = false;
        else
            sizes_[number] = length - kHeader;
    }

    // Copies each chunk's data after those numbered before it; a missing number leaves out its
    // bytes, and a chunk that would not fit is skipped.
    void Assemble(jpeg_saved_marker_ptr markers, std::vector<uint8_t>& icc) const
    {
        if (!seen_ || !valid_ || !icc.empty())
            return;
        size_t offsets[257] = {};
        for (unsigned n = 1; n <= 256; ++n)
            offsets[n] = offsets[n - 1] + (n - 1 <= expected_ ? sizes_[n - 1] : 0);
        const size_t total = offsets[expected_ + 1];
        if (total == 0)
            return;
        icc.assign(total, 0);
        for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
            const unsigned length = std::min(m->data_length, kMaxMarkerLength);
            if (!IsChunk(m, length))
                continue;
            const unsigned number = m->data[12];
            const size_t size = length - kHeader;
            if (number >= 1 && number <= expected_ && offsets[number] + size <= total)
                std::memcpy(&icc[offsets[number]], m->data + kHeader, size);
        }
    }

    static bool IsChunk(jpeg_saved_marker_ptr m, unsigned length)
    {
        return m->marker == JPEG_APP0 + 2 && length > kHeader
            && StartsWith(m->data, length, "ICC_PROFILE", 11);
    }

private:
    bool seen_ = false;
    bool valid_ = true;
    unsigned expected_ = 0;
    size_t sizes_[256] = {};
};

// Copies the saved markers into the picture's empty metadata buffers.
void SplitJpegMarkers(const TImgUtil& util, TDib& image, j_decompress_ptr cinfo)
{
    static constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // with its zero: 29
    static constexpr unsigned kPhotoshopHeader = 14;                      // "Photoshop 3.0\0"
    static constexpr unsigned kExifHeader = 6;                            // "Exif\0\0"
    TIccChunks icc;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        const unsigned length = std::min(m->data_length, kMaxMarkerLength);
        const JOCTET* data = m->data;
        if (m->marker == JPEG_COM) {
            CopyTail(image.comment, data, length, 0);
        } else if (m->marker == JPEG_APP0 + 13) {
            // A marker too short for its own signature holds no block.
            if (length >= kPhotoshopHeader && StartsWithNoCase(data, length, "Photoshop "))
                CopyTail(image.iptc, data, length, kPhotoshopHeader);
        } else if ((m->marker == JPEG_APP0 + 1 || m->marker == JPEG_APP0 + 2) && length > 4) {
            if (util.wantExif && StartsWithNoCase(data, length, "Exif")) {
                if (length >= kExifHeader)
                    CopyTail(image.exif, data, length, kExifHeader);
            } else if (length > TIccChunks::kHeader) {
                if (TIccChunks::IsChunk(m, length))
                    icc.Note(data, length);
                else if (util.wantXmp && length >= 30
                         && StartsWith(data, length, kXmpSignature, sizeof kXmpSignature))
                    CopyTail(image.xmp, data, length, sizeof kXmpSignature);
            }
        }
    }
    icc.Assemble(cinfo->marker_list, image.icc);
}

void SaveMarkers(const TImgUtil& util, j_decompress_ptr cinfo)
{
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (util.wantComment)
        jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
    if (util.wantXmp || util.wantExif)
        jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (util.wantIptc)
        jpeg_save_markers(cinfo, JPEG_APP0 + 13, 0xFFFF);
}

// The strongest reduction by 1/8, 2/8, 4/8 or 8/8 that keeps the limiting side at or above its
// limit.
unsigned ScaleNumerator(JDIMENSION width, JDIMENSION height, int32_t maxW, int32_t maxH)
{
    if (maxW <= 0 || maxH <= 0 || width == 0 || height == 0)
        return 8;
    const bool widthLimits = float(width) / float(height) >= float(maxW) / float(maxH);
    const int64_t side = widthLimits ? width : height;
    const int64_t limit = widthLimits ? maxW : maxH;
    if (side / 4 < limit)
        return side / 2 < limit ? 8 : 4;
    return side / 8 < limit ? 2 : 1;
}

// Density with the unit 0 is only an aspect ratio, and files without a JFIF marker have none.
void JfifResolution(j_decompress_ptr cinfo, int32_t& xDpi, int32_t& yDpi)
{
    xDpi = yDpi = 0;
    if (!cinfo->saw_JFIF_marker)
        return;
    if (cinfo->density_unit == 1) {
        xDpi = cinfo->X_density;
        yDpi = cinfo->Y_density;
    } else if (cinfo->density_unit == 2) {
        xDpi = int32_t(cinfo->X_density * 2.54 + 0.5);
        yDpi = int32_t(cinfo->Y_density * 2.54 + 0.5);
    }
}

bool PrepareImage(TJpegJob* job)
{
    j_decompress_ptr cinfo = &job->cinfo;
    if (!SizeAcceptable(cinfo->output_width, cinfo->output_height, job->util->PixelLimit()))
        return false;
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    JfifResolution(cinfo, xDpi, yDpi);
    const TDownSampler fullSize(int32_t(cinfo->output_width), int32_t(cinfo->output_height), 0, 0);
    if (!CreateReadImage(*job->image, fullSize, xDpi, yDpi))
        return false;
    job->image->srcWidth = int32_t(cinfo->image_width);
    job->image->srcHeight = int32_t(cinfo->image_height);
    return true;
}

void StoreRgbRow(uint8_t* dest, const JSAMPLE* rgb, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, dest += 3, rgb += 3) {
        dest[0] = rgb[2];
        dest[1] = rgb[1];
        dest[2] = rgb[0];
    }
}

// The frame that catches libjpeg's errors: no local here needs destruction.
bool DecodeJpeg(TJpegJob* job)
{
    j_decompress_ptr cinfo = &job->cinfo;
    cinfo->err = jpeg_std_error(&job->err.pub);
    job->err.pub.error_exit = JpegErrorExit;
    job->err.pub.output_message = JpegSilentMessage;
    if (setjmp(job->err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
    job->progress.progress_monitor = JpegLimitScans;
    cinfo->progress = &job->progress;
    jpeg_stdio_src(cinfo, job->file);
    if (!job->util->metaOff)
        SaveMarkers(*job->util, cinfo);
    jpeg_read_header(cinfo, TRUE);
    if (!job->util->metaOff)
        SplitJpegMarkers(*job->util, *job->image, cinfo);
    if (job->util->headerOnly) {
        jpeg_destroy_decompress(cinfo);
        return true;
    }
    // Reduced decoding needs far less than the full size, yet not unboundedly less.
    if (int64_t(cinfo->image_width) * cinfo->image_height > 16 * job->util->PixelLimit()) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    cinfo->scale_num = ScaleNumerator(cinfo->image_width, cinfo->image_height, job->maxW, job->maxH);
    cinfo->scale_denom = 8;
    cinfo->out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(cinfo);
    if (!PrepareImage(job)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 cinfo->output_width * 3, 1);
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3 || cinfo->output_width != JDIMENSION(job->image->width)
        || cinfo->output_height != JDIMENSION(job->image->height)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION k = cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, row, 1) != 1)
            break;
        StoreRgbRow(job->image->Row(int32_t(k)), row[0], cinfo->output_width);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

}  // namespace

bool ReadJpegFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH)
{
    if (!util.curImage)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    TJpegJob job {};
    job.file = file;
    job.util = &util;
    job.image = util.curImage;
    job.maxW = maxW;
    job.maxH = maxH;
    const bool ok = DecodeJpeg(&job);
    std::fclose(file);
    return ok;
}

bool ReadJpegBytes(TImgUtil& util, const uint8_t* bytes, size_t size, int32_t maxW, int32_t maxH)
{
    if (!util.curImage || !bytes || size == 0)
        return false;
    // A stream over the caller's bytes: the decoder reads it as it reads a file, and nothing
    // is written to disk.
    std::FILE* file = fmemopen(const_cast<uint8_t*>(bytes), size, "rb");
    if (!file)
        return false;
    TJpegJob job {};
    job.file = file;
    job.util = &util;
    job.image = util.curImage;
    job.maxW = maxW;
    job.maxH = maxH;
    const bool ok = DecodeJpeg(&job);
    std::fclose(file);
    return ok;
}

}  // namespace BrxImgUt
