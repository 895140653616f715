// Windows bitmaps: uncompressed 8-, 24- and 32-bit pictures with a core or an info header.
#include "engine/dib.h"
#include "imgutil/binary_file.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace BrxImgUt {

namespace {

constexpr int64_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaxPaletteEntries = 256;

struct TBmpHeader {
    int64_t pixelOffset = 0;
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // negative: rows run top-down
    uint16_t bitsPerPixel = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    int paletteEntrySize = 4;
};

int32_t DpiFromPixelsPerMetre(int32_t pixelsPerMetre)
{
    return int32_t(float(pixelsPerMetre) * 2.54f / 100.0f + 0.5f);
}

bool ReadBmpHeader(TBinaryFile& file, TBmpHeader& header)
{
    uint8_t fileHeader[kFileHeaderSize];
    if (!file.ReadExact(fileHeader, kFileHeaderSize) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return false;
    header.pixelOffset = GetU32(fileHeader + 10, false);

    uint8_t info[kInfoHeaderSize] = {};
    if (!file.ReadExact(info, 4))
        return false;
    header.headerSize = GetU32(info, false);
    if (header.headerSize == kCoreHeaderSize) {
        if (!file.ReadExact(info + 4, kCoreHeaderSize - 4))
            return false;
        header.width = GetU16(info + 4, false);
        header.height = GetU16(info + 6, false);
        header.bitsPerPixel = GetU16(info + 10, false);
        header.paletteEntrySize = 3;
        return true;
    }
    // Headers between the core and the info header would be misread as one.
    if (header.headerSize < kInfoHeaderSize || !file.ReadExact(info + 4, kInfoHeaderSize - 4))
        return false;
    header.width = int32_t(GetU32(info + 4, false));
    header.height = int32_t(GetU32(info + 8, false));
    header.bitsPerPixel = GetU16(info + 14, false);
    header.compression = GetU32(info + 16, false);
    header.xDpi = DpiFromPixelsPerMetre(int32_t(GetU32(info + 24, false)));
    header.yDpi = DpiFromPixelsPerMetre(int32_t(GetU32(info + 28, false)));
    header.coloursUsed = GetU32(info + 32, false);
    return true;
}

bool HeaderReadable(const TBmpHeader& header)
{
    if (header.width < 1 || header.compression != 0)
        return false;
    if (header.bitsPerPixel != 8 && header.bitsPerPixel != 24 && header.bitsPerPixel != 32)
        return false;
    // A height of 0 holds no rows, and the smallest int32 has no magnitude of its own.
    return header.height != 0 && header.height != std::numeric_limits<int32_t>::min();
}

// Entries the file does not hold stay black.
void ReadPalette(TBinaryFile& file, const TBmpHeader& header, std::vector<uint8_t>& palette,
                 uint32_t& count)
{
    count = header.coloursUsed;
    if (count < 1 || count > kMaxPaletteEntries)
        count = kMaxPaletteEntries;
    palette.assign(size_t(kMaxPaletteEntries) * 4, 0);
    if (!file.Seek(kFileHeaderSize + int64_t(header.headerSize)))
        return;
    std::vector<uint8_t> raw(size_t(count) * size_t(header.paletteEntrySize), 0);
    file.Read(raw.data(), int64_t(raw.size()));
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&palette[size_t(i) * 4], &raw[size_t(i) * size_t(header.paletteEntrySize)], 3);
}

// How many of the sampled columns (ascending) start within the first `held` bytes of a row.
size_t HeldColumns(const std::vector<int32_t>& columns, int64_t held, int bytesPerPixel)
{
    const auto end = std::partition_point(columns.begin(), columns.end(), [&](int32_t column) {
        return int64_t(column) * bytesPerPixel < held;
    });
    return size_t(end - columns.begin());
}

// Copies of the pixels already filled, doubling each time: a row of a hundred million pixels costs
// a few dozen copies rather than a step per pixel.
void FillPixels(uint8_t* dest, size_t count, const uint8_t* pixel)
{
    if (count == 0)
        return;
    if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) {
        std::memset(dest, 0, count * 3);
        return;
    }
    std::memcpy(dest, pixel, 3);
    const size_t total = count * 3;
    for (size_t filled = 3; filled < total; filled *= 2)
        std::memcpy(dest + filled, dest, std::min(filled, total - filled));
}

}  // namespace

bool ReadBmpFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH)
{
    TDib* image = util.curImage;
    TBinaryFile file;
    if (!image || !file.Open(path))
        return false;
    TBmpHeader header;
    if (!ReadBmpHeader(file, header) || !HeaderReadable(header))
        return false;

    std::vector<uint8_t> palette;
    uint32_t paletteCount = 0;
    if (header.bitsPerPixel == 8)
        ReadPalette(file, header, palette, paletteCount);

    const bool topDown = header.height < 0;
    const int64_t height = topDown ? -header.height : header.height;
    if (!SizeAcceptable(header.width, height, util.PixelLimit()) || header.pixelOffset >= file.Size())
        return false;
    const int bytesPerPixel = header.bitsPerPixel / 8;
    const int64_t rowSize = (header.width * header.bitsPerPixel + 31) / 32 * 4;

    // No row holds more than the file has past the pixel offset: the columns that start beyond it
    // are never read, and the row buffer ends one pixel past it (the bytes of a pixel cut by the
    // file's end read as zero).
    const int64_t available = file.Size() - header.pixelOffset;
    TDownSampler sampler(int32_t(header.width), int32_t(height), maxW, maxH,
                         (available + bytesPerPixel - 1) / bytesPerPixel);
    if (!CreateReadImage(*image, sampler, header.xDpi, header.yDpi))
        return false;
    const int64_t rowHeld = std::min(rowSize, available + bytesPerPixel);
    std::vector<uint8_t> row(static_cast<size_t>(rowHeld));
    const std::vector<int32_t>& columns = sampler.Columns();
    // What a truncated file does not hold reads as zero bytes: black, or the first palette entry.
    constexpr uint8_t kBlack[3] = {0, 0, 0};
    const uint8_t* const missing = bytesPerPixel == 1 ? &palette[0] : kBlack;
    bool ranOut = false;
    for (int64_t n = 0; n < height; ++n) {
        const int32_t r = sampler.TakeRow();
        if (r < 0)
            continue;
        // Once the file has run out, no later row is in it either.
        int64_t held = 0;
        if (!ranOut && file.Seek(header.pixelOffset + n * rowSize))
            held = std::max<int64_t>(0, file.Read(row.data(), rowHeld));
        ranOut = held < rowSize;
        // A file that claims a huge picture may hold only a few bytes of it: the columns past its
        // end are filled without going through the row.
        const size_t heldColumns = HeldColumns(columns, held, bytesPerPixel);
        if (held > 0 && held < rowHeld)
            std::fill(row.begin() + held, row.end(), 0);
        uint8_t* dest = topDown ? image->Row(r) : image->MemRow(r);
        for (size_t c = 0; c < heldColumns; ++c, dest += 3) {
            const size_t j = size_t(columns[c]);
            const uint8_t* source;
            if (bytesPerPixel == 1) {
                const uint32_t index = row[j] < paletteCount ? row[j] : 0;
                source = &palette[size_t(index) * 4];
            } else {
                source = &row[j * size_t(bytesPerPixel)];
            }
            dest[0] = source[0];
            dest[1] = source[1];
            dest[2] = source[2];
        }
        FillPixels(dest, size_t(sampler.Width()) - heldColumns, missing);
    }
    return true;
}

}  // namespace BrxImgUt
