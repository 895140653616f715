/*
 * Copies pixel rectangles between pictures of three bytes per pixel. CopyRegionWrapped first tries
 * a plain row copy for a rectangle well inside the mirror span, and otherwise maps every row and
 * column through a TAxis, which answers a source coordinate or kOutside for background.
 * CopySamePlace is the simpler copy without mapping, which TRestoreTrace uses to put back changed
 * parts.
 */
#include "engine/region_copy.h"

#include <algorithm>
#include <cstring>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/shared_ctx.h"

namespace {

constexpr int kBytesPerPixel = 3;
// Valid picture coordinates start at 0, so -1 cannot be mistaken for one.
constexpr int32_t kOutside = -1;

// One axis of the mapping: the span inside which coordinates are kept, the clip range used when
// the axis does not wrap, and the picture's extent on that axis.
struct TAxis {
    int32_t spanFirst;
    int32_t spanLast;
    int32_t clipFirst;
    int32_t clipLast;
    int32_t extent;
    bool wrap;

    // The source coordinate for frame coordinate v, or kOutside when it gets the background.
    int32_t Map(int32_t v) const
    {
        int32_t mapped = v;
        if (v < spanFirst || v > spanLast) {
            if (!wrap)
                mapped = (v >= clipFirst && v <= clipLast) ? v : kOutside;
            else
                mapped = Reflect(v);
        }
        // A span or clip range reaching past the picture must not lead outside its memory.
        return (mapped >= 0 && mapped < extent) ? mapped : kOutside;
    }

    // Folds v back into the span, changing direction after every span length. With a span of 0 to
    // 9, -1 gives 1 and -9 gives 9; -10 has q = 1 and m = 0 and gives 9 again, then -11 gives 8.
    // On the other side 10 gives 8.
    int32_t Reflect(int32_t v) const
    {
        // 64-bit arithmetic keeps the differences from overflowing for extreme coordinates, and an
        // empty span is turned away before the division.
        const int64_t size = int64_t(spanLast) - spanFirst + 1;
        if (size < 1)
            return kOutside;
        if (v < spanFirst) {
            const int64_t o = int64_t(spanFirst) - v;
            const int64_t q = o / size;
            const int64_t m = o % size;
            return int32_t(q % 2 ? spanLast - m : spanFirst + m);
        }
        const int64_t o = int64_t(v) - spanLast;
        const int64_t q = o / size;
        const int64_t m = o % size;
        return int32_t(q % 2 ? spanFirst + m : spanLast - m);
    }
};

void FillPixel(uint8_t* pixel, const uint8_t bgr[kBytesPerPixel])
{
    pixel[0] = bgr[0];
    pixel[1] = bgr[1];
    pixel[2] = bgr[2];
}

// The end is compared with the last coordinate itself, so a rectangle touching the span's last
// column or row takes the per-pixel path, which yields the same pixels.
bool InsideSpan(const TCanvasGeom& g, int32_t leftX, int32_t topY, int32_t width, int32_t height)
{
    return leftX >= g.spanLeft && int64_t(leftX) + width <= g.spanLastX && topY >= g.spanTop &&
           int64_t(topY) + height <= g.spanLastY;
}

// Needed besides InsideSpan because CopyBlock checks no bounds and the span may reach past the
// picture.
bool InsidePicture(const TDib& picture, int32_t leftX, int32_t topY, int32_t width, int32_t height)
{
    return leftX >= 0 && topY >= 0 && int64_t(leftX) + width <= picture.width &&
           int64_t(topY) + height <= picture.height;
}

void CopyBlock(const TDib& source, TDib& target, int32_t leftX, int32_t topY)
{
    // Covers the pixels alone, so any padding at the end of a target row stays as it was.
    const size_t rowBytes = size_t(target.width) * kBytesPerPixel;
    for (int32_t r = 0; r < target.height; ++r)
        std::memcpy(target.Row(r), source.Row(topY + r) + int64_t(leftX) * kBytesPerPixel, rowBytes);
}

}  // namespace

void CopyRegionWrapped(const TCanvas& canvas, const TDib* source, TDib* target, int32_t leftX,
                       int32_t topY)
{
    if (!source || !target)
        return;
    const TCanvasGeom& g = canvas.Geom();
    if (source->width != g.spaceWidth || source->height != g.spaceHeight)
        return;
    if (!source->HasPixels() || !target->HasPixels())
        return;

    const int32_t width = target->width;
    const int32_t height = target->height;
    if (InsideSpan(g, leftX, topY, width, height) && InsidePicture(*source, leftX, topY, width, height)) {
        CopyBlock(*source, *target, leftX, topY);
        return;
    }

    // The colour's third-lowest byte goes first into the pixel: 0x112233 is stored as 0x11, 0x22,
    // 0x33.
    const uint32_t colour = canvas.ctx->BackgroundColour();
    const uint8_t background[kBytesPerPixel] = {uint8_t(colour >> 16), uint8_t(colour >> 8),
                                                uint8_t(colour)};
    const TAxis xAxis{g.spanLeft, g.spanLastX, g.clipLeft, g.clipLastX, source->width, g.wrapX != 0};
    const TAxis yAxis{g.spanTop, g.spanLastY, g.clipTop, g.clipLastY, source->height, g.wrapY != 0};

    for (int32_t r = 0; r < height; ++r) {
        uint8_t* out = target->Row(r);
        // The row is mapped once for all its columns; a row without a source is background right
        // across, whatever the columns would map to.
        const int32_t sy = yAxis.Map(int32_t(int64_t(topY) + r));
        if (sy == kOutside) {
            for (int32_t c = 0; c < width; ++c)
                FillPixel(out + int64_t(c) * kBytesPerPixel, background);
            continue;
        }
        const uint8_t* in = source->Row(sy);
        for (int32_t c = 0; c < width; ++c) {
            const int32_t sx = xAxis.Map(int32_t(int64_t(leftX) + c));
            uint8_t* pixel = out + int64_t(c) * kBytesPerPixel;
            if (sx == kOutside)
                FillPixel(pixel, background);
            else
                std::memcpy(pixel, in + int64_t(sx) * kBytesPerPixel, kBytesPerPixel);
        }
    }
}

bool CopySamePlace(const TDib& source, TDib& target, int32_t left, int32_t end, int32_t top, int32_t endY)
{
    if (!source.HasPixels() || !target.HasPixels() || source.width != target.width ||
        source.height != target.height)
        return false;
    // Clamping each end to no less than its start turns a reversed box into an empty one. At width
    // 100, left 120 and end 90 both become 100, and nothing is copied.
    left = std::clamp(left, 0, target.width);
    end = std::clamp(end, left, target.width);
    top = std::clamp(top, 0, target.height);
    endY = std::clamp(endY, top, target.height);
    // A picture copied onto itself needs no work, and memcpy must not be given overlapping memory.
    if (&source == &target || left == end)
        return true;
    const size_t rowBytes = size_t(end - left) * kBytesPerPixel;
    const int64_t offset = int64_t(left) * kBytesPerPixel;
    for (int32_t y = top; y < endY; ++y)
        std::memcpy(target.Row(y) + offset, source.Row(y) + offset, rowBytes);
    return true;
}
