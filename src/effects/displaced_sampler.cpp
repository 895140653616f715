// The displaced sampler's out-of-line parts: the mirror folds, and the plain runs' blend of a
// vector of samples at a time, written once over Highway's lanes and dispatched to the widest the
// processor has.
#include "effects/displaced_sampler.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/displaced_sampler.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace displaced::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A vector is at most sixteen samples, so that a run's groups fit the answer's 64 bits.
using TGroupTag = hn::CappedTag<float, 16>;

// A group is at least four samples, as the four-lane path takes them, so that a group is taken
// or left as a whole by both paths.
constexpr int32_t kFewestInGroup = 4;

// Each cell's row words, cell k in lane k: the eight bytes that end with its pixel pair (two
// spare bytes first) from `own`, and the eight that start with the pair of the row below from
// `below`, at the cell's byte offset; the low and the high four bytes of each. No word reads past
// the pair of its own row but into the cell's own row (rows are bottom-up), so that the last pixel
// pair of a picture can be read too.
#if HWY_TARGET == HWY_SCALAR
template <class D, class VI>
HWY_INLINE void CellWords(D, const uint8_t* own, const uint8_t* below, VI offset, VI (&words)[4])
{
    const hn::RebindToSigned<D> di;
    const uint8_t* const starts[4] = {own, own + 4, below, below + 4};
    for (int w = 0; w < 4; ++w)
        words[w] = hn::GatherOffset(di, reinterpret_cast<const int32_t*>(starts[w]), offset);
}
#else
// Where there are lanes to spare, a cell's eight bytes are gathered at once and split.
template <class D, class VI>
HWY_INLINE void CellWords(D, const uint8_t* own, const uint8_t* below, VI offset, VI (&words)[4])
{
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;
    const hn::Half<decltype(di)> halfInts;
    const hn::Repartition<uint64_t, D> d64;
    const hn::RebindToSigned<decltype(d64)> di64;
    const auto lowOffsets = hn::PromoteTo(di64, hn::LowerHalf(halfInts, offset));
    const auto highOffsets = hn::PromoteTo(di64, hn::UpperHalf(halfInts, offset));
    const uint8_t* const rows[2] = {own, below};
    for (int row = 0; row < 2; ++row) {
        const uint64_t* base = reinterpret_cast<const uint64_t*>(rows[row]);
        const auto low = hn::BitCast(du, hn::GatherOffset(d64, base, lowOffsets));
        const auto high = hn::BitCast(du, hn::GatherOffset(d64, base, highOffsets));
        words[2 * row] = hn::BitCast(di, hn::ConcatEven(du, high, low));
        words[2 * row + 1] = hn::BitCast(di, hn::ConcatOdd(du, high, low));
    }
}
#endif

// Byte `at` of every lane's 32-bit word as a float.
template <int at, class D, class VI>
HWY_INLINE hn::Vec<D> ByteOf(D d, VI word)
{
    const hn::RebindToSigned<D> di;
    return hn::ConvertTo(d, hn::And(hn::ShiftRight<8 * at>(word), hn::Set(di, 0xFF)));
}

// The sample positions of a vector of samples: x at px[k] less dx[k], y at py less dy[k].
template <class D>
HWY_INLINE void Positions(D d, const float* px, float py, const float* dx, const float* dy, hn::Vec<D>& sx,
                          hn::Vec<D>& sy)
{
    sx = hn::Sub(hn::LoadU(d, px), hn::LoadU(d, dx));
    sy = hn::Sub(hn::Set(d, py), hn::LoadU(d, dy));
}

// ColoursFourInterior's test of a vector of samples: whether all moved and lie inside both spans.
template <class D>
HWY_INLINE bool AllMovedInside(D d, const TInteriorLanes& lanes, const float* px, float py, const float* dx,
                               const float* dy)
{
    hn::Vec<D> sx, sy;
    Positions(d, px, py, dx, dy, sx, sy);
    const auto zero = hn::Zero(d);
    const auto moved = hn::Or(hn::Ne(hn::LoadU(d, dx), zero), hn::Ne(hn::LoadU(d, dy), zero));
    const auto insideX = hn::And(hn::Ge(sx, hn::Set(d, lanes.loX[0])), hn::Lt(sx, hn::Set(d, lanes.limitX[0])));
    const auto insideY = hn::And(hn::Ge(sy, hn::Set(d, lanes.loY[0])), hn::Lt(sy, hn::Set(d, lanes.limitY[0])));
    return hn::AllTrue(d, hn::And(moved, hn::And(insideX, insideY)));
}

// ColoursFourInterior's blend of a vector of samples that AllMovedInside takes, written from
// `out` on as one-sample pixels: BlendFourCells's float steps in its order, never fused.
template <class D>
HWY_INLINE void BlendVector(D d, const TInteriorLanes& lanes, uint8_t* HWY_RESTRICT out, const float* px, float py,
                            const float* dx, const float* dy)
{
    const hn::RebindToSigned<D> di;
    const hn::Rebind<uint8_t, D> d8;
    hn::Vec<D> sx, sy;
    Positions(d, px, py, dx, dy, sx, sy);
    // Every lane lies in the spans, so its position converts.
    const auto ix = hn::ConvertTo(di, sx);
    const auto iy = hn::ConvertTo(di, sy);
    const auto x = hn::Sub(sx, hn::ConvertTo(d, ix));
    const auto y = hn::Sub(sy, hn::ConvertTo(d, iy));
    const auto offset = hn::Sub(hn::Add(hn::Add(ix, ix), ix), hn::Mul(iy, hn::Set(di, int32_t(lanes.stride))));
    hn::Vec<decltype(di)> words[4];
    constexpr int64_t kEndingWord = -2;
    CellWords(d, lanes.rowZero + kEndingWord, lanes.rowZero - lanes.stride, offset, words);
    // Own row: two spare bytes, B00 G00 | R00 B10 G10 R10. Row below: B01 G01 R01 B11 | G11 R11.
    const hn::Vec<D> c00[3] = {ByteOf<2>(d, words[0]), ByteOf<3>(d, words[0]), ByteOf<0>(d, words[1])};
    const hn::Vec<D> c10[3] = {ByteOf<1>(d, words[1]), ByteOf<2>(d, words[1]), ByteOf<3>(d, words[1])};
    const hn::Vec<D> c01[3] = {ByteOf<0>(d, words[2]), ByteOf<1>(d, words[2]), ByteOf<2>(d, words[2])};
    const hn::Vec<D> c11[3] = {ByteOf<3>(d, words[2]), ByteOf<0>(d, words[3]), ByteOf<1>(d, words[3])};
    const auto one = hn::Set(d, 1.0f);
    const auto gx = hn::Sub(one, x), gy = hn::Sub(one, y);
    hn::Vec<decltype(d8)> bgr[3];
    for (int c = 0; c < 3; ++c) {
        const auto v00 = hn::Mul(hn::Mul(c00[c], gx), gy);
        const auto v10 = hn::Mul(hn::Mul(c10[c], x), gy);
        const auto v01 = hn::Mul(hn::Mul(c01[c], gx), y);
        const auto v11 = hn::Mul(hn::Mul(c11[c], x), y);
        // Demoting saturates, which clamps to 0..255.
        bgr[c] = hn::DemoteTo(d8, hn::ConvertTo(di, hn::Add(hn::Add(hn::Add(v00, v10), v01), v11)));
    }
    hn::StoreInterleaved3(bgr[0], bgr[1], bgr[2], d8, out);
}

int32_t GroupWidth()
{
    return std::max(kFewestInGroup, int32_t(hn::Lanes(TGroupTag())));
}

uint64_t InteriorGroups(const TInteriorLanes& lanes, uint8_t* HWY_RESTRICT outRow, int32_t x0,
                        const float* HWY_RESTRICT px, float py, const float* HWY_RESTRICT dx,
                        const float* HWY_RESTRICT dy, int32_t n)
{
    if (!lanes.offsetsFit)
        return 0;
    const TGroupTag d;
    const int32_t vector = int32_t(hn::Lanes(d));
    const int32_t width = GroupWidth();
    const uint64_t groupBits = (uint64_t(1) << width) - 1;
    uint64_t done = 0;
    for (int32_t j = 0; j + width <= n; j += width) {
        bool inside = true;
        for (int32_t v = j; inside && v < j + width; v += vector)
            inside = AllMovedInside(d, lanes, px + v, py, dx + v, dy + v);
        if (!inside)
            continue;
        for (int32_t v = j; v < j + width; v += vector)
            BlendVector(d, lanes, outRow + int64_t(x0 + v) * 3, px + v, py, dx + v, dy + v);
        done |= groupBits << j;
    }
    return done;
}

}  // namespace displaced::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace displaced {

HWY_EXPORT(InteriorGroups);
HWY_EXPORT(GroupWidth);

float FoldMirror(float s, float lo, float hi, int32_t period)
{
    if (s < lo) {
        const float beyond = lo - s;
        const int32_t n = int32_t(beyond) / period;
        const float r = beyond - float(period * n);
        return (n & 1) ? hi - r : lo + r;
    }
    if (s > hi) {
        const float beyond = s - hi;
        const int32_t n = int32_t(beyond) / period;
        const float r = beyond - float(period * n);
        return (n & 1) ? lo + r : hi - r;
    }
    return s;
}

int64_t FoldMirrorInt(int64_t s, int32_t lo, int32_t hi, int32_t period)
{
    if (s < lo) {
        const int64_t beyond = int64_t(lo) - s;
        const int64_t n = beyond / period;
        const int64_t r = beyond % period;
        return (n & 1) ? hi - r : lo + r;
    }
    if (s > hi) {
        const int64_t beyond = s - hi;
        const int64_t n = beyond / period;
        const int64_t r = beyond % period;
        return (n & 1) ? lo + r : hi - r;
    }
    return s;
}

int32_t InteriorGroupWidth()
{
    return HWY_DYNAMIC_DISPATCH(GroupWidth)();
}

uint64_t RenderInteriorGroups(const TInteriorLanes& lanes, uint8_t* outRow, int32_t x0, const float* px, float py,
                              const float* dx, const float* dy, int32_t n)
{
    return HWY_DYNAMIC_DISPATCH(InteriorGroups)(lanes, outRow, x0, px, py, dx, dy, n);
}

}  // namespace displaced
#endif  // HWY_ONCE
