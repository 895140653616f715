// Drawing on 24-bit pictures in memory, with the coverage rules of the Windows GDI.
//
// A surface is plain memory: three bytes B, G, R per pixel, rows `stride` bytes apart and
// stored bottom-up. Every coordinate here is a device coordinate as GDI has it: (0, 0) is the
// top-left pixel, y grows downwards, and device row y lies in memory row height - 1 - y.
//
// Shapes, pens, brushes and text are painted with QPainter on a QImage view of the same memory
// (no copy), under a transform that turns the picture upside down, with antialiasing off.
// Blits, fills and masked copies are plain loops over the rows.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>

namespace platform {

struct GdiSurface {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;

    bool Valid() const;
    // Device row y (0 = top).
    uint8_t* Row(int32_t y) const { return bits + int64_t(height - 1 - y) * stride; }
};

// An 8-bit plane standing in for a 1-bit mask bitmap: non-zero lets the source through.
// Rows are stored bottom-up like the surfaces.
struct GdiPlane {
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;

    bool Valid() const;
    const uint8_t* Row(int32_t y) const { return bits + int64_t(height - 1 - y) * stride; }
};

// Colours are 0x00BBGGRR as GDI has them.
QColor GdiColour(uint32_t colour);

// A solid pen; width 0 or 1 is the one-pixel pen. A null pen draws no outline.
struct GdiPen {
    uint32_t colour = 0;
    int32_t width = 1;
    bool null = false;

    static GdiPen Solid(uint32_t colour, int32_t width = 1) { return {colour, width, false}; }
    static GdiPen Null() { return {0, 1, true}; }
};

// A solid brush; a null (hollow) brush fills nothing.
struct GdiBrush {
    uint32_t colour = 0xFFFFFF;
    bool null = false;

    static GdiBrush Solid(uint32_t colour) { return {colour, false}; }
    static GdiBrush Null() { return {0, true}; }
};

struct GdiTextStyle {
    QFont font;
    uint32_t textColour = 0;
    uint32_t backColour = 0xFFFFFF;
    bool transparent = false;
};

enum class GdiFillMode { Alternate, Winding };

// How source bytes combine with the destination.
enum class GdiRop {
    Copy,   // SRCCOPY
    Paint,  // SRCPAINT: bytewise OR
};

// Mirroring of a stretch: bit 0 horizontal, bit 1 vertical.
enum GdiMirror : unsigned { GdiMirrorNone = 0, GdiMirrorX = 1, GdiMirrorY = 2, GdiMirrorXY = 3 };

// A QPainter on a surface in device coordinates. Keep it for a batch of shapes; the memory
// holds the finished drawing once each call returns.
class GdiPainter {
public:
    explicit GdiPainter(const GdiSurface& surface);
    ~GdiPainter();
    GdiPainter(const GdiPainter&) = delete;
    GdiPainter& operator=(const GdiPainter&) = delete;

    bool IsActive() const;
    // For drawing that the calls below do not cover; device coordinates, antialiasing off.
    QPainter& Painter() { return painter_; }

    // PatBlt with PATCOPY: fills (x, y, w, h).
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
    // Right and bottom edges are exclusive. With a pen the outline runs along the outermost
    // pixels; with a null pen the filled shape is one pixel smaller to the right and bottom.
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, const GdiPen& pen,
                   const GdiBrush& brush);
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, const GdiPen& pen,
                 const GdiBrush& brush);
    // Fills the pixels whose centres lie inside; a pen outlines through the vertex pixels.
    void Polygon(const QPoint* points, int count, const GdiPen& pen, const GdiBrush& brush,
                 GdiFillMode mode = GdiFillMode::Winding);
    // TextOut with top-left alignment: (x, y) is the top-left corner of the text cell, which an
    // opaque style fills with the background colour first.
    void TextOut(int32_t x, int32_t y, const QString& text, const GdiTextStyle& style);

private:
    void FillArea(const QPainterPath& area, const GdiBrush& brush);
    void StrokeOutline(const QPainterPath& outline, const GdiPen& pen);

    QImage view_;
    QPainter painter_;
};

// Width and height of the text cell that TextOut fills.
QSize GdiTextExtent(const QFont& font, const QString& text);

// PatBlt with PATCOPY, clipped to the surface.
void GdiFillRect(const GdiSurface& dst, int32_t x, int32_t y, int32_t w, int32_t h,
                 uint32_t colour);

// BitBlt: copies w x h pixels from (sx, sy) of the source to (dx, dy), clipped so that both
// rectangles stay inside their surfaces. Source and destination may be the same memory.
void GdiBitBlt(const GdiSurface& dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
               const GdiSurface& src, int32_t sx, int32_t sy, GdiRop rop = GdiRop::Copy);

// StretchBlt in HALFTONE mode: the source rectangle resampled by area averaging onto the
// destination rectangle, mirrored as asked. The destination is clipped to its surface; source
// positions outside the source surface take the nearest edge pixel.
void GdiStretchBlt(const GdiSurface& dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                   const GdiSurface& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                   GdiRop rop = GdiRop::Copy, unsigned mirror = GdiMirrorNone);

// MaskBlt with MAKEROP4(SRCCOPY, destination unchanged): copies w x h pixels from (sx, sy) of
// the source to (dx, dy) where the plane at (mx, my) + offset is non-zero. Clipped like
// GdiBitBlt, and to the plane.
void GdiMaskBlt(const GdiSurface& dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
                const GdiSurface& src, int32_t sx, int32_t sy, const GdiPlane& mask,
                int32_t mx, int32_t my);

}  // namespace platform
