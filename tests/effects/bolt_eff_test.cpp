// The Bolt effect: its deterministic paths, where they stop, the reveal cycle, the spectrum
// entries, the run's path lists and the render.
#include "effects/bolt_eff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <limits>
#include <numbers>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "effects/spectrum_colour.h"
#include "engine/canvas.h"
#include "engine/restore_trace.h"
#include "platform/fast_trig.h"
#include "platform/parallel_rows.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Builds bolts from fixed parameters and checks their paths, reveal counters, named boxes and
// pixels. The fixture's Place fills an event and calls PlaceStep, which appends an event to the
// run and an index range to Paths over the shared Segments list, so path i belongs to event i.
// BeginRun comes before placing, and AnimateStep or RenderFrame then draws the run into work.
// Pixel tests compare two renders by the effect, or hold its frame against ReferenceRender, which
// recomputes it with plain loops from the same events and segments.
constexpr int kW = 160;
constexpr int kH = 120;
constexpr float kPi = std::numbers::pi_v<float>;

class BoltTest : public EffectFixture {
protected:
    static TEffEvent StoreAndReturn(const TBoltEvent& e)
    {
        TEffEvent event;
        StoreEvent(event, e);
        return event;
    }

    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<BoltEff> NewBolt() { return std::make_unique<BoltEff>(&engine, nullptr, nullptr); }

    // Goes through Event and PlaceStep, as the path is built when the bolt is placed. A test that
    // needs another path has to change the event before PlaceStep; fields read while drawing, such
    // as the band, can still be edited in the run afterwards.
    static void Place(BoltEff& bolt, int x, int y, int shape, float direction, float phase,
                      int mode = 0, int reveal = 0, char kind = 'd')
    {
        TBoltEvent e{};
        e.kind = kind;
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.shape = int16_t(shape);
        e.thickness = 9;
        e.depth = 3;
        e.colourMode = int16_t(mode);
        e.reveal = int16_t(reveal);
        e.direction = direction;
        e.digitPhase = phase;
        // Five degrees in radians, about 0.087.
        e.digitStep = 5.0f * 0.017453292f;
        e.maxLength = float(kW);
        e.specStep = 2.0f;
        e.specIndex0 = 50.0f;
        e.colourStepParam = 3.0f;
        e.band = 1;
        StoreEvent(bolt.Event, e);
        bolt.PlaceStep();
    }
};

TEST(BoltSpectrum, EntriesWrapIntoTheTable)
{
    struct Case {
        int32_t i, expected;
    };
    // Non-negative entries wrap by plain remainder, so 725 gives 5. Negative ones count down from
    // the last entry by their remainder: -1 gives 359 - 1 = 358 and -360 gives 359 - 0. The
    // smallest int32 leaves remainder 128 and gives 231; it is written as a subtraction because
    // its magnitude does not fit an int literal.
    for (const Case c : {Case{0, 0}, Case{359, 359}, Case{360, 0}, Case{725, 5}, Case{-1, 358},
                         Case{-360, 359}, Case{-361, 358}, Case{-2147483647 - 1, 360 - 128 - 1}}) {
        EXPECT_EQ(BoltEff::SpectrumEntry(c.i, 360), c.expected) << c.i;
    }
}

TEST_F(BoltTest, SameParametersGiveTheSamePath)
{
    for (const int shape : {0, 1, 2, 3, 4}) {
        auto bolt = NewBolt();
        bolt->BeginRun(true);
        Place(*bolt, 80, 110, shape, 1.5f, 2.0f);
        Place(*bolt, 80, 110, shape, 1.5f, 2.0f);
        ASSERT_EQ(bolt->Paths.size(), 2u);
        // Copied by value, because the later Place appends to Paths and may move its storage.
        // Segments are reached by index for the same reason.
        const TBoltPath a = bolt->Paths[0];
        const TBoltPath b = bolt->Paths[1];
        ASSERT_EQ(a.end - a.first, b.end - b.first) << shape;
        EXPECT_GT(a.end - a.first, 3) << shape;
        for (int32_t i = 0; i < a.end - a.first; ++i) {
            const TBoltSegment& s = bolt->Segments[size_t(a.first + i)];
            const TBoltSegment& t = bolt->Segments[size_t(b.first + i)];
            // A byte comparison: the floats have to be bit-equal, not merely close.
            ASSERT_EQ(std::memcmp(&s, &t, sizeof s), 0) << shape << " segment " << i;
        }
        // Another digit phase makes another bolt.
        Place(*bolt, 80, 110, shape, 1.5f, 2.5f);
        const TBoltPath c = bolt->Paths[2];
        // A different segment count already proves another path. The loop runs only when the
        // counts agree, which keeps both indices inside their own path.
        bool differs = c.end - c.first != a.end - a.first;
        for (int32_t i = 0; !differs && i < a.end - a.first; ++i)
            differs = bolt->Segments[size_t(a.first + i)].x1 != bolt->Segments[size_t(c.first + i)].x1;
        EXPECT_TRUE(differs) << shape;
    }
}

TEST_F(BoltTest, PathsStopAtTheClipRectangleAndTheirLengthAndGoOnWithTheirBranches)
{
    MakeFrame(kW, kH, 20, 10, 100, 80, 1);  // the clip rectangle is the picture
    const TCanvasGeom& g = canvas().Geom();
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    Place(*bolt, 60, 80, 2, kPi / 2.0f, 1.0f);
    const TBoltPath p = bolt->Paths[0];
    bool branched = false;
    for (int32_t i = p.first; i < p.end; ++i) {
        const TBoltSegment& s = bolt->Segments[size_t(i)];
        EXPECT_TRUE(s.x0 >= g.clipLeft && s.x0 <= g.clipEndX && s.y0 >= g.clipTop && s.y0 <= g.clipEndY)
            << "segment " << i << " starts at " << s.x0 << "," << s.y0;
        // The length before a segment is what must stay within the limit, so the last segment of a
        // stroke may run past it.
        EXPECT_LE(s.cumLength - s.length, float(kW));
        // The bound is about 0.47: a stroke may lie up to two factors of 0.97 below a thickness of
        // 0.5.
        EXPECT_GE(s.thickness, 0.5f * 0.97f * 0.97f);
        branched = branched || s.level > 0;
    }
    EXPECT_TRUE(branched);
    // The main path leaves the rectangle: some segment ends outside it.
    bool leaves = false;
    for (int32_t i = p.first; i < p.end; ++i) {
        const TBoltSegment& s = bolt->Segments[size_t(i)];
        // Starts are held inside the rectangle while ends may lie beyond it: a stroke is cut by
        // not starting another segment, not by shortening the one that crosses the edge.
        leaves = leaves || s.y1 < g.clipTop || s.x1 < g.clipLeft || s.x1 > g.clipEndX;
    }
    EXPECT_TRUE(leaves);
}

TEST_F(BoltTest, RevealCounterWrapsAtSeventeenOrTwentyThree)
{
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    // The three bolts differ only in their reveal value: 1 counts modulo 17, 2 counts modulo 23
    // and 0 does not count.
    Place(*bolt, 80, 100, 2, kPi / 2.0f, 1.0f, 1, 1);
    Place(*bolt, 80, 100, 2, kPi / 2.0f, 1.0f, 1, 2);
    Place(*bolt, 80, 100, 2, kPi / 2.0f, 1.0f, 1, 0);
    bolt->AnimateStep();  // placed at this frame: not stepped
    for (int frame = 1; frame <= 23; ++frame) {
        bolt->AnimateStep();
        // Reads the stored counter raw at byte offset 64 of the event, so a change of the event's
        // layout must be followed here. At frame 17 the first bolt is back at 0 and the second
        // stands at 17; at frame 23 they show 6 and 0.
        EXPECT_EQ(bolt->Run->events[0].At<int16_t>(64), frame % 17) << frame;
        EXPECT_EQ(bolt->Run->events[1].At<int16_t>(64), frame % 23) << frame;
        EXPECT_EQ(bolt->Run->events[2].At<int16_t>(64), 0) << frame;
    }
}

TEST_F(BoltTest, ARenderNamesBoxesAlongItsStrokesOnly)
{
    // A long bolt across a larger frame: what it names for the next restore (and the present)
    // follows its strokes, far less than the box around the whole bolt, and holds every pixel
    // it changed.
    MakeFrame(480, 360);
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    Place(*bolt, 12, 12, 2, 5.5f, 1.0f);
    // Place fixes the length at 160, too short for this frame. The placed event is taken back,
    // lengthened to 700 and placed again in a new run, because editing it inside the run would
    // leave the built path as it was.
    TBoltEvent e = EventAs<TBoltEvent>(bolt->Run->events[0]);
    e.maxLength = 700.0f;
    StoreEvent(bolt->Event, e);
    bolt->ReleaseBuffers();
    bolt->BeginRun(true);
    bolt->PlaceStep();
    bolt->RenderFrame();
    const auto* boxes = bolt->DrawnTrace().KnownDifferences(snapshot(), work(), canvas().snapshotStamp);
    ASSERT_NE(boxes, nullptr);
    ASSERT_GT(boxes->size(), 1u);
    int64_t named = 0;
    int32_t left = INT32_MAX, end = INT32_MIN, top = INT32_MAX, endY = INT32_MIN;
    for (const TRestoreTrace::TBox& b : *boxes) {
        // Overlapping boxes are counted more than once, so the sum can only overstate the area
        // covered and makes the comparison with the surrounding box stricter. The cast widens the
        // product before it is formed.
        named += int64_t(b.end - b.left) * (b.endY - b.top);
        left = std::min(left, b.left);
        end = std::max(end, b.end);
        top = std::min(top, b.top);
        endY = std::max(endY, b.endY);
    }
    const int64_t around = int64_t(end - left) * (endY - top);
    EXPECT_GT(end - left, 200);
    EXPECT_GT(endY - top, 150);
    EXPECT_LT(named * 3, around) << named << " of " << around;
    // Looks at the pixels themselves, so a stroke drawn outside the named boxes fails even if the
    // areas look right. The final count keeps the test from passing on an empty render.
    int changed = 0;
    for (int32_t y = 0; y < 360; ++y)
        for (int32_t x = 0; x < 480; ++x) {
            if (std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) == 0)
                continue;
            ++changed;
            const bool inside = std::any_of(boxes->begin(), boxes->end(), [&](const TRestoreTrace::TBox& b) {
                return x >= b.left && x < b.end && y >= b.top && y < b.endY;
            });
            ASSERT_TRUE(inside) << x << "," << y;
        }
    EXPECT_GT(changed, 2000);
    bolt->ReleaseBuffers();
}

TEST_F(BoltTest, FadedBoltsStayDrawnAndTheRunGoesIdle)
{
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    Place(*bolt, 80, 100, 2, kPi / 2.0f, 1.0f);
    // A strength of 0.049 is cut to exactly 0 in one step, even in the frame that placed the bolt,
    // where the reveal counter does not move yet. AnimateStep then reports true, while the faded
    // bolt is still in the picture.
    bolt->Run->events[0].Strength = 0.049f;
    EXPECT_TRUE(bolt->AnimateStep());
    EXPECT_EQ(bolt->Run->events[0].Strength, 0.0f);
    EXPECT_FALSE(SamePixels(work(), snapshot()));
}

TEST_F(BoltTest, AReopenedRunStartsEmptyPathLists)
{
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    Place(*bolt, 80, 100, 2, 1.0f, 1.0f);
    Place(*bolt, 60, 100, 1, 2.0f, 1.0f);
    // Paths and Segments have to be emptied here as well as on release; leftovers would shift the
    // pairing of path i with event i.
    bolt->BeginRun(true);  // a new run without a release
    EXPECT_TRUE(bolt->Paths.empty());
    EXPECT_TRUE(bolt->Segments.empty());
    Place(*bolt, 60, 100, 1, 2.0f, 1.0f);
    EXPECT_EQ(bolt->Paths.size(), 1u);
    bolt->ReleaseBuffers();
    EXPECT_TRUE(bolt->Segments.empty());
    // Stepping after a release has to work on a run whose paths match its events again.
    EXPECT_FALSE(bolt->StepRun());
    EXPECT_EQ(int32_t(bolt->Paths.size()), bolt->Run->count);
}

TEST_F(BoltTest, OneAndManyThreadsGiveTheSameBytes)
{
    for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        TDib frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            // The limit lasts for this pass of the loop: one thread first, then eight.
            platform::TRowThreadLimit limit(pass == 0 ? 1 : 8);
            auto bolt = NewBolt();
            bolt->BeginRun(true);
            // Seven overlapping bolts, one for each colour mode, run through the five shapes, so
            // rows split between threads still have to apply the bolts in order.
            for (int mode = 0; mode < 7; ++mode)
                Place(*bolt, 20 + 20 * mode, 110 - 5 * mode, mode % 5, 0.9f + 0.3f * float(mode), 0.5f + float(mode), mode);
            bolt->CurQuality = quality;
            bolt->RenderFrame();
            frames[pass].CopyFrom(work());
        }
        EXPECT_TRUE(SamePixels(frames[0], frames[1])) << int(quality);
        EXPECT_FALSE(SamePixels(frames[0], snapshot()));
    }
}

// Exposes the sampling rectangles, for the reference render below.
class OpenBolt : public BoltEff {
public:
    using BoltEff::BoltEff;
    using BoltEff::SampleArea;
    using BoltEff::SubSamples;
};

// NaN becomes 0, since it is the one value unequal to itself. The clamp to a billion either way
// keeps the conversion inside int32, where a larger float would be undefined. The conversion cuts
// toward zero: -2.9 gives -2.
int32_t Clip(float v)
{
    return v == v ? int32_t(std::clamp(v, -1.0e9f, 1.0e9f)) : 0;
}

// Rounds toward minus infinity, unlike Clip: -0.2 gives -1 here and 0 there.
int32_t Down(float v)
{
    return Clip(std::floor(v));
}

// The frame drawn from the formulas: bolts in order, segments in order, every pixel of each
// segment's whole box tested, sample by sample.
void ReferenceRender(OpenBolt& bolt, const TDib& snapshot, TDib& work, TQuoEngine& engine)
{
    work.CopyFrom(snapshot);
    const spectrum_colour::TSpectrum spectrum = spectrum_colour::EnsureSpectrum(&engine);
    const TSampleArea area = bolt.SampleArea();
    const TSubSamples sub = bolt.SubSamples();
    // Without the offset and reciprocal tables the quality setting has no effect, and one sample
    // is taken at the pixel's own position.
    const bool quality = bolt.CurQuality != 0 && sub.offX && sub.recip;
    const int32_t count = spectrum.count;
    const int32_t segments = int32_t(bolt.Segments.size());
    for (int32_t i = 0; i < std::min<int32_t>(bolt.Run->count, int32_t(bolt.Paths.size())); ++i) {
        const TBoltEvent e = EventAs<TBoltEvent>(bolt.Run->events[i]);
        // Both ends are clamped to the segment list, and the end to at least the start, so an odd
        // range draws fewer segments or none instead of indexing outside the list.
        const int32_t first = std::clamp(bolt.Paths[size_t(i)].first, 0, segments);
        const int32_t end = std::clamp(bolt.Paths[size_t(i)].end, first, segments);
        const float specIndex = std::isfinite(e.specIndex) ? e.specIndex : 0.0f;
        const float specStep = std::isfinite(e.specStep) ? e.specStep : 0.0f;
        TColour boltColour{0, 0, 0};
        int32_t bandBase = 33;
        // Modes 1 and 3 take one spectrum entry for the whole bolt and mode 6 stays black. The
        // rest start from a flickering white: flicker 0.5 gives 165 + 45 = 210 and the colour 189,
        // 210, 210. Modes 2 and 4 replace it segment by segment below.
        if (e.colourMode == 1 || e.colourMode == 3) {
            boltColour = spectrum.At(BoltEff::SpectrumEntry(Clip(specIndex + 0.5f), count));
        } else if (e.colourMode == 6) {
            bandBase = 0;
        } else {
            const float flicker = std::isfinite(e.flicker) ? std::clamp(e.flicker, 0.0f, 1.0f) : 1.0f;
            const int32_t white = 165 + Down(90.0f * flicker);
            const float red = 0.9f * float(white);
            boltColour = TColour{Clip(red + 0.5f), white, white};
            bandBase = e.colourMode == 0 ? 44 : 33;
        }
        for (int32_t si = first; si < end; ++si) {
            const TBoltSegment& s = bolt.Segments[size_t(si)];
            const int32_t level = s.level >= 1000 ? s.level - 1000 : s.level;
            const int16_t counter = e.revealCounter;
            // Reveal 2 shows levels up to the counter, with the 1000 taken off, so level 1002
            // appears from counter 2. Reveal 1 goes by the raw level: level 3 is shown at counters
            // 0 to 3, hidden at 4 to 7 and shown again from 8; level 1002 is hidden at first and
            // shown from 4 on.
            const bool shown = e.reveal == 0 || (e.reveal == 2 ? level <= counter
                                                 : counter <= 3 ? s.level < 1001
                                                 : counter <= 7 ? s.level == 0 || s.level > 999
                                                                : true);
            if (!shown)
                continue;
            const float thick = std::isfinite(s.thickness) ? s.thickness : 0.0f;
            // Around the solid stroke lies a fading edge a fifth as wide, but at least one pixel.
            // Thickness 9 gives an edge of 1.8, an outer radius of 10.8 and a box widened by 11
            // pixels.
            const float glow = std::max(1.0f, 0.2f * thick);
            const float outer = thick + glow;
            const int32_t widen = Clip(outer + 0.5f);
            const float outer2 = outer * outer;
            TColour colour = boltColour;
            if (e.colourMode == 2 || e.colourMode == 4)
                colour = spectrum.At(BoltEff::SpectrumEntry(Clip(s.cumLength * specStep + specIndex + 0.5f), count));
            const bool joins = si > first;
            // The first segment has no predecessor and refers to itself, which keeps the index
            // valid; joins stops it from being used.
            const TBoltSegment& prev = bolt.Segments[size_t(joins ? si - 1 : si)];
            const float vx = float(s.x1 - s.x0), vy = float(s.y1 - s.y0);
            const float len2 = vx * vx + vy * vy;
            for (int32_t y = std::max(std::min(s.y0, s.y1) - widen, area.firstRow);
                 y <= std::min(std::max(s.y0, s.y1) + widen, area.lastRow); ++y) {
                for (int32_t x = std::max(std::min(s.x0, s.x1) - widen, area.firstCol);
                     x <= std::min(std::max(s.x0, s.x1) + widen, area.lastCol); ++x) {
                    const uint8_t* still = snapshot.Row(y) + 3 * x;
                    float jointD2 = 0.0f;
                    bool joint = false;
                    auto sample = [&](float px, float py, TColour& out) {
                        const float wx = px - float(s.x0), wy = py - float(s.y0);
                        // The position of the sample along the segment, 0 at its start and 1 at
                        // its end. A segment of no length gets -1, which avoids dividing by zero
                        // and sends the sample to the end-point distance.
                        const float t = len2 > 0.0f ? (wx * vx + wy * vy) / len2 : -1.0f;
                        float d2;
                        bool atEnd = false;
                        if (t >= 0.0f && t <= 1.0f) {
                            const float ex = wx - t * vx, ey = wy - t * vy;
                            d2 = ex * ex + ey * ey;
                        } else {
                            const float bx = px - float(s.x1), by = py - float(s.y1);
                            d2 = std::min(wx * wx + wy * wy, bx * bx + by * by);
                            atEnd = true;
                        }
                        // Negated so that a NaN distance is rejected too.
                        if (!(d2 <= outer2))
                            return false;
                        if (atEnd) {
                            // Samples beyond either end lie in the round cap. The farthest of them
                            // decides later how strongly this pixel is mixed with what is already
                            // drawn.
                            joint = true;
                            jointD2 = std::max(jointD2, d2);
                        }
                        const float dist = std::sqrt(d2);
                        float c[3];
                        for (int k = 0; k < 3; ++k) {
                            const int32_t sv = still[k];
                            // The colours come from the still picture, not from earlier strokes.
                            // The inverse has two ranges: 200 gives 55, while 100 gives 41.
                            const int32_t inverse = sv >= 128 ? 255 - sv : 141 - sv;
                            switch (e.colourMode) {
                            case 0: c[k] = float(sv + colour[k]); break;
                            case 3:
                            case 4: c[k] = float(Down(0.6f * float(inverse))) + 0.4f * float(colour[k]); break;
                            case 5: c[k] = float(inverse); break;
                            default: c[k] = float(colour[k]); break;
                            }
                            // Fades linearly to the still picture across the edge: with thickness
                            // 9, a sample at distance 9.9 is halfway there.
                            if (dist > thick)
                                c[k] += (float(sv) - c[k]) * ((dist - thick) / glow);
                        }
                        int32_t offset = 0;
                        if (e.band) {
                            // Falls from 1 on the stroke's middle line to 0 at the outer radius.
                            // Cubed and scaled, it makes the offset run from about 55 down to -33
                            // with base 33, from 44 to -44 with base 44, and from 88 to 0 in mode
                            // 6.
                            const float q = fast_trig::Sin((1.0f - dist / outer) * (kPi / 2.0f));
                            offset = Down(88.8f * q * q * q) - bandBase;
                        }
                        for (int k = 0; k < 3; ++k)
                            out[k] = std::clamp(Clip(c[k]) + offset, 0, 255);
                        return true;
                    };
                    int32_t sum[3] = {0, 0, 0};
                    int taken = 0;
                    auto add = [&](float px, float py) {
                        TColour c;
                        // Real components lie in 0 to 255, so -1 can mark a miss. Misses enter
                        // neither the sum nor the count.
                        if (!sample(px, py, c))
                            return TColour{-1, -1, -1};
                        for (int k = 0; k < 3; ++k)
                            sum[k] += c[k];
                        ++taken;
                        return c;
                    };
                    if (!quality) {
                        add(float(x), float(y));
                    } else {
                        std::vector<TColour> kept;
                        bool all = false;
                        // Five samples come first, and the other four follow only if two of the
                        // hits differ by more than the threshold. A miss is skipped and does not
                        // itself ask for more samples.
                        for (int n = 0; n < 5; ++n) {
                            const TColour c = add(float(x) + sub.offX[n], float(y) + sub.offY[n]);
                            if (c[0] < 0)
                                continue;
                            for (const TColour& k : kept)
                                all = all || displaced::ColourDistance(c, k) > sub.threshold;
                            if (kept.size() < 4)
                                kept.push_back(c);
                        }
                        for (int n = 5; all && n < 9; ++n)
                            add(float(x) + sub.offX[n], float(y) + sub.offY[n]);
                    }
                    if (taken == 0)
                        continue;
                    uint8_t* pixel = work.Row(y) + 3 * x;
                    const float weight = quality ? sub.recip[taken] : 1.0f;
                    // A cap pixel inside the previous segment's box, widened by this segment's
                    // radius, is mixed with what is there so that the joint shows no hard seam.
                    // With outer radius 10.8, a sample 5.4 from the end keeps a quarter of the old
                    // pixel; at the rim all of it is kept.
                    const bool blend = joint && joins && x >= std::min(prev.x0, prev.x1) - widen &&
                                       x <= std::max(prev.x0, prev.x1) + widen &&
                                       y >= std::min(prev.y0, prev.y1) - widen && y <= std::max(prev.y0, prev.y1) + widen;
                    const float keep = blend ? std::clamp(jointD2 / outer2, 0.0f, 1.0f) : 0.0f;
                    for (int k = 0; k < 3; ++k) {
                        const int32_t avg = Clip(float(sum[k]) * weight);
                        const int32_t v = blend ? Clip(float(avg) * (1.0f - keep) + float(pixel[k]) * keep) : avg;
                        pixel[k] = uint8_t(std::clamp(v, 0, 255));
                    }
                }
            }
        }
    }
}

// Every colour mode, with and without the band, with reveals part-way, thick and thin strokes,
// clipped at the frame's edges, plainly and with sub-samples, over several animated frames.
TEST_F(BoltTest, FramesMatchTheFormulasPixelForPixel)
{
    for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
        auto bolt = std::make_unique<OpenBolt>(&engine, nullptr, nullptr);
        bolt->BeginRun(true);
        for (int mode = 0; mode < 7; ++mode) {
            Place(*bolt, 10 + 22 * mode, 115 - 9 * mode, mode % 5, 0.7f + 0.45f * float(mode), 0.3f + float(mode),
                  mode, mode % 3);
            TBoltEvent e = EventAs<TBoltEvent>(bolt->Run->events[mode]);
            e.band = uint8_t(mode % 2);
            StoreEvent(bolt->Run->events[mode], e);
        }
        // A thick bolt from a corner and a thin one along the top edge.
        Place(*bolt, 2, 2, 2, -0.8f, 2.0f, 0, 0);
        Place(*bolt, 150, 1, 0, 3.1f, 4.0f, 2, 0, 'p');
        // One much thicker segment in the middle of the shared list gives an outer radius of 36
        // beside thin neighbours, so box and joint sizes change abruptly along a path.
        bolt->Segments[bolt->Segments.size() / 2].thickness = 30.0f;
        bolt->CurQuality = quality;
        TDib reference;
        for (int frame = 0; frame < 4; ++frame) {
            bolt->AnimateStep();
            // Set again after the step, so that both renders of this frame use the quality under
            // test. No step lies between them, so they read the same counters and colours.
            bolt->CurQuality = quality;
            ReferenceRender(*bolt, snapshot(), reference, engine);
            bolt->RenderFrame();
            EXPECT_TRUE(SamePixels(work(), reference)) << int(quality) << " frame " << frame;
        }
        EXPECT_FALSE(SamePixels(work(), snapshot()));
    }
}

TEST_F(BoltTest, PresetsPlayAndReplayRedrawsTheLastFrame)
{
    for (const int preset : {1, 2, 3}) {
        auto bolt = NewBolt();
        bolt->ChoosePreset(preset, false, 0, 0, 0);
        ASSERT_NE(bolt->Run, nullptr);
        for (int i = 0; i < 60 && !bolt->StepRun(); ++i) {
        }
        EXPECT_GT(bolt->Run->count, 1) << preset;
        EXPECT_EQ(int32_t(bolt->Paths.size()), bolt->Run->count);
        TDib last;
        last.CopyFrom(work());
        // The record and the frame are copied before the release, and work is put back to the
        // snapshot, so the match below can only come from the replay drawing again.
        const TEffRunRec recorded(*bolt->Run);
        bolt->ReleaseBuffers();
        work().CopyFrom(snapshot());
        auto replay = NewBolt();
        replay->Quality[1] = 0;
        replay->ReplayRecord(&recorded);
        EXPECT_TRUE(SamePixels(work(), last)) << preset;
    }
    auto bolt = NewBolt();
    for (int i = 0; i < 40; ++i)
        bolt->StepRun();
    EXPECT_TRUE(bolt->SetQuality(false, 1, 1));
}

}  // namespace

namespace {

TEST_F(BoltTest, DamagedStoredBoltsBuildBoundedPathsAndDrawWhatTheyCan)
{
    auto bolt = NewBolt();
    bolt->BeginRun(true);
    // Thick, deep and endless: the thinning and the caps still end the path.
    TBoltEvent e{};
    e.kind = 'd';
    e.x = 80;
    e.y = 60;
    e.shape = 4;
    e.thickness = 32767;
    e.depth = 30000;
    e.direction = 1.0f;
    e.digitPhase = 1.0f;
    e.digitStep = 0.0f;
    e.maxLength = 1.0e30f;
    StoreEvent(bolt->Event, e);
    bolt->PlaceStep();
    ASSERT_EQ(bolt->Paths.size(), 1u);
    // With no digit step and a practically endless length, the segment cap has to hold whatever
    // else ends the path.
    EXPECT_LE(bolt->Paths[0].end - bolt->Paths[0].first, BoltEff::kMaxPathSegments);

    // A history record whose derived fields are damaged: appended as it is, drawn without harm.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TEffRunRec record(bolt->Prms, 0);
    e.thicknessF = nan;
    e.direction = nan;
    e.digitStep = nan;
    e.maxLength = nan;
    e.specIndex = nan;
    e.flicker = nan;
    e.colourMode = 3;
    AddEvent(&record, StoreAndReturn(e));
    // The second event keeps the NaN direction, digit step and flicker of the first and adds an
    // almost overflowing thickness, the lowest int16 column and a spectrum index far outside
    // int32. The test asks that the replay finishes and leaves no run open.
    e.thicknessF = 3.0e38f;
    e.x = -32768;
    e.maxLength = 50.0f;
    e.specIndex = -1.0e30f;
    AddEvent(&record, StoreAndReturn(e));
    bolt->ReleaseBuffers();
    auto replay = NewBolt();
    replay->ReplayRecord(&record);
    EXPECT_EQ(replay->Run, nullptr);
}

}  // namespace
