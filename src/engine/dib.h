// TDib: the 24-bit working picture every tool, effect and reader works on.
//
// Pixels are three bytes B, G, R; rows are `stride` bytes apart (3 x width rounded up to 4)
// and stored bottom-up: picture row y (0 = top) lies in memory row height - 1 - y.
// Drawing (shapes, pens, brushes, fonts, text) goes through the platform drawing layer on the
// same memory.
#pragma once

#include <QFont>
#include <QPoint>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"

class TDib {
public:
    TDib();  // a 1 x 1 picture at 72 x 72 dpi
    ~TDib();
    TDib(const TDib&) = delete;
    TDib& operator=(const TDib&) = delete;

    // (Re)makes the pixel memory at the given size. An x dpi of 0 gives 72 x 72; otherwise the
    // given x and y dpi are kept as they are. Fails, leaving the picture as it was, for a width
    // or height below 1 or a byte size that does not fit. Contents of new memory are undefined.
    bool Create(int32_t width, int32_t height, int32_t xDpi, int32_t yDpi);
    // Makes this picture an exact copy of `source` with its drawing objects and metadata; a
    // same-sized picture keeps its memory and its own resolution.
    bool CopyFrom(const TDib& source);
    // CopyFrom but for the pixel bytes, which keep what they held (undefined in new memory): for
    // a writer that makes every pixel itself from the source's.
    bool CopyAllButPixelsFrom(const TDib& source);

    void SetBrush(uint32_t colour);  // colours are 0x00BBGGRR
    void SetPen(uint32_t colour, int32_t width);
    // Font height in pixels is -(dpi x points / 72) with the screen's 96 dpi, as GDI does.
    void SetFont(const std::string& face, int16_t points, int16_t weight, uint8_t italic,
                 uint8_t charset, uint32_t textColour, uint32_t backColour, bool transparent);
    // Selects a null pen or a hollow brush, as a GDI stock object would (not copied by CopyFrom).
    void SetNullPen();
    void SetNullBrush();
    // Drops brush, pen and font and frees the metadata buffers.
    void FreeExtras();

    // Drawing in device coordinates (y = 0 is the top row) with the current brush, pen and
    // font. Without its own, a picture draws with GDI's defaults: a white brush, a one-pixel
    // black pen and the default font.
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h);  // PatBlt PATCOPY with the brush
    void Fill() { FillRect(0, 0, width, height); }
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Polygon(const QPoint* points, int count,
                 platform::GdiFillMode mode = platform::GdiFillMode::Winding);
    void TextOut(int32_t x, int32_t y, const std::string& utf8);

    // 3 x 3 sharpening in place; the border rows and columns stay as they are.
    bool Sharpen();
    void AdjustContrast(uint8_t percent);
    bool PasteClipboard();
    bool CopyToClipboard(int32_t x, int32_t y, int32_t w, int32_t h) const;

    // Picture row y counted from the top.
    uint8_t* Row(int32_t y) { return pixels + int64_t(height - 1 - y) * stride; }
    const uint8_t* Row(int32_t y) const { return pixels + int64_t(height - 1 - y) * stride; }
    // Memory row k (bottom-up).
    uint8_t* MemRow(int32_t k) { return pixels + int64_t(k) * stride; }
    const uint8_t* MemRow(int32_t k) const { return pixels + int64_t(k) * stride; }
    int64_t ByteSize() const { return int64_t(stride) * height; }
    bool HasPixels() const { return pixels != nullptr; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t srcWidth = 0;   // size in the file before any reduction while loading
    int32_t srcHeight = 0;
    uint8_t* pixels = nullptr;

    uint32_t brushColour = 0;
    uint32_t penColour = 0;
    int32_t penWidth = 0;
    bool hasBrush = false;
    bool hasPen = false;
    bool hasFont = false;
    QFont font;
    uint32_t textColour = 0;
    uint32_t backColour = 0xFFFFFF;
    bool transparentText = false;
    bool nullPen = false;
    bool nullBrush = false;

    int32_t xRes = 72;
    int32_t yRes = 72;

    // Metadata found in the picture's file; empty when absent.
    std::vector<uint8_t> icc;
    std::vector<uint8_t> alpha;  // width x height levels, rows in the order of the pixels
    std::vector<uint8_t> iptc;
    std::vector<uint8_t> xmp;
    std::vector<uint8_t> exif;
    std::vector<uint8_t> comment;
};

// The picture's memory as a drawing surface. A surface of a const picture is only to be read
// (as the source of a blit).
platform::GdiSurface SurfaceOf(TDib& dib);
platform::GdiSurface SurfaceOf(const TDib& dib);
// The drawing objects selected into the picture, or GDI's defaults when it has none.
platform::GdiPen PenOf(const TDib& dib);
platform::GdiBrush BrushOf(const TDib& dib);
platform::GdiTextStyle TextStyleOf(const TDib& dib);

// The contrast stretch of one channel value: trunc(((v / 255 - 0.5) x percent / 100 + 0.5) x
// 255) in single precision, clamped to 0..255.
uint8_t StretchContrast(int32_t value, int32_t percent);
