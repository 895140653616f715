// Targa files: colour-mapped and true-colour pictures, raw or run-length encoded. Greyscale
// files are not read.
#include "engine/dib.h"
#include "imgutil/binary_file.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <vector>

namespace BrxImgUt {

namespace {

// Decodes a Targa picture into util.curImage, turning each stored pixel into R, G, B before the
// shared down-sampler's choice of rows and columns is applied. ReadTgaFile works strictly forwards
// through the file: header, identifier, colour map, then pixels, so each step must consume its
// whole part before the next begins. TTgaPixels carries a run-length packet over from one row to
// the next, and DecodeRow turns its values into colours, through the map for mapped pictures.
constexpr int kHeaderSize = 18;
constexpr int kMaxRunPixels = 128;

enum TTgaType : uint8_t { kMapped = 1, kTrueColour = 2, kMappedRle = 9, kTrueColourRle = 10 };
enum TTgaDescriptor : uint8_t { kRightToLeft = 0x10, kTopDown = 0x20, kInterleave = 0xC0 };

struct TTgaHeader {
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t imageType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelBits = 0;
    uint8_t descriptor = 0;

    bool Mapped() const { return imageType == kMapped || imageType == kMappedRle; }
    bool Encoded() const { return imageType == kMappedRle || imageType == kTrueColourRle; }
    // Rounds up to whole bytes, so 15 bits take 2.
    int PixelBytes() const { return (pixelBits + 7) / 8; }
};

bool ReadTgaHeader(TBinaryFile& file, TTgaHeader& h, int64_t pixelLimit)
{
    uint8_t b[kHeaderSize];
    if (!file.ReadExact(b, kHeaderSize))
        return false;
    h.idLength = b[0];
    h.mapType = b[1];
    h.imageType = b[2];
    h.mapFirst = GetU16(b + 3, false);
    h.mapLength = GetU16(b + 5, false);
    h.mapEntryBits = b[7];
    h.width = GetU16(b + 12, false);
    h.height = GetU16(b + 14, false);
    h.pixelBits = b[16];
    h.descriptor = b[17];
    // A map may accompany a true-colour picture too; it is checked here because ReadColourMap has
    // to step over it by its size.
    const bool mapOk = h.mapType == 0 || (h.mapType == 1 && h.mapLength > 0
        && (h.mapEntryBits == 15 || h.mapEntryBits == 16 || h.mapEntryBits == 24 || h.mapEntryBits == 32));
    const bool pixelsOk = h.Mapped() ? h.mapType == 1 && h.pixelBits == 8
                                     : (h.imageType == kTrueColour || h.imageType == kTrueColourRle)
            && (h.pixelBits == 15 || h.pixelBits == 16 || h.pixelBits == 24 || h.pixelBits == 32);
    return mapOk && pixelsOk && (h.descriptor & kInterleave) == 0 && SizeAcceptable(h.width, h.height, pixelLimit);
}

// One pixel of 2, 3 or 4 bytes (little-endian 5-5-5 for 2 bytes, B, G, R for more) as R, G, B.
void DecodeColour(const uint8_t* p, int bytes, uint8_t* rgb)
{
    // The top bit of the 16 is ignored, as is the fourth byte of a 32-bit pixel.
    if (bytes == 2) {
        const uint32_t v = GetU16(p, false);
        rgb[0] = ScaleToByte((v >> 10) & 31, 31);
        rgb[1] = ScaleToByte((v >> 5) & 31, 31);
        rgb[2] = ScaleToByte(v & 31, 31);
        return;
    }
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
}

// The colour map as R, G, B triples; entries not in the file stay black.
bool ReadColourMap(TBinaryFile& file, const TTgaHeader& h, std::vector<uint8_t>& map)
{
    if (h.mapType == 0)
        return true;
    const int entryBytes = (h.mapEntryBits + 7) / 8;
    std::vector<uint8_t> raw(size_t(h.mapLength) * size_t(entryBytes));
    if (!file.ReadExact(raw.data(), int64_t(raw.size())))
        return false;
    // The map of a true-colour picture was read only to bring the file to the first pixel.
    if (!h.Mapped())
        return true;
    map.assign(size_t(h.mapLength) * 3, 0);
    for (size_t i = 0; i < h.mapLength; ++i)
        DecodeColour(&raw[i * size_t(entryBytes)], entryBytes, &map[i * 3]);
    return true;
}

// Pixel values, raw or in run-length packets that may run across rows.
class TTgaPixels {
public:
    TTgaPixels(TBinaryFile& file, const TTgaHeader& h) : file_(file), encoded_(h.Encoded()), bytes_(h.PixelBytes()) {}

    bool Next(uint8_t* pixel)
    {
        if (!encoded_)
            return file_.ReadExact(pixel, bytes_);
        if (left_ == 0) {
            const int packet = file_.ReadByte();
            if (packet < 0)
                return false;
            // The low seven bits hold the count less one: 0x82 starts a run of 3 equal pixels,
            // 0x02 a packet of 3 separate ones.
            left_ = (packet & 0x7F) + 1;
            repeat_ = (packet & 0x80) != 0;
            if (repeat_ && !file_.ReadExact(value_, bytes_))
                return false;
        }
        --left_;
        if (repeat_) {
            for (int i = 0; i < bytes_; ++i)
                pixel[i] = value_[i];
            return true;
        }
        return file_.ReadExact(pixel, bytes_);
    }

private:
    TBinaryFile& file_;
    bool encoded_;
    int bytes_;
    int left_ = 0;
    bool repeat_ = false;
    uint8_t value_[4] = {};
};

bool DecodeRow(TTgaPixels& pixels, const TTgaHeader& h, const std::vector<uint8_t>& map,
               std::vector<uint8_t>& rgb)
{
    const size_t mapEntries = map.size() / 3;
    uint8_t pixel[4] = {};
    for (size_t i = 0; i < h.width; ++i) {
        if (!pixels.Next(pixel))
            return false;
        // In a row of 5 stored from the right, the first pixel goes to column 4.
        const size_t x = (h.descriptor & kRightToLeft) ? h.width - 1 - i : i;
        uint8_t* out = &rgb[x * 3];
        if (!h.Mapped()) {
            DecodeColour(pixel, h.PixelBytes(), out);
            continue;
        }
        // Map entries are numbered from mapFirst: with 16 there, pixel value 18 takes entry 2 and
        // value 10 gives -6, which is painted black.
        const int64_t index = int64_t(pixel[0]) - h.mapFirst;
        const bool inside = index >= 0 && size_t(index) < mapEntries;
        for (int k = 0; k < 3; ++k)
            out[k] = inside ? map[size_t(index) * 3 + size_t(k)] : 0;
    }
    return true;
}

}  // namespace

bool ReadTgaFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH)
{
    TDib* image = util.curImage;
    TBinaryFile file;
    TTgaHeader header;
    std::vector<uint8_t> map;
    if (!image || !file.Open(path) || !ReadTgaHeader(file, header, util.PixelLimit()) || !file.Skip(header.idLength)
        || !ReadColourMap(file, header, map))
        return false;
    const int64_t pixels = int64_t(header.width) * header.height;
    // The most pixels the rest of the file could yield, checked before the picture is created.
    // With 40 bytes left and 3-byte pixels, raw data holds 13; encoded data holds at most 10
    // repeat packets of 4 bytes, or 1280 pixels.
    const int64_t room = header.Encoded() ? file.Remaining() / (1 + header.PixelBytes()) * kMaxRunPixels
                                          : file.Remaining() / header.PixelBytes();
    if (pixels > room)
        return false;

    TDownSampler sampler(header.width, header.height, maxW, maxH);
    if (!CreateReadImage(*image, sampler, 0, 0))
        return false;
    // The reduction chooses its rows counted from the top whatever order the file stores them
    // in: the destination row of every source row, by its place from the top.
    std::vector<int32_t> takenFromTop(header.height);
    // TakeRow answers for the rows in turn, so it is asked once per source row before decoding
    // starts; a negative value marks a dropped row.
    for (int32_t& row : takenFromTop)
        row = sampler.TakeRow();
    const bool topDown = (header.descriptor & kTopDown) != 0;
    std::vector<uint8_t> rgb(size_t(header.width) * 3, 0);
    TTgaPixels source(file, header);
    for (uint32_t n = 0; n < header.height; ++n) {
        // Dropped rows are decoded as well, since run-length data gives no other way to find where
        // the next row begins.
        if (!DecodeRow(source, header, map, rgb))
            return false;
        // In a bottom-up file of 4 rows, the first stored row is row 3 from the top.
        const int32_t r = takenFromTop[topDown ? n : header.height - 1 - n];
        if (r >= 0)
            StoreRgbRow(image->Row(r), rgb.data(), sampler.Columns());
    }
    return true;
}

}  // namespace BrxImgUt
