// SaveImageFile: the output rectangle and the choice of writer by the file's extension, and what
// the writers share.
#include "engine/dib.h"
#include "imgutil/image_loading.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"
#include "platform/whole_file.h"

#include <QByteArray>
#include <algorithm>

namespace BrxImgUt {

namespace {

// Keeps PixelsPerMetre within 32 bits: the largest result is 39,370,079.
constexpr int32_t kMaxDpi = 1000000;

// A length of the rectangle is taken when it cuts the picture, and then its start when the cut
// part stays inside the picture.
void ClampSpan(int32_t start, int32_t length, int32_t size, int32_t& outStart, int32_t& outLength)
{
    outStart = 0;
    outLength = size;
    // A zero, negative or oversized length selects the whole side, and the start is then ignored.
    if (length <= 0 || length >= size)
        return;
    outLength = length;
    // For a side of 100, start 30 with length 50 is kept; start 60 would end at 110, so the length
    // stays 50 but the start falls back to 0. The 64-bit sum cannot overflow.
    if (start > 0 && int64_t(start) + length <= size)
        outStart = start;
}

}  // namespace

bool TImgUtil::SaveImageFile(const TDib* image, const std::string& path, const TDib* meta, int32_t x,
                             int32_t y, int32_t width, int32_t height, bool pngTransparent,
                             uint32_t pngColour)
{
    if (image == nullptr || !image->HasPixels())
        return false;
    // The rectangle goes into the utility's own fields, where the writers fetch it through
    // OutputRect, so it must be set before a writer is called.
    ClampSpan(x, width, image->width, outX, outW);
    ClampSpan(y, height, image->height, outY, outH);
    const int32_t type = ImageTypeOf(LowerExtension(path));
    switch (type) {
    case kImgBmp: return WriteBmpFile(*this, *image, path);
    case kImgJpeg: return WriteJpegFile(*this, *image, path, meta);
    case kImgTiff:
    case kImgDng: return WriteTiffFile(*this, *image, path, meta);
    case kImgPng: return WritePngFile(*this, *image, path, meta, pngTransparent, pngColour);
    case kImgPpm:
    case kImgJp2:
    case kImgJpc:
    case kImgRas: return WriteJasperFile(*this, *image, path, type);
    case kImgTga: return WriteTgaFile(*this, *image, path);
    case kImgPsd: return WritePsdFile(*this, *image, path, meta);
    default: return false;
    }
}

bool WriteJasperFile(const TImgUtil& util, const TDib& image, const std::string& path, int32_t type)
{
    switch (type) {
    case kImgJp2: return WriteJ2kFile(util, image, path, false);
    case kImgJpc: return WriteJ2kFile(util, image, path, true);
    case kImgPpm: return WritePpmFile(util, image, path);
    case kImgRas: return WriteRasFile(util, image, path);
    default: return false;
    }
}

TOutRect OutputRect(const TImgUtil& util) { return {util.outX, util.outY, util.outW, util.outH}; }

// The row counts from the top of the rectangle, not of the picture; the buffer must hold three
// bytes per pixel of the rectangle's width.
void CopyRgbRow(const TDib& image, const TOutRect& rect, int32_t row, uint8_t* rgb)
{
    const uint8_t* p = image.Row(rect.y + row) + size_t(rect.x) * 3;
    for (int32_t x = 0; x < rect.width; ++x, p += 3, rgb += 3) {
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    }
}

int32_t PixelsPerMetre(int32_t dpi)
{
    // An inch is 0.0254 metres, so 72 dpi gives 2834.65, rounded to 2835. Negative values count as
    // 0.
    return int32_t(double(std::clamp(dpi, 0, kMaxDpi)) * 10000.0 / 254.0 + 0.5);
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    platform::TWholeFileWriter writer;
    if (!writer.Open(path))
        return false;
    // The view does not copy the bytes, so the vector must stay alive and unchanged until the
    // write is done.
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                    qsizetype(bytes.size()));
    // Commit is reached only after a successful write.
    return writer.Write(view) && writer.Commit();
}

// Low byte first: 0x1234 with width 2 appends 0x34, 0x12. Bits above the width are dropped, and
// the width may not exceed 8, the size of the value.
void AppendLE(std::vector<uint8_t>& bytes, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// High byte first: the same value appends 0x12, 0x34.
void AppendBE(std::vector<uint8_t>& bytes, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace BrxImgUt
