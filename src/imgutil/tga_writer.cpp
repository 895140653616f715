// Targa files: uncompressed true colour, 24 bits, rows from the top.
#include "engine/dib.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"

#include <cstring>

namespace BrxImgUt {

namespace {

constexpr uint8_t kTrueColour = 2;
constexpr uint8_t kTopLeftOrigin = 0x20;
constexpr int32_t kMaxSide = 0xFFFF;  // the header's 16-bit size fields

}  // namespace

bool WriteTgaFile(const TImgUtil& util, const TDib& image, const std::string& path)
{
    const TOutRect rect = OutputRect(util);
    if (rect.width > kMaxSide || rect.height > kMaxSide)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(18 + size_t(rect.width) * 3 * size_t(rect.height));
    bytes.push_back(0);  // no identifier
    bytes.push_back(0);  // no colour map
    bytes.push_back(kTrueColour);
    AppendLE(bytes, 0, 5);  // no colour map: first entry, length, entry size
    AppendLE(bytes, 0, 2);  // origin
    AppendLE(bytes, 0, 2);
    AppendLE(bytes, uint32_t(rect.width), 2);
    AppendLE(bytes, uint32_t(rect.height), 2);
    bytes.push_back(24);
    bytes.push_back(kTopLeftOrigin);
    for (int32_t row = 0; row < rect.height; ++row) {
        const uint8_t* p = image.Row(rect.y + row) + size_t(rect.x) * 3;
        bytes.insert(bytes.end(), p, p + size_t(rect.width) * 3);
    }
    return WriteWholeFile(path, bytes);
}

}  // namespace BrxImgUt
