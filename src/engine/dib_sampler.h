// The bilinear read that every resampler of the program shares: the tool kernels, the effects
// that move pixels and the complex maps all read a picture between its pixels through it.
//
// Its users agree on the blend and on when a position is no position at all; they differ in how
// a cell at the picture's edge leaves out the neighbour it must not read, and those differences
// are the named fields of TBilinearRule.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/dib.h"
#include "platform/lanes/four_lanes.h"

namespace dib_sampler {

// A coordinate this far from the origin is no position: a float there no longer holds a
// fraction of a pixel, and its integer part could overflow the arithmetic that folds or
// truncates it. Not-a-number and the infinities are far too.
inline constexpr float kFarOutside = 16777216.0f;  // 2^24

inline bool IsFarOutside(float v) { return !(std::fabs(v) < kFarOutside); }

// Which cells lose their right-hand neighbour (and, on the other axis, the one below).
enum class TEdgeCut : uint8_t {
    AtLast,          // the last column alone; a cell beyond it (a mirrored position) keeps its neighbour
    AtLastOrBeyond,  // the last column and every column right of it
};

// How the blend leaves a cut neighbour out.
enum class TEdgeBlend : uint8_t {
    // The fraction toward it counts as 0, so the pixels before the edge weigh fully; each term is
    // channel x x-weight x y-weight, multiplied in that order.
    ZeroFraction,
    // Its weight alone is 0 and the others keep theirs; the four weights are formed first and each
    // term is channel x weight.
    ZeroWeight,
};

// The edge of a read: the last column and row whose neighbours are cut, and how.
struct TBilinearRule {
    int32_t lastCol = 0;
    int32_t lastRow = 0;
    TEdgeCut cut = TEdgeCut::AtLastOrBeyond;
    TEdgeBlend blend = TEdgeBlend::ZeroFraction;
};

// True when cell index i of an axis of `size` pixels reads its next neighbour.
inline bool HasNext(int32_t i, int32_t last, int32_t size, TEdgeCut cut)
{
    return (cut == TEdgeCut::AtLast ? i != last : i < last) && i + 1 < size;
}

using TFloat4 = platform::lanes::TFourFloats;
using TInt4 = platform::lanes::TFourInts;

// The bytes of a cell a vector holds: B G R B G R of its own row (the pixel and its right
// neighbour) after two spare bytes, then those of the row below and two spare bytes.
using TCellBytes = uint8_t __attribute__((vector_size(16)));
inline constexpr int kCellOwnAbove = 2, kCellRightAbove = 5, kCellOwnBelow = 8, kCellRightBelow = 11;

using TWords8 = uint16_t __attribute__((vector_size(16)));

// The low (or high) eight bytes of a and b interleaved, a's first.
inline TCellBytes InterleaveBytes(TCellBytes a, TCellBytes b, bool high)
{
    return high ? __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)
                : __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}

// The low (or high) four 16-bit words of a and b interleaved, a's first.
inline TCellBytes InterleaveWords(TCellBytes a, TCellBytes b, bool high)
{
    const TWords8 x = TWords8(a), y = TWords8(b);
    return TCellBytes(high ? __builtin_shufflevector(x, y, 4, 12, 5, 13, 6, 14, 7, 15)
                           : __builtin_shufflevector(x, y, 0, 8, 1, 9, 2, 10, 3, 11));
}

// The four bytes of 32-bit lane n of v (n = 0..3) as four floats.
inline TFloat4 ByteLanes(TCellBytes v, int n)
{
    const TCellBytes zero = {};
    return __builtin_convertvector(TInt4(InterleaveWords(InterleaveBytes(v, zero, n >= 2), zero, n % 2 != 0)),
                                   TFloat4);
}

// The three channels of the pixel at p as float lanes (the fourth lane 0); reads the three bytes
// alone, so that the last pixel of a picture can be read too.
inline TFloat4 PixelLanes(const uint8_t* p)
{
    uint16_t low;
    std::memcpy(&low, p, sizeof(low));
    const TInt4 packed = {int32_t(low) | int32_t(p[2]) << 16, 0, 0, 0};
    return ByteLanes(TCellBytes(packed), 0);
}

// Blends the pixel at p00 with its right neighbour (p00 + 3), the one below (one stride before:
// rows are bottom-up) and the diagonal one, leaving out those that `right` and `below` cut.
// Each channel is c00 w00 + c10 w10 + c01 w01 + c11 w11 in single precision, summed in this
// order, truncated toward zero and not clamped (a negative fraction can leave 0..255). The
// lanes are B, G, R and 0.
inline TInt4 BlendCellLanes(const uint8_t* p00, int64_t stride, bool right, bool below, float fx, float fy,
                            TEdgeBlend blend)
{
    const uint8_t* p10 = right ? p00 + 3 : p00;
    const uint8_t* p01 = below ? p00 - stride : p00;
    const uint8_t* p11 = below ? p01 + (right ? 3 : 0) : p10;
    TFloat4 v;
    if (blend == TEdgeBlend::ZeroFraction) {
        if (!right)
            fx = 0.0f;
        if (!below)
            fy = 0.0f;
        const float gx = 1.0f - fx;
        const float gy = 1.0f - fy;
        v = PixelLanes(p00) * gx * gy + PixelLanes(p10) * fx * gy + PixelLanes(p01) * gx * fy +
            PixelLanes(p11) * fx * fy;
    } else {
        const float w00 = (1.0f - fx) * (1.0f - fy);
        const float w10 = right ? fx * (1.0f - fy) : 0.0f;
        const float w01 = below ? (1.0f - fx) * fy : 0.0f;
        const float w11 = right && below ? fx * fy : 0.0f;
        v = PixelLanes(p00) * w00 + PixelLanes(p10) * w10 + PixelLanes(p01) * w01 + PixelLanes(p11) * w11;
    }
    return __builtin_convertvector(v, TInt4);
}

// The cell of the pixel at p: its own row read as the eight bytes that end with the pixel pair,
// so that the last pixel pair of a picture can be read too, and the row below (one stride
// before: rows are bottom-up) as the eight that start with it.
inline TCellBytes CellBytesAt(const uint8_t* p, int64_t stride)
{
    using TTwoWords = uint64_t __attribute__((vector_size(16)));
    uint64_t own, below;
    std::memcpy(&own, p - 2, sizeof own);
    std::memcpy(&below, p - stride, sizeof below);
    return TCellBytes(TTwoWords{own, below});
}

// The corners of the four cells as BlendFourCells reads them: channel c of the pixel at p00[k]
// in lane k of c00[c], of its right neighbour in c10[c], of the one below in c01[c] and of the
// diagonal one in c11[c].
inline void FourCellCorners(const uint8_t* const p00[4], int64_t stride, TFloat4 (&c00)[3], TFloat4 (&c10)[3],
                            TFloat4 (&c01)[3], TFloat4 (&c11)[3])
{
    const TCellBytes cell[4] = {CellBytesAt(p00[0], stride), CellBytesAt(p00[1], stride), CellBytesAt(p00[2], stride),
                                CellBytesAt(p00[3], stride)};
    // Byte n of the four cells gathered into one 32-bit lane (cell k in byte k): bytes 4m..4m+3
    // in row[m].
    const TCellBytes low01 = InterleaveBytes(cell[0], cell[1], false), high01 = InterleaveBytes(cell[0], cell[1], true);
    const TCellBytes low23 = InterleaveBytes(cell[2], cell[3], false), high23 = InterleaveBytes(cell[2], cell[3], true);
    const TCellBytes row[4] = {InterleaveWords(low01, low23, false), InterleaveWords(low01, low23, true),
                               InterleaveWords(high01, high23, false), InterleaveWords(high01, high23, true)};
    const auto byte = [&](int n) { return ByteLanes(row[n / 4], n % 4); };
    for (int c = 0; c < 3; ++c) {
        c00[c] = byte(kCellOwnAbove + c);
        c10[c] = byte(kCellRightAbove + c);
        c01[c] = byte(kCellOwnBelow + c);
        c11[c] = byte(kCellRightBelow + c);
    }
}

// Four cells at once, cell k in lane k: channel c of cell k is BlendCellLanes' channel c for
// p00[k], both neighbours present and the fractions fx[k], fy[k], by the same float operations in
// the same order (ZeroFraction). Every cell must have its right neighbour and the row below; no
// byte outside [p00[k] - stride, p00[k] + 6) is read.
inline void BlendFourCells(const uint8_t* const p00[4], int64_t stride, TFloat4 fx, TFloat4 fy, TInt4& b, TInt4& g,
                           TInt4& r)
{
    const TFloat4 gx = 1.0f - fx;
    const TFloat4 gy = 1.0f - fy;
    TFloat4 c00[3], c10[3], c01[3], c11[3];
    FourCellCorners(p00, stride, c00, c10, c01, c11);
    TInt4* const out[3] = {&b, &g, &r};
    for (int c = 0; c < 3; ++c) {
        const TFloat4 v = c00[c] * gx * gy + c10[c] * fx * gy + c01[c] * gx * fy + c11[c] * fx * fy;
        *out[c] = __builtin_convertvector(v, TInt4);
    }
}

// BlendCellLanes into B, G, R.
inline void BlendCell(const uint8_t* p00, int64_t stride, bool right, bool below, float fx, float fy,
                      TEdgeBlend blend, int32_t bgr[3])
{
    const TInt4 t = BlendCellLanes(p00, stride, right, below, fx, fy, blend);
    bgr[0] = t[0];
    bgr[1] = t[1];
    bgr[2] = t[2];
}

// The colour of `picture` at (ix + fx, iy + fy) by the rule; pixel (ix, iy) must lie in the
// picture, and no pixel outside it is read.
inline void ReadBilinear(const TDib& picture, const TBilinearRule& rule, int32_t ix, int32_t iy, float fx, float fy,
                         int32_t bgr[3])
{
    const bool right = HasNext(ix, rule.lastCol, picture.width, rule.cut);
    const bool below = HasNext(iy, rule.lastRow, picture.height, rule.cut);
    BlendCell(picture.Row(iy) + int64_t(ix) * 3, picture.stride, right, below, fx, fy, rule.blend, bgr);
}

}  // namespace dib_sampler
