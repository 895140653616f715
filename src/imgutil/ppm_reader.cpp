// Portable anymaps (PBM, PGM, PPM; plain and raw). A picture of one component (PBM, PGM) fills
// the red channel only, as every reader of component pictures here does; samples are scaled by
// the file's maximum value.
#include "engine/dib.h"
#include "imgutil/binary_file.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"
#include "imgutil/readers.h"

#include <vector>

namespace BrxImgUt {

namespace {

// Turns an anymap into rows of R, G, B triples and stores the rows and columns that the
// down-sampler picks. ReadPnmHeader settles the kind, size and maximum, and its last ReadNumber
// leaves the file at the first sample. Plain files are then parsed number by number from front to
// back, while raw files have rows of fixed length and are read by seeking. Both decoders write
// into one buffer that starts zeroed, so a picture of one component keeps zeros in green and blue.
constexpr uint32_t kMaxNumber = 0x7FFFFFFF;
constexpr uint32_t kMaxSampleValue = 65535;

struct TPnmHeader {
    char kind = 0;  // '1' to '6'
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxValue = 1;
    int components = 1;
    bool plain = false;
    bool bitmap = false;
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the next decimal number, skipping white space and comments before it; the character
// after the number (one white space in a valid header) is consumed.
bool ReadNumber(TBinaryFile& file, uint32_t& value)
{
    int c = file.ReadByte();
    for (;;) {
        if (c == '#') {
            while (c >= 0 && c != '\n' && c != '\r')
                c = file.ReadByte();
        } else if (IsSpace(c)) {
            c = file.ReadByte();
        } else {
            break;
        }
    }
    if (c < '0' || c > '9')
        return false;
    uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + uint64_t(c - '0');
        // Checked after each digit, so v stays far below the 64-bit limit and the result also fits
        // the int32_t casts of the size in ReadPpmFile.
        if (v > kMaxNumber)
            return false;
        c = file.ReadByte();
    }
    value = uint32_t(v);
    return true;
}

// Plain bitmaps may run their digits together.
bool ReadBitDigit(TBinaryFile& file, uint32_t& value)
{
    // Takes a single digit and nothing after it, so 0110 yields four samples where ReadNumber
    // would see one number.
    for (int c = file.ReadByte(); c >= 0; c = file.ReadByte()) {
        if (c == '0' || c == '1') {
            value = uint32_t(c - '0');
            return true;
        }
        if (c == '#') {
            while (c >= 0 && c != '\n')
                c = file.ReadByte();
        } else if (!IsSpace(c)) {
            return false;
        }
    }
    return false;
}

bool ReadPnmHeader(TBinaryFile& file, TPnmHeader& header, int64_t pixelLimit)
{
    uint8_t magic[2];
    if (!file.ReadExact(magic, 2) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return false;
    header.kind = char(magic[1]);
    header.plain = header.kind <= '3';
    header.bitmap = header.kind == '1' || header.kind == '4';
    header.components = header.kind == '3' || header.kind == '6' ? 3 : 1;
    if (!ReadNumber(file, header.width) || !ReadNumber(file, header.height))
        return false;
    // Bitmaps carry no maximum; maxValue keeps its default of 1 and passes the range check below.
    if (!header.bitmap && !ReadNumber(file, header.maxValue))
        return false;
    return header.maxValue >= 1 && header.maxValue <= kMaxSampleValue
        && SizeAcceptable(header.width, header.height, pixelLimit);
}

int64_t RawRowBytes(const TPnmHeader& header)
{
    // Bits are rounded up to whole bytes: a bitmap 10 wide takes 2 bytes a row, while a PPM 10
    // wide with a maximum of 65535 takes 10 * 3 * 2 = 60.
    if (header.bitmap)
        return (int64_t(header.width) + 7) / 8;
    return int64_t(header.width) * header.components * (header.maxValue > 255 ? 2 : 1);
}

// Decodes one raw row into R, G, B triples.
void DecodeRawRow(const TPnmHeader& header, const uint8_t* raw, std::vector<uint8_t>& rgb)
{
    const bool wide = header.maxValue > 255;
    for (uint32_t x = 0; x < header.width; ++x) {
        uint8_t* out = &rgb[size_t(x) * 3];
        if (header.bitmap) {
            // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1. A set bit is
            // black.
            const bool black = (raw[x / 8] >> (7 - x % 8)) & 1;
            out[0] = black ? 0 : 255;
            continue;
        }
        for (int k = 0; k < header.components; ++k) {
            const size_t i = size_t(x) * size_t(header.components) + size_t(k);
            // Two-byte samples have the high byte first: pixel 2, component 1 of a PPM is sample
            // 7, in bytes 14 and 15.
            const uint32_t v = wide ? (uint32_t(raw[2 * i]) << 8) | raw[2 * i + 1] : raw[i];
            out[k] = ScaleToByte(v, header.maxValue);
        }
    }
}

bool DecodePlainRow(TBinaryFile& file, const TPnmHeader& header, std::vector<uint8_t>& rgb)
{
    for (uint32_t x = 0; x < header.width; ++x) {
        uint8_t* out = &rgb[size_t(x) * 3];
        for (int k = 0; k < header.components; ++k) {
            uint32_t v = 0;
            if (header.bitmap) {
                if (!ReadBitDigit(file, v))
                    return false;
                out[k] = v ? 0 : 255;
            } else {
                if (!ReadNumber(file, v))
                    return false;
                out[k] = ScaleToByte(v, header.maxValue);
            }
        }
    }
    return true;
}

}  // namespace

bool ReadPpmFile(TImgUtil& util, const std::string& path, int32_t maxW, int32_t maxH)
{
    TDib* image = util.curImage;
    TBinaryFile file;
    TPnmHeader header;
    if (!image || !file.Open(path) || !ReadPnmHeader(file, header, util.PixelLimit()))
        return false;
    // Every sample takes at least one byte of a plain file; a raw file holds all its rows.
    const int64_t rowBytes = RawRowBytes(header);
    const int64_t needed = header.plain ? int64_t(header.width) * header.height * header.components
                                        : rowBytes * header.height;
    // Tested before the picture and the buffers are made, so a short file with a huge size in its
    // header costs no memory.
    if (needed > file.Remaining())
        return false;

    TDownSampler sampler(int32_t(header.width), int32_t(header.height), maxW, maxH);
    if (!CreateReadImage(*image, sampler, 0, 0))
        return false;
    std::vector<uint8_t> rgb(size_t(header.width) * 3, 0);
    std::vector<uint8_t> raw(header.plain ? 0 : size_t(rowBytes));
    const int64_t dataStart = file.Tell();
    for (uint32_t n = 0; n < header.height; ++n) {
        // A negative result means that the row is dropped.
        const int32_t r = sampler.TakeRow();
        if (header.plain) {
            // Decoded even when the sampler drops the row, since the numbers vary in length and
            // the next row can only be found by reading through this one.
            if (!DecodePlainRow(file, header, rgb))
                return false;
        } else if (r >= 0) {
            if (!file.Seek(dataStart + int64_t(n) * rowBytes) || !file.ReadExact(raw.data(), rowBytes))
                return false;
            DecodeRawRow(header, raw.data(), rgb);
        }
        if (r >= 0)
            StoreRgbRow(image->Row(r), rgb.data(), sampler.Columns());
    }
    return true;
}

}  // namespace BrxImgUt
