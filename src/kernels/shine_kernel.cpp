// Shine: a lit, glossy relief. The picture's brightness, blurred, is read as a height map; the
// slope between a pixel and two neighbouring points recolours the pixel from an intensity ramp
// and three colour tables, or brightens and darkens it, or outlines its edges. Every step renders
// the square (or the whole tile) anew from the snapshot.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "kernels/radial_maps.h"
#include "kernels/sample_average.h"
#include "kernels/stamp_kernels.h"
#include "kernels/tool_warp_frame.h"
#include "tools/shine_tool.h"

namespace {

constexpr float kRampStep = 0.0078125f;       // 1/128
constexpr float kSpectrumStep = 0.00390625f;  // 1/256
constexpr float kInv255 = 0.003921569f;
constexpr int32_t kShadowBand = 28;           // levels below the mean that fade to black
constexpr float kPureEffectFrom = 99.5f;       // from here on the effect is shown unblended

enum TRampKind : int16_t { kRampColours = 0, kRampSpectrum = 1, kRampTriangle = 2, kRampV = 3, kRampColoursToo = 4 };

int32_t Channel(uint32_t colour, int ch) { return int32_t((colour >> (8 * ch)) & 0xFF); }  // 0 red, 1 green, 2 blue

// Scales all three channels down when one exceeds 255, then clears negative ones. Inline: a call
// passes the colour through memory, and reading it back whole stalls every sample.
[[gnu::always_inline]] inline TColour Normalise(TColour c)
{
    const int32_t top = std::max({c.b, c.g, c.r});
    if (top > 255) {
        const float k = 255.0f / float(top);
        c.b = int32_t(float(c.b) * k);
        c.g = int32_t(float(c.g) * k);
        c.r = int32_t(float(c.r) * k);
    }
    c.b = std::max(c.b, 0);
    c.g = std::max(c.g, 0);
    c.r = std::max(c.r, 0);
    return c;
}

[[gnu::always_inline]] inline TColour Mix(const TColour& a, const TColour& b, float P)
{
    const float keep = 1.0f - P;
    return TColour{int32_t(float(a.b) * keep + float(b.b) * P), int32_t(float(a.g) * keep + float(b.g) * P),
                   int32_t(float(a.r) * keep + float(b.r) * P)};
}

// Index of position j on a line 0..last mirrored at both ends.
int32_t Mirrored(int32_t j, int32_t last)
{
    if (j < 0)
        j = -j;
    else if (j > last)
        j = 2 * last - j;
    return std::clamp(j, 0, last);
}

// The tent of weights radius + 1 - |k| slides by two running sums: one step on, the weighted sum
// gains the radius + 1 values just ahead (`ahead`) and loses those from radius behind up to the
// centre (`behind`). Every sum is an exact integer, so each position gets the sum that weighting
// its 2 x radius + 1 neighbours anew would give, wherever the sums start.
//
// Positions [first, end) of a line of `count` values into out[0 .. end - first).
void TentRow(const uint8_t* in, uint8_t* out, int32_t count, int32_t first, int32_t end, int32_t radius,
             const uint8_t* divide, std::vector<uint8_t>& line)
{
    const int32_t last = count - 1;
    // The line mirrored at both ends; past the far end it holds values no output reads.
    line.resize(size_t(end - first) + size_t(2 * radius) + 3);
    for (int32_t j = first - radius; j <= end + radius + 1; ++j)
        line[size_t(j - first + radius)] = in[Mirrored(j, last)];
    const uint8_t* v = line.data() + radius - first;  // v[j] for j = first - radius .. end + radius + 1
    int32_t sum = 0, behind = 0, ahead = 0;
    for (int32_t k = -radius; k <= radius; ++k)
        sum += (radius + 1 - std::abs(k)) * v[first + k];
    for (int32_t k = -radius; k <= 0; ++k)
        behind += v[first + k];
    for (int32_t k = 1; k <= radius + 1; ++k)
        ahead += v[first + k];
    for (int32_t i = first; i < end; ++i) {
        out[i - first] = divide[sum];
        sum += ahead - behind;
        behind += v[i + 1] - v[i - radius];
        ahead += v[i + radius + 2] - v[i + 1];
    }
}

// A plane of rows read by their index on a line of `height` rows mirrored at both ends; only the
// rows from `firstRow` on are held, `stride` apart.
struct TMirroredRows {
    const uint8_t* data;
    int64_t stride;
    int32_t firstRow, height;
    const uint8_t* Row(int32_t j) const { return data + int64_t(Mirrored(j, height - 1) - firstRow) * stride; }
};

// The same tent down `width` columns for rows [y0, y1), all columns of a row at once, into the
// rows of `out` (`outStride` apart, row 0 first).
void TentColumns(const TMirroredRows& in, uint8_t* out, int64_t outStride, int32_t width, int32_t y0, int32_t y1,
                 int32_t radius, const uint8_t* divide)
{
    std::vector<int32_t> sum(size_t(width), 0), behind(size_t(width), 0), ahead(size_t(width), 0);
    for (int32_t k = -radius; k <= radius; ++k) {
        const uint8_t* r = in.Row(y0 + k);
        const int32_t weight = radius + 1 - std::abs(k);
        for (int32_t x = 0; x < width; ++x)
            sum[size_t(x)] += weight * r[x];
        if (k <= 0)
            for (int32_t x = 0; x < width; ++x)
                behind[size_t(x)] += r[x];
    }
    for (int32_t k = 1; k <= radius + 1; ++k) {
        const uint8_t* r = in.Row(y0 + k);
        for (int32_t x = 0; x < width; ++x)
            ahead[size_t(x)] += r[x];
    }
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* o = out + int64_t(y) * outStride;
        for (int32_t x = 0; x < width; ++x)
            o[x] = divide[sum[size_t(x)]];
        if (y + 1 == y1)
            break;
        const uint8_t* next = in.Row(y + 1);
        const uint8_t* gone = in.Row(y - radius);
        const uint8_t* coming = in.Row(y + radius + 2);  // read only for sums no output takes at the end
        for (int32_t x = 0; x < width; ++x) {
            sum[size_t(x)] += ahead[size_t(x)] - behind[size_t(x)];
            behind[size_t(x)] += next[x] - gone[x];
            ahead[size_t(x)] += coming[x] - next[x];
        }
    }
}

// The lowest and highest of Mirrored(j, last) for j in [first, lastJ].
std::pair<int32_t, int32_t> MirroredSpan(int32_t first, int32_t lastJ, int32_t last)
{
    int32_t lo = last, hi = 0;
    for (int32_t j = first; j <= lastJ; ++j) {
        const int32_t m = Mirrored(j, last);
        lo = std::min(lo, m);
        hi = std::max(hi, m);
    }
    return {lo, hi};
}

// The columns (or rows) [first, end) of the levels that the samples of [first, end), with their
// sub-sample offsets, and their neighbours `reach` away can read: a neighbour is reflected once
// at the span's ends and then held in [clipFirst, clipLast]; bilinear reads take one more.
std::pair<int32_t, int32_t> LevelReach(int32_t first, int32_t end, int32_t reach, float spanFirst, float spanLast,
                                       int32_t clipFirst, int32_t clipLast, int32_t size)
{
    const float lo = float(first - 2 - reach), hi = float(end + 2 + reach);
    float reachedLo = lo, reachedHi = hi;
    if (lo < spanFirst)
        reachedHi = std::max(reachedHi, 2.0f * spanFirst - lo);
    if (hi > spanLast)
        reachedLo = std::min(reachedLo, 2.0f * spanLast - hi);
    reachedLo = std::clamp(reachedLo, float(clipFirst), float(clipLast));
    reachedHi = std::clamp(reachedHi, float(clipFirst), float(clipLast));
    const int32_t from = std::min(first, int32_t(std::floor(reachedLo))) - 2;
    const int32_t to = std::max(end, int32_t(std::ceil(reachedHi))) + 3;
    return {std::clamp(from, 0, size), std::clamp(to, 0, size)};
}


// What a pixel's colour takes from the step's settings: the variant's look, its gains and the
// ramp and colour tables.
struct TShineLook {
    int16_t variant = 0;
    bool relief = true;
    bool blend = true;
    bool deepen = false;
    float P = 1.0f;     // the share of the effect
    float G = 0.0f;     // the slope gain
    float gain = 0.0f;  // the relief gain
    int32_t m = 0, lo = 0;  // the mean level and the lowest level of the shadow band
    float sm = 1.0f;        // 1 / (m - lo)
    const uint8_t* ramp = nullptr;
    const uint8_t *tb = nullptr, *tg = nullptr, *tr = nullptr;

    // The variants that read the sample's own colour, and those that read their neighbours' too.
    bool NeedsColour() const { return (variant >= 3 && variant <= 5) || (variant >= 7 && variant <= 10); }
    bool NeedsNeighbourColours() const { return variant == 3 || variant == 4; }

    // The colour of a pixel of snapshot colour S whose sample reads colour c0 and level h0, and
    // whose two neighbours read c1, h1 and c2, h2 (c1 and c2 only where NeedsNeighbourColours).
    [[gnu::always_inline]] TColour Shade(const TColour& S, const TColour& c0, const TColour& c1, const TColour& c2,
                                         int32_t h0, int32_t h1, int32_t h2) const
    {
        TColour base, K;
        Look(S, c0, c1, c2, h0, h1, h2, base, K);
        return Blend(base, K);
    }

    // The effect's colour K and the colour it is blended into by the share P (the lifted picture
    // for the relief variants, the snapshot for the others); both are bytes.
    [[gnu::always_inline]] TColour Blend(const TColour& base, const TColour& K) const
    {
        return blend ? Mix(base, K, P) : K;
    }

    [[gnu::always_inline]] void Look(const TColour& S, const TColour& c0, const TColour& c1, const TColour& c2,
                                     int32_t h0, int32_t h1, int32_t h2, TColour& base, TColour& K) const
    {
        if (relief) {
            const int32_t t = int32_t(float(2 * h0 - h1 - h2) * G + 0.5f);
            const TColour lifted = Normalise(TColour{S.b + t, S.g + t, S.r + t});
            if (variant == 11) {
                TColour Q;
                if (h0 > m)
                    Q = lifted;
                else if (h0 < lo)
                    Q = TColour{};
                else
                    Q = TColour{int32_t(float(S.b) * float(h0 - lo) * sm), int32_t(float(S.g) * float(h0 - lo) * sm),
                                int32_t(float(S.r) * float(h0 - lo) * sm)};
                base = lifted;
                K = Q;
                return;
            }
            const bool byColour = variant >= 7 && variant <= 10;
            const uint8_t iB = byColour ? ramp[size_t(c0.b)] : ramp[size_t(h0)];
            const uint8_t iG = byColour ? ramp[size_t(c0.g)] : ramp[size_t(h0)];
            const uint8_t iR = byColour ? ramp[size_t(c0.r)] : ramp[size_t(h0)];
            const int32_t t2 = (deepen && t < 0) ? int32_t(gain) * t : t;
            base = lifted;
            K = Normalise(TColour{tb[iB] + t2, tg[iG] + t2, tr[iR] + t2});
            return;
        }
        base = S;
        if (variant == 2) {
            const uint8_t i = ramp[size_t(h0)];
            const float d1 = float(h0 - h1), d2 = float(h0 - h2);
            const float F = float(std::sqrt(double(d1 * d1 + d2 * d2))) * G;
            K = TColour{int32_t(float(tb[i]) * F), int32_t(float(tg[i]) * F), int32_t(float(tr[i]) * F)};
        } else if (variant == 3 || variant == 4) {
            const float F = float(std::abs(h0 - h1) + std::abs(h0 - h2)) * G;
            const auto diff = [&](int32_t a0, int32_t a1, int32_t a2) {
                return int32_t(float(std::abs(a1 - a0) + std::abs(a2 - a0)) * F);
            };
            const int32_t b = diff(c0.b, c1.b, c2.b), g = diff(c0.g, c1.g, c2.g), r = diff(c0.r, c1.r, c2.r);
            K = variant == 3 ? TColour{b, g, r} : TColour{r, g, b};
        } else {
            const uint8_t i = ramp[size_t(h0)];
            const float F = float(std::abs((h0 - h1) + (h0 - h2))) * G;
            const auto lit = [&](int32_t g, int32_t c) {
                const float u = g < c ? float((c - g) * (255 - g)) : float((g - c) * g);
                const int32_t u2 = int32_t(u * kInv255 + 0.5f);
                return int32_t(double(u2) * double(F) + 0.5);
            };
            K = TColour{lit(tb[i], c0.b), lit(tg[i], c0.g), lit(tr[i], c0.r)};
        }
        K = Normalise(K);
    }
};

// The border fade of a step's square, per column and per row: a pixel fades when its column or
// its row does, by the product of both shares (the row's alone where only the row fades).
struct TShineFade {
    bool on = false;
    int32_t left = 0, top = 0;
    std::vector<float> colShare, rowShare;
    std::vector<uint8_t> colFades, rowFades;

    // Whether pixel (x, y) fades, and by how much.
    [[gnu::always_inline]] bool At(int32_t x, int32_t y, float& share) const
    {
        if (!on)
            return false;
        const size_t cx = size_t(x - left), ry = size_t(y - top);
        if (colFades[cx] == 0 && rowFades[ry] == 0)
            return false;
        share = colFades[cx] != 0 ? colShare[cx] * rowShare[ry] : rowShare[ry];
        return true;
    }
};

// Quality 0 samples every pixel at its own position, and its neighbours lie a whole offset away:
// where every neighbour lands on a whole pixel inside the clip rectangle and the picture, each
// read is a plain pixel (a bilinear read on a pixel takes it whole), so the rows are shaded from
// the pixels and levels straight. `neighbour` gives the neighbour position of each column (or
// row) of [first, end); false when one is no whole pixel in [clipFirst, clipLast].
template <class Neighbour>
bool WholeNeighbours(int32_t first, int32_t end, int32_t clipFirst, int32_t clipLast, const Neighbour& neighbour,
                     std::vector<int32_t>& out)
{
    out.resize(size_t(std::max(0, end - first)));
    for (int32_t i = first; i < end; ++i) {
        const float v = neighbour(float(i));
        if (!(v >= float(clipFirst) && v <= float(clipLast)) || v != std::floor(v))
            return false;
        out[size_t(i - first)] = int32_t(v);
    }
    return true;
}

// The pixels and levels of one quality-0 step: snapshot and mask rows run bottom-up.
struct TShinePixels {
    const TDib* snap = nullptr;
    TDib* work = nullptr;
    const uint8_t* levels = nullptr;
    int32_t levelWidth = 0, levelHeight = 0;
    const int32_t* colNeighbour = nullptr;  // per column of the footprint, from its left
    const int32_t* rowNeighbour = nullptr;  // per row, from its top
    // The colours before the blend (TShineLook::Look), 3 bytes a pixel of the footprint row after
    // row: written (Keep) or read instead of shading anew (Reuse); none when null.
    uint8_t* base = nullptr;
    uint8_t* look = nullptr;
};

enum class TKeptLook : uint8_t { None, Keep, Reuse };

// Shades rows [y0, y1) of the footprint from whole pixels.
template <TKeptLook kKept>
void ShadeWholeRows(const TShineLook& look, const TShineFade& fade, const TShinePixels& px, TFootprint fp,
                    int32_t y0, int32_t y1)
{
    const bool colour = look.NeedsColour(), neighbours = look.NeedsNeighbourColours();
    const auto pixel = [](const uint8_t* row, int32_t x) {
        const uint8_t* p = row + int64_t(x) * 3;
        return TColour{p[0], p[1], p[2]};
    };
    const int64_t keptStride = int64_t(fp.end - fp.left) * 3;
    for (int32_t y = y0; y < y1; ++y) {
        // The row's neighbour row, k rows back or ahead.
        const int32_t ny = px.rowNeighbour[y - fp.top];
        const uint8_t* snapRow = px.snap->Row(y);
        const uint8_t* snapOther = px.snap->Row(ny);
        const uint8_t* levelRow = px.levels + int64_t(px.levelHeight - 1 - y) * px.levelWidth;
        const uint8_t* levelOther = px.levels + int64_t(px.levelHeight - 1 - ny) * px.levelWidth;
        uint8_t* out = px.work->Row(y);
        uint8_t* keptBase = kKept == TKeptLook::None ? nullptr : px.base + int64_t(y - fp.top) * keptStride;
        uint8_t* keptLook = kKept == TKeptLook::None ? nullptr : px.look + int64_t(y - fp.top) * keptStride;
        for (int32_t x = fp.left; x < fp.end; ++x) {
            TColour base, K;
            if constexpr (kKept == TKeptLook::Reuse) {
                base = pixel(keptBase, x - fp.left);
                K = pixel(keptLook, x - fp.left);
            } else {
                const int32_t nx = px.colNeighbour[x - fp.left];
                const TColour S = pixel(snapRow, x);
                const TColour c1 = neighbours ? pixel(snapRow, nx) : TColour{};
                const TColour c2 = neighbours ? pixel(snapOther, x) : TColour{};
                look.Look(S, colour ? S : TColour{}, c1, c2, levelRow[x], levelRow[nx], levelOther[x], base, K);
                if constexpr (kKept == TKeptLook::Keep) {
                    uint8_t* b = keptBase + int64_t(x - fp.left) * 3;
                    uint8_t* k = keptLook + int64_t(x - fp.left) * 3;
                    b[0] = uint8_t(base.b), b[1] = uint8_t(base.g), b[2] = uint8_t(base.r);
                    k[0] = uint8_t(K.b), k[1] = uint8_t(K.g), k[2] = uint8_t(K.r);
                }
            }
            TColour c = look.Blend(base, K);
            uint8_t* o = out + int64_t(x) * 3;
            float share;
            if (fade.At(x, y, share))
                c = FadeColour(c, TColour{o[0], o[1], o[2]}, share);
            o[0] = uint8_t(c.b);
            o[1] = uint8_t(c.g);
            o[2] = uint8_t(c.r);
        }
    }
}

// Everything a quality-0 step's colours before the blend come from, but the blend's share: while
// it stays, a step that changes only the share blends the kept colours.
struct TKeptLookKey {
    int16_t variant;
    bool deepen;
    float G, gain, sm;
    int32_t m, lo, k;
    int32_t left, end, top, endY;
    int32_t clipLeft, clipLastX, clipTop, clipLastY;
    float spanLeft, spanLastX, spanTop, spanLastY;
    const uint8_t* snapshot;
    uint32_t snapshotStamp;
    int32_t width, height;
    const uint8_t* levels;
    uint32_t levelsGeneration;
    uint8_t ramp[256], blue[256], green[256], red[256];
};

// Whether a quality-0 step keeps its colours before the blend (a new look), reuses the kept ones
// (only the share changed) or neither (no memory for them). `key`, `base` and `look` are the
// tool's kept bytes; `basePlane` and `lookPlane` are set to them unless neither.
TKeptLook KeepLookOf(const TShineLook& look, int32_t k, TFootprint fp, const TWarpFrame& frame,
                     const uint8_t* levels, uint32_t levelsGeneration, uint32_t snapshotStamp,
                     std::vector<uint8_t>& key, std::vector<uint8_t>& base, std::vector<uint8_t>& kept,
                     uint8_t*& basePlane, uint8_t*& lookPlane)
{
    TKeptLookKey now;
    std::memset(&now, 0, sizeof(now));  // padding too: keys are compared as bytes
    now.variant = look.variant;
    now.deepen = look.deepen;
    now.G = look.G;
    now.gain = look.gain;
    now.sm = look.sm;
    now.m = look.m;
    now.lo = look.lo;
    now.k = k;
    now.left = fp.left;
    now.end = fp.end;
    now.top = fp.top;
    now.endY = fp.endY;
    now.clipLeft = frame.clipLeft;
    now.clipLastX = frame.clipLastX;
    now.clipTop = frame.clipTop;
    now.clipLastY = frame.clipLastY;
    now.spanLeft = frame.spanLeft;
    now.spanLastX = frame.spanLastX;
    now.spanTop = frame.spanTop;
    now.spanLastY = frame.spanLastY;
    now.snapshot = frame.source->pixels;
    now.snapshotStamp = snapshotStamp;
    now.width = frame.source->width;
    now.height = frame.source->height;
    now.levels = levels;
    now.levelsGeneration = levelsGeneration;
    std::memcpy(now.ramp, look.ramp, 256);
    std::memcpy(now.blue, look.tb, 256);
    std::memcpy(now.green, look.tg, 256);
    std::memcpy(now.red, look.tr, 256);
    const size_t bytes = size_t(fp.end - fp.left) * size_t(fp.endY - fp.top) * 3;
    const auto* nowBytes = reinterpret_cast<const uint8_t*>(&now);
    const bool same = key.size() == sizeof(now) && std::memcmp(key.data(), nowBytes, sizeof(now)) == 0 &&
                      base.size() == bytes && kept.size() == bytes;
    key.clear();  // valid again only once the step has written the colours
    try {
        base.resize(bytes);
        kept.resize(bytes);
        key.assign(nowBytes, nowBytes + sizeof(now));
    } catch (const std::bad_alloc&) {
        base = {};
        kept = {};
        return TKeptLook::None;
    }
    basePlane = base.data();
    lookPlane = kept.data();
    return same ? TKeptLook::Reuse : TKeptLook::Keep;
}

}  // namespace

void ShineTool::BuildColourRamp(int16_t kind)
{
    if (shineSize3 < 1)
        shineSize3 = 1;
    const int32_t c = kind == kRampColours ? 2 * shineSize3 : shineSize3;
    int32_t v = 0;
    bool rising = true;
    for (int32_t k = 0; k < 255; ++k) {
        ramp[size_t(k)] = uint8_t(v);
        if (rising) {
            v += c;
            if (v > 255) {
                v = 255;
                rising = false;
            }
        } else {
            v -= c;
            if (v < 0) {
                v = 0;
                rising = true;
            }
        }
    }
    ramp[255] = (c % 2 != 0) ? 255 : 0;

    std::array<uint8_t, 256>* tables[3] = {&redTable, &greenTable, &blueTable};
    if (kind == kRampColours || kind == kRampColoursToo) {
        const uint32_t A = baseColour, B = secondColour, C = complement;
        for (int ch = 0; ch < 3; ++ch) {
            std::array<uint8_t, 256>& t = *tables[ch];
            const float stepAB = float(Channel(B, ch) - Channel(A, ch)) * kRampStep;
            const float stepBC = float(Channel(C, ch) - Channel(B, ch)) * kRampStep;
            float acc = float(Channel(A, ch));
            for (int k = 0; k < 128; ++k, acc += stepAB)
                t[size_t(k)] = uint8_t(ClampByte(RoundHalfAway(acc)));
            acc = float(Channel(B, ch));
            for (int k = 0; k < 128; ++k, acc += stepBC)
                t[size_t(128 + k)] = uint8_t(ClampByte(RoundHalfAway(acc)));
        }
        return;
    }
    int32_t n = 0;
    const uint8_t* spectrum = SpectrumOf(*engine, n);
    if (!spectrum)
        return;
    float s = 0.0f;
    for (int j = 0; j < 256; ++j) {
        const int32_t d = int32_t(s + 0.5f);
        if (d < n)
            for (int ch = 0; ch < 3; ++ch)
                (*tables[ch])[size_t(j)] = spectrum[int64_t(d) * 3 + ch];
        s += float(n) * kSpectrumStep;
    }
    for (int j = 0; j < 256; ++j) {
        for (int ch = 0; ch < 3; ++ch) {
            uint8_t& e = (*tables[ch])[size_t(j)];
            if (kind == kRampTriangle)
                e = uint8_t(j <= 127 ? j : 255 - j);
            else if (kind == kRampV)
                e = uint8_t(j <= 127 ? 196 - j : j - 59);
            else
                e = uint8_t(float(e) * 0.7f + 0.5f);
        }
    }
}

bool ShineTool::KeepPlainLevels(const TDib& snapshot, uint8_t contrast)
{
    const uint32_t stamp = canvas ? canvas->snapshotStamp : 0;
    if (plainLevels && plainLevels->HasLevels() && plainLevelsOf == snapshot.pixels && plainLevelsStamp == stamp &&
        plainLevelsContrast == contrast && plainLevels->width == snapshot.width &&
        plainLevels->height == snapshot.height)
        return true;
    plainLevelsOf = nullptr;
    if (!plainLevels)
        plainLevels = std::make_unique<TImgMask>();
    if (!plainLevels->Resize(snapshot.width, snapshot.height) || !plainLevels->FromDib(&snapshot, false, contrast, 0)) {
        plainLevels.reset();
        return false;
    }
    plainLevelsOf = snapshot.pixels;
    plainLevelsStamp = stamp;
    plainLevelsContrast = contrast;
    return true;
}

void ShineTool::BuildShineTables()
{
    ++levelsGeneration;
    blurredLeft = blurredEnd = blurredTop = blurredEndY = 0;
    const TDib* snapshot = Snapshot();
    if (!snapshot)
        return;
    if (!KeepPlainLevels(*snapshot, uint8_t(std::clamp<int16_t>(byte25, 0, 255)))) {
        shineMask.reset();
        return;
    }
    const TImgMask& plain = *plainLevels;
    if (!shineMask)
        shineMask = std::make_unique<TImgMask>();
    if (!shineMask->Resize(plain.width, plain.height)) {
        shineMask.reset();
        return;
    }
    TImgMask& mask = *shineMask;
    mask.meanLevel = plain.meanLevel;
    blurRadius = tableStrength;
    int32_t a = blurRadius;
    if (a >= 1) {
        a = std::min({a, mask.width - 1, mask.height - 1});
        blurRadius = a;
    }
    if (a >= 1) {
        const int32_t total = (a + 1) * (a + 1);
        try {
            blurDivide.resize(size_t(256) * size_t(total));
            for (size_t s = 0; s < blurDivide.size(); ++s)
                blurDivide[s] = uint8_t(s / size_t(total));
            // The levels are blurred where a step reads them (BlurShineMask).
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    // Unblurred: the plain levels as they are.
    std::copy(plain.levels, plain.levels + int64_t(plain.width) * plain.height, mask.levels);
    blurredEnd = mask.width;
    blurredEndY = mask.height;
}

void ShineTool::BlurShineMask(int32_t left, int32_t end, int32_t top, int32_t endY)
{
    if (!shineMask || !plainLevels || !shineMask->HasLevels() || !plainLevels->HasLevels())
        return;
    TImgMask& mask = *shineMask;
    const TImgMask& plain = *plainLevels;
    const int32_t w = mask.width, h = mask.height;
    if (plain.width != w || plain.height != h)
        return;
    left = std::clamp(left, 0, w);
    end = std::clamp(end, left, w);
    top = std::clamp(top, 0, h);
    endY = std::clamp(endY, top, h);
    if (left == end || top == endY)
        return;
    if (left >= blurredLeft && end <= blurredEnd && top >= blurredTop && endY <= blurredEndY)
        return;
    const int32_t a = blurRadius;
    // The levels run bottom row first: picture rows [top, endY) are level rows [h - endY, h - top).
    const int32_t firstRow = h - endY, endRow = h - top;
    // The rows the column tent reads, and in them the columns of the rectangle blurred along rows.
    const auto span = MirroredSpan(firstRow - a, endRow + a, h - 1);
    const int32_t rowLo = span.first, rowHi = span.second;
    const int32_t cols = end - left, rows = rowHi - rowLo + 1;
    std::vector<uint8_t> across;
    try {
        across.resize(size_t(cols) * size_t(rows));
    } catch (const std::bad_alloc&) {
        return;  // the rectangle stays as it was
    }
    const uint8_t* divide = blurDivide.data();
    ++levelsGeneration;
    platform::ParallelRows(rowLo, rowHi + 1, [&](int32_t y0, int32_t y1) {
        std::vector<uint8_t> line;
        for (int32_t y = y0; y < y1; ++y)
            TentRow(plain.LevelRow(y), across.data() + int64_t(y - rowLo) * cols, w, left, end, a, divide, line);
    });
    // A band starts its column sums afresh from 2 x a + 2 rows: bands a few times that high.
    const TMirroredRows acrossRows{across.data(), cols, rowLo, h};
    platform::ParallelRows(
        firstRow, endRow,
        [&](int32_t y0, int32_t y1) { TentColumns(acrossRows, mask.levels + left, w, cols, y0, y1, a, divide); },
        std::max(16, 4 * (a + 1)));
    blurredLeft = left;
    blurredEnd = end;
    blurredTop = top;
    blurredEndY = endY;
}

void ShineTool::ApplyWarp()
{
    if (!canvas || !canvas->work || !canvas->snapshot || brushBuilt == 0 || !record || !shineMask)
        return;
    if (!SnapshotFitsFrame())
        return;  // a snapshot of an earlier frame size must not replace the frame
    // Only what the previous step drew goes back where that is known.
    if (!RestoreWorkForRender())
        return;
    TWarpFrame frame;
    if (!WarpFrameOf(*this, frame))
        return;
    const TImgMask& mask = *shineMask;
    const TDib& snap = *canvas->snapshot;
    if (!mask.HasLevels() || mask.width != snap.width || mask.height != snap.height)
        return;
    frame.wrapX = frame.wrapY = false;  // every lookup below stays inside the clip rectangle
    const TCanvasGeom& geom = *Geom();
    TShinePrms& p = prms.As<TShinePrms>();

    // The area: a square around the centre, or the whole tile.
    int32_t cx = centreX, cy = centreY, R = p.size;
    TFootprint fp{cx - R, cx + R, cy - R, cy + R};
    if (p.wholePicture != 0) {
        fp = {geom.tileLeft, std::min(geom.tileEndX, geom.tileLeft + geom.tileWidth), geom.tileTop,
              std::min(geom.tileEndY, geom.tileTop + geom.tileHeight)};
        cx = geom.tileLeft + geom.tileWidth / 2;
        cy = geom.tileTop + geom.tileHeight / 2;
        R = std::min(geom.tileWidth / 2, geom.tileHeight / 2);
        centreX = cx;
        centreY = cy;
    }
    fp = ClipFootprint(fp, frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);

    secondSizeF = std::clamp(secondSizeF, 0.0f, 100.0f);
    if (byte24 < 1)
        byte24 = 1;
    const int32_t k = byte24;
    TShineLook look;
    look.P = secondSizeF / 100.0f;
    look.blend = secondSizeF < kPureEffectFrom;
    look.m = mask.meanLevel;
    look.lo = std::max(0, look.m - kShadowBand);
    look.sm = (look.m - look.lo) < 1 ? 1.0f : 1.0f / float(look.m - look.lo);
    look.variant = p.variant;
    look.relief = look.variant < 2 || look.variant > 5;
    look.gain = float(byte19);
    if (look.relief) {
        look.G = (1.0f - float(k - 1) / 10.0f) * look.gain * 0.3f * float(look.m) * kRampStep;
    } else {
        const int16_t v = look.variant;
        const float f = (v == 3 || v == 4) ? 1.0f : (v == 5 ? 0.2f : 0.025f);
        look.G = (15.0f / float(k + 1) + f) * look.gain * 0.00196f * (2.0f - float(look.m) * kRampStep);
    }
    look.deepen = p.deepen != 0;
    look.ramp = ramp.data();
    look.tb = blueTable.data();
    look.tg = greenTable.data();
    look.tr = redTable.data();

    // Border fade, per row and per column.
    TShineFade fades;
    fades.on = fade != 0 && fadeWidth > 0;
    fades.left = fp.left;
    fades.top = fp.top;
    const float q = fades.on ? kHalfPi / float(fadeWidth) : 0.0f;
    const int32_t fw = std::max(0, fp.end - fp.left), fh = std::max(0, fp.endY - fp.top);
    fades.colShare.assign(size_t(fw), 1.0f);
    fades.rowShare.assign(size_t(fh), 1.0f);
    fades.colFades.assign(size_t(fw), 0);
    fades.rowFades.assign(size_t(fh), 0);
    if (fades.on) {
        for (int32_t y = fp.top; y < fp.endY; ++y) {
            const int32_t left = R - std::abs(y - cy);
            if (left < fadeWidth) {
                fades.rowShare[size_t(y - fp.top)] = float(std::sin(double(float(left) * q)));
                fades.rowFades[size_t(y - fp.top)] = 1;
            }
        }
        for (int32_t x = fp.left; x < fp.end; ++x) {
            const int32_t left = R - std::abs(x - cx);
            if (left < fadeWidth) {
                fades.colShare[size_t(x - fp.left)] = float(std::sin(double(float(left) * q)));
                fades.colFades[size_t(x - fp.left)] = 1;
            }
        }
    }

    const int32_t clipL = frame.clipLeft, clipT = frame.clipTop, lastX = frame.clipLastX, lastY = frame.clipLastY;
    const float spanL = frame.spanLeft, spanT = frame.spanTop, spanR = frame.spanLastX, spanB = frame.spanLastY;
    const int32_t H = mask.height;
    if (fp.left < fp.end && fp.top < fp.endY) {
        // Only the levels this step can read are blurred.
        const auto [levelLeft, levelEnd] = LevelReach(fp.left, fp.end, k, spanL, spanR, clipL, lastX, mask.width);
        const auto [levelTop, levelEndY] = LevelReach(fp.top, fp.endY, k, spanT, spanB, clipT, lastY, H);
        BlurShineMask(levelLeft, levelEnd, levelTop, levelEndY);
    }
    // Bilinear mask level, neighbours only within the clip's last column and row.
    const auto level = [&](float x, float y) {
        const int32_t i = std::clamp(int32_t(x), 0, mask.width - 1), j = std::clamp(int32_t(y), 0, H - 1);
        const bool right = i != lastX && i + 1 < mask.width;
        const bool below = j != lastY && j + 1 < H;
        const float fx = right ? x - float(i) : 0.0f, fy = below ? y - float(j) : 0.0f;
        const uint8_t* r0 = mask.levels + int64_t(H - 1 - j) * mask.width;
        if (fx == 0.0f && fy == 0.0f)
            return int32_t(r0[i]);  // on a cell: the other three weights are zero (every quality-0 read)
        const uint8_t* r1 = below ? r0 - mask.width : r0;
        const float v = float(r0[i]) * (1.0f - fx) * (1.0f - fy) + float(right ? r0[i + 1] : 0) * fx * (1.0f - fy) +
                        float(r1[i]) * (1.0f - fx) * fy * (below ? 1.0f : 0.0f) +
                        float(right && below ? r1[i + 1] : 0) * fx * fy;
        return std::clamp(int32_t(v), 0, 255);
    };
    // One reflection at the span's edge, then held inside the clip for pictures narrower than k.
    // Relief variants look back by k, the others ahead.
    const float reach = look.relief ? -float(k) : float(k);
    const auto neighbourX = [&](float v) {
        v += reach;
        if (v < spanL)
            v = 2.0f * spanL - v;
        else if (v > spanR)
            v = 2.0f * spanR - v;
        return std::clamp(v, float(clipL), float(lastX));
    };
    const auto neighbourY = [&](float v) {
        v += reach;
        if (v < spanT)
            v = 2.0f * spanT - v;
        else if (v > spanB)
            v = 2.0f * spanB - v;
        return std::clamp(v, float(clipT), float(lastY));
    };
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);
    renderedQuality = quality;
    fp = ClipFootprint(fp, 0, snap.width, 0, snap.height);
    if (fp.left >= fp.end || fp.top >= fp.endY)
        return;

    std::vector<int32_t> colNeighbour, rowNeighbour;
    if (quality == 0 && frame.subX[0] == 0.0f && frame.subY[0] == 0.0f && clipL >= 0 && clipT >= 0 &&
        lastX < snap.width && lastY < snap.height && fp.left >= clipL && fp.end - 1 <= lastX && fp.top >= clipT &&
        fp.endY - 1 <= lastY && WholeNeighbours(fp.left, fp.end, clipL, lastX, neighbourX, colNeighbour) &&
        WholeNeighbours(fp.top, fp.endY, clipT, lastY, neighbourY, rowNeighbour)) {
        TShinePixels pixels{&snap,       canvas->work.get(), mask.levels,         mask.width,
                            mask.height, colNeighbour.data(), rowNeighbour.data()};
        const TKeptLook kept = KeepLookOf(look, k, fp, frame, mask.levels, levelsGeneration, canvas->snapshotStamp,
                                          keptLookKey, keptBase, keptLook, pixels.base, pixels.look);
        platform::ParallelRows(
            fp.top, fp.endY,
            [&](int32_t y0, int32_t y1) {
                switch (kept) {
                case TKeptLook::Reuse: ShadeWholeRows<TKeptLook::Reuse>(look, fades, pixels, fp, y0, y1); break;
                case TKeptLook::Keep: ShadeWholeRows<TKeptLook::Keep>(look, fades, pixels, fp, y0, y1); break;
                default: ShadeWholeRows<TKeptLook::None>(look, fades, pixels, fp, y0, y1); break;
                }
            },
            kStampMinRows);
        return;
    }

    const TSourceReader readSource(frame);
    const auto map = [&](float sx, float sy) {
        const int32_t px = std::clamp(int32_t(std::floor(sx + 0.5f)), fp.left, fp.end - 1);
        const int32_t py = std::clamp(int32_t(std::floor(sy + 0.5f)), fp.top, fp.endY - 1);
        const uint8_t* sp = snap.Row(py) + int64_t(px) * 3;
        const TColour S{sp[0], sp[1], sp[2]};
        if (int32_t(sx) < clipL)
            sx = float(clipL);
        if (int32_t(sy) < clipT)
            sy = float(clipT);
        const TColour c0 = look.NeedsColour() ? readSource(sx, sy) : TColour{};
        const float x1 = neighbourX(sx), y2 = neighbourY(sy);
        const int32_t h0 = level(sx, sy), h1 = level(x1, sy), h2 = level(sx, y2);
        TColour c1, c2;
        if (look.NeedsNeighbourColours()) {
            c1 = readSource(x1, sy);
            c2 = readSource(sx, y2);
        }
        TSample s;
        s.kind = TSampleKind::Colour;
        s.colour = look.Shade(S, c0, c1, c2, h0, h1, h2);
        s.fading = fades.At(px, py, s.fade);
        return s;
    };
    RunStampKernel(frame, fp, quality != 0, map);
}
