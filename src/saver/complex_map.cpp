#include "saver/complex_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/dib_sampler_sixteen.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/options_format.h"
#include "engine/shared_ctx.h"
#include "platform/byte_permutes.h"
#include "platform/float_atan.h"
#include "platform/math_consts.h"
#include "platform/narrowed_four.h"
#include "platform/parallel_rows.h"
#include "saver/layer_sampling.h"
#include "saver/map_reuse.h"
#include "saver/saver_host.h"
#include "saver/tiles.h"

namespace complex_map {
namespace {

constexpr float kTinyDenominator = 0.000001f;
constexpr float kTinyModulusSquare = 0.001f;  // e^(1/z) keeps 1/z finite near 0

using TMapFn = TComplex (*)(float r, float s);

// Two values that depend on one coordinate alone (an even and an odd function of it).
struct TAxisTerms {
    float even;
    float odd;
};

// f(r + i s) as combine(real(r), imag(s)), the same float operations as f itself; combineFour,
// where a function has it, gives combine's floats for four points at once.
struct TSplitMap {
    TAxisTerms (*real)(float r) = nullptr;
    TAxisTerms (*imag)(float s) = nullptr;
    TComplex (*combine)(TAxisTerms re, TAxisTerms im) = nullptr;
    void (*combineFour)(const TAxisTerms re[4], const TAxisTerms im[4], TComplex w[4]) = nullptr;
};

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

// Cos z and tan z split into terms of the real part alone and of the imaginary part alone, so
// that a grid of points takes them once per column and once per row.
TAxisTerms CosZReal(float r) { return {Cos(r), Sin(r)}; }
TAxisTerms CosZImag(float s) { return {Cosh(s), Sinh(s)}; }
TComplex CosZOf(TAxisTerms re, TAxisTerms im) { return {im.even * re.even, im.odd * re.odd}; }
TComplex CosZ(float r, float s) { return CosZOf(CosZReal(r), CosZImag(s)); }

TComplex SinZSquared(float r, float s)
{
    const float a = r * r - s * s;
    const float b = 2.0f * r * s;
    return {Sin(a) * Cosh(b), Cos(a) * Sinh(b)};
}

// Sin z^2's arguments a and b from r^2 and 2 r of the column and s^2 and s of the row. Its sines
// and hyperbolic functions depend on both, so they are taken four points at a time instead, with
// the library's floats.
TAxisTerms SinZSquaredReal(float r) { return {r * r, 2.0f * r}; }
TAxisTerms SinZSquaredImag(float s) { return {s * s, s}; }
TComplex SinZSquaredOf(TAxisTerms re, TAxisTerms im)
{
    const float a = re.even - im.even;
    const float b = re.odd * im.odd;
    return {Sin(a) * Cosh(b), Cos(a) * Sinh(b)};
}
void SinZSquaredFour(const TAxisTerms re[4], const TAxisTerms im[4], TComplex w[4])
{
    float a[4], b[4];
    for (int k = 0; k < 4; ++k) {
        a[k] = re[k].even - im[k].even;
        b[k] = re[k].odd * im[k].odd;
    }
    float sinA[4], cosA[4], sinhB[4], coshB[4];
    narrowed_math::SinCosAndSinhCoshNarrowedFour(a, b, sinA, cosA, sinhB, coshB);
    for (int k = 0; k < 4; ++k)
        w[k] = {sinA[k] * coshB[k], cosA[k] * sinhB[k]};
}

TAxisTerms TanZReal(float r) { return {Cos(2.0f * r), Sin(2.0f * r)}; }
TAxisTerms TanZImag(float s)
{
    const float twoS = 2.0f * 1.11f * s;
    return {Cosh(twoS), Sinh(twoS)};
}
TComplex TanZOf(TAxisTerms re, TAxisTerms im)
{
    const float d = Guard(re.even + im.even);
    return {re.odd / d, im.odd / d};
}
TComplex TanZ(float r, float s) { return TanZOf(TanZReal(r), TanZImag(s)); }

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

struct TMapFunction {
    int32_t code;
    float scale;
    float offset;  // added to the real coordinate before scaling
    TMapFn eval;
    TSplitMap split{};  // for functions made of terms of one coordinate each
};

// The map functions as the program computes them; several differ from the formula their name
// suggests, and the pictures they make depend on exactly these.
constexpr std::array<TMapFunction, 15> kMapFunctions{{
    {7001, 1.21f, 0.0f, MirrorZ},
    {7011, 1.0f, 0.0f, SquareMinusOne},
    {7013, 0.77f, 0.0f, CubePlusOne},
    {7017, 0.5f, 0.0f, OnePlusIOverZ},
    {7022, 1.0f, 0.0f, CosZ, {CosZReal, CosZImag, CosZOf}},
    {7024, 0.5f, 0.0f, SinZSquared, {SinZSquaredReal, SinZSquaredImag, SinZSquaredOf, SinZSquaredFour}},
    {7026, 0.88f, 0.0f, TanZ, {TanZReal, TanZImag, TanZOf}},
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

namespace {

// FoldedAngle with the arc tangent of v / u given (not read where u is 0).
float FoldedAngleOf(float u, float v, float atanOfRatio)
{
    float t = 0.0f;
    if (u == 0.0f) {
        t = v >= 0.0f ? kHalfPi : kThreeHalfPi;
    } else {
        t = atanOfRatio;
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

}  // namespace

float FoldedAngle(float u, float v)
{
    return FoldedAngleOf(u, v, u == 0.0f ? 0.0f : platform::AtanToFloat(v / u));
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

constexpr int kMaxSamples = 9;
constexpr int kAdaptiveSamples = 5;  // samples compared before a calm pixel stops
constexpr float kOffsetUnit = 100.0f;  // sample offsets are hundredths of a pixel
constexpr int32_t kOffsetLimit = 32767;
constexpr size_t kRecordBytes = complex_map::kept_map::kRecordBytes;
constexpr uint8_t kMaxSamplingSetting = 2;
constexpr int32_t kFirstStepRowsPerThread = 2;  // a step's first band of a build spread over frames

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

}  // namespace

namespace complex_map::kept_map {
namespace {

using TRule = TAxisRule;

// A coordinate: a sign bit and 27 bits of magnitude code.
constexpr uint32_t kMagnitudeMask = (1u << 27) - 1;
constexpr uint32_t kSignBit = 1u << 27;
constexpr uint32_t kCoordinateMask = (1u << 28) - 1;
constexpr uint32_t kNoPosition = 0;  // magnitude codes: 0 no position, 1 zero, then the floats
constexpr uint32_t kZero = 1;
constexpr uint32_t kFirstFloatBits = 0x3E000000u;                          // 1/8
constexpr uint32_t kLastFloatBits = kFirstFloatBits + kMagnitudeMask - 2;  // just below 8192
constexpr uint32_t kFarBits = 0x47FFFFFDu;  // just below 131072: beyond it, every sample is black
constexpr int kShiftY = 28;
constexpr int kShiftNine = 56;
constexpr int kShiftState = 57;

// The record's last seven bits: the rule pair (rule x * 4 + rule y), a computed pixel, or rules
// with one offset mended.
constexpr uint32_t kComputedState = 16;
constexpr uint32_t kCentreComputedState = 17;
constexpr uint32_t kFirstMendedState = 32;
constexpr int kMendsPerPair = 32;  // the offset (0-15) and the sign of the hundredth added

// Magnitudes from 1/8 to 8192 keep their float; smaller ones keep as 0, larger ones up to the
// far limit as the largest (neither exactly: such a pixel's sample 0 is computed).
inline uint32_t EncodeCoordinate(float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof(bits));
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    uint32_t code = magnitude - kFirstFloatBits + 2;
    if (magnitude > kFarBits)  // also every infinity and not-a-number
        code = kNoPosition;
    else if (magnitude > kLastFloatBits)
        code = kMagnitudeMask;
    else if (magnitude < kFirstFloatBits)
        code = kZero;
    return ((bits >> 31) != 0 ? kSignBit : 0u) | code;
}

inline float DecodeCoordinate(uint32_t code)
{
    const uint32_t magnitude = code & kMagnitudeMask;
    const uint32_t sign = (code & kSignBit) << 4;
    uint32_t bits = sign | (magnitude - 2 + kFirstFloatBits);
    if (magnitude <= kZero) [[unlikely]]
        bits = magnitude == kNoPosition ? 0x7FC00000u : sign;
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

// Which third of a pixel each sample lies at, per axis: 0 at -1/3, 1 on the pixel, 2 at +1/3.
constexpr std::array<int, 9> kColumnOf{1, 0, 2, 0, 2, 1, 0, 2, 1};
constexpr std::array<int, 9> kRowOf{1, 0, 0, 2, 2, 0, 1, 1, 2};
constexpr int kRules = 4;
constexpr int kRulePairs = kRules * kRules;
constexpr int kNeighbours = 8;
constexpr int kBlockSamples = 4;  // samples 1-4 and 5-8, side by side

using TWeights = std::array<float, 3>;  // of the previous neighbour, the pixel and the next one

constexpr TWeights WeightsOf(TRule rule, float t)
{
    switch (rule) {
    case TRule::Backward: return {-t, 1.0f + t, 0.0f};
    case TRule::Forward: return {0.0f, 1.0f - t, t};
    case TRule::Quadratic: return {t * (t - 1.0f) / 2.0f, 1.0f - t * t, t * (t + 1.0f) / 2.0f};
    case TRule::None: break;
    }
    return {0.0f, 1.0f, 0.0f};
}

constexpr float kThirdPixel = 1.0f / 3.0f;

// The weight of each neighbour's step ([row][column] in reading order, the pixel itself left out)
// for each sample of a block, per pair of rules (rule x * 4 + rule y) and block.
struct TBlockWeights {
    alignas(16) float w[kNeighbours][kBlockSamples];
};
using TWeightTable = std::array<std::array<TBlockWeights, 2>, kRulePairs>;

constexpr TWeightTable MakeWeightTable()
{
    TWeightTable table{};
    for (int pair = 0; pair < kRulePairs; ++pair)
        for (int block = 0; block < 2; ++block)
            for (int lane = 0; lane < kBlockSamples; ++lane) {
                const int k = 1 + block * kBlockSamples + lane;
                const TWeights wx = WeightsOf(TRule(pair / kRules), float(kColumnOf[size_t(k)] - 1) * kThirdPixel);
                const TWeights wy = WeightsOf(TRule(pair % kRules), float(kRowOf[size_t(k)] - 1) * kThirdPixel);
                int n = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        if (i != 1 || j != 1)
                            table[size_t(pair)][size_t(block)].w[n++][lane] = wy[size_t(j)] * wx[size_t(i)];
            }
    return table;
}
constexpr TWeightTable kWeightTable = MakeWeightTable();

}  // namespace

// The steps from a pixel's kept position to its neighbours' in reading order (row above, the
// two beside, row below; the pixel's own is (0, 0)); a neighbour without a position (missing, or
// not a number) is no step, and a pixel without a position has none at all.
struct TSteps {
    alignas(16) float xy[9][2];

    // xs, ys: the nine positions in reading order, the pixel's own in the middle.
    static TSteps Of(const float xs[9], const float ys[9])
    {
        TSteps s{};
        const bool centre = xs[4] == xs[4] && ys[4] == ys[4];
        for (int i = 0; i < 9; ++i) {
            const bool known = centre && i != 4 && xs[i] == xs[i] && ys[i] == ys[i];
            s.xy[i][0] = known ? xs[i] - xs[4] : 0.0f;
            s.xy[i][1] = known ? ys[i] - ys[4] : 0.0f;
        }
        return s;
    }

    // rows: the (x, y) pairs of the column before the pixel, its own and the one after, in the
    // row above, its own row and the row below. The same steps as Of.
    static TSteps OfRows(const float* const rows[3])
    {
        TSteps s{};
        const float cx = rows[1][2];
        const float cy = rows[1][3];
        if (!(cx == cx && cy == cy))
            return s;
#if defined(__SSE2__)
        const __m128 centre = _mm_setr_ps(cx, cy, cx, cy);
        auto step = [&centre](__m128 v) {
            const __m128 number = _mm_cmpord_ps(v, v);
            const __m128 pair = _mm_and_ps(number, _mm_shuffle_ps(number, number, _MM_SHUFFLE(2, 3, 0, 1)));
            return _mm_and_ps(pair, _mm_sub_ps(v, centre));
        };
        for (int j = 0; j < 3; ++j) {
            _mm_storeu_ps(s.xy[3 * j], step(_mm_loadu_ps(rows[j])));
            const __m128 last = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(rows[j] + 4)));
            _mm_storel_pi(reinterpret_cast<__m64*>(s.xy[3 * j + 2]), step(last));
        }
#else
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < 3; ++c) {
                const float x = rows[j][2 * c];
                const float y = rows[j][2 * c + 1];
                const bool known = x == x && y == y;
                s.xy[3 * j + c][0] = known ? x - cx : 0.0f;
                s.xy[3 * j + c][1] = known ? y - cy : 0.0f;
            }
#endif
        s.xy[4][0] = s.xy[4][1] = 0.0f;
        return s;
    }
};

// Where each weighed neighbour lies in reading order.
constexpr std::array<int, kNeighbours> kNeighbourAt{0, 1, 2, 3, 5, 6, 7, 8};

// The (dx, dy) hundredths of the four samples of `block` under the rule pair, as a computed
// offset is made (truncated, clamped, 0 for a value that is not a number). Every step is weighed
// and added in the same order for any pixel, so the build and the resample agree to the bit.
#if defined(__SSE2__)
inline __m128i Hundredths(__m128 v)
{
    const __m128 scaled = _mm_mul_ps(v, _mm_set1_ps(kOffsetUnit));
    const __m128 number = _mm_and_ps(scaled, _mm_cmpord_ps(scaled, scaled));
    const __m128 limit = _mm_set1_ps(float(kOffsetLimit));
    return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(number, limit), _mm_sub_ps(_mm_setzero_ps(), limit)));
}

inline void BlockOffsets(const TSteps& s, int pair, int block, int16_t out[8])
{
    const TBlockWeights& w = kWeightTable[size_t(pair)][size_t(block)];
    __m128 dx = _mm_mul_ps(_mm_load_ps(w.w[0]), _mm_set1_ps(s.xy[kNeighbourAt[0]][0]));
    __m128 dy = _mm_mul_ps(_mm_load_ps(w.w[0]), _mm_set1_ps(s.xy[kNeighbourAt[0]][1]));
    for (int n = 1; n < kNeighbours; ++n) {
        const __m128 weight = _mm_load_ps(w.w[n]);
        const float* step = s.xy[kNeighbourAt[size_t(n)]];
        dx = _mm_add_ps(dx, _mm_mul_ps(weight, _mm_set1_ps(step[0])));
        dy = _mm_add_ps(dy, _mm_mul_ps(weight, _mm_set1_ps(step[1])));
    }
    const __m128i x16 = _mm_packs_epi32(Hundredths(dx), _mm_setzero_si128());
    const __m128i y16 = _mm_packs_epi32(Hundredths(dy), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(x16, y16));
}
#else
inline void BlockOffsets(const TSteps& s, int pair, int block, int16_t out[8])
{
    const TBlockWeights& w = kWeightTable[size_t(pair)][size_t(block)];
    for (int lane = 0; lane < kBlockSamples; ++lane) {
        float dx = w.w[0][lane] * s.xy[kNeighbourAt[0]][0];
        float dy = w.w[0][lane] * s.xy[kNeighbourAt[0]][1];
        for (int n = 1; n < kNeighbours; ++n) {
            const float* step = s.xy[kNeighbourAt[size_t(n)]];
            dx = dx + w.w[n][lane] * step[0];
            dy = dy + w.w[n][lane] * step[1];
        }
        out[2 * lane] = OffsetHundredths(dx);
        out[2 * lane + 1] = OffsetHundredths(dy);
    }
}
#endif

constexpr int PairOf(TRule ruleX, TRule ruleY) { return int(ruleX) * kRules + int(ruleY); }

// The offsets of samples 1 to `samples` - 1 (5 or 9) under the rules; the rest stay as they are.
inline void OffsetsOf(const TSteps& s, TRule ruleX, TRule ruleY, int samples, int16_t offsets[16])
{
    const int pair = PairOf(ruleX, ruleY);
    BlockOffsets(s, pair, 0, offsets);
    if (samples > kAdaptiveSamples)
        BlockOffsets(s, pair, 1, offsets + 8);
}

inline int MendablePairOf(TRule ruleX, TRule ruleY)
{
    for (size_t i = 0; i < kMendablePairs.size(); ++i)
        if (kMendablePairs[i].first == ruleX && kMendablePairs[i].second == ruleY)
            return int(i);
    return -1;
}

// The offsets of samples 1 to `samples` - 1 under the record's rules and mend.
inline void OffsetsOf(const TSteps& s, const TRecord& record, int samples, int16_t offsets[16])
{
    OffsetsOf(s, record.ruleX, record.ruleY, samples, offsets);
    if (record.mendAt >= 0 && record.mendAt < 2 * (samples - 1))
        offsets[record.mendAt] = int16_t(offsets[record.mendAt] + record.mend);
}

// A rule pair that a record can keep with a mend and that misses the computed offsets of samples
// 1 to `samples` - 1 by one hundredth in one offset alone; false when there is none.
inline bool MendableRules(const TSteps& s, const int16_t computed[16], int samples, TRecord& record)
{
    const int count = samples > kAdaptiveSamples ? 16 : 8;
    for (const auto& [ruleX, ruleY] : kMendablePairs) {
        alignas(16) int16_t derived[16] = {};
        OffsetsOf(s, ruleX, ruleY, samples, derived);
        int at = -1;
        int32_t miss = 0;
        for (int i = 0; i < count && miss < 2; ++i) {
            const int32_t d = int32_t(computed[i]) - int32_t(derived[i]);
            if (d != 0) {
                at = i;
                miss += d == 1 || d == -1 ? 1 : 2;
            }
        }
        if (miss == 1) {
            record.ruleX = ruleX;
            record.ruleY = ruleY;
            record.mendAt = int8_t(at);
            record.mend = int8_t(computed[at] - derived[at]);
            return true;
        }
    }
    return false;
}

// Whether eight offsets are the same.
inline bool SameOffsets(const int16_t a[8], const int16_t b[8])
{
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(x, y)) == 0xFFFF;
#else
    return std::equal(a, a + 8, b);
#endif
}

// The first rules, in the order tried, whose offsets are the computed ones of samples 1 to
// `samples` - 1; false when no rules give them all. A pixel that no rules give keeps a mend or is
// computed, and neither keeps these rules, so a pair is left at its first offset that differs.
inline bool ExactRules(const TSteps& s, const int16_t computed[16], int samples, TRule& ruleX, TRule& ruleY)
{
    static constexpr TRule kOrder[kRules] = {TRule::Quadratic, TRule::Forward, TRule::Backward, TRule::None};
    const int blocks = samples > kAdaptiveSamples ? 2 : 1;
    for (const TRule rx : kOrder)
        for (const TRule ry : kOrder) {
            bool same = true;
            for (int block = 0; block < blocks && same; ++block) {
                alignas(16) int16_t derived[8];
                BlockOffsets(s, PairOf(rx, ry), block, derived);
                same = SameOffsets(derived, computed + block * 8);
            }
            if (same) {
                ruleX = rx;
                ruleY = ry;
                return true;
            }
        }
    return false;
}

// A computed pixel keeps no rules, only whether its sample 0 is computed too; a mended pixel
// whose rules cannot be kept with a mend is kept as computed.
inline uint32_t StateOf(const TRecord& r)
{
    if (!r.computed && r.mendAt < 0)
        return uint32_t(r.ruleX) * kRules + uint32_t(r.ruleY);
    const int pair = r.computed ? -1 : MendablePairOf(r.ruleX, r.ruleY);
    if (pair < 0 || r.mendAt >= kMaxMends || (r.mend != 1 && r.mend != -1))
        return r.computed && r.centreComputed ? kCentreComputedState : kComputedState;
    return kFirstMendedState + uint32_t(pair * kMendsPerPair + r.mendAt * 2 + (r.mend < 0 ? 1 : 0));
}

uint64_t Pack(const TRecord& record)
{
    return uint64_t(EncodeCoordinate(record.x)) | uint64_t(EncodeCoordinate(record.y)) << kShiftY |
           uint64_t(record.nine ? 1 : 0) << kShiftNine | uint64_t(StateOf(record)) << kShiftState;
}

// What a record's last seven bits say, looked up rather than branched on: the resample reads them
// for every pixel, and mended and computed pixels come scattered among the others.
struct TStateFields {
    TRule ruleX = TRule::None;
    TRule ruleY = TRule::None;
    bool computed = false;
    bool centreComputed = false;
    int8_t mendAt = -1;
    int8_t mend = 0;
    int8_t pair = -1;  // rule x * 4 + rule y, or -1 for a computed pixel
};

constexpr int kStates = 1 << (64 - kShiftState);

constexpr TStateFields FieldsOfState(uint32_t state)
{
    TStateFields f;
    if (state < kComputedState) {
        f.ruleX = TRule(state / kRules);
        f.ruleY = TRule(state % kRules);
    } else if (state < kFirstMendedState) {
        f.computed = true;
        f.centreComputed = state == kCentreComputedState;
    } else {
        const uint32_t mended = state - kFirstMendedState;
        const auto& pair = kMendablePairs[size_t(mended / kMendsPerPair)];
        f.ruleX = pair.first;
        f.ruleY = pair.second;
        f.mendAt = int8_t((mended % kMendsPerPair) / 2);
        f.mend = (mended & 1) != 0 ? -1 : 1;
    }
    if (!f.computed)
        f.pair = int8_t(PairOf(f.ruleX, f.ruleY));
    return f;
}

constexpr std::array<TStateFields, kStates> kStateFields = [] {
    std::array<TStateFields, kStates> table{};
    for (uint32_t state = 0; state < uint32_t(kStates); ++state)
        table[state] = FieldsOfState(state);
    return table;
}();

// The state fields of a record's bits.
inline const TStateFields& StateFieldsOf(uint64_t bits) { return kStateFields[size_t(bits >> kShiftState)]; }

inline bool NineOf(uint64_t bits) { return ((bits >> kShiftNine) & 1) != 0; }

inline TRecord UnpackBits(uint64_t bits)
{
    const TStateFields& f = StateFieldsOf(bits);
    TRecord r{DecodeCoordinate(uint32_t(bits) & kCoordinateMask),
              DecodeCoordinate(uint32_t(bits >> kShiftY) & kCoordinateMask),
              f.ruleX,
              f.ruleY,
              NineOf(bits)};
    r.computed = f.computed;
    r.centreComputed = f.centreComputed;
    r.mendAt = f.mendAt;
    r.mend = f.mend;
    return r;
}

TRecord Unpack(uint64_t bits) { return UnpackBits(bits); }

inline float KeptValue(float position) { return DecodeCoordinate(EncodeCoordinate(position)); }

float Kept(float position) { return KeptValue(position); }

std::array<int16_t, 16> DerivedOffsets(const std::array<TRecord, 9>& records)
{
    float xs[9], ys[9];
    for (size_t i = 0; i < 9; ++i) {
        xs[i] = records[i].x;
        ys[i] = records[i].y;
    }
    std::array<int16_t, 16> offsets{};
    const TRecord& centre = records[4];
    OffsetsOf(TSteps::Of(xs, ys), centre, centre.nine ? kMaxSamples : kAdaptiveSamples, offsets.data());
    return offsets;
}

#if defined(__SSE2__)
// DecodeCoordinate of four codes, one per lane.
inline __m128 DecodeCoordinateLanes(__m128i code)
{
    const __m128i magnitude = _mm_and_si128(code, _mm_set1_epi32(int32_t(kMagnitudeMask)));
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(code, _mm_set1_epi32(int32_t(kSignBit))), 4);
    const __m128i number = _mm_or_si128(sign, _mm_add_epi32(magnitude, _mm_set1_epi32(int32_t(kFirstFloatBits - 2))));
    const __m128i none = _mm_cmpeq_epi32(magnitude, _mm_set1_epi32(int32_t(kNoPosition)));
    const __m128i zero = _mm_cmpeq_epi32(magnitude, _mm_set1_epi32(int32_t(kZero)));
    __m128i bits = _mm_or_si128(_mm_andnot_si128(zero, number), _mm_and_si128(zero, sign));
    bits = _mm_or_si128(_mm_andnot_si128(none, bits), _mm_and_si128(none, _mm_set1_epi32(0x7FC00000)));
    return _mm_castsi128_ps(bits);
}

// The kept positions of sample 0 of four records side by side at `records`, one per lane, as
// Unpack gives each; answers the lanes (bit n for record n) whose sample 0 is computed instead.
inline int KeptCentreLanes(const uint8_t* records, __m128& x, __m128& y)
{
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + 2 * kRecordBytes));
    const auto lows = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    const __m128i mask = _mm_set1_epi32(int32_t(kCoordinateMask));
    x = DecodeCoordinateLanes(_mm_and_si128(lows(first, second), mask));
    y = DecodeCoordinateLanes(
        _mm_and_si128(lows(_mm_srli_epi64(first, kShiftY), _mm_srli_epi64(second, kShiftY)), mask));
    const __m128i state = _mm_srli_epi32(
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second), _MM_SHUFFLE(3, 1, 3, 1))),
        kShiftState - 32);
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(state, _mm_set1_epi32(int32_t(kCentreComputedState)))));
}

#if defined(__x86_64__) && defined(__GNUC__)
// DecodeCoordinateLanes on eight lanes.
__attribute__((target("avx2"), always_inline)) inline __m256 DecodeCoordinateEight(__m256i code)
{
    const __m256i magnitude = _mm256_and_si256(code, _mm256_set1_epi32(int32_t(kMagnitudeMask)));
    const __m256i sign = _mm256_slli_epi32(_mm256_and_si256(code, _mm256_set1_epi32(int32_t(kSignBit))), 4);
    const __m256i number =
        _mm256_or_si256(sign, _mm256_add_epi32(magnitude, _mm256_set1_epi32(int32_t(kFirstFloatBits - 2))));
    const __m256i none = _mm256_cmpeq_epi32(magnitude, _mm256_set1_epi32(int32_t(kNoPosition)));
    const __m256i zero = _mm256_cmpeq_epi32(magnitude, _mm256_set1_epi32(int32_t(kZero)));
    __m256i bits = _mm256_or_si256(_mm256_andnot_si256(zero, number), _mm256_and_si256(zero, sign));
    bits = _mm256_or_si256(_mm256_andnot_si256(none, bits), _mm256_and_si256(none, _mm256_set1_epi32(0x7FC00000)));
    return _mm256_castsi256_ps(bits);
}

// KeptCentreLanes for eight records side by side.
__attribute__((target("avx2"), always_inline)) inline int KeptCentreEight(const uint8_t* records, __m256& x, __m256& y)
{
    // Records (0, 1 | 4, 5) and (2, 3 | 6, 7): their 32-bit halves shuffle into order.
    const __m256 first = _mm256_castsi256_ps(_mm256_loadu2_m128i(
        reinterpret_cast<const __m128i*>(records + 4 * kRecordBytes), reinterpret_cast<const __m128i*>(records)));
    const __m256 second = _mm256_castsi256_ps(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(records + 6 * kRecordBytes),
                            reinterpret_cast<const __m128i*>(records + 2 * kRecordBytes)));
    const __m256 firstHigh = _mm256_castsi256_ps(_mm256_srli_epi64(_mm256_castps_si256(first), kShiftY));
    const __m256 secondHigh = _mm256_castsi256_ps(_mm256_srli_epi64(_mm256_castps_si256(second), kShiftY));
    const __m256i mask = _mm256_set1_epi32(int32_t(kCoordinateMask));
    x = DecodeCoordinateEight(
        _mm256_and_si256(_mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))), mask));
    y = DecodeCoordinateEight(_mm256_and_si256(
        _mm256_castps_si256(_mm256_shuffle_ps(firstHigh, secondHigh, _MM_SHUFFLE(2, 0, 2, 0))), mask));
    const __m256i state = _mm256_srli_epi32(
        _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))), kShiftState - 32);
    return _mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(state, _mm256_set1_epi32(int32_t(kCentreComputedState)))));
}

// DecodeCoordinateLanes on sixteen lanes.
__attribute__((target("avx512f"), always_inline)) inline __m512 DecodeCoordinateSixteen(__m512i code)
{
    const __m512i magnitude = _mm512_and_si512(code, _mm512_set1_epi32(int32_t(kMagnitudeMask)));
    const __m512i sign = _mm512_slli_epi32(_mm512_and_si512(code, _mm512_set1_epi32(int32_t(kSignBit))), 4);
    const __m512i number =
        _mm512_or_si512(sign, _mm512_add_epi32(magnitude, _mm512_set1_epi32(int32_t(kFirstFloatBits - 2))));
    const __mmask16 none = _mm512_cmpeq_epi32_mask(magnitude, _mm512_set1_epi32(int32_t(kNoPosition)));
    const __mmask16 zero = _mm512_cmpeq_epi32_mask(magnitude, _mm512_set1_epi32(int32_t(kZero)));
    const __m512i bits = _mm512_mask_mov_epi32(number, zero, sign);
    return _mm512_castsi512_ps(_mm512_mask_mov_epi32(bits, none, _mm512_set1_epi32(0x7FC00000)));
}

// KeptCentreLanes for sixteen records side by side.
__attribute__((target("avx512f"), always_inline)) inline int KeptCentreSixteen(const uint8_t* records, __m512& x,
                                                                              __m512& y)
{
    const __m512i first = _mm512_loadu_si512(records);
    const __m512i second = _mm512_loadu_si512(records + 8 * kRecordBytes);
    // The low 32-bit halves of the records in order, and the high ones.
    const __m512i lowHalves = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i highHalves = _mm512_add_epi32(lowHalves, _mm512_set1_epi32(1));
    const __m512i mask = _mm512_set1_epi32(int32_t(kCoordinateMask));
    x = DecodeCoordinateSixteen(_mm512_and_si512(_mm512_permutex2var_epi32(first, lowHalves, second), mask));
    y = DecodeCoordinateSixteen(_mm512_and_si512(
        _mm512_permutex2var_epi32(_mm512_srli_epi64(first, kShiftY), lowHalves, _mm512_srli_epi64(second, kShiftY)),
        mask));
    const __m512i state =
        _mm512_srli_epi32(_mm512_permutex2var_epi32(first, highHalves, second), kShiftState - 32);
    return int(_mm512_cmpeq_epi32_mask(state, _mm512_set1_epi32(int32_t(kCentreComputedState))));
}
#endif

namespace {

// The neighbours whose step a sample's offset weighs (the others weigh 0 or -0, whose products
// leave every sum as it is), per rule pair and sample 1 to 8.
struct TSampleTerms {
    int count = 0;
    std::array<int, kNeighbours> at{};  // in kNeighbourAt's order
    std::array<float, kNeighbours> weight{};
};
using TTermTable = std::array<std::array<TSampleTerms, 2 * kBlockSamples>, kRulePairs>;

constexpr TTermTable MakeTermTable()
{
    TTermTable table{};
    for (int pair = 0; pair < kRulePairs; ++pair)
        for (int k = 0; k < 2 * kBlockSamples; ++k) {
            TSampleTerms& terms = table[size_t(pair)][size_t(k)];
            for (int n = 0; n < kNeighbours; ++n) {
                const float w = kWeightTable[size_t(pair)][size_t(k / kBlockSamples)].w[n][k % kBlockSamples];
                if (w != 0.0f) {
                    terms.at[size_t(terms.count)] = n;
                    terms.weight[size_t(terms.count)] = w;
                    ++terms.count;
                }
            }
        }
    return table;
}
constexpr TTermTable kTermTable = MakeTermTable();

}  // namespace

// The steps of four pixels side by side, one per lane, to each of their neighbours (in
// kNeighbourAt's order), as TSteps gives each pixel's.
struct TStepLanes {
    __m128 x[kNeighbours];
    __m128 y[kNeighbours];

    // rows: the (x, y) pairs of the column before the four pixels, theirs and the one after, in
    // the row above, their own row and the row below.
    static TStepLanes OfRows(const float* const rows[3])
    {
        auto split = [](const float* p, __m128& x, __m128& y) {
            const __m128 a = _mm_loadu_ps(p);
            const __m128 b = _mm_loadu_ps(p + 4);
            x = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            y = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        };
        __m128 cx, cy;
        split(rows[1] + 2, cx, cy);
        const __m128 centre = _mm_and_ps(_mm_cmpord_ps(cx, cx), _mm_cmpord_ps(cy, cy));
        TStepLanes s;
        int n = 0;
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < 3; ++c) {
                if (j == 1 && c == 1)
                    continue;
                __m128 nx, ny;
                split(rows[j] + 2 * c, nx, ny);
                const __m128 known = _mm_and_ps(centre, _mm_and_ps(_mm_cmpord_ps(nx, nx), _mm_cmpord_ps(ny, ny)));
                s.x[n] = _mm_and_ps(known, _mm_sub_ps(nx, cx));
                s.y[n] = _mm_and_ps(known, _mm_sub_ps(ny, cy));
                ++n;
            }
        return s;
    }
};

// Adds the terms kTerm on of sample kSample's offsets under rule pair kPair to dx and dy, in
// BlockOffsets' order; the first term starts the sums.
template <int kPair, int kSample, int kTerm>
inline void AddSampleTerms(const TStepLanes& s, __m128& dx, __m128& dy)
{
    constexpr TSampleTerms terms = kTermTable[size_t(kPair)][size_t(kSample - 1)];
    if constexpr (kTerm < terms.count) {
        constexpr size_t at = size_t(terms.at[size_t(kTerm)]);
        const __m128 w = _mm_set1_ps(terms.weight[size_t(kTerm)]);
        if constexpr (kTerm == 0) {
            dx = _mm_mul_ps(w, s.x[at]);
            dy = _mm_mul_ps(w, s.y[at]);
        } else {
            dx = _mm_add_ps(dx, _mm_mul_ps(w, s.x[at]));
            dy = _mm_add_ps(dy, _mm_mul_ps(w, s.y[at]));
        }
        AddSampleTerms<kPair, kSample, kTerm + 1>(s, dx, dy);
    }
}

// The (dx, dy) hundredths of sample kSample (1 to 8) of four pixels under rule pair kPair, one
// pixel per lane (dx in the low half, dy in the high half): BlockOffsets' sums for each pixel,
// without the terms that weigh nothing.
template <int kPair, int kSample>
inline __m128i SampleOffsetLanes(const TStepLanes& s)
{
    __m128 dx = _mm_setzero_ps();
    __m128 dy = _mm_setzero_ps();
    AddSampleTerms<kPair, kSample, 0>(s, dx, dy);
    const __m128i x16 = _mm_and_si128(Hundredths(dx), _mm_set1_epi32(0xFFFF));
    return _mm_or_si128(x16, _mm_slli_epi32(Hundredths(dy), 16));
}

// The offsets of samples 1 to 8 of four pixels, as SampleOffsetLanes gives them.
struct TOffsetLanes {
    __m128i sample[kMaxSamples - 1];
};

// The offsets of samples 1 to `samples` - 1 of four pixels that keep rule pair kPair, from the
// rows around them as TStepLanes::OfRows takes them; the later samples' offsets are 0.
template <int kPair>
void PairOffsetLanes(const float* const rows[3], int samples, TOffsetLanes& offsets)
{
    const TStepLanes steps = TStepLanes::OfRows(rows);
    [&]<int... k>(std::integer_sequence<int, k...>) {
        ((offsets.sample[k] = k + 1 < samples ? SampleOffsetLanes<kPair, k + 1>(steps) : _mm_setzero_si128()), ...);
    }(std::make_integer_sequence<int, kMaxSamples - 1>{});
}

using TPairOffsetLanes = void (*)(const float* const rows[3], int samples, TOffsetLanes& offsets);

// PairOffsetLanes of every rule pair.
inline constexpr std::array<TPairOffsetLanes, kRulePairs> kPairOffsetLanes =
    []<int... pair>(std::integer_sequence<int, pair...>) {
        return std::array<TPairOffsetLanes, kRulePairs>{&PairOffsetLanes<pair>...};
    }(std::make_integer_sequence<int, kRulePairs>{});

#if defined(__x86_64__) && defined(__GNUC__)
#define QUORIL_MAP_WIDEST_STEPS 1
// GCC 12's own 512-bit conversions start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The steps of sixteen pixels side by side, as TStepLanes gives each four's.
struct TWidestStepLanes {
    __m512 x[kNeighbours];
    __m512 y[kNeighbours];
};

// The x and y of sixteen (x, y) pairs at p.
__attribute__((target("avx512f"), always_inline)) inline void SplitPairs(const float* p, __m512& x, __m512& y)
{
    const __m512 a = _mm512_loadu_ps(p);
    const __m512 b = _mm512_loadu_ps(p + 16);
    x = _mm512_permutex2var_ps(a, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30), b);
    y = _mm512_permutex2var_ps(a, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), b);
}

// TStepLanes::OfRows for sixteen pixels.
__attribute__((target("avx512f"), always_inline)) inline TWidestStepLanes WidestStepsOfRows(const float* const rows[3])
{
    __m512 cx, cy;
    SplitPairs(rows[1] + 2, cx, cy);
    const __mmask16 centre = _mm512_cmp_ps_mask(cx, cx, _CMP_ORD_Q) & _mm512_cmp_ps_mask(cy, cy, _CMP_ORD_Q);
    TWidestStepLanes s;
    int n = 0;
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c) {
            if (j == 1 && c == 1)
                continue;
            __m512 nx, ny;
            SplitPairs(rows[j] + 2 * c, nx, ny);
            const __mmask16 known =
                centre & _mm512_cmp_ps_mask(nx, nx, _CMP_ORD_Q) & _mm512_cmp_ps_mask(ny, ny, _CMP_ORD_Q);
            s.x[n] = _mm512_maskz_sub_ps(known, nx, cx);
            s.y[n] = _mm512_maskz_sub_ps(known, ny, cy);
            ++n;
        }
    return s;
}

// Hundredths on sixteen lanes.
__attribute__((target("avx512f"), always_inline)) inline __m512i WidestHundredths(__m512 v)
{
    const __m512 scaled = _mm512_mul_ps(v, _mm512_set1_ps(kOffsetUnit));
    const __m512 number = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(scaled, scaled, _CMP_ORD_Q), scaled);
    const __m512 limit = _mm512_set1_ps(float(kOffsetLimit));
    return _mm512_cvttps_epi32(_mm512_max_ps(_mm512_min_ps(number, limit), _mm512_sub_ps(_mm512_setzero_ps(), limit)));
}

// AddSampleTerms on sixteen lanes.
template <int kPair, int kSample, int kTerm>
__attribute__((target("avx512f"), always_inline)) inline void AddWidestSampleTerms(const TWidestStepLanes& s,
                                                                                 __m512& dx, __m512& dy)
{
    constexpr TSampleTerms terms = kTermTable[size_t(kPair)][size_t(kSample - 1)];
    if constexpr (kTerm < terms.count) {
        constexpr size_t at = size_t(terms.at[size_t(kTerm)]);
        const __m512 w = _mm512_set1_ps(terms.weight[size_t(kTerm)]);
        if constexpr (kTerm == 0) {
            dx = _mm512_mul_ps(w, s.x[at]);
            dy = _mm512_mul_ps(w, s.y[at]);
        } else {
            dx = _mm512_add_ps(dx, _mm512_mul_ps(w, s.x[at]));
            dy = _mm512_add_ps(dy, _mm512_mul_ps(w, s.y[at]));
        }
        AddWidestSampleTerms<kPair, kSample, kTerm + 1>(s, dx, dy);
    }
}

// SampleOffsetLanes on sixteen lanes.
template <int kPair, int kSample>
__attribute__((target("avx512f"), always_inline)) inline __m512i WidestSampleOffsetLanes(const TWidestStepLanes& s)
{
    __m512 dx = _mm512_setzero_ps();
    __m512 dy = _mm512_setzero_ps();
    AddWidestSampleTerms<kPair, kSample, 0>(s, dx, dy);
    const __m512i x16 = _mm512_and_si512(WidestHundredths(dx), _mm512_set1_epi32(0xFFFF));
    return _mm512_or_si512(x16, _mm512_slli_epi32(WidestHundredths(dy), 16));
}

// The weights of BlockOffsets for both blocks side by side: sample k's in lanes 2 (k - 1) (its dx)
// and 2 (k - 1) + 1 (its dy), per rule pair and neighbour.
struct TPixelWeights {
    alignas(64) float w[kNeighbours][2 * (kMaxSamples - 1)];
};

constexpr std::array<TPixelWeights, kRulePairs> MakePixelWeightTable()
{
    std::array<TPixelWeights, kRulePairs> table{};
    for (size_t pair = 0; pair < size_t(kRulePairs); ++pair)
        for (size_t n = 0; n < size_t(kNeighbours); ++n)
            for (size_t k = 0; k < size_t(kMaxSamples - 1); ++k)
                table[pair].w[n][2 * k] = table[pair].w[n][2 * k + 1] =
                    kWeightTable[pair][k / kBlockSamples].w[n][k % kBlockSamples];
    return table;
}
inline constexpr std::array<TPixelWeights, kRulePairs> kPixelWeightTable = MakePixelWeightTable();

// The step to weighed neighbour n (its dx and dy) in every pair of lanes.
__attribute__((target("avx512f"), always_inline)) inline __m512 WidestStepPairs(const TSteps& s, int n)
{
    double pair = 0.0;
    std::memcpy(&pair, s.xy[kNeighbourAt[size_t(n)]], sizeof(pair));
    return _mm512_castpd_ps(_mm512_set1_pd(pair));
}

// OffsetsOf one pixel under its rule pair, mend and samples (5 or 9), with the sums of BlockOffsets
// for all eight samples at once; the offsets of samples not taken are 0.
__attribute__((target("avx512f"))) void WidestPixelOffsets(const TSteps& s, int pair, int8_t mendAt, int8_t mend,
                                                           int samples, int16_t offsets[16])
{
    const TPixelWeights& w = kPixelWeightTable[size_t(pair)];
    __m512 v = _mm512_mul_ps(_mm512_load_ps(w.w[0]), WidestStepPairs(s, 0));
    for (int n = 1; n < kNeighbours; ++n)
        v = _mm512_add_ps(v, _mm512_mul_ps(_mm512_load_ps(w.w[n]), WidestStepPairs(s, n)));
    const __mmask16 taken = samples > kAdaptiveSamples ? 0xFFFF : 0x00FF;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets),
                        _mm512_cvtepi32_epi16(_mm512_maskz_mov_epi32(taken, WidestHundredths(v))));
    if (mendAt >= 0 && mendAt < 2 * (samples - 1))
        offsets[mendAt] = int16_t(offsets[mendAt] + mend);
}

// The offsets of samples 1 to 8 of sixteen pixels, one vector per sample, dx in the low half of
// each lane.
struct TWidestOffsets {
    __m512i sample[kMaxSamples - 1];
};

// The offsets of samples kSample to `samples` - 1 of sixteen pixels under rule pair kPair, as
// WidestSampleOffsetLanes gives them, into the lanes `lanes` of `offsets`.
template <int kPair, int kSample>
__attribute__((target("avx512f"), always_inline)) inline void MergeWidestOffsets(const TWidestStepLanes& steps,
                                                                               int samples, __mmask16 lanes,
                                                                               TWidestOffsets& offsets)
{
    if constexpr (kSample < kMaxSamples) {
        __m512i& v = offsets.sample[kSample - 1];
        if (kSample < samples)
            v = _mm512_mask_mov_epi32(v, lanes, WidestSampleOffsetLanes<kPair, kSample>(steps));
        MergeWidestOffsets<kPair, kSample + 1>(steps, samples, lanes, offsets);
    }
}

// The offsets of samples 1 to `samples` - 1 under rule pair kPair of the pixels in `lanes` among
// sixteen side by side, from their steps; the other lanes of `offsets` stay as they are.
template <int kPair>
__attribute__((target("avx512f"))) void MergeWidestPairOffsets(const TWidestStepLanes& steps, int samples,
                                                               __mmask16 lanes, TWidestOffsets& offsets)
{
    MergeWidestOffsets<kPair, 1>(steps, samples, lanes, offsets);
}

// Every sample's weight of every neighbour per rule pair, the pairs side by side: w[k][n][pair] is
// sample k + 1's weight of neighbour n (in kNeighbourAt's order) under the pair.
struct TPairLaneWeights {
    alignas(64) float w[kMaxSamples - 1][kNeighbours][kRulePairs];
};

constexpr TPairLaneWeights MakePairLaneWeights()
{
    TPairLaneWeights table{};
    for (size_t k = 0; k < size_t(kMaxSamples - 1); ++k)
        for (size_t n = 0; n < size_t(kNeighbours); ++n)
            for (size_t pair = 0; pair < size_t(kRulePairs); ++pair)
                table.w[k][n][pair] = kWeightTable[pair][k / kBlockSamples].w[n][k % kBlockSamples];
    return table;
}
inline constexpr TPairLaneWeights kPairLaneWeights = MakePairLaneWeights();

// Whether neighbour n weighs anything in sample k's offsets (1 to 8) under some rule pair.
constexpr bool WeighedUnderSomePair(int k, int n)
{
    for (const float w : kPairLaneWeights.w[k - 1][n])
        if (w != 0.0f)
            return true;
    return false;
}

// Adds the terms from neighbour kN on of sample kSample's offsets to dx and dy, each lane under its
// own rule pair, in BlockOffsets' order, without the neighbours that weigh nothing under any pair (the
// products of the others leave every sum as it is); the first term starts the sums.
template <int kSample, int kN, bool kStarted>
__attribute__((target("avx512f"), always_inline)) inline void AddMixedTerms(const TWidestStepLanes& steps,
                                                                          __m512i pairs, __m512& dx, __m512& dy)
{
    if constexpr (kN < kNeighbours) {
        if constexpr (WeighedUnderSomePair(kSample, kN)) {
            const __m512 weight = _mm512_permutexvar_ps(pairs, _mm512_load_ps(kPairLaneWeights.w[kSample - 1][kN]));
            if constexpr (kStarted) {
                dx = _mm512_add_ps(dx, _mm512_mul_ps(weight, steps.x[kN]));
                dy = _mm512_add_ps(dy, _mm512_mul_ps(weight, steps.y[kN]));
            } else {
                dx = _mm512_mul_ps(weight, steps.x[kN]);
                dy = _mm512_mul_ps(weight, steps.y[kN]);
            }
            AddMixedTerms<kSample, kN + 1, true>(steps, pairs, dx, dy);
        } else {
            AddMixedTerms<kSample, kN + 1, kStarted>(steps, pairs, dx, dy);
        }
    }
}

// The offsets of samples kSample to `samples` - 1 of sixteen pixels, each under its own rule pair
// (`pairs`, one per lane), with BlockOffsets' sums, into the lanes `lanes` of `offsets`.
template <int kSample>
__attribute__((target("avx512f"), always_inline)) inline void MergeMixedOffsets(const TWidestStepLanes& steps,
                                                                              __m512i pairs, int samples,
                                                                              __mmask16 lanes,
                                                                              TWidestOffsets& offsets)
{
    if constexpr (kSample < kMaxSamples) {
        if (kSample < samples) {
            __m512 dx = _mm512_setzero_ps();
            __m512 dy = _mm512_setzero_ps();
            AddMixedTerms<kSample, 0, false>(steps, pairs, dx, dy);
            const __m512i x16 = _mm512_and_si512(WidestHundredths(dx), _mm512_set1_epi32(0xFFFF));
            __m512i& v = offsets.sample[kSample - 1];
            v = _mm512_mask_mov_epi32(v, lanes, _mm512_or_si512(x16, _mm512_slli_epi32(WidestHundredths(dy), 16)));
        }
        MergeMixedOffsets<kSample + 1>(steps, pairs, samples, lanes, offsets);
    }
}

// MergeWidestPairOffsets for pixels that keep different rule pairs, in one pass for them all.
__attribute__((target("avx512f"))) void MergeWidestMixedOffsets(const TWidestStepLanes& steps, __m512i pairs,
                                                                int samples, __mmask16 lanes,
                                                                TWidestOffsets& offsets)
{
    MergeMixedOffsets<1>(steps, pairs, samples, lanes, offsets);
}
#pragma GCC diagnostic pop

using TMergeWidestPairOffsets = void (*)(const TWidestStepLanes& steps, int samples, __mmask16 lanes,
                                         TWidestOffsets& offsets);

// MergeWidestPairOffsets of every rule pair.
inline constexpr std::array<TMergeWidestPairOffsets, kRulePairs> kMergeWidestPairOffsets =
    []<int... pair>(std::integer_sequence<int, pair...>) {
        return std::array<TMergeWidestPairOffsets, kRulePairs>{&MergeWidestPairOffsets<pair>...};
    }(std::make_integer_sequence<int, kRulePairs>{});
#endif
#endif

}  // namespace complex_map::kept_map

namespace {

namespace kept_map = complex_map::kept_map;

// The frame as the resample reads it: SampleBilinear, with a short way for positions whose four
// neighbours lie inside the picture, before the clip rectangle's last column and row and one
// column before the row's end (the short way reads a pair of pixels as eight bytes).
// It blends with SampleBilinear's operations in its order, per channel, so the bytes are the same.
struct TResampleSource {
    TSampleSource frame;
    float innerEndX;  // a position in [0, innerEndX) x [0, innerEndY) takes the short way
    float innerEndY;

    static TResampleSource Of(const TSampleSource& frame)
    {
        const int32_t endX = std::min(frame.clipLastX, frame.width - 2);
        const int32_t endY = std::min(frame.clipLastY, frame.height - 1);
        return {frame, float(std::max(endX, 0)), float(std::max(endY, 0))};
    }
};

// A sample outside the short way: SampleBilinear itself, black outside the frame.
inline void SampleSlowly(const TResampleSource& s, float X, float Y, int32_t bgr[3])
{
    bgr[0] = bgr[1] = bgr[2] = 0;
    SampleBilinear(s.frame, X, Y, bgr);
}

inline bool TakesShortWay(const TResampleSource& s, float X, float Y)
{
    return X >= 0.0f && Y >= 0.0f && X < s.innerEndX && Y < s.innerEndY;
}

#if defined(__SSE2__)
// The pixel at p and the one at p + 3 as four floats each: blue, green, red and a byte not used.
// Eight bytes are read, which the short way's last column still has beside it.
inline void PixelPairLanes(const uint8_t* p, __m128& left, __m128& right)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    left = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
    right = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_srli_si128(words, 6), zero));
}

// SampleBilinear's blend of the four neighbours of cell (ix, iy), every channel in its lane and
// the products added in its order; the channels truncated.
inline __m128i BlendCell(const TResampleSource& s, int32_t ix, int32_t iy, float w00, float w10, float w01, float w11)
{
    const uint8_t* p00 = s.frame.Pixel(ix, iy);
    __m128 p00v, p10v, p01v, p11v;
    PixelPairLanes(p00, p00v, p10v);
    PixelPairLanes(p00 - s.frame.stride, p01v, p11v);  // rows are kept bottom-up
    __m128 v = _mm_mul_ps(p00v, _mm_set1_ps(w00));
    v = _mm_add_ps(v, _mm_mul_ps(p10v, _mm_set1_ps(w10)));
    v = _mm_add_ps(v, _mm_mul_ps(p01v, _mm_set1_ps(w01)));
    v = _mm_add_ps(v, _mm_mul_ps(p11v, _mm_set1_ps(w11)));
    return _mm_cvttps_epi32(v);
}

inline __m128i SampleSlowlyLanes(const TResampleSource& s, float X, float Y)
{
    int32_t bgr[3];
    SampleSlowly(s, X, Y, bgr);
    return _mm_setr_epi32(bgr[0], bgr[1], bgr[2], 0);
}

// The sample at (X, Y) as channel lanes.
inline __m128i SampleLanes(const TResampleSource& s, float X, float Y)
{
    if (!TakesShortWay(s, X, Y))
        return SampleSlowlyLanes(s, X, Y);
    const int32_t ix = int32_t(X);
    const int32_t iy = int32_t(Y);
    const float fx = X - float(ix);
    const float fy = Y - float(iy);
    return BlendCell(s, ix, iy, (1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy);
}
#endif

// One map build, in locals so that rows can be cut independently.
struct TMapJob {
    TSampleSource source;
    TResampleSource sampler;  // the same frame, read as the resample reads it
    TDib* target;
    int32_t xBegin, xEnd, yBegin, yEnd;  // the tile rectangle, cut to the target
    int32_t x0, y0, tw, th, width;
    complex_map::TMapFn eval;
    complex_map::TSplitMap split;
    // The real part's terms (see TakeColumnTerms) for every sample's column offset, per distinct
    // column offset (columnSlot) and column of the tile; none where they could not be had.
    std::array<uint8_t, kMaxSamples> columnSlot;
    std::vector<complex_map::TAxisTerms> columnTerms;
    float scale, offset;
    float m;                    // the shorter tile side: one pixel is 4 / m units
    float halfSpanX, halfSpanY;  // 2 Tw / m, 2 Th / m
    float spanLeft, spanLastX, spanTop, spanLastY;
    int32_t spanWidth, spanHeight;
    int samples;
    int32_t colourThreshold;
    std::array<float, kMaxSamples> subX, subY;
    std::array<float, 10> recip;
    uint8_t* records;  // the kept records, or none without the cache
    int32_t lanes;     // the most pixels the resample may blend side by side: 4, 8 or 16
};

// The point of the plane at column px and at row py.
float RealAt(const TMapJob& job, float px)
{
    return ((px - float(job.x0)) * 4.0f / job.m - job.halfSpanX + job.offset) * job.scale;
}
float ImagAt(const TMapJob& job, float py) { return (job.halfSpanY - (py - float(job.y0)) * 4.0f / job.m) * job.scale; }

// The frame position of the function's value w, whose folded angle is theta.
void PositionOfAngle(const TMapJob& job, TComplex w, float theta, float& X, float& Y)
{
    const float modulus = float(std::sqrt(double(w.re * w.re + w.im * w.im)));
    X = theta / kPi * float(job.tw) + float(job.x0);
    Y = complex_map::FoldModulus(modulus) * float(job.th) + float(job.y0);
    X = FoldIntoSpan(X, job.spanLeft, job.spanLastX, job.spanWidth);
    Y = FoldIntoSpan(Y, job.spanTop, job.spanLastY, job.spanHeight);
}

// The frame position of the function's value w.
void PositionOf(const TMapJob& job, TComplex w, float& X, float& Y)
{
    PositionOfAngle(job, w, complex_map::FoldedAngle(w.re, w.im), X, Y);
}

#if defined(__SSE2__)
inline __m128 SelectLanes(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// FoldedAngleOf in lanes, for finite u and v.
inline __m128 FoldedAngleLanes(__m128 u, __m128 v, __m128 atanOfRatio)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 pi = _mm_set1_ps(kPi);
    const __m128 twoPi = _mm_set1_ps(kTwoPi);
    const __m128 vNegative = _mm_cmplt_ps(v, zero);
    __m128 t = SelectLanes(_mm_cmplt_ps(u, zero), _mm_add_ps(atanOfRatio, pi),
                           SelectLanes(vNegative, _mm_add_ps(atanOfRatio, twoPi), atanOfRatio));
    t = SelectLanes(_mm_cmpgt_ps(t, twoPi), _mm_sub_ps(t, twoPi), t);
    t = SelectLanes(_mm_cmpeq_ps(u, zero), SelectLanes(vNegative, _mm_set1_ps(kThreeHalfPi), _mm_set1_ps(kHalfPi)), t);
    return SelectLanes(_mm_cmpgt_ps(t, pi), _mm_sub_ps(twoPi, t), t);
}

// FoldModulus in lanes, for finite moduli: each lane steps through the same powers of pi.
inline __m128 FoldModulusLanes(__m128 m)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 big = _mm_cmpgt_ps(m, one);
    if (_mm_movemask_ps(big) == 0)
        return m;
    const __m128 pi = _mm_set1_ps(kPi);
    __m128 lo = one;
    __m128 hi = pi;
    __m128 flip = big;
    for (__m128 on = _mm_cmpgt_ps(m, hi); _mm_movemask_ps(on) != 0; on = _mm_and_ps(on, _mm_cmpgt_ps(m, hi))) {
        lo = SelectLanes(on, hi, lo);
        flip = _mm_xor_ps(flip, on);
        hi = SelectLanes(on, _mm_mul_ps(hi, pi), hi);
    }
    const __m128 r = _mm_div_ps(_mm_sub_ps(m, lo), _mm_sub_ps(hi, lo));
    return SelectLanes(big, SelectLanes(flip, _mm_sub_ps(one, r), r), m);
}

// FoldIntoSpan of four positions: the lanes outside the span one by one.
inline __m128 FoldIntoSpanLanes(__m128 v, float first, float last, int32_t size)
{
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(v, _mm_set1_ps(first)), _mm_cmple_ps(v, _mm_set1_ps(last)));
    if (_mm_movemask_ps(inside) == 0xF)
        return v;
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    for (float& lane : lanes)
        lane = FoldIntoSpan(lane, first, last, size);
    return _mm_load_ps(lanes);
}
#endif

#if defined(__SSE2__)
// The ratios whose arc tangents place four values w: v / u, 0 where u is 0.
inline __m128 RatiosOfFour(const TComplex w[4])
{
    const __m128 u = _mm_setr_ps(w[0].re, w[1].re, w[2].re, w[3].re);
    const __m128 v = _mm_setr_ps(w[0].im, w[1].im, w[2].im, w[3].im);
    return _mm_andnot_ps(_mm_cmpeq_ps(u, _mm_setzero_ps()), _mm_div_ps(v, u));
}

// PositionOf four values at once whose ratios' arc tangents are given: values whose squared
// modulus is finite go through the folds in lanes with the same float operations.
void PositionsOfFourAtans(const TMapJob& job, const TComplex w[4], __m128 atanOfRatio, float X[4], float Y[4])
{
    const __m128 u = _mm_setr_ps(w[0].re, w[1].re, w[2].re, w[3].re);
    const __m128 v = _mm_setr_ps(w[0].im, w[1].im, w[2].im, w[3].im);
    const __m128 square = _mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v));
    // A finite squared modulus has a finite u and v. Values that are not numbers or overflow take
    // the scalar way, which gives their not-a-number signs as it makes them.
    const __m128 finite = _mm_cmplt_ps(square, _mm_set1_ps(INFINITY));
    const int finiteBits = _mm_movemask_ps(finite);
    const __m128 theta = FoldedAngleLanes(u, v, atanOfRatio);
    // float(sqrt(double(s))) is sqrt in single precision: a double holds more than twice the digits.
    const __m128 modulus = _mm_and_ps(finite, _mm_sqrt_ps(square));
    const __m128 x = _mm_and_ps(
        finite, _mm_add_ps(_mm_mul_ps(_mm_div_ps(theta, _mm_set1_ps(kPi)), _mm_set1_ps(float(job.tw))), _mm_set1_ps(float(job.x0))));
    const __m128 y = _mm_and_ps(
        finite, _mm_add_ps(_mm_mul_ps(FoldModulusLanes(modulus), _mm_set1_ps(float(job.th))), _mm_set1_ps(float(job.y0))));
    _mm_storeu_ps(X, FoldIntoSpanLanes(x, job.spanLeft, job.spanLastX, job.spanWidth));
    _mm_storeu_ps(Y, FoldIntoSpanLanes(y, job.spanTop, job.spanLastY, job.spanHeight));
    if (finiteBits == 0xF) [[likely]]
        return;
    alignas(16) float atans[4];
    _mm_store_ps(atans, atanOfRatio);
    for (int k = 0; k < 4; ++k)
        if (((finiteBits >> k) & 1) == 0)
            PositionOfAngle(job, w[k], complex_map::FoldedAngleOf(w[k].re, w[k].im, atans[k]), X[k], Y[k]);
}
#endif

// PositionOf four values at once: their arc tangents are computed together.
void PositionsOfFour(const TMapJob& job, const TComplex w[4], float X[4], float Y[4])
{
#if defined(__SSE2__)
    int library = 0;
    PositionsOfFourAtans(job, w, platform::AtanToFloatLanes(RatiosOfFour(w), library), X, Y);
#else
    for (int k = 0; k < 4; ++k)
        PositionOf(job, w[k], X[k], Y[k]);
#endif
}

// PositionsOfFour of eight values: the arc tangents of all eight are computed in one batch, as
// wide as the processor takes (the same floats at every width).
void PositionsOfEight(const TMapJob& job, const TComplex w[8], float X[8], float Y[8])
{
#if defined(__SSE2__)
    alignas(16) float ratios[8], atans[8];
    _mm_store_ps(ratios, RatiosOfFour(w));
    _mm_store_ps(ratios + 4, RatiosOfFour(w + 4));
    platform::AtanToFloatMany(ratios, atans, 8);
    PositionsOfFourAtans(job, w, _mm_load_ps(atans), X, Y);
    PositionsOfFourAtans(job, w + 4, _mm_load_ps(atans + 4), X + 4, Y + 4);
#else
    PositionsOfFour(job, w, X, Y);
    PositionsOfFour(job, w + 4, X + 4, Y + 4);
#endif
}

// Frame position of the sample at (px, py).
void MapPosition(const TMapJob& job, float px, float py, float& X, float& Y)
{
    PositionOf(job, job.eval(RealAt(job, px), ImagAt(job, py)), X, Y);
}

// The imaginary part's terms of a split function for every sample of one row (for other functions,
// the imaginary coordinate as the even term).
struct TRowTerms {
    int32_t y = std::numeric_limits<int32_t>::min();
    std::array<complex_map::TAxisTerms, kMaxSamples> terms;
};

// Row y's terms into `row`.
[[gnu::noinline]] void TakeRowTerms(const TMapJob& job, TRowTerms& row, int32_t y)
{
    for (size_t i = 0; i < kMaxSamples; ++i) {
        const float s = ImagAt(job, float(y) + job.subY[i]);
        row.terms[i] = job.split.imag ? job.split.imag(s) : complex_map::TAxisTerms{s, 0.0f};
    }
    row.y = y;
}

// The column and row terms of sample k of pixel (x, y), where the job has column terms; `row`
// keeps row y's (taken when the row is new to it).
inline void SampleTerms(const TMapJob& job, TRowTerms& row, int32_t x, int32_t y, int k, complex_map::TAxisTerms& re,
                        complex_map::TAxisTerms& im)
{
    if (row.y != y) [[unlikely]]
        TakeRowTerms(job, row, y);
    const size_t columns = size_t(job.xEnd - job.xBegin);
    re = job.columnTerms[job.columnSlot[size_t(k)] * columns + size_t(x - job.xBegin)];
    im = row.terms[size_t(k)];
}

// The function's value at sample k of pixel (x, y), from the column and row terms where the job
// has them.
TComplex SampleValue(const TMapJob& job, TRowTerms& row, int32_t x, int32_t y, int k)
{
    if (job.columnTerms.empty())
        return job.eval(RealAt(job, float(x) + job.subX[size_t(k)]), ImagAt(job, float(y) + job.subY[size_t(k)]));
    complex_map::TAxisTerms re, im;
    SampleTerms(job, row, x, y, k, re, im);
    return job.split.combine ? job.split.combine(re, im) : job.eval(re.even, im.even);
}

// SampleValue of sample ks[i] of pixel (xs[i], y) for each i of four, together where the function
// combines four at once.
void FourSampleValues(const TMapJob& job, TRowTerms& row, const int32_t xs[4], int32_t y, const int ks[4], TComplex w[4])
{
    if (job.split.combineFour && !job.columnTerms.empty()) {
        complex_map::TAxisTerms re[4], im[4];
        for (int i = 0; i < 4; ++i)
            SampleTerms(job, row, xs[i], y, ks[i], re[i], im[i]);
        job.split.combineFour(re, im, w);
        return;
    }
    for (int i = 0; i < 4; ++i)
        w[i] = SampleValue(job, row, xs[i], y, ks[i]);
}

// MapPosition of sample k of pixel (x, y).
void SamplePosition(const TMapJob& job, TRowTerms& row, int32_t x, int32_t y, int k, float& X, float& Y)
{
    PositionOf(job, SampleValue(job, row, x, y, k), X, Y);
}

// SamplePosition of samples first to first + 3 of pixel (x, y).
void FourSamplePositions(const TMapJob& job, TRowTerms& row, int32_t x, int32_t y, int first, float X[4], float Y[4])
{
    const int32_t xs[4] = {x, x, x, x};
    const int ks[4] = {first, first + 1, first + 2, first + 3};
    TComplex w[4];
    FourSampleValues(job, row, xs, y, ks, w);
    PositionsOfFour(job, w, X, Y);
}

// SamplePosition of sample 0 of pixels x to x + 3 of row y.
void FourCentrePositions(const TMapJob& job, TRowTerms& row, int32_t x, int32_t y, float X[4], float Y[4])
{
    const int32_t xs[4] = {x, x + 1, x + 2, x + 3};
    const int ks[4] = {0, 0, 0, 0};
    TComplex w[4];
    FourSampleValues(job, row, xs, y, ks, w);
    PositionsOfFour(job, w, X, Y);
}


// A sample outside the frame (or at a position that is not a number) reads as black.
inline void Sample(const TMapJob& job, float X, float Y, int32_t bgr[3])
{
#if defined(__SSE2__)
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), SampleLanes(job.sampler, X, Y));
    bgr[0] = lanes[0];
    bgr[1] = lanes[1];
    bgr[2] = lanes[2];
#else
    SampleSlowly(job.sampler, X, Y, bgr);
#endif
}

// The pixels ahead whose cell around sample 0 a row asks the memory for, while it computes the
// pixels before them: the samples of a pixel lie near its sample 0 but far from its neighbour's
// where the map folds.
constexpr size_t kPrefetchAhead = 4;

inline void PrefetchCell(const TResampleSource& s, float X, float Y)
{
#if defined(__SSE2__)
    if (TakesShortWay(s, X, Y)) {
        const uint8_t* p = s.frame.Pixel(int32_t(X), int32_t(Y));
        _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p - s.frame.stride), _MM_HINT_T0);
    }
#else
    (void)s, (void)X, (void)Y;
#endif
}

// Sample for the four positions xs, ys at once (defined with the resample's lanes below).
inline void SampleFour(const TMapJob& job, const float xs[4], const float ys[4], int32_t bgr[][3]);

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

// The positions of sample 0 of a row's pixels in the tile, (x, y) pairs, with one pair of no
// position on either side; all of no position for a row outside the tile.
using TCentreRow = std::vector<float>;

// Answers false for a row outside the tile (left of no position).
bool StartRow(const TMapJob& job, int32_t y, TCentreRow& row)
{
    row.assign(size_t(job.xEnd - job.xBegin + 2) * 2, std::numeric_limits<float>::quiet_NaN());
    return y >= job.yBegin && y < job.yEnd;
}

void ComputeCentres(const TMapJob& job, int32_t y, TCentreRow& row)
{
    if (!StartRow(job, y, row))
        return;
    TRowTerms terms;
    int32_t x = job.xBegin;
    for (; x + 4 <= job.xEnd; x += 4) {
        float X[4], Y[4];
        FourCentrePositions(job, terms, x, y, X, Y);
        float* p = row.data() + size_t(x - job.xBegin + 1) * 2;
        for (int k = 0; k < 4; ++k) {
            p[2 * k] = X[k];
            p[2 * k + 1] = Y[k];
        }
    }
    for (; x < job.xEnd; ++x) {
        float* p = row.data() + size_t(x - job.xBegin + 1) * 2;
        SamplePosition(job, terms, x, y, 0, p[0], p[1]);
    }
}

// The steps from the kept position of pixel i of `row` to its neighbours' as the resample sees them.
kept_map::TSteps KeptSteps(const TCentreRow& above, const TCentreRow& row, const TCentreRow& below, size_t i)
{
    const float* rows[3] = {above.data() + i * 2, row.data() + i * 2, below.data() + i * 2};
    return kept_map::TSteps::OfRows(rows);
}

// A position kept as none (not a number, or beyond any picture) samples black as it was.
bool KeepsExactly(float position)
{
    const float kept = kept_map::KeptValue(position);
    return !(kept == kept) || std::memcmp(&kept, &position, sizeof(float)) == 0;
}

// A row of computed positions as they keep (the resample reads those).
void KeepRow(const TCentreRow& row, TCentreRow& kept)
{
    kept.resize(row.size());
    for (size_t i = 0; i < row.size(); ++i)
        kept[i] = kept_map::KeptValue(row[i]);
}

// The computed centre positions of three rows, and the same as kept.
struct TCentreRows {
    TCentreRow above, centres, below;
    TCentreRow keptAbove, keptCentres, keptBelow;

    // The row below becomes the row, the row the row above.
    void Shift()
    {
        std::swap(above, centres);
        std::swap(centres, below);
        std::swap(keptAbove, keptCentres);
        std::swap(keptCentres, keptBelow);
    }
};

// Computes row y of the tile; with kept records, also its records from its own samples and the
// centre positions of the rows above and below (none where they lie outside the tile).
void ComputeMapRow(const TMapJob& job, int32_t y, const TCentreRows& rows)
{
    const TCentreRow& centres = rows.centres;
    uint8_t* out = job.target->Row(y) + int64_t(job.xBegin) * 3;
    TRowTerms terms;
    for (int32_t x = job.xBegin; x < job.xEnd; ++x, out += 3) {
        const size_t column = size_t(x - job.xBegin);
        // Samples 0 to 4 are always taken, and 5 to 8 all or none: their positions are computed
        // together and sampled four at a time.
        static_assert(kAdaptiveSamples == 5 && kMaxSamples == 9);
        float X[kMaxSamples];
        float Y[kMaxSamples];
        int32_t bgr[kMaxSamples][3];
        if (!centres.empty()) {
            X[0] = centres[(column + 1) * 2];
            Y[0] = centres[(column + 1) * 2 + 1];
            const size_t ahead = column + 1 + kPrefetchAhead;
            if (ahead < centres.size() / 2)
                PrefetchCell(job.sampler, centres[ahead * 2], centres[ahead * 2 + 1]);
        } else {
            SamplePosition(job, terms, x, y, 0, X[0], Y[0]);
        }
        Sample(job, X[0], Y[0], bgr[0]);
        FourSamplePositions(job, terms, x, y, 1, X + 1, Y + 1);
        SampleFour(job, X + 1, Y + 1, bgr + 1);
        bool varying = false;
        for (int k = 1; k < kAdaptiveSamples && !varying; ++k)
            for (int i = 0; i < k && !varying; ++i)
                varying = Differs(bgr[k], bgr[i], job.colourThreshold);
        int taken = kAdaptiveSamples;
        if (varying && job.samples > kAdaptiveSamples) {
            FourSamplePositions(job, terms, x, y, kAdaptiveSamples, X + kAdaptiveSamples, Y + kAdaptiveSamples);
            SampleFour(job, X + kAdaptiveSamples, Y + kAdaptiveSamples, bgr + kAdaptiveSamples);
            taken = kMaxSamples;
        }
        int32_t sums[3] = {0, 0, 0};
        for (int k = 0; k < taken; ++k)
            for (int c = 0; c < 3; ++c)
                sums[c] += bgr[k][c];
        const float X0 = X[0];
        const float Y0 = Y[0];
        std::array<int16_t, 16> offsets{};
        for (int k = 1; k < taken; ++k) {
            offsets[size_t(2 * (k - 1))] = OffsetHundredths(X[k] - X0);
            offsets[size_t(2 * (k - 1) + 1)] = OffsetHundredths(Y[k] - Y0);
        }
        StorePixel(job, out, sums, taken, false);
        if (!job.records)
            continue;
        kept_map::TRecord record{X0, Y0, kept_map::TAxisRule::None, kept_map::TAxisRule::None, taken > kAdaptiveSamples};
        const kept_map::TSteps steps = KeptSteps(rows.keptAbove, rows.keptCentres, rows.keptBelow, column);
        const bool exact = kept_map::ExactRules(steps, offsets.data(), taken, record.ruleX, record.ruleY);
        record.centreComputed = !KeepsExactly(X0) || !KeepsExactly(Y0);
        const bool mended =
            !exact && !record.centreComputed && kept_map::MendableRules(steps, offsets.data(), taken, record);
        record.computed = (!exact && !mended) || record.centreComputed;  // then the resample computes them
        const float keptX = kept_map::KeptValue(X0);
        const float keptY = kept_map::KeptValue(Y0);
        if (!(keptX == keptX && keptY == keptY))
            record = {keptX, keptY, kept_map::TAxisRule::None, kept_map::TAxisRule::None, record.nine};  // every sample of it reads black
        const uint64_t bits = kept_map::Pack(record);
        std::memcpy(job.records + (size_t(y) * size_t(job.width) + size_t(x)) * kRecordBytes, &bits, kRecordBytes);
    }
}

// Computes rows [y0, y1) of the tile. The kept records need the centre positions of the rows
// around each row; they are computed once per row here and handed on.
void ComputeMapRows(const TMapJob& job, int32_t y0, int32_t y1)
{
    TCentreRows rows;
    if (!job.records) {
        for (int32_t y = y0; y < y1; ++y)
            ComputeMapRow(job, y, rows);
        return;
    }
    ComputeCentres(job, y0 - 1, rows.above);
    ComputeCentres(job, y0, rows.centres);
    KeepRow(rows.above, rows.keptAbove);
    KeepRow(rows.centres, rows.keptCentres);
    for (int32_t y = y0; y < y1; ++y) {
        ComputeCentres(job, y + 1, rows.below);
        KeepRow(rows.below, rows.keptBelow);
        ComputeMapRow(job, y, rows);
        rows.Shift();
    }
}

// The offsets of samples 1 to `samples` - 1 of pixel (x, y) from its record: derived from the
// neighbours' steps, or computed from the function as the build computed them where the record
// says the neighbours miss them (by a hundredth at least).
void SampleOffsets(const TMapJob& job, TRowTerms& terms, const kept_map::TRecord& kept, int32_t x, int32_t y,
                   float X0, float Y0, int samples, const kept_map::TSteps& steps, int16_t offsets[16])
{
    if (!kept.computed) {
        kept_map::OffsetsOf(steps, kept, samples, offsets);
        return;
    }
    if (samples > kAdaptiveSamples) {
        // Samples 1 to 8 with their arc tangents in one batch, the same positions as four at a time.
        constexpr int kOther = kMaxSamples - 1;
        const int32_t xs[kOther] = {x, x, x, x, x, x, x, x};
        const int ks[kOther] = {1, 2, 3, 4, 5, 6, 7, 8};
        TComplex w[kOther];
        FourSampleValues(job, terms, xs, y, ks, w);
        FourSampleValues(job, terms, xs + 4, y, ks + 4, w + 4);
        float X[kOther], Y[kOther];
        PositionsOfEight(job, w, X, Y);
        for (int k = 1; k < kMaxSamples; ++k) {
            offsets[2 * (k - 1)] = OffsetHundredths(X[k - 1] - X0);
            offsets[2 * (k - 1) + 1] = OffsetHundredths(Y[k - 1] - Y0);
        }
        return;
    }
    // Four samples at a time, as the build computed them.
    for (int first = 1; first < samples; first += 4) {
        float X[4], Y[4];
        FourSamplePositions(job, terms, x, y, first, X, Y);
        for (int k = first; k < first + 4; ++k) {
            offsets[2 * (k - 1)] = OffsetHundredths(X[k - first] - X0);
            offsets[2 * (k - 1) + 1] = OffsetHundredths(Y[k - first] - Y0);
        }
    }
}

// The record of the first pixel of row y in the tile.
inline const uint8_t* RowRecords(const TMapJob& job, int32_t y)
{
    return job.records + (size_t(y) * size_t(job.width) + size_t(job.xBegin)) * kRecordBytes;
}

inline kept_map::TRecord ReadRecord(const uint8_t* record)
{
    uint64_t bits = 0;
    std::memcpy(&bits, record, kRecordBytes);
    return kept_map::UnpackBits(bits);
}

// Sample 0 of pixel (x, y) from its record: the kept position, or the function's where the record
// keeps none.
inline kept_map::TRecord KeptCentre(const TMapJob& job, const uint8_t* record, int32_t x, int32_t y, float& X0,
                                    float& Y0)
{
    const kept_map::TRecord kept = ReadRecord(record);
    X0 = kept.x;
    Y0 = kept.y;
    if (kept.centreComputed) [[unlikely]]
        MapPosition(job, float(x) + job.subX[0], float(y) + job.subY[0], X0, Y0);
    return kept;
}

#if defined(__SSE2__)
// Channel sums of four pixels, one lane each.
struct TLaneSums {
    __m128i blue = _mm_setzero_si128();
    __m128i green = _mm_setzero_si128();
    __m128i red = _mm_setzero_si128();
};

// The bytes 0 to 3 of four pixel pairs (b, g, r of the left pixel, b of the right) and the bytes 4
// and 5 (g, r of the right), each byte of the four as a vector of four floats, in that order.
inline void ByteLanes(__m128i p0, __m128i p1, __m128i p2, __m128i p3, __m128 lanes[6])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i p01 = _mm_unpacklo_epi8(p0, p1);
    const __m128i p23 = _mm_unpacklo_epi8(p2, p3);
    const __m128i first = _mm_unpacklo_epi16(p01, p23);  // byte j of the four at 4 j .. 4 j + 3
    const __m128i second = _mm_unpackhi_epi16(p01, p23);
    const __m128i w01 = _mm_unpacklo_epi8(first, zero);
    const __m128i w23 = _mm_unpackhi_epi8(first, zero);
    const __m128i w45 = _mm_unpacklo_epi8(second, zero);
    lanes[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w01, zero));
    lanes[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w01, zero));
    lanes[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w23, zero));
    lanes[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w23, zero));
    lanes[4] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w45, zero));
    lanes[5] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w45, zero));
}

inline __m128i LoadPair(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The samples at (X, Y), one lane each, with the operations SampleBilinear does for one:
// cells, weights and the blend of every channel in its order. Lanes in `skip` (all bits set) are
// not taken; those off the short way are handed to `slowly(lane, bgr)` one by one; the others'
// channels are added to `lanes`.
template <class TSlowly>
inline void AddLaneSamples(const TResampleSource& s, __m128 X, __m128 Y, __m128i skip, TLaneSums& lanes,
                           TSlowly&& slowly)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128i inside = _mm_castps_si128(
        _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(X, zero), _mm_cmpge_ps(Y, zero)),
                   _mm_and_ps(_mm_cmplt_ps(X, _mm_set1_ps(s.innerEndX)), _mm_cmplt_ps(Y, _mm_set1_ps(s.innerEndY)))));
    const __m128i fast = _mm_andnot_si128(skip, inside);
    const int fastBits = _mm_movemask_ps(_mm_castsi128_ps(fast));
    const int slowBits = ~(fastBits | _mm_movemask_ps(_mm_castsi128_ps(skip))) & 0xF;
    if (slowBits) {
        alignas(16) float xs[4], ys[4];
        _mm_store_ps(xs, X);
        _mm_store_ps(ys, Y);
        for (int k = 0; k < 4; ++k)
            if ((slowBits >> k) & 1)
                slowly(k, SampleSlowlyLanes(s, xs[k], ys[k]));
    }
    if (!fastBits)
        return;
    const __m128i cellX = _mm_cvttps_epi32(X);
    const __m128i cellY = _mm_cvttps_epi32(Y);
    const __m128 fx = _mm_sub_ps(X, _mm_cvtepi32_ps(cellX));
    const __m128 fy = _mm_sub_ps(Y, _mm_cvtepi32_ps(cellY));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 gx = _mm_sub_ps(one, fx);
    const __m128 gy = _mm_sub_ps(one, fy);
    // Byte offsets of the cells' top-left pixels, 64-bit; a lane off the short way reads the
    // start of the second row instead (there is one wherever a lane takes the short way).
    const __m128i row = _mm_or_si128(_mm_and_si128(fast, _mm_sub_epi32(_mm_set1_epi32(s.frame.height - 1), cellY)),
                                     _mm_andnot_si128(fast, _mm_set1_epi32(1)));
    const __m128i column = _mm_and_si128(fast, cellX);
    const __m128i columnBytes = _mm_add_epi32(column, _mm_add_epi32(column, column));
    const __m128i stride = _mm_set1_epi32(s.frame.stride);
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    const __m128i at02 = _mm_add_epi64(_mm_mul_epu32(row, stride), _mm_and_si128(columnBytes, low));
    const __m128i at13 = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(row, 32), stride), _mm_srli_epi64(columnBytes, 32));
    alignas(16) int64_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi64(at02, at13));
    _mm_store_si128(reinterpret_cast<__m128i*>(at + 2), _mm_unpackhi_epi64(at02, at13));
    const uint8_t* bits = s.frame.bits;
    const int64_t below = -int64_t(s.frame.stride);  // rows are kept bottom-up
    __m128 top[6], bottom[6];
    ByteLanes(LoadPair(bits + at[0]), LoadPair(bits + at[1]), LoadPair(bits + at[2]), LoadPair(bits + at[3]), top);
    ByteLanes(LoadPair(bits + at[0] + below), LoadPair(bits + at[1] + below), LoadPair(bits + at[2] + below),
              LoadPair(bits + at[3] + below), bottom);
    const __m128 w00 = _mm_mul_ps(gx, gy);
    const __m128 w10 = _mm_mul_ps(fx, gy);
    const __m128 w01 = _mm_mul_ps(gx, fy);
    const __m128 w11 = _mm_mul_ps(fx, fy);
    __m128i channel[3];
    for (int c = 0; c < 3; ++c) {
        __m128 v = _mm_mul_ps(top[c], w00);
        v = _mm_add_ps(v, _mm_mul_ps(top[c + 3], w10));
        v = _mm_add_ps(v, _mm_mul_ps(bottom[c], w01));
        v = _mm_add_ps(v, _mm_mul_ps(bottom[c + 3], w11));
        channel[c] = _mm_and_si128(fast, _mm_cvttps_epi32(v));
    }
    lanes.blue = _mm_add_epi32(lanes.blue, channel[0]);
    lanes.green = _mm_add_epi32(lanes.green, channel[1]);
    lanes.red = _mm_add_epi32(lanes.red, channel[2]);
}

// The four samples' cells are read together and blended in their lanes by AddLaneSamples;
// positions off the short way go one by one.
inline void SampleFour(const TMapJob& job, const float xs[4], const float ys[4], int32_t bgr[][3])
{
    TLaneSums sums;
    int slowLanes = 0;
    AddLaneSamples(job.sampler, _mm_loadu_ps(xs), _mm_loadu_ps(ys), _mm_setzero_si128(), sums,
                   [bgr, &slowLanes](int lane, __m128i sample) {
                       alignas(16) int32_t channels[4];
                       _mm_store_si128(reinterpret_cast<__m128i*>(channels), sample);
                       std::copy_n(channels, 3, bgr[lane]);
                       slowLanes |= 1 << lane;
                   });
    alignas(16) int32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums.blue);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), sums.green);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), sums.red);
    for (int k = 0; k < 4; ++k)
        if (!((slowLanes >> k) & 1))
            for (int c = 0; c < 3; ++c)
                bgr[k][c] = lanes[c][k];
}

// The pixel from its channel sums as StorePixel makes it (one sample kept as it is), as the bytes
// blue, green, red and one not used.
inline uint32_t AveragedPixel(__m128i sums, int taken, float recip)
{
    __m128i v = taken < 2 ? sums : _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sums), _mm_set1_ps(recip)));
    v = _mm_packs_epi32(v, v);  // saturating to 0..255 in two steps is the clamp
    v = _mm_packus_epi16(v, v);
    return uint32_t(_mm_cvtsi128_si32(v));
}

// Four pixels from their channels, one pixel per lane, each channel clamped to 0..255: the bytes
// blue, green, red and 0 of every lane.
inline __m128i PixelsOfChannels(__m128i blue, __m128i green, __m128i red)
{
    const __m128i zero = _mm_setzero_si128();
    // Saturating to 0..255 in two steps is the clamp.
    const __m128i bg = _mm_packus_epi16(_mm_packs_epi32(blue, green), zero);
    const __m128i r = _mm_packus_epi16(_mm_packs_epi32(red, zero), zero);
    const __m128i g = _mm_srli_si128(bg, 4);
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bg, g), _mm_unpacklo_epi8(r, zero));
}

// Four pixels from their channel sums, one pixel per lane, as AveragedPixel makes each: the
// bytes blue, green, red and 0 of every lane.
inline __m128i AveragedPixels(const TLaneSums& sums, __m128i taken, const std::array<float, 10>& recip)
{
    alignas(16) int32_t counts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), taken);
    const __m128 scale = _mm_setr_ps(recip[size_t(counts[0])], recip[size_t(counts[1])], recip[size_t(counts[2])],
                                     recip[size_t(counts[3])]);
    const __m128i kept = _mm_cmplt_epi32(taken, _mm_set1_epi32(2));  // one sample is kept as it is
    auto average = [&](__m128i v) {
        const __m128i scaled = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(v), scale));
        return _mm_or_si128(_mm_and_si128(kept, v), _mm_andnot_si128(kept, scaled));
    };
    return PixelsOfChannels(average(sums.blue), average(sums.green), average(sums.red));
}

// Where the samples of four pixels side by side lie, one pixel per lane: sample 0 and the other
// samples' offsets in hundredths of a pixel (those of samples 5 to 8 are 0, not taken, for a
// five-sample pixel). A lane beyond the row's end lies off the frame and takes no other sample.
struct TGroupSamples {
    static constexpr int kLanes = 4;
    alignas(16) float X0[kLanes];
    alignas(16) float Y0[kLanes];
    alignas(16) int16_t offsets[kMaxSamples - 1][kLanes][2];  // (dx, dy) of samples 1 to 8
    int32_t samples[kLanes];

    int32_t MostSamples() const { return std::max({samples[0], samples[1], samples[2], samples[3]}); }
};

// Lane `lane` of the group from one pixel's offsets.
inline void SetLaneOffsets(TGroupSamples& group, int lane, const int16_t offsets[16])
{
    for (int k = 0; k < kMaxSamples - 1; ++k) {
        group.offsets[k][lane][0] = offsets[2 * k];
        group.offsets[k][lane][1] = offsets[2 * k + 1];
    }
}

// What placing a group needs of each pixel's record besides sample 0 (kept in small fields: a
// whole record copied from lane to lane costs more than reading it).
struct TGroupRecords {
    int pair[TGroupSamples::kLanes];
    int8_t mendAt[TGroupSamples::kLanes];
    int8_t mend[TGroupSamples::kLanes];
};

// The groups of a row of the tile, and while they are placed, the rule pair the four pixels of each
// keep (-1 where they differ or one is computed) and their records.
struct TRowSamples {
    std::vector<TGroupSamples> groups;
    std::vector<int> pairs;
    std::vector<TGroupRecords> records;
};

// Where the samples of sixteen pixels side by side lie, one pixel per lane, as TGroupSamples holds
// those of four: sample 0, and the offsets of samples 1 to 8 with dx in the low half of each lane.
struct TWindowSamples {
    static constexpr int kLanes = 16;
    alignas(64) float X0[kLanes];
    alignas(64) float Y0[kLanes];
    alignas(64) int32_t offsets[kMaxSamples - 1][kLanes];
    int mostSamples;  // 9 where some pixel takes nine, else 5
};

// The offsets of a group whose four pixels keep the same rules and none is computed, from the
// offsets derived side by side: the samples each pixel takes, and its mend.
void DeriveGroupOffsets(const kept_map::TOffsetLanes& offsets, const TGroupRecords& records, TGroupSamples& group)
{
    alignas(16) int32_t nine[TGroupSamples::kLanes];
    for (int lane = 0; lane < TGroupSamples::kLanes; ++lane)
        nine[lane] = group.samples[lane] > kAdaptiveSamples ? -1 : 0;
    const __m128i nineLanes = _mm_load_si128(reinterpret_cast<const __m128i*>(nine));
    for (int k = 1; k < kMaxSamples; ++k) {
        const __m128i lanes =
            k >= kAdaptiveSamples ? _mm_and_si128(offsets.sample[k - 1], nineLanes) : offsets.sample[k - 1];
        _mm_store_si128(reinterpret_cast<__m128i*>(group.offsets[k - 1]), lanes);
    }
    for (int lane = 0; lane < TGroupSamples::kLanes; ++lane) {
        const int at = records.mendAt[lane];
        if (at >= 0 && at < 2 * (group.samples[lane] - 1)) {
            int16_t& offset = group.offsets[at / 2][lane][at % 2];
            offset = int16_t(offset + records.mend[lane]);
        }
    }
}

// The positions of the samples of row y's groups of four pixels from `firstGroup` on: the offsets
// derived from the neighbours' kept positions (the rows above and below), or computed where the
// record says so.
void PlaceRowSamples(const TMapJob& job, int32_t y, const TCentreRow& above, const TCentreRow& centres,
                     const TCentreRow& below, TRowSamples& row, size_t firstGroup)
{
    constexpr int kLanes = TGroupSamples::kLanes;
    constexpr int kComputedPair = -1;
    const size_t count = size_t(job.xEnd - job.xBegin);
    const size_t groups = (count + kLanes - 1) / kLanes;
    row.groups.resize(groups);
    row.pairs.resize(groups);
    row.records.resize(groups);
    const uint8_t* record = RowRecords(job, y);
    const bool nineAsked = job.samples > kAdaptiveSamples;
    for (size_t g = firstGroup; g < groups; ++g) {
        TGroupSamples& group = row.groups[g];
        TGroupRecords& records = row.records[g];
        // Sample 0 as KeptCentre gives it, the kept positions read from the row already decoded.
        const size_t first = g * kLanes;
        const bool whole = first + kLanes <= count;
        if (whole) {
            const float* at = centres.data() + (first + 1) * 2;
            const __m128 a = _mm_loadu_ps(at);
            const __m128 b = _mm_loadu_ps(at + 4);
            _mm_store_ps(group.X0, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_store_ps(group.Y0, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            const size_t i = first + size_t(lane);
            if (i >= count) {
                group.X0[lane] = group.Y0[lane] = -1.0f;
                group.samples[lane] = kAdaptiveSamples;
                records.pair[lane] = kComputedPair;
                continue;
            }
            uint64_t bits = 0;
            std::memcpy(&bits, record + i * kRecordBytes, kRecordBytes);
            const kept_map::TStateFields& r = kept_map::StateFieldsOf(bits);
            if (!whole) {
                group.X0[lane] = centres[(i + 1) * 2];
                group.Y0[lane] = centres[(i + 1) * 2 + 1];
            }
            if (r.centreComputed) [[unlikely]]
                MapPosition(job, float(job.xBegin + int32_t(i)) + job.subX[0], float(y) + job.subY[0], group.X0[lane],
                            group.Y0[lane]);
            group.samples[lane] = kept_map::NineOf(bits) && nineAsked ? kMaxSamples : kAdaptiveSamples;
            records.pair[lane] = r.pair;
            records.mendAt[lane] = r.mendAt;
            records.mend[lane] = r.mend;
        }
        const int pair = records.pair[0];
        const bool same = records.pair[1] == pair && records.pair[2] == pair && records.pair[3] == pair;
        row.pairs[g] = same ? pair : kComputedPair;
    }
    TRowTerms terms;
    // The pixels of group g one by one: they keep different rules, or some are computed.
    auto placePixels = [&](size_t g) {
        TGroupSamples& group = row.groups[g];
        const TGroupRecords& records = row.records[g];
        for (int lane = 0; lane < kLanes; ++lane) {
            const size_t i = g * kLanes + size_t(lane);
            alignas(32) int16_t offsets[16] = {};
#if defined(QUORIL_MAP_WIDEST_STEPS)
            if (i < count && job.lanes >= 16 && records.pair[lane] != kComputedPair)
                kept_map::WidestPixelOffsets(KeptSteps(above, centres, below, i), records.pair[lane],
                                             records.mendAt[lane], records.mend[lane], group.samples[lane], offsets);
            else
#endif
            if (i < count)
                SampleOffsets(job, terms, ReadRecord(record + i * kRecordBytes), job.xBegin + int32_t(i), y,
                              group.X0[lane], group.Y0[lane], group.samples[lane],
                              KeptSteps(above, centres, below, i), offsets);
            SetLaneOffsets(group, lane, offsets);
        }
    };
    size_t g = firstGroup;
    for (; g < groups; ++g) {
        const int pair = row.pairs[g];
        if (pair == kComputedPair) {
            placePixels(g);
            continue;
        }
        const size_t first = g * kLanes;
        const float* rows[3] = {above.data() + first * 2, centres.data() + first * 2, below.data() + first * 2};
        TGroupSamples& group = row.groups[g];
        kept_map::TOffsetLanes offsets;
        kept_map::kPairOffsetLanes[size_t(pair)](rows, group.MostSamples(), offsets);
        DeriveGroupOffsets(offsets, row.records[g], group);
    }
}

// Adds one sample's channels (blue, green, red in the low three lanes of `bgr`) to lane `lane` of
// `sums`.
inline void AddToLane(TLaneSums& sums, int lane, __m128i bgr)
{
    alignas(16) int32_t b[4], g[4], r[4], v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), sums.blue);
    _mm_store_si128(reinterpret_cast<__m128i*>(g), sums.green);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), sums.red);
    _mm_store_si128(reinterpret_cast<__m128i*>(v), bgr);
    b[lane] += v[0];
    g[lane] += v[1];
    r[lane] += v[2];
    sums.blue = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    sums.green = _mm_load_si128(reinterpret_cast<const __m128i*>(g));
    sums.red = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
}

// Adds the samples of the four pixels of a group to `sums`, one pixel per lane, each sample by the
// operations of the pixel-by-pixel way; answers how many each pixel took.
inline __m128i SampleGroup(const TResampleSource& source, const TGroupSamples& group, TLaneSums& sums)
{
    const __m128 unit = _mm_set1_ps(kOffsetUnit);
    const __m128i one = _mm_set1_epi32(1);
    const __m128 X0 = _mm_load_ps(group.X0);
    const __m128 Y0 = _mm_load_ps(group.Y0);
    auto addSlowly = [&sums](int lane, __m128i bgr) { AddToLane(sums, lane, bgr); };
    AddLaneSamples(source, X0, Y0, _mm_setzero_si128(), sums, addSlowly);
    __m128i taken = one;
    const int samples = group.MostSamples();
    for (int k = 1; k < samples; ++k) {
        const __m128i raw = _mm_load_si128(reinterpret_cast<const __m128i*>(group.offsets[k - 1]));
        const __m128i notTaken = _mm_cmpeq_epi32(raw, _mm_setzero_si128());
        if (_mm_movemask_ps(_mm_castsi128_ps(notTaken)) == 0xF)
            continue;
        taken = _mm_add_epi32(taken, _mm_add_epi32(notTaken, one));
        const __m128 dx = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(raw, 16), 16));
        const __m128 dy = _mm_cvtepi32_ps(_mm_srai_epi32(raw, 16));
        AddLaneSamples(source, _mm_add_ps(X0, _mm_div_ps(dx, unit)), _mm_add_ps(Y0, _mm_div_ps(dy, unit)), notTaken,
                       sums, addSlowly);
    }
    return taken;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QUORIL_MAP_WIDE_LANES 1
// The samples of the lanes in `bits` taken the slow way, added to their lanes of `slow`.
template <int kLanes>
inline void AddSlowLanes(const TResampleSource& s, const float* xs, const float* ys, int bits, int32_t slow[3][kLanes])
{
    for (int k = 0; k < kLanes; ++k)
        if ((bits >> k) & 1) {
            int32_t bgr[3];
            SampleSlowly(s, xs[k], ys[k], bgr);
            for (int c = 0; c < 3; ++c)
                slow[c][k] += bgr[c];
        }
}

// Byte n of every 32-bit lane as eight floats.
__attribute__((target("avx2"), always_inline)) inline __m256 WideByteLanes(__m256i words, int n)
{
    const __m256i shifted = _mm256_srlv_epi32(words, _mm256_set1_epi32(8 * n));
    return _mm256_cvtepi32_ps(_mm256_and_si256(shifted, _mm256_set1_epi32(0xFF)));
}

// The bilinear weights of eight cells.
struct TEightWeights {
    __m256 w00, w10, w01, w11;

    // One channel of the eight samples from their four corners, summed corner by corner as
    // AddLaneSamples does, truncated.
    __attribute__((target("avx2"), always_inline)) __m256i Blend(__m256 p00, __m256 p10, __m256 p01, __m256 p11) const
    {
        __m256 v = _mm256_mul_ps(p00, w00);
        v = _mm256_add_ps(v, _mm256_mul_ps(p10, w10));
        v = _mm256_add_ps(v, _mm256_mul_ps(p01, w01));
        v = _mm256_add_ps(v, _mm256_mul_ps(p11, w11));
        return _mm256_cvttps_epi32(v);
    }
};

// The cells of eight samples: the fractions of their positions and the byte offset of each
// cell's top-left pixel from the frame's first row.
struct TEightCells {
    __m256 fx, fy, gx, gy;
    __m256i at;

    __attribute__((target("avx2"), always_inline)) TEightWeights Weights() const
    {
        return {_mm256_mul_ps(gx, gy), _mm256_mul_ps(fx, gy), _mm256_mul_ps(gx, fy), _mm256_mul_ps(fx, fy)};
    }
};

// The cells of the samples at (X, Y); a lane off the short way (`fast` clear) reads the start of
// the second row instead, as AddLaneSamples.
__attribute__((target("avx2"), always_inline)) inline TEightCells EightCellsOf(const TResampleSource& s, __m256 X,
                                                                             __m256 Y, __m256i fast)
{
    TEightCells cells;
    const __m256i cellX = _mm256_cvttps_epi32(X);
    const __m256i cellY = _mm256_cvttps_epi32(Y);
    cells.fx = _mm256_sub_ps(X, _mm256_cvtepi32_ps(cellX));
    cells.fy = _mm256_sub_ps(Y, _mm256_cvtepi32_ps(cellY));
    const __m256 one = _mm256_set1_ps(1.0f);
    cells.gx = _mm256_sub_ps(one, cells.fx);
    cells.gy = _mm256_sub_ps(one, cells.fy);
    const __m256i row = _mm256_or_si256(
        _mm256_and_si256(fast, _mm256_sub_epi32(_mm256_set1_epi32(s.frame.height - 1), cellY)),
        _mm256_andnot_si256(fast, _mm256_set1_epi32(1)));
    const __m256i column = _mm256_and_si256(fast, cellX);
    cells.at = _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(s.frame.stride)),
                                _mm256_add_epi32(column, _mm256_add_epi32(column, column)));
    return cells;
}

// The cells of eight samples as BlendWideCells reads them, and the lanes read the short way.
struct TWideCells {
    TEightCells cells;
    __m256i fast;
    int fastBits;
};

// The first half of AddLaneSamples on eight lanes, with the same operations per lane: where the
// samples at (X, Y) lie. Samples off the short way are added to `slow` here.
__attribute__((target("avx2"), always_inline)) inline void WideCellsOf(const TResampleSource& s, __m256 X, __m256 Y,
                                                                     __m256i skip, int32_t slow[3][8],
                                                                     TWideCells& wide)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256i inside = _mm256_castps_si256(_mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(X, zero, _CMP_GE_OQ), _mm256_cmp_ps(Y, zero, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(X, _mm256_set1_ps(s.innerEndX), _CMP_LT_OQ),
                      _mm256_cmp_ps(Y, _mm256_set1_ps(s.innerEndY), _CMP_LT_OQ))));
    wide.fast = _mm256_andnot_si256(skip, inside);
    wide.fastBits = _mm256_movemask_ps(_mm256_castsi256_ps(wide.fast));
    const int slowBits = ~(wide.fastBits | _mm256_movemask_ps(_mm256_castsi256_ps(skip))) & 0xFF;
    if (slowBits) {
        alignas(32) float xs[8], ys[8];
        _mm256_store_ps(xs, X);
        _mm256_store_ps(ys, Y);
        AddSlowLanes<8>(s, xs, ys, slowBits, slow);
    }
    if (wide.fastBits)
        wide.cells = EightCellsOf(s, X, Y, wide.fast);
}

// The second half: the blends of the cells read the short way, added to their lanes of `sums`.
// The cells are read by gathers of 32-bit offsets (the frame must be smaller than 2 GB).
__attribute__((target("avx2"), always_inline)) inline void BlendWideCells(const TResampleSource& s,
                                                                        const TWideCells& wide, __m256i sums[3])
{
    if (!wide.fastBits)
        return;
    const __m256i at = wide.cells.at;
    const int* top = reinterpret_cast<const int*>(s.frame.bits);
    const int* topRight = reinterpret_cast<const int*>(s.frame.bits + 4);
    const int* bottom = reinterpret_cast<const int*>(s.frame.bits - s.frame.stride);  // rows are kept bottom-up
    const int* bottomRight = reinterpret_cast<const int*>(s.frame.bits - s.frame.stride + 4);
    // Bytes b, g, r of the left pixel and b of the right one; then g, r of the right one.
    const __m256i words[4] = {_mm256_i32gather_epi32(top, at, 1), _mm256_i32gather_epi32(topRight, at, 1),
                              _mm256_i32gather_epi32(bottom, at, 1), _mm256_i32gather_epi32(bottomRight, at, 1)};
    const TEightWeights w = wide.cells.Weights();
    for (int c = 0; c < 3; ++c) {
        const __m256 p00 = WideByteLanes(words[0], c);
        const __m256 p10 = c == 0 ? WideByteLanes(words[0], 3) : WideByteLanes(words[1], c - 1);
        const __m256 p01 = WideByteLanes(words[2], c);
        const __m256 p11 = c == 0 ? WideByteLanes(words[2], 3) : WideByteLanes(words[3], c - 1);
        sums[c] = _mm256_add_epi32(sums[c], _mm256_and_si256(wide.fast, w.Blend(p00, p10, p01, p11)));
    }
}

// SampleGroup for two groups side by side on eight lanes (the first in the low four). Where every
// sample lies is found first, then the blends, whose reads then wait on no arithmetic.
__attribute__((target("avx2"))) void SampleGroupPair(const TResampleSource& source, const TGroupSamples& first,
                                                     const TGroupSamples& second, TLaneSums sums[2], __m128i taken[2])
{
    const __m256 unit = _mm256_set1_ps(kOffsetUnit);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 X0 = _mm256_set_m128(_mm_load_ps(second.X0), _mm_load_ps(first.X0));
    const __m256 Y0 = _mm256_set_m128(_mm_load_ps(second.Y0), _mm_load_ps(first.Y0));
    __m256i wide[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    alignas(32) int32_t slow[3][8] = {};
    TWideCells cells[kMaxSamples];
    int placed = 0;
    WideCellsOf(source, X0, Y0, _mm256_setzero_si256(), slow, cells[placed++]);
    __m256i counts = one;
    const int samples = std::max(first.MostSamples(), second.MostSamples());
    for (int k = 1; k < samples; ++k) {
        const __m256i raw =
            _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(second.offsets[k - 1])),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(first.offsets[k - 1])));
        const __m256i notTaken = _mm256_cmpeq_epi32(raw, _mm256_setzero_si256());
        if (_mm256_movemask_ps(_mm256_castsi256_ps(notTaken)) == 0xFF)
            continue;
        counts = _mm256_add_epi32(counts, _mm256_add_epi32(notTaken, one));
        const __m256 dx = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(raw, 16), 16));
        const __m256 dy = _mm256_cvtepi32_ps(_mm256_srai_epi32(raw, 16));
        WideCellsOf(source, _mm256_add_ps(X0, _mm256_div_ps(dx, unit)), _mm256_add_ps(Y0, _mm256_div_ps(dy, unit)),
                    notTaken, slow, cells[placed++]);
    }
    for (int i = 0; i < placed; ++i)
        BlendWideCells(source, cells[i], wide);
    for (int c = 0; c < 3; ++c)
        wide[c] = _mm256_add_epi32(wide[c], _mm256_load_si256(reinterpret_cast<const __m256i*>(slow[c])));
    sums[0] = {_mm256_castsi256_si128(wide[0]), _mm256_castsi256_si128(wide[1]), _mm256_castsi256_si128(wide[2])};
    sums[1] = {_mm256_extracti128_si256(wide[0], 1), _mm256_extracti128_si256(wide[1], 1),
               _mm256_extracti128_si256(wide[2], 1)};
    taken[0] = _mm256_castsi256_si128(counts);
    taken[1] = _mm256_extracti128_si256(counts, 1);
}

// GCC 12's own 512-bit conversions start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The eight bytes at bits + at[k], word k in 64-bit lane k of eight.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline __m512i EightWords(
    const uint8_t* bits, const int32_t at[8])
{
    __m128i pairs[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[2 * k]));
        pairs[k] = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(bits + at[2 * k + 1])));
    }
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(pairs[0]), pairs[1], 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(pairs[2]), pairs[3], 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// The cells of sixteen samples as the blend reads them: the byte offset of each cell's top-left
// pixel from the frame's first row, the fractions of the positions, and the lanes read the short
// way.
struct TWidestCells {
    alignas(64) int32_t at[16];
    __m512 fx, fy;
    __mmask16 fast;
};

// The cells of the samples at (X, Y) whose lanes are read the short way (`fast`); a lane off the
// short way reads the start of the second row instead, as AddLaneSamples.
__attribute__((target("avx512f"), always_inline)) inline void PlaceWidestCells(const TResampleSource& s, __m512 X,
                                                                             __m512 Y, __mmask16 fast,
                                                                             TWidestCells& cells)
{
    cells.fast = fast;
    if (!fast)
        return;
    const __m512i cellX = _mm512_cvttps_epi32(X);
    const __m512i cellY = _mm512_cvttps_epi32(Y);
    cells.fx = _mm512_sub_ps(X, _mm512_cvtepi32_ps(cellX));
    cells.fy = _mm512_sub_ps(Y, _mm512_cvtepi32_ps(cellY));
    const __m512i row =
        _mm512_mask_sub_epi32(_mm512_set1_epi32(1), fast, _mm512_set1_epi32(s.frame.height - 1), cellY);
    const __m512i column = _mm512_maskz_mov_epi32(fast, cellX);
    _mm512_store_si512(cells.at, _mm512_add_epi32(_mm512_mullo_epi32(row, _mm512_set1_epi32(s.frame.stride)),
                                                  _mm512_add_epi32(column, _mm512_add_epi32(column, column))));
    // The blend must read the offsets back from memory: where the compiler takes them out of the
    // register instead, each load waits on the arithmetic that made its offset again.
    asm("" : "+m"(cells.at));
}

// The first half of AddLaneSamples on sixteen lanes, with the same operations per lane: where
// the samples at (X, Y) lie. Samples off the short way are added to `slow` here.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline void WidestCellsOf(
    const TResampleSource& s, __m512 X, __m512 Y, __mmask16 skip, int32_t slow[3][16], TWidestCells& cells)
{
    const __m512 zero = _mm512_setzero_ps();
    const __mmask16 inside = _mm512_cmp_ps_mask(X, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(Y, zero, _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(X, _mm512_set1_ps(s.innerEndX), _CMP_LT_OQ) &
                             _mm512_cmp_ps_mask(Y, _mm512_set1_ps(s.innerEndY), _CMP_LT_OQ);
    const __mmask16 fast = inside & __mmask16(~skip);
    const int slowBits = ~(int(fast) | int(skip)) & 0xFFFF;
    if (slowBits) {
        alignas(64) float xs[16], ys[16];
        _mm512_store_ps(xs, X);
        _mm512_store_ps(ys, Y);
        AddSlowLanes<16>(s, xs, ys, slowBits, slow);
    }
    PlaceWidestCells(s, X, Y, fast, cells);
}

// The second half: the blends of the cells read the short way, added to their lanes of `sums`.
// Each cell's two rows are read as two eight-byte words with plain loads, and byte permutes lay
// their bytes out into lanes: gathers of the same bytes take twice the loads.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline void BlendWidestCells(
    const TResampleSource& s, const TWidestCells& cells, __m512i sums[3])
{
    if (!cells.fast)
        return;
    // Bytes b, g, r of the left pixel and b, g, r of the right one, in each cell's word.
    const uint8_t* bottom = s.frame.bits - s.frame.stride;  // rows are kept bottom-up
    const __m512i topWords[2] = {EightWords(s.frame.bits, cells.at), EightWords(s.frame.bits, cells.at + 8)};
    const __m512i bottomWords[2] = {EightWords(bottom, cells.at), EightWords(bottom, cells.at + 8)};
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 gx = _mm512_sub_ps(one, cells.fx);
    const __m512 gy = _mm512_sub_ps(one, cells.fy);
    const __m512 w00 = _mm512_mul_ps(gx, gy);
    const __m512 w10 = _mm512_mul_ps(cells.fx, gy);
    const __m512 w01 = _mm512_mul_ps(gx, cells.fy);
    const __m512 w11 = _mm512_mul_ps(cells.fx, cells.fy);
    constexpr int kRightPixel = 3;
    for (int c = 0; c < 3; ++c) {
        const __m512 p00 = dib_sampler::CellBytes(topWords[0], topWords[1], c);
        const __m512 p10 = dib_sampler::CellBytes(topWords[0], topWords[1], kRightPixel + c);
        const __m512 p01 = dib_sampler::CellBytes(bottomWords[0], bottomWords[1], c);
        const __m512 p11 = dib_sampler::CellBytes(bottomWords[0], bottomWords[1], kRightPixel + c);
        __m512 v = _mm512_mul_ps(p00, w00);
        v = _mm512_add_ps(v, _mm512_mul_ps(p10, w10));
        v = _mm512_add_ps(v, _mm512_mul_ps(p01, w01));
        v = _mm512_add_ps(v, _mm512_mul_ps(p11, w11));
        sums[c] = _mm512_mask_add_epi32(sums[c], cells.fast, sums[c], _mm512_cvttps_epi32(v));
    }
}

// The sixteen pixels from their channel sums and sample counts, as AveragedPixels makes each
// (one sample kept as it is, every channel clamped to 0..255), written as blue, green, red one
// after another: 48 bytes at `out`, and none beyond.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline void StoreSixteenAveraged(
    uint8_t* out, const __m512i sums[3], __m512i taken, const std::array<float, 10>& recip)
{
    alignas(64) float recipLanes[16] = {};
    std::copy(recip.begin(), recip.end(), recipLanes);
    const __m512 scale = _mm512_permutexvar_ps(taken, _mm512_load_ps(recipLanes));
    const __mmask16 kept = _mm512_cmplt_epi32_mask(taken, _mm512_set1_epi32(2));
    __m128i channel[3];
    for (int c = 0; c < 3; ++c) {
        const __m512i scaled = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(sums[c]), scale));
        const __m512i v = _mm512_mask_mov_epi32(scaled, kept, sums[c]);
        // Unsigned saturation of what is not below 0 is the clamp.
        channel[c] = _mm512_cvtusepi32_epi8(_mm512_max_epi32(v, _mm512_setzero_si512()));
    }
    const __m512i planes = _mm512_inserti32x4(
        _mm512_inserti32x4(_mm512_castsi128_si512(channel[0]), channel[1], 1), channel[2], 2);
    alignas(64) static constexpr std::array<uint8_t, 64> kPixelOrder = [] {
        std::array<uint8_t, 64> order{};
        for (size_t i = 0; i < 48; ++i)
            order[i] = uint8_t(i % 3 * 16 + i / 3);  // channel i % 3 of pixel i / 3
        return order;
    }();
    const __m512i pixels = _mm512_permutexvar_epi8(_mm512_load_si512(kPixelOrder.data()), planes);
    constexpr __mmask64 kSixteenPixels = (__mmask64(1) << 48) - 1;
    _mm512_mask_storeu_epi8(out, kSixteenPixels, pixels);
}

// Sample k of the sixteen pixels: its positions, and the lanes that take it (an offset of 0 is
// one not taken).
__attribute__((target("avx512f"), always_inline)) inline __mmask16 WindowSampleAt(const TWindowSamples& window, int k,
                                                                                 __m512 X0, __m512 Y0, __m512& X,
                                                                                 __m512& Y)
{
    const __m512 unit = _mm512_set1_ps(kOffsetUnit);
    const __m512i raw = _mm512_load_si512(window.offsets[k - 1]);
    const __m512 dx = _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(raw, 16), 16));
    const __m512 dy = _mm512_cvtepi32_ps(_mm512_srai_epi32(raw, 16));
    X = _mm512_add_ps(X0, _mm512_div_ps(dx, unit));
    Y = _mm512_add_ps(Y0, _mm512_div_ps(dy, unit));
    return _mm512_cmpneq_epi32_mask(raw, _mm512_setzero_si512());
}

// Samples 5 to 8, which only the pixels that take nine take. Where that leaves lanes of their
// passes over the frame empty, the samples taken are packed side by side first, so that fewer
// passes blend them, and each blend is then added to its pixel's lane: the sums are of whole
// numbers, so the order they are added in leaves the bytes as they are.
class TLateSamples {
public:
    static constexpr int kLanes = TWindowSamples::kLanes;
    static constexpr int kLate = kMaxSamples - kAdaptiveSamples;

    // Where the late samples of the window lie; counts the samples taken.
    __attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) void Place(
        const TResampleSource& source, const TWindowSamples& window, __m512 X0, __m512 Y0, int32_t slow[3][16],
        __m512i& counts)
    {
        const __m512i one = _mm512_set1_epi32(1);
        packed_ = 0;
        for (int j = 0; j < kLate; ++j) {
            const __m512i raw = _mm512_load_si512(window.offsets[kAdaptiveSamples - 1 + j]);
            taken_[j] = _mm512_cmpneq_epi32_mask(raw, _mm512_setzero_si512());
            counts = _mm512_mask_add_epi32(counts, taken_[j], counts, one);
            packed_ += std::popcount(unsigned(taken_[j]));
        }
        passes_ = (packed_ + kLanes - 1) / kLanes;
        if (passes_ == kLate) {  // nothing to save: each sample in its pixel's lane
            for (int j = 0; j < kLate; ++j) {
                __m512 X, Y;
                WindowSampleAt(window, kAdaptiveSamples + j, X0, Y0, X, Y);
                WidestCellsOf(source, X, Y, __mmask16(~taken_[j]), slow, cells_[j]);
            }
            return;
        }
        // Room for the spare lanes of the last pass, and for a whole register read from the last start.
        alignas(64) float xs[(kLate + 1) * kLanes];
        alignas(64) float ys[(kLate + 1) * kLanes];
        for (int j = 0, at = 0; j < kLate; at += std::popcount(unsigned(taken_[j])), ++j) {
            start_[j] = at;
            if (!taken_[j])
                continue;
            __m512 X, Y;
            WindowSampleAt(window, kAdaptiveSamples + j, X0, Y0, X, Y);
            _mm512_storeu_ps(xs + at, _mm512_maskz_compress_ps(taken_[j], X));
            _mm512_storeu_ps(ys + at, _mm512_maskz_compress_ps(taken_[j], Y));
        }
        _mm512_storeu_ps(xs + packed_, _mm512_setzero_ps());  // the spare lanes, which are skipped
        _mm512_storeu_ps(ys + packed_, _mm512_setzero_ps());
        for (int pass = 0; pass < passes_; ++pass) {
            const int first = pass * kLanes;
            const int busy = std::min(kLanes, packed_ - first);
            const __mmask16 spare = __mmask16(~((1u << busy) - 1));
            alignas(64) int32_t slowSums[3][kLanes] = {};
            WidestCellsOf(source, _mm512_load_ps(xs + first), _mm512_load_ps(ys + first), spare, slowSums,
                          cells_[pass]);
            for (int c = 0; c < 3; ++c)
                _mm512_store_si512(blended_[c] + first, _mm512_load_si512(slowSums[c]));
        }
    }

    // Blends the samples placed and adds them to their pixels' lanes of `wide`.
    __attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) void Blend(
        const TResampleSource& source, __m512i wide[3])
    {
        if (passes_ == kLate) {
            for (int j = 0; j < kLate; ++j)
                BlendWidestCells(source, cells_[j], wide);
            return;
        }
        for (int pass = 0; pass < passes_; ++pass) {
            const int first = pass * kLanes;
            __m512i sums[3] = {_mm512_load_si512(blended_[0] + first), _mm512_load_si512(blended_[1] + first),
                               _mm512_load_si512(blended_[2] + first)};
            BlendWidestCells(source, cells_[pass], sums);
            for (int c = 0; c < 3; ++c)
                _mm512_store_si512(blended_[c] + first, sums[c]);
        }
        for (int j = 0; j < kLate; ++j)
            for (int c = 0; c < 3; ++c) {
                const __m512i packed = _mm512_loadu_si512(blended_[c] + start_[j]);
                wide[c] = _mm512_mask_add_epi32(wide[c], taken_[j], wide[c], _mm512_maskz_expand_epi32(taken_[j], packed));
            }
    }

private:
    __mmask16 taken_[kLate];
    int packed_ = 0;
    int passes_ = 0;
    int start_[kLate] = {};
    TWidestCells cells_[kLate];
    alignas(64) int32_t blended_[3][(kLate + 1) * kLanes];
};

// SampleGroup for sixteen pixels side by side, written as StoreSixteenAveraged writes them.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET))) void SampleWindow(const TResampleSource& source,
                                                                             const TWindowSamples& window,
                                                                             const std::array<float, 10>& recip,
                                                                             uint8_t* out)
{
    const __m512 X0 = _mm512_load_ps(window.X0);
    const __m512 Y0 = _mm512_load_ps(window.Y0);
    const __m512i one = _mm512_set1_epi32(1);
    __m512i wide[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    alignas(64) int32_t slow[3][16] = {};
    // Where every sample lies first, then the blends: each blend's reads wait on no arithmetic.
    TWidestCells cells[kAdaptiveSamples];
    int placed = 0;
    WidestCellsOf(source, X0, Y0, 0, slow, cells[placed++]);
    __m512i counts = one;
    for (int k = 1; k < kAdaptiveSamples; ++k) {
        __m512 X, Y;
        const __mmask16 taken = WindowSampleAt(window, k, X0, Y0, X, Y);
        if (!taken)
            continue;
        counts = _mm512_mask_add_epi32(counts, taken, counts, one);
        WidestCellsOf(source, X, Y, __mmask16(~taken), slow, cells[placed++]);
    }
    TLateSamples late;
    const bool nine = window.mostSamples > kAdaptiveSamples;
    if (nine)
        late.Place(source, window, X0, Y0, slow, counts);
    for (int i = 0; i < placed; ++i)
        BlendWidestCells(source, cells[i], wide);
    if (nine)
        late.Blend(source, wide);
    for (int c = 0; c < 3; ++c)
        wide[c] = _mm512_add_epi32(wide[c], _mm512_load_si512(slow[c]));
    StoreSixteenAveraged(out, wide, counts, recip);
}
#pragma GCC diagnostic pop
#endif

// Sample 0 of the pixels x + k of row y whose bit k is set in `computed` (records that keep no
// position), mapped as KeptCentre maps them.
// X and Y hold one float lane per pixel (four or eight).
template <class TLanes>
inline void MapComputedCentres(const TMapJob& job, int computed, int32_t x, int32_t y, TLanes& X, TLanes& Y)
{
    constexpr int kLanes = int(sizeof(TLanes) / sizeof(float));
    float xs[kLanes], ys[kLanes];
    std::memcpy(xs, &X, sizeof(X));
    std::memcpy(ys, &Y, sizeof(Y));
    for (int k = 0; k < kLanes; ++k)
        if ((computed >> k) & 1)
            MapPosition(job, float(x + k) + job.subX[0], float(y) + job.subY[0], xs[k], ys[k]);
    std::memcpy(&X, xs, sizeof(X));
    std::memcpy(&Y, ys, sizeof(Y));
}

// Sample 0 of the four pixels from column x on of row y from their records at `records`, one per
// lane, as KeptCentre gives each.
inline void KeptCentreFour(const TMapJob& job, const uint8_t* records, int32_t x, int32_t y, __m128& X, __m128& Y)
{
    const int computed = kept_map::KeptCentreLanes(records, X, Y);
    if (computed) [[unlikely]]
        MapComputedCentres(job, computed, x, y, X, Y);
}

// Writes the blue, green and red bytes of four pixels (PixelsOfChannels' lanes) one after
// another: twelve bytes at `out`, and none beyond.
inline void StoreFourPixels(uint8_t* out, __m128i pixels)
{
    // Each half's second pixel moved down beside its first, then the halves joined.
    const __m128i firsts = _mm_and_si128(pixels, _mm_set_epi32(0, -1, 0, -1));
    const __m128i halves = _mm_or_si128(firsts, _mm_slli_epi64(_mm_srli_epi64(pixels, 32), 24));
    const __m128i bytes = _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    std::memcpy(out + 8, &last, sizeof(last));
}

// The one sample of four pixels at (X, Y), one per lane, as PixelsOfChannels' lanes.
inline __m128i OneSampleFour(const TResampleSource& source, __m128 X, __m128 Y)
{
    TLaneSums sums;
    AddLaneSamples(source, X, Y, _mm_setzero_si128(), sums,
                   [&sums](int lane, __m128i bgr) { AddToLane(sums, lane, bgr); });
    return PixelsOfChannels(sums.blue, sums.green, sums.red);
}

#if defined(QUORIL_MAP_WIDE_LANES)
// For channel c (0 blue, 1 green, 2 red), the shuffle that takes from each 128-bit half of two
// pixels' eight bytes (b, g, r of the left pixel, b, g, r of the right, two more) the channel of the
// first pixel's left, the second's left, the first's right and the second's right, one per 32-bit
// lane.
__attribute__((target("avx2"))) inline __m256i CornerChannelShuffle(int c)
{
    const char none = char(0x80);
    const __m128i half = _mm_setr_epi8(char(c), none, none, none, char(8 + c), none, none, none, char(3 + c), none,
                                       none, none, char(11 + c), none, none, none);
    return _mm256_broadcastsi128_si256(half);
}

// The eight bytes at offset `at[k]` from `bits` of eight pixels, as two vectors whose halves hold
// pixels (0, 1 | 4, 5) and (2, 3 | 6, 7): unpacking their 64-bit lanes gives the eight in order.
__attribute__((target("avx2"), always_inline)) inline void LoadEightPairs(const uint8_t* bits, const int32_t at[8],
                                                                        __m256i& even, __m256i& odd)
{
    __m128i pair[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[2 * k]));
        pair[k] = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(bits + at[2 * k + 1])));
    }
    even = _mm256_inserti128_si256(_mm256_castsi128_si256(pair[0]), pair[2], 1);
    odd = _mm256_inserti128_si256(_mm256_castsi128_si256(pair[1]), pair[3], 1);
}

// Channel c of the left and right pixels of eight pixel pairs loaded by LoadEightPairs, as floats
// in pixel order.
__attribute__((target("avx2"), always_inline)) inline void CornerChannels(__m256i even, __m256i odd, __m256i shuffle,
                                                                        __m256& left, __m256& right)
{
    const __m256i a = _mm256_shuffle_epi8(even, shuffle);  // 0l 1l 0r 1r | 4l 5l 4r 5r
    const __m256i b = _mm256_shuffle_epi8(odd, shuffle);   // 2l 3l 2r 3r | 6l 7l 6r 7r
    left = _mm256_cvtepi32_ps(_mm256_unpacklo_epi64(a, b));
    right = _mm256_cvtepi32_ps(_mm256_unpackhi_epi64(a, b));
}

// The blue, green and red channels of eight pixels, one pixel per lane.
struct TChannelsEight {
    __m256i blue, green, red;
};

// The one sample of eight pixels at (X, Y), one per lane, with the operations AddLaneSamples does
// for each. The caller makes sure that every cell of the frame lies within 32-bit offsets.
__attribute__((target("avx2"))) TChannelsEight OneSampleEight(const TResampleSource& s, __m256 X, __m256 Y)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(X, zero, _CMP_GE_OQ), _mm256_cmp_ps(Y, zero, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(X, _mm256_set1_ps(s.innerEndX), _CMP_LT_OQ),
                      _mm256_cmp_ps(Y, _mm256_set1_ps(s.innerEndY), _CMP_LT_OQ)));
    const __m256i fast = _mm256_castps_si256(inside);
    const int fastBits = _mm256_movemask_ps(inside);
    __m256i channel[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    if (fastBits) {
        const TEightCells cells = EightCellsOf(s, X, Y, fast);
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), cells.at);
        __m256i topEven, topOdd, bottomEven, bottomOdd;
        LoadEightPairs(s.frame.bits, at, topEven, topOdd);
        LoadEightPairs(s.frame.bits - s.frame.stride, at, bottomEven, bottomOdd);  // rows are kept bottom-up
        const TEightWeights w = cells.Weights();
        for (int c = 0; c < 3; ++c) {
            const __m256i shuffle = CornerChannelShuffle(c);
            __m256 p00, p10, p01, p11;
            CornerChannels(topEven, topOdd, shuffle, p00, p10);
            CornerChannels(bottomEven, bottomOdd, shuffle, p01, p11);
            channel[c] = _mm256_and_si256(fast, w.Blend(p00, p10, p01, p11));
        }
    }
    if (fastBits != 0xFF) {
        alignas(32) float xs[8], ys[8];
        alignas(32) int32_t lanes[3][8];
        _mm256_store_ps(xs, X);
        _mm256_store_ps(ys, Y);
        for (int c = 0; c < 3; ++c)
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[c]), channel[c]);
        for (int k = 0; k < 8; ++k)
            if (!((fastBits >> k) & 1)) {
                int32_t bgr[3];
                SampleSlowly(s, xs[k], ys[k], bgr);
                for (int c = 0; c < 3; ++c)
                    lanes[c][k] = bgr[c];
            }
        for (int c = 0; c < 3; ++c)
            channel[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[c]));
    }
    return {channel[0], channel[1], channel[2]};
}

// Writes eight pixels from their channels, each clamped to 0..255, as blue, green, red one after
// another: 24 bytes at `out`, and none beyond.
__attribute__((target("avx2"))) inline void StoreEightPixels(uint8_t* out, const TChannelsEight& channels)
{
    // Saturating to 0..255 in two steps is the clamp; each half then holds its four pixels' blue,
    // green, red and zero bytes, which the shuffle lays out pixel by pixel.
    const __m256i bg = _mm256_packs_epi32(channels.blue, channels.green);
    const __m256i r = _mm256_packs_epi32(channels.red, _mm256_setzero_si256());
    const __m256i bytes = _mm256_packus_epi16(bg, r);
    const __m128i order = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i pixels = _mm256_shuffle_epi8(bytes, _mm256_broadcastsi128_si256(order));
    // The low half's last four bytes land where the high half's first pixels are written next.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(pixels));
    const __m128i high = _mm256_extracti128_si256(pixels, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), high);
    const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(high, 8)));
    std::memcpy(out + 20, &last, sizeof(last));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // the upper lanes of a widened vector, written next
// LoadEightPairs for sixteen pixels: halves of 128 bits hold pixels (0, 1 | 4, 5 | 8, 9 | 12, 13) and
// (2, 3 | 6, 7 | 10, 11 | 14, 15).
__attribute__((target("avx512f"), always_inline)) inline void LoadSixteenPairs(const uint8_t* bits,
                                                                             const int32_t at[16], __m512i& even,
                                                                             __m512i& odd)
{
    __m128i pair[8];
    for (int k = 0; k < 8; ++k) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[2 * k]));
        pair[k] = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(bits + at[2 * k + 1])));
    }
    even = _mm512_inserti32x4(_mm512_castsi128_si512(pair[0]), pair[2], 1);
    even = _mm512_inserti32x4(_mm512_inserti32x4(even, pair[4], 2), pair[6], 3);
    odd = _mm512_inserti32x4(_mm512_castsi128_si512(pair[1]), pair[3], 1);
    odd = _mm512_inserti32x4(_mm512_inserti32x4(odd, pair[5], 2), pair[7], 3);
}

// CornerChannels for sixteen pixel pairs loaded by LoadSixteenPairs.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void CornerChannelsSixteen(
    __m512i even, __m512i odd, __m512i shuffle, __m512& left, __m512& right)
{
    const __m512i a = _mm512_shuffle_epi8(even, shuffle);
    const __m512i b = _mm512_shuffle_epi8(odd, shuffle);
    left = _mm512_cvtepi32_ps(_mm512_unpacklo_epi64(a, b));
    right = _mm512_cvtepi32_ps(_mm512_unpackhi_epi64(a, b));
}

// Where the one sample of sixteen pixels lies: the positions and their cells.
struct TSixteenCells {
    TWidestCells cells;
    __m512 X, Y;
};

__attribute__((target("avx512f,avx512bw"), always_inline)) inline void SixteenCellsOf(const TResampleSource& s,
                                                                                     __m512 X, __m512 Y,
                                                                                     TSixteenCells& sixteen)
{
    const __m512 zero = _mm512_setzero_ps();
    const __mmask16 fast = _mm512_cmp_ps_mask(X, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(Y, zero, _CMP_GE_OQ) &
                           _mm512_cmp_ps_mask(X, _mm512_set1_ps(s.innerEndX), _CMP_LT_OQ) &
                           _mm512_cmp_ps_mask(Y, _mm512_set1_ps(s.innerEndY), _CMP_LT_OQ);
    sixteen.X = X;
    sixteen.Y = Y;
    PlaceWidestCells(s, X, Y, fast, sixteen.cells);
}

// OneSampleEight for sixteen pixels whose cells SixteenCellsOf found, the blend of each in the
// same operations.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void OneSampleSixteen(const TResampleSource& s,
                                                                                       const TSixteenCells& sixteen,
                                                                                       TChannelsEight halves[2])
{
    const TWidestCells& cells = sixteen.cells;
    const __mmask16 fast = cells.fast;
    __m512i channel[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    if (fast) {
        const __m512 one = _mm512_set1_ps(1.0f);
        const __m512 gx = _mm512_sub_ps(one, cells.fx);
        const __m512 gy = _mm512_sub_ps(one, cells.fy);
        __m512i topEven, topOdd, bottomEven, bottomOdd;
        LoadSixteenPairs(s.frame.bits, cells.at, topEven, topOdd);
        LoadSixteenPairs(s.frame.bits - s.frame.stride, cells.at, bottomEven, bottomOdd);  // rows are kept bottom-up
        const __m512 w00 = _mm512_mul_ps(gx, gy), w10 = _mm512_mul_ps(cells.fx, gy);
        const __m512 w01 = _mm512_mul_ps(gx, cells.fy), w11 = _mm512_mul_ps(cells.fx, cells.fy);
        for (int c = 0; c < 3; ++c) {
            const __m512i shuffle = _mm512_broadcast_i32x4(_mm256_castsi256_si128(CornerChannelShuffle(c)));
            __m512 p00, p10, p01, p11;
            CornerChannelsSixteen(topEven, topOdd, shuffle, p00, p10);
            CornerChannelsSixteen(bottomEven, bottomOdd, shuffle, p01, p11);
            __m512 v = _mm512_mul_ps(p00, w00);
            v = _mm512_add_ps(v, _mm512_mul_ps(p10, w10));
            v = _mm512_add_ps(v, _mm512_mul_ps(p01, w01));
            v = _mm512_add_ps(v, _mm512_mul_ps(p11, w11));
            channel[c] = _mm512_maskz_mov_epi32(fast, _mm512_cvttps_epi32(v));
        }
    }
    if (fast != 0xFFFF) {
        alignas(64) float xs[16], ys[16];
        alignas(64) int32_t lanes[3][16];
        _mm512_store_ps(xs, sixteen.X);
        _mm512_store_ps(ys, sixteen.Y);
        for (int c = 0; c < 3; ++c)
            _mm512_store_si512(lanes[c], channel[c]);
        for (int k = 0; k < 16; ++k)
            if (!((fast >> k) & 1)) {
                int32_t bgr[3];
                SampleSlowly(s, xs[k], ys[k], bgr);
                for (int c = 0; c < 3; ++c)
                    lanes[c][k] = bgr[c];
            }
        for (int c = 0; c < 3; ++c)
            channel[c] = _mm512_load_si512(lanes[c]);
    }
    halves[0] = {_mm512_castsi512_si256(channel[0]), _mm512_castsi512_si256(channel[1]),
                 _mm512_castsi512_si256(channel[2])};
    halves[1] = {_mm512_extracti64x4_epi64(channel[0], 1), _mm512_extracti64x4_epi64(channel[1], 1),
                 _mm512_extracti64x4_epi64(channel[2], 1)};
}

// Whether the one-sample resample may take sixteen pixels at a time: their byte shuffles need
// AVX-512BW besides the lanes.
bool OneSampleSixteenLanes()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

// ResampleMapSpanOnce's pixels from x on, sixteen at a time while sixteen are left; answers the
// first pixel not drawn.
__attribute__((target("avx512f,avx512bw"))) int32_t ResampleSpanOnceBySixteen(const TMapJob& job,
                                                                               const TResampleSource& source,
                                                                               int32_t y, int32_t x, int32_t xEnd,
                                                                               uint8_t*& out, const uint8_t*& record)
{
    // The cells of the next sixteen are found before the blends of these: their reads then wait
    // on no arithmetic.
    constexpr int32_t kLanes = 16;
    auto place = [&](int32_t at, const uint8_t* records, TSixteenCells& cells)
                     __attribute__((target("avx512f,avx512bw"), always_inline)) {
        __m512 X, Y;
        const int computed = kept_map::KeptCentreSixteen(records, X, Y);
        if (computed) [[unlikely]]
            MapComputedCentres(job, computed, at, y, X, Y);
        SixteenCellsOf(source, X, Y, cells);
    };
    if (x + kLanes > xEnd)
        return x;
    TSixteenCells cells[2];
    int now = 0;
    place(x, record, cells[now]);
    for (; x + kLanes <= xEnd; x += kLanes, out += kLanes * 3, record += kLanes * kRecordBytes, now ^= 1) {
        if (x + 2 * kLanes <= xEnd)
            place(x + kLanes, record + kLanes * kRecordBytes, cells[now ^ 1]);
        TChannelsEight halves[2];
        OneSampleSixteen(source, cells[now], halves);
        StoreEightPixels(out, halves[0]);
        StoreEightPixels(out + 8 * 3, halves[1]);
    }
    return x;
}
#pragma GCC diagnostic pop

// ResampleMapSpanOnce's pixels from x on, eight at a time while eight are left; answers the first
// pixel not drawn.
__attribute__((target("avx2"))) int32_t ResampleSpanOnceByEight(const TMapJob& job, const TResampleSource& source,
                                                                int32_t y, int32_t x, int32_t xEnd, uint8_t*& out,
                                                                const uint8_t*& record)
{
    for (; x + 8 <= xEnd; x += 8, out += 8 * 3, record += 8 * kRecordBytes) {
        __m256 X, Y;
        const int computed = kept_map::KeptCentreEight(record, X, Y);
        if (computed) [[unlikely]]
            MapComputedCentres(job, computed, x, y, X, Y);
        StoreEightPixels(out, OneSampleEight(source, X, Y));
    }
    return x;
}
#endif

// One sample per pixel, the frame loop's resample while the animation runs: sample 0 alone, sixteen
// or eight pixels side by side where the processor has the lanes, else four. Their cells are read
// one by one and laid out into lanes by shuffles: gathers are slower here than the plain reads, and
// asking the memory for the cells of the pixels ahead was slower too.
void ResampleMapSpanOnce(const TMapJob& job, const TResampleSource& source, int32_t y, int32_t xBegin, int32_t xEnd)
{
    uint8_t* out = job.target->Row(y) + int64_t(xBegin) * 3;
    const uint8_t* record = RowRecords(job, y) + size_t(xBegin - job.xBegin) * kRecordBytes;
    int32_t x = xBegin;
#if defined(QUORIL_MAP_WIDE_LANES)
    if (job.lanes >= 16 && OneSampleSixteenLanes())
        x = ResampleSpanOnceBySixteen(job, source, y, x, xEnd, out, record);
    if (job.lanes >= 8)
        x = ResampleSpanOnceByEight(job, source, y, x, xEnd, out, record);
#endif
    for (; x + 4 <= xEnd; x += 4, out += 4 * 3, record += 4 * kRecordBytes) {
        __m128 X, Y;
        KeptCentreFour(job, record, x, y, X, Y);
        StoreFourPixels(out, OneSampleFour(source, X, Y));
    }
    for (; x < xEnd; ++x, out += 3, record += kRecordBytes) {
        float X0, Y0;
        KeptCentre(job, record, x, y, X0, Y0);
        const uint32_t bgr = AveragedPixel(SampleLanes(source, X0, Y0), 1, 1.0f);
        // The fourth byte is the next pixel's first, written again right after; not at the end.
        std::memcpy(out, &bgr, x + 1 < xEnd ? 4 : 3);
    }
}

void ResampleMapRowOnce(const TMapJob& job, const TResampleSource& source, int32_t y)
{
    ResampleMapSpanOnce(job, source, y, job.xBegin, job.xEnd);
}

// Resamples row y's groups from `firstGroup` on from their placed samples, a group of four pixels
// at a time (two groups side by side on eight lanes when `job` allows them).
void SampleRow(const TMapJob& job, const TResampleSource& source, int32_t y, const TRowSamples& row,
               size_t firstGroup)
{
    const int32_t count = job.xEnd - job.xBegin;
    int32_t i = int32_t(firstGroup) * int32_t(TGroupSamples::kLanes);
    uint8_t* out = job.target->Row(y) + (int64_t(job.xBegin) + i) * 3;
    auto store = [&](const TLaneSums& sums, __m128i taken) {
        const __m128i pixels = AveragedPixels(sums, taken, job.recip);
        if (count - i >= int32_t(TGroupSamples::kLanes)) {
            StoreFourPixels(out, pixels);
            i += TGroupSamples::kLanes;
            out += 3 * TGroupSamples::kLanes;
            return;
        }
        alignas(16) uint32_t bgr[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(bgr), pixels);
        const int32_t last = std::min(count - i, int32_t(TGroupSamples::kLanes));
        for (int32_t k = 0; k < last; ++k, ++i, out += 3)
            // The fourth byte is the next pixel's first, written again right after; not at the end.
            std::memcpy(out, &bgr[k], i + 1 < count ? 4 : 3);
    };
    size_t g = firstGroup;
#if defined(QUORIL_MAP_WIDE_LANES)
    if (job.lanes >= 8)
        for (; g + 1 < row.groups.size(); g += 2) {
            TLaneSums sums[2];
            __m128i taken[2];
            SampleGroupPair(source, row.groups[g], row.groups[g + 1], sums, taken);
            store(sums[0], taken[0]);
            store(sums[1], taken[1]);
        }
#endif
    for (; g < row.groups.size(); ++g) {
        TLaneSums sums;
        const __m128i taken = SampleGroup(source, row.groups[g], sums);
        store(sums, taken);
    }
}

#if defined(QUORIL_MAP_WIDE_LANES)
// GCC 12's own 512-bit conversions start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// A record's state fields as sixteen lanes take them, one word per state: the rule pair in the
// low byte (-1 for a computed pixel), the mended offset in the next (-1 for none), then the mend,
// and bit 24 set where sample 0 is computed.
constexpr int32_t kCentreComputedBit = 1 << 24;
alignas(64) constexpr std::array<int32_t, kept_map::kStates> kStateWords = [] {
    std::array<int32_t, kept_map::kStates> words{};
    for (size_t state = 0; state < words.size(); ++state) {
        const kept_map::TStateFields& f = kept_map::kStateFields[state];
        words[state] = int32_t(uint32_t(uint8_t(f.pair)) | uint32_t(uint8_t(f.mendAt)) << 8 |
                               uint32_t(uint8_t(f.mend)) << 16) |
                       (f.centreComputed ? kCentreComputedBit : 0);
    }
    return words;
}();

// The signed byte n of every lane.
__attribute__((target("avx512f"), always_inline)) inline __m512i SignedByteLanes(__m512i words, int n)
{
    return _mm512_srai_epi32(_mm512_slli_epi32(words, 24 - 8 * n), 24);
}

// Adds `mend` (one per lane) to the offset half `at` (0: dx of sample 1, 1: its dy, 2: dx of
// sample 2, ...) of the lanes in `mended`, wrapping within the half as an int16_t does.
__attribute__((target("avx512f"), always_inline)) inline void MendWidestOffsets(kept_map::TWidestOffsets& offsets,
                                                                              __mmask16 mended, __m512i at,
                                                                              __m512i mend)
{
    const __m512i sample = _mm512_srli_epi32(at, 1);
    const __mmask16 dy = _mm512_test_epi32_mask(at, _mm512_set1_epi32(1));
    const __m512i highHalf = _mm512_set1_epi32(int32_t(0xFFFF0000u));
    const __m512i mendY = _mm512_slli_epi32(mend, 16);
    for (int k = 0; k < kMaxSamples - 1; ++k) {
        const __mmask16 lanes = mended & _mm512_cmpeq_epi32_mask(sample, _mm512_set1_epi32(k));
        if (!lanes)
            continue;
        const __m512i v = offsets.sample[k];
        const __m512i withX =
            _mm512_or_si512(_mm512_and_si512(v, highHalf), _mm512_andnot_si512(highHalf, _mm512_add_epi32(v, mend)));
        const __m512i withY = _mm512_add_epi32(v, mendY);  // the carry out of the high half is dropped
        offsets.sample[k] = _mm512_mask_mov_epi32(v, lanes, _mm512_mask_mov_epi32(withX, dy, withY));
    }
}

// The rule pairs among sixteen pixels from which they take their offsets in one pass.
constexpr int kMixedPasses = 2;

// Places the samples of the sixteen pixels from column `first` of the tile on in row y (all inside
// the row), as PlaceRowSamples places them group by group: the offsets of the pixels that keep one
// rule pair derived side by side in one pass per pair among them, those of computed pixels one
// by one.
__attribute__((target("avx512f"))) void PlaceWindowSamples(const TMapJob& job, int32_t y, const TCentreRow& above,
                                                           const TCentreRow& centres, const TCentreRow& below,
                                                           size_t first, TRowTerms& terms, TWindowSamples& window)
{
    constexpr int kLanes = TWindowSamples::kLanes;
    const uint8_t* records = RowRecords(job, y) + first * kRecordBytes;
    // The records' high halves: the nine mark and the state.
    const __m512i high = _mm512_permutex2var_epi32(
        _mm512_loadu_si512(records), _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31),
        _mm512_loadu_si512(records + kLanes / 2 * kRecordBytes));
    const __m512i words =
        _mm512_i32gather_epi32(_mm512_srli_epi32(high, kept_map::kShiftState - 32), kStateWords.data(), 4);
    const __mmask16 nine = job.samples > kAdaptiveSamples
                               ? _mm512_test_epi32_mask(high, _mm512_set1_epi32(1 << (kept_map::kShiftNine - 32)))
                               : __mmask16(0);
    window.mostSamples = nine ? kMaxSamples : kAdaptiveSamples;
    const __m512i pairs = SignedByteLanes(words, 0);
    const __mmask16 computed = _mm512_cmplt_epi32_mask(pairs, _mm512_setzero_si512());
    // Sample 0 as KeptCentre gives it, the kept positions read from the row already decoded.
    __m512 X0, Y0;
    kept_map::SplitPairs(centres.data() + (first + 1) * 2, X0, Y0);
    _mm512_store_ps(window.X0, X0);
    _mm512_store_ps(window.Y0, Y0);
    for (unsigned lanes = _mm512_test_epi32_mask(words, _mm512_set1_epi32(kCentreComputedBit)); lanes;
         lanes &= lanes - 1) [[unlikely]] {
        const int lane = std::countr_zero(lanes);
        MapPosition(job, float(job.xBegin + int32_t(first) + lane) + job.subX[0], float(y) + job.subY[0],
                    window.X0[lane], window.Y0[lane]);
    }
    kept_map::TWidestOffsets offsets;
    for (__m512i& v : offsets.sample)
        v = _mm512_setzero_si512();
    if (const __mmask16 kept = __mmask16(~computed)) {
        const float* rows[3] = {above.data() + first * 2, centres.data() + first * 2, below.data() + first * 2};
        const kept_map::TWidestStepLanes steps = kept_map::WidestStepsOfRows(rows);
        alignas(64) int32_t pairOf[kLanes];
        _mm512_store_si512(pairOf, pairs);
        // One pass per rule pair, with only the terms each weighs, unless there are so many pairs
        // that one pass weighing every term in every lane costs less.
        int passes = 0;  // counted no further than the choice needs: each pass waits on the one before
        for (__mmask16 left = kept; left && passes < kMixedPasses; ++passes)
            left &= _mm512_cmpneq_epi32_mask(pairs, _mm512_set1_epi32(pairOf[std::countr_zero(unsigned(left))]));
        if (passes >= kMixedPasses)
            kept_map::MergeWidestMixedOffsets(steps, pairs, (kept & nine) ? kMaxSamples : kAdaptiveSamples, kept,
                                              offsets);
        else
            for (__mmask16 left = kept; left;) {
                const int pair = pairOf[std::countr_zero(unsigned(left))];
                const __mmask16 lanes = left & _mm512_cmpeq_epi32_mask(pairs, _mm512_set1_epi32(pair));
                kept_map::kMergeWidestPairOffsets[size_t(pair)](
                    steps, (lanes & nine) ? kMaxSamples : kAdaptiveSamples, lanes, offsets);
                left &= __mmask16(~lanes);
            }
        for (int k = kAdaptiveSamples - 1; k < kMaxSamples - 1; ++k)  // five-sample pixels take no more
            offsets.sample[k] = _mm512_maskz_mov_epi32(nine, offsets.sample[k]);
        // A mend applies within the samples the pixel takes.
        const __m512i mendAt = SignedByteLanes(words, 1);
        const __m512i taken = _mm512_mask_mov_epi32(_mm512_set1_epi32(2 * (kAdaptiveSamples - 1)), nine,
                                                    _mm512_set1_epi32(2 * (kMaxSamples - 1)));
        const __mmask16 mended = kept & _mm512_cmpge_epi32_mask(mendAt, _mm512_setzero_si512()) &
                                 _mm512_cmplt_epi32_mask(mendAt, taken);
        if (mended)
            MendWidestOffsets(offsets, mended, mendAt, SignedByteLanes(words, 2));
    }
    for (int k = 0; k < kMaxSamples - 1; ++k)
        _mm512_store_si512(window.offsets[k], offsets.sample[k]);
    for (unsigned lanes = computed; lanes; lanes &= lanes - 1) {
        const int lane = std::countr_zero(lanes);
        const size_t i = first + size_t(lane);
        alignas(16) int16_t own[16] = {};
        SampleOffsets(job, terms, ReadRecord(records + size_t(lane) * kRecordBytes), job.xBegin + int32_t(i), y,
                      window.X0[lane], window.Y0[lane], ((nine >> lane) & 1) ? kMaxSamples : kAdaptiveSamples,
                      kept_map::TSteps{}, own);
        for (int k = 0; k < kMaxSamples - 1; ++k)
            window.offsets[k][lane] = int32_t(uint32_t(uint16_t(own[2 * k])) | uint32_t(uint16_t(own[2 * k + 1])) << 16);
    }
}

// Asks the memory for the frame's lines round sample 0 of sixteen pixels (the kept positions at
// `pairs`), the rows of the cell and those above and below it: a pixel's other samples lie near
// its sample 0, and the window's blends would otherwise wait on each line in turn.
__attribute__((target("avx512f"))) inline void PrefetchWindowCells(const TResampleSource& s, const float* pairs)
{
    constexpr int kLanes = TWindowSamples::kLanes;
    __m512 X, Y;
    kept_map::SplitPairs(pairs, X, Y);
    const __mmask16 inside = _mm512_cmp_ps_mask(X, _mm512_set1_ps(1.0f), _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(Y, _mm512_set1_ps(1.0f), _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(X, _mm512_set1_ps(s.innerEndX), _CMP_LT_OQ) &
                             _mm512_cmp_ps_mask(Y, _mm512_set1_ps(s.innerEndY - 1.0f), _CMP_LT_OQ);
    const __m512i row = _mm512_sub_epi32(_mm512_set1_epi32(s.frame.height - 1), _mm512_cvttps_epi32(Y));
    const __m512i column = _mm512_cvttps_epi32(X);
    const __m512i at = _mm512_maskz_add_epi32(inside, _mm512_mullo_epi32(row, _mm512_set1_epi32(s.frame.stride)),
                                              _mm512_add_epi32(column, _mm512_add_epi32(column, column)));
    alignas(64) int32_t cells[kLanes];
    _mm512_store_si512(cells, at);
    for (unsigned lanes = inside; lanes; lanes &= lanes - 1) {
        const char* p = reinterpret_cast<const char*>(s.frame.bits) + cells[std::countr_zero(lanes)];
        _mm_prefetch(p + s.frame.stride, _MM_HINT_T0);
        _mm_prefetch(p, _MM_HINT_T0);
        _mm_prefetch(p - s.frame.stride, _MM_HINT_T0);
        _mm_prefetch(p - 2 * s.frame.stride, _MM_HINT_T0);
    }
}

// Resamples the whole windows of sixteen pixels of row y, each placed and then blended; answers
// the groups of four pixels they cover.
__attribute__((target("avx512f"))) size_t ResampleRowWindows(const TMapJob& job, const TResampleSource& source,
                                                             int32_t y, const TCentreRow& above,
                                                             const TCentreRow& centres, const TCentreRow& below)
{
    constexpr size_t kLanes = TWindowSamples::kLanes;
    const size_t windows = size_t(job.xEnd - job.xBegin) / kLanes;
    uint8_t* out = job.target->Row(y) + int64_t(job.xBegin) * 3;
    // The records of the row decoded after this one are asked for from the memory meanwhile.
    const uint8_t* ahead = y + 2 < job.yEnd ? RowRecords(job, y + 2) : nullptr;
    TRowTerms terms;
    TWindowSamples window;
    for (size_t w = 0; w < windows; ++w) {
        if (ahead) {
            const char* records = reinterpret_cast<const char*>(ahead + w * kLanes * kRecordBytes);
            _mm_prefetch(records, _MM_HINT_T0);
            _mm_prefetch(records + 64, _MM_HINT_T0);
        }
        if (w + 1 < windows)
            PrefetchWindowCells(source, centres.data() + ((w + 1) * kLanes + 1) * 2);
        PlaceWindowSamples(job, y, above, centres, below, w * kLanes, terms, window);
        SampleWindow(source, window, job.recip, out);
        out += 3 * kLanes;
    }
    return windows * (kLanes / TGroupSamples::kLanes);
}
#pragma GCC diagnostic pop
#endif

void ResampleMapRow(const TMapJob& job, const TResampleSource& source, int32_t y, const TCentreRow& above,
                    const TCentreRow& centres, const TCentreRow& below, TRowSamples& row)
{
    size_t firstGroup = 0;
#if defined(QUORIL_MAP_WIDE_LANES)
    if (job.lanes >= 16)
        firstGroup = ResampleRowWindows(job, source, y, above, centres, below);
#endif
    PlaceRowSamples(job, y, above, centres, below, row, firstGroup);
    SampleRow(job, source, y, row, firstGroup);
}
#else
inline void SampleFour(const TMapJob& job, const float xs[4], const float ys[4], int32_t bgr[][3])
{
    for (int k = 0; k < 4; ++k)
        SampleSlowly(job.sampler, xs[k], ys[k], bgr[k]);
}

struct TRowSamples {};

void ResampleMapRow(const TMapJob& job, const TResampleSource& source, int32_t y, const TCentreRow& above,
                    const TCentreRow& centres, const TCentreRow& below, TRowSamples&)
{
    uint8_t* out = job.target->Row(y) + int64_t(job.xBegin) * 3;
    TRowTerms terms;
    const uint8_t* record = RowRecords(job, y);
    for (int32_t x = job.xBegin; x < job.xEnd; ++x, out += 3, record += kRecordBytes) {
        float X0, Y0;
        const kept_map::TRecord kept = KeptCentre(job, record, x, y, X0, Y0);
        int16_t offsets[16] = {};
        int samples = 1;
        if (job.samples > 1) {
            const size_t column = size_t(x - job.xBegin);
            samples = kept.nine && job.samples > kAdaptiveSamples ? kMaxSamples : kAdaptiveSamples;
            SampleOffsets(job, terms, kept, x, y, X0, Y0, samples, KeptSteps(above, centres, below, column),
                          offsets);
        }
        int32_t sums[3] = {0, 0, 0};
        int taken = 0;
        for (int k = 0; k < samples; ++k) {
            float X = X0;
            float Y = Y0;
            if (k > 0) {
                const int16_t dx = offsets[2 * (k - 1)];
                const int16_t dy = offsets[2 * (k - 1) + 1];
                if (dx == 0 && dy == 0)
                    continue;
                X += float(dx) / kOffsetUnit;
                Y += float(dy) / kOffsetUnit;
            }
            int32_t bgr[3];
            SampleSlowly(source, X, Y, bgr);
            for (int c = 0; c < 3; ++c)
                sums[c] += bgr[c];
            ++taken;
        }
        StorePixel(job, out, sums, taken, true);
    }
}
#endif

#if defined(QUORIL_MAP_WIDE_LANES)
// GCC 12's own 512-bit shifts start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// KeptRow's pairs from the i-th float of `row` on, sixteen records at a time while sixteen are
// left before the last pair; answers the first float not written.
__attribute__((target("avx512f"))) size_t KeptPairsBySixteen(const uint8_t*& record, TCentreRow& row, size_t i)
{
    constexpr size_t kPairs = 16;
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_add_epi32(low, _mm512_set1_epi32(8));
    for (; i + 2 * kPairs + 2 <= row.size(); i += 2 * kPairs, record += kPairs * kRecordBytes) {
        __m512 xs, ys;
        kept_map::KeptCentreSixteen(record, xs, ys);  // decoded as Unpack decodes
        _mm512_storeu_ps(row.data() + i, _mm512_permutex2var_ps(xs, low, ys));
        _mm512_storeu_ps(row.data() + i + kPairs, _mm512_permutex2var_ps(xs, high, ys));
    }
    return i;
}
#pragma GCC diagnostic pop
#endif

// The kept positions of row y's pixels in the tile as the resample reads them, laid out as the
// computed ones.
void KeptRow(const TMapJob& job, int32_t y, TCentreRow& row)
{
    if (y < job.yBegin || y >= job.yEnd) {
        StartRow(job, y, row);
        return;
    }
    // Every pair between the two of no position is written below.
    constexpr float kNoPosition = std::numeric_limits<float>::quiet_NaN();
    row.resize(size_t(job.xEnd - job.xBegin + 2) * 2);
    row[0] = row[1] = row[row.size() - 2] = row[row.size() - 1] = kNoPosition;
    const uint8_t* record = RowRecords(job, y);
    size_t i = 2;
#if defined(QUORIL_MAP_WIDE_LANES)
    if (job.lanes >= 16)
        i = KeptPairsBySixteen(record, row, i);
#endif
#if defined(__SSE2__)
    for (; i + 10 <= row.size(); i += 8, record += 4 * kRecordBytes) {
        __m128 xs, ys;
        kept_map::KeptCentreLanes(record, xs, ys);  // four records at a time, decoded as Unpack decodes
        _mm_storeu_ps(row.data() + i, _mm_unpacklo_ps(xs, ys));
        _mm_storeu_ps(row.data() + i + 4, _mm_unpackhi_ps(xs, ys));
    }
#endif
    for (; i + 2 < row.size(); i += 2, record += kRecordBytes) {
        const kept_map::TRecord kept = ReadRecord(record);
        row[i] = kept.x;
        row[i + 1] = kept.y;
    }
}

// Resamples rows [y0, y1) of the tile; more than one sample per pixel reads the rows around
// (the other samples' offsets follow from the neighbours' positions).
void ResampleMapRows(const TMapJob& job, const TResampleSource& source, int32_t y0, int32_t y1)
{
    TCentreRow above, centres, below;
    TRowSamples placed;
    const bool around = job.samples > 1;  // one sample reads the pixel's own record alone
    if (around) {
        KeptRow(job, y0 - 1, above);
        KeptRow(job, y0, centres);
    }
    for (int32_t y = y0; y < y1; ++y) {
#if defined(__SSE2__)
        if (!around) {
            ResampleMapRowOnce(job, source, y);
            continue;
        }
#endif
        if (around)
            KeptRow(job, y + 1, below);
        ResampleMapRow(job, source, y, above, centres, below, placed);
        std::swap(above, centres);
        std::swap(centres, below);
    }
}

#if defined(__SSE2__)
// Everything a one-sample resample of the job depends on besides the frame's pixels.
std::vector<int64_t> OneSampleKey(const TCanvas& canvas, const TMapJob& job)
{
    const auto bits = [](float v) {
        uint32_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return int64_t(b);
    };
    const auto address = [](const void* p) { return int64_t(reinterpret_cast<intptr_t>(p)); };
    return {address(job.target->pixels), job.target->width, job.target->height, job.target->stride,
            address(job.source.bits), job.source.width, job.source.height, job.source.stride,
            job.source.clipLastX, job.source.clipLastY, job.xBegin, job.xEnd, job.yBegin, job.yEnd,
            job.x0, job.y0, job.tw, job.th, job.width, address(job.records), canvas.mapRecordsStamp,
            canvas.mapCodeBuilt, bits(job.scale), bits(job.offset), bits(job.m), bits(job.halfSpanX),
            bits(job.halfSpanY), bits(job.spanLeft), bits(job.spanLastX), bits(job.spanTop), bits(job.spanLastY),
            job.spanWidth, job.spanHeight, bits(job.subX[0]), bits(job.subY[0])};
}

// Names the runs of blocks the plan draws, a band of block rows at a time.
void NoteDrawnBlocks(TMapDrawn& drawn, const map_reuse::TRedraw& plan, const TMapJob& job)
{
    if (plan.all)
        return;  // left as written anywhere
    drawn.Named();
    for (int32_t by = 0; by < plan.blocksHigh; ++by) {
        const int32_t top = job.yBegin + by * map_reuse::kBlock;
        const int32_t endY = std::min(job.yEnd, top + map_reuse::kBlock);
        for (int32_t bx = 0; bx < plan.blocksWide;) {
            if (!plan.Block(bx, by)) {
                ++bx;
                continue;
            }
            int32_t end = bx + 1;
            while (end < plan.blocksWide && plan.Block(end, by))
                ++end;
            drawn.Add(job.xBegin + bx * map_reuse::kBlock, std::min(job.xEnd, job.xBegin + end * map_reuse::kBlock),
                      top, endY);
            bx = end;
        }
    }
}

// A one-sample resample into the canvas's mapped frame: only the blocks of the tile whose frame
// pixels changed since the last one are drawn (see map_reuse.h).
void ResampleOnceWhereChanged(TCanvas& canvas, const TMapJob& job, const TResampleSource& source, const TDib& frame)
{
    const map_reuse::TTile tile{job.xBegin, job.xEnd, job.yBegin, job.yEnd, job.width};
    const map_reuse::TRedraw plan =
        map_reuse::PlanOneSampleRedraw(canvas.mapReuse, OneSampleKey(canvas, job), frame, job.records, tile);
    // A frame that did not change costs its hashes alone: no band of rows is handed out for it, and
    // it names no block, so that the window converts none of it again.
    NoteDrawnBlocks(canvas.mapDrawn, plan, job);
    const std::pair<int32_t, int32_t> blockRows = plan.BlockRows();
    if (blockRows.first == blockRows.second)
        return;
    const int32_t firstRow = job.yBegin + blockRows.first * map_reuse::kBlock;
    const int32_t endRow = std::min(job.yEnd, job.yBegin + blockRows.second * map_reuse::kBlock);
    platform::ParallelRows(firstRow, endRow, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t by = (y - job.yBegin) / map_reuse::kBlock;
            for (int32_t bx = 0; bx < plan.blocksWide;) {
                if (!plan.Block(bx, by)) {
                    ++bx;
                    continue;
                }
                int32_t end = bx + 1;
                while (end < plan.blocksWide && plan.Block(end, by))
                    ++end;
                ResampleMapSpanOnce(job, source, y, job.xBegin + bx * map_reuse::kBlock,
                                    std::min(job.xEnd, job.xBegin + end * map_reuse::kBlock));
                bx = end;
            }
        }
    });
}
#endif

// The mirrored margins refilled around the picture rectangle of the mapped frame.
void NoteMarginsDrawn(TCanvas& canvas)
{
    TMapDrawn& drawn = canvas.mapDrawn;
    const TCanvasGeom& g = canvas.Geom();
    const TDib* mapped = canvas.mappedFrame.get();
    if (drawn.whole || !mapped)
        return;
    if (!(0 <= g.picLeft && g.picLeft < g.picEndX && g.picEndX <= mapped->width && 0 <= g.picTop &&
          g.picTop < g.picEndY && g.picEndY <= mapped->height)) {
        drawn.whole = true;
        return;
    }
    drawn.Add(0, mapped->width, 0, g.picTop);
    drawn.Add(0, mapped->width, g.picEndY, mapped->height);
    drawn.Add(0, g.picLeft, g.picTop, g.picEndY);
    drawn.Add(g.picEndX, mapped->width, g.picTop, g.picEndY);
}

// Grows a buffer to `bytes` bytes when it is empty, left as they come: the computed rows write every
// byte the resample reads. False when it cannot be had.
bool Allocate(TUninitBytes& buffer, int64_t bytes)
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

void FreeMapRecords(TCanvas& canvas)
{
    TUninitBytes().swap(canvas.mapRecords);
    canvas.mapNine = 0;
    canvas.mapReuse.Reset();
}

// The job of one map build or resample of `frame` into `target` for the canvas's geometry;
// `records` keeps the positions (none: computed and not kept).
TMapJob MapJobOf(const TCanvas& canvas, const TDib& frame, TDib& target, TUninitBytes* records)
{
    const TCanvasGeom& g = canvas.Geom();
    const TSharedCtx& ctx = *canvas.ctx;
    const int32_t m = std::max(1, std::min(g.tileWidth, g.tileHeight));
    const complex_map::TMapScale mapScale = complex_map::MapScaleOf(g.mapCode);
    TMapJob job{};
    job.source = TSampleSource::Of(frame, g.clipLastX, g.clipLastY);
    job.sampler = TResampleSource::Of(job.source);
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
    job.split = complex_map::FunctionOf(g.mapCode).split;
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
    job.records = records ? records->data() : nullptr;
    return job;
}

// The real part's terms of a split function (for other functions, the real coordinate as the even
// term) of every column of the tile at every distinct column offset of the samples; left without
// them (the coordinates and the function computed at every sample) when there is no memory.
void TakeColumnTerms(TMapJob& job)
{
    if (job.xEnd <= job.xBegin)
        return;
    std::array<float, kMaxSamples> offsets{};
    size_t distinct = 0;
    for (size_t k = 0; k < kMaxSamples; ++k) {
        size_t slot = 0;
        while (slot < distinct && std::memcmp(&offsets[slot], &job.subX[k], sizeof(float)) != 0)
            ++slot;
        if (slot == distinct)
            offsets[distinct++] = job.subX[k];
        job.columnSlot[k] = uint8_t(slot);
    }
    const size_t columns = size_t(job.xEnd - job.xBegin);
    try {
        job.columnTerms.resize(distinct * columns);
    } catch (const std::bad_alloc&) {
        job.columnTerms.clear();
        return;
    }
    for (size_t slot = 0; slot < distinct; ++slot)
        for (int32_t x = job.xBegin; x < job.xEnd; ++x) {
            const float r = RealAt(job, float(x) + offsets[slot]);
            job.columnTerms[slot * columns + size_t(x - job.xBegin)] =
                job.split.real ? job.split.real(r) : complex_map::TAxisTerms{r, 0.0f};
        }
}

// Samples per computed pixel: nine where the records keep nine (or, without records, where the
// sampling level asks for them), else five.
int ComputeSamples(const TCanvasGeom& g, bool kept, bool keptNine)
{
    const bool nine = kept ? keptNine : g.mapSamplingLevel >= kMaxSamplingSetting;
    return nine ? kMaxSamples : kAdaptiveSamples;
}

enum class TMapWork { None, Compute, Resample };

}  // namespace

namespace complex_map {
namespace {

thread_local int32_t tlsResampleLanes = std::numeric_limits<int32_t>::max();

}  // namespace


int32_t WidestResampleLanes()
{
#if defined(QUORIL_MAP_WIDE_LANES)
    // Sixteen pixels side by side lay their cells' bytes out by byte permutes.
    static const int32_t widest = platform::HasBytePermutes() ? 16 : __builtin_cpu_supports("avx2") ? 8 : 4;
    return widest;
#else
    return 4;
#endif
}

TResampleLanesLimit::TResampleLanesLimit(int32_t lanes) : previous_(tlsResampleLanes) { tlsResampleLanes = lanes; }

TResampleLanesLimit::~TResampleLanesLimit() { tlsResampleLanes = previous_; }

}  // namespace complex_map

namespace {

// The most pixels the resample of `frame` blends side by side: as many as the processor has lanes
// for and no limit on this thread forbids, beyond four only where every cell of the frame lies
// within 32-bit offsets of its first byte.
int32_t ResampleLanesFor(const TDib& frame)
{
    const int64_t bytes = int64_t(frame.height) * int64_t(frame.stride) + 8;
    if (bytes >= int64_t(std::numeric_limits<int32_t>::max()))
        return 4;
    return std::max(4, std::min(complex_map::WidestResampleLanes(), complex_map::tlsResampleLanes));
}

}  // namespace

const char* BuildComplexMap(TCanvas& canvas, const TDib* frame, TDib* target)
{
    canvas.mapDrawn.NewCall();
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

    TMapWork work = TMapWork::Compute;
    const bool cache = canvas.mapCacheOn != 0;
    if (cache) {
        if (canvas.mapRecords.empty() || canvas.mapCodeBuilt != g.mapCode || canvas.mapCacheKey != key) {
            if (W != canvas.mapCacheKey[0] || H != canvas.mapCacheKey[1]) {
                FreeMapRecords(canvas);
                g.mapSamplingLevel = QuoOptsFromBytes(canvas.ctx->quoOpts).mapSampling;
            }
            const int64_t pixels = int64_t(W) * H;
            if (!Allocate(canvas.mapRecords, pixels * int64_t(kRecordBytes)))
                return nullptr;
            if (g.mapSamplingLevel > 1)
                canvas.mapNine = 1;  // without it, five samples do
            canvas.mapCodeBuilt = g.mapCode;
            canvas.mapCacheKey = key;
        } else {
            work = canvas.dirty ? TMapWork::Resample : TMapWork::None;
        }
    }

    if (!frame->HasPixels() || !target->HasPixels() || frame->stride != target->stride)
        return nullptr;
    if (work == TMapWork::None && target == canvas.mappedFrame.get())
        canvas.mapDrawn.Named();  // nothing of it is drawn again

    if (work != TMapWork::None) {
        TMapJob job = MapJobOf(canvas, *frame, *target, cache ? &canvas.mapRecords : nullptr);
        if (work == TMapWork::Compute) {
            job.samples = ComputeSamples(g, cache, canvas.mapNine != 0);
            ++canvas.mapRecordsStamp;
            canvas.mapReuse.Reset();
            TakeColumnTerms(job);
            platform::ParallelRows(job.yBegin, job.yEnd,
                                   [&job](int32_t y0, int32_t y1) { ComputeMapRows(job, y0, y1); });
        } else {
            if (!canvas.mapNine || canvas.mapRefreshMode || g.mapSamplingLevel < kMaxSamplingSetting) {
                const bool one = g.mapSamplingLevel == 0 || g.mapSamplingLevel <= canvas.mapRefreshMode;
                job.samples = one ? 1 : kAdaptiveSamples;
                canvas.mapDrawnInRefresh = canvas.mapRefreshMode ? 1 : 0;
                canvas.mapRefreshMode = 0;
            } else {
                job.samples = kMaxSamples;
                canvas.mapDrawnInRefresh = 0;
            }
            if (job.samples > 1)
                TakeColumnTerms(job);  // for the pixels whose other samples are computed
            job.lanes = ResampleLanesFor(*frame);
            const TResampleSource source = TResampleSource::Of(job.source);
#if defined(__SSE2__)
            if (job.samples == 1 && target == canvas.mappedFrame.get()) {
                ResampleOnceWhereChanged(canvas, job, source, *frame);
            } else
#endif
            {
                if (target == canvas.mappedFrame.get())
                    canvas.mapReuse.Reset();
                const auto rows = [&job, &source](int32_t y0, int32_t y1) { ResampleMapRows(job, source, y0, y1); };
                // Bands as small as two rows keep the last ones short; the two rows a band decodes
                // before its first cost little beside the samples of one.
                constexpr int32_t kLeastBandRows = 2;
                if (job.samples > 1)  // rows of computed pixels cost far more than others
                    platform::ParallelRowsTapered(job.yBegin, job.yEnd, rows, kLeastBandRows);
                else
                    platform::ParallelRows(job.yBegin, job.yEnd, rows);
            }
        }
        canvas.dirty = 0;
    }

    if (g.mirrorMarginsActive) {
        FillMargins(canvas, true, false, 0, 0, target);
        NoteMarginsDrawn(canvas);
    }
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
    TUninitBytes().swap(records);
    nine = false;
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
        FreeMapRecords(canvas);
        g.mapSamplingLevel = QuoOptsFromBytes(canvas.ctx->quoOpts).mapSampling;
    }
    build.records = std::move(canvas.mapRecords);
    build.nine = canvas.mapNine != 0;
    FreeMapRecords(canvas);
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
    if (!build.frame->CopyFrom(frame) || !Allocate(build.records, pixels * int64_t(kRecordBytes))) {
        build.Reset();
        return nullptr;
    }
    if (g.mapSamplingLevel > 1)
        build.nine = true;  // without it, five samples do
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
    canvas.mapRecords = std::move(build.records);
    canvas.mapNine = build.nine ? 1 : 0;
    ++canvas.mapRecordsStamp;
    canvas.mapReuse.Reset();
    canvas.mappedFrame = std::move(build.target);
    canvas.mapDrawn.NewCall();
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
    const bool stale = canvas.mapRecords.empty() || canvas.mapCodeBuilt != g.mapCode || canvas.mapCacheKey != key;
    const bool spread = frame && canvas.mapCacheOn != 0 && frame->HasPixels() && frame->width == W &&
                        frame->height == H && (stale || build.active);
    if (!spread) {
        build.Reset();
        return BuildComplexMap(canvas, frame, nullptr);
    }
    // The mapped frame on show stays as it is until the build is handed over.
    canvas.mapDrawn.NewCall();
    canvas.mapDrawn.Named();
    using TClock = std::chrono::steady_clock;
    const auto start = TClock::now();  // the copies a new build starts with count against the budget
    if (!build.active || build.code != g.mapCode || build.key != key) {
        if (const char* failure = StartMapBuild(canvas, *frame, key, build))
            return failure;
        if (!build.active)
            return nullptr;  // no memory for the positions: the previous frame stays
    }

    TMapJob job = MapJobOf(canvas, *build.frame, *build.target, &build.records);
    job.samples = ComputeSamples(g, true, build.nine);
    TakeColumnTerms(job);
    // Bands start at a few rows per thread and are then sized to half the time left at the pace of
    // the last one, so that a step ends within its budget even when the machine gets busier
    // during it; one band at least. Each thread takes a run of rows at once: a run computes the
    // first sample of the rows just above and below it again.
    const int32_t threads = std::max(1, platform::RowThreadCount());
    int32_t bandRows = threads * kFirstStepRowsPerThread;
    while (build.nextRow < job.yEnd) {
        const auto bandStart = TClock::now();
        const int32_t end = std::min(job.yEnd, build.nextRow + bandRows);
        const int32_t runRows = std::max(kFirstStepRowsPerThread, (end - build.nextRow) / (2 * threads));
        platform::ParallelRows(
            build.nextRow, end, [&job](int32_t y0, int32_t y1) { ComputeMapRows(job, y0, y1); }, runRows);
        const int32_t done = end - build.nextRow;
        build.nextRow = end;
        const auto now = TClock::now();
        if (now - start >= budget)
            break;
        const double perRow = std::max(1.0, double((now - bandStart).count()) / double(done));
        const double fitting = double((budget - (now - start)).count()) / perRow / 2.0;
        if (fitting < double(threads))
            break;  // not even a row per thread is left: the next frame goes on
        bandRows = int32_t(std::min(fitting, double(bandRows) * 4.0));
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
