// Windows bitmap files: 24 bits, uncompressed, rows bottom-up and padded to 4 bytes.
#include "engine/dib.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"

#include <cstring>

namespace BrxImgUt {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kPixelOffset = kFileHeaderSize + kInfoHeaderSize;
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;  // the header's size field

}  // namespace

bool WriteBmpFile(const TImgUtil& util, const TDib& image, const std::string& path)
{
    const TOutRect rect = OutputRect(util);
    const uint64_t rowSize = (uint64_t(rect.width) * 3 + 3) / 4 * 4;
    const uint64_t imageSize = rowSize * uint64_t(rect.height);
    if (imageSize + kPixelOffset > kMaxFileSize)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(imageSize) + kPixelOffset);
    bytes.push_back('B');
    bytes.push_back('M');
    AppendLE(bytes, imageSize + kPixelOffset, 4);
    AppendLE(bytes, 0, 4);
    AppendLE(bytes, kPixelOffset, 4);
    AppendLE(bytes, kInfoHeaderSize, 4);
    AppendLE(bytes, uint32_t(rect.width), 4);
    AppendLE(bytes, uint32_t(rect.height), 4);
    AppendLE(bytes, 1, 2);
    AppendLE(bytes, 24, 2);
    AppendLE(bytes, 0, 4);
    AppendLE(bytes, imageSize, 4);
    AppendLE(bytes, uint32_t(PixelsPerMetre(image.xRes)), 4);
    AppendLE(bytes, uint32_t(PixelsPerMetre(image.yRes)), 4);
    AppendLE(bytes, 0, 4);
    AppendLE(bytes, 0, 4);
    // The rectangle's rows, its bottom row first; the pixels are B, G, R as the picture holds them.
    for (int32_t row = rect.height - 1; row >= 0; --row) {
        const size_t at = bytes.size();
        bytes.resize(at + size_t(rowSize), 0);
        std::memcpy(&bytes[at], image.Row(rect.y + row) + size_t(rect.x) * 3, size_t(rect.width) * 3);
    }
    return WriteWholeFile(path, bytes);
}

}  // namespace BrxImgUt
