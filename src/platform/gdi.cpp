/*
 * Draws shapes and text and copies pixels on bottom-up pictures in memory. The shape calls of
 * GdiPainter build a fill area and an outline, and hand them to FillArea and StrokeOutline, which
 * paint through a QImage view of the surface; an invalid surface leaves the painter inactive, and
 * the drawing calls then return at once. GdiFillRect and the plain and masked copies check their
 * surfaces, clip, and then loop over rows. Where source and destination share memory, the plain
 * copy relies on the order of its walk, while the stretched and masked ones read from a
 * SurfaceCopy.
 */
#include "platform/gdi.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/resample.h"

namespace platform {

namespace {

// Bytes per pixel: column x starts 3 * x bytes into its row.
constexpr int kChannels = 3;

// Outlines run through pixel centres, so that the pen covers the pixels at both ends of a line.
constexpr double kCentre = 0.5;

// GDI takes the corners of a rectangle in any order.
void Normalise(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
}

// A rectangle copy clipped so that source and destination both stay inside their bounds.
struct BlitBox {
    // One size serves both rectangles, so whatever trims one side has to trim the other alike.
    int32_t dx, dy, sx, sy, w, h;

    // The axes are clipped independently. On false the box must not be used: one axis may be empty
    // while the other still has a size.
    bool ClipTo(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight)
    {
        ClipAxis(dx, sx, w, dstWidth, srcWidth);
        ClipAxis(dy, sy, h, dstHeight, srcHeight);
        return w > 0 && h > 0;
    }

    // Skips the leading pixels that lie before 0 on either side, then cuts the count at the nearer
    // limit. With d = -3, s = 2, n = 10, dLimit = 100 and sLimit = 8, lead is 3, so d becomes 0, s
    // becomes 5 and n becomes min(7, 100, 3) = 3. The sums are 64-bit because a position plus its
    // lead or a negated INT32_MIN may not fit in 32 bits.
    static void ClipAxis(int32_t& d, int32_t& s, int32_t& n, int32_t dLimit, int32_t sLimit)
    {
        const int64_t lead = std::max({int64_t(0), -int64_t(d), -int64_t(s)});
        const int64_t start = int64_t(d) + lead;
        const int64_t from = int64_t(s) + lead;
        const int64_t count = std::min({int64_t(n) - lead, dLimit - start, sLimit - from});
        if (count <= 0) {
            n = 0;
            return;
        }
        d = int32_t(start);
        s = int32_t(from);
        n = int32_t(count);
    }
};

// Compares the whole memory ranges, padding included, not the rectangles in use, so two separate
// areas of one surface count as shared. The ends are exclusive: buffers that merely touch do not
// overlap.
bool SharesMemory(const GdiSurface& a, const GdiSurface& b)
{
    const uint8_t* aEnd = a.bits + int64_t(a.stride) * a.height;
    const uint8_t* bEnd = b.bits + int64_t(b.stride) * b.height;
    return a.bits < bEnd && b.bits < aEnd;
}

// A private copy of a surface, for operations whose source and destination overlap.
struct SurfaceCopy {
    // Must stay declared before surface, which is initialised with a pointer into these bytes. A
    // member-wise copy of the struct would still point into the first one's buffer, so it is built
    // in place.
    std::vector<uint8_t> bytes;
    GdiSurface surface;

    explicit SurfaceCopy(const GdiSurface& from)
        : bytes(from.bits, from.bits + int64_t(from.stride) * from.height),
          surface{bytes.data(), from.width, from.height, from.stride}
    {
    }
};

}  // namespace

bool GdiSurface::Valid() const
{
    // Widened to 64 bits so that a huge width cannot overflow the product. A width of 5 needs a
    // stride of at least 15; a negative stride fails here too.
    return bits && width > 0 && height > 0 && int64_t(stride) >= int64_t(width) * kChannels;
}

bool GdiPlane::Valid() const
{
    // One byte per pixel, so the stride is compared with the width itself.
    return bits && width > 0 && height > 0 && stride >= width;
}

QColor GdiColour(uint32_t colour)
{
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top byte is
    // ignored.
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

GdiPainter::GdiPainter(const GdiSurface& surface)
{
    if (!surface.Valid())
        return;
    // A non-const pointer keeps the view writable in place: QImage copies only read-only data.
    view_ = QImage(surface.bits, surface.width, surface.height, surface.stride,
                   QImage::Format_BGR888);
    if (view_.isNull() || !painter_.begin(&view_))
        return;
    painter_.setRenderHint(QPainter::Antialiasing, false);
    // Maps y to height - y. With a height of 10, device row 0 spans y 0 to 1 and lands on 9 to 10,
    // which is memory row 9, as in GdiSurface::Row.
    painter_.setTransform(QTransform(1, 0, 0, -1, 0, surface.height));
}

GdiPainter::~GdiPainter()
{
    // Painting has to end while view_, the device painted on, still exists.
    if (painter_.isActive())
        painter_.end();
}

bool GdiPainter::IsActive() const { return painter_.isActive(); }

void GdiPainter::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour)
{
    if (!IsActive() || w <= 0 || h <= 0)
        return;
    painter_.fillRect(QRectF(x, y, w, h), GdiColour(colour));
}

void GdiPainter::FillArea(const QPainterPath& area, const GdiBrush& brush)
{
    // Does not test IsActive; the shape methods do so before they call this or StrokeOutline.
    if (!brush.null)
        painter_.fillPath(area, GdiColour(brush.colour));
}

void GdiPainter::StrokeOutline(const QPainterPath& outline, const GdiPen& pen)
{
    if (pen.null)
        return;
    // The outline is filled as an area, like the shapes: a pixel belongs to it when its centre
    // lies inside the stroke. That rule is exact under the upside-down transform, where Qt's
    // own line drawing rounds half-pixel positions the other way.
    QPainterPathStroker stroker;
    // Width 0 is drawn as 1. Around an outline through pixel centres, say x = 0.5, a stroke of
    // width 1 spans 0 to 1 and so covers exactly pixel 0.
    stroker.setWidth(std::max(1, pen.width));
    // GDI makes pens wider than one pixel geometric, with round ends and joins.
    stroker.setJoinStyle(pen.width <= 1 ? Qt::MiterJoin : Qt::RoundJoin);
    stroker.setCapStyle(pen.width <= 1 ? Qt::SquareCap : Qt::RoundCap);
    painter_.fillPath(stroker.createStroke(outline), GdiColour(pen.colour));
}

void GdiPainter::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom,
                           const GdiPen& pen, const GdiBrush& brush)
{
    if (!IsActive())
        return;
    Normalise(left, top, right, bottom);
    // The edges are exclusive, so equal ones enclose no pixel.
    if (right - left < 1 || bottom - top < 1)
        return;
    // The brush reaches one pixel short of the right and bottom edges; with a pen, the outline
    // covers the outermost pixels all round.
    QPainterPath area;
    // For edges 0 and 10 the area spans 0 to 9 and fills pixels 0 to 8, while the outline below
    // runs from 0.5 to 9.5 and its one-pixel stroke covers pixels 0 and 9.
    area.addRect(QRectF(left, top, right - left - 1, bottom - top - 1));
    FillArea(area, brush);
    QPainterPath outline;
    outline.addRect(QRectF(left + kCentre, top + kCentre, right - left - 1, bottom - top - 1));
    StrokeOutline(outline, pen);
}

void GdiPainter::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom,
                         const GdiPen& pen, const GdiBrush& brush)
{
    if (!IsActive())
        return;
    Normalise(left, top, right, bottom);
    if (right - left < 1 || bottom - top < 1)
        return;
    // Ellipses go through paths: Qt's direct aliased ellipse rounds asymmetrically, and upside
    // down it would lose the top row instead of the bottom one.
    QPainterPath centred;
    centred.addEllipse(QRectF(left + kCentre, top + kCentre, right - left - 1, bottom - top - 1));
    if (pen.null) {
        QPainterPath area;
        area.addEllipse(QRectF(left, top, right - left - 1, bottom - top - 1));
        FillArea(area, brush);
        return;
    }
    // Fill first, stroke second: both use the same path, and the pen has to end up on top where
    // they meet.
    FillArea(centred, brush);
    StrokeOutline(centred, pen);
}

void GdiPainter::Polygon(const QPoint* points, int count, const GdiPen& pen,
                         const GdiBrush& brush, GdiFillMode mode)
{
    if (!IsActive() || !points || count < 2)
        return;
    QPolygonF corners;
    QPolygonF centres;
    for (int i = 0; i < count; ++i) {
        corners << QPointF(points[i]);
        centres << QPointF(points[i].x() + kCentre, points[i].y() + kCentre);
    }
    // Two points enclose no area, but still get their line from the outline below.
    if (count >= 3) {
        QPainterPath area;
        area.addPolygon(corners);
        area.closeSubpath();
        area.setFillRule(mode == GdiFillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill);
        FillArea(area, brush);
    }
    QPainterPath outline;
    outline.addPolygon(centres);
    outline.closeSubpath();
    StrokeOutline(outline, pen);
}

void GdiPainter::TextOut(int32_t x, int32_t y, const QString& text, const GdiTextStyle& style)
{
    if (!IsActive() || text.isEmpty())
        return;
    const QFontMetrics metrics(style.font);
    // The background goes down before the glyphs, or it would cover them.
    if (!style.transparent)
        painter_.fillRect(QRectF(x, y, metrics.horizontalAdvance(text), metrics.height()),
                          GdiColour(style.backColour));
    painter_.setFont(style.font);
    painter_.setPen(GdiColour(style.textColour));
    // drawText takes the baseline, not the top of the cell: with y = 20 and an ascent of 12 the
    // text sits on 32.
    painter_.drawText(QPointF(x, y + metrics.ascent()), text);
}

QSize GdiTextExtent(const QFont& font, const QString& text)
{
    // Uses the same metrics as TextOut, so the size matches the background that an opaque style
    // fills.
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

void GdiFillRect(const GdiSurface& dst, int32_t x, int32_t y, int32_t w, int32_t h,
                 uint32_t colour)
{
    if (!dst.Valid() || w <= 0 || h <= 0)
        return;
    const int32_t x0 = std::max(0, x);
    const int32_t y0 = std::max(0, y);
    // The far edge is summed in 64 bits, then cut to the surface, so it fits back into 32. With x
    // = -2 and w = 5, columns 0 to 2 are filled.
    const int32_t x1 = int32_t(std::min<int64_t>(dst.width, int64_t(x) + w));
    const int32_t y1 = int32_t(std::min<int64_t>(dst.height, int64_t(y) + h));
    if (x0 >= x1 || y0 >= y1)
        return;
    // Memory order is B, G, R, the reverse of the colour's low bytes, so blue comes from bits 16
    // to 23.
    const uint8_t bgr[kChannels] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    for (int32_t row = y0; row < y1; ++row) {
        uint8_t* p = dst.Row(row) + size_t(x0) * kChannels;
        for (int32_t col = x0; col < x1; ++col, p += kChannels) {
            p[0] = bgr[0];
            p[1] = bgr[1];
            p[2] = bgr[2];
        }
    }
}

void GdiBitBlt(const GdiSurface& dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
               const GdiSurface& src, int32_t sx, int32_t sy, GdiRop rop)
{
    if (!dst.Valid() || !src.Valid())
        return;
    BlitBox box{dx, dy, sx, sy, w, h};
    if (!box.ClipTo(dst.width, dst.height, src.width, src.height))
        return;
    const size_t bytes = size_t(box.w) * kChannels;
    // Overlapping rows of one surface: walk the rows so that none is read after it was written.
    const bool upward = SharesMemory(dst, src) && dst.Row(box.dy) < src.Row(box.sy);
    for (int32_t k = 0; k < box.h; ++k) {
        // Rows are stored bottom-up, so a destination lower in memory lies further down the
        // picture. Its bottom row is then copied first, before the rows above it overwrite source
        // rows still to be read.
        const int32_t row = upward ? box.h - 1 - k : k;
        uint8_t* out = dst.Row(box.dy + row) + size_t(box.dx) * kChannels;
        const uint8_t* in = src.Row(box.sy + row) + size_t(box.sx) * kChannels;
        if (rop == GdiRop::Paint) {
            // Within one row the same care applies to bytes: with the destination ahead of the
            // source, going forwards would read bytes that were already combined.
            if (out > in) {
                for (size_t i = bytes; i-- > 0;)
                    out[i] |= in[i];
            } else {
                for (size_t i = 0; i < bytes; ++i)
                    out[i] |= in[i];
            }
        } else {
            // memmove rather than memcpy, since a sideways shift within one row overlaps itself.
            std::memmove(out, in, bytes);
        }
    }
}

void GdiStretchBlt(const GdiSurface& dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                   const GdiSurface& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                   GdiRop rop, unsigned mirror)
{
    if (!dst.Valid() || !src.Valid())
        return;
    // The copy keeps the size and stride of the source, so the source coordinates hold for it
    // unchanged.
    if (SharesMemory(dst, src)) {
        const SurfaceCopy copy(src);
        ResampleArea(dst, dx, dy, dw, dh, copy.surface, sx, sy, sw, sh, rop, mirror);
        return;
    }
    ResampleArea(dst, dx, dy, dw, dh, src, sx, sy, sw, sh, rop, mirror);
}

void GdiMaskBlt(const GdiSurface& dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
                const GdiSurface& src, int32_t sx, int32_t sy, const GdiPlane& mask,
                int32_t mx, int32_t my)
{
    if (!dst.Valid() || !src.Valid() || !mask.Valid())
        return;
    BlitBox box{dx, dy, sx, sy, w, h};
    if (!box.ClipTo(dst.width, dst.height, src.width, src.height))
        return;
    // The plane moves with the source; clipping against it trims all three rectangles alike.
    const int64_t gateX = int64_t(mx) + (int64_t(box.sx) - sx);
    // Adds what the first clip cut off the source. If sx = 0 was moved to 4 and mx is 10, the
    // plane is read from column 14.
    const int64_t gateY = int64_t(my) + (int64_t(box.sy) - sy);
    if (gateX >= mask.width || gateY >= mask.height)
        return;
    // Here the source rectangle takes the destination's role and the plane the source's. Clamping
    // to INT32_MIN loses nothing: such a start would skip 2^31 pixels, more than any width, so the
    // clip leaves the box empty either way.
    BlitBox gate{box.sx, box.sy, int32_t(std::max<int64_t>(gateX, INT32_MIN)),
                 int32_t(std::max<int64_t>(gateY, INT32_MIN)), box.w, box.h};
    if (!gate.ClipTo(src.width, src.height, mask.width, mask.height))
        return;
    // Moves the destination by as much as the second clip moved the source. If the plane starts at
    // -2, all three rectangles lose their first two columns.
    box = {box.dx + (gate.dx - box.sx), box.dy + (gate.dy - box.sy), gate.dx, gate.dy, gate.w,
           gate.h};
    std::optional<SurfaceCopy> copy;
    // Made only after clipping has left something to copy, as it duplicates the whole source.
    if (SharesMemory(dst, src))
        copy.emplace(src);
    const GdiSurface& from = copy ? copy->surface : src;
    for (int32_t row = 0; row < box.h; ++row) {
        uint8_t* out = dst.Row(box.dy + row) + size_t(box.dx) * kChannels;
        const uint8_t* in = from.Row(box.sy + row) + size_t(box.sx) * kChannels;
        const uint8_t* m = mask.Row(gate.sy + row) + gate.sx;
        for (int32_t col = 0; col < box.w; ++col, out += kChannels, in += kChannels) {
            if (m[col]) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        }
    }
}

}  // namespace platform
