// Masks: the frame shown only through a shape or a stencil, with a colour, the original picture
// or a picture set for the purpose behind it.
//
// The levels are a TImgMask held by the current geometry. A shape mask (circle, oval, diamond,
// hexagon or a stencil picture file) is built lazily at the frame's size; a picture mask comes
// from a picture of the running show, asked for by the mask codes 6651 to 6999.
// TCanvasGeom::SetMaskParams stores the shape-mask settings and asks for the rebuild.
#pragma once

#include <cstdint>

class TCanvas;
class TDib;
class TSaverHost;

// Mask codes of the history and the scripts.
inline constexpr int32_t kMaskToggleCode = 6000;    // the mask switched on or off
inline constexpr int32_t kMaskSettingsCode = 6006;  // the shape-mask settings changed
inline constexpr int32_t kMaskSourceFirst = 6651;   // 6651..6659: the picture becomes the mask source
inline constexpr int32_t kMaskSourceInverted = 6656;
inline constexpr int32_t kMaskBackgroundFirst = 6660;  // from here on: the mask background picture
inline constexpr int32_t kMaskBackgroundOnly = 6666;   // background only; the levels stay
inline constexpr int32_t kMaskBackgroundInverted = 6668;

// Level outside a blended shape: 0x22 of 255 lets that much of the frame through.
inline constexpr uint8_t kBlendOutsideLevel = 0x22;

// Draws the shape (or the stencil picture) of the geometry's settings into a W x H picture and
// builds the mask levels from it. Without levels of that size afterwards the mask is not shown.
void BuildMaskShape(TCanvas& canvas, int32_t width, int32_t height);

// The canvas's masked frame becomes `frame` composed with the background through the mask
// levels (built or rescaled to the frame's size first). When no levels can be had, the masked
// frame is an unmasked copy. Running out of memory for the levels or the masked frame ends the
// process.
void ApplyMask(TCanvas& canvas, const TDib& frame);

// Keeps `picture` as the mask source or the mask background picture by `code` and, unless the
// code is 6666, builds the levels from it (inverted for 6656 and 6668). With `useMean` the
// picture-mask threshold becomes the levels' mean. No picture: nothing.
void SetMaskImage(TCanvas& canvas, const TDib* picture, int32_t code, bool useMean);

// Takes the picture shown now and makes it a picture mask by `code`, with history records; with
// `switchOn` the mask is switched on afterwards. Holds the animation first.
void MaskFromImage(TSaverHost& host, int32_t code, bool switchOn);

// Flips the mask on or off, records it and repaints.
void ToggleMask(TSaverHost& host);
