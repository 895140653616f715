// Redrawing only what changed of a complex map that takes one sample per pixel.
//
// While the saver runs, the map is resampled every frame from its kept positions, but a tool step
// or an effect frame changes only parts of the frame. A pixel of the map reads the frame at its
// sample's position alone (the 2 x 2 pixels of a bilinear read), so it keeps its bytes while
// those frame pixels keep theirs. The frame is cut into blocks; each block of the tile knows
// which frame blocks its pixels read, and a resample redraws the tile blocks that read a frame
// block whose pixels changed since the last one (told by a hash of each frame block).
//
// Hashes pay only where they spare drawing. When (nearly) every block of the frame changed and
// (nearly) every block of the tile is drawn, as under an effect that moves the whole picture every
// frame, the next frames are drawn whole and only one frame block in sixteen is hashed; the run
// ends at the first frame those show a local change, and after at most 32 frames, with every
// block hashed again.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"

namespace map_reuse {

inline constexpr int32_t kBlock = 32;  // pixels a block is wide and high, in the frame and the tile

// The tile rectangle the map draws and where its records are: record of pixel (x, y) at
// records + (y * recordWidth + x) * 8.
struct TTile {
    int32_t xBegin, xEnd, yBegin, yEnd;
    int32_t recordWidth;
};

// Which blocks of the tile a resample must draw.
struct TRedraw {
    bool all = true;
    int32_t blocksWide = 0, blocksHigh = 0;
    std::vector<uint8_t> blocks;  // blocksWide x blocksHigh, row by row; 1: draw

    bool Block(int32_t bx, int32_t by) const { return all || blocks[size_t(by) * size_t(blocksWide) + size_t(bx)] != 0; }
    // The rows of blocks [first, end) outside which no block is drawn (first == end: none at all).
    std::pair<int32_t, int32_t> BlockRows() const;
};

// Plans a one-sample resample of `frame` into the mapped frame from `records` and brings `state` up
// to it: blocks of the tile to draw, every one unless `state` was left by a one-sample resample
// under the same `key` (everything besides the frame's pixels that the resample depends on) and
// outside a run of frames changed all over. The caller draws at least the planned blocks or resets
// `state`.
TRedraw PlanOneSampleRedraw(TMapReuse& state, const std::vector<int64_t>& key, const TDib& frame,
                            const uint8_t* records, const TTile& tile);

// A hash of each block of the frame's pixels (blocks row by row), for the tests.
std::vector<uint64_t> FrameBlockHashes(const TDib& frame);

}  // namespace map_reuse
