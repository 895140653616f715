// PPM files: binary RGB with 8 bits per sample.
#include "engine/dib.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"

namespace BrxImgUt {

// Builds the header and all pixel rows in one buffer, with CopyRgbRow filling each row in place,
// and writes it in a single call.
bool WritePpmFile(const TImgUtil& util, const TDib& image, const std::string& path)
{
    const TOutRect rect = OutputRect(util);
    const std::string header = "P6\n" + std::to_string(rect.width) + " " + std::to_string(rect.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const size_t start = bytes.size();
    // Rows follow without padding: at width 4, row 2 starts 24 bytes after the header.
    const size_t rowSize = size_t(rect.width) * 3;
    bytes.resize(start + rowSize * size_t(rect.height));
    for (int32_t row = 0; row < rect.height; ++row)
        CopyRgbRow(image, rect, row, &bytes[start + rowSize * size_t(row)]);
    return WriteWholeFile(path, bytes);
}

}  // namespace BrxImgUt
