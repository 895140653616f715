// Copying a rectangle of the frame into a smaller picture, reflecting what falls outside.
#pragma once

#include <cstdint>

class TCanvas;
class TDib;

// The target receives the source's rectangle whose top-left corner is (leftX, topY) in frame
// coordinates. Coordinates outside the geometry's mirror span are reflected back into it on an
// axis whose wrap is on; on an axis whose wrap is off they are taken as they are inside the clip
// rectangle and become the background colour outside it. Nothing happens unless the source has
// exactly the size of the geometry's image space.
void CopyRegionWrapped(const TCanvas& canvas, const TDib* source, TDib* target, int32_t leftX,
                       int32_t topY);

// Copies the pixels of [left, end) x [top, endY), cut to the pictures, from `source` into the same
// place of `target`; pictures of different sizes are left alone. Answers whether they fit.
bool CopySamePlace(const TDib& source, TDib& target, int32_t left, int32_t end, int32_t top, int32_t endY);
