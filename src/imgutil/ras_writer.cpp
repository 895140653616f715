// Sun raster files: standard type, 24 bits, pixels B, G, R, rows padded to an even length.
#include "engine/dib.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"

#include <cstring>

namespace BrxImgUt {

namespace {

// Builds the whole raster file in memory, eight 32-bit big-endian header fields and then the
// padded rows of the output rectangle, and hands it to WriteWholeFile in one piece.
constexpr uint32_t kMagic = 0x59A66A95;
constexpr uint32_t kStandard = 1;

}  // namespace

bool WriteRasFile(const TImgUtil& util, const TDib& image, const std::string& path)
{
    const TOutRect rect = OutputRect(util);
    // A row of 5 pixels is 15 bytes and takes 16; 64-bit arithmetic keeps the size exact for the
    // check against the header's 32-bit length field.
    const uint64_t rowSize = (uint64_t(rect.width) * 3 + 1) / 2 * 2;
    const uint64_t dataSize = rowSize * uint64_t(rect.height);
    if (dataSize > 0xFFFFFFFFu)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(32 + size_t(dataSize));
    for (const uint64_t field : {uint64_t(kMagic), uint64_t(rect.width), uint64_t(rect.height),
                                 uint64_t(24), dataSize, uint64_t(kStandard), uint64_t(0), uint64_t(0)})
        AppendBE(bytes, field, 4);
    for (int32_t row = 0; row < rect.height; ++row) {
        const size_t at = bytes.size();
        bytes.resize(at + size_t(rowSize), 0);
        std::memcpy(&bytes[at], image.Row(rect.y + row) + size_t(rect.x) * 3, size_t(rect.width) * 3);
    }
    return WriteWholeFile(path, bytes);
}

}  // namespace BrxImgUt
