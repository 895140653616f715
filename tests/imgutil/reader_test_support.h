// Shared by the reader tests: a private folder for test files, byte builders for hand-made
// files, and loading through TImgUtil::LoadImageFile.
#pragma once

#include "engine/dib.h"
#include "imgutil/img_util.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace reader_test {

using Bytes = std::vector<uint8_t>;

inline void PutLE(Bytes& b, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        b.push_back(uint8_t(value >> (8 * i)));
}

inline void PutBE(Bytes& b, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        b.push_back(uint8_t(value >> (8 * i)));
}

// Byte by byte: GCC 12 takes a range insert into an empty vector for a copy that overflows it.
inline void PutText(Bytes& b, const std::string& text)
{
    for (const char c : text)
        b.push_back(uint8_t(c));
}

inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Pixel (x, y) of a picture, y counted from the top.
inline Rgb PixelAt(const TDib& image, int x, int y)
{
    const uint8_t* p = image.Row(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

// Alpha of pixel (x, y), y counted from the top; the plane runs bottom-up like the pixels.
inline uint8_t AlphaAt(const TDib& image, int x, int y)
{
    return image.alpha[size_t(image.height - 1 - y) * size_t(image.width) + size_t(x)];
}

// A picture whose colours tell where each pixel came from.
inline Rgb PatternColour(int x, int y) { return {uint8_t(x * 7 + 3), uint8_t(y * 11 + 5), uint8_t((x + y) * 3)}; }

// An uncompressed 24-bit bitmap with an info header; colour(x, y) with y from the top.
template <typename ColourFn>
Bytes Bmp24(int width, int height, ColourFn colour, bool topDown = false, int32_t pixelsPerMetre = 2835)
{
    const int rowSize = (width * 3 + 3) / 4 * 4;
    Bytes b;
    PutText(b, "BM");
    PutLE(b, 54 + uint64_t(rowSize) * height, 4);
    PutLE(b, 0, 4);
    PutLE(b, 54, 4);
    PutLE(b, 40, 4);
    PutLE(b, uint32_t(width), 4);
    PutLE(b, uint32_t(topDown ? -height : height), 4);
    PutLE(b, 1, 2);
    PutLE(b, 24, 2);
    PutLE(b, 0, 4);
    PutLE(b, uint64_t(rowSize) * height, 4);
    PutLE(b, uint32_t(pixelsPerMetre), 4);
    PutLE(b, uint32_t(pixelsPerMetre), 4);
    PutLE(b, 0, 4);
    PutLE(b, 0, 4);
    for (int n = 0; n < height; ++n) {
        const int y = topDown ? n : height - 1 - n;
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            b.push_back(c.b);
            b.push_back(c.g);
            b.push_back(c.r);
        }
        b.insert(b.end(), size_t(rowSize - width * 3), 0);
    }
    return b;
}

// The fixture every reader test uses: a private folder and one image utility object.
class ReaderTest : public ::testing::Test {
protected:
    ReaderTest() : util_("Brindlex\\Quoril") {}

    std::string PathOf(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = PathOf(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    static Bytes ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Loads a file; the picture (possibly null) is kept in image_.
    bool Load(const std::string& path, int32_t maxW = 0, int32_t maxH = 0, bool headerOnly = false)
    {
        TDib* raw = image_.release();
        const bool ok = util_.LoadImageFile(raw, path, maxW, maxH, headerOnly);
        image_.reset(raw);
        return ok;
    }

    bool LoadBytes(const std::string& name, const Bytes& bytes, int32_t maxW = 0, int32_t maxH = 0)
    {
        return Load(Write(name, bytes), maxW, maxH);
    }

    const TDib& Image() const { return *image_; }

    QTemporaryDir dir_;
    BrxImgUt::TImgUtil util_;
    std::unique_ptr<TDib> image_;
};

}  // namespace reader_test
