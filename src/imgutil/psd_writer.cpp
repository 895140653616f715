// PSD files: one RGB composite of 8 bits per channel, uncompressed, with the resolution and the
// ICC profile (and the Exif block when asked) as image resources.
#include "engine/dib.h"
#include "imgutil/image_writers.h"
#include "imgutil/img_util.h"

#include <algorithm>

namespace BrxImgUt {

namespace {

constexpr uint16_t kResolutionInfo = 1005;
constexpr uint16_t kIccProfile = 1039;
constexpr uint16_t kExifData = 1058;
constexpr uint16_t kRgbMode = 3;
constexpr int32_t kMaxDpi = 32767;  // 16.16 fixed point

// A resource block: signature, id, an empty name (its length byte and a pad byte), the data
// size and the data padded to an even length.
void AppendResource(std::vector<uint8_t>& bytes, uint16_t id, const std::vector<uint8_t>& data)
{
    bytes.insert(bytes.end(), {'8', 'B', 'I', 'M'});
    AppendBE(bytes, id, 2);
    AppendBE(bytes, 0, 2);
    AppendBE(bytes, data.size(), 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        bytes.push_back(0);
}

std::vector<uint8_t> ResolutionInfo(const TDib& image)
{
    std::vector<uint8_t> data;
    for (const int32_t dpi : {image.xRes, image.yRes}) {
        AppendBE(data, uint32_t(std::clamp(dpi, 1, kMaxDpi)) << 16, 4);
        AppendBE(data, 1, 2);  // pixels per inch
        AppendBE(data, 1, 2);  // shown in inches
    }
    return data;
}

constexpr uint32_t kSignature = 0x38425053;  // "8BPS"

}  // namespace

bool WritePsdFile(const TImgUtil& util, const TDib& image, const std::string& path, const TDib* meta)
{
    const TOutRect rect = OutputRect(util);
    std::vector<uint8_t> resources;
    AppendResource(resources, kResolutionInfo, ResolutionInfo(image));
    if (meta != nullptr && !meta->icc.empty())
        AppendResource(resources, kIccProfile, meta->icc);
    if (meta != nullptr && util.ImgOpts.writeExif != 0 && !meta->exif.empty())
        AppendResource(resources, kExifData, meta->exif);
    if (resources.size() > 0xFFFFFFFFu)
        return false;

    std::vector<uint8_t> bytes;
    bytes.reserve(64 + resources.size() + size_t(rect.width) * 3 * size_t(rect.height));
    AppendBE(bytes, kSignature, 4);
    AppendBE(bytes, 1, 2);
    AppendBE(bytes, 0, 6);
    AppendBE(bytes, 3, 2);
    AppendBE(bytes, uint32_t(rect.height), 4);
    AppendBE(bytes, uint32_t(rect.width), 4);
    AppendBE(bytes, 8, 2);
    AppendBE(bytes, kRgbMode, 2);
    AppendBE(bytes, 0, 4);  // no colour mode data
    AppendBE(bytes, resources.size(), 4);
    bytes.insert(bytes.end(), resources.begin(), resources.end());
    AppendBE(bytes, 0, 4);  // no layers
    AppendBE(bytes, 0, 2);  // raw data
    // The red plane, then green, then blue; the picture holds B, G, R.
    for (const int channel : {2, 1, 0}) {
        for (int32_t row = 0; row < rect.height; ++row) {
            const uint8_t* p = image.Row(rect.y + row) + size_t(rect.x) * 3 + channel;
            for (int32_t x = 0; x < rect.width; ++x, p += 3)
                bytes.push_back(*p);
        }
    }
    return WriteWholeFile(path, bytes);
}

}  // namespace BrxImgUt
