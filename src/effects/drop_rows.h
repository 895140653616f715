// Drop's rows over lanes.
#pragma once

#include <array>
#include <cstdint>

namespace drop_rows {

// Inner columns x..inner of one row of the integer height step (each column's neighbours at
// x - 1 and x + 1 in the rows `up`, `mid` and `down` of the last step), a vector of columns at
// a time: n = (sum of the eight neighbours >> 2) - cur, then cur = n - (n >> shift), with
// two's-complement wrap-around. Answers the first column left for the one-by-one loop.
int32_t StepInnerColumns(int32_t* cur, const int32_t* up, const int32_t* mid, const int32_t* down, int32_t x,
                         int32_t inner, int shift);

// What a row of the integer refraction reads besides its heights.
struct TRefractRow {
    const uint8_t* snapTop;  // the snapshot's row 0: rows are bottom-up, row sy lies sy strides below
    int32_t snapStride;
    int32_t readLimit;  // the farthest offset from snapTop whose four bytes lie in the snapshot's memory
    uint8_t* out;       // the row of the work image
    int32_t y;
    // The sample positions the placement keeps as they are, per axis.
    int32_t keptXLow, keptXHigh, keptYLow, keptYHigh;
    bool colourOn;
    std::array<int32_t, 3> colour;  // the highlight's weight per channel
    float tintScale;                // the highlight's term per slope difference
    int32_t maxTint;                // the term's bound either way
};

// What the lanes of a row of the refraction did: the columns they wrote (for the restore of the
// next frame; last < first for none), whether any pixel moved, and the columns they left.
struct TRefractDone {
    static constexpr int32_t kMostColumns = 256;  // columns taken in one call
    int32_t first = INT32_MAX;
    int32_t last = INT32_MIN;
    bool moved = false;
    int32_t left = 0;  // columns in `leftColumns`
    std::array<int32_t, kMostColumns> leftColumns;
};

// Columns x.. of a row of the integer refraction (the slope at each cell's upper-left corner,
// from heights `up` (the row above) and `mid`, moves the sample by an eighth of it), a vector of
// columns at a time while x1 and kMostColumns allow: a pixel whose heights are moderate and whose
// sample lands where the placement keeps it is read straight from the snapshot (and lit); the
// others are left in `done` for the one-by-one way. Answers the first column not taken.
int32_t RefractColumns(const TRefractRow& row, const int32_t* up, const int32_t* mid, int32_t x, int32_t x1,
                       TRefractDone& done);

}  // namespace drop_rows
