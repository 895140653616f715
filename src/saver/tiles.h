// Tiles, offsets and rotation: the frame shown as a seamless pattern, and the margins around a
// picture that does not fill the frame.
//
// A tile cut from the frame at the geometry's tile centre rectangle (W x H), optionally rotated,
// is mirrored into a 2W x 2H tile picture whose quadrants are the tile and its mirror images;
// the tile picture is repeated over the whole target. The wander motion moves the tile position
// and the view shift through ShiftOffsets and turns the tile through TCanvas::SetRotation.
#pragma once

#include <cstdint>

class TCanvas;
class TDib;
class TSaverHost;

// Failure texts of BuildTiles; the window shows them once the paint is over.
inline constexpr const char* kTileImageFailure = "Tile Image build failure!";
inline constexpr const char* kTileDispFailure = "TileDisp build failure!";

// What ShiftOffsets moves.
enum : uint8_t {
    kShiftTilePosition = 0,  // the tile centre left and top
    kShiftView = 1,          // the view shift
    kShiftBoth = 2,
};

// Engine tiling flag and the geometry's tiling flip together; repaints.
void ToggleTiling(TSaverHost& host);
// Flips the tile centring; repaints.
void ToggleTileCentering(TSaverHost& host);

// Moves the view shift (which != 0) and the tile position (which != 1) by (dx, dy), folding
// each value into the tile period. Marks the canvas dirty and its geometry rebuilt.
void ShiftOffsets(TCanvas& canvas, int32_t dx, int32_t dy, uint8_t which);

// Builds the tile picture from `frame` and paints it repeated over `target` (the canvas's tiled
// frame when null). Answers null, or the failure text to show after the paint when the tile
// picture or the tiled frame could not be made.
const char* BuildTiles(TCanvas& canvas, const TDib* frame, TDib* target);

// Fills the margins of `target` (the work image when null; a target of another size than the
// work image is left alone) around the picture rectangle: with `mirror` by mirrored copies of
// the picture (taken from the source picture at (sx, sy) when `fromSource`), else with the
// target's current brush.
void FillMargins(TCanvas& canvas, bool mirror, bool fromSource, int32_t sx, int32_t sy,
                 TDib* target);

// The margin refresh the tools call after each drawn step (the shared context's margin filler): mirrored
// copies of the work image's own picture area.
void FillMirroredMargins(TCanvas& canvas);
