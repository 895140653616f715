// Drawing a picture into a rectangle of another picture: at its own size, scaled to fit inside,
// or scaled to fill with the excess cropped; optionally centred, mirrored, stretched without
// regard to the aspect, and with the uncovered bands painted with the target's current brush.
#pragma once

#include <cstdint>

class TDib;

namespace BrxImgUt {

// A rectangle with exclusive right and bottom edges.
struct TBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const TBox&) const = default;
};

enum TFitMode : int16_t {
    kFitActualSize = 0,
    kFitInside = 1,     // also any negative value
    kFitFillCrop = 2,   // and above
};

enum TFitMirror : uint8_t { kMirrorNone = 0, kMirrorHorizontal = 1, kMirrorVertical = 2, kMirrorBoth = 3 };

// Draws `image` (may be null) into `box` of `target`; the box comes back as the area drawn.
// The bands painted with fillBorders are measured from the target's origin, so callers pass
// boxes that start at (0, 0).
void DrawImageFit(TDib& target, const TDib* image, TBox& box, bool centre, int16_t fitMode,
                  bool stretchAll, bool fillBorders, uint8_t mirror);

}  // namespace BrxImgUt
