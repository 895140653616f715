// The one pixel loop behind every warp kernel of the tools.
//
// A kernel recomputes the pixels of a footprint of the work image: each pixel is looked at
// through one sample position (quality 0) or nine (quality set); the kernel's mapping turns a
// sample position into a source position, and the sampler interpolates the source there,
// averages the samples with an adaptive early stop and writes the pixel. The kernels differ
// only in their footprint and their mapping, which they hand to RunWarpKernel.
//
// Everything a pixel needs lives in locals of the loop, so that rows could be computed on
// several cores with identical results.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/bgr_colour.h"
#include "engine/dib.h"
#include "engine/dib_sampler.h"
#include "platform/lanes/warp_reads_avx512.h"

// The pictures, rectangles and constants of one kernel run, taken from the canvas.
struct TWarpFrame {
    const TDib* source = nullptr;  // the snapshot the kernel samples
    TDib* target = nullptr;        // the work image it writes

    // Clip rectangle: first, end (exclusive) and last column; the same for rows.
    int32_t clipLeft = 0, clipEnd = 0, clipLastX = -1;
    int32_t clipTop = 0, clipEndY = 0, clipLastY = -1;

    // Mirror span (first and last column and row, inclusive) and its periods.
    float spanLeft = 0.0f, spanLastX = 0.0f, spanTop = 0.0f, spanLastY = 0.0f;
    int32_t spanWidth = 0, spanHeight = 0;
    bool wrapX = false, wrapY = false;

    uint8_t bgBlue = 0, bgGreen = 0, bgRed = 0;

    // Brush kernels sample a square brush picture of side brushSide with its mask levels
    // (rows bottom-up like the picture) instead of the snapshot.
    const TDib* brush = nullptr;
    const uint8_t* brushMask = nullptr;
    int32_t brushSide = 0;
    // A brush sample below the first level counts as outside; from the second on it is taken
    // without blending.
    int32_t brushMinLevel = 3;
    int32_t brushFullLevel = 255;

    const float* subX = nullptr;   // nine sub-sample offsets
    const float* subY = nullptr;
    const float* recip = nullptr;  // recip[n] = 1/n for n = 1..9, recip[0] = 1
    int32_t threshold = 30;        // largest channel-difference sum of agreeing samples
};

// Columns [left, end) and rows [top, endY) that a kernel recomputes.
struct TFootprint {
    int32_t left = 0, end = 0, top = 0, endY = 0;
};

// Intersects a footprint with a rectangle given by its first and end (exclusive) values.
TFootprint ClipFootprint(TFootprint fp, int32_t left, int32_t end, int32_t top, int32_t endY);

enum class TSampleKind : uint8_t {
    Source,  // (sx, sy) is a position in the snapshot
    Brush,   // (sx, sy) is a position in the brush picture
    Own,     // outside the tool's area: the pixel's own colour, counted as outside
    Skip,    // not counted at all
    Colour,  // the mapping made the sample's colour itself (`colour`); counted as inside
};

struct TSample {
    float sx = 0.0f;
    float sy = 0.0f;
    TSampleKind kind = TSampleKind::Source;
    // Kernels whose area fades into the unchanged picture mark the samples of the fade band;
    // when the last sample of a pixel is marked, the result is blended with the own colour by
    // `fade` (1 = the result alone).
    // A fade factor outside 0..1 (samples just beyond the band) is kept; the blended channels
    // are clamped to 0..255.
    bool fading = false;
    float fade = 1.0f;
    TColour colour{};  // the sample's colour for TSampleKind::Colour
};

// A mapped coordinate farther than this from the origin is no position for the kernels' own
// tests: it could not be truncated to an integer safely, and no picture is that large. (The
// source lookups apply the shared sampler's far rule.)
inline constexpr float kFarCoordinate = 1.0e9f;

// Reflects v into [first, last] (the mirror span of one axis, period = last - first + 1).
float ReflectOnSpan(float v, float first, float last, int32_t period);

// Bilinear colour of the snapshot at (sx, sy), with mirror wrap or the background colour for
// positions outside the clip rectangle; never reads outside the picture. `background`, when
// given, tells whether the background colour was taken.
TColour LookupSource(const TWarpFrame& f, float sx, float sy, bool* background = nullptr);

// Bilinear colour of the snapshot at (sx, sy) without the clip test: the neighbour tests stop
// at the clip's last column and row; a position off the picture takes the background colour.
TColour BilinearSource(const TWarpFrame& f, float sx, float sy);

// The snapshot as RunWarpKernel reads it: a position whose four bilinear neighbours all lie
// inside the clip rectangle, the picture and (with mirror wrap) the span needs neither the mirror
// nor a neighbour test, so it is blended here inline; any other position takes LookupSource.
// Both give the same bytes.
// How eight or sixteen interior samples at once are blended: as groups of four lanes, or on the
// widest lanes the processor has (warp_lanes.h). Both give the same bytes.
enum class TReadLanes : uint8_t { Four, Wide };

// The picture and the interior window as the wide reads take them.
using TInteriorCells = platform::lanes::TWarpCells;

class TSourceReader {
public:
    // `wideLanes`: eight interior samples at once take the widest blend the processor has.
    explicit TSourceReader(const TWarpFrame& f, bool wideLanes = true)
        : TSourceReader(f, wideLanes ? WidestReadLanes() : TReadLanes::Four)
    {
    }
    // `lanes`: the blend of eight samples at once; one the processor lacks takes the next
    // narrower one it has.
    TSourceReader(const TWarpFrame& f, TReadLanes lanes);
    // True where the lanes the reads dispatch to take more than one float at once.
    static bool HasWideReadLanes();
    // True where the blend can be taken (the lanes Four always are).
    static bool HasReadLanes(TReadLanes lanes);
    static TReadLanes WidestReadLanes();
    TReadLanes ReadLanes() const { return lanes_; }
    // Whether the wide reads take the vector layer's hand-written sixteen lanes.
    bool HandLanes() const { return handLanes_; }
    // The cells of interior samples as the wide reads take them.
    TInteriorCells Cells() const { return {pixels_, stride_, lastRow_, loX_, hiX_, loY_, hiY_}; }
    TColour operator()(float sx, float sy) const
    {
        if (sx >= loX_ && sx < hiX_ && sy >= loY_ && sy < hiY_)
            return Interior(sx, sy);
        return Edge(sx, sy);
    }
    // The same colour as B, G, R, 0 lanes.
    dib_sampler::TInt4 Lanes(float sx, float sy) const
    {
        if (sx >= loX_ && sx < hiX_ && sy >= loY_ && sy < hiY_)
            return InteriorLanes(sx, sy);
        const TColour c = Edge(sx, sy);
        return dib_sampler::TInt4{c.b, c.g, c.r, 0};
    }
    // The colours of four source samples at once, as Lanes answers each (positions in lanes), as
    // one vector per channel, sample k in lane k.
    void FourChannels(dib_sampler::TFloat4 sx, dib_sampler::TFloat4 sy, dib_sampler::TInt4& b, dib_sampler::TInt4& g,
                      dib_sampler::TInt4& r) const;
    // FourChannels of two groups of four samples (sx[h], sy[h] into b[h], g[h], r[h]).
    void EightChannels(const dib_sampler::TFloat4 (&sx)[2], const dib_sampler::TFloat4 (&sy)[2],
                       dib_sampler::TInt4 (&b)[2], dib_sampler::TInt4 (&g)[2], dib_sampler::TInt4 (&r)[2]) const;
    // FourChannels of four groups of four samples (sx[h], sy[h] into b[h], g[h], r[h]): on the wide
    // lanes all sixteen at once where all lie in the interior window, otherwise as two calls of
    // EightChannels.
    void SixteenChannels(const dib_sampler::TFloat4 (&sx)[4], const dib_sampler::TFloat4 (&sy)[4],
                         dib_sampler::TInt4 (&b)[4], dib_sampler::TInt4 (&g)[4], dib_sampler::TInt4 (&r)[4]) const;

private:
    bool AllInterior(dib_sampler::TFloat4 sx, dib_sampler::TFloat4 sy) const
    {
        const dib_sampler::TInt4 inside = (sx >= loX_) & (sx < hiX_) & (sy >= loY_) & (sy < hiY_);
        return (inside[0] & inside[1] & inside[2] & inside[3]) != 0;
    }

    TColour Interior(float sx, float sy) const;
    // LookupSource of a position off the interior window. A mirrored position that reflects into
    // the window reads the same cell as LookupSource does, so it takes the interior blend.
    TColour Edge(float sx, float sy) const;
    // Edge's reflection of four positions: true, with the reflected positions, when all four
    // reflect into the window; otherwise false and the positions are kept.
    bool ReflectIntoInterior(dib_sampler::TFloat4& sx, dib_sampler::TFloat4& sy) const;
    dib_sampler::TInt4 InteriorLanes(float sx, float sy) const;

    const TWarpFrame* frame_;
    const uint8_t* pixels_ = nullptr;
    int64_t stride_ = 0;
    int32_t lastRow_ = 0;
    // Positions in [loX, hiX) x [loY, hiY) are interior (an empty window when lo >= hi).
    float loX_ = 0.0f, hiX_ = 0.0f, loY_ = 0.0f, hiY_ = 0.0f;
    TReadLanes lanes_ = TReadLanes::Four;
    bool handLanes_ = false;
};

// Brush form: false when (sx, sy) lies off the brush or on a mask level below the frame's first
// level (the sample then takes the own colour); otherwise the brush colour blended with `own` by
// the mask level.
bool LookupBrush(const TWarpFrame& f, float sx, float sy, const TColour& own, TColour& out);

// The sums of one pixel's samples with the adaptive early stop: while at most five samples are
// counted and they all agree within the threshold, up to four of them are kept for comparison;
// after the fifth sample index without a disagreement the pixel needs no more samples.
class TAdaptiveSum {
public:
    TAdaptiveSum(bool quality, int32_t threshold) : quality_(quality), threshold_(threshold) {}
    // Counts a sample of sample index k; true when the pixel needs no more samples.
    bool Add(const TColour& c, int k);
    // Counts the first five samples of a pixel of quality at once, all counted: samples 0..3 as
    // one vector per channel (sample k in lane k), sample 4 as B, G, R, 0 lanes. The same as
    // adding them one by one: true when they all agree, so that the pixel needs no more.
    bool AddFirstFive(const dib_sampler::TInt4& b, const dib_sampler::TInt4& g, const dib_sampler::TInt4& r,
                      const dib_sampler::TInt4& fifth);
    // The same with the comparison already made: `apart` is AnyOfFiveApart of the five.
    bool AddFirstFive(const dib_sampler::TInt4& b, const dib_sampler::TInt4& g, const dib_sampler::TInt4& r,
                      const dib_sampler::TInt4& fifth, bool apart);
    // True when samples added from now on are no longer compared.
    bool Settled() const { return differs_ || count >= kMaxComparedSamples; }
    // Counts n samples whose colours sum to `total` (B, G, R, 0 lanes), once Settled.
    void AddCompared(const dib_sampler::TInt4& total, int n)
    {
        sumB += total[0];
        sumG += total[1];
        sumR += total[2];
        count += n;
    }
    int32_t count = 0;
    int32_t sumB = 0, sumG = 0, sumR = 0;

private:
    static constexpr int kMaxRefs = 4;
    static constexpr int kEarlyStopIndex = 4;
    static constexpr int kMaxComparedSamples = 5;
    bool quality_;
    int32_t threshold_;
    bool differs_ = false;
    TColour refs_[kMaxRefs];
    int refCount_ = 0;
};

// Runs the kernel's mapping over the footprint (clipped to the target picture).
// `map(sx, sy)` answers a TSample for the sample position (sx, sy) in frame pixels;
// `written(x, y)`, when given, is told of every pixel the run writes.
template <class MapFn>
void RunWarpKernel(const TWarpFrame& f, TFootprint fp, bool quality, MapFn&& map);
template <class MapFn, class WrittenFn>
void RunWarpKernel(const TWarpFrame& f, TFootprint fp, bool quality, MapFn&& map, WrittenFn&& written);

// ---------------------------------------------------------------------------------------------

inline int32_t ClampByte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A cell with all four neighbours: the tools' blend, read without neighbour tests, clamped to bytes.
inline dib_sampler::TInt4 TSourceReader::InteriorLanes(float sx, float sy) const
{
    const int32_t i = int32_t(sx);
    const int32_t j = int32_t(sy);
    const uint8_t* p00 = pixels_ + int64_t(lastRow_ - j) * stride_ + int64_t(i) * 3;
    // No clamp: an interior position has fractions in [0, 1), so every weight is at least 0 and
    // their sum stays within a few float steps of 1, and truncation keeps the blend in 0..255.
    return dib_sampler::BlendCellLanes(p00, stride_, true, true, sx - float(i), sy - float(j),
                                       dib_sampler::TEdgeBlend::ZeroFraction);
}

inline void TSourceReader::FourChannels(dib_sampler::TFloat4 sx, dib_sampler::TFloat4 sy, dib_sampler::TInt4& b,
                                        dib_sampler::TInt4& g, dib_sampler::TInt4& r) const
{
    using dib_sampler::TFloat4;
    using dib_sampler::TInt4;
    if (!AllInterior(sx, sy) && !ReflectIntoInterior(sx, sy)) {
        for (int k = 0; k < 4; ++k) {
            const TInt4 c = Lanes(sx[k], sy[k]);
            b[k] = c[0];
            g[k] = c[1];
            r[k] = c[2];
        }
        return;
    }
    const TInt4 i = __builtin_convertvector(sx, TInt4);
    const TInt4 j = __builtin_convertvector(sy, TInt4);
    const uint8_t* p00[4];
    for (int k = 0; k < 4; ++k)
        p00[k] = pixels_ + int64_t(lastRow_ - j[k]) * stride_ + int64_t(i[k]) * 3;
    // No clamp as InteriorLanes has: the fractions lie in [0, 1), so every term is at least 0, and
    // the weights sum to 1 within a few float roundings, so a channel stays below 256.
    dib_sampler::BlendFourCells(p00, stride_, sx - __builtin_convertvector(i, TFloat4),
                                sy - __builtin_convertvector(j, TFloat4), b, g, r);
}

inline TColour TSourceReader::Interior(float sx, float sy) const
{
    const dib_sampler::TInt4 t = InteriorLanes(sx, sy);
    return TColour{t[0], t[1], t[2]};
}

int32_t WarpTargetWidth(const TWarpFrame& f);
int32_t WarpTargetHeight(const TWarpFrame& f);
uint8_t* WarpTargetRow(const TWarpFrame& f, int32_t y);

inline bool TAdaptiveSum::Add(const TColour& c, int k)
{
    sumB += c.b;
    sumG += c.g;
    sumR += c.r;
    ++count;
    if (!quality_)
        return false;
    if (count <= kMaxComparedSamples && !differs_) {
        for (int i = 0; i < refCount_; ++i) {
            const int32_t d = std::abs(c.b - refs_[i].b) + std::abs(c.g - refs_[i].g) + std::abs(c.r - refs_[i].r);
            if (d > threshold_) {
                differs_ = true;
                break;
            }
        }
    }
    if (!differs_ && refCount_ < kMaxRefs)
        refs_[refCount_++] = c;
    return k == kEarlyStopIndex && !differs_;
}

// The sum of the four lanes.
inline int32_t LaneSum(const dib_sampler::TInt4& v)
{
    const dib_sampler::TInt4 pairs = v + __builtin_shufflevector(v, v, 2, 3, 0, 1);
    return pairs[0] + pairs[1];
}

// True when any two of five samples (samples 0..3 as one vector per channel, sample 4 as B, G, R,
// 0 lanes; every channel 0..255) differ by more than `threshold`, the sum of their channels'
// absolute differences.
inline bool AnyOfFiveApart(const dib_sampler::TInt4& b, const dib_sampler::TInt4& g, const dib_sampler::TInt4& r,
                           const dib_sampler::TInt4& fifth, int32_t threshold)
{
    using dib_sampler::TInt4;
    auto spread = [](const TInt4& v, const TInt4& w) {
        const TInt4 d = v - w;
        return d < 0 ? -d : d;
    };
    const TInt4 limit = {threshold, threshold, threshold, threshold};
    // Lane k compares sample k with sample k + 1, then k + 2 (the lanes wrap round, so every pair
    // of samples 0..3 is met), then with the fifth.
    const TInt4 b1 = __builtin_shufflevector(b, b, 1, 2, 3, 0), g1 = __builtin_shufflevector(g, g, 1, 2, 3, 0),
                r1 = __builtin_shufflevector(r, r, 1, 2, 3, 0);
    const TInt4 b2 = __builtin_shufflevector(b, b, 2, 3, 0, 1), g2 = __builtin_shufflevector(g, g, 2, 3, 0, 1),
                r2 = __builtin_shufflevector(r, r, 2, 3, 0, 1);
    const TInt4 b4 = {fifth[0], fifth[0], fifth[0], fifth[0]}, g4 = {fifth[1], fifth[1], fifth[1], fifth[1]},
                r4 = {fifth[2], fifth[2], fifth[2], fifth[2]};
    const TInt4 apart = (spread(b, b1) + spread(g, g1) + spread(r, r1) > limit) |
                        (spread(b, b2) + spread(g, g2) + spread(r, r2) > limit) |
                        (spread(b, b4) + spread(g, g4) + spread(r, r4) > limit);
    return (apart[0] | apart[1] | apart[2] | apart[3]) != 0;
}

// Lanes where two of five samples (one vector per channel each, b[k * stride] for sample k, a
// pixel a lane, every channel 0..255) differ by more than the threshold, the sum of their
// channels' absolute differences.
inline dib_sampler::TInt4 FiveApartLanes(const dib_sampler::TInt4* b, const dib_sampler::TInt4* g,
                                         const dib_sampler::TInt4* r, int stride, int32_t threshold)
{
    using dib_sampler::TInt4;
    constexpr int kFive = 5;
    auto spread = [](const TInt4& v, const TInt4& w) {
        const TInt4 d = v - w;
        return d < 0 ? -d : d;
    };
    TInt4 apart = {0, 0, 0, 0};
    for (int i = 0; i < kFive; ++i)
        for (int j = i + 1; j < kFive; ++j) {
            const int si = i * stride, sj = j * stride;
            apart |= spread(b[si], b[sj]) + spread(g[si], g[sj]) + spread(r[si], r[sj]) > threshold;
        }
    return apart;
}

// The averages of four pixels' sums (a pixel a lane), truncated as one pixel's are: a sum of at
// most nine bytes is exact in a float, and so in range.
inline dib_sampler::TInt4 AverageLanes(const dib_sampler::TInt4& sum, dib_sampler::TFloat4 recip)
{
    return __builtin_convertvector(__builtin_convertvector(sum, dib_sampler::TFloat4) * recip, dib_sampler::TInt4);
}
inline dib_sampler::TInt4 AverageLanes(const dib_sampler::TInt4& sum, float recip)
{
    return AverageLanes(sum, dib_sampler::TFloat4{recip, recip, recip, recip});
}

inline bool TAdaptiveSum::AddFirstFive(const dib_sampler::TInt4& b, const dib_sampler::TInt4& g,
                                       const dib_sampler::TInt4& r, const dib_sampler::TInt4& fifth)
{
    sumB += LaneSum(b) + fifth[0];
    sumG += LaneSum(g) + fifth[1];
    sumR += LaneSum(r) + fifth[2];
    count += 5;
    differs_ = differs_ || AnyOfFiveApart(b, g, r, fifth, threshold_);
    return !differs_;
}

inline bool TAdaptiveSum::AddFirstFive(const dib_sampler::TInt4& b, const dib_sampler::TInt4& g,
                                       const dib_sampler::TInt4& r, const dib_sampler::TInt4& fifth, bool apart)
{
    sumB += LaneSum(b) + fifth[0];
    sumG += LaneSum(g) + fifth[1];
    sumR += LaneSum(r) + fifth[2];
    count += 5;
    differs_ = differs_ || apart;
    return !differs_;
}

template <class MapFn>
void RunWarpKernel(const TWarpFrame& f, TFootprint fp, bool quality, MapFn&& map)
{
    RunWarpKernel(f, fp, quality, map, [](int32_t, int32_t) {});
}

// The colour a counted sample takes: `outside` rises for an own-colour sample.
template <class ReadSource>
inline TColour SampleColour(const TWarpFrame& f, const ReadSource& readSource, const TSample& s, const TColour& own,
                            int& outside)
{
    TColour c;
    if (s.kind == TSampleKind::Own) {
        c = own;
        ++outside;
    } else if (s.kind == TSampleKind::Colour) {
        c = s.colour;
    } else if (s.kind == TSampleKind::Brush) {
        if (!LookupBrush(f, s.sx, s.sy, own, c)) {
            c = own;
            ++outside;
        }
    } else {
        c = readSource(s.sx, s.sy);
    }
    return c;
}

// A mapping whose groups of samples are cheaper than single ones says so with a
// `static constexpr bool kMapsPixelsAhead = true;` and a MapBatch<kPixelsAhead>.
inline constexpr int kPixelsAhead = 8;
template <class MapFn>
inline constexpr bool kMapsAheadOf = requires { requires std::remove_cvref_t<MapFn>::kMapsPixelsAhead; };
// A mapping whose groups gain more from size says `static constexpr bool kMapsQualityAhead = true;`:
// the quality loop then maps the first five samples of the next kPixelsAhead pixels together.
template <class MapFn>
inline constexpr bool kMapsQualityAheadOf = requires { requires std::remove_cvref_t<MapFn>::kMapsQualityAhead; };

// The pixel loop of RunWarpKernel for one sample count, over a clipped footprint.
template <bool quality, class MapFn, class WrittenFn>
void RunWarpPixels(const TWarpFrame& f, TFootprint fp, MapFn&& map, WrittenFn&& written);

// The positions of four samples in lanes.
inline void SampleLanes(const TSample* s, dib_sampler::TFloat4& sx, dib_sampler::TFloat4& sy)
{
    sx = dib_sampler::TFloat4{s[0].sx, s[1].sx, s[2].sx, s[3].sx};
    sy = dib_sampler::TFloat4{s[0].sy, s[1].sy, s[2].sy, s[3].sy};
}

inline bool AllSource(const TSample* s, int n)
{
    bool all = true;
    for (int k = 0; k < n; ++k)
        all = all && s[k].kind == TSampleKind::Source;
    return all;
}

// A mapping's four-lane form may take what depends on the samples' rows alone once per row:
// `FourOnRow(sy)` answers it for rows sy in lanes, and `MapFour(row, sx, ox, oy)` maps with it as
// `MapFour(sx, sy, ox, oy)` does. For other mappings the row is sy itself.
template <class MapFn>
inline constexpr bool kMapsFourOnRows = requires(const std::remove_cvref_t<MapFn>& m, dib_sampler::TFloat4 v) {
    m.FourOnRow(v);
};

template <class MapFn>
auto FourOnRowOf(const MapFn& map, dib_sampler::TFloat4 sy)
{
    if constexpr (kMapsFourOnRows<MapFn>)
        return map.FourOnRow(sy);
    else
        return sy;
}

// A mapping with a four-lane form: `MapFour` answers false unless all four samples are plain
// source samples outside any fade band, mapped as the one-sample form maps each.
template <class MapFn>
inline constexpr bool kMapsFourOf = requires(const std::remove_cvref_t<MapFn>& m, dib_sampler::TFloat4 v,
                                             dib_sampler::TFloat4& o) {
    { m.MapFour(v, v, o, o) } -> std::same_as<bool>;
};

// A mapping may also map N groups of four lanes in one batch, as MapFour maps each group:
// `MapFours<N>(sx, sy, ox, oy)` with N vectors each, false where MapFour would answer false.
template <class MapFn, int N>
inline constexpr bool kMapsFoursOf = requires(const std::remove_cvref_t<MapFn>& m, const dib_sampler::TFloat4* v,
                                              dib_sampler::TFloat4* o) {
    { m.template MapFours<N>(v, v, o, o) } -> std::same_as<bool>;
};

// map.MapFours<N>, named through a template of its own so that a branch that a mapping without
// it discards is never looked into.
template <int N, class MapFn>
inline bool MapFoursWith(const MapFn& map, const dib_sampler::TFloat4* sx, const dib_sampler::TFloat4* sy,
                         dib_sampler::TFloat4* ox, dib_sampler::TFloat4* oy)
{
    return map.template MapFours<N>(sx, sy, ox, oy);
}

// Lane k of out[i] is lane i of v[k]: four lanes of four vectors turned about their diagonal.
inline void TransposeFour(const dib_sampler::TInt4 (&v)[4], dib_sampler::TInt4 (&out)[4])
{
    const dib_sampler::TInt4 lo01 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const dib_sampler::TInt4 lo23 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const dib_sampler::TInt4 hi01 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const dib_sampler::TInt4 hi23 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
}

// Lane p of the result is the sum of the four lanes of v[p].
inline dib_sampler::TInt4 LaneSumsOfFour(const dib_sampler::TInt4* v)
{
    using dib_sampler::TInt4;
    const TInt4 halves01 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5) + __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const TInt4 halves23 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5) + __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    return __builtin_shufflevector(halves01, halves23, 0, 1, 4, 5) + __builtin_shufflevector(halves01, halves23, 2, 3, 6, 7);
}

// Bit p set where lane p of the mask (every lane 0 or -1) is set.
inline uint32_t LaneBits(const dib_sampler::TInt4& mask)
{
    return uint32_t(mask[0] & 1) | uint32_t(mask[1] & 1) << 1 | uint32_t(mask[2] & 1) << 2 | uint32_t(mask[3] & 1) << 3;
}

// Lane p is -1 where bit p is set, else 0.
inline dib_sampler::TInt4 LaneMask(uint32_t bits)
{
    const int32_t b = int32_t(bits);
    return (dib_sampler::TInt4{1, 2, 4, 8} & b) != 0;
}

// The lowest n bits (n = 0..31).
inline uint32_t FirstBits(int n) { return (1u << n) - 1u; }

// Writes one pixel's B, G, R from the low three bytes of `bgr`.
inline void StorePixel(uint8_t* px, uint32_t bgr)
{
    px[0] = uint8_t(bgr);
    px[1] = uint8_t(bgr >> 8);
    px[2] = uint8_t(bgr >> 16);
}

// Writes four neighbouring pixels (B, G, R in the low three bytes of each lane) as twelve bytes,
// in two stores rather than twelve.
inline void StoreFourPixels(uint8_t* px, const dib_sampler::TInt4& bgr)
{
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t p0 = uint32_t(bgr[0]), p1 = uint32_t(bgr[1]), p2 = uint32_t(bgr[2]), p3 = uint32_t(bgr[3]);
        const uint64_t first = p0 | p1 << 24 | p2 << 48;
        const uint32_t last = uint32_t(p2 >> 16 | p3 << 8);
        std::memcpy(px, &first, sizeof first);
        std::memcpy(px + sizeof first, &last, sizeof last);
    } else {
        for (int p = 0; p < 4; ++p)
            StorePixel(px + 3 * p, uint32_t(bgr[p]));
    }
}

template <class MapFn, class Row>
bool MapFourOnRow(const MapFn& map, const Row& row, dib_sampler::TFloat4 sx, dib_sampler::TFloat4& ox,
                  dib_sampler::TFloat4& oy)
{
    if constexpr (kMapsFourOnRows<MapFn>)
        return map.MapFour(row, sx, ox, oy);
    else
        return map.MapFour(sx, row, ox, oy);
}

template <class MapFn, class WrittenFn>
void RunWarpKernel(const TWarpFrame& f, TFootprint fp, bool quality, MapFn&& map, WrittenFn&& written)
{
    if (!f.target || !f.source || !f.subX || !f.subY || !f.recip)
        return;
    fp = ClipFootprint(fp, 0, WarpTargetWidth(f), 0, WarpTargetHeight(f));
    // One loop for each sample count, so that the one-sample loop stays small.
    if (quality)
        RunWarpPixels<true>(f, fp, map, written);
    else
        RunWarpPixels<false>(f, fp, map, written);
}

template <bool quality, class MapFn, class WrittenFn>
void RunWarpPixels(const TWarpFrame& f, TFootprint fp, MapFn&& map, WrittenFn&& written)
{
    const TSourceReader readSource(f);
    // Kept in locals: the pixel stores could alias the frame's tables.
    constexpr int kSamples = 9;
    constexpr int kFirstSamples = 5;  // the samples before the adaptive stop can end a pixel
    float subX[kSamples], subY[kSamples];
    std::copy(f.subX, f.subX + kSamples, subX);
    std::copy(f.subY, f.subY + kSamples, subY);
    const int32_t threshold = f.threshold;
    static_assert(kSamples - kFirstSamples == 4, "the last samples are one group of four lanes");
    const dib_sampler::TFloat4 firstSubX = {subX[0], subX[1], subX[2], subX[3]};
    const dib_sampler::TFloat4 firstSubY = {subY[0], subY[1], subY[2], subY[3]};
    const dib_sampler::TFloat4 lastSubX = {subX[5], subX[6], subX[7], subX[8]};
    const dib_sampler::TFloat4 lastSubY = {subY[5], subY[6], subY[7], subY[8]};

    for (int32_t y = fp.top; y < fp.endY; ++y) {
        uint8_t* row = WarpTargetRow(f, y);
        const float py = float(y);
        // One sample a pixel: a mapping that asks for it maps the next pixels together (those
        // beyond the footprint's end are mapped and not used).
        TSample ahead[kPixelsAhead];
        auto mapAhead = [&](int32_t x0) {
            if constexpr (kMapsAheadOf<MapFn>) {
                float sx[kPixelsAhead], sy[kPixelsAhead];
                for (int k = 0; k < kPixelsAhead; ++k) {
                    sx[k] = float(x0 + k) + subX[0];
                    sy[k] = py + subY[0];
                }
                map.template MapBatch<kPixelsAhead>(sx, sy, ahead);
            }
        };
        // The first five samples of a group of pixels (from the column qualityAheadFrom on), for
        // a mapping that asks for it.
        TSample qualityAhead[kMapsQualityAheadOf<MapFn> ? kPixelsAhead * kFirstSamples : 1];
        int32_t qualityAheadFrom = fp.left - 1;
        // Per pixel of the group: whether its first five are plain source samples, read here
        // (aheadB..aheadFifth) and compared (aheadApart); and whether its samples 5..8, needed
        // where the five differ, were mapped with those of the group's other such pixels
        // (aheadLast), so that their sines and cosines go through one batch.
        constexpr int kGroup = kMapsQualityAheadOf<MapFn> ? kPixelsAhead : 1;
        bool aheadRead[kGroup], aheadApart[kGroup], aheadLastMapped[kGroup];
        dib_sampler::TInt4 aheadB[kGroup], aheadG[kGroup], aheadR[kGroup], aheadFifth[kGroup];
        TSample aheadLast[kGroup][kSamples - kFirstSamples];
        auto readQualityAhead = [&](int32_t x0) {
            if constexpr (kMapsQualityAheadOf<MapFn>) {
                constexpr int kLast = kSamples - kFirstSamples;
                int apartPixels[kGroup];
                int apartCount = 0;
                for (int p = 0; p < kGroup; ++p) {
                    const TSample* s = qualityAhead + p * kFirstSamples;
                    aheadRead[p] = x0 + p < fp.end && AllSource(s, kFirstSamples);
                    aheadApart[p] = false;
                    aheadLastMapped[p] = false;
                    if (!aheadRead[p])
                        continue;
                    dib_sampler::TFloat4 gx, gy;
                    SampleLanes(s, gx, gy);
                    readSource.FourChannels(gx, gy, aheadB[p], aheadG[p], aheadR[p]);
                    aheadFifth[p] = readSource.Lanes(s[4].sx, s[4].sy);
                    aheadApart[p] = AnyOfFiveApart(aheadB[p], aheadG[p], aheadR[p], aheadFifth[p], threshold);
                    if (aheadApart[p])
                        apartPixels[apartCount++] = p;
                }
                // Up to four pixels (sixteen samples) a batch; a shorter rest takes a shorter batch.
                constexpr int kBatchPixels = 4;
                float sx[kBatchPixels * kLast], sy[kBatchPixels * kLast];
                TSample out[kBatchPixels * kLast];
                for (int first = 0; first < apartCount; first += kBatchPixels) {
                    const int n = std::min(kBatchPixels, apartCount - first);
                    for (int i = 0; i < n; ++i)
                        for (int k = 0; k < kLast; ++k) {
                            sx[i * kLast + k] = float(x0 + apartPixels[first + i]) + subX[kFirstSamples + k];
                            sy[i * kLast + k] = py + subY[kFirstSamples + k];
                        }
                    switch (n) {
                    case 1: map.template MapBatch<kLast>(sx, sy, out); break;
                    case 2: map.template MapBatch<2 * kLast>(sx, sy, out); break;
                    case 3: map.template MapBatch<3 * kLast>(sx, sy, out); break;
                    default: map.template MapBatch<4 * kLast>(sx, sy, out); break;
                    }
                    for (int i = 0; i < n; ++i) {
                        const int p = apartPixels[first + i];
                        std::copy_n(out + i * kLast, kLast, aheadLast[p]);
                        aheadLastMapped[p] = true;
                    }
                }
            } else {
                (void)x0;
            }
        };
        auto mapQualityAhead = [&](int32_t x0) {
            if constexpr (kMapsQualityAheadOf<MapFn>) {
                constexpr int kAhead = kPixelsAhead * kFirstSamples;
                float sx[kAhead], sy[kAhead];
                for (int p = 0; p < kPixelsAhead; ++p)
                    for (int k = 0; k < kFirstSamples; ++k) {
                        sx[p * kFirstSamples + k] = float(x0 + p) + subX[k];
                        sy[p * kFirstSamples + k] = py + subY[k];
                    }
                map.template MapBatch<kAhead>(sx, sy, qualityAhead);
                readQualityAhead(x0);
            }
        };
        // The rows of samples 0..3 and 5..8, for a mapping's four-lane form.
        const auto firstRow = FourOnRowOf(map, py + firstSubY);
        const auto lastRow = FourOnRowOf(map, py + lastSubY);
        // With a four-lane form, quality pixels go in quads: sample k of four neighbouring pixels
        // lies on one row, so one lane call maps it for all four, and the fifth sample, mapped
        // alone per pixel otherwise, costs a quarter of a call. The quad's first five colours
        // are kept per pixel (samples 0..3 as one vector per channel, sample 4 as B, G, R, 0).
        using TRow = decltype(FourOnRowOf(map, firstSubY));
        TRow quadRows[kFirstSamples];
        if constexpr (quality && kMapsFourOf<MapFn>)
            for (int k = 0; k < kFirstSamples; ++k)
                quadRows[k] = FourOnRowOf(map, dib_sampler::TFloat4{0.0f, 0.0f, 0.0f, 0.0f} + (py + subY[k]));
        // A mapping that maps groups of four in batches takes two quads at once (eight pixels),
        // so that the batch fills the widest lanes; a quad whose batch answers false goes alone.
        constexpr int kQuads = kMapsFoursOf<MapFn, 2 * kFirstSamples> ? 2 : 1;
        constexpr int kQuadPixels = 4 * kQuads;
        constexpr uint32_t kQuadBits = 0xF;  // a quad's four pixels in a mask of the group
        bool quadMapped[kQuads] = {};
        // Per quad, its first five colours: sample k of the quad's pixels in quadB[q][k] (and G,
        // R), a pixel a lane.
        dib_sampler::TInt4 quadB[kQuads][kFirstSamples], quadG[kQuads][kFirstSamples], quadR[kQuads][kFirstSamples];
        // Per quad pixel whose first five differ: its samples 5..8 in lanes, one vector per channel,
        // mapped and read for all such pixels of the quads at once.
        dib_sampler::TInt4 quadLastB[kQuadPixels], quadLastG[kQuadPixels], quadLastR[kQuadPixels];
        // Bit p set: pixel p of the quads' group is left to the pixel loop below; the quads wrote
        // the group's other pixels in the footprint.
        uint32_t quadPending = 0;
        // Maps and reads samples 5..8 of the quads' pixels listed in `pixels` (n of them, columns
        // x0 + pixels[i]); false when a lane call answers false, and those pixels then go one by one.
        auto mapQuadLast = [&](int32_t x0, const int (&pixels)[kQuadPixels], int n) {
            if constexpr (kMapsFourOf<MapFn>) {
                using dib_sampler::TFloat4;
                using dib_sampler::TInt4;
                TFloat4 sx[kQuadPixels], sy[kQuadPixels], ox[kQuadPixels], oy[kQuadPixels];
                for (int i = 0; i < n; ++i) {
                    sx[i] = float(x0 + pixels[i]) + lastSubX;
                    sy[i] = py + lastSubY;
                }
                bool mapped = true;
                auto mapSome = [&]<int N>() {
                    if constexpr (kMapsFoursOf<MapFn, N>) {
                        mapped = MapFoursWith<N>(map, sx, sy, ox, oy);
                    } else {
                        for (int i = 0; i < N && mapped; ++i)
                            mapped = MapFourOnRow(map, lastRow, sx[i], ox[i], oy[i]);
                    }
                };
                switch (n) {
                case 1: mapped = MapFourOnRow(map, lastRow, sx[0], ox[0], oy[0]); break;
                case 2: mapSome.template operator()<2>(); break;
                case 3: mapSome.template operator()<3>(); break;
                case 4: mapSome.template operator()<4>(); break;
                default:
                    if constexpr (kQuadPixels == 8) {
                        switch (n) {
                        case 5: mapSome.template operator()<5>(); break;
                        case 6: mapSome.template operator()<6>(); break;
                        case 7: mapSome.template operator()<7>(); break;
                        default: mapSome.template operator()<8>(); break;
                        }
                    }
                    break;
                }
                if (!mapped)
                    return false;
                int i = 0;
                for (; i + 4 <= n; i += 4) {
                    TInt4 fourB[4], fourG[4], fourR[4];
                    readSource.SixteenChannels({ox[i], ox[i + 1], ox[i + 2], ox[i + 3]},
                                               {oy[i], oy[i + 1], oy[i + 2], oy[i + 3]}, fourB, fourG, fourR);
                    for (int h = 0; h < 4; ++h) {
                        quadLastB[pixels[i + h]] = fourB[h];
                        quadLastG[pixels[i + h]] = fourG[h];
                        quadLastR[pixels[i + h]] = fourR[h];
                    }
                }
                for (; i + 2 <= n; i += 2) {
                    TInt4 pairB[2], pairG[2], pairR[2];
                    readSource.EightChannels({ox[i], ox[i + 1]}, {oy[i], oy[i + 1]}, pairB, pairG, pairR);
                    for (int h = 0; h < 2; ++h) {
                        quadLastB[pixels[i + h]] = pairB[h];
                        quadLastG[pixels[i + h]] = pairG[h];
                        quadLastR[pixels[i + h]] = pairR[h];
                    }
                }
                if (i < n) {
                    const int p = pixels[i];
                    readSource.FourChannels(ox[i], oy[i], quadLastB[p], quadLastG[p], quadLastR[p]);
                }
                return true;
            } else {
                (void)x0, (void)pixels, (void)n;
                return false;
            }
        };
        // Maps the first five samples of the quad of pixels x0..x0 + 3 into ox, oy (one vector per
        // sample); false when a lane call answers false.
        auto mapOneQuad = [&](int32_t x0, dib_sampler::TFloat4* ox, dib_sampler::TFloat4* oy) {
            if constexpr (kMapsFourOf<MapFn>) {
                using dib_sampler::TFloat4;
                const TFloat4 columns = {float(x0), float(x0 + 1), float(x0 + 2), float(x0 + 3)};
                if constexpr (kMapsFoursOf<MapFn, kFirstSamples>) {
                    // A mapping that takes the five groups in one batch is not asked for rows.
                    TFloat4 sx[kFirstSamples], sy[kFirstSamples];
                    for (int k = 0; k < kFirstSamples; ++k) {
                        sx[k] = columns + subX[k];
                        sy[k] = TFloat4{0.0f, 0.0f, 0.0f, 0.0f} + (py + subY[k]);
                    }
                    return MapFoursWith<kFirstSamples>(map, sx, sy, ox, oy);
                } else {
                    for (int k = 0; k < kFirstSamples; ++k)
                        if (!MapFourOnRow(map, quadRows[k], columns + subX[k], ox[k], oy[k]))
                            return false;
                    return true;
                }
            } else {
                (void)x0, (void)ox, (void)oy;
                return false;
            }
        };
        // Maps and reads the first five samples of pixels x0..x0 + kQuadPixels - 1 (those beyond the
        // footprint's end are mapped and not used), each quad's success in quadMapped.
        auto mapQuads = [&](int32_t x0) -> uint32_t {
            if constexpr (kMapsFourOf<MapFn>) {
                using dib_sampler::TFloat4;
                using dib_sampler::TInt4;
                TFloat4 ox[kQuads][kFirstSamples], oy[kQuads][kFirstSamples];
                bool together = false;
                if constexpr (kQuads == 2) {
                    TFloat4 sx[kQuads][kFirstSamples], sy[kQuads][kFirstSamples];
                    for (int q = 0; q < kQuads; ++q) {
                        const float left = float(x0 + 4 * q);
                        const TFloat4 columns = {left, left + 1.0f, left + 2.0f, left + 3.0f};
                        for (int k = 0; k < kFirstSamples; ++k) {
                            sx[q][k] = columns + subX[k];
                            sy[q][k] = TFloat4{0.0f, 0.0f, 0.0f, 0.0f} + (py + subY[k]);
                        }
                    }
                    together = MapFoursWith<kQuads * kFirstSamples>(map, sx[0], sy[0], ox[0], oy[0]);
                }
                if constexpr (kQuads == 2) {
                    // Sample 4 of both quads in one read of eight.
                    if (together) {
                        TInt4 pairB[2], pairG[2], pairR[2];
                        readSource.EightChannels({ox[0][4], ox[1][4]}, {oy[0][4], oy[1][4]}, pairB, pairG, pairR);
                        for (int q = 0; q < kQuads; ++q) {
                            quadB[q][4] = pairB[q];
                            quadG[q][4] = pairG[q];
                            quadR[q][4] = pairR[q];
                        }
                    }
                }
                uint32_t mappedPixels = 0, apartPixels = 0;  // bit p: pixel x0 + p
                for (int q = 0; q < kQuads; ++q) {
                    const int32_t left = x0 + 4 * q;
                    quadMapped[q] = together || mapOneQuad(left, ox[q], oy[q]);
                    if (!quadMapped[q])
                        continue;
                    TInt4(&b)[kFirstSamples] = quadB[q];
                    TInt4(&g)[kFirstSamples] = quadG[q];
                    TInt4(&r)[kFirstSamples] = quadR[q];
                    TInt4 fourB[4], fourG[4], fourR[4];
                    readSource.SixteenChannels({ox[q][0], ox[q][1], ox[q][2], ox[q][3]},
                                               {oy[q][0], oy[q][1], oy[q][2], oy[q][3]}, fourB, fourG, fourR);
                    std::copy_n(fourB, 4, b);
                    std::copy_n(fourG, 4, g);
                    std::copy_n(fourR, 4, r);
                    if (!together)
                        readSource.FourChannels(ox[q][4], oy[q][4], b[4], g[4], r[4]);
                    mappedPixels |= kQuadBits << (4 * q);
                    apartPixels |= LaneBits(FiveApartLanes(b, g, r, 1, threshold)) << (4 * q);
                }
                const uint32_t inFootprint = FirstBits(std::min(kQuadPixels, int(fp.end - x0)));
                apartPixels &= inFootprint;
                // The pixels whose first five differ need samples 5..8: those of the quads go
                // through one batch and their reads two at a time.
                int apartList[kQuadPixels];
                int apartCount = 0;
                for (uint32_t bits = apartPixels; bits != 0; bits &= bits - 1)
                    apartList[apartCount++] = std::countr_zero(bits);
                const uint32_t ninePixels =
                    apartCount > 0 && mapQuadLast(x0, apartList, apartCount) ? apartPixels : 0u;
                const uint32_t donePixels = mappedPixels & inFootprint & ~(apartPixels & ~ninePixels);
                // Every pixel of a quad is a plain source pixel of five or nine samples: its sums
                // and averages are taken a pixel a lane, and its bytes stored from the lanes.
                const float five = f.recip[kFirstSamples], nine = f.recip[kSamples];
                const TFloat4 fiveRecip = {five, five, five, five}, nineRecip = {nine, nine, nine, nine};
                for (int q = 0; q < kQuads; ++q) {
                    const uint32_t done = donePixels >> (4 * q) & kQuadBits;
                    if (done == 0)
                        continue;
                    TInt4 sumB = quadB[q][0] + quadB[q][1] + quadB[q][2] + quadB[q][3] + quadB[q][4];
                    TInt4 sumG = quadG[q][0] + quadG[q][1] + quadG[q][2] + quadG[q][3] + quadG[q][4];
                    TInt4 sumR = quadR[q][0] + quadR[q][1] + quadR[q][2] + quadR[q][3] + quadR[q][4];
                    TFloat4 recip = fiveRecip;
                    const uint32_t ofNine = ninePixels >> (4 * q) & kQuadBits;
                    if (ofNine != 0) {
                        // The quad's pixels of five samples add nothing: their lanes are cleared.
                        for (uint32_t bits = kQuadBits & ~ofNine; bits != 0; bits &= bits - 1) {
                            const int p = 4 * q + std::countr_zero(bits);
                            quadLastB[p] = quadLastG[p] = quadLastR[p] = TInt4{0, 0, 0, 0};
                        }
                        sumB += LaneSumsOfFour(quadLastB + 4 * q);
                        sumG += LaneSumsOfFour(quadLastG + 4 * q);
                        sumR += LaneSumsOfFour(quadLastR + 4 * q);
                        recip = LaneMask(ofNine) ? nineRecip : fiveRecip;
                    }
                    const TInt4 bgr = AverageLanes(sumB, recip) | AverageLanes(sumG, recip) << 8 |
                                      AverageLanes(sumR, recip) << 16;
                    uint8_t* px = row + int64_t(x0 + 4 * q) * 3;
                    if (done == kQuadBits) {
                        StoreFourPixels(px, bgr);
                    } else {
                        for (uint32_t bits = done; bits != 0; bits &= bits - 1) {
                            const int p = std::countr_zero(bits);
                            StorePixel(px + 3 * p, uint32_t(bgr[p]));
                        }
                    }
                }
                for (uint32_t bits = donePixels; bits != 0; bits &= bits - 1)
                    written(x0 + std::countr_zero(bits), y);
                return inFootprint & ~donePixels;
            } else {
                (void)x0;
                return 0;
            }
        };
        for (int32_t x = fp.left; x < fp.end; ++x) {
            if constexpr (quality && kMapsFourOf<MapFn>) {
                // The quads take a group of pixels at once; the loop sees only those they left.
                const int32_t slot = (x - fp.left) % kQuadPixels;
                if (slot == 0) {
                    quadPending = mapQuads(x);
                    if (quadPending == 0) {
                        x += kQuadPixels - 1;
                        continue;
                    }
                }
                if ((quadPending >> slot & 1u) == 0)
                    continue;
            }
            uint8_t* px = row + int64_t(x) * 3;
            const TColour own{px[0], px[1], px[2]};
            const float pxf = float(x);

            TAdaptiveSum sum(quality, threshold);
            int outside = 0;
            bool lastFading = false;
            float lastFade = 1.0f;
            // Counts the mapped samples `s` of indices [first, end) in order; true once the
            // pixel needs no more.
            auto countSamples = [&](const TSample* s, int first, int end) {
                for (int k = first; k < end; ++k) {
                    const TSample& sample = s[k - first];
                    if (sample.kind == TSampleKind::Skip)
                        continue;
                    lastFading = sample.fading;
                    lastFade = sample.fade;
                    if (sum.Add(SampleColour(f, readSource, sample, own, outside), k))
                        return true;
                }
                return false;
            };
            // The mappings of a group are independent of one another and taken first, so that
            // their long arithmetic overlaps.
            auto mapSamples = [&](TSample* s, int first, int end) {
                for (int k = first; k < end; ++k)
                    s[k - first] = map(pxf + subX[k], py + subY[k]);
            };
            // A mapping that can take a group at once does.
            auto mapGroup = [&]<int N>(TSample* s, int first) {
                if constexpr (requires { map.template MapBatch<N>(subX, subY, s); }) {
                    float sx[N], sy[N];
                    for (int k = 0; k < N; ++k) {
                        sx[k] = pxf + subX[first + k];
                        sy[k] = py + subY[first + k];
                    }
                    map.template MapBatch<N>(sx, sy, s);
                } else {
                    mapSamples(s, first, first + N);
                }
            };
            // A mapping with a four-lane form maps samples 0..3 and 5..8 in lanes. The pixel takes
            // this way when those are plain source samples (the form answers false otherwise) and
            // so is sample 4: the same bytes as the group mapping below, with fewer steps.
            // Samples 5..8 of a pixel whose first five were counted in lanes.
            auto lastFourAfterLanes = [&]() {
                dib_sampler::TFloat4 gx, gy;
                bool mapped = false;
                if constexpr (kMapsFourOf<MapFn>)
                    mapped = MapFourOnRow(map, lastRow, pxf + lastSubX, gx, gy);
                if (mapped) {
                    dib_sampler::TInt4 b, g, r;
                    readSource.FourChannels(gx, gy, b, g, r);
                    sum.AddCompared(dib_sampler::TInt4{LaneSum(b), LaneSum(g), LaneSum(r), 0},
                                    kSamples - kFirstSamples);
                } else {
                    TSample s[kSamples - kFirstSamples];
                    mapGroup.template operator()<kSamples - kFirstSamples>(s, kFirstSamples);
                    countSamples(s, kFirstSamples, kSamples);
                }
            };
            auto laneQuality = [&]() {
                if constexpr (kMapsFourOf<MapFn>) {
                    const int32_t slot = (x - fp.left) % kQuadPixels;
                    if (quadMapped[slot / 4]) {
                        // A differing pixel whose samples 5..8 went unmapped there takes them here.
                        const int q = slot / 4, p = slot % 4;
                        using dib_sampler::TInt4;
                        auto pixelOf = [&](const TInt4(&v)[kFirstSamples]) {
                            return TInt4{v[0][p], v[1][p], v[2][p], v[3][p]};
                        };
                        const TInt4 fifth = {quadB[q][4][p], quadG[q][4][p], quadR[q][4][p], 0};
                        sum.AddFirstFive(pixelOf(quadB[q]), pixelOf(quadG[q]), pixelOf(quadR[q]), fifth, true);
                        lastFourAfterLanes();
                        return true;
                    }
                    dib_sampler::TFloat4 gx, gy;
                    if (!MapFourOnRow(map, firstRow, pxf + firstSubX, gx, gy))
                        return false;
                    const TSample s4 = map(pxf + subX[4], py + subY[4]);
                    if (s4.kind != TSampleKind::Source || s4.fading)
                        return false;
                    dib_sampler::TInt4 b, g, r;
                    readSource.FourChannels(gx, gy, b, g, r);
                    if (!sum.AddFirstFive(b, g, r, readSource.Lanes(s4.sx, s4.sy)))
                        lastFourAfterLanes();
                    return true;
                } else {
                    return false;
                }
            };
            if constexpr (!quality) {
                TSample s[kFirstSamples];
                if constexpr (kMapsAheadOf<MapFn>) {
                    const int32_t slot = (x - fp.left) % kPixelsAhead;
                    if (slot == 0)
                        mapAhead(x);
                    s[0] = ahead[slot];
                } else {
                    mapSamples(s, 0, 1);
                }
                countSamples(s, 0, 1);
            } else if (!laneQuality()) {
                // Built only here: the lane paths need no samples, and these cost a store each.
                TSample s[kFirstSamples];
                int aheadSlot = -1;  // the pixel's place in the quality group, when it has one
                if constexpr (kMapsQualityAheadOf<MapFn>) {
                    // A group is mapped when its first pixel that needs it comes (the pixels before
                    // may have taken the lane form).
                    const int32_t slot = (x - fp.left) % kPixelsAhead;
                    if (x - slot != qualityAheadFrom) {
                        qualityAheadFrom = x - slot;
                        mapQualityAhead(qualityAheadFrom);
                    }
                    std::copy_n(qualityAhead + slot * kFirstSamples, kFirstSamples, s);
                    aheadSlot = slot;
                } else {
                    mapGroup.template operator()<kFirstSamples>(s, 0);
                }
                bool stop;
                if (aheadSlot >= 0 && aheadRead[aheadSlot]) {
                    // Read and compared with the group.
                    lastFading = s[kFirstSamples - 1].fading;
                    lastFade = s[kFirstSamples - 1].fade;
                    stop = sum.AddFirstFive(aheadB[aheadSlot], aheadG[aheadSlot], aheadR[aheadSlot],
                                            aheadFifth[aheadSlot], aheadApart[aheadSlot]);
                } else if (AllSource(s, kFirstSamples)) {
                    // The usual pixel: five source positions, read and compared at once.
                    dib_sampler::TFloat4 gx, gy;
                    SampleLanes(s, gx, gy);
                    dib_sampler::TInt4 b, g, r;
                    readSource.FourChannels(gx, gy, b, g, r);
                    lastFading = s[kFirstSamples - 1].fading;
                    lastFade = s[kFirstSamples - 1].fade;
                    stop = sum.AddFirstFive(b, g, r, readSource.Lanes(s[4].sx, s[4].sy));
                } else {
                    stop = countSamples(s, 0, kFirstSamples);
                }
                if (!stop) {
                    constexpr int kLastSamples = kSamples - kFirstSamples;
                    if (aheadSlot >= 0 && aheadLastMapped[aheadSlot])
                        std::copy_n(aheadLast[aheadSlot], kLastSamples, s);
                    else
                        mapGroup.template operator()<kLastSamples>(s, kFirstSamples);
                    if (sum.Settled() && AllSource(s, kLastSamples)) {
                        // No more comparisons: the four colours are only summed.
                        dib_sampler::TFloat4 gx, gy;
                        SampleLanes(s, gx, gy);
                        dib_sampler::TInt4 b, g, r;
                        readSource.FourChannels(gx, gy, b, g, r);
                        lastFading = s[kLastSamples - 1].fading;
                        lastFade = s[kLastSamples - 1].fade;
                        sum.AddCompared(dib_sampler::TInt4{LaneSum(b), LaneSum(g), LaneSum(r), 0}, kLastSamples);
                    } else {
                        countSamples(s, kFirstSamples, kSamples);
                    }
                }
            }

            const int n = sum.count;
            if (n <= outside)
                continue;  // nothing but own colour: the pixel keeps its colour
            int32_t b = sum.sumB, g = sum.sumG, r = sum.sumR;
            if (n > 1) {
                const float w = f.recip[n];
                b = int32_t(float(sum.sumB) * w);
                g = int32_t(float(sum.sumG) * w);
                r = int32_t(float(sum.sumR) * w);
            }
            if (lastFading) {
                const float keep = 1.0f - lastFade;
                b = ClampByte(int32_t(float(own.b) * keep + float(b) * lastFade));
                g = ClampByte(int32_t(float(own.g) * keep + float(g) * lastFade));
                r = ClampByte(int32_t(float(own.r) * keep + float(r) * lastFade));
            }
            px[0] = uint8_t(b);
            px[1] = uint8_t(g);
            px[2] = uint8_t(r);
            written(x, y);
        }
    }
}
