// Sun raster files: 1-, 8-, 24- and 32-bit pictures, raw or run-length encoded, with or without
// a colour map. A picture without a colour map and fewer than 24 bits is one grey component and
// fills the red channel only, as every reader of component pictures here does.
#include "engine/dib.h"
#include "imgutil/binary_file.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <vector>

namespace BrxImgUt {

namespace {

// Reads the header, then the colour map, then the pixel rows in file order, each step starting
// where the one before stopped. TRasData hides the run-length coding and yields plain bytes;
// DecodeRow turns one row of them into R, G, B triples, and the rows picked by the sampler are
// stored. Without a usable colour map, pictures of 1 or 8 bits write only the first byte of each
// triple, so the zeros ReadRasFile puts into the buffer stay in green and blue.
constexpr uint32_t kMagic = 0x59A66A95;
constexpr int kHeaderSize = 32;
// Rounded up from 256 / 3, so the size test in ReadRasFile does not refuse a file that could still
// fill its rows.
constexpr int64_t kMaxRunExpansion = 86;  // 256 bytes from a 3-byte run

enum TRasType : uint32_t { kOld = 0, kStandard = 1, kByteEncoded = 2, kRgbOrder = 3 };
enum TRasMap : uint32_t { kNoMap = 0, kEqualRgb = 1, kRawMap = 2 };

struct TRasHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t type = 0;
    uint32_t mapType = 0;
    uint32_t mapLength = 0;
};

struct TColourMap {
    std::vector<uint8_t> red, green, blue;
    bool Present() const { return !red.empty(); }
};

bool ReadRasHeader(TBinaryFile& file, TRasHeader& header, int64_t pixelLimit)
{
    uint8_t b[kHeaderSize];
    if (!file.ReadExact(b, kHeaderSize) || GetBE32(b) != kMagic)
        return false;
    header.width = GetBE32(b + 4);
    header.height = GetBE32(b + 8);
    header.depth = GetBE32(b + 12);
    // The four bytes at 16 are passed over; the room for pixels is judged by what is left of the
    // file.
    header.type = GetBE32(b + 20);
    header.mapType = GetBE32(b + 24);
    header.mapLength = GetBE32(b + 28);
    const uint32_t d = header.depth;
    return (d == 1 || d == 8 || d == 24 || d == 32) && header.type <= kRgbOrder
        && header.mapType <= kRawMap && SizeAcceptable(header.width, header.height, pixelLimit);
}

bool ReadColourMap(TBinaryFile& file, const TRasHeader& header, TColourMap& map)
{
    if (header.mapLength > file.Remaining())
        return false;
    // Any other map is skipped, which leaves the colour map empty, and the picture is read as if
    // it had none.
    if (header.mapType != kEqualRgb || header.mapLength < 3) {
        return file.Skip(header.mapLength);
    }
    std::vector<uint8_t> bytes(header.mapLength);
    if (!file.ReadExact(bytes.data(), header.mapLength))
        return false;
    // A length of 768 gives 256 colours; 8 bytes give two colours, and the last 2 bytes are read
    // but not used, so the file still stands at the pixels.
    const size_t n = header.mapLength / 3;
    map.red.assign(bytes.begin(), bytes.begin() + ptrdiff_t(n));
    map.green.assign(bytes.begin() + ptrdiff_t(n), bytes.begin() + ptrdiff_t(2 * n));
    map.blue.assign(bytes.begin() + ptrdiff_t(2 * n), bytes.begin() + ptrdiff_t(3 * n));
    return true;
}

// Pixel data, raw or run-length encoded (0x80 n v: n + 1 times v; 0x80 0: one 0x80).
class TRasData {
public:
    TRasData(TBinaryFile& file, bool encoded) : file_(file), encoded_(encoded) {}

    // A run may cross the end of a row: runLeft_ and runValue_ carry over to the next call, so
    // rows have to be read in order through one object.
    bool Read(uint8_t* dest, int64_t count)
    {
        if (!encoded_)
            return file_.ReadExact(dest, count);
        for (int64_t i = 0; i < count; ++i) {
            if (runLeft_ == 0 && !NextRun())
                return false;
            --runLeft_;
            dest[i] = runValue_;
        }
        return true;
    }

private:
    bool NextRun()
    {
        const int c = file_.ReadByte();
        if (c < 0)
            return false;
        // Set up first as a single byte, which already covers a plain byte and the pair 0x80 0.
        runLeft_ = 1;
        runValue_ = uint8_t(c);
        if (c != 0x80)
            return true;
        const int n = file_.ReadByte();
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        const int v = file_.ReadByte();
        if (v < 0)
            return false;
        // The bytes 80 04 FF stand for five times FF.
        runLeft_ = n + 1;
        runValue_ = uint8_t(v);
        return true;
    }

    TBinaryFile& file_;
    bool encoded_;
    int runLeft_ = 0;
    uint8_t runValue_ = 0;
};

void DecodeRow(const TRasHeader& header, const TColourMap& map, const uint8_t* raw,
               std::vector<uint8_t>& rgb)
{
    const bool rgbOrder = header.type == kRgbOrder;
    for (uint32_t x = 0; x < header.width; ++x) {
        uint8_t* out = &rgb[size_t(x) * 3];
        if (header.depth >= 24) {
            // A 32-bit pixel starts with a byte that is not used: x = 2 begins at byte 8, its
            // colours at 9.
            const uint8_t* p = raw + size_t(x) * (header.depth / 8) + (header.depth == 32 ? 1 : 0);
            out[0] = rgbOrder ? p[0] : p[2];
            out[1] = p[1];
            out[2] = rgbOrder ? p[2] : p[0];
            continue;
        }
        uint32_t v = header.depth == 8 ? raw[x] : (raw[x / 8] >> (7 - x % 8)) & 1;
        if (map.Present()) {
            const bool inside = v < map.red.size();
            out[0] = inside ? map.red[v] : 0;
            out[1] = inside ? map.green[v] : 0;
            out[2] = inside ? map.blue[v] : 0;
        } else if (header.depth == 1) {
            out[0] = v ? 0 : 255;  // set bits are black
        } else {
            out[0] = uint8_t(v);
        }
    }
}

}  // namespace

bool ReadRasFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH)
{
    TDib* image = util.curImage;
    TBinaryFile file;
    TRasHeader header;
    TColourMap map;
    if (!image || !file.Open(path) || !ReadRasHeader(file, header, util.PixelLimit()) || !ReadColourMap(file, header, map))
        return false;
    // Rows are padded to 16 bits.
    const int64_t rowBytes = (int64_t(header.width) * header.depth + 15) / 16 * 2;
    const bool encoded = header.type == kByteEncoded;
    const int64_t room = encoded ? file.Remaining() * kMaxRunExpansion : file.Remaining();
    // For encoded data this is only an upper bound, so Read can still run out of bytes later and
    // fail.
    if (rowBytes * header.height > room)
        return false;

    TDownSampler sampler(int32_t(header.width), int32_t(header.height), maxW, maxH);
    if (!CreateReadImage(*image, sampler, 0, 0))
        return false;
    std::vector<uint8_t> raw(static_cast<size_t>(rowBytes));
    std::vector<uint8_t> rgb(size_t(header.width) * 3, 0);
    TRasData data(file, encoded);
    for (uint32_t n = 0; n < header.height; ++n) {
        // Dropped rows are read as well, since encoded rows have no fixed length to seek by.
        if (!data.Read(raw.data(), rowBytes))
            return false;
        const int32_t r = sampler.TakeRow();
        if (r < 0)
            continue;
        DecodeRow(header, map, raw.data(), rgb);
        StoreRgbRow(image->Row(r), rgb.data(), sampler.Columns());
    }
    return true;
}

}  // namespace BrxImgUt
