// Redrawing only what changed of the tile picture.
//
// Every frame the tile picture is built anew from the frame, but a tool step or an effect frame
// changes only parts of the frame. A tile pixel reads the frame near one position alone (one
// pixel when straight, the 2 x 2 pixels of a bilinear read when turned), so it keeps its bytes
// while those frame pixels keep theirs. The W x H tile is cut into blocks; each block is told
// which frame pixels its reads may touch, and a build under the same key redraws the blocks that
// read a frame block whose pixels changed since the last build (told by a hash of each frame
// block). The repeat over the tiled frame then copies only the redrawn blocks' places.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "saver/map_reuse.h"

namespace tile_reuse {

inline constexpr int32_t kBlock = map_reuse::kBlock;  // pixels a tile block is wide and high

// The frame pixels the reads of one tile block may touch: [left, right] x [top, bottom], none when
// left > right or top > bottom, or anywhere.
struct TReads {
    int32_t left = 1, top = 1, right = 0, bottom = 0;
    bool anywhere = false;

    static TReads Anywhere() { return {0, 0, 0, 0, true}; }
};

// Which blocks of the W x H tile a build must draw.
struct TRedraw {
    bool all = true;
    int32_t blocksWide = 0, blocksHigh = 0;
    std::vector<uint8_t> blocks;  // blocksWide x blocksHigh, row by row; 1: draw

    bool Block(int32_t bx, int32_t by) const
    {
        return all || blocks[size_t(by) * size_t(blocksWide) + size_t(bx)] != 0;
    }
};

int32_t BlocksOver(int32_t pixels);

// Which frame blocks changed since the last build under the same key.
class TFrameChanges {
public:
    // Nothing known: every block counts as changed.
    TFrameChanges() = default;
    TFrameChanges(const std::vector<uint64_t>& before, const std::vector<uint64_t>& now, int32_t wide, int32_t high);

    bool Known() const { return known_; }
    bool Any() const { return any_; }
    // Whether a block in [bx0, bx1] x [by0, by1] changed (clamped to the frame's blocks).
    bool AnyIn(int32_t bx0, int32_t by0, int32_t bx1, int32_t by1) const;

private:
    int32_t Sum(int32_t x, int32_t y) const { return sums_[size_t(y) * size_t(wide_ + 1) + size_t(x)]; }

    bool known_ = false;
    bool any_ = true;
    int32_t wide_ = 0, high_ = 0;
    std::vector<int32_t> sums_;  // changed blocks summed from the top left, a row and column of zeros ahead
};

// Brings `state` up to a build of `frame` under `key` (everything besides the frame's pixels the
// tile picture depends on) and answers what changed since the last one. The frame is hashed only
// while the key holds from one build to the next: a tile that moves every frame is drawn whole
// without paying for the hashes. The caller draws at least the blocks the changes reach, or resets
// `state`.
TFrameChanges TakeFrameChanges(TTileReuse& state, const std::vector<int64_t>& key, const TDib& frame);

// The blocks whose reads reach a changed frame block; every block when the changes are unknown.
TRedraw PlanRedraw(const TFrameChanges& changes, const std::vector<TReads>& reads, int32_t blocksWide,
                   int32_t blocksHigh);

// The span [lo, hi] of one axis after the turned tile's reflecting fold into [first, last]: the
// fold runs back and forth between the two edges, a span turning at the edges it crosses.
void FoldSpan(double& lo, double& hi, int32_t first, int32_t last);

// Whether the last repeat over the tiled frame was made under `key` (the tile picture, the tiled
// frame and the origin); `state` takes `key` for the next one.
bool SameRepeat(TTileReuse& state, const std::vector<int64_t>& key);

}  // namespace tile_reuse
