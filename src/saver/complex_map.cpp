#include "saver/complex_map.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/dib_sampler.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/options_format.h"
#include "engine/shared_ctx.h"
#include "platform/parallel_rows.h"
#include "saver/layer_sampling.h"
#include "saver/saver_host.h"
#include "saver/tiles.h"

namespace complex_map {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kTinyDenominator = 0.000001f;
constexpr float kTinyModulusSquare = 0.001f;  // e^(1/z) keeps 1/z finite near 0

// Transcendentals in double on single-precision arguments, rounded back to single precision.
float Sin(float a) { return float(std::sin(double(a))); }
float Cos(float a) { return float(std::cos(double(a))); }
float Sinh(float a) { return float(std::sinh(double(a))); }
float Cosh(float a) { return float(std::cosh(double(a))); }
float Exp(float a) { return float(std::exp(double(a))); }

// A denominator too close to 0 is replaced by a tiny positive one.
float Guard(float d) { return std::fabs(d) < kTinyDenominator ? kTinyDenominator : d; }
float AtLeast(float d, float least) { return d < least ? least : d; }

TComplex MirrorZ(float r, float s) { return {-r, s}; }

TComplex SquareMinusOne(float r, float s) { return {r * r - s * s - 1.0f, 2.0f * r * s}; }

TComplex CubePlusOne(float r, float s)
{
    return {r * r * r - 3.0f * r * s * s + 1.0f, 3.0f * r * r * s - s * s * s};
}

TComplex OnePlusIOverZ(float r, float s)
{
    const float d = AtLeast(r * r + s * s, kTinyDenominator);
    return {(r + s) / d, (r - s) / d};
}

TComplex CosZ(float r, float s) { return {Cosh(s) * Cos(r), Sinh(s) * Sin(r)}; }

TComplex SinZSquared(float r, float s)
{
    const float a = r * r - s * s;
    const float b = 2.0f * r * s;
    return {Sin(a) * Cosh(b), Cos(a) * Sinh(b)};
}

TComplex TanZ(float r, float s)
{
    const float twoS = 2.0f * 1.11f * s;
    const float d = Guard(Cos(2.0f * r) + Cosh(twoS));
    return {Sin(2.0f * r) / d, Sinh(twoS) / d};
}

TComplex ZMinusOneOverZPlusOne(float r, float s)
{
    const float d = Guard(r * r + s * s + 2.0f * r + 1.0f);
    return {(r * r + s * s - 1.0f) / d, 2.0f * s / d};
}

TComplex OneOverFourZSquaredMinusOne(float r, float s)
{
    const float r2 = r * r;
    const float s2 = s * s;
    const float d = Guard((32.0f * s2 + 16.0f * r2 - 8.0f) * r2 + (16.0f * s2 + 8.0f) * s2 + 1.0f);
    return {(16.0f * r2 - 16.0f * s2 - 1.0f) / d, -32.0f * r * s / d};
}

TComplex ZMinusOneOverZ2PlusZPlusOne(float r, float s)
{
    const float r2 = r * r;
    const float s2 = s * s;
    const float d = AtLeast((r2 + 2.0f * r + 2.0f * s2 + 3.0f) * r2 + 2.0f * r +
                                (2.0f * r + s2 - 1.0f) * s2 + 1.0f,
                            kTinyDenominator);
    return {((r2 + s2) * r + 2.0f * s2 - 1.0f) / d, (2.0f * (r + 1.0f) - s2 - r2) * s / d};
}

TComplex ExpOneOverZ(float r, float s)
{
    const float q = AtLeast(r * r + s * s, kTinyModulusSquare);
    const float e = Exp(r / q);
    const float t = -s / q;
    return {e * Sin(t), e * Cos(t)};
}

TComplex ZOverZ2PlusZMinusI(float r, float s)
{
    const float r2 = r * r;
    const float s2 = s * s;
    const float k = r2 + s2 + 2.0f * r + 1.0f;
    const float d = Guard(k * r2 - 4.0f * r * s + k * s2 - 2.0f * s + 1.0f);
    return {(r2 * (r + 1.0f) + s2 * (r + 1.0f) - s) / d, (r - (r2 + s2) * s) / d};
}

TComplex ZMinusOneOverZ2PlusI(float r, float s)
{
    const float r2 = r * r;
    const float s2 = s * s;
    const float d = Guard((r2 + s2) * r2 + (r2 + s2) * s2 + 4.0f * r * s + 1.0f);
    return {((r2 - r + s2) * r + s2 + s) / d, (r * (2.0f * s - r * s - 1.0f) - s * s2 + 1.0f) / d};
}

TComplex ZPlusIOverZMinusI(float r, float s)
{
    const float d = Guard(2.0f * r * r - 2.0f * s + 1.0f);
    return {(r * r + s * s - 1.0f) / d, 2.0f * r / d};
}

using TMapFn = TComplex (*)(float r, float s);

struct TMapFunction {
    int32_t code;
    float scale;
    float offset;  // added to the real coordinate before scaling
    TMapFn eval;
};

// The map functions as the program computes them; several differ from the formula their name
// suggests, and the pictures they make depend on exactly these.
constexpr std::array<TMapFunction, 15> kMapFunctions{{
    {7001, 1.21f, 0.0f, MirrorZ},
    {7011, 1.0f, 0.0f, SquareMinusOne},
    {7013, 0.77f, 0.0f, CubePlusOne},
    {7017, 0.5f, 0.0f, OnePlusIOverZ},
    {7022, 1.0f, 0.0f, CosZ},
    {7024, 0.5f, 0.0f, SinZSquared},
    {7026, 0.88f, 0.0f, TanZ},
    {7028, 0.5f, 0.0f, MirrorZ},
    {7031, 1.0f, 0.0f, ZMinusOneOverZPlusOne},
    {7033, 0.44f, 0.0f, OneOverFourZSquaredMinusOne},
    {7037, 0.9f, -0.26f, ZMinusOneOverZ2PlusZPlusOne},
    {7055, 0.6f, 0.0f, ExpOneOverZ},
    {7062, 0.7f, -0.69f, ZOverZ2PlusZMinusI},
    {7064, 0.84f, -0.16f, ZMinusOneOverZ2PlusI},
    {7066, 1.0f, 0.0f, ZPlusIOverZMinusI},
}};
constexpr TMapFunction kOtherFunction{0, 1.0f, 0.0f, MirrorZ};

const TMapFunction& FunctionOf(int32_t code)
{
    for (const TMapFunction& f : kMapFunctions)
        if (f.code == code)
            return f;
    return kOtherFunction;
}

}  // namespace

TMapScale MapScaleOf(int32_t code)
{
    const TMapFunction& f = FunctionOf(code);
    return {f.scale, f.offset};
}

TComplex EvalMapFunction(int32_t code, float r, float s) { return FunctionOf(code).eval(r, s); }

float FoldedAngle(float u, float v)
{
    float t = 0.0f;
    if (u == 0.0f) {
        t = v >= 0.0f ? kHalfPi : kThreeHalfPi;
    } else {
        t = float(std::atan(double(v / u)));
        if (u < 0.0f)
            t += kPi;
        else if (v < 0.0f)
            t += kTwoPi;
        if (t > kTwoPi)
            t -= kTwoPi;
    }
    if (t > kPi)
        t = kTwoPi - t;
    return t;
}

float FoldModulus(float m)
{
    if (!(m > 1.0f))
        return m;
    float lo = 1.0f;
    float hi = kPi;
    bool flip = true;
    while (m > hi) {  // ends once hi overflows to infinity at the latest
        lo = hi;
        flip = !flip;
        hi *= kPi;
    }
    m = (m - lo) / (hi - lo);
    return flip ? 1.0f - m : m;
}

}  // namespace complex_map

namespace {

using complex_map::TComplex;
using layer_sampling::SampleBilinear;
using layer_sampling::TSampleSource;

constexpr float kPi = 3.1415927f;
constexpr int kMaxSamples = 9;
constexpr int kAdaptiveSamples = 5;  // samples compared before a calm pixel stops
constexpr int kMaxKept = 4;
constexpr float kOffsetUnit = 100.0f;  // stored offsets are hundredths of a pixel
constexpr int32_t kOffsetLimit = 32767;
constexpr size_t kPositionBytes = 2 * sizeof(float);
constexpr size_t kOffsetBytes = 8 * sizeof(int16_t);
constexpr uint8_t kMaxSamplingSetting = 2;

// Reflects a position into [first, last] with the period `size`.
float FoldIntoSpan(float v, float first, float last, int32_t size)
{
    if (size <= 0)
        return first;
    if (v < first) {
        const float e = first - v;
        int64_t whole = 0;
        if (!layer_sampling::TruncToInt64(e, whole))
            return v;
        const int64_t q = whole / size;
        const float rho = e - float(q) * float(size);
        return (q % 2 != 0) ? last - rho : first + rho;
    }
    if (v > last) {
        const float e = v - last;
        int64_t whole = 0;
        if (!layer_sampling::TruncToInt64(e, whole))
            return v;
        const int64_t q = whole / size;
        const float rho = e - float(q) * float(size);
        return (q % 2 != 0) ? first + rho : last - rho;
    }
    return v;
}

int16_t OffsetHundredths(float delta)
{
    const float scaled = delta * kOffsetUnit;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= float(kOffsetLimit))
        return kOffsetLimit;
    if (scaled <= -float(kOffsetLimit))
        return -kOffsetLimit;
    return int16_t(scaled);
}

// One map build, in locals so that rows can be cut independently.
struct TMapJob {
    TSampleSource source;
    TDib* target;
    int32_t xBegin, xEnd, yBegin, yEnd;  // the tile rectangle, cut to the target
    int32_t x0, y0, tw, th, width;
    complex_map::TMapFn eval;
    float scale, offset;
    float m;                    // the shorter tile side: one pixel is 4 / m units
    float halfSpanX, halfSpanY;  // 2 Tw / m, 2 Th / m
    float spanLeft, spanLastX, spanTop, spanLastY;
    int32_t spanWidth, spanHeight;
    int samples;
    int32_t colourThreshold;
    std::array<float, kMaxSamples> subX, subY;
    std::array<float, 10> recip;
    uint8_t* positions;  // buffer A, or none without the cache
    uint8_t* offsets1;   // buffer B
    uint8_t* offsets2;   // buffer C, or none
};

// Frame position of the sample at (px, py).
void MapPosition(const TMapJob& job, float px, float py, float& X, float& Y)
{
    const float r = ((px - float(job.x0)) * 4.0f / job.m - job.halfSpanX + job.offset) * job.scale;
    const float s = (job.halfSpanY - (py - float(job.y0)) * 4.0f / job.m) * job.scale;
    const TComplex w = job.eval(r, s);
    const float modulus = float(std::sqrt(double(w.re * w.re + w.im * w.im)));
    const float theta = complex_map::FoldedAngle(w.re, w.im);
    X = theta / kPi * float(job.tw) + float(job.x0);
    Y = complex_map::FoldModulus(modulus) * float(job.th) + float(job.y0);
    X = FoldIntoSpan(X, job.spanLeft, job.spanLastX, job.spanWidth);
    Y = FoldIntoSpan(Y, job.spanTop, job.spanLastY, job.spanHeight);
}

// A sample outside the frame (or at a position that is not a number) reads as black.
void Sample(const TMapJob& job, float X, float Y, int32_t bgr[3])
{
    bgr[0] = bgr[1] = bgr[2] = 0;
    SampleBilinear(job.source, X, Y, bgr);
}

bool Differs(const int32_t a[3], const int32_t b[3], int32_t threshold)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > threshold;
}

void StorePixel(const TMapJob& job, uint8_t* out, const int32_t sums[3], int taken, bool averageOne)
{
    for (int c = 0; c < 3; ++c) {
        const int32_t v = (taken < 2 && averageOne) ? sums[c]
                                                    : int32_t(float(sums[c]) * job.recip[size_t(taken)]);
        out[c] = uint8_t(std::clamp(v, 0, 255));
    }
}

void ComputeMapRow(const TMapJob& job, int32_t y)
{
    uint8_t* out = job.target->Row(y) + int64_t(job.xBegin) * 3;
    for (int32_t x = job.xBegin; x < job.xEnd; ++x, out += 3) {
        int32_t sums[3] = {0, 0, 0};
        int32_t kept[kMaxKept][3];
        int keptCount = 0;
        bool varying = false;
        int taken = 0;
        float X0 = 0.0f;
        float Y0 = 0.0f;
        std::array<int16_t, 16> offsets{};
        for (int k = 0; k < job.samples; ++k) {
            float X = 0.0f;
            float Y = 0.0f;
            MapPosition(job, float(x) + job.subX[size_t(k)], float(y) + job.subY[size_t(k)], X, Y);
            int32_t bgr[3];
            Sample(job, X, Y, bgr);
            for (int c = 0; c < 3; ++c)
                sums[c] += bgr[c];
            ++taken;
            if (k == 0) {
                X0 = X;
                Y0 = Y;
            } else {
                offsets[size_t(2 * (k - 1))] = OffsetHundredths(X - X0);
                offsets[size_t(2 * (k - 1) + 1)] = OffsetHundredths(Y - Y0);
            }
            if (k < kAdaptiveSamples) {
                for (int i = 0; i < keptCount && !varying; ++i)
                    varying = Differs(bgr, kept[i], job.colourThreshold);
                if (!varying && keptCount < kMaxKept) {
                    std::memcpy(kept[keptCount], bgr, sizeof(bgr));
                    ++keptCount;
                }
                if (k == kAdaptiveSamples - 1 && !varying)
                    break;
            }
        }
        StorePixel(job, out, sums, taken, false);
        if (!job.positions)
            continue;
        const size_t index = size_t(y) * size_t(job.width) + size_t(x);
        const float position[2] = {X0, Y0};
        std::memcpy(job.positions + index * kPositionBytes, position, kPositionBytes);
        std::memcpy(job.offsets1 + index * kOffsetBytes, offsets.data(), kOffsetBytes);
        if (job.offsets2)
            std::memcpy(job.offsets2 + index * kOffsetBytes, offsets.data() + 8, kOffsetBytes);
    }
}

// The frame as the resample reads it: SampleBilinear, with a short way for positions whose four
// neighbours lie inside the picture and before the clip rectangle's last column and row: the
// same blend without the bounds and neighbour tests.
struct TResampleSource {
    TSampleSource frame;
    float innerEndX;  // a position in [0, innerEndX) x [0, innerEndY) takes the short way
    float innerEndY;

    static TResampleSource Of(const TSampleSource& frame)
    {
        const int32_t endX = std::min(frame.clipLastX, frame.width - 1);
        const int32_t endY = std::min(frame.clipLastY, frame.height - 1);
        return {frame, float(std::max(endX, 0)), float(std::max(endY, 0))};
    }
};

// The channel sums of one pixel's samples.
struct TChannelSums {
#if defined(__SSE2__)
    __m128i lanes = _mm_setzero_si128();  // blue, green, red and a lane that is not used

    void Add(const int32_t bgr[3]) { lanes = _mm_add_epi32(lanes, _mm_setr_epi32(bgr[0], bgr[1], bgr[2], 0)); }
    void Add(dib_sampler::TInt4 bgr0) { lanes = _mm_add_epi32(lanes, __m128i(bgr0)); }
    void Get(int32_t bgr[3]) const
    {
        alignas(16) int32_t all[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(all), lanes);
        std::memcpy(bgr, all, 3 * sizeof(int32_t));
    }
#else
    int32_t sums[3] = {0, 0, 0};

    void Add(const int32_t bgr[3])
    {
        for (int c = 0; c < 3; ++c)
            sums[c] += bgr[c];
    }
    void Add(dib_sampler::TInt4 bgr0)
    {
        for (int c = 0; c < 3; ++c)
            sums[c] += bgr0[c];
    }
    void Get(int32_t bgr[3]) const { std::memcpy(bgr, sums, sizeof(sums)); }
#endif
};

// Adds the sample at (X, Y) to `sums`; outside the frame (or not a number) it adds black.
inline void AddSample(const TResampleSource& s, float X, float Y, TChannelSums& sums)
{
    int32_t bgr[3] = {0, 0, 0};
    if (X >= 0.0f && Y >= 0.0f && X < s.innerEndX && Y < s.innerEndY) {
        const int32_t ix = int32_t(X);
        const int32_t iy = int32_t(Y);
        sums.Add(dib_sampler::BlendCellLanes(s.frame.Pixel(ix, iy), s.frame.stride, true, true, X - float(ix),
                                             Y - float(iy), dib_sampler::TEdgeBlend::ZeroWeight));
        return;
    }
    SampleBilinear(s.frame, X, Y, bgr);
    sums.Add(bgr);
}

// Adds the four sub-samples of one offset block around (X0, Y0); answers how many were taken
// (an offset of (0, 0) marks a sample not taken).
inline int AddOffsetSamples(const TResampleSource& s, float X0, float Y0, const uint8_t* block, TChannelSums& sums)
{
    int16_t offsets[8];
    std::memcpy(offsets, block, kOffsetBytes);
    // The positions X0 + dx / 100 and Y0 + dy / 100 of the four samples, computed lane by lane.
    float positions[8];
#if defined(__SSE2__)
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets));
    const __m128 origin = _mm_setr_ps(X0, Y0, X0, Y0);
    const __m128 unit = _mm_set1_ps(kOffsetUnit);
    const __m128 first = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16));
    const __m128 second = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16));
    _mm_storeu_ps(positions, _mm_add_ps(origin, _mm_div_ps(first, unit)));
    _mm_storeu_ps(positions + 4, _mm_add_ps(origin, _mm_div_ps(second, unit)));
#else
    for (int i = 0; i < 8; ++i)
        positions[i] = (i % 2 == 0 ? X0 : Y0) + float(offsets[i]) / kOffsetUnit;
#endif
    int taken = 0;
    for (int k = 0; k < 4; ++k) {
        if (offsets[2 * k] == 0 && offsets[2 * k + 1] == 0)
            continue;
        AddSample(s, positions[2 * k], positions[2 * k + 1], sums);
        ++taken;
    }
    return taken;
}

void ResampleMapRow(const TMapJob& job, const TResampleSource& source, int32_t y)
{
    uint8_t* out = job.target->Row(y) + int64_t(job.xBegin) * 3;
    const size_t first = size_t(y) * size_t(job.width) + size_t(job.xBegin);
    const uint8_t* position = job.positions + first * kPositionBytes;
    const uint8_t* offsets1 = job.samples > 1 ? job.offsets1 + first * kOffsetBytes : nullptr;
    const uint8_t* offsets2 = job.samples > kAdaptiveSamples ? job.offsets2 + first * kOffsetBytes : nullptr;
    for (int32_t x = job.xBegin; x < job.xEnd; ++x, out += 3, position += kPositionBytes) {
        float X0Y0[2];
        std::memcpy(X0Y0, position, kPositionBytes);
        TChannelSums sums;
        AddSample(source, X0Y0[0], X0Y0[1], sums);
        int taken = 1;
        if (offsets1) {
            taken += AddOffsetSamples(source, X0Y0[0], X0Y0[1], offsets1, sums);
            offsets1 += kOffsetBytes;
        }
        if (offsets2) {
            taken += AddOffsetSamples(source, X0Y0[0], X0Y0[1], offsets2, sums);
            offsets2 += kOffsetBytes;
        }
        int32_t bgr[3];
        sums.Get(bgr);
        StorePixel(job, out, bgr, taken, true);
    }
}

// Grows a buffer to `bytes` zeroed bytes when it is empty; false when it cannot be had.
bool Allocate(std::vector<uint8_t>& buffer, int64_t bytes)
{
    if (!buffer.empty())
        return true;
    if (bytes <= 0 || uint64_t(bytes) > std::numeric_limits<size_t>::max() / 2)
        return false;
    try {
        buffer.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void FreeMapBuffers(TCanvas& canvas)
{
    for (std::vector<uint8_t>& buffer : canvas.mapBuffers)
        std::vector<uint8_t>().swap(buffer);
}

// The job of one map build or resample of `frame` into `target` for the canvas's geometry;
// `buffers` keeps the positions (none: computed and not kept).
TMapJob MapJobOf(const TCanvas& canvas, const TDib& frame, TDib& target,
                 std::array<std::vector<uint8_t>, 3>* buffers)
{
    const TCanvasGeom& g = canvas.Geom();
    const TSharedCtx& ctx = *canvas.ctx;
    const int32_t m = std::max(1, std::min(g.tileWidth, g.tileHeight));
    const complex_map::TMapScale mapScale = complex_map::MapScaleOf(g.mapCode);
    TMapJob job{};
    job.source = TSampleSource::Of(frame, g.clipLastX, g.clipLastY);
    job.target = &target;
    job.xBegin = std::max(g.tileLeft, 0);
    job.xEnd = std::min(g.tileEndX, target.width);
    job.yBegin = std::max(g.tileTop, 0);
    job.yEnd = std::min(g.tileEndY, target.height);
    job.x0 = g.tileLeft;
    job.y0 = g.tileTop;
    job.tw = g.tileWidth;
    job.th = g.tileHeight;
    job.width = target.width;
    job.eval = complex_map::FunctionOf(g.mapCode).eval;
    job.scale = mapScale.scale;
    job.offset = mapScale.offset;
    job.m = float(m);
    job.halfSpanX = 2.0f * float(g.tileWidth) / float(m);
    job.halfSpanY = 2.0f * float(g.tileHeight) / float(m);
    job.spanLeft = g.spanF[0];
    job.spanLastX = g.spanF[1];
    job.spanTop = g.spanF[2];
    job.spanLastY = g.spanF[3];
    job.spanWidth = g.spanWidth;
    job.spanHeight = g.spanHeight;
    job.colourThreshold = ctx.colourThreshold;
    job.subX = ctx.subX;
    job.subY = ctx.subY;
    job.recip = ctx.recip;
    job.positions = buffers ? (*buffers)[0].data() : nullptr;
    job.offsets1 = buffers ? (*buffers)[1].data() : nullptr;
    job.offsets2 = buffers && !(*buffers)[2].empty() ? (*buffers)[2].data() : nullptr;
    return job;
}

// Samples per computed pixel: nine where the third buffer is kept (or, without buffers, where the
// sampling level asks for them), else five.
int ComputeSamples(const TCanvasGeom& g, const std::array<std::vector<uint8_t>, 3>* buffers)
{
    const bool nine = buffers ? !(*buffers)[2].empty() : g.mapSamplingLevel >= kMaxSamplingSetting;
    return nine ? kMaxSamples : kAdaptiveSamples;
}

enum class TMapWork { None, Compute, Resample };

}  // namespace

const char* BuildComplexMap(TCanvas& canvas, const TDib* frame, TDib* target)
{
    if (!frame)
        return nullptr;
    TCanvasGeom& g = canvas.Geom();
    if (!target) {
        if (!canvas.mappedFrame)
            canvas.mappedFrame = std::make_unique<TDib>();
        TDib& mapped = *canvas.mappedFrame;
        if ((mapped.width != g.spaceWidth || mapped.height != g.spaceHeight || !mapped.HasPixels()) &&
            !mapped.Create(g.spaceWidth, g.spaceHeight, 0, 0)) {
            canvas.mappedFrame.reset();
            return kMapBuildFailure;
        }
        target = &mapped;
    }
    if (frame->width != target->width || frame->height != target->height)
        return nullptr;

    const int32_t W = target->width;
    const int32_t H = target->height;
    const std::array<int32_t, 6> key{W, H, g.tileWidth, g.tileHeight, g.tileLeft, g.tileTop};
    auto& [bufA, bufB, bufC] = canvas.mapBuffers;

    TMapWork work = TMapWork::Compute;
    const bool cache = canvas.mapCacheOn != 0;
    if (cache) {
        if (bufA.empty() || bufB.empty() || canvas.mapCodeBuilt != g.mapCode ||
            canvas.mapCacheKey != key) {
            if (W != canvas.mapCacheKey[0] || H != canvas.mapCacheKey[1]) {
                FreeMapBuffers(canvas);
                g.mapSamplingLevel = QuoOptsFromBytes(canvas.ctx->quoOpts).mapSampling;
            }
            const int64_t pixels = int64_t(W) * H;
            if (!Allocate(bufA, pixels * int64_t(kPositionBytes)) ||
                !Allocate(bufB, pixels * int64_t(kOffsetBytes)))
                return nullptr;
            if (g.mapSamplingLevel > 1)
                Allocate(bufC, pixels * int64_t(kOffsetBytes));  // without it, five samples do
            canvas.mapCodeBuilt = g.mapCode;
            canvas.mapCacheKey = key;
        } else {
            work = canvas.dirty ? TMapWork::Resample : TMapWork::None;
        }
    }

    if (!frame->HasPixels() || !target->HasPixels() || frame->stride != target->stride)
        return nullptr;

    if (work != TMapWork::None) {
        TMapJob job = MapJobOf(canvas, *frame, *target, cache ? &canvas.mapBuffers : nullptr);
        if (work == TMapWork::Compute) {
            job.samples = ComputeSamples(g, cache ? &canvas.mapBuffers : nullptr);
            platform::ParallelRows(job.yBegin, job.yEnd, [&job](int32_t y0, int32_t y1) {
                for (int32_t y = y0; y < y1; ++y)
                    ComputeMapRow(job, y);
            });
        } else {
            if (bufC.empty() || canvas.mapRefreshMode || g.mapSamplingLevel < kMaxSamplingSetting) {
                const bool one = g.mapSamplingLevel == 0 || g.mapSamplingLevel <= canvas.mapRefreshMode;
                job.samples = one ? 1 : kAdaptiveSamples;
                canvas.mapDrawnInRefresh = canvas.mapRefreshMode ? 1 : 0;
                canvas.mapRefreshMode = 0;
            } else {
                job.samples = kMaxSamples;
                canvas.mapDrawnInRefresh = 0;
            }
            const TResampleSource source = TResampleSource::Of(job.source);
            platform::ParallelRows(job.yBegin, job.yEnd, [&job, &source](int32_t y0, int32_t y1) {
                for (int32_t y = y0; y < y1; ++y)
                    ResampleMapRow(job, source, y);
            });
        }
        canvas.dirty = 0;
    }

    if (g.mirrorMarginsActive)
        FillMargins(canvas, true, false, 0, 0, target);
    return nullptr;
}

void TMapBuild::Reset()
{
    active = false;
    code = 0;
    key = {};
    nextRow = 0;
    frame.reset();
    target.reset();
    for (std::vector<uint8_t>& buffer : buffers)
        std::vector<uint8_t>().swap(buffer);
}

namespace {

// Starts a build for the canvas's geometry from a copy of `frame`. The canvas's positions are
// taken over (or, for a new frame size, dropped), as a build in one go reuses them; its mapped
// frame stays on show when it has the frame size.
const char* StartMapBuild(TCanvas& canvas, const TDib& frame, const std::array<int32_t, 6>& key, TMapBuild& build)
{
    build.Reset();
    TCanvasGeom& g = canvas.Geom();
    const int32_t W = key[0], H = key[1];
    if (W != canvas.mapCacheKey[0] || H != canvas.mapCacheKey[1]) {
        FreeMapBuffers(canvas);
        g.mapSamplingLevel = QuoOptsFromBytes(canvas.ctx->quoOpts).mapSampling;
    }
    build.buffers = std::move(canvas.mapBuffers);
    canvas.mapBuffers = {};
    canvas.mapCodeBuilt = -1;
    const bool keepShown = canvas.mappedFrame && canvas.mappedFrame->width == W && canvas.mappedFrame->height == H &&
                           canvas.mappedFrame->HasPixels();
    if (!keepShown)
        canvas.mappedFrame.reset();
    build.target = std::make_unique<TDib>();
    if (!(keepShown ? build.target->CopyFrom(*canvas.mappedFrame) : build.target->Create(W, H, 0, 0))) {
        build.Reset();
        return kMapBuildFailure;
    }
    const int64_t pixels = int64_t(W) * H;
    build.frame = std::make_unique<TDib>();
    if (!build.frame->CopyFrom(frame) || !Allocate(build.buffers[0], pixels * int64_t(kPositionBytes)) ||
        !Allocate(build.buffers[1], pixels * int64_t(kOffsetBytes))) {
        build.Reset();
        return nullptr;
    }
    if (g.mapSamplingLevel > 1)
        Allocate(build.buffers[2], pixels * int64_t(kOffsetBytes));  // without it, five samples do
    build.code = g.mapCode;
    build.key = key;
    build.nextRow = std::max(g.tileTop, 0);
    build.active = true;
    return nullptr;
}

// Hands the finished build to the canvas: its positions, its mapped frame, and a resample at the
// next frame when the frame changed during the build.
void FinishMapBuild(TCanvas& canvas, const TDib& frame, TMapBuild& build)
{
    canvas.mapBuffers = std::move(build.buffers);
    canvas.mappedFrame = std::move(build.target);
    canvas.mapCodeBuilt = build.code;
    canvas.mapCacheKey = build.key;
    canvas.dirty = std::memcmp(frame.pixels, build.frame->pixels, size_t(frame.ByteSize())) != 0 ? 1 : 0;
    if (canvas.Geom().mirrorMarginsActive)
        FillMargins(canvas, true, false, 0, 0, canvas.mappedFrame.get());
    build.Reset();
}

}  // namespace

const char* StepComplexMap(TCanvas& canvas, const TDib* frame, TMapBuild& build, std::chrono::nanoseconds budget)
{
    TCanvasGeom& g = canvas.Geom();
    const int32_t W = g.spaceWidth, H = g.spaceHeight;
    const std::array<int32_t, 6> key{W, H, g.tileWidth, g.tileHeight, g.tileLeft, g.tileTop};
    const bool stale = canvas.mapBuffers[0].empty() || canvas.mapBuffers[1].empty() ||
                       canvas.mapCodeBuilt != g.mapCode || canvas.mapCacheKey != key;
    const bool spread = frame && canvas.mapCacheOn != 0 && frame->HasPixels() && frame->width == W &&
                        frame->height == H && (stale || build.active);
    if (!spread) {
        build.Reset();
        return BuildComplexMap(canvas, frame, nullptr);
    }
    if (!build.active || build.code != g.mapCode || build.key != key) {
        if (const char* failure = StartMapBuild(canvas, *frame, key, build))
            return failure;
        if (!build.active)
            return nullptr;  // no memory for the positions: the previous frame stays
    }

    TMapJob job = MapJobOf(canvas, *build.frame, *build.target, &build.buffers);
    job.samples = ComputeSamples(g, &build.buffers);
    const auto start = std::chrono::steady_clock::now();
    const int32_t chunkRows = std::max(4, platform::RowThreadCount() * 4);
    while (build.nextRow < job.yEnd) {
        const int32_t end = std::min(job.yEnd, build.nextRow + chunkRows);
        platform::ParallelRows(
            build.nextRow, end,
            [&job](int32_t y0, int32_t y1) {
                for (int32_t y = y0; y < y1; ++y)
                    ComputeMapRow(job, y);
            },
            1);
        build.nextRow = end;
        if (std::chrono::steady_clock::now() - start >= budget)
            break;
    }
    if (build.nextRow >= job.yEnd)
        FinishMapBuild(canvas, *frame, build);
    return nullptr;
}

void ToggleMapping(TSaverHost& host, bool repaint)
{
    TQuoEngine& engine = host.Engine();
    TCanvas& canvas = *engine.canvas;
    const uint8_t wasRunning = engine.timerRunning;
    engine.timerRunning = 0;
    TCanvasGeom& g = canvas.Geom();
    g.mapping = g.mapping ? 0 : 1;
    if (g.mapping && canvas.source)
        canvas.RebuildGeometry();
    AddHistory(canvas, nullptr, kMapToggleCode);
    canvas.dirty = 1;
    if (repaint)
        host.RepaintNow();
    engine.timerRunning = wasRunning;
}
