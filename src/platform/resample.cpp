#include "platform/resample.h"

#include <algorithm>
#include <cmath>

#include "platform/parallel_rows.h"

namespace platform {

namespace {

constexpr int kChannels = 3;
// The horizontal pass keeps 6 fractional bits; the vertical pass removes them with the weights.
constexpr int kHorizontalShift = AreaTaps::kWeightBits - 6;
constexpr int kVerticalShift = AreaTaps::kWeightBits + 6;

// Rounds the weights of one destination position to fixed point so that they sum to exactly
// one: the rounding remainder goes to the largest weight, which keeps a uniform picture uniform.
void AppendFixedWeights(const std::vector<double>& cover, double total, std::vector<int32_t>& out)
{
    const size_t base = out.size();
    int32_t sum = 0;
    size_t largest = base;
    for (size_t t = 0; t < cover.size(); ++t) {
        const int32_t w = int32_t(std::lround(cover[t] / total * AreaTaps::kWeightOne));
        out.push_back(w);
        sum += w;
        if (w > out[largest])
            largest = base + t;
    }
    out[largest] += AreaTaps::kWeightOne - sum;
}

// One source row averaged horizontally into `out` (6 fractional bits per channel), for every
// column the taps were built for.
void ResampleRow(const uint8_t* srcRow, const AreaTaps& taps, int32_t count, uint16_t* out)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t b = 0, g = 0, r = 0;
        for (int32_t t = taps.first[i]; t < taps.first[i + 1]; ++t) {
            const uint8_t* p = srcRow + taps.index[t] * kChannels;
            const int32_t w = taps.weight[t];
            b += w * p[0];
            g += w * p[1];
            r += w * p[2];
        }
        const int32_t half = 1 << (kHorizontalShift - 1);
        out[0] = uint16_t((b + half) >> kHorizontalShift);
        out[1] = uint16_t((g + half) >> kHorizontalShift);
        out[2] = uint16_t((r + half) >> kHorizontalShift);
        out += kChannels;
    }
}

uint8_t FinishLevel(int32_t acc)
{
    const int32_t v = (acc + (1 << (kVerticalShift - 1))) >> kVerticalShift;
    return uint8_t(std::clamp(v, 0, 255));
}

}  // namespace

AreaTaps BuildAreaTaps(int32_t srcStart, int32_t srcLength, int32_t srcLimit, int32_t dstLength,
                       bool mirror, int32_t from, int32_t to)
{
    AreaTaps taps;
    taps.first.reserve(size_t(to - from) + 1);
    const double scale = double(srcLength) / double(dstLength);
    const double half = std::max(scale, 1.0) * 0.5;
    std::vector<double> cover;
    for (int32_t i = from; i < to; ++i) {
        taps.first.push_back(int32_t(taps.index.size()));
        const int32_t k = mirror ? dstLength - 1 - i : i;
        const double centre = (k + 0.5) * scale;
        const double lo = std::max(centre - half, 0.0);
        const double hi = std::min(centre + half, double(srcLength));
        cover.clear();
        double total = 0.0;
        for (int32_t j = int32_t(std::floor(lo)); j < int32_t(std::ceil(hi)); ++j) {
            const double c = std::min(hi, j + 1.0) - std::max(lo, double(j));
            if (c <= 0.0)
                continue;
            cover.push_back(c);
            total += c;
            taps.index.push_back(int32_t(std::clamp<int64_t>(int64_t(srcStart) + j, 0, srcLimit - 1)));
        }
        AppendFixedWeights(cover, total, taps.weight);
        taps.maxTaps = std::max(taps.maxTaps, int32_t(cover.size()));
    }
    taps.first.push_back(int32_t(taps.index.size()));
    return taps;
}

void ResampleArea(const GdiSurface& dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                  const GdiSurface& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                  GdiRop rop, unsigned mirror)
{
    if (!dst.Valid() || !src.Valid() || dw < 1 || dh < 1 || sw < 1 || sh < 1)
        return;
    // Destination positions inside the surface, relative to the destination rectangle; only
    // these get taps, however large the rectangle.
    const int64_t i0 = std::max<int64_t>(0, -int64_t(dx));
    const int64_t i1 = std::min<int64_t>(dw, int64_t(dst.width) - dx);
    const int64_t r0 = std::max<int64_t>(0, -int64_t(dy));
    const int64_t r1 = std::min<int64_t>(dh, int64_t(dst.height) - dy);
    if (i0 >= i1 || r0 >= r1)
        return;
    const int32_t columnCount = int32_t(i1 - i0);
    const int32_t left = int32_t(int64_t(dx) + i0);
    const int32_t top = int32_t(int64_t(dy) + r0);

    const AreaTaps columns = BuildAreaTaps(sx, sw, src.width, dw, (mirror & GdiMirrorX) != 0,
                                           int32_t(i0), int32_t(i1));
    const AreaTaps rows = BuildAreaTaps(sy, sh, src.height, dh, (mirror & GdiMirrorY) != 0,
                                        int32_t(r0), int32_t(r1));

    // Horizontally averaged source rows, kept in a ring per band of destination rows: the rows of
    // consecutive destination rows overlap, and one window never needs more distinct rows than
    // the ring holds. The ring is only a cache, so bands give the same bytes as one pass.
    const size_t rowValues = size_t(columnCount) * kChannels;
    const int32_t ringSize = rows.maxTaps;
    auto resampleRows = [&](int32_t rFirst, int32_t rEnd) {
        std::vector<uint16_t> ring(rowValues * size_t(ringSize));
        std::vector<int32_t> ringRow(size_t(ringSize), -1);
        std::vector<int32_t> acc(rowValues);
        for (int32_t r = rFirst; r < rEnd; ++r) {
            std::fill(acc.begin(), acc.end(), 0);
            for (int32_t t = rows.first[r]; t < rows.first[r + 1]; ++t) {
                const int32_t srcRow = rows.index[t];
                const int32_t slot = srcRow % ringSize;
                uint16_t* averaged = ring.data() + size_t(slot) * rowValues;
                if (ringRow[size_t(slot)] != srcRow) {
                    ResampleRow(src.Row(srcRow), columns, columnCount, averaged);
                    ringRow[size_t(slot)] = srcRow;
                }
                const int32_t w = rows.weight[t];
                for (size_t v = 0; v < rowValues; ++v)
                    acc[v] += w * averaged[v];
            }
            uint8_t* out = dst.Row(top + r) + size_t(left) * kChannels;
            if (rop == GdiRop::Paint) {
                for (size_t v = 0; v < rowValues; ++v)
                    out[v] |= FinishLevel(acc[v]);
            } else {
                for (size_t v = 0; v < rowValues; ++v)
                    out[v] = FinishLevel(acc[v]);
            }
        }
    };
    const int32_t rowCount = int32_t(r1 - r0);
    // A picture resampled onto itself keeps the order of one pass.
    if (dst.bits == src.bits)
        resampleRows(0, rowCount);
    else
        ParallelRows(0, rowCount, resampleRows, 16);
}

}  // namespace platform
