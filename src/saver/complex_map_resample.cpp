// The resample of five or nine samples a pixel: sample 0 from its record, the other samples'
// offsets derived from the neighbours' kept positions, blended four, eight or sixteen pixels side
// by side.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "saver/complex_map_parts.h"
#include "saver/complex_map_records.h"
#include "saver/complex_map_sampling.h"

namespace complex_map {
namespace {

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

// The groups of a row of the tile, and while they are placed, whether the four pixels of each keep
// rules (none is computed), their records, and the offsets derived for the row's pixels side by
// side from their rule pairs (-1 for a computed pixel) and nine marks.
struct TRowSamples {
    std::vector<TGroupSamples> groups;
    std::vector<uint8_t> kept;
    std::vector<TGroupRecords> records;
    std::vector<int32_t> pixelPairs;
    std::vector<uint8_t> pixelNine;
    std::vector<int32_t> derived;  // dx | dy << 16 of sample k + 1 of pixel i at k * the row's pixels + i
};

// The offsets of a group whose four pixels keep rules (none is computed), from the offsets derived
// side by side (as KeptOffsets gives them, the group's first pixel's at offsets[0]): the samples
// each pixel takes, and its mend.
void DeriveGroupOffsets(const int32_t* offsets, size_t stride, const TGroupRecords& records, TGroupSamples& group)
{
    kept_map::TFourInts nineLanes;
    for (int lane = 0; lane < TGroupSamples::kLanes; ++lane)
        nineLanes[lane] = group.samples[lane] > kAdaptiveSamples ? -1 : 0;
    for (int k = 1; k < kMaxSamples; ++k) {
        kept_map::TFourInts lanes;
        std::memcpy(&lanes, offsets + size_t(k - 1) * stride, sizeof(lanes));
        if (k >= kAdaptiveSamples)
            lanes &= nineLanes;
        static_assert(sizeof(lanes) == sizeof(group.offsets[k - 1]));
        std::memcpy(group.offsets[k - 1], &lanes, sizeof(lanes));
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
    row.kept.resize(groups);
    row.records.resize(groups);
    row.pixelPairs.resize(groups * kLanes);
    row.pixelNine.resize(groups * kLanes);
    row.derived.resize(size_t(kMaxSamples - 1) * count);
    const uint8_t* record = RowRecords(job, y);
    const bool nineAsked = job.samples > kAdaptiveSamples;
    for (size_t g = firstGroup; g < groups; ++g) {
        TGroupSamples& group = row.groups[g];
        TGroupRecords& records = row.records[g];
        // Sample 0 as KeptCentre gives it, the kept positions read from the row already decoded.
        const size_t first = g * kLanes;
        const bool whole = first + kLanes <= count;
        if (whole) {
            kept_map::TFourFloats X0, Y0;
            kept_map::SplitFourPairs(centres.data() + (first + 1) * 2, X0, Y0);
            std::memcpy(group.X0, &X0, sizeof(group.X0));
            std::memcpy(group.Y0, &Y0, sizeof(group.Y0));
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            const size_t i = first + size_t(lane);
            if (i >= count) {
                group.X0[lane] = group.Y0[lane] = -1.0f;
                group.samples[lane] = kAdaptiveSamples;
                records.pair[lane] = row.pixelPairs[i] = kComputedPair;
                row.pixelNine[i] = 0;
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
            row.pixelNine[i] = group.samples[lane] > kAdaptiveSamples ? 1 : 0;
            records.pair[lane] = row.pixelPairs[i] = r.pair;
            records.mendAt[lane] = r.mendAt;
            records.mend[lane] = r.mend;
        }
        row.kept[g] = std::none_of(records.pair, records.pair + kLanes, [](int pair) { return pair == kComputedPair; });
    }
    const size_t firstPixel = firstGroup * kLanes;
    if (firstPixel < count) {
        const float* rows[3] = {above.data() + firstPixel * 2, centres.data() + firstPixel * 2,
                                below.data() + firstPixel * 2};
        KeptOffsets(rows, row.pixelPairs.data() + firstPixel, row.pixelNine.data() + firstPixel, count - firstPixel,
                    row.derived.data() + firstPixel, count);
    }
    TRowTerms terms;
    // The pixels of group g one by one: some are computed.
    auto placePixels = [&](size_t g) {
        TGroupSamples& group = row.groups[g];
        for (int lane = 0; lane < kLanes; ++lane) {
            const size_t i = g * kLanes + size_t(lane);
            alignas(16) int16_t offsets[16] = {};
            if (i < count)
                SampleOffsets(job, terms, ReadRecord(record + i * kRecordBytes), job.xBegin + int32_t(i), y,
                              group.X0[lane], group.Y0[lane], group.samples[lane],
                              KeptSteps(above, centres, below, i), offsets);
            SetLaneOffsets(group, lane, offsets);
        }
    };
    for (size_t g = firstGroup; g < groups; ++g) {
        if (row.kept[g])
            DeriveGroupOffsets(row.derived.data() + g * kLanes, count, row.records[g], row.groups[g]);
        else
            placePixels(g);
    }
}

void ResampleMapRow(const TMapJob& job, const TResampleSource& source, int32_t y, const TCentreRow& above,
                    const TCentreRow& centres, const TCentreRow& below, TRowSamples& row)
{
    const size_t firstGroup = ResampleRowWindows(job, source, y, above, centres, below);
    PlaceRowSamples(job, y, above, centres, below, row, firstGroup);
    SampleGroups(job, source, y, row.groups.data(), row.groups.size(), firstGroup);
}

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
    KeptPairs(RowRecords(job, y), job.xEnd - job.xBegin, row.data() + 2);
}

}  // namespace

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
        if (!around) {
            ResampleMapRowOnce(job, source, y);
            continue;
        }
        KeptRow(job, y + 1, below);
        ResampleMapRow(job, source, y, above, centres, below, placed);
        std::swap(above, centres);
        std::swap(centres, below);
    }
}

}  // namespace complex_map
