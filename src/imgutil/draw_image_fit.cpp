/*
 * Copies one picture into a rectangle of another through GDI blits. DrawImageFit settles the cases
 * that need no placement, then hands over to one of three helpers, which blits and returns the box
 * it covered. That returned box tells PaintBorders which bands are left over, and finally replaces
 * the caller's box. The early exits and the stretch to the whole box leave the caller's box as it
 * was.
 */
#include "imgutil/draw_image_fit.h"

#include <algorithm>

#include "engine/dib.h"
#include "platform/gdi.h"

namespace BrxImgUt {
namespace {

// Both flags are set for kMirrorBoth; a value outside the enumeration gives no mirroring.
unsigned GdiMirrorOf(uint8_t mirror)
{
    unsigned flags = platform::GdiMirrorNone;
    if (mirror == kMirrorHorizontal || mirror == kMirrorBoth)
        flags |= platform::GdiMirrorX;
    if (mirror == kMirrorVertical || mirror == kMirrorBoth)
        flags |= platform::GdiMirrorY;
    return flags;
}

// One axis of an actual-size placement with centring: the destination start, the source start
// and the drawn length.
struct TAxisPlace {
    int32_t dest;
    int32_t src;
    int32_t length;
};

TAxisPlace CentredAxis(int32_t boxStart, int32_t boxLength, int32_t pictureLength)
{
    // Half the spare room, negative when the picture is longer than the box. A picture of 40 in a
    // box of 100 starts at 30; one of 161 gives -30, so the source starts at 30 and the whole box
    // is filled.
    const int32_t offset = (boxLength - pictureLength) / 2;
    if (offset >= 0)
        return {boxStart + offset, 0, pictureLength};
    return {boxStart, -offset, boxLength};
}

// The side bands take the full height and the other two the full width, so a corner between two
// bands is filled twice, with the same brush.
void PaintBorders(TDib& target, const TBox& box, const TBox& drawn)
{
    if (drawn.left > 0)
        target.FillRect(0, 0, drawn.left, box.bottom);
    if (drawn.top > 0)
        target.FillRect(0, 0, box.right, drawn.top);
    if (drawn.right < box.right)
        target.FillRect(drawn.right, 0, box.right - drawn.right, box.bottom);
    if (drawn.bottom < box.bottom)
        target.FillRect(0, drawn.bottom, box.right, box.bottom - drawn.bottom);
}

TBox DrawActualSize(TDib& target, const TDib& image, const TBox& box, bool centre, unsigned mirror)
{
    // Without centring the source starts at 0, so a larger picture loses its right and bottom
    // parts.
    TAxisPlace x{box.left, 0, std::min(image.width, box.Width())};
    TAxisPlace y{box.top, 0, std::min(image.height, box.Height())};
    if (centre) {
        x = CentredAxis(box.left, box.Width(), image.width);
        y = CentredAxis(box.top, box.Height(), image.height);
        // The halving truncates towards zero: a picture of 101 in a box of 100 gets offset 0 and
        // its full length of 101. The cut to 100 here keeps it from running one pixel out of the
        // box.
        x.length = std::min(x.length, box.right - x.dest);
        y.length = std::min(y.length, box.bottom - y.dest);
    }
    if (mirror == platform::GdiMirrorNone) {
        platform::GdiBitBlt(SurfaceOf(target), x.dest, y.dest, x.length, y.length, SurfaceOf(image), x.src, y.src);
    } else {
        // Source and destination lengths are equal, so nothing is scaled; this call is used
        // because it takes the mirror flags.
        platform::GdiStretchBlt(SurfaceOf(target), x.dest, y.dest, x.length, y.length, SurfaceOf(image), x.src,
                                y.src, x.length, y.length, platform::GdiRop::Copy, mirror);
    }
    return {x.dest, y.dest, x.dest + x.length, y.dest + y.length};
}

TBox DrawFitInside(TDib& target, const TDib& image, const TBox& box, bool centre, unsigned mirror)
{
    // The divisions rely on DrawImageFit having refused pictures and boxes without a positive
    // width and height.
    const float pictureAspect = float(image.width) / float(image.height);
    const float boxAspect = float(box.Width()) / float(box.Height());
    TBox drawn;
    if (pictureAspect >= boxAspect) {
        // The picture is relatively wider than the box, so the width is filled. A 400 x 200
        // picture in a 100 x 100 box has aspect 2 and gets height 50; centred, it runs from 25 to
        // 75.
        const int32_t height = int32_t(float(box.Width()) / pictureAspect + 0.5f);
        drawn.left = box.left;
        drawn.top = centre ? box.top + (box.bottom - (box.top + height)) / 2 : box.top;
        drawn.right = box.right;
        drawn.bottom = drawn.top + height;
    } else {
        const int32_t width = int32_t(float(box.Height()) * pictureAspect + 0.5f);
        drawn.top = box.top;
        drawn.left = centre ? box.left + (box.right - (box.left + width)) / 2 : box.left;
        drawn.bottom = box.bottom;
        drawn.right = drawn.left + width;
    }
    platform::GdiStretchBlt(SurfaceOf(target), drawn.left, drawn.top, drawn.Width(), drawn.Height(),
                            SurfaceOf(image), 0, 0, image.width, image.height, platform::GdiRop::Copy, mirror);
    return drawn;
}

TBox DrawFillCrop(TDib& target, const TDib& image, const TBox& box, bool centre, unsigned mirror)
{
    const float pictureAspect = float(image.width) / float(image.height);
    const float boxAspect = float(box.Width()) / float(box.Height());
    int32_t sx = 0, sy = 0, sw = image.width, sh = image.height;
    if (pictureAspect >= boxAspect) {
        // The source is cropped, not the destination: 400 x 200 into a square box takes 200
        // columns, from column 100 when centred and from 0 otherwise.
        sw = int32_t(float(image.height) * boxAspect + 0.5f);
        if (centre)
            sx = (image.width - sw) / 2;
    } else {
        sh = int32_t(float(image.width) / boxAspect + 0.5f);
        if (centre)
            sy = (image.height - sh) / 2;
    }
    platform::GdiStretchBlt(SurfaceOf(target), box.left, box.top, box.Width(), box.Height(), SurfaceOf(image), sx,
                            sy, sw, sh, platform::GdiRop::Copy, mirror);
    return box;
}

}  // namespace

void DrawImageFit(TDib& target, const TDib* image, TBox& box, bool centre, int16_t fitMode, bool stretchAll,
                  bool fillBorders, uint8_t mirror)
{
    if (!image) {
        if (fillBorders)
            target.FillRect(0, 0, box.right, box.bottom);
        return;
    }
    if (image->width <= 0 || image->height <= 0 || !image->HasPixels())
        return;
    if (box.Width() <= 0 || box.Height() <= 0)
        return;  // nowhere to draw
    const unsigned gdiMirror = GdiMirrorOf(mirror);
    if (stretchAll) {
        platform::GdiStretchBlt(SurfaceOf(target), box.left, box.top, box.Width(), box.Height(), SurfaceOf(*image),
                                0, 0, image->width, image->height, platform::GdiRop::Copy, gdiMirror);
        return;
    }
    TBox drawn;
    // A picture of exactly the box's size comes here in every fit mode, as there is nothing to
    // scale.
    if (fitMode == kFitActualSize || (image->width == box.Width() && image->height == box.Height()))
        drawn = DrawActualSize(target, *image, box, centre, gdiMirror);
    else if (fitMode >= kFitFillCrop)
        drawn = DrawFillCrop(target, *image, box, centre, gdiMirror);
    else
        drawn = DrawFitInside(target, *image, box, centre, gdiMirror);
    if (fillBorders)
        PaintBorders(target, box, drawn);
    // Replaced last, because PaintBorders still needs the full box.
    box = drawn;
}

}  // namespace BrxImgUt
