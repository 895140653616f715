// The kept map's records: how a pixel's sample 0 and the rules of its other samples' offsets are
// coded in eight bytes, and the offsets those rules give, for one pixel and for lanes of pixels.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "saver/complex_map_parts.h"

namespace complex_map::kept_map {

using TRule = TAxisRule;

// Four lanes in the compiler's vector types: the four samples of a block, or four pixels side by
// side. Each lane takes the float operations of the one-at-a-time form, in the same order.
using TFourFloats = float __attribute__((vector_size(16)));
using TFourInts = int32_t __attribute__((vector_size(16)));
using TFourWords = uint32_t __attribute__((vector_size(16)));

// The offsets of a sample of four pixels travel as one 32-bit lane a pixel, dx in the low half:
// the lanes are stored over (dx, dy) pairs of int16_t.
static_assert(std::endian::native == std::endian::little);

inline TFourFloats LoadFour(const float* p)
{
    TFourFloats v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// a where the lane's mask is set, else b.
inline TFourFloats SelectLanes(TFourInts mask, TFourFloats a, TFourFloats b)
{
    return TFourFloats((mask & TFourInts(a)) | (~mask & TFourInts(b)));
}

// The lanes that are numbers (not NaN), all bits set.
inline TFourInts NumberLanes(TFourFloats v) { return TFourInts(v == v); }

// The x and y of the four (x, y) pairs at p.
inline void SplitFourPairs(const float* p, TFourFloats& x, TFourFloats& y)
{
    const TFourFloats a = LoadFour(p);
    const TFourFloats b = LoadFour(p + 4);
    x = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    y = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}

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
        // Both halves of a pair are steps only where both are numbers.
        const TFourFloats centre = {cx, cy, cx, cy};
        auto step = [&centre](TFourFloats v) {
            const TFourInts number = NumberLanes(v);
            const TFourInts pair = number & __builtin_shufflevector(number, number, 1, 0, 3, 2);
            return TFourFloats(pair & TFourInts(v - centre));
        };
        for (int j = 0; j < 3; ++j) {
            const TFourFloats first = step(LoadFour(rows[j]));
            std::memcpy(s.xy[3 * j], &first, sizeof(first));
            const TFourFloats last = step(TFourFloats{rows[j][4], rows[j][5], 0.0f, 0.0f});
            std::memcpy(s.xy[3 * j + 2], &last, 2 * sizeof(float));
        }
        s.xy[4][0] = s.xy[4][1] = 0.0f;
        return s;
    }
};

// Where each weighed neighbour lies in reading order.
constexpr std::array<int, kNeighbours> kNeighbourAt{0, 1, 2, 3, 5, 6, 7, 8};

// The (dx, dy) hundredths of the four samples of `block` under the rule pair, as a computed
// offset is made (truncated, clamped, 0 for a value that is not a number). Every step is weighed
// and added in the same order for any pixel, so the build and the resample agree to the bit.
// OffsetHundredths of each lane: the values that are not numbers give 0 and the others are
// clamped before they are truncated, so no lane's conversion is out of range.
inline TFourInts Hundredths(TFourFloats v)
{
    const TFourFloats scaled = v * kOffsetUnit;
    const TFourFloats number = TFourFloats(NumberLanes(scaled) & TFourInts(scaled));
    const TFourFloats limit = TFourFloats{} + float(kOffsetLimit);
    const TFourFloats below = SelectLanes(TFourInts(number < limit), number, limit);
    return __builtin_convertvector(SelectLanes(TFourInts(below > -limit), below, -limit), TFourInts);
}

inline void BlockOffsets(const TSteps& s, int pair, int block, int16_t out[8])
{
    const TBlockWeights& w = kWeightTable[size_t(pair)][size_t(block)];
    TFourFloats dx = LoadFour(w.w[0]) * s.xy[kNeighbourAt[0]][0];
    TFourFloats dy = LoadFour(w.w[0]) * s.xy[kNeighbourAt[0]][1];
    for (int n = 1; n < kNeighbours; ++n) {
        const TFourFloats weight = LoadFour(w.w[n]);
        const float* step = s.xy[kNeighbourAt[size_t(n)]];
        dx = dx + weight * step[0];
        dy = dy + weight * step[1];
    }
    const TFourWords pairs = (TFourWords(Hundredths(dx)) & 0xFFFFu) | TFourWords(Hundredths(dy)) << 16;
    std::memcpy(out, &pairs, sizeof(pairs));
}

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
    uint64_t x[2], y[2];  // two words at a time: a call to compare memory costs more than the offsets' sums
    std::memcpy(x, a, sizeof(x));
    std::memcpy(y, b, sizeof(y));
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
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

inline float KeptValue(float position) { return DecodeCoordinate(EncodeCoordinate(position)); }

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

}  // namespace complex_map::kept_map

namespace complex_map {

// The steps from the kept position of pixel i of `row` to its neighbours' as the resample sees them.
inline kept_map::TSteps KeptSteps(const TCentreRow& above, const TCentreRow& row, const TCentreRow& below, size_t i)
{
    const float* rows[3] = {above.data() + i * 2, row.data() + i * 2, below.data() + i * 2};
    return kept_map::TSteps::OfRows(rows);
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

// The kept positions of sample 0 of n records from `records` on, as Unpack gives each, into pairs
// (x, y) at `pairs`, as many at a time as the processor's lanes take.
void KeptPairs(const uint8_t* records, int32_t n, float* pairs);

// The offsets of samples 1 to 8 of n pixels side by side, from the kept positions around them
// (rows: the first pixel's as TSteps::OfRows takes them), pixel i under rule pair pairs[i] (-1
// for a computed pixel, whose offsets are not to be read), each as dx | dy << 16 at
// offsets[(k - 1) * stride + i], as OffsetsOf gives them without a mend; those of samples 5 to 8
// of a pixel that takes five (nine[i] == 0) are not to be read.
void KeptOffsets(const float* const rows[3], const int32_t* pairs, const uint8_t* nine, size_t n, int32_t* offsets,
                 size_t stride);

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

}  // namespace complex_map
