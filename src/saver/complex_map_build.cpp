// The map build: every pixel's samples computed from the function, blended, and kept as records.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/float_atan.h"
#include "platform/math_consts.h"
#include "saver/complex_map_parts.h"
#include "saver/complex_map_records.h"
#include "saver/complex_map_sampling.h"

namespace complex_map {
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

namespace {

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

}  // namespace

// Frame position of the sample at (px, py).
void MapPosition(const TMapJob& job, float px, float py, float& X, float& Y)
{
    PositionOf(job, job.eval(RealAt(job, px), ImagAt(job, py)), X, Y);
}

namespace {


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

bool Differs(const int32_t a[3], const int32_t b[3], int32_t threshold)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > threshold;
}

}  // namespace

// Answers false for a row outside the tile (left of no position).
bool StartRow(const TMapJob& job, int32_t y, TCentreRow& row)
{
    row.assign(size_t(job.xEnd - job.xBegin + 2) * 2, std::numeric_limits<float>::quiet_NaN());
    return y >= job.yBegin && y < job.yEnd;
}

namespace {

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

}  // namespace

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

}  // namespace complex_map
