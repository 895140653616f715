#include "engine/dib.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int32_t kDefaultDpi = 72;
// Fonts are sized for the screen's logical resolution, as GDI's LOGPIXELSY gives it.
constexpr int32_t kScreenDpi = 96;
constexpr int32_t kPointsPerInch = 72;
constexpr int32_t kNormalWeight = 400;
constexpr int32_t kMaxWeight = 1000;
// Pixel memory stays addressable with 32-bit offsets (y x stride + 3 x), as the kernels do.
constexpr int64_t kMaxPixelBytes = INT32_MAX;

// Orthogonal weight of the sharpening kernel; the diagonal one is this over sqrt(2).
constexpr float kSharpenOrthogonal = 0.09f;
// 1/255 as the single-precision constant that the contrast stretch uses.
constexpr float kInv255 = 0.003921569f;

uint8_t ClampByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// Copies a side buffer; a failed allocation leaves the copy absent without failing the caller.
void CopyBuffer(const std::vector<uint8_t>& from, std::vector<uint8_t>& to)
{
    try {
        to = from;
    } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(to);
    }
}

void FreeBuffer(std::vector<uint8_t>& buffer) { std::vector<uint8_t>().swap(buffer); }

}  // namespace

uint8_t StretchContrast(int32_t value, int32_t percent)
{
    const float t = (float(value) * kInv255 - 0.5f) * (float(percent) / 100.0f) + 0.5f;
    return ClampByte(int32_t(t * 255.0f));
}

TDib::TDib() { Create(1, 1, 0, 0); }

TDib::~TDib()
{
    FreeExtras();
    std::free(pixels);
}

bool TDib::Create(int32_t w, int32_t h, int32_t xDpi, int32_t yDpi)
{
    if (w < 1 || h < 1)
        return false;
    const int64_t rowBytes = (int64_t(w) * 3 + 3) & ~int64_t(3);
    if (rowBytes > kMaxPixelBytes / h)
        return false;
    void* memory = std::calloc(size_t(rowBytes * h), 1);
    if (!memory)
        return false;
    std::free(pixels);
    pixels = static_cast<uint8_t*>(memory);
    width = w;
    height = h;
    stride = int32_t(rowBytes);
    xRes = xDpi ? xDpi : kDefaultDpi;
    yRes = xDpi ? yDpi : kDefaultDpi;
    srcWidth = w;
    srcHeight = h;
    return true;
}

bool TDib::CopyFrom(const TDib& source)
{
    if (&source == this)
        return pixels != nullptr;
    if (!CopyAllButPixelsFrom(source))
        return false;
    std::memcpy(pixels, source.pixels, size_t(source.ByteSize()));
    return true;
}

bool TDib::CopyAllButPixelsFrom(const TDib& source)
{
    if (&source == this)
        return pixels != nullptr;
    FreeExtras();
    if (!source.pixels)
        return false;
    if (!pixels || width != source.width || height != source.height) {
        if (!Create(source.width, source.height, source.xRes, source.yRes))
            return false;
        xRes = source.xRes;
        yRes = source.yRes;
    }
    srcWidth = source.srcWidth;
    srcHeight = source.srcHeight;

    if (source.hasBrush)
        SetBrush(source.brushColour);
    if (source.hasPen)
        SetPen(source.penColour, source.penWidth);
    if (source.hasFont) {
        font = source.font;
        hasFont = true;
        textColour = source.textColour;
        backColour = source.backColour;
        transparentText = source.transparentText;
    }
    CopyBuffer(source.alpha, alpha);
    CopyBuffer(source.icc, icc);
    CopyBuffer(source.iptc, iptc);
    CopyBuffer(source.xmp, xmp);
    CopyBuffer(source.exif, exif);
    CopyBuffer(source.comment, comment);
    return true;
}

void TDib::SetBrush(uint32_t colour)
{
    brushColour = colour;
    hasBrush = true;
    nullBrush = false;
}

void TDib::SetPen(uint32_t colour, int32_t w)
{
    penColour = colour;
    penWidth = w;
    hasPen = true;
    nullPen = false;
}

void TDib::SetNullPen()
{
    hasPen = false;
    nullPen = true;
}

void TDib::SetNullBrush()
{
    hasBrush = false;
    nullBrush = true;
}

void TDib::SetFont(const std::string& face, int16_t points, int16_t weight, uint8_t italic,
                   uint8_t /*charset: Qt picks the script from the text*/, uint32_t text,
                   uint32_t back, bool transparent)
{
    QFont f(QString::fromStdString(face));
    // GDI's negative height asks for the character height without internal leading, which is
    // what a Qt pixel size means; a height of 0 keeps the default size.
    const int32_t pixelHeight = -(kScreenDpi * int32_t(points) / kPointsPerInch);
    if (pixelHeight != 0)
        f.setPixelSize(std::abs(pixelHeight));
    const int32_t w = weight <= 0 ? kNormalWeight : std::min<int32_t>(weight, kMaxWeight);
    f.setWeight(QFont::Weight(w));
    f.setItalic(italic != 0);
    font = f;
    hasFont = true;
    textColour = text;
    backColour = back;
    transparentText = transparent;
}

void TDib::FreeExtras()
{
    hasBrush = false;
    hasPen = false;
    hasFont = false;
    nullPen = false;
    nullBrush = false;
    font = QFont();
    FreeBuffer(icc);
    FreeBuffer(alpha);
    FreeBuffer(iptc);
    FreeBuffer(xmp);
    FreeBuffer(exif);
    FreeBuffer(comment);
}

bool TDib::Sharpen()
{
    if (!pixels)
        return false;
    std::unique_ptr<uint8_t[]> first(new (std::nothrow) uint8_t[size_t(stride)]);
    std::unique_ptr<uint8_t[]> second(new (std::nothrow) uint8_t[size_t(stride)]);
    if (!first || !second)
        return false;
    if (width < 3 || height < 3)
        return true;

    // v = c P - a (orthogonal sum) - b (diagonal sum) with c = 4 (a + b) + 1, evaluated as
    // P + a (4P - orthogonal) + b (4P - diagonal): the same value, but exact wherever the
    // neighbours equal the pixel, so a uniform area does not lose a level to rounding before
    // the truncation.
    const double a = double(kSharpenOrthogonal);
    const double b = a / std::sqrt(2.0);

    // Each result row waits in a buffer until the row after it has been computed, so every
    // output reads only neighbours from before the pass.
    uint8_t* buffers[2] = {first.get(), second.get()};
    uint8_t* pending = nullptr;
    int32_t pendingRow = -1;
    for (int32_t k = 1; k < height - 1; ++k) {
        const uint8_t* above = MemRow(k - 1);
        const uint8_t* row = MemRow(k);
        const uint8_t* below = MemRow(k + 1);
        uint8_t* out = buffers[k & 1];
        std::memcpy(out, row, size_t(stride));
        for (int32_t i = 3; i < (width - 1) * 3; ++i) {
            const int32_t orthogonal = row[i - 3] + row[i + 3] + above[i] + below[i];
            const int32_t diagonal = above[i - 3] + above[i + 3] + below[i - 3] + below[i + 3];
            const int32_t centre4 = 4 * row[i];
            const double v = row[i] + a * (centre4 - orthogonal) + b * (centre4 - diagonal);
            out[i] = ClampByte(int32_t(v));
        }
        if (pending)
            std::memcpy(MemRow(pendingRow), pending, size_t(stride));
        pending = out;
        pendingRow = k;
    }
    std::memcpy(MemRow(pendingRow), pending, size_t(stride));
    return true;
}

void TDib::AdjustContrast(uint8_t percent)
{
    // 100 percent is the identity; the single-precision formula would nudge a few levels down.
    if (!pixels || percent == 100)
        return;
    uint8_t table[256];
    for (int32_t v = 0; v < 256; ++v)
        table[v] = StretchContrast(v, percent);
    for (int32_t k = 0; k < height; ++k) {
        uint8_t* p = MemRow(k);
        for (int32_t i = 0; i < width * 3; ++i)
            p[i] = table[p[i]];
    }
}

bool TDib::PasteClipboard()
{
    if (!qGuiApp)
        return false;
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull())
        return false;
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    if (bgr.isNull() || !Create(bgr.width(), bgr.height(), 0, 0))
        return false;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(Row(y), bgr.constScanLine(y), size_t(width) * 3);
    return true;
}

bool TDib::CopyToClipboard(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    if (!qGuiApp || !pixels)
        return false;
    int32_t left = 0, top = 0, cw = width, ch = height;
    if (w > 0 && h > 0 && w < width && h < height) {
        cw = w;
        ch = h;
        left = (x < 0 || x > width - w) ? 0 : x;
        top = (y < 0 || y > height - h) ? 0 : y;
    }
    QImage image(cw, ch, QImage::Format_BGR888);
    if (image.isNull())
        return false;
    for (int32_t row = 0; row < ch; ++row)
        std::memcpy(image.scanLine(row), Row(top + row) + size_t(left) * 3, size_t(cw) * 3);
    QGuiApplication::clipboard()->setImage(image);
    return true;
}

void TDib::FillRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const platform::GdiBrush brush = BrushOf(*this);
    if (!brush.null)
        platform::GdiFillRect(SurfaceOf(*this), x, y, w, h, brush.colour);
}

void TDib::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    platform::GdiPainter painter(SurfaceOf(*this));
    painter.Rectangle(left, top, right, bottom, PenOf(*this), BrushOf(*this));
}

void TDib::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    platform::GdiPainter painter(SurfaceOf(*this));
    painter.Ellipse(left, top, right, bottom, PenOf(*this), BrushOf(*this));
}

void TDib::Polygon(const QPoint* points, int count, platform::GdiFillMode mode)
{
    platform::GdiPainter painter(SurfaceOf(*this));
    painter.Polygon(points, count, PenOf(*this), BrushOf(*this), mode);
}

void TDib::TextOut(int32_t x, int32_t y, const std::string& utf8)
{
    platform::GdiPainter painter(SurfaceOf(*this));
    painter.TextOut(x, y, QString::fromStdString(utf8), TextStyleOf(*this));
}

platform::GdiSurface SurfaceOf(TDib& dib)
{
    return {dib.pixels, dib.width, dib.height, dib.stride};
}

platform::GdiSurface SurfaceOf(const TDib& dib)
{
    // Blits take their source as a surface too; they only read it.
    return {const_cast<uint8_t*>(dib.pixels), dib.width, dib.height, dib.stride};
}

platform::GdiPen PenOf(const TDib& dib)
{
    if (dib.nullPen)
        return platform::GdiPen::Null();
    return dib.hasPen ? platform::GdiPen::Solid(dib.penColour, dib.penWidth)
                      : platform::GdiPen::Solid(0x000000, 1);
}

platform::GdiBrush BrushOf(const TDib& dib)
{
    if (dib.nullBrush)
        return platform::GdiBrush::Null();
    return platform::GdiBrush::Solid(dib.hasBrush ? dib.brushColour : 0xFFFFFF);
}

platform::GdiTextStyle TextStyleOf(const TDib& dib)
{
    return {dib.hasFont ? dib.font : QFont(), dib.textColour, dib.backColour, dib.transparentText};
}
