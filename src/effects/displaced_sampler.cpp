// The displaced sampler's out-of-line parts: the mirror folds, and the plain runs' blend of a
// vector of samples at a time, written once over Highway's lanes and dispatched to the widest the
// processor has (the four-lane path in the header takes the groups where those are narrow).
#include "effects/displaced_sampler.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/displaced_sampler.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace displaced::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A vector is at most sixteen samples, so that a run's groups fit the answer's 64 bits.
using TGroupTag = hn::CappedTag<float, 16>;

// Narrower lanes leave every group to the four-lane path, which is faster there than putting the
// cells' bytes together a vector at a time.
constexpr int32_t kFewestInGroup = 8;

// The cells' bytes are put together within 16-byte blocks, which one lane has none of and
// scalable vectors do not interleave within.
#define QUORIL_DISPLACED_BLOCKS (HWY_TARGET != HWY_SCALAR && !HWY_HAVE_SCALABLE)

#if QUORIL_DISPLACED_BLOCKS
// One 16-byte block of a cell's words (own, then below), cells first, first + 4, first + 8, ... in
// the blocks of a vector, filled half by half: loads of eight bytes put together, no gathers.
template <class D>
HWY_INLINE hn::Vec<D> CellBlocks(D d, const uint8_t* own, const uint8_t* below, const int32_t* at, size_t first,
                                 size_t blocks)
{
    if constexpr (hn::MaxLanes(D()) * sizeof(hn::TFromD<D>) <= 16) {
        const hn::Repartition<uint64_t, D> d64;
        const hn::Half<decltype(d64)> word;
        return hn::BitCast(d, hn::Combine(d64, hn::LoadU(word, reinterpret_cast<const uint64_t*>(below + at[first])),
                                          hn::LoadU(word, reinterpret_cast<const uint64_t*>(own + at[first]))));
    } else {
        const hn::Half<D> dh;
        const size_t half = blocks / 2;
        return hn::Combine(d, CellBlocks(dh, own, below, at, first + 4 * half, half),
                           CellBlocks(dh, own, below, at, first, half));
    }
}

// Each cell's row words, cell k in lane k: the eight bytes that end with its pixel pair (two
// spare bytes first) from `own`, and the eight that start with the pair of the row below from
// `below`, at the cell's byte offset; the low and the high four bytes of each. No word reads past
// the pair of its own row but into the cell's own row (rows are bottom-up), so that the last pixel
// pair of a picture can be read too.
template <class D, class VI>
HWY_INLINE void CellWords(D, const uint8_t* own, const uint8_t* below, VI offset, VI (&words)[4])
{
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;
    const hn::Repartition<uint64_t, D> d64;
    alignas(64) int32_t at[hn::MaxLanes(D())];
    hn::StoreU(offset, di, at);
    const size_t blocks = hn::Lanes(du) / 4;
    // Block b of v[i] holds cell 4b + i; two steps of interleaving put cell k in lane k.
    hn::Vec<decltype(du)> v[4];
    for (size_t i = 0; i < 4; ++i)
        v[i] = CellBlocks(du, own, below, at, i, blocks);
    const auto t0 = hn::BitCast(d64, hn::InterleaveLower(du, v[0], v[1]));
    const auto t1 = hn::BitCast(d64, hn::InterleaveLower(du, v[2], v[3]));
    const auto t2 = hn::BitCast(d64, hn::InterleaveUpper(du, v[0], v[1]));
    const auto t3 = hn::BitCast(d64, hn::InterleaveUpper(du, v[2], v[3]));
    words[0] = hn::BitCast(di, hn::InterleaveLower(d64, t0, t1));
    words[1] = hn::BitCast(di, hn::InterleaveUpper(d64, t0, t1));
    words[2] = hn::BitCast(di, hn::InterleaveLower(d64, t2, t3));
    words[3] = hn::BitCast(di, hn::InterleaveUpper(d64, t2, t3));
}

// Byte `at` of every lane's 32-bit word as a float.
template <int at, class D, class VI>
HWY_INLINE hn::Vec<D> ByteOf(D d, VI word)
{
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;
    // The top byte needs no mask once shifted down as unsigned, the bottom one no shift.
    const auto down = hn::ShiftRight<8 * at>(hn::BitCast(du, word));
    if constexpr (at == 3)
        return hn::ConvertTo(d, hn::BitCast(di, down));
    return hn::ConvertTo(d, hn::BitCast(di, hn::And(down, hn::Set(du, 0xFFu))));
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
#endif

int32_t GroupWidth()
{
    const int32_t vector = int32_t(hn::Lanes(TGroupTag()));
    return QUORIL_DISPLACED_BLOCKS && vector >= kFewestInGroup ? vector : 0;
}

uint64_t InteriorGroups(const TInteriorLanes& lanes, uint8_t* HWY_RESTRICT outRow, int32_t x0,
                        const float* HWY_RESTRICT px, float py, const float* HWY_RESTRICT dx,
                        const float* HWY_RESTRICT dy, int32_t n)
{
    const int32_t width = GroupWidth();
    if (width == 0 || !lanes.offsetsFit)
        return 0;
    uint64_t done = 0;
#if QUORIL_DISPLACED_BLOCKS
    const TGroupTag d;
    const uint64_t groupBits = (uint64_t(1) << width) - 1;
    for (int32_t j = 0; j + width <= n; j += width) {
        if (!AllMovedInside(d, lanes, px + j, py, dx + j, dy + j))
            continue;
        BlendVector(d, lanes, outRow + int64_t(x0 + j) * 3, px + j, py, dx + j, dy + j);
        done |= groupBits << j;
    }
#else
    (void)outRow, (void)x0, (void)px, (void)py, (void)dx, (void)dy, (void)n;
#endif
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
