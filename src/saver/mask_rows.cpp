// The mask's rows over lanes: runs of equal levels are found a vector of levels at a time, and a
// run of one level mixes a vector of channels at a time (every channel by the same float steps,
// so the pixels' bytes do not depend on how many lanes there are).
#include "saver/mask_rows.h"

#include <algorithm>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "saver/mask_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace saver::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The end of the run of columns from `x` on whose level equals column x's. Mask levels come in
// long flat stretches (inside and outside a shape), so a vector of them is compared at a time.
int32_t EqualRunEnd(const uint8_t* level, int32_t x, int32_t width)
{
    const hn::ScalableTag<uint8_t> d;
    const int32_t lanes = int32_t(hn::Lanes(d));
    const uint8_t v = level[x];
    const auto want = hn::Set(d, v);
    int32_t end = x + 1;
    while (end + lanes <= width) {
        const auto differs = hn::Not(hn::Eq(hn::LoadU(d, level + end), want));
        const intptr_t first = hn::FindFirstTrue(d, differs);
        if (first >= 0)
            return end + int32_t(first);
        end += lanes;
    }
    while (end < width && level[end] == v)
        ++end;
    return end;
}

// Pixels [x, end) of a composed row taken whole from the frame or from the background. The
// frame may be the output itself; then its own pixels are already in place.
void CopyRun(uint8_t* px, const uint8_t* from, int32_t x, int32_t end)
{
    if (px != from)
        std::memmove(px + 3 * size_t(x), from + 3 * size_t(x), 3 * size_t(end - x));
}

void BackgroundRun(const TMaskRows& rows, uint8_t* px, const uint8_t* bg, int32_t x, int32_t end)
{
    if (bg) {
        std::memmove(px + 3 * size_t(x), bg + 3 * size_t(x), 3 * size_t(end - x));
        return;
    }
    for (uint8_t* p = px + 3 * size_t(x); p != px + 3 * size_t(end); p += 3)
        std::copy_n(rows.colour.data(), 3, p);
}

// The threshold shows the frame or the background whole: a row is a few long runs of each.
void ComposeThresholdRow(const TMaskRows& rows, const uint8_t* level, const uint8_t* from, const uint8_t* bg,
                         uint8_t* px)
{
    const auto through = [&rows](uint8_t v) { return rows.stretch[v] >= rows.threshold; };
    for (int32_t x = 0; x < rows.width;) {
        const bool side = through(level[x]);
        int32_t end = EqualRunEnd(level, x, rows.width);
        while (end < rows.width && through(level[end]) == side)
            end = EqualRunEnd(level, end, rows.width);
        if (side)
            CopyRun(px, from, x, end);
        else
            BackgroundRun(rows, px, bg, x, end);
        x = end;
    }
}

// `count` pixels mixed at one level: every channel is trunc(frame x a + background x w), a vector
// of channels at a time. A background that does not step is the mask colour, the same three
// bytes for every pixel: its lanes are read from the colour repeated, from the channel's place in
// its pixel on.
void MixRun(const uint8_t* from, const uint8_t* back, bool backSteps, float a, float w, uint8_t* px, int32_t count)
{
    const hn::ScalableTag<float> df;
    const hn::Rebind<int32_t, decltype(df)> di;
    const hn::Rebind<uint8_t, decltype(df)> d8;
    const int32_t lanes = int32_t(hn::Lanes(df));
    const int32_t channels = 3 * count;
    uint8_t colour[HWY_MAX_BYTES / sizeof(float) + 3];
    if (!backSteps)
        for (size_t i = 0; i < sizeof(colour); ++i)
            colour[i] = back[i % 3];
    const auto va = hn::Set(df, a);
    const auto vw = hn::Set(df, w);
    const auto floats = [&](const uint8_t* bytes) { return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d8, bytes))); };
    int32_t c = 0;
    for (; c + lanes <= channels; c += lanes) {
        const auto f = floats(from + c);
        const auto b = floats(backSteps ? back + c : colour + c % 3);
        // Mixes of bytes lie in [0, 256): truncated, they are the bytes themselves.
        const auto mixed = hn::ConvertTo(di, hn::Add(hn::Mul(f, va), hn::Mul(b, vw)));
        hn::StoreU(hn::DemoteTo(d8, mixed), d8, px + c);
    }
    MixChannelsOneByOne(from, back, backSteps, a, w, px, c, channels);
}

// A blend weighs frame and background by the level. Level 255 weighs the frame by exactly 1
// and the background by 0, level 0 the other way round, so those runs are plain copies with
// the same bytes; the levels between are mixed a run of one level at a time.
void ComposeBlendRow(const TMaskRows& rows, const uint8_t* level, const uint8_t* from, const uint8_t* bg,
                     uint8_t* px)
{
    constexpr uint8_t kWholeFrame = 255;
    constexpr uint8_t kWholeBackground = 0;
    const uint8_t* back = bg ? bg : rows.colour.data();
    for (int32_t x = 0; x < rows.width;) {
        const int32_t end = EqualRunEnd(level, x, rows.width);
        const uint8_t v = rows.stretch[level[x]];
        if (v == kWholeFrame) {
            CopyRun(px, from, x, end);
        } else if (v == kWholeBackground) {
            BackgroundRun(rows, px, bg, x, end);
        } else {
            const size_t at = 3 * size_t(x);
            MixRun(from + at, bg ? back + at : back, bg != nullptr, rows.weight[v], rows.backWeight[v], px + at,
                   end - x);
        }
        x = end;
    }
}

void ComposeRow(const TMaskRows& rows, bool blend, const uint8_t* level, const uint8_t* from, const uint8_t* bg,
                uint8_t* px)
{
    if (blend)
        ComposeBlendRow(rows, level, from, bg, px);
    else
        ComposeThresholdRow(rows, level, from, bg, px);
}

}  // namespace saver::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace saver {

HWY_EXPORT(ComposeRow);

void ComposeMaskRow(const TMaskRows& rows, bool blend, const uint8_t* level, const uint8_t* from, const uint8_t* bg,
                    uint8_t* px)
{
    HWY_DYNAMIC_DISPATCH(ComposeRow)(rows, blend, level, from, bg, px);
}

void MixChannelsOneByOne(const uint8_t* from, const uint8_t* back, bool backSteps, float a, float w, uint8_t* px,
                         int32_t first, int32_t end)
{
    for (int32_t c = first; c < end; ++c) {
        const uint8_t b = backSteps ? back[c] : back[c % 3];
        px[c] = uint8_t(float(from[c]) * a + float(b) * w);
    }
}

}  // namespace saver
#endif  // HWY_ONCE
