/*
 * Chooses a reader for a picture file and supplies the steps that readers have in common. The load
 * methods replace the caller's picture and expose the new one through curImage while the reader
 * runs, since the reader is passed the utility but not the picture. The extension selects the
 * reader, except that some raster formats are told apart by SniffRasterKind from their first
 * bytes. TDownSampler picks the rows and columns to keep, CreateReadImage takes the picture's size
 * from it, and StoreRgbRow works from a column table of the kind it builds.
 */
#include "imgutil/image_loading.h"

#include "engine/dib.h"
#include "imgutil/binary_file.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <algorithm>
#include <numeric>

namespace BrxImgUt {

namespace {

constexpr int32_t kMaxDpi = 1000000;

bool DpiUsable(int32_t dpi) { return dpi >= 1 && dpi <= kMaxDpi; }

}  // namespace

void TImgUtil::SetPixelLimit(int64_t pixels)
{
    // Zero or a negative value restores the default; larger requests are capped at 256 times the
    // default.
    pixelLimit_ = pixels > 0 ? std::min(pixels, kDefaultPixelLimit << 8) : kDefaultPixelLimit;
}

bool SizeAcceptable(int64_t width, int64_t height, int64_t limit)
{
    // The sides are checked before they are multiplied, so for limits up to 3,000,000,000 the
    // product stays within 64 bits.
    return width >= 1 && height >= 1 && width <= limit && height <= limit && width * height <= limit;
}

TReducedSize ReducedSize(int32_t width, int32_t height, int32_t maxW, int32_t maxH)
{
    // One side within its limit is enough to keep the full size: 5000 x 100 under 1000 x 1000 is
    // not reduced, while 4000 x 3000 becomes 1000 x 750.
    if (maxW <= 0 || maxH <= 0 || width <= maxW || height <= maxH)
        return {width, height};
    const float aspect = float(width) / float(height);
    TReducedSize size {};
    if (aspect >= float(maxW) / float(maxH)) {
        size.width = maxW;
        size.height = int32_t(float(maxW) / aspect + 0.5f);
    } else {
        size.height = maxH;
        size.width = int32_t(float(maxH) * aspect + 0.5f);
    }
    // A very long, thin picture would otherwise round one side down to nothing.
    size.width = std::clamp(size.width, 1, width);
    size.height = std::clamp(size.height, 1, height);
    return size;
}

TDownSampler::TDownSampler(int32_t width, int32_t height, int32_t maxW, int32_t maxH,
                           int64_t columnsHeld)
    : srcW_(std::max(width, 1)), srcH_(std::max(height, 1)),
      size_(ReducedSize(srcW_, srcH_, maxW, maxH))
{
    // A step of at least 1 means that no source row is wanted twice.
    stepY_ = std::max(1.0f, float(srcH_) / float(size_.height));
    const double stepX = std::max(1.0f, float(srcW_) / float(size_.width));
    const int64_t end = std::min<int64_t>(srcW_, std::max<int64_t>(columnsHeld, 0));
    // With the full width kept, each column maps to itself, as far as the file holds columns.
    if (size_.width == srcW_) {
        columns_.resize(size_t(end));
        std::iota(columns_.begin(), columns_.end(), 0);
        return;
    }
    // From one taken column straight to the next, so that a picture claiming millions of columns
    // costs what its reduced width does.
    columns_.resize(size_t(size_.width));
    // Ten columns reduced to four give a step of 2.5; the rounded sums 3, 5 and 8 follow column 0,
    // so the table is 0, 3, 5, 8.
    double acc = 0;
    int64_t next = 0;
    int32_t dst = 0;
    size_t listed = 0;
    int64_t src = 0;
    for (; src < end; src = std::max(src + 1, next)) {
        columns_[size_t(dst)] = int32_t(src);
        listed = size_t(dst) + 1;
        // Stays on the last entry if rounding yields one column too many, which then overwrites
        // that entry instead of running past the table.
        if (dst < size_.width - 1)
            ++dst;
        acc += stepX;
        next = int64_t(acc + 0.5);
    }
    // The last destination column keeps the last column taken, which may lie past the end.
    if (src < srcW_ && listed == columns_.size())
        --listed;
    // With only 6 of those ten columns held, the table ends after 0, 3, 5 and is shorter than
    // Width().
    columns_.resize(listed);
}

// The step and the column table do not depend on the pass, so only the counters go back.
void TDownSampler::RestartRows()
{
    rowAcc_ = 0;
    nextRow_ = 0;
    srcRow_ = 0;
    dstRow_ = 0;
}

// Follows the same rounding as the columns. Ten rows reduced to four return 0, -1, -1, 1, -1, 2,
// -1, -1, 3, -1. It must be called for every source row in turn, skipped ones included, because
// the call itself does the counting.
int32_t TDownSampler::TakeRow()
{
    const int32_t src = srcRow_++;
    if (src < nextRow_)
        return -1;
    const int32_t dst = dstRow_;
    if (dstRow_ < size_.height - 1)
        ++dstRow_;
    rowAcc_ += stepY_;
    nextRow_ = int64_t(rowAcc_ + 0.5);
    return dst;
}

bool CreateReadImage(TDib& image, const TDownSampler& sampler, int32_t xDpi, int32_t yDpi)
{
    // One usable value stands in for the other, so 300 x 0 becomes 300 x 300; only when neither is
    // usable are both passed on as 0.
    if (!DpiUsable(xDpi) && !DpiUsable(yDpi)) {
        xDpi = 0;
        yDpi = 0;
    } else if (!DpiUsable(xDpi)) {
        xDpi = yDpi;
    } else if (!DpiUsable(yDpi)) {
        yDpi = xDpi;
    }
    if (!image.Create(sampler.Width(), sampler.Height(), xDpi, yDpi))
        return false;
    image.srcWidth = sampler.SourceWidth();
    image.srcHeight = sampler.SourceHeight();
    return true;
}

// The destination needs three bytes for each table entry, and the source row must reach the
// highest column listed.
void StoreRgbRow(uint8_t* dest, const uint8_t* rgb, const std::vector<int32_t>& columns)
{
    for (const int32_t column : columns) {
        const uint8_t* p = rgb + size_t(column) * 3;
        dest[0] = p[2];
        dest[1] = p[1];
        dest[2] = p[0];
        dest += 3;
    }
}

uint8_t ScaleToByte(uint32_t value, uint32_t maxValue)
{
    if (maxValue == 0 || value >= maxValue)
        return value == 0 ? 0 : 255;
    // Adding half of maxValue rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The
    // product is 64 bits wide because large samples times 255 would overflow 32.
    return uint8_t((uint64_t(value) * 255 + maxValue / 2) / maxValue);
}

std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name, so "a.b/c" has no extension.
    if (dot == std::string::npos || dot < nameStart)
        return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return ext;
}

namespace {

// PPM, JPEG 2000 code streams and Sun raster files are recognised by their content, whichever of
// the three extensions they carry; ".j2k" and ".jp2" files must be JP2 files.
bool ReadRecognisedFile(TImgUtil& util, int32_t type, const std::string& path, int32_t maxW,
                        int32_t maxH)
{
    if (type == kImgJp2)
        return ReadJ2kFile(util, TJ2kContainer::Jp2, path, maxW, maxH);
    switch (SniffRasterKind(path)) {
    case TRasterKind::Pnm: return ReadPpmFile(util, path, maxW, maxH);
    case TRasterKind::SunRaster: return ReadRasFile(util, path, maxW, maxH);
    case TRasterKind::Jp2: return ReadJ2kFile(util, TJ2kContainer::Jp2, path, maxW, maxH);
    case TRasterKind::CodeStream:
        return ReadJ2kFile(util, TJ2kContainer::CodeStream, path, maxW, maxH);
    default: return false;
    }
}

bool ReadByType(TImgUtil& util, int32_t type, const std::string& path, int32_t maxW, int32_t maxH)
{
    switch (type) {
    case kImgBmp: return ReadBmpFile(util, path, maxW, maxH);
    case kImgJpeg: return ReadJpegFile(util, path, maxW, maxH);
    case kImgTiff:
    case kImgDng: return ReadTiffFile(util, path, maxW, maxH);
    case kImgPng: return ReadPngFile(util, path, maxW, maxH);
    case kImgPpm:
    case kImgJp2:
    case kImgJpc:
    case kImgRas: return ReadRecognisedFile(util, type, path, maxW, maxH);
    case kImgTga: return ReadTgaFile(util, path, maxW, maxH);
    case kImgPsd: return ReadPsdFile(util, path, maxW, maxH);
    default: return util.videoFrameGrabber ? util.videoFrameGrabber(util, path) : GrabVideoFrame(util, path);
    }
}

}  // namespace

bool TImgUtil::LoadImageFile(TDib*& image, const std::string& path, int32_t maxW, int32_t maxH,
                             bool headerOnlyRead)
{
    // The old picture is deleted even if loading then fails, so the pointer must be null or own
    // its object. A missing file leaves it null, but a failed read leaves a new picture behind:
    // callers must go by the result, and still own the object.
    delete image;
    image = nullptr;
    headerOnly = headerOnlyRead ? 1 : 0;
    if (!FileExists(path))
        return false;
    image = new TDib();
    curImage = image;
    const bool ok = ReadByType(*this, ImageTypeOf(LowerExtension(path)), path, maxW, maxH);
    curImage = nullptr;
    return ok;
}

bool TImgUtil::LoadJpegBytes(TDib*& image, const uint8_t* bytes, size_t size, int32_t maxW, int32_t maxH)
{
    delete image;
    image = nullptr;
    // Reset so that an earlier header-only load does not carry over to this one.
    headerOnly = 0;
    image = new TDib();
    curImage = image;
    const bool ok = ReadJpegBytes(*this, bytes, size, maxW, maxH);
    curImage = nullptr;
    return ok;
}

}  // namespace BrxImgUt

namespace BrxImgUt {

TRasterKind SniffRasterKind(const std::string& path)
{
    static constexpr uint8_t kSunRaster[] = {0x59, 0xA6, 0x6A, 0x95};
    static constexpr uint8_t kJp2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    static constexpr uint8_t kCodeStream[] = {0xFF, 0x4F, 0xFF, 0x51};
    uint8_t head[12] = {};
    TBinaryFile file;
    if (!file.Open(path))
        return TRasterKind::Unknown;
    const int64_t got = file.Read(head, sizeof head);
    auto startsWith = [&](const uint8_t* magic, int64_t length) {
        // The count of bytes read is compared first, so a short file cannot match on the zeros
        // that fill the rest of the buffer.
        return got >= length && std::equal(magic, magic + length, head);
    };
    // Two bytes decide here: "P1" to "P6" are accepted, "P7" is not.
    if (got >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6')
        return TRasterKind::Pnm;
    if (startsWith(kSunRaster, sizeof kSunRaster))
        return TRasterKind::SunRaster;
    if (startsWith(kJp2, sizeof kJp2))
        return TRasterKind::Jp2;
    if (startsWith(kCodeStream, sizeof kCodeStream))
        return TRasterKind::CodeStream;
    return TRasterKind::Unknown;
}

}  // namespace BrxImgUt
