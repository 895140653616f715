// The map build: every pixel's samples computed from the function, blended, and kept as records.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <hwy/cache_control.h>

#include "saver/complex_map_parts.h"
#include "saver/complex_map_records.h"
#include "saver/complex_map_sampling.h"

namespace complex_map {
namespace {

// The point of the plane at column px and at row py.
float RealAt(const TMapJob& job, float px)
{
    return ((px - float(job.x0)) * 4.0f / job.m - job.halfSpanX + job.offset) * job.scale;
}
float ImagAt(const TMapJob& job, float py) { return (job.halfSpanY - (py - float(job.y0)) * 4.0f / job.m) * job.scale; }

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
    PositionsOf(job, w, 4, X, Y);
}

// SamplePosition of sample 0 of pixels x to x + 3 of row y.
void FourCentrePositions(const TMapJob& job, TRowTerms& row, int32_t x, int32_t y, float X[4], float Y[4])
{
    const int32_t xs[4] = {x, x + 1, x + 2, x + 3};
    const int ks[4] = {0, 0, 0, 0};
    TComplex w[4];
    FourSampleValues(job, row, xs, y, ks, w);
    PositionsOf(job, w, 4, X, Y);
}
// The pixels ahead whose cell around sample 0 a row asks the memory for, while it computes the
// pixels before them: the samples of a pixel lie near its sample 0 but far from its neighbour's
// where the map folds.
constexpr size_t kPrefetchAhead = 4;

inline void PrefetchCell(const TResampleSource& s, float X, float Y)
{
    if (TakesShortWay(s, X, Y)) {
        const uint8_t* p = s.frame.Pixel(int32_t(X), int32_t(Y));
        hwy::Prefetch(p);
        hwy::Prefetch(p - s.frame.stride);
    }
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
        PositionsOf(job, w, 8, X, Y);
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
