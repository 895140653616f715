/*
 * Grows jagged, branching bolts as chains of short line segments and draws them over a still copy
 * of the picture, frame after frame. StepRun picks a preset pattern or free placement; both end in
 * PlaceStep, which appends the event to the run and has BuildBoltPath turn it into segments.
 * AnimateStep then ages the events and calls RenderFrame, which reads events, Paths and Segments
 * side by side. Path i belongs to event i of the run, so an added event needs its path built
 * before the next one is added. The walk draws no random numbers, which lets ReplayRecord grow the
 * paths again from stored events.
 */
#include "effects/bolt_eff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "effects/eff_presets.h"
#include "effects/quo_eff.h"
#include "effects/stroke_rows.h"
#include "engine/canvas.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/fast_trig.h"
#include "platform/fatal.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

using spectrum_colour::Floor;
using spectrum_colour::TSpectrum;
using spectrum_colour::Trunc;

namespace {

// BeginRun turns the speed into the factor that strength is multiplied by per aged frame: speed
// 111 gives 1 - 111/666, about 0.83.
constexpr float kSpeedDivisor = 666.0f;
constexpr int16_t kMinThickness = 2;
constexpr int kMaxDepth = 8;  // far beyond the drawn 2..4
// Added to the level of segments grown after the path has come back to a first-level branch point.
// Level 1002 is thus depth 2 in the second half of the bolt, and Shown can reveal the halves
// separately.
constexpr int32_t kReturnedLevel = 1000;
// The flicker is the absolute cosine of the phase, so at this step the brightness repeats every
// six frames.
constexpr float kFlickerStep = kPi / 6.0f;
// Counters wrap on reaching these values, so mode 2 runs through 0..22 and the other reveal modes
// through 0..16.
constexpr int16_t kRevealCycleLong = 23;  // reveal mode 2
constexpr int16_t kRevealCycle = 17;
constexpr float kBandAmplitude = 88.8f;
constexpr float kGlowShare = 0.2f;

// The order matters: the modes from kSpectral to kSpectrumOver are tested as the range 1..4 when a
// reveal is drawn, and random modes are drawn as numbers 0..6.
enum : int16_t { kWhite, kSpectral, kSpectrumAlong, kSpectralOver, kSpectrumOver, kInverse, kBlack };

// Library row defaults.
constexpr uint8_t kRowPresetMark = 10;
constexpr uint8_t kRowNewerMark = 20;
// Entries 0 and 8 equal the two marks that the constructor compares a row against. The last entry
// is a placeholder that the constructor replaces with the block's band setting.
constexpr std::array<uint8_t, 13> kRowDefaults{10, 10, 10, 10, 10, 10, 10, 11, 20, 20, 20, 21, 0};
constexpr size_t kRowBandByte = 12;

// Preset patterns.
constexpr int16_t kGroundEvery = 8;
constexpr int16_t kFourEvery = 16;
constexpr int32_t kGroundMargin = 50;
// Taken off half the area's size before the random offset is drawn, which keeps the converging
// bolts away from the area's edges on pictures large enough for it.
constexpr int32_t kConvergeInset = 150;
constexpr int32_t kConvergeReach = 50;
// Eight bolts turned by 45 degrees, or sixteen turned by 22.5, each make one full circle, so these
// counts belong with the Turn values set in PlacePresetEvents.
constexpr int kPinwheelFirst = 8;
constexpr int kPinwheelOthers = 16;
constexpr int16_t kPinwheelPause = 36;
constexpr int16_t kStagePause = 18;
constexpr int kStages = 5;

// Brings an angle into one turn from 0: -90 degrees becomes 270. fmod keeps the sign of its input,
// hence the added turn for negatives. Infinities and NaN become 0, so they do not spread through
// the path's later angles.
float WrapAngle(float a)
{
    if (!std::isfinite(a))
        return 0.0f;
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

// Half a pixel is added away from zero, so 2.5 gives 3 and -2.5 gives -3, and equal steps in
// opposite directions end equally far from their start.
int32_t RoundHalfAway(float v)
{
    return Trunc(v < 0.0f ? v - 0.5f : v + 0.5f, 1.0e6f);
}

// How far a segment's stroke and glow reach from its line.
struct TSegmentReach {
    float thick = 0.0f;
    float glow = 0.0f;
    float outer = 0.0f;
    int32_t widen = 0;  // outer in whole pixels
};

// Thickness 10 gives a glow of 2 and an outer reach of 12; thickness 3 would give 0.6, which is
// raised to 1, for a reach of 4. The minimum of 1 also matters to StrokeColour, which divides by
// the glow.
TSegmentReach ReachOf(const TBoltSegment& s)
{
    TSegmentReach r;
    r.thick = std::isfinite(s.thickness) ? s.thickness : 0.0f;
    r.glow = std::max(1.0f, kGlowShare * r.thick);
    r.outer = r.thick + r.glow;
    r.widen = RoundHalfAway(r.outer);
    return r;
}

// The three digits that steer a segment, from the decimals of 100000 sin(phase).
struct TDigits {
    // In BuildBoltPath j sets the size of a turn, k both its sign and the segment's length, and p
    // whether the segment may branch or flip the zigzag.
    int j = 0, k = 0, p = 0;
};

// If 100000 sin(phase) has the decimals .374, the digits are j = 3, k = 7, p = 4. The same phase
// gives the same digits, which is what makes a path repeatable from its event.
TDigits DigitsOf(float phase)
{
    // Worked in double because the factor of 100000 would use up most of a float's precision and
    // leave few usable decimals.
    const double v = 100000.0 * std::sin(double(phase));
    const float s = float(std::fabs(v - std::trunc(v)));
    TDigits d;
    const float s10 = s * 10.0f;
    // A fraction just below 1 can round to 1.0 as a float and yield 10; the clamp keeps each digit
    // within 0..9.
    d.j = std::clamp(int(s10), 0, 9);
    const float r1 = s10 - float(d.j);
    d.k = std::clamp(int(r1 * 10.0f), 0, 9);
    const float r2 = r1 * 10.0f - float(d.k);
    d.p = std::clamp(int(r2 * 10.0f), 0, 9);
    return d;
}

// Decides whether a segment is visible at this point of the reveal cycle. Mode 0 shows the whole
// bolt; the others depend on the counter that AnimateStep advances, and on the level given by
// BuildBoltPath.
bool Shown(int16_t reveal, int16_t counter, int32_t level)
{
    const int32_t depth = level >= kReturnedLevel ? level - kReturnedLevel : level;
    if (reveal == 0)
        return true;
    // Both halves of the bolt grow together by one branch depth per frame: a segment of level 2 or
    // 1002 appears once the counter reaches 2.
    if (reveal == 2)
        return depth <= counter;
    // In the remaining modes, counters 0..3 show the trunk and the branches grown before the
    // return, 4..7 the trunk and the branches grown after it, and later counts everything.
    if (counter <= 3)
        return level < kReturnedLevel + 1;
    if (counter <= 7)
        return level == 0 || level > kReturnedLevel - 1;
    return true;
}

// The columns [lo, hi] of row y whose pixel centres lie within `reach` of a segment's line
// piece: one interval, as the stroke is convex (the band along the piece and the discs at its
// ends). False where the row misses it. Double arithmetic, so that the result is far more exact
// than the float distances of the render that it bounds.
bool StrokeColumns(const TBoltSegment& s, double reach, double y, double& lo, double& hi)
{
    // The interval starts out empty, with lo above hi, so a row that neither the discs nor the
    // band touch fails the final test.
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    auto disc = [&](double cx, double cy) {
        const double dy = y - cy;
        if (std::fabs(dy) > reach)
            return;
        const double half = std::sqrt(reach * reach - dy * dy);
        lo = std::min(lo, cx - half);
        hi = std::max(hi, cx + half);
    };
    const double x0 = s.x0, y0 = s.y0;
    // For a segment of zero length the two discs coincide and are the whole stroke, as the band
    // below is skipped.
    disc(x0, y0);
    disc(s.x1, s.y1);
    const double vx = double(s.x1) - x0, vy = double(s.y1) - y0;
    const double len2 = vx * vx + vy * vy;
    if (len2 > 0.0) {
        // Along the piece: (x - x0) vx + (y - y0) vy in [0, len2]; across it:
        // vx (y - y0) - vy (x - x0) in [-reach len, reach len]. Both are linear in x.
        double a0 = -HUGE_VAL, a1 = HUGE_VAL;
        // Narrows a0..a1 to the x where at0 + slope x lies between the limits. With a zero slope x
        // has no influence: the row passes as a whole, or the interval is emptied. A negative
        // slope swaps p and q, hence the min and max.
        auto within = [&](double slope, double at0, double from, double to) {
            if (slope == 0.0) {
                if (at0 < from || at0 > to)
                    a1 = -HUGE_VAL;
                return;
            }
            const double p = (from - at0) / slope, q = (to - at0) / slope;
            a0 = std::max(a0, std::min(p, q));
            a1 = std::min(a1, std::max(p, q));
        };
        // The cross product is not divided by the piece's length, so the limit is multiplied by it
        // instead. For a piece from (0,0) to (10,0), reach 2 and row 1, the product is 10 against
        // a limit of 20, so the band covers 0..10; the discs widen that to about -1.73..11.73.
        const double across = reach * std::sqrt(len2);
        within(vx, (y - y0) * vy - x0 * vx, 0.0, len2);
        within(-vy, vx * (y - y0) + vy * x0, -across, across);
        if (a0 <= a1) {
            lo = std::min(lo, a0);
            hi = std::max(hi, a1);
        }
    }
    return lo <= hi;
}

// Light values map 128..255 to 127..0 and dark ones 0..127 to 141..14. Middle grey 127 therefore
// becomes 14, where a plain 255 - s would give 128 and hardly change it.
int32_t Inverse(int32_t s)
{
    return s >= 128 ? 255 - s : 141 - s;
}

// One bolt as the render sees it.
struct TBoltDraw {
    // Half-open range of the bolt's segments in Segments; end is one past the last.
    int32_t first = 0, end = 0;
    int16_t mode = 0;
    int16_t reveal = 0, counter = 0;
    TColour colour;  // blue, green, red
    // Taken off the band's brightness offset, so that a stroke is lightened along its line and
    // darkened toward its rim.
    int32_t bandBase = 0;
    bool band = false;
    // The spectrum entry at the start of the path, and how many entries the colour moves per pixel
    // of path length.
    float specIndex = 0.0f, specStep = 0.0f;
};

// One shown segment as its pixels see it.
struct TStrokeDraw {
    // Both pointers reach into vectors, Segments and the render's list of bolts, so neither may
    // grow while strokes are in use.
    const TBoltSegment* s = nullptr;
    const TBoltDraw* b = nullptr;
    // outer2 is the squared outer reach; comparing squared distances lets samples outside the
    // stroke be rejected without a square root.
    float thick = 0.0f, glow = 0.0f, outer = 0.0f, outer2 = 0.0f;
    float vx = 0.0f, vy = 0.0f, len2 = 0.0f;
    TColour colour;
    // The defaults describe an empty box, with bottom above top and right before left.
    int32_t top = 0, bottom = -1, left = 0, right = -1;  // its box within the clip rectangle
    int32_t prevLeft = 0, prevRight = 0, prevTop = 0, prevBottom = 0;  // the previous segment's box
    bool joinsPrevious = false;
    bool narrow = false;  // its rows may be cut to the columns within rowReach
    double rowReach = 0.0;
};

// What a segment draws at a pixel: the per-channel average of its samples, and whether one of
// them lay beyond the segment's ends (with the farthest such squared distance).
struct TStrokePixel {
    int32_t avg[3] = {0, 0, 0};
    bool joint = false;
    float jointD2 = 0.0f;
};

// The angle whose sine makes the band of a sample at distance dist from a stroke's line.
inline float BandAngle(const TStrokeDraw& d, float dist)
{
    // A quarter turn on the line itself, where the sine is 1, falling to 0 at the outer reach.
    return (1.0f - dist / d.outer) * (kPi / 2.0f);
}

// The colour of a stroke's sample at distance dist (within its outer reach) over the picture
// colour `pic`; bandSine is the sine of its BandAngle where the bolt has a band.
inline void StrokeColour(const TStrokeDraw& d, const TColour& pic, float dist, float bandSine, TColour& out)
{
    const TBoltDraw& b = *d.b;
    float c[3];
    for (int k = 0; k < 3; ++k) {
        const int32_t sv = pic[k];
        switch (b.mode) {
        // White light is added to the picture, so bright areas saturate at the final clamp, while
        // the default case replaces the picture's colour.
        case kWhite: c[k] = float(sv + d.colour[k]); break;
        case kSpectralOver:
        // Six tenths of the inverted picture and four tenths of the spectrum colour: picture value
        // 100 inverts to 41 and gives 24 after rounding down, and a spectrum value of 200 adds 80,
        // for 104.
        case kSpectrumOver: c[k] = float(Floor(0.6f * float(Inverse(sv)))) + 0.4f * float(d.colour[k]); break;
        case kInverse: c[k] = float(Inverse(sv)); break;
        default: c[k] = float(d.colour[k]); break;
        }
        // Beyond the solid part the colour fades linearly into the picture. With thickness 10 and
        // glow 2, distance 11 is an even mix and distance 12 is the picture itself.
        if (dist > d.thick)
            c[k] += (float(sv) - c[k]) * ((dist - d.thick) / d.glow);
    }
    int32_t offset = 0;
    if (b.band) {
        const float q = bandSine;
        // Cubing the sine keeps the bright ridge narrow. With a base of 33 the offset is about +55
        // on the line and -33 at the rim. It is added after the glow fade, so a banded stroke
        // still shades the picture at its outer edge.
        offset = Floor(kBandAmplitude * q * q * q) - b.bandBase;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = std::clamp(Trunc(c[k]) + offset, 0, 255);
}

// The single-pixel and the whole-row distance routines both take their numbers from here, which
// keeps them on the same geometry and the same squared reach.
stroke_rows::TStrokeSegment SegmentOf(const TStrokeDraw& d)
{
    const TBoltSegment& s = *d.s;
    return {float(s.x0), float(s.y0), float(s.x1), float(s.y1), d.vx, d.vy, d.len2, d.outer2};
}

// The squared distance of (px, py) from a stroke's line piece; `end` where the nearest point is
// one of its ends.
inline float StrokeDistance2(const TStrokeDraw& d, float px, float py, bool& end)
{
    return stroke_rows::Distance2(SegmentOf(d), px, py, end);
}

// One sample of a segment's stroke at (px, py) over the picture colour `pic`; false where it lies
// beyond the stroke's outer reach.
inline bool StrokeSample(const TStrokeDraw& d, const TColour& pic, float px, float py, TColour& out, TStrokePixel& p)
{
    const TBoltDraw& b = *d.b;
    bool end = false;
    const float d2 = StrokeDistance2(d, px, py, end);
    // Written as a negated comparison so that a NaN distance also counts as outside.
    if (!(d2 <= d.outer2))
        return false;
    // The sample lies in the rounded cap past an end. The farthest such distance over the pixel's
    // samples is kept, as it later sets how much of the underlying colour shows through at the
    // joint.
    if (end) {
        p.joint = true;
        p.jointD2 = std::max(p.jointD2, d2);
    }
    const float dist = std::sqrt(d2);
    StrokeColour(d, pic, dist, b.band ? fast_trig::Sin(BandAngle(d, dist)) : 0.0f, out);
    return true;
}

// A segment's pixel at (x, y): one sample plainly; with quality five, and all nine once one of
// the first five differs from an earlier one by more than the threshold. False where no sample
// lies within the stroke.
inline bool DrawStrokePixel(const TStrokeDraw& d, const TColour& pic, const TSubSamples& sub, bool quality, float x,
                            float y, TStrokePixel& p)
{
    // Samples that miss the stroke add neither to the sum nor to the count, so the result is the
    // average of the hits alone. Soft edges come from the glow, which reaches the picture's colour
    // at the outer reach.
    int32_t sum[3] = {0, 0, 0};
    int taken = 0;
    auto add = [&](const TColour& c) {
        for (int k = 0; k < 3; ++k)
            sum[k] += c[k];
        ++taken;
    };
    if (!quality) {
        TColour c;
        if (StrokeSample(d, pic, x, y, c, p))
            add(c);
    } else {
        TColour kept[displaced::kKeptSamples];
        int keptCount = 0;
        bool allNine = false;
        for (int i = 0; i < displaced::kAdaptiveSamples; ++i) {
            TColour c;
            if (!StrokeSample(d, pic, x + sub.offX[i], y + sub.offY[i], c, p))
                continue;
            add(c);
            // A new sample is compared with those kept so far, and one large enough difference is
            // enough to ask for the remaining offsets; after that the comparisons stop.
            for (int k = 0; !allNine && k < keptCount; ++k)
                allNine = displaced::ColourDistance(c, kept[k]) > sub.threshold;
            if (keptCount < displaced::kKeptSamples)
                kept[keptCount++] = c;
        }
        if (allNine) {
            for (int i = displaced::kAdaptiveSamples; i < displaced::kMaxSamples; ++i) {
                TColour c;
                if (StrokeSample(d, pic, x + sub.offX[i], y + sub.offY[i], c, p))
                    add(c);
            }
        }
    }
    if (taken == 0)
        return false;
    // The table is indexed by the number of hits, which is at least 1 here because of the return
    // above.
    const float weight = quality ? sub.recip[taken] : 1.0f;
    for (int k = 0; k < 3; ++k)
        p.avg[k] = Trunc(float(sum[k]) * weight);
    return true;
}

// The plain samples (one at each pixel centre) of a stroke's row y over the columns first..last,
// worked out together: StrokeDistance2 a vector of columns at a time, each lane by its float operations
// in its order, then the band sines of the row in one batch. Column x is at x - first.
struct TPlainRow {
    // Grows the buffers when a row needs more room and otherwise leaves them alone. They are
    // resized together, so the size of dist stands for all of them; each has three entries more
    // than the row is wide.
    void Fit(int32_t width)
    {
        if (dist.size() >= size_t(width) + 3)
            return;
        for (std::vector<float>* v : {&dist, &d2, &angle, &sine})
            v->resize(size_t(width) + 3);
        state.resize(size_t(width) + 3);
    }
    std::vector<float> dist, d2, angle, sine;
    std::vector<uint8_t> state;  // 0: beyond the outer reach; 1: within; 2: within, beyond an end

    // Overwrites the buffers for one stroke and one row, so it has to run again before Draw is
    // used for another stroke or row.
    void Measure(const TStrokeDraw& d, int32_t y, int32_t first, int32_t last)
    {
        const int32_t n = last - first + 1;
        const float py = float(y);
        // The return value is the number of columns already handled; the loop below finishes the
        // rest of the row one by one with the same distance formula.
        int32_t i = stroke_rows::MeasureRow(SegmentOf(d), py, first, n, d2.data(), dist.data(), state.data());
        for (; i < n; ++i) {
            bool end = false;
            const float sq = StrokeDistance2(d, float(first + i), py, end);
            d2[size_t(i)] = sq;
            dist[size_t(i)] = std::sqrt(sq);
            state[size_t(i)] = uint8_t(sq <= d.outer2 ? 1 + int(end) : 0);
        }
        if (d.b->band) {
            // Columns beyond the reach get an angle as well, which keeps the batch contiguous;
            // Draw returns on their state before looking at the sine.
            for (int32_t j = 0; j < n; ++j)
                angle[size_t(j)] = BandAngle(d, dist[size_t(j)]);
            fast_trig::SinMany(angle.data(), sine.data(), n);
        }
    }

    // DrawStrokePixel without sub-samples at column first + i, once Measure has run.
    bool Draw(const TStrokeDraw& d, const TColour& pic, int32_t i, TStrokePixel& p) const
    {
        const uint8_t at = state[size_t(i)];
        if (at == 0)
            return false;
        if (at == 2) {
            p.joint = true;
            p.jointD2 = std::max(p.jointD2, d2[size_t(i)]);
        }
        TColour c;
        StrokeColour(d, pic, dist[size_t(i)], d.b->band ? sine[size_t(i)] : 0.0f, c);
        // Follows the sum-times-weight step of DrawStrokePixel with one sample and weight 1, so
        // both ways of drawing a plain pixel round alike.
        for (int k = 0; k < 3; ++k)
            p.avg[k] = Trunc(float(c[k]) * 1.0f);
        return true;
    }
};

// Boxes around every pixel the strokes write: in each band of rows, the column spans of the
// strokes crossing it merged into runs, each run a box over the rows its strokes reach there. A
// bolt wanders across the frame, so its bands hold far less than one box around it would; the
// bands grow until the boxes fit `budget` (past it a trace keeps one box around them all).
template <class Note>
void StrokeBoxes(const std::vector<TStrokeDraw>& strokes, const TSampleArea& area, size_t budget, Note&& note)
{
    struct TSpan {
        int32_t left, right, top, bottom;
    };
    constexpr int32_t kFirstBandRows = 32;
    const int32_t areaRows = area.lastRow - area.firstRow + 1;
    std::vector<TSpan> spans, runs;
    for (int32_t bandRows = kFirstBandRows;; bandRows *= 2) {
        runs.clear();
        // Rounds up: 100 rows in bands of 32 give 99 / 32 + 1 = 4 bands, the last one shorter.
        const int32_t bands = (areaRows - 1) / bandRows + 1;
        // Once the budget is exceeded this band height is discarded anyway, so the remaining bands
        // are not worked out.
        for (int32_t k = 0; k < bands && runs.size() <= budget; ++k) {
            const int32_t top = area.firstRow + k * bandRows;
            const int32_t bottom = std::min(area.lastRow, top + bandRows - 1);
            spans.clear();
            for (const TStrokeDraw& d : strokes)
                if (d.top <= bottom && d.bottom >= top)
                    spans.push_back({d.left, d.right, std::max(d.top, top), std::min(d.bottom, bottom)});
            // Ordered by left edge, a span can join only the newest run, so one pass merges them.
            std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.left < b.left; });
            const size_t bandFirst = runs.size();
            for (const TSpan& span : spans) {
                // The 1 also joins spans that merely touch, such as one ending at column 10 and
                // one starting at 11. The test against bandFirst stops a span from joining a run
                // of the band above.
                if (runs.size() > bandFirst && span.left <= runs.back().right + 1) {
                    TSpan& last = runs.back();
                    last.right = std::max(last.right, span.right);
                    last.top = std::min(last.top, span.top);
                    last.bottom = std::max(last.bottom, span.bottom);
                } else {
                    runs.push_back(span);
                }
            }
        }
        // When one band covers the whole area, its runs are accepted even if they exceed the
        // budget, which guarantees that the doubling ends.
        if (runs.size() <= budget || bandRows >= areaRows)
            break;
    }
    // The receiver takes exclusive right and bottom ends, hence the added 1.
    for (const TSpan& r : runs)
        note(r.left, r.right + 1, r.top, r.bottom + 1);
}

}  // namespace

// ---- construction and options -----------------------------------------------------------------

BoltEff::BoltEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TBoltBlock, quality));
    // Capacity only; both lists stay empty until bolts are placed.
    Paths.reserve(8);
    Segments.reserve(1024);
    // Without a library row there is nothing to seed. A row is treated as out of date when either
    // of its two mark bytes is below its limit, and the seed takes its band byte from the current
    // block.
    if (TSeqLibRow* row = LibraryRow()) {
        std::array<uint8_t, 13> seed = kRowDefaults;
        seed[kRowBandByte] = Block().dBand;
        SeedLibraryRow(*row, row->presetBytes[0] < kRowPresetMark || row->presetBytes[8] < kRowNewerMark, seed);
    }
}

TBoltBlock BoltEff::Block() const
{
    return BlockAs<TBoltBlock>(class_block_defaults::kBoltPrms);
}

// Folds any index into 0..count-1, so a colour can run along the spectrum repeatedly: with 100
// entries, 250 gives 50 and -1 gives 98. Negation is done in 64 bits because the smallest 32-bit
// value has no positive counterpart. An empty spectrum answers 0, so callers have to check the
// count before reading an entry.
int32_t BoltEff::SpectrumEntry(int32_t i, int32_t count)
{
    if (count <= 0)
        return 0;
    if (i >= count)
        return i % count;
    if (i < 0)
        return count - int32_t((-int64_t(i)) % count) - 1;
    return i;
}

void BoltEff::BeginRun(bool fromOptions)
{
    // ReplayRecord passes false because it has already put the recorded settings in place; reading
    // the option block would overwrite them.
    if (fromOptions) {
        const TBoltBlock b = Block();
        TakeRunOptions(b.speed, b.edgeOpt);
    }
    BeginRunCommon();
    // Zero in State tells the preset patterns to set themselves up on their first call, and equal
    // State and Step tell free placement that no trail is under way.
    State = 0;
    Step = 0;
    // A new run starts with empty path and segment lists, one path for each of its events.
    Paths.clear();
    Segments.clear();
    // Needs the final speed, so it comes after the options have been taken.
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

void BoltEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

// Places a bolt at a given point and draws it at once, starting a run if there is none.
void BoltEff::StartAt(int16_t x, int16_t y, char kind)
{
    if (!Run)
        BeginRun(true);
    // Along a trail, a point less than 22 pixels from the previous one is dropped. Squares are
    // compared: an offset of (15, 15) gives 450 against 484 and is skipped, (16, 16) gives 512 and
    // is placed.
    if (BufReady && kind == 'p' && Event.Kind == 'p') {
        const int32_t dx = x - Event.X;
        const int32_t dy = y - Event.Y;
        if (dx * dx + dy * dy < 22 * 22)
            return;
    }
    Event.X = x;
    Event.Y = y;
    // SetParams compares the new kind with the one left in Event by the previous point, so the
    // kind must not be written before this call.
    SetParams(kind, Block().randomPrms != 0);
    Event.Kind = kind;
    PlaceStep();
    AnimateStep();
}

// Fills Event with the look and the path seeds of the next bolt, either drawn at random or taken
// from the block's d or p fields. A trail point that follows another trail point keeps shape,
// colour mode, thickness, depth, direction and digit phase, so the bolts of a trail look alike;
// its starting spectrum entry is drawn anew.
void BoltEff::SetParams(char kind, bool random)
{
    const TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
    const TBoltBlock b = Block();
    TBoltEvent e = EventAs<TBoltEvent>(Event);
    const bool trail = kind == 'p';
    const bool continuing = trail && e.kind == 'p';
    e.specIndex0 = float(spectrum.count > 0 ? Random(spectrum.count) : 0);
    if (random) {
        if (!trail) {
            // Draws 5 and 6 fall back to shape 0, giving it three chances in seven and shapes 1 to
            // 4 one each.
            const int r = Random(7);
            e.shape = int16_t(r > 4 ? 0 : r);
        } else if (!continuing) {
            e.shape = int16_t(Random(5));
        }
        e.band = Random(6) == 0 ? 0 : 1;
        if (!continuing) {
            if (e.shape != 0) {
                // Draws 7..11 map to modes 1..5, which makes those twice as likely as white and
                // black.
                const int r = Random(12);
                e.colourMode = int16_t(r < 7 ? r : r - 6);
            } else {
                // For shape 0 the two surplus draws go to white, giving it three chances in nine.
                const int r = Random(9);
                e.colourMode = int16_t(r < 7 ? r : 0);
            }
            // Modes without a spectrum colour get reveal 1 or 2, never 0, so a random white,
            // inverse or black bolt goes through a reveal cycle.
            e.reveal = int16_t(e.colourMode >= 1 && e.colourMode <= 4 ? Random(3) : Random(2) + 1);
        }
        if (!trail) {
            e.thickness = int16_t(Random(10) + 8);
            e.depth = int16_t(Random(3) + 2);
            e.colourStepParam = float(b.dColourStep);
            e.specStep = float(b.dSpecStep);
        } else if (!continuing) {
            e.thickness = int16_t(Random(4) + 2);
            e.depth = int16_t(Random(3) + 2);
            // Remembered for PlaceFreeEvent, which writes both back into the later points of the
            // trail.
            SavedShape = e.shape;
            SavedRadius = e.thickness;
            e.colourStepParam = float(b.pColourStep);
            e.specStep = float(b.pSpecStep);
        }
    } else if (!trail) {
        e.thickness = b.dThickness;
        e.shape = b.dShape;
        e.colourStepParam = float(b.dColourStep);
        e.specStep = float(b.dSpecStep);
        e.reveal = b.dReveal;
        e.depth = b.dDepth;
        e.colourMode = b.dColourMode;
        e.band = b.dBand;
    } else if (!continuing) {
        e.thickness = b.pThickness;
        e.word14 = b.pWord14;
        e.shape = b.pShape;
        e.colourStepParam = float(b.pColourStep);
        e.specStep = float(b.pSpecStep);
        e.reveal = b.pReveal;
        e.depth = b.pDepth;
        e.colourMode = b.pColourMode;
        e.band = b.pBand;
        SavedShape = e.shape;
        SavedRadius = e.thickness;
    }
    if (!continuing) {
        // Shape 0 starts between 240 and 300 degrees. Angles run counter-clockwise with the sine
        // taken off y, so 270 degrees points straight down the screen; the other shapes may head
        // anywhere.
        e.direction = e.shape != 0 ? float(Random(360)) * kDegToRad : 4.1887902f + float(Random(61)) * kDegToRad;
        // These two values determine the digits of the whole path; the phase moves on by 2 to 12
        // degrees per segment.
        e.digitPhase = float(Random(360)) * kDegToRad;
        e.digitStep = float(Random(11) + 2) * kDegToRad;
        const int32_t width = Geometry().frameWidth;
        // A trail's bolts reach an eighth of the frame's width: 240 pixels on a frame 1920 wide.
        e.maxLength = float(trail ? width / 8 : width);
    }
    e.kind = kind;
    StoreEvent(Event, e);
    // Runs after the event is stored, since it reads Event back and may replace the colour mode,
    // reveal and band chosen above.
    RandomizeParams();
}

void BoltEff::NewParams(char kind, bool random)
{
    Event.Kind = 0;  // a fresh bolt, not the continuation of a trail
    SetParams(kind, random);
}

// Redraws the colouring for preset runs with random events and leaves other runs as SetParams set
// them.
void BoltEff::RandomizeParams()
{
    if (!PresetRun || !RandomEvents)
        return;
    TBoltEvent e = EventAs<TBoltEvent>(Event);
    // The tests run in turn, so the chances are 20, 16, 8 and 7 percent for the four named modes,
    // and the remaining 49 percent is spread evenly over all seven.
    if (Random(5) == 0)
        e.colourMode = kSpectrumAlong;
    else if (Random(5) == 0)
        e.colourMode = kSpectrumOver;
    else if (Random(8) == 0)
        e.colourMode = kSpectral;
    else if (Random(8) == 0)
        e.colourMode = kSpectralOver;
    else
        e.colourMode = int16_t(Random(7));
    // Drawn again because the allowed range depends on the new colour mode.
    e.reveal = int16_t(e.colourMode >= 1 && e.colourMode <= 4 ? Random(3) : Random(2) + 1);
    e.band = Random(6) == 0 ? 0 : 1;
    StoreEvent(Event, e);
}

// ---- the run ----------------------------------------------------------------------------------

bool BoltEff::StepRun()
{
    // A step places what is due and then animates, so a new bolt appears at full strength in the
    // frame it was placed. The return value true ends the run.
    if (ReplayReady())
        return StepSequonReplay(false);
    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(121) + 202);
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlacePresetEvents();
    } else {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(141) + 222);
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlaceFreeEvent();
    }
    // AnimateStep also answers false when it cannot draw at all, so missing images are not
    // mistaken for bolts that have finished.
    if (AnimateStep()) {
        // Every bolt has stopped flickering: a pattern with nothing left to place is over,
        // another places its next bolt at once.
        if (NextFrame > EndFrame)
            return true;
        NextFrame = Prms.Frame;
    }
    return Prms.Frame >= EndFrame;
}

void BoltEff::PlacePresetEvents()
{
    const TEffGeometry g = Geometry();
    // PlaceStep appends a copy of Event to the run, so one set of parameters can be placed several
    // times. The direction is written here, after NewParams, because that call draws a direction
    // of its own.
    auto place = [this](int32_t x, int32_t y, float direction) {
        Event.X = int16_t(x);
        Event.Y = int16_t(y);
        Event.SetAt<float>(offsetof(TBoltEvent, direction), WrapAngle(direction));
        PlaceStep();
    };
    if (Preset == 1) {
        const int32_t half = std::max(1, g.areaWidth / 2);
        // State doubles as the set-up flag and as a unit of height, a sixth of the area; the
        // minimum of 1 keeps it from looking unset. Step holds the middle column, and LastX is put
        // at random on one side of it.
        if (State == 0) {
            State = int16_t(std::max(1, g.areaHeight / 6));
            Step = int16_t(g.areaLeft + half);
            LastX = Random(2) != 0 ? Step + State : Step - State;
        }
        const int32_t o = State;
        int32_t y = 0;
        if (Random(2) != 0) {
            NewParams('p', RandomPrms);
            // In an area 600 rows high the unit is 100, so this start lies 100 to 499 rows above
            // the last row; the other branch starts 50 to 249 rows above it.
            y = g.areaLastY - o - Random(4 * o);
        } else {
            NewParams('d', RandomPrms);
            y = g.areaLastY - Random(2 * o) - kGroundMargin;
        }
        Event.SetAt<int16_t>(offsetof(TBoltEvent, shape), int16_t(Random(2) != 0 ? 2 : 0));
        // Between 70 and 110 degrees, which is upward on the screen.
        const float direction = float(70 + Random(41)) * kDegToRad;
        // PlaceStep leaves the column of the last bolt in LastX. A bolt right of the middle sends
        // the next one to start from the left side, and the reverse, so the pattern swings across
        // the picture.
        const int32_t x = LastX > Step ? g.areaLeft + Random(half) + kGroundMargin
                                       : g.areaLastX - Random(half) - kGroundMargin;
        place(x, y, direction);
        NextFrame = int16_t(NextFrame + kGroundEvery);
        return;
    }
    if (Preset == 2) {
        // One draw serves four bolts. They share digit phase and step, so they make the same turns
        // relative to their own directions.
        NewParams(Random(3) != 0 ? 'p' : 'd', RandomPrms);
        const int16_t shape = Event.At<int16_t>(offsetof(TBoltEvent, shape));
        const int32_t extra = shape == 0 ? kConvergeReach : 0;
        // With an area 640 wide this gives 50 to 219 pixels from the centre, and 50 more for shape
        // 0. The minimum of 1 keeps the random range valid for small areas.
        const int32_t dx = Random(std::max(1, g.areaWidth / 2 - kConvergeInset)) + kConvergeReach + extra;
        const int32_t dy = Random(std::max(1, g.areaHeight / 2 - kConvergeInset)) + kConvergeReach + extra;
        const int32_t cx = g.areaLeft + g.areaWidth / 2;
        const int32_t cy = g.areaTop + g.areaHeight / 2;
        // The upper left start points down and right, and the other three likewise face the
        // centre.
        place(cx - dx, cy - dy, 315.0f * kDegToRad);
        place(cx + dx, cy - dy, 225.0f * kDegToRad);
        place(cx + dx, cy + dy, 135.0f * kDegToRad);
        place(cx - dx, cy + dy, 45.0f * kDegToRad);
        NextFrame = int16_t(NextFrame + kFourEvery);
        return;
    }
    // The remaining pattern begins with a wheel of bolts at the centre, then one at each of four
    // points a fifth of the area in from the edges.
    if (State == 0) {
        NewParams('d', RandomPrms);
        Turn = kPi / 4.0f;
        State = 1;
        Step = 0;
    }
    const int32_t fx = g.areaWidth / 5;
    const int32_t fy = g.areaHeight / 5;
    int32_t x = g.areaLeft + g.areaWidth / 2;
    int32_t y = g.areaTop + g.areaHeight / 2;
    switch (State) {
    case 2: x = g.areaLastX - fx; y = g.areaTop + fy; break;
    case 3: x = g.areaLeft + fx; y = g.areaLastY - fy; break;
    case 4: x = g.areaLeft + fx; y = g.areaTop + fy; break;
    case 5: x = g.areaLastX - fx; y = g.areaLastY - fy; break;
    default: break;
    }
    const float direction = Event.At<float>(offsetof(TBoltEvent, direction));
    place(x, y, direction);
    // The turned direction stays in Event between calls, so the next bolt of the wheel carries on
    // from it.
    Event.SetAt<float>(offsetof(TBoltEvent, direction), WrapAngle(direction + Turn));
    ++Step;
    if (State == 1) {
        if (Step < kPinwheelFirst) {
            NextFrame = int16_t(NextFrame + 2);
        } else {
            // The four outer wheels share this one set of parameters; between them only position
            // and direction change.
            NewParams('p', RandomPrms);
            Turn = kPi / 8.0f;
            State = 2;
            Step = 0;
            NextFrame = int16_t(NextFrame + kPinwheelPause);
        }
    } else if (Step < kPinwheelOthers) {
        NextFrame = int16_t(NextFrame + 1);
    } else if (State < kStages) {
        ++State;
        Step = 0;
        NextFrame = int16_t(NextFrame + kStagePause);
    } else {
        // A next frame past the end tells StepRun that nothing is left to place, so the run ends
        // as soon as the last bolt has died.
        NextFrame = int16_t(EndFrame + 1);
    }
}

void BoltEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    // State is the length of the current trail, 8 to 13 points, and Step the number placed so far.
    // After a finished trail they are equal, so single bolts can follow without resetting them.
    if (Step < State) {
        SetParams('p', true);  // continues the trail's path parameters
        Event.Size = SavedRadius;
        Event.SetAt<int16_t>(offsetof(TBoltEvent, shape), SavedShape);
        // Moves 22 to 43 pixels in either direction and turns back where that would leave the clip
        // range: from 10 with an offset of -30, the result would be -20, so 40 is used instead.
        auto stepAway = [this](int32_t last, int32_t first, int32_t lastAllowed) {
            const int32_t offset = (Random(2) != 0 ? -1 : 1) * (Random(22) + 22);
            const int32_t moved = last + offset;
            return moved < first || moved > lastAllowed ? last - offset : moved;
        };
        Event.X = int16_t(stepAway(LastX, g.clipLeft, g.clipLastX));
        Event.Y = int16_t(stepAway(LastY, g.clipTop, g.clipLastY));
        ++Step;
        // Points of a trail follow on consecutive frames; after the last comes a pause of 12 to 23
        // frames.
        NextFrame = int16_t(Step < State ? Prms.Frame + 1 : Prms.Frame + 12 + Random(12));
        PlaceStep();
        return;
    }
    char kind = 'd';
    if (Random(4) == 3) {
        kind = 'p';
        State = int16_t(Random(6) + 8);
        // The bolt placed at the end of this call is the trail's first point, so the count starts
        // at 1.
        Step = 1;
        NextFrame = int16_t(Prms.Frame + 1);
    } else {
        NextFrame = int16_t(Prms.Frame + 9 + Random(9));
    }
    NewParams(kind, true);
    PickPosition(60, 60, true, true);
    const int32_t r = Random(std::max(1, g.areaHeight - 150));
    // Shape 0 heads downward and so starts higher up. In an area 600 rows high it begins 22 to 246
    // rows below the top, the other shapes 75 to 524.
    const bool straight = Event.At<int16_t>(offsetof(TBoltEvent, shape)) == 0;
    Event.Y = int16_t(straight ? g.areaTop + r / 2 + 22 : g.areaTop + 75 + r);
    PlaceStep();
}

// Completes Event, adds it to the run and builds its path. Without a work picture, a run, a sized
// frame or a spectrum it does nothing.
void BoltEff::PlaceStep()
{
    if (!WorkPic() || !Run || !FrameSized())
        return;
    const TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
    if (spectrum.count <= 0)
        return;
    TBoltEvent e = EventAs<TBoltEvent>(Event);
    // Path floats from stored runs that are no numbers place nothing; the others are kept to the
    // frame and the spectrum.
    if (!std::isfinite(e.direction) || !std::isfinite(e.digitPhase) || !std::isfinite(e.digitStep) ||
        !std::isfinite(e.maxLength) || !std::isfinite(e.specIndex0) || !std::isfinite(e.specStep) ||
        !std::isfinite(e.colourStepParam))
        return;
    const TEffGeometry g = Geometry();
    // Four times the longer side of the frame is ample for a path and bounds lengths and
    // thicknesses that come from stored events.
    const float span = 4.0f * float(std::max(g.frameWidth, g.frameHeight));
    const float count = float(spectrum.count);
    e.maxLength = std::clamp(e.maxLength, 0.0f, span);
    e.specIndex0 = std::clamp(e.specIndex0, -count, count);
    e.specStep = std::clamp(e.specStep, -count, count);
    e.colourStepParam = std::clamp(e.colourStepParam, -count, count);
    e.startFrame = Prms.Frame;
    // Kept for the next placement: trails step away from this point, and the first preset picks
    // its side from it.
    LastX = e.x;
    LastY = e.y;
    e.strength = 1.0f;
    // The upper limit also has to fit the 16-bit field, hence the 32767.
    e.thickness = std::clamp<int16_t>(e.thickness, kMinThickness, int16_t(std::min(32767.0f, span)));
    e.thicknessF = float(e.thickness);
    e.flicker = 1.0f;
    e.flickerPhase = 0.0f;
    e.specIndex = e.specIndex0;
    e.specStepCopy = e.specStep;
    e.revealCounter = 0;
    // The spectrum index grows with path length but moves by the negative step each frame, so with
    // positive settings the colours travel outward from the start.
    e.colourStep = -e.colourStepParam;
    StoreEvent(Event, e);
    // The order matters: BuildBoltPath works on the last event of the run.
    AddEvent(Run, Event);
    BuildBoltPath(1.0f);
}

// Walks from the event's point, one short segment at a time, steered by the digits of a phase that
// advances by a fixed step. At a branch point the segment's index is stacked and the walk goes on;
// when it gets stuck it resumes from the newest index with the angle mirrored. The results are
// appended to Segments, and their range to Paths.
void BoltEff::BuildBoltPath(float scale)
{
    if (!Run || Run->count <= 0)
        return;
    const TBoltEvent e = EventAs<TBoltEvent>(Run->events[Run->count - 1]);
    const TEffGeometry g = Geometry();
    TBoltPath path;
    path.first = int32_t(Segments.size());

    const bool trail = e.kind == 'p';
    // Shapes 1 and 3 use larger turns and longer segments: turns of 6 to 60 degrees instead of 2
    // to 20, and lengths of 3 to 30 pixels, or 2 to 20 in a trail, instead of 1 to 10 at scale 1.
    const bool coarse = e.shape == 1 || e.shape == 3;
    const float angleUnit = (coarse ? 6.0f : 2.0f) * kDegToRad;
    const float lengthUnit = coarse ? (trail ? 2.0f : 3.0f) * scale : scale;
    const int threshold = coarse ? (trail ? 3 : 4) : (trail ? 4 : 8);
    // Applied per segment. A fine bolt of thickness 16 that does not branch falls below the
    // minimum of 0.5 at its 114th segment, so thickness limits the path as well as length does.
    const float thinning = coarse ? 0.92f : 0.97f;
    float phase = WrapAngle(e.digitPhase);
    float zigzag = coarse ? kPi / 2.0f : (trail ? kPi / 8.0f : kPi / 15.0f);
    if (phase > kPi)
        zigzag = -zigzag;
    const float a0 = WrapAngle(e.direction);
    const int depth = std::clamp<int>(e.depth, 0, kMaxDepth);
    // Deeper bolts may branch more often: at every third counted chance up to depth 2, every
    // second up to 4, and every one beyond.
    const int spacing = depth <= 2 ? 3 : depth <= 4 ? 2 : 1;
    const float minThick = 0.5f * scale;
    const float maxLength = std::isfinite(e.maxLength) ? e.maxLength * scale : 0.0f;
    const float digitStep = std::isfinite(e.digitStep) ? e.digitStep : 0.0f;

    auto outsideWindow = [a0](float a) {
        // remainder measures the difference the short way round, so 350 degrees against a
        // direction of 10 counts as -20, not 340.
        const float diff = std::remainder(a - a0, kTwoPi);
        return std::fabs(diff) > kPi / 4.0f;
    };
    auto inside = [&g](int32_t x, int32_t y) {
        return x >= g.clipLeft && x <= g.clipEndX && y >= g.clipTop && y <= g.clipEndY;
    };
    auto endOf = [](int32_t x, int32_t y, float a, float length, int32_t& x1, int32_t& y1) {
        x1 = x + RoundHalfAway(float(std::cos(double(a))) * length);
        // Rows are numbered downward, so the sine is subtracted.
        y1 = y - RoundHalfAway(float(std::sin(double(a))) * length);
    };

    float a = a0;
    float thickness = e.thicknessF;
    float cum = 0.0f;
    int32_t level = 0;
    int32_t counter = 0;
    int32_t x = e.x;
    int32_t y = e.y;
    bool stopped = false;
    // Holds indexes rather than pointers, because Segments may move in memory as it grows.
    std::vector<int32_t> stack;
    int32_t built = 0;
    bool done = false;
    while (!done && built < kMaxPathSegments && Segments.size() < kMaxRunSegments) {
        phase = WrapAngle(phase + digitStep);
        const TDigits d = DigitsOf(phase);
        // Shape 4 turns by the same zigzag with each segment and so curls until the sign flips;
        // shape 3 keeps its angle between flips; the others take a turn from the digits.
        if (e.shape == 4) {
            a += zigzag;
        } else if (e.shape != 3) {
            // In a fine shape, digits j = 3 and k = 7 turn by +8 degrees, and the segment is 8
            // units long. An even k turns the other way.
            const float delta = float(d.j + 1) * angleUnit * (d.k % 2 ? 1.0f : -1.0f);
            // Shape 0 stays within 45 degrees of its direction: a turn that would leave that
            // window is made the other way.
            a = e.shape == 0 && outsideWindow(a + delta) ? a - delta : a + delta;
        }
        a = WrapAngle(a);
        TBoltSegment segment;
        segment.x0 = x;
        segment.y0 = y;
        segment.length = float(d.k + 1) * lengthUnit;
        segment.angle = a;
        endOf(x, y, a, segment.length, segment.x1, segment.y1);
        cum += segment.length;
        // On the trunk of shape 1 the digit is forced to 9, which is above the threshold, so each
        // trunk segment counts toward a branch.
        int p = d.p;
        if (e.shape == 1 && level == 0)
            p = 9;
        thickness *= thinning;
        bool pushed = false;
        if (p > threshold) {
            ++counter;
            if (e.shape == 3 || e.shape == 4) {
                // This segment already has its angle and end, so the flip takes effect from the
                // next one.
                zigzag = -zigzag;
                a = WrapAngle(a + (e.shape == 3 ? zigzag : 2.0f * zigzag));
            }
            const int32_t branchLevel = level >= kReturnedLevel ? level - kReturnedLevel : level;
            // Depth is measured without the mark for returned halves, so both halves may branch
            // equally deep.
            if (branchLevel < depth && counter % spacing == 0) {
                counter = 0;
                thickness *= thinning;
                if (thickness < minThick) {
                    stopped = true;
                } else {
                    ++level;
                    pushed = true;
                }
            }
        }
        // The state is saved as it stands after the branching step, so that a later return can
        // resume from this segment as if the branch had not been walked.
        segment.thickness = thickness;
        segment.cumLength = cum;
        segment.level = level;
        segment.phase = phase;
        segment.zigzag = zigzag;
        segment.branchCounter = counter;
        Segments.push_back(segment);
        ++built;
        if (pushed)
            stack.push_back(int32_t(Segments.size()) - 1);
        x = segment.x1;
        y = segment.y1;
        // Where the path cannot go on, it comes back to its newest branch point and draws the
        // branch mirrored about the bolt's direction.
        while (!(inside(x, y) && cum <= maxLength && thickness >= minThick && !stopped)) {
            if (stack.empty() || built >= kMaxPathSegments || Segments.size() >= kMaxRunSegments) {
                done = true;
                break;
            }
            // Copied, since the push_back below may reallocate the vector.
            const TBoltSegment from = Segments[size_t(stack.back())];
            stack.pop_back();
            thickness = from.thickness;
            cum = from.cumLength;
            // Returning to the first branch level sets the mark of the second half; what grows
            // from there inherits it, while deeper returns keep the level they had.
            level = from.level == 1 ? kReturnedLevel + 1 : from.level;
            phase = from.phase;
            zigzag = from.zigzag;
            counter = from.branchCounter;
            stopped = false;
            // With a direction of 90 degrees, a branch at 110 comes back at 70. The new segment
            // begins at the same point as the stored one and keeps its length, thickness and path
            // length.
            a = WrapAngle(2.0f * a0 - from.angle);
            TBoltSegment back = from;
            back.angle = a;
            back.level = level;
            endOf(from.x0, from.y0, a, from.length, back.x1, back.y1);
            Segments.push_back(back);
            ++built;
            x = back.x1;
            y = back.y1;
        }
    }
    path.end = int32_t(Segments.size());
    Paths.push_back(path);
    // One path per event: anything else would draw the wrong bolts.
    if (int32_t(Paths.size()) != Run->count)
        platform::ExitOutOfMemory();
}

// ---- animation --------------------------------------------------------------------------------

bool BoltEff::AnimateStep()
{
    if (!HasImages() || !Run || !FrameSized())
        return false;
    const TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
    if (spectrum.count <= 0)
        return false;
    // BufReady set here is also what lets StartAt begin to drop trail points that lie too close
    // together.
    BufW = Geometry().frameWidth;
    BufH = Geometry().frameHeight;
    BufReady = true;
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TBoltEvent e = EventAs<TBoltEvent>(Run->events[i]);
        // Negated so that a NaN strength counts as dead too. The render does not read strength: it
        // decides how long a bolt animates, and a dead bolt is still drawn, in its last state.
        if (!(std::fabs(e.strength) >= kDeadStrength)) {
            e.strength = 0.0f;
            StoreEvent(Run->events[i], e);
            continue;
        }
        live = true;
        // A bolt placed in this frame counts as live but is not aged yet, so it is first drawn
        // unchanged.
        if (e.startFrame >= Prms.Frame)
            continue;
        e.strength *= Factor;
        e.flickerPhase += kFlickerStep;
        if (e.flickerPhase > kTwoPi)
            e.flickerPhase -= kTwoPi;
        e.flicker = std::fabs(float(std::cos(double(e.flickerPhase))));
        // Reveal mode 0 shows the whole bolt regardless, so its counter stays at 0.
        if (e.reveal) {
            ++e.revealCounter;
            if (e.revealCounter >= (e.reveal == 2 ? kRevealCycleLong : kRevealCycle))
                e.revealCounter = 0;
        }
        e.specIndex += e.colourStep;
        const float count = float(spectrum.count);
        // The step is limited to one spectrum length when a bolt is placed, so one correction is
        // normally enough. A tiny negative index can round up to the count itself, and that or a
        // NaN is sent to the middle entry by the last test.
        if (e.specIndex >= count)
            e.specIndex -= count;
        else if (e.specIndex < 0.0f)
            e.specIndex += count;
        if (!(e.specIndex >= 0.0f && e.specIndex < count))
            e.specIndex = float(spectrum.count / 2);
        StoreEvent(Run->events[i], e);
    }
    // The frame number stands still once no bolt is alive.
    if (live)
        ++Prms.Frame;
    if (DrawingOn)
        RenderFrame();
    CopyPrmsToRun();
    return !live;
}

// ---- render -----------------------------------------------------------------------------------

void BoltEff::RenderFrame()
{
    // Works in stages: bolts from events, then visible strokes with their clipped boxes, then
    // lists of strokes per block of rows, and finally the rows in parallel. The lists are finished
    // before the rows start and are only read there.
    TSpectrum spectrum;
    if (!SpectrumRenderReady(spectrum))
        return;
    const TSampleArea area = SampleArea();
    const TSubSamples sub = SubSamples();
    const bool quality = CurQuality != 0 && sub.offX && sub.recip;
    const int32_t count = spectrum.count;

    std::vector<TBoltDraw> bolts;
    // An event without a path has nothing to draw, so the shorter of the two lists sets the limit.
    const int32_t drawn = std::min<int32_t>(Run->count, int32_t(Paths.size()));
    for (int32_t i = 0; i < drawn; ++i) {
        const TBoltEvent e = EventAs<TBoltEvent>(Run->events[i]);
        TBoltDraw b;
        b.first = std::clamp<int32_t>(Paths[size_t(i)].first, 0, int32_t(Segments.size()));
        b.end = std::clamp<int32_t>(Paths[size_t(i)].end, b.first, int32_t(Segments.size()));
        b.mode = e.colourMode;
        b.reveal = e.reveal;
        b.counter = e.revealCounter;
        b.band = e.band != 0;
        b.specIndex = std::isfinite(e.specIndex) ? e.specIndex : 0.0f;
        b.specStep = std::isfinite(e.specStep) ? e.specStep : 0.0f;
        if (b.mode == kSpectral || b.mode == kSpectralOver) {
            // These modes give the whole bolt a single entry, which AnimateStep moves along the
            // spectrum.
            b.colour = spectrum.At(SpectrumEntry(Trunc(b.specIndex + 0.5f), count));
            b.bandBase = 33;
        } else if (b.mode == kBlack) {
            b.bandBase = 0;
        } else {
            const float flicker = std::isfinite(e.flicker) ? std::clamp(e.flicker, 0.0f, 1.0f) : 1.0f;
            // Flicker takes the level from 165 at 0 to 255 at 1. Blue gets nine tenths of it,
            // which makes a slightly yellow white.
            const int32_t white = 165 + Floor(90.0f * flicker);
            b.colour = TColour{RoundHalfAway(0.9f * float(white)), white, white};
            b.bandBase = b.mode == kWhite ? 44 : 33;
        }
        bolts.push_back(b);
    }

    // Each stroke writes only inside its box; the boxes are named once the shown strokes are known.
    TrackDrawnBoxes();
    // A pixel is drawn only where one of its samples lies within a segment's outer reach: a row
    // visits the columns within that reach widened by the farthest sample offset and a pixel's
    // room for the float rounding of the distances (far below it at the coordinates allowed).
    double sampleReach = 0.0;
    if (quality) {
        float far = 0.0f;
        // The sum of the two offsets is at least the true distance, so the widened row cannot miss
        // a sample.
        for (int i = 0; i < displaced::kMaxSamples; ++i)
            far = std::max(far, std::fabs(sub.offX[i]) + std::fabs(sub.offY[i]));
        sampleReach = double(far);
    }
    const double columnPad = sampleReach + 1.0;
    const bool narrowRows = std::isfinite(columnPad);
    constexpr int32_t kNarrowedCoordinates = 1 << 17;
    auto narrowable = [&](const TBoltSegment& s) {
        return narrowRows && std::abs(s.x0) <= kNarrowedCoordinates && std::abs(s.y0) <= kNarrowedCoordinates &&
               std::abs(s.x1) <= kNarrowedCoordinates && std::abs(s.y1) <= kNarrowedCoordinates;
    };
    // The shown segments in drawing order, with what their pixels need.
    std::vector<TStrokeDraw> strokes;
    for (const TBoltDraw& b : bolts) {
        for (int32_t si = b.first; si < b.end; ++si) {
            const TBoltSegment& s = Segments[size_t(si)];
            // Hidden segments are left out here, so the boxes and block lists cover visible
            // strokes alone.
            if (!Shown(b.reveal, b.counter, s.level))
                continue;
            TStrokeDraw d;
            d.s = &s;
            d.b = &b;
            const TSegmentReach reach = ReachOf(s);
            d.thick = reach.thick;
            d.glow = reach.glow;
            d.outer = reach.outer;
            d.outer2 = d.outer * d.outer;
            const int32_t widen = reach.widen;
            d.top = std::max(std::min(s.y0, s.y1) - widen, area.firstRow);
            d.bottom = std::min(std::max(s.y0, s.y1) + widen, area.lastRow);
            d.left = std::max(std::min(s.x0, s.x1) - widen, area.firstCol);
            d.right = std::min(std::max(s.x0, s.x1) + widen, area.lastCol);
            if (d.top > d.bottom || d.left > d.right)
                continue;
            d.colour = b.colour;
            // The entry follows the path length: at 50 pixels with a step of 0.5 and a start of
            // 10, the index is 35.
            if (b.mode == kSpectrumAlong || b.mode == kSpectrumOver)
                d.colour = spectrum.At(SpectrumEntry(Trunc(s.cumLength * b.specStep + b.specIndex + 0.5f), count));
            d.joinsPrevious = si > b.first;
            const TBoltSegment& prev = Segments[size_t(d.joinsPrevious ? si - 1 : si)];
            // The previous segment in the list need not touch this one: after a return to a branch
            // point it is the place where the walk got stuck. Its box, widened by this segment's
            // reach, confines joint blending to where the two come near each other.
            d.prevLeft = std::min(prev.x0, prev.x1) - widen;
            d.prevRight = std::max(prev.x0, prev.x1) + widen;
            d.prevTop = std::min(prev.y0, prev.y1) - widen;
            d.prevBottom = std::max(prev.y0, prev.y1) + widen;
            d.vx = float(s.x1 - s.x0);
            d.vy = float(s.y1 - s.y0);
            d.len2 = d.vx * d.vx + d.vy * d.vy;
            d.narrow = narrowable(s);
            d.rowReach = double(d.outer) + columnPad;
            strokes.push_back(d);
        }
    }
    // The render is still closed properly when nothing is visible.
    if (strokes.empty()) {
        FinishRenderKeepingQuality();
        return;
    }
    constexpr size_t kBoxBudget = 192;
    StrokeBoxes(strokes, area, kBoxBudget,
                [this](int32_t left, int32_t end, int32_t top, int32_t endY) { NoteDrawnBox(left, end, top, endY); });

    // The strokes of each block of rows, in drawing order, so that a row looks at those near it.
    constexpr int32_t kBlockRows = 16;
    const int32_t blocks = (area.lastRow - area.firstRow) / kBlockRows + 1;
    // Counts are stored one slot up, so the running sum turns them into start positions: counts 2,
    // 0, 3 become 0, 2, 2, 5, and block k owns the entries from slot k up to slot k + 1.
    std::vector<int32_t> blockFirst(size_t(blocks) + 1, 0);
    for (const TStrokeDraw& d : strokes)
        for (int32_t k = (d.top - area.firstRow) / kBlockRows; k <= (d.bottom - area.firstRow) / kBlockRows; ++k)
            ++blockFirst[size_t(k) + 1];
    for (int32_t k = 0; k < blocks; ++k)
        blockFirst[size_t(k) + 1] += blockFirst[size_t(k)];
    std::vector<int32_t> blockStrokes(size_t(blockFirst.back()));
    {
        // Next free position per block. Strokes are visited in drawing order, so each block's list
        // keeps that order, on which the row loop depends.
        std::vector<int32_t> filled(blockFirst.begin(), blockFirst.end() - 1);
        for (int32_t i = 0; i < int32_t(strokes.size()); ++i) {
            const TStrokeDraw& d = strokes[size_t(i)];
            for (int32_t k = (d.top - area.firstRow) / kBlockRows; k <= (d.bottom - area.firstRow) / kBlockRows; ++k)
                blockStrokes[size_t(filled[size_t(k)]++)] = i;
        }
    }

    // Strokes take the picture from the snapshot, not from the work image, so a segment's colour
    // does not depend on what was drawn before it. That is what allows rows to be worked from the
    // last segment back.
    const TDib& snapshot = *SnapPic();
    TDib& work = *WorkPic();
    const int32_t areaWidth = area.lastCol - area.firstCol + 1;
    // Segments are drawn one over another in their order, and a pixel that a segment draws
    // plainly no longer shows what earlier ones drew there. So each row takes its segments from
    // the last to the first: a pixel is settled by the last segment that draws it plainly, the
    // joint blends of later segments kept aside and laid over it in their order; earlier segments
    // skip it. Rows are independent, so any band gives the same bytes.
    platform::ParallelRows(area.firstRow, area.lastRow + 1, [&](int32_t y0, int32_t y1) {
        struct TRowStroke {
            int32_t stroke, first, last;
        };
        // A joint blend kept for a pixel: its average and its share of what lies below.
        struct TPendingBlend {
            int32_t avg[3];
            float keep;
            int32_t next;
        };
        std::vector<TRowStroke> rowStrokes;
        std::vector<TPendingBlend> pending;
        // These buffers belong to one band of rows and are indexed by column minus the area's
        // first column. firstPending holds the head of a linked list in pending, with -1 for none.
        std::vector<uint8_t> settled(size_t(areaWidth), 0);
        std::vector<int32_t> firstPending(size_t(areaWidth), -1);
        TPlainRow plain;
        if (!quality)
            plain.Fit(areaWidth);
        for (int32_t y = y0; y < y1; ++y) {
            rowStrokes.clear();
            int32_t rowFirst = INT32_MAX, rowLast = INT32_MIN;
            const int32_t block = (y - area.firstRow) / kBlockRows;
            for (int32_t at = blockFirst[size_t(block)]; at < blockFirst[size_t(block) + 1]; ++at) {
                const int32_t i = blockStrokes[size_t(at)];
                const TStrokeDraw& d = strokes[size_t(i)];
                if (y < d.top || y > d.bottom)
                    continue;
                int32_t first = d.left, last = d.right;
                if (d.narrow) {
                    double lo = 0.0, hi = 0.0;
                    if (!StrokeColumns(*d.s, d.rowReach, double(y), lo, hi))
                        continue;
                    // Clamped before the conversion, because an infinite or huge double does not
                    // fit an int. One pixel of slack on each side lets an interval that misses the
                    // box come out as first past last.
                    const double from = double(d.left) - 1.0, to = double(d.right) + 1.0;
                    first = std::max(d.left, int32_t(std::ceil(std::clamp(lo, from, to))));
                    last = std::min(d.right, int32_t(std::floor(std::clamp(hi, from, to))));
                }
                if (first > last)
                    continue;
                rowStrokes.push_back(TRowStroke{i, first, last});
                rowFirst = std::min(rowFirst, first);
                rowLast = std::max(rowLast, last);
            }
            if (rowStrokes.empty())
                continue;
            const int32_t c0 = rowFirst - area.firstCol, c1 = rowLast - area.firstCol;
            // Just the columns reached in this row are reset, which saves clearing the full width
            // for narrow bolts.
            std::fill(settled.begin() + c0, settled.begin() + c1 + 1, uint8_t(0));
            std::fill(firstPending.begin() + c0, firstPending.begin() + c1 + 1, -1);
            pending.clear();
            uint8_t* row = work.Row(y);
            const uint8_t* still = snapshot.Row(y);
            // Strokes are visited from last to first, so the newest list entry belongs to the
            // earliest segment. Walking from the head therefore lays the blends in drawing order.
            auto lay = [&](uint8_t* pixel, int32_t at) {
                for (; at >= 0; at = pending[size_t(at)].next) {
                    const TPendingBlend& p = pending[size_t(at)];
                    for (int k = 0; k < 3; ++k) {
                        // An average of 200 over a value of 100 with a keep of 0.25 gives 175.
                        const int32_t v = Trunc(float(p.avg[k]) * (1.0f - p.keep) + float(pixel[k]) * p.keep);
                        pixel[k] = uint8_t(std::clamp(v, 0, 255));
                    }
                }
            };
            for (auto r = rowStrokes.rbegin(); r != rowStrokes.rend(); ++r) {
                const TStrokeDraw& d = strokes[size_t(r->stroke)];
                if (!quality)
                    plain.Measure(d, y, r->first, r->last);
                for (int32_t x = r->first; x <= r->last; ++x) {
                    const int32_t c = x - area.firstCol;
                    if (settled[size_t(c)])
                        continue;
                    TStrokePixel p;
                    const TColour pic = spectrum_colour::PixelOf(still + int64_t(x) * 3);
                    if (quality ? !DrawStrokePixel(d, pic, sub, quality, float(x), float(y), p)
                                : !plain.Draw(d, pic, x - r->first, p))
                        continue;
                    // Blending applies to the overlap with the preceding segment; without it, each
                    // cap would cut visibly into the stroke it joins. The first segment of a bolt
                    // has no predecessor and is drawn plainly.
                    const bool blend = p.joint && d.joinsPrevious && x >= d.prevLeft && x <= d.prevRight &&
                                       y >= d.prevTop && y <= d.prevBottom;
                    if (blend) {
                        // The share of the underlying colour grows with the squared distance from
                        // the joint, from 0 at the end point to 1 at the outer reach.
                        TPendingBlend kept{{p.avg[0], p.avg[1], p.avg[2]},
                                           std::clamp(p.jointD2 / d.outer2, 0.0f, 1.0f), firstPending[size_t(c)]};
                        firstPending[size_t(c)] = int32_t(pending.size());
                        pending.push_back(kept);
                        continue;
                    }
                    // From here on earlier segments skip this pixel. The blends kept from later
                    // segments go on top straight away, which completes it.
                    settled[size_t(c)] = 1;
                    uint8_t* pixel = row + int64_t(x) * 3;
                    for (int k = 0; k < 3; ++k)
                        pixel[k] = uint8_t(std::clamp(p.avg[k], 0, 255));
                    lay(pixel, firstPending[size_t(c)]);
                }
            }
            // Blends over pixels that no segment drew plainly lie over the picture.
            if (!pending.empty()) {
                for (int32_t c = c0; c <= c1; ++c)
                    if (!settled[size_t(c)] && firstPending[size_t(c)] >= 0)
                        lay(row + int64_t(c + area.firstCol) * 3, firstPending[size_t(c)]);
            }
        }
    });
    FinishRenderKeepingQuality();
}

// ---- release, replay, quality -----------------------------------------------------------------

void BoltEff::ReleaseBuffers()
{
    // Paths holds ranges into Segments, so the two are cleared together.
    ReleaseCommon();
    Paths.clear();
    Segments.clear();
}

void BoltEff::ReplayRecord(const TEffRunRec* record)
{
    if (!record)
        return;
    // Must come before BeginRun(false), which computes the fading factor from the speed in Prms.
    Prms = record->prms;
    PresetRun = false;
    RandomPrms = false;
    if (spectrum_colour::EnsureSpectrum(Engine).count <= 0)
        return;
    BeginRun(false);
    if (!HasImages() || !Run)
        return;
    BufReady = true;
    DrawingOn = false;
    for (int32_t i = 0; i < record->count; ++i) {
        // The path is built directly after its event is added, because BuildBoltPath reads the
        // run's last event and expects one path per event.
        AddEvent(Run, record->events[i]);
        BuildBoltPath(1.0f);
    }
    DrawingOn = true;
    // The finished picture is rendered once with the second quality setting; afterwards the first
    // applies again.
    CurQuality = Quality[1];
    RenderFrame();
    CurQuality = Quality[0];
    ReleaseBuffers();
}

bool BoltEff::SetQuality(bool set, uint8_t value, int32_t modeArg)
{
    // With set false the value holds for a single render. Mode 0 or the absence of a run answers
    // false, and modes from kAnswerOnlyMode up answer true without drawing.
    const uint8_t mode = QualityMode(modeArg);
    if (set) {
        Quality[0] = value;
        CurQuality = value;
    }
    if (mode == 0 || !Run)
        return false;
    if (mode >= kAnswerOnlyMode)
        return true;
    CurQuality = value;
    RenderFrame();
    // Goes back to the stored quality, which equals the value just used if set was true.
    CurQuality = Quality[0];
    return true;
}

// ---- script steps ------------------------------------------------------------------------------

void BoltEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void BoltEff::ScaleScriptEvent()
{
    // Size grows with the scale while the spectrum step shrinks by it: at scale 2 a step of 0.5
    // becomes 0.25, so twice the length covers the same stretch of colours. A zero scale leaves
    // the step alone to avoid dividing by zero.
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleS);
    if (ScaleS != 0.0f)
        ScaleEventFloat(offsetof(TBoltEvent, specStep), 1.0f / ScaleS);
}
