// TSlopeFieldEff: the effects that build a height field anew every frame and redraw the picture
// displaced by its slope (Quake from its bumps, Frost from the picture's own brightness). They
// share the displacement, the buffer of one render and the quality re-render.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <memory>


#include "effects/drawn_rows.h"
#include "effects/quo_eff.h"
#include "engine/dib_sampler.h"
#include "platform/lanes/four_lanes.h"
#include "platform/parallel_rows.h"

namespace slope_field {

inline constexpr int kSlopeShift = 3;       // a slope moves the sample by an eighth of it
inline constexpr float kSlopeScale = 0.125f;
inline constexpr uint8_t kFineQuality = 2;  // LastQuality after a fine render
// A larger field is not allocated (a frame of this size is far beyond any screen).
inline constexpr int64_t kMaxCells = int64_t(1) << 28;

struct TFreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <class T>
using THeights = std::unique_ptr<T[], TFreeDeleter>;

// A tint of the displaced colour from the heights right of and below the pixel. A tint whose
// kLaneShades is true also gives, for four pixels at once, the shade that Shade then adds.
struct TNoTint {
    template <class T>
    void operator()(TColour&, T, T) const {}
};

template <class Tint>
constexpr bool kShadesLanes = [] {
    if constexpr (requires { Tint::kLaneShades; })
        return Tint::kLaneShades;
    else
        return false;
}();

inline void StorePixel(uint8_t* p, const TColour& colour)
{
    for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::clamp(colour[c], 0, 255));
}

// The columns of row y of the area that a displacement may change: a pixel reads its own cell,
// the one right of it and the one below, so columns whose three cells the build never reached
// stay as they are. False when there are none.
inline bool ReachedColumns(const TDrawnRows& reached, const TSampleArea& a, int32_t y, int32_t h,
                           int32_t& first, int32_t& last)
{
    int32_t f0 = 0, l0 = -1, f1 = 0, l1 = -1;
    const bool here = reached.Columns(y, f0, l0);
    const bool below = reached.Columns(std::min(y + 1, h - 1), f1, l1);
    if (!here && !below)
        return false;
    first = here && below ? std::min(f0 - 1, f1) : here ? f0 - 1 : f1;
    last = here && below ? std::max(l0, l1) : here ? l0 : l1;
    first = std::max(first, a.firstCol);
    last = std::min(last, a.lastCol);
    return first <= last;
}

// Calls pixel(x) for columns first..last of a row, except those whose cell equals both the cell
// right of it and the one below (`level` says so for four columns from x at once): they have
// no slope and keep their pixel.
template <class Level, class Pixel>
void ForEachSlopedColumn(int32_t first, int32_t last, int32_t w, Level&& level, Pixel&& pixel)
{
    int32_t x = first;
    // Four columns at a time while the cells right of them lie in the row.
    for (; x + 4 <= std::min(last, w - 2) + 1; x += 4) {
        const int flat = level(x);
        if (flat == 0xF)
            continue;
        for (int i = 0; i < 4; ++i)
            if (!(flat >> i & 1))
                pixel(x + i);
    }
    for (; x <= last; ++x)
        pixel(x);
}

using dib_sampler::TFloat4;
using dib_sampler::TInt4;
using TUInt4 = uint32_t __attribute__((vector_size(16)));

// Cells within this bound give differences and moves that 32-bit lanes hold exactly.
inline constexpr int32_t kLaneLimit = int32_t(1) << 29;

// The whole-pixel positions of one axis that neither a fold nor a clamp moves, as lanes.
struct TKeptRange {
    TInt4 low, high;  // inclusive
    TKeptRange(bool mirror, const TMirrorAxis& axis, int32_t first, int32_t last, int32_t size)
    {
        const bool folds = mirror && axis.period >= 1;
        int32_t lo = folds ? axis.lo : first;
        int32_t hi = folds ? axis.hi : last;
        // Then kept to the picture.
        lo = std::max(lo, 0);
        hi = std::min(hi, size - 1);
        low = TInt4{} + lo;
        high = TInt4{} + hi;
    }
};

inline TInt4 InRange(TInt4 v, const TKeptRange& range) { return (v >= range.low) & (v <= range.high); }

// a - b as the lanes wrap it (a lane past the limits is never used).
inline TInt4 WrappedDifference(TInt4 a, TInt4 b) { return TInt4(TUInt4(a) - TUInt4(b)); }

inline TInt4 LoadFour(const int32_t* p)
{
    TInt4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline TFloat4 LoadFour(const float* p)
{
    TFloat4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Whole-pixel displacement: every pixel of the area whose right or lower neighbour differs takes
// the snapshot pixel moved by an eighth of the difference (arithmetic shift); the last column and
// row of the field repeat themselves. Only the cells `reached` marks can differ from 0; `drawn`
// gets the columns each row wrote.
template <class Tint>
void DisplaceInt(const TDib& snapshot, TDib& work, const TSampleArea& a, const int32_t* heights,
                 int32_t w, int32_t h, const TDrawnRows& reached, TDrawnRows& drawn, Tint tint)
{
    drawn.Reset(work.height);
    const TKeptRange keptX(a.edgeX, a.mirrorX, a.firstCol, a.lastCol, snapshot.width);
    const TKeptRange keptY(a.edgeY, a.mirrorY, a.firstRow, a.lastRow, snapshot.height);
    platform::ParallelRows(a.firstRow, a.lastRow + 1, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            int32_t first = 0, last = -1;
            if (!ReachedColumns(reached, a, y, h, first, last))
                continue;
            const int32_t* row = heights + int64_t(y) * w;
            const int32_t* below = heights + int64_t(std::min(y + 1, h - 1)) * w;
            uint8_t* out = work.Row(y);
            int32_t wroteFirst = INT32_MAX, wroteLast = INT32_MIN;
            auto pixel = [&](int32_t x) {
                const int64_t here = row[x];
                const int64_t right = row[std::min(x + 1, w - 1)];
                const int64_t down = below[x];
                int64_t sx = x;
                int64_t sy = y;
                if (here != right)
                    sx = displaced::PlaceCoordInt(x - ((here - right) >> kSlopeShift), a.edgeX,
                                                  a.mirrorX, a.firstCol, a.lastCol);
                if (here != down)
                    sy = displaced::PlaceCoordInt(y - ((here - down) >> kSlopeShift), a.edgeY,
                                                  a.mirrorY, a.firstRow, a.lastRow);
                // A mirror range reaching past the frame must still never read outside it.
                sx = std::clamp<int64_t>(sx, 0, snapshot.width - 1);
                sy = std::clamp<int64_t>(sy, 0, snapshot.height - 1);
                if (sx == x && sy == y)
                    return;
                TColour colour = displaced::PixelAt(snapshot, int32_t(sx), int32_t(sy));
                tint(colour, int32_t(right), int32_t(down));
                StorePixel(out + int64_t(x) * 3, colour);
                wroteFirst = std::min(wroteFirst, x);
                wroteLast = std::max(wroteLast, x);
            };
            // Four columns at a time while their cells and their moves are small enough for
            // 32-bit lanes and the moves land where no fold or clamp moves them again: such a
            // column either keeps its pixel or takes the snapshot pixel it moved to.
            const uint8_t* snapTop = snapshot.Row(0);
            const int64_t snapDown = -int64_t(snapshot.stride);
            const TInt4 lanes = {0, 1, 2, 3};
            const TInt4 tooLow = TInt4{} - kLaneLimit;
            const TInt4 tooHigh = TInt4{} + kLaneLimit;
            const TInt4 yLane = TInt4{} + y;
            int32_t x = first;
            for (; x + 4 <= std::min(last, w - 2) + 1; x += 4) {
                const TInt4 here = LoadFour(row + x);
                const TInt4 right = LoadFour(row + x + 1);
                const TInt4 down = LoadFour(below + x);
                auto small = [&](TInt4 v) { return (v > tooLow) & (v < tooHigh); };
                const TInt4 inLanes = small(here) & small(right) & small(down);
                const TInt4 columns = lanes + x;
                const TInt4 sx = WrappedDifference(columns, WrappedDifference(here, right) >> kSlopeShift);
                const TInt4 sy = WrappedDifference(yLane, WrappedDifference(here, down) >> kSlopeShift);
                const TInt4 placed = InRange(sx, keptX) & InRange(sy, keptY);
                const int plain = platform::lanes::MaskBits(inLanes & placed);
                const int still = platform::lanes::MaskBits((sx == columns) & (sy == yLane));
                if ((plain & still) == 0xF)
                    continue;
                int32_t sxs[4], sys[4];
                std::memcpy(sxs, &sx, sizeof(sxs));
                std::memcpy(sys, &sy, sizeof(sys));
                if (plain != 0xF) {
                    for (int i = 0; i < 4; ++i) {
                        if (!(plain >> i & 1)) {
                            pixel(x + i);
                        } else if (!(still >> i & 1)) {
                            TColour colour = displaced::PixelAt(snapshot, sxs[i], sys[i]);
                            tint(colour, row[x + i + 1], below[x + i]);
                            StorePixel(out + int64_t(x + i) * 3, colour);
                            wroteFirst = std::min(wroteFirst, x + i);
                            wroteLast = std::max(wroteLast, x + i);
                        }
                    }
                    continue;
                }
                // All four lanes moved within the picture: each column that moves takes its
                // snapshot pixel, shaded when the tint says so.
                const int moved = ~still & 0xF;
                wroteFirst = std::min(wroteFirst, x + __builtin_ctz(unsigned(moved)));
                wroteLast = std::max(wroteLast, x + 31 - __builtin_clz(unsigned(moved)));
                uint8_t* to = out + int64_t(x) * 3;
                if constexpr (kShadesLanes<Tint>) {
                    const TInt4 shades = tint.Shades(right, down);
                    for (int i = 0; i < 4; ++i) {
                        if (moved >> i & 1) {
                            const uint8_t* from = snapTop + sys[i] * snapDown + int64_t(sxs[i]) * 3;
                            TColour colour{from[0], from[1], from[2]};
                            tint.Shade(colour, shades[i]);
                            StorePixel(to + i * 3, colour);
                        }
                    }
                } else {
                    if constexpr (std::is_same_v<Tint, TNoTint>) {
                        // Four columns moved alike read four neighbouring snapshot pixels.
                        const TInt4 alike = (sx == lanes + sxs[0]) & (sy == sys[0]);
                        if (moved == 0xF && platform::lanes::MaskBits(alike) == 0xF) {
                            std::memcpy(to, snapTop + sys[0] * snapDown + int64_t(sxs[0]) * 3, 12);
                            continue;
                        }
                    }
                    for (int i = 0; i < 4; ++i) {
                        if (moved >> i & 1) {
                            const uint8_t* from = snapTop + sys[i] * snapDown + int64_t(sxs[i]) * 3;
                            TColour colour{from[0], from[1], from[2]};
                            tint(colour, row[x + i + 1], below[x + i]);
                            StorePixel(to + i * 3, colour);
                        }
                    }
                }
            }
            for (; x <= last; ++x)
                pixel(x);
            drawn.Mark(y, wroteFirst, wroteLast);
        }
    });
}

// Bilinear displacement by the float field: a pixel whose right or lower neighbour differs is read
// at the position moved by an eighth of the differences. Only the cells `reached` marks can differ
// from 0; `drawn` gets the columns each row wrote.
template <class Tint>
void DisplaceFine(const TDib& snapshot, TDib& work, const TSampleArea& a, const float* heights,
                  int32_t w, int32_t h, const TDrawnRows& reached, TDrawnRows& drawn, Tint tint)
{
    drawn.Reset(work.height);
    platform::ParallelRows(a.firstRow, a.lastRow + 1, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            int32_t first = 0, last = -1;
            if (!ReachedColumns(reached, a, y, h, first, last))
                continue;
            const float* row = heights + int64_t(y) * w;
            const float* below = heights + int64_t(std::min(y + 1, h - 1)) * w;
            uint8_t* out = work.Row(y);
            int32_t wroteFirst = INT32_MAX, wroteLast = INT32_MIN;
            auto pixel = [&](int32_t x) {
                const float here = row[x];
                const float right = row[std::min(x + 1, w - 1)];
                const float down = below[x];
                const float gx = here - right;
                const float gy = here - down;
                if (gx == 0.0f && gy == 0.0f)
                    return;
                TColour colour = displaced::SampleDisplaced(snapshot, float(x) - gx * kSlopeScale,
                                                            float(y) - gy * kSlopeScale, a);
                tint(colour, right, down);
                StorePixel(out + int64_t(x) * 3, colour);
                wroteFirst = std::min(wroteFirst, x);
                wroteLast = std::max(wroteLast, x);
            };
            // Level by the differences themselves, as the pixel sees them (two infinities of one
            // sign are equal, yet their difference is no number).
            auto level = [&](int32_t x) {
                const TFloat4 here = LoadFour(row + x);
                const TFloat4 gx = here - LoadFour(row + x + 1);
                const TFloat4 gy = here - LoadFour(below + x);
                const TFloat4 zero = {};
                return platform::lanes::MaskBits((gx == zero) & (gy == zero));
            };
            ForEachSlopedColumn(first, last, w, level, pixel);
            drawn.Mark(y, wroteFirst, wroteLast);
        }
    });
}

// Adds to the field; integer heights wrap (they are only compared and shifted).
inline void AddHeight(int32_t& cell, int32_t v) { cell = int32_t(uint32_t(cell) + uint32_t(v)); }
inline void AddHeight(float& cell, float v) { cell += v; }

// A float that may be anything, truncated to an int within +-limit (0 when it is no number).
inline int32_t TruncClamped(float value, float limit)
{
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(value, -limit, limit));
}

// The relief tint: the height below a pixel less the one right of it, halved and scaled by the
// size, is the shade; each channel gains the shade times its colour weight.
struct TReliefTint {
    static constexpr float kShadeScale = 0.5f;
    static constexpr float kMaxShade = 1024.0f;  // every channel saturates long before this
    static constexpr bool kLaneShades = true;
    float sizeComp = 1.0f;
    int32_t weights[3] = {};

    template <class T>
    void operator()(TColour& colour, T right, T down) const
    {
        const float diff = float(double(down) - double(right));
        Shade(colour, TruncClamped(diff * kShadeScale * sizeComp, kMaxShade));
    }
    void Shade(TColour& colour, int32_t shade) const
    {
        for (int c = 0; c < 3; ++c)
            colour[c] += shade * weights[c];
    }
    // Four shades from heights whose differences 32-bit lanes hold: such a difference converts
    // to float exactly as through double.
    TInt4 Shades(TInt4 right, TInt4 down) const
    {
        TFloat4 v = __builtin_convertvector(down - right, TFloat4) * kShadeScale * sizeComp;
        v = TFloat4(TInt4(v) & (v == v));  // no number: no shade
        const TFloat4 low = TFloat4{} - kMaxShade, high = TFloat4{} + kMaxShade;
        v = TFloat4((TInt4(v) & ~(v < low)) | (TInt4(low) & (v < low)));
        v = TFloat4((TInt4(v) & ~(v > high)) | (TInt4(high) & (v > high)));
        return __builtin_convertvector(v, TInt4);
    }
};

}  // namespace slope_field

class TSlopeFieldEff : public TQuoEff {
public:
    using TQuoEff::TQuoEff;

    // Re-renders the current events once at quality `value` (the fine render when non-zero).
    bool SetQuality(bool set, uint8_t value, int32_t mode) override;
    // The common body, and the field kept from frame to frame.
    void ReleaseBuffers() override
    {
        ReleaseCommon();
        Field.reset();
        FieldCells = 0;
    }

    // The frame render: integer field, whole-pixel displacement.
    virtual void RenderFrame() = 0;
    // The fine render: float field, bilinear displacement.
    virtual void RenderFine() = 0;

    int64_t BufArea = 0;  // cells of the frame the field was last sized for
    // Fields of more cells are not allocated; the render then reports its failure.
    int64_t MaxHeightCells = slope_field::kMaxCells;

protected:
    // BufW, BufH and BufArea follow the frame; BufReady.
    void TakeFrameSize();
    // RenderFine when CurQuality is set, else RenderFrame.
    void DrawAtQuality();
    // The field of the frame size, kept between frames of a run so that a frame neither maps
    // nor clears a fresh block: the build clears each row it adds to. None (after showing
    // `failure`) when it cannot be had.
    template <class T>
    T* FrameField(const char* failure);
    // The end of a render of the given quality: the boxes around what it wrote are named for
    // the next restore.
    void EndRender(uint8_t quality);
    TDrawnRows ReachedRows;  // the cells of each field row that the render's build reached
    TDrawnRows DrawnRows;    // the columns of each row the render's displacement wrote

private:
    slope_field::THeights<uint32_t> Field;  // holds int32_t or float heights, whichever the render uses
    int64_t FieldCells = 0;
};

void ShowHeightFailure(platform::TMessages& messages, const char* failure);

template <class T>
T* TSlopeFieldEff::FrameField(const char* failure)
{
    static_assert(sizeof(T) == sizeof(uint32_t));
    const TEffGeometry g = Geometry();
    const int64_t cells = int64_t(g.frameWidth) * g.frameHeight;
    if (cells <= 0 || cells > MaxHeightCells) {
        ShowHeightFailure(*Messages, failure);
        return nullptr;
    }
    if (cells != FieldCells) {
        Field.reset();
        FieldCells = 0;
        Field.reset(static_cast<uint32_t*>(std::malloc(size_t(cells) * sizeof(uint32_t))));
        if (!Field) {
            ShowHeightFailure(*Messages, failure);
            return nullptr;
        }
        FieldCells = cells;
    }
    return reinterpret_cast<T*>(Field.get());
}
