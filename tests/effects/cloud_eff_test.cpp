// The Cloud effect: colours, octaves, the shape array, the presets, the blend and the threads.
#include "effects/cloud_eff.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>
#include <set>

#include "effect_fixture.h"
#include "effects/cloud_shapes.h"
#include "effects/eff_noise.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Tests of the cloud effect, run through its public calls on a 96 by 72 frame. Most tests go the
// same way: BeginRun opens a run, Place or a preset adds events that each get a shape record,
// AnimateStep or RenderFrame draws, and ReleaseBuffers comes last. The results are read from the
// run's events, the shape records, or the work picture, which is compared with the untouched
// snapshot. Where the effect has a fast form, in lanes or on several threads, the test sets it
// against a plain form and asks for identical results.
constexpr int kW = 96;
constexpr int kH = 72;

// Gives each test a fresh frame and the two helpers that place a cloud and look for changed
// pixels.
class CloudTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    // Fills an event from fixed values plus the given geometry and puts it through PlaceStep, as a
    // live placement would go. BeginRun must have been called first, because the event and its
    // shape are added to the current run. Seed, spin and colours are the same in each call, so two
    // clouds placed with equal arguments build equal shapes.
    static void Place(CloudEff& c, int x, int y, int w, int h, int shape = 0, int octaves = 6, int density = 22)
    {
        TCloudEvent e = EventAs<TCloudEvent>(c.Event);
        e.kind = 'd';
        e.fullWidth = 0;
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.width = int16_t(w);
        e.height = int16_t(h);
        e.shape = int16_t(shape);
        e.octaves = int16_t(octaves);
        e.density = int16_t(density);
        e.strength0 = 22;
        e.spin = 4;
        e.drift = 4;
        e.seed = 9;
        e.colour1 = 0xFFFFFF;
        e.colour2 = 0x000000;
        e.swap = 0;
        StoreEvent(c.Event, e);
        c.PlaceStep();
    }

    // Compares the three colour bytes of one pixel in the work picture with the snapshot, so any
    // difference in one channel counts as a change.
    bool Changed(int x, int y) { return std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) != 0; }
};

TEST_F(CloudTest, PresetDrawsMapToTheirColours)
{
    struct Case {
        // The values that the random source hands out, in order. The first selects the colour
        // pair, and the later ones are used up by the pairs that need further draws.
        std::vector<int> draws;
        uint32_t colour1, colour2;
    };
    // In the last case the draws after 16 become colour bytes. 10, 20 and 30 come out as 138, 148
    // and 158 (0x8A, 0x94, 0x9E), each 128 higher, while 1, 2 and 3 are taken as they are and give
    // 0x010203.
    const Case cases[] = {
        {{13}, 0x999999, 0x333333}, {{12}, 0x7992A1, 0x4A4D58}, {{10}, 0x00DEFF, 0x0000E0},
        {{7, 0}, 0x332233, 0x0099FF}, {{9, 1}, 0x442233, 0x0055FF}, {{0, 2}, 0xAAAAAA, 0x888888},
        {{6, 4}, 0xEEEEEE, 0x949494}, {{3, 0}, 0xFFFFFF, 0xDBDBDB}, {{14}, 0x96AAC6, 0x3C1D09},
        {{16, 10, 20, 30, 1, 2, 3}, 0x8A949E, 0x010203},
    };
    for (const Case& c : cases) {
        CloudEff cloud(&engine, nullptr, nullptr);
        cloud.Event.Kind = 'd';
        ScriptRandom(c.draws);
        cloud.PickColours(0, true, false);
        ScriptRandom({});
        const TCloudEvent e = EventAs<TCloudEvent>(cloud.Event);
        EXPECT_EQ(e.colour1, c.colour1) << c.draws[0];
        EXPECT_EQ(e.colour2, c.colour2) << c.draws[0];
    }
}

TEST_F(CloudTest, OctaveCountOutsideFourToTwentyIsSix)
{
    // Builds one cloud with the given octave count and returns its highSum. That sum gains one
    // term per octave, so it shows how many octaves were really used. It is read before
    // ReleaseBuffers, which drops the shape records.
    auto highSum = [&](int octaves) {
        CloudEff cloud(&engine, nullptr, nullptr);
        cloud.BeginRun(true);
        Place(cloud, 48, 36, 40, 30, 0, octaves);
        const float sum = cloud.Shapes()[0].highSum;
        cloud.ReleaseBuffers();
        return sum;
    };
    const float six = highSum(6);
    EXPECT_FLOAT_EQ(highSum(3), six);
    EXPECT_FLOAT_EQ(highSum(21), six);
    EXPECT_FLOAT_EQ(highSum(-5), six);
    // 4 and 20 are the ends of the accepted range, so they must be used as given and not be
    // replaced by six.
    EXPECT_NE(highSum(4), six);
    EXPECT_NE(highSum(20), six);
}

TEST_F(CloudTest, TheThirtyThirdEventGrowsTheArrayToFortyEight)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    EXPECT_EQ(cloud.ShapeCapacity, 32);
    cloud.BeginRun(true);
    for (int i = 0; i < 33; ++i)
        Place(cloud, 10 + i, 36, 12, 10);
    // The array starts with 32 records and the 33rd event makes it grow by half, to 48.
    EXPECT_EQ(cloud.ShapeCapacity, 48);
    EXPECT_EQ(cloud.ShapeCount, 33);
    // Index 32 is the first record in the grown part. Its x is 10 + 32 = 42, which shows that the
    // last event landed there.
    EXPECT_TRUE(cloud.Shapes()[32].Drawable());
    EXPECT_EQ(cloud.Shapes()[32].x, 42);
    cloud.ReleaseBuffers();
    EXPECT_EQ(cloud.ShapeCount, 0);
}

// An array that cannot grow: the records built stay, and nothing more of the run is drawn.
class NoGrowthCloud : public CloudEff {
public:
    using CloudEff::CloudEff;

protected:
    // Refuses each request for more room, so the 33rd event meets a full array of 32.
    bool GrowShapeArray() override { return false; }
};

TEST_F(CloudTest, AnArrayThatCannotGrowKeepsItsRecordsAndStopsDrawing)
{
    NoGrowthCloud cloud(&engine, nullptr, nullptr);
    cloud.BeginRun(true);
    for (int i = 0; i < 32; ++i)
        Place(cloud, 48, 36, 20, 16);
    const float before = cloud.Shapes()[31].highSum;
    Place(cloud, 48, 36, 20, 16);
    EXPECT_EQ(cloud.ShapeCapacity, 32);
    EXPECT_EQ(cloud.ShapeCount, 32);
    // The event is still recorded in the run although it got no shape. From here on the run holds
    // 33 events and the array 32 records, so an event's index may no longer be used as a shape
    // index without a check.
    EXPECT_EQ(cloud.Run->count, 33);
    EXPECT_TRUE(cloud.Shapes()[31].Drawable());
    EXPECT_FLOAT_EQ(cloud.Shapes()[31].highSum, before);
    // The 32 finished records are drawable, yet two frames leave the picture equal to the
    // snapshot: the failed growth stops the drawing of the whole run, not just of the last cloud.
    cloud.AnimateStep();
    cloud.AnimateStep();
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    cloud.ReleaseBuffers();
}

TEST_F(CloudTest, EventsWithoutSizeHaveNoShapeAndDrawNothing)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.BeginRun(true);
    Place(cloud, 48, 36, 0, 30);
    Place(cloud, 48, 36, 30, -4);
    // A zero width or a negative height still takes up a record. This keeps the shape index equal
    // to the event index, and Drawable tells the renderer to pass the record over.
    EXPECT_EQ(cloud.ShapeCount, 2);
    EXPECT_FALSE(cloud.Shapes()[0].Drawable());
    EXPECT_FALSE(cloud.Shapes()[1].Drawable());
    cloud.AnimateStep();
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    cloud.ReleaseBuffers();
}

TEST_F(CloudTest, OnlyPixelsInsideTheEnvelopeChange)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.BeginRun(true);
    Place(cloud, 48, 36, 40, 30);
    cloud.RenderFrame();
    int inside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The record is centred on its event: 48 - 20 = 28 up to but not including 68 across,
            // and 36 - 15 = 21 up to 51 down.
            const bool box = x >= 28 && x < 68 && y >= 21 && y < 51;
            if (!box)
                EXPECT_FALSE(Changed(x, y)) << x << "," << y;
            else
                inside += Changed(x, y);
        }
    // The box has 40 * 30 = 1200 cells. The bound is loose on purpose, as it need only prove that
    // a good part of the cloud was drawn.
    EXPECT_GT(inside, 200);
    // The shape's first row and column have envelope 0.
    EXPECT_FALSE(Changed(40, 21));
    EXPECT_FALSE(Changed(28, 36));
    cloud.ReleaseBuffers();
}

// The render visits only the columns of each row's span: every cell outside it must draw
// nothing, and the span must be no wider than its drawn cells.
TEST_F(CloudTest, RowSpansHoldExactlyTheDrawnCellsOfTheEnvelope)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.BeginRun(true);
    Place(cloud, 48, 36, 40, 30, 0);
    Place(cloud, 48, 36, 44, 28, 1);
    Place(cloud, 48, 36, 36, 60, 2);
    bool narrowed = false;
    for (const int i : {0, 1, 2}) {
        const CloudShape& s = cloud.Shapes()[size_t(i)];
        // The sizes are asserted, not just expected, because the loop below indexes both arrays by
        // row.
        ASSERT_EQ(s.spanFirst.size(), size_t(s.H)) << i;
        ASSERT_EQ(s.spanEnd.size(), size_t(s.H)) << i;
        for (int32_t row = 0; row < s.H; ++row) {
            const float* env = s.envelope.data() + int64_t(row) * s.W;
            const int32_t first = s.spanFirst[size_t(row)], end = s.spanEnd[size_t(row)];
            ASSERT_LE(0, first);
            ASSERT_LE(first, end);
            ASSERT_LE(end, s.W);
            for (int32_t j = 0; j < s.W; ++j) {
                const bool outside = j < first || j >= end;
                // Written as !(env > 0) so that a cell holding a non-number also counts as one
                // that draws nothing.
                EXPECT_TRUE(!outside || !(env[j] > 0.0f)) << i << " row " << row << " col " << j;
            }
            // An empty row has first equal to end. Its ends must not be looked up, since end - 1
            // could be -1.
            if (first < end) {
                EXPECT_GT(env[first], 0.0f);
                EXPECT_GT(env[end - 1], 0.0f);
            }
            // Column 0 has envelope 0 anyway, so a span that starts at 1 proves little. Only a row
            // cut by more than one column on the left and on the right counts.
            narrowed = narrowed || (first > 1 && end < s.W - 1);
        }
    }
    // The mushroom's stem and empty rows are narrower than the record.
    EXPECT_TRUE(narrowed);
    cloud.ReleaseBuffers();
    // Release also empties the arrays inside the records, while the record itself can still be
    // read.
    EXPECT_TRUE(cloud.Shapes()[0].spanFirst.empty());
}

// The row evaluator must give Eval's bits, turned or not, on lattice edges, signed zeros,
// inputs too far out to count, non-numbers and the points of a partial last group.
TEST(CloudNoiseRow, GivesTheBitsOfOnePointAtATime)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // xs and ys are read as pairs by index, so an entry added to one list needs its partner at the
    // same place in the other.
    std::vector<float> xs = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.36602542f, 2.0f - 1e-7f, 255.999f, 256.0f,
                             -1.0e6f, 999999.9f, 1.0e6f, 3.0e7f, nan, inf, -inf, 1e-30f, 17.25f, -3.75f};
    std::vector<float> ys = {0.0f, 0.0f, -0.0f, 1.0f, 0.5f, 0.63397458f, 1.0f, 256.0f, -255.5f,
                             4.0f, 999999.9f, 2.0f, 1.0f, 3.0f, 2.0f, nan, -1e-30f, 17.25f, 12.5f};
    // A fixed start value and unsigned wrap-around give the same points in each run, so a failing
    // index can be found again.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // Keeps the top 24 bits, which a float holds exactly, and divides by 2^24. The result lies
        // from 0 up to but not including 1.
        return float(state >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 4000; ++i) {
        // Three ranges in turn: about -0.9 to 2.1, -90 to 210 and -12000 to 28000, so that points
        // close to the origin and far from it are mixed within one group.
        const float scale = i % 3 == 0 ? 3.0f : i % 3 == 1 ? 300.0f : 40000.0f;
        xs.push_back((next() - 0.3f) * scale);
        ys.push_back((next() - 0.3f) * scale);
    }
    for (const bool turned : {false, true}) {
        TNoiseState options = eff_noise::Seeded(77);
        // The pair -0.6 and 0.8 has length 1 (0.36 + 0.64), so the turn rotates the points without
        // scaling them.
        eff_noise::Turn(options, turned, -0.6f, 0.8f);
        const TSimplexField field(options);
        // There are 19 hand-picked and 4000 generated points. 4019, 3 and 7 are odd, so none of
        // them fills whole groups of lanes, and 3 does not even fill one group of four.
        for (const int32_t n : {int32_t(xs.size()), 3, 7}) {
            const size_t count = static_cast<size_t>(n);
            std::vector<float> value(count), dx(count), dy(count);
            cloud_shapes::NoiseRow(field, xs.data(), ys.data(), n, value.data(), dx.data(), dy.data());
            for (int32_t i = 0; i < n; ++i) {
                float v = 0.0f, ex = 0.0f, ey = 0.0f;
                // The single-point call gets coordinates passed through Input, while NoiseRow was
                // given the raw ones. The row form therefore has to apply the same treatment
                // itself.
                field.Eval(eff_noise::Input(xs[size_t(i)]), eff_noise::Input(ys[size_t(i)]), v, ex, ey);
                // Compares bit patterns because == would take 0 and -0 as equal and would find a
                // non-number unequal to itself.
                ASSERT_EQ(std::bit_cast<uint32_t>(value[size_t(i)]), std::bit_cast<uint32_t>(v)) << turned << " " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(dx[size_t(i)]), std::bit_cast<uint32_t>(ex)) << turned << " " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(dy[size_t(i)]), std::bit_cast<uint32_t>(ey)) << turned << " " << i;
            }
        }
    }
}

TEST_F(CloudTest, WithoutDensityEveryFullyDrawnPixelTakesColourA)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.BeginRun(true);
    Place(cloud, 48, 36, 40, 30, 0, 6, 0);
    cloud.RenderFrame();
    // No texture: K is 0, so the blend never leaves colour A (black); pixels only darken.
    for (int y = 21; y < 51; ++y)
        for (int x = 28; x < 68; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(work().Row(y)[3 * x + c], snapshot().Row(y)[3 * x + c]);
    cloud.ReleaseBuffers();
}

TEST_F(CloudTest, PresetTwoPlacesSixMushroomsLeftRightWithTheFirstColours)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.ChoosePreset(2, true, 0, 0, 0);
    int steps = 0;
    // StepRun returns true once the run is over. The cap of 400 keeps a run that never ends from
    // hanging the test.
    while (!cloud.StepRun() && steps < 400)
        ++steps;
    ASSERT_NE(cloud.Run, nullptr);
    ASSERT_EQ(cloud.Run->count, 6);
    const TCloudEvent first = EventAs<TCloudEvent>(cloud.Run->events[0]);
    for (int i = 0; i < 6; ++i) {
        const TCloudEvent e = EventAs<TCloudEvent>(cloud.Run->events[i]);
        EXPECT_EQ(e.shape, 2);
        // The starts lie 11 frames apart: 0, 11, 22, 33, 44 and 55.
        EXPECT_EQ(e.startFrame, 11 * i);
        EXPECT_EQ(e.colour1, first.colour1);
        EXPECT_EQ(e.colour2, first.colour2);
        EXPECT_EQ(e.x < kW / 2, i % 2 == 0) << i;
        // The spin changes sign with each left and right pair: events 0 and 1 have 8, events 2 and
        // 3 have -8, events 4 and 5 have 8 again.
        EXPECT_EQ(e.spin, (i / 2) % 2 == 0 ? 8 : -8);
    }
    cloud.ReleaseBuffers();
}

TEST_F(CloudTest, PatternThreePlacesThirtyThreeCloudsInEightGroups)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.ChoosePreset(3, false, 0, 0, 0);
    int steps = 0;
    while (!cloud.StepRun() && steps < 400)
        ++steps;
    ASSERT_NE(cloud.Run, nullptr);
    ASSERT_EQ(cloud.Run->count, 33);
    // Events of one group share their start frame, so the number of distinct frames is the number
    // of groups.
    std::set<int> frames;
    for (int i = 0; i < 33; ++i)
        frames.insert(cloud.Run->events[i].StartFrame);
    EXPECT_EQ(frames.size(), 8u);
    // Clouds of one group differ only in their position.
    for (int i = 2; i < 5; ++i) {
        // Event 1 is the reference for events 2 to 4. The width of a cloud here is 96 / 6 = 16.
        TCloudEvent a = EventAs<TCloudEvent>(cloud.Run->events[1]);
        TCloudEvent b = EventAs<TCloudEvent>(cloud.Run->events[i]);
        EXPECT_EQ(a.seed, b.seed);
        EXPECT_EQ(a.width, kW / 6);
        EXPECT_EQ(a.colour1, b.colour1);
    }
    cloud.ReleaseBuffers();
}

TEST_F(CloudTest, PresetOneIsOneFullWidthLayer)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.ChoosePreset(1, false, 0, 0, 0);
    ASSERT_NE(cloud.Run, nullptr);
    // No StepRun is needed: choosing this preset already opens the run and places its one event.
    EXPECT_EQ(cloud.Run->count, 1);
    const TCloudEvent e = EventAs<TCloudEvent>(cloud.Run->events[0]);
    EXPECT_EQ(e.fullWidth, 1);
    // The layer is a tenth wider than the frame: 1.1 * 96 = 105.6, cut to 105.
    EXPECT_EQ(cloud.Shapes()[0].W, int(1.1f * kW));
    cloud.ReleaseBuffers();
}

TEST_F(CloudTest, DeadEventsStopTheFrameCounter)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.BeginRun(true);
    Place(cloud, 48, 36, 40, 30);
    // The strength is changed in the run's own event, because that is the one AnimateStep works
    // on. Event is only the template for the next placement.
    TCloudEvent e = EventAs<TCloudEvent>(cloud.Run->events[0]);
    e.strength = 0.4f;
    StoreEvent(cloud.Run->events[0], e);
    const int16_t frame = cloud.Prms.Frame;
    // One step takes the strength from 0.4 to exactly 0. With its only event dead, the step
    // returns true and leaves the frame number where it was.
    EXPECT_TRUE(cloud.AnimateStep());
    EXPECT_EQ(cloud.Prms.Frame, frame);
    EXPECT_EQ(cloud.Run->events[0].Strength, 0.0f);
    cloud.ReleaseBuffers();
}

TEST_F(CloudTest, SameBytesWithOneAndManyThreads)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.BeginRun(true);
    Place(cloud, 48, 36, 60, 40, 0);
    Place(cloud, 30, 30, 30, 50, 2);
    Place(cloud, 70, 50, 40, 30, 1);
    cloud.AnimateStep();
    cloud.AnimateStep();
    EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), [&] { cloud.RenderFrame(); }));
    // The shape build too.
    auto build = [&] {
        Place(cloud, 40, 40, 50, 40, 2);
        // The lambda returns a copy of the newest record, so the first result stays intact when
        // the second build adds another one.
        return cloud.Shapes()[size_t(cloud.ShapeCount - 1)];
    };
    CloudShape serial;
    {
        // The limit lasts as long as this object, so the inner braces end it before the second
        // build runs with the usual threads.
        platform::TRowThreadLimit one(1);
        serial = build();
    }
    const CloudShape many = build();
    EXPECT_EQ(serial.envelope, many.envelope);
    EXPECT_EQ(serial.octaveSum, many.octaveSum);
    EXPECT_EQ(serial.slopeSum, many.slopeSum);
    EXPECT_EQ(serial.highSum, many.highSum);
    cloud.ReleaseBuffers();
}

// The octave sums of a record, each point's noise taken on its own: six octaves of a dome
// whose width leaves a partial group of lanes, and twelve of a mushroom.
TEST_F(CloudTest, OctaveSumsGiveTheBitsOfOnePointAtATime)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.BeginRun(true);
    Place(cloud, 48, 36, 45, 30, 0, 6, 31);
    Place(cloud, 40, 30, 23, 41, 2, 12, 19);
    for (const int i : {0, 1}) {
        const CloudShape& shape = cloud.Shapes()[size_t(i)];
        const TCloudEvent e = EventAs<TCloudEvent>(cloud.Run->events[i]);
        const TSimplexField field(eff_noise::Seeded(e.seed));
        // One cell per point of the record, row by row, which is the layout of the record's own
        // arrays.
        std::vector<float> octave(size_t(shape.W) * size_t(shape.H), 0.0f), slope(octave.size(), 0.0f);
        float highSum = 0.0f;
        // s scales an octave's height and divides its coordinates, so each octave is lower and
        // finer: 1, 0.44, 0.1936. w weighs the slopes and falls more slowly: 1, 0.6, 0.36.
        float s = 1.0f, w = 1.0f;
        for (int q = 0; q < e.octaves; ++q) {
            float high = -99999.9f;
            for (int32_t y = 0; y < shape.H; ++y)
                for (int32_t x = 0; x < shape.W; ++x) {
                    float value = 0.0f, dx = 0.0f, dy = 0.0f;
                    // The order of the operations matters. Multiplying by fx / s instead would
                    // round differently and could change the last bit.
                    field.Eval(eff_noise::Input(float(x) * shape.fx / s), eff_noise::Input(float(y) * shape.fy / s),
                               value, dx, dy);
                    const size_t at = size_t(y) * size_t(shape.W) + size_t(x);
                    // Octave 0 is left out of both stored sums, but its maximum still goes into
                    // highSum below.
                    if (q >= 1) {
                        octave[at] += value * s;
                        slope[at] += (dx - dy) * w;
                    }
                    high = std::max(high, value * s);
                }
            // Adds up the highest value of each octave. This is not the maximum of the summed
            // field, as the octaves can peak at different points.
            highSum += high;
            s *= 0.44f;
            w *= 0.6f;
        }
        EXPECT_EQ(shape.octaveSum, octave) << i;
        EXPECT_EQ(shape.slopeSum, slope) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(shape.highSum), std::bit_cast<uint32_t>(highSum)) << i;
    }
    cloud.ReleaseBuffers();
}

// The render's lanes against one cell at a time: every shape, record widths that leave partial
// groups of four, records cut by the frame's edges, swapped colours, and frames from strong to
// faded, so that cells are drawn solid, faded into the picture at the edge and left alone.
TEST_F(CloudTest, TheRenderGivesTheBytesOfOneCellAtATime)
{
    MakeFrame(151, 97);
    CloudEff cloud(&engine, nullptr, nullptr);
    cloud.BeginRun(true);
    // The widths 61, 43, 37, 50 and 90 leave 1, 3, 1, 2 and 2 cells over after groups of four. The
    // clouds centred at 5,90 and 148,3 reach past the frame's edges.
    Place(cloud, 40, 40, 61, 45, 0, 6, 30);
    Place(cloud, 110, 60, 43, 70, 2, 5, 17);
    Place(cloud, 5, 90, 37, 29, 1, 8, 38);
    Place(cloud, 148, 3, 50, 33, 0, 4, 22);
    TCloudEvent e = EventAs<TCloudEvent>(cloud.Event);
    e.swap = 1;
    e.colour1 = 0x2080F0;
    e.colour2 = 0xF04010;
    StoreEvent(cloud.Event, e);
    Place(cloud, 75, 50, 90, 41, 0, 6, 26);
    cloud.Factor = 0.97f;
    TDib reference;
    for (int frame = 0; frame < 60; ++frame) {
        cloud.AnimateStep();
        if (frame % 6 != 0)
            continue;
        cloud.RenderFrameCellByCell();
        // Both renderers write to the same work picture, so the first result has to be copied
        // before the second overwrites it.
        reference.CopyFrom(work());
        cloud.RenderFrame();
        ASSERT_TRUE(SamePixels(reference, work())) << "frame " << frame;
    }
    cloud.ReleaseBuffers();
}

TEST_F(CloudTest, StartAtNearTheLastChainPointAddsNothing)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    // With no run open, StartAt begins one itself and places the first chain point.
    cloud.StartAt(48, 36, 'p');
    ASSERT_NE(cloud.Run, nullptr);
    EXPECT_EQ(cloud.Run->count, 1);
    cloud.StartAt(48 + 30, 36 + 30, 'p');  // 42.4 pixels away
    EXPECT_EQ(cloud.Run->count, 1);
    // The limit lies between the two distances tried here, 42.4 and 45.3 pixels.
    cloud.StartAt(48 + 32, 36 + 32, 'p');  // 45.3
    EXPECT_EQ(cloud.Run->count, 2);
    // Only a chain point keeps the next start away, whatever kind is asked for.
    cloud.StartAt(80, 68, 'd');
    EXPECT_EQ(cloud.Run->count, 2);
    // This start is far from the chain point at 80,68 and is accepted. The next one is only a
    // pixel away and is accepted too, because the last event is then of kind d.
    cloud.StartAt(10, 10, 'd');
    cloud.StartAt(11, 10, 'd');
    EXPECT_EQ(cloud.Run->count, 4);
    EXPECT_EQ(cloud.ShapeCount, 4);
    cloud.ReleaseBuffers();
}

TEST_F(CloudTest, FreeRunAndReplayDraw)
{
    CloudEff cloud(&engine, nullptr, nullptr);
    int steps = 0;
    while (!cloud.StepRun() && steps < 400)
        ++steps;
    EXPECT_LT(steps, 400);
    ASSERT_NE(cloud.Run, nullptr);
    // The record is used after the live cloud has released its buffers, so a run must outlive the
    // working memory that drew it.
    const TEffRunRec* run = cloud.Run;
    cloud.ReleaseBuffers();
    CloudEff replay(&engine, nullptr, nullptr);
    // Puts the untouched picture back, so that a difference found below can come only from the
    // replay.
    work().CopyFrom(snapshot());
    replay.ReplayRecord(run);
    EXPECT_FALSE(SamePixels(work(), snapshot()));
}

}  // namespace
