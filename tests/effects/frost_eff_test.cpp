// The Frost effect: the brightness filters and steps of its height field, the patches, the
// mirrored displacement and its tint.
#include "effects/frost_eff.h"

#include <gtest/gtest.h>

#include <set>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "platform/message.h"
#include "platform/parallel_rows.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

constexpr int kW = 64;
constexpr int kH = 48;

// Each test starts from a fresh frame of 64 x 48; a test that needs margins calls MakeFrame again
// with its own rectangle.
class FrostTest : public EffectFixture {
protected:
    void SetUp() override
    {
        MakeFrame(kW, kH);
    }

    std::unique_ptr<FrostEff> NewFrost() { return std::make_unique<FrostEff>(&engine, nullptr, nullptr); }

    // Lays one patch with exactly these settings by writing the event itself and then running
    // PlaceStep on it. The tests call BeginRun first, and afterwards find the patches in
    // Run->events in the order they were placed.
    static void Place(FrostEff& frost, int x, int y, bool whole, int radius, int amp, int filter, int step)
    {
        TFrostEvent e{};
        e.kind = whole ? 'd' : 'p';
        e.wholePicture = whole ? 1 : 0;
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.radius = int16_t(radius);
        e.amplitude = int16_t(amp);
        e.filter = int16_t(filter);
        e.step = int16_t(step);
        StoreEvent(frost.Event, e);
        frost.PlaceStep();
    }
};

TEST(FrostBrightness, FiltersAtTheirThresholds)
{
    struct Case {
        uint8_t b, g, r;
        int16_t filter;
        int32_t expected;
    };
    // Filter 0 gives the mean, (30 + 60 + 90) / 3 = 60, and filter 1 its complement, 255 - 60 =
    // 195. The others give a brightness or 0. The paired rows sit on both sides of a limit, so a
    // test of "at least" in place of "more than" fails: blue 70 is exactly 10 above its mean of 60
    // and gives 0, while 71 passes.
    const Case cases[] = {
        {30, 60, 90, 0, 60},    {30, 60, 90, 1, 195},
        {10, 10, 40, 2, 0},     {10, 10, 41, 2, 41},     // red must pass the mean (20) by more than 20
        {10, 25, 10, 3, 0},     {10, 26, 10, 3, 26},     // green by more than 10 (mean 15)
        {71, 60, 50, 4, 71},    {70, 60, 50, 4, 0},      // blue: mean 60
        {137, 137, 137, 5, 0},  {138, 138, 138, 5, 138}, // only bright pixels
        {117, 117, 117, 6, 117}, {118, 118, 118, 6, 0},  // only dark pixels
        {255, 255, 255, 9, 255},                        // an unknown filter is the plain one
    };
    for (const Case& c : cases) {
        const uint8_t pixel[3] = {c.b, c.g, c.r};
        // A step of 1 leaves the value unrounded, so only the filter is tested here.
        EXPECT_EQ(FrostEff::Posterised(pixel, c.filter, 1), c.expected) << c.filter << " " << int(c.r);
    }
    const uint8_t grey[3] = {77, 77, 77};
    EXPECT_EQ(FrostEff::Posterised(grey, 0, 0), 77);    // step below 1 counts as 1
    EXPECT_EQ(FrostEff::Posterised(grey, 0, -5), 77);
    // Steps round down: 77 / 10 is 7 whole steps, hence 70, where rounding to the nearest would
    // give 80.
    EXPECT_EQ(FrostEff::Posterised(grey, 0, 10), 70);
}

TEST(FrostBrightness, StepOfFiftyGivesSixLevels)
{
    std::set<int32_t> levels;
    for (int v = 0; v < 256; ++v) {
        const uint8_t pixel[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
        levels.insert(FrostEff::Posterised(pixel, 0, 50));
    }
    // Comparing the whole set also rules out stray levels: 249 falls to 200, and 250 to 255 share
    // the short last level.
    EXPECT_EQ(levels, (std::set<int32_t>{0, 50, 100, 150, 200, 250}));
}

TEST_F(FrostTest, WholePictureFrostBreaksThePictureAtItsSteps)
{
    auto frost = NewFrost();
    frost->BeginRun(true);
    // With the tint off, a changed pixel can only come from the displacement.
    frost->Prms.ColourOn = 0;
    Place(*frost, 32, 24, true, 66, 90, 0, 50);
    EXPECT_FALSE(frost->AnimateStep());
    EXPECT_FALSE(SamePixels(work(), snapshot()));

    // A flat picture has no steps and stays as it is.
    effect_test::FillFlat(snapshot(), 90, 90, 90);
    canvas().SnapshotChanged();  // as every writer of the snapshot says
    // Every pixel now has the same height, 90 rounded down to 50, so there is no slope to move a
    // sample.
    EXPECT_FALSE(frost->AnimateStep());
    EXPECT_TRUE(SamePixels(work(), snapshot()));
}

TEST_F(FrostTest, MirrorsWhateverTheEdgeOptionSays)
{
    // A picture inside margins, so that clamping to the clip rectangle and mirroring differ.
    MakeFrame(kW, kH, 6, 5, 40, 30, 0);
    TDib frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        // Both passes must start from the same pixels, or the comparison would also see what the
        // first one drew.
        work().CopyFrom(snapshot());
        auto frost = NewFrost();
        frost->BeginRun(true);
        frost->Prms.ColourOn = 0;
        frost->EdgeX = frost->EdgeY = pass == 1;
        // The amplitude is ten times that of the test above: the edge rule only matters for
        // samples that are thrown out of the clip rectangle.
        Place(*frost, 25, 20, true, 66, 900, 0, 50);
        frost->RenderFrame();
        frames[pass].CopyFrom(work());
    }
    EXPECT_TRUE(SamePixels(frames[0], frames[1]));
    EXPECT_FALSE(SamePixels(frames[0], snapshot()));
}

TEST_F(FrostTest, PatchesFadeAndReplaysLeaveOutWeakOnes)
{
    auto frost = NewFrost();
    frost->BeginRun(true);
    Place(*frost, 20, 20, false, 12, 40, 0, 3);
    Place(*frost, 40, 20, false, 12, 40, 0, 3);
    // The strengths are set by hand after placing, so one step decides both cases: 0.49 must end
    // at exactly 0, while 0.9 must survive the step and still be too weak for a replay.
    frost->Run->events[0].Strength = 0.49f;
    frost->Run->events[1].Strength = 0.9f;
    EXPECT_FALSE(frost->AnimateStep());
    EXPECT_EQ(frost->Run->events[0].Strength, 0.0f);
    EXPECT_GT(frost->Run->events[1].Strength, 0.0f);

    // The run is copied before ReleaseBuffers, so the replay does not depend on what the first
    // effect lets go. The copy also outlives the replay, which is given a pointer to it.
    const TEffRunRec recorded(*frost->Run);
    frost->ReleaseBuffers();
    auto replay = NewFrost();
    replay->ReplayRecord(&recorded);
    // The replay's own record is the newest entry of the history. The cast is unchecked and relies
    // on that.
    const auto* copy = static_cast<const TEffRunRec*>(canvas().Geom().HistoryAt(canvas().Geom().HistoryCount() - 1));
    EXPECT_EQ(copy->count, 0);  // 0.9 is not above 1
}

TEST_F(FrostTest, ColourCyclingStepsThroughAllPresets)
{
    auto frost = NewFrost();
    frost->BeginRun(true);
    frost->Prms.ColourOn = 1;
    frost->Prms.ColourMode = 1;
    frost->Prms.ColourIndex = 0;
    Place(*frost, 32, 24, true, 66, 90, 0, 50);
    std::set<int16_t> seen;
    for (int i = 0; i < 24; ++i) {
        frost->AnimateStep();
        seen.insert(frost->Prms.ColourIndex);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(frost->Prms.Colour[c], engine.colourTriples[size_t(frost->Prms.ColourIndex)][size_t(c)]);
    }
    // There were exactly 24 steps, so 24 different indices mean that no step repeated a preset or
    // stood still.
    EXPECT_EQ(seen.size(), 24u);
}

TEST_F(FrostTest, OneAndManyThreadsGiveTheSameBytes)
{
    for (const bool fine : {false, true}) {
        TDib frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            // The limit lives to the end of the pass and so covers the render: one thread first,
            // then up to eight.
            platform::TRowThreadLimit limit(pass == 0 ? 1 : 8);
            work().CopyFrom(snapshot());
            auto frost = NewFrost();
            frost->BeginRun(true);
            frost->Prms.ColourOn = 1;
            frost->Prms.Colour[0] = 1;
            frost->Prms.Colour[1] = 2;
            frost->Prms.Colour[2] = 3;
            // The whole-picture patch overlaps both small ones, and the last reaches past the
            // right and bottom edges (50 + 20 > 64, 40 + 20 > 48). Each has its own filter and
            // step.
            Place(*frost, 32, 24, true, 66, 30, 1, 7);
            Place(*frost, 20, 15, false, 14, 25, 2, 3);
            Place(*frost, 50, 40, false, 20, -25, 5, 11);
            if (fine)
                frost->RenderFine();
            else
                frost->RenderFrame();
            frames[pass].CopyFrom(work());
        }
        EXPECT_TRUE(SamePixels(frames[0], frames[1])) << "fine " << fine;
        // Two untouched frames would also be equal, so the render must have changed something.
        EXPECT_FALSE(SamePixels(frames[0], snapshot()));
    }
}

TEST_F(FrostTest, FailedFieldShowsTheMessageAndLeavesTheSnapshot)
{
    auto frost = NewFrost();
    frost->BeginRun(true);
    Place(*frost, 32, 24, true, 66, 90, 0, 50);
    // The limit is lowered only after placing, so it is AnimateStep that meets it; the picture's
    // 64 x 48 = 3072 pixels are far beyond 100 cells.
    frost->MaxHeightCells = 100;
    // The return value does not tell of the failure; only the queued message does.
    EXPECT_FALSE(frost->AnimateStep());
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    const auto messages = engine.ctx->messages.Take();
    // This has to stop the test on a wrong count, because the next line reads the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Frost memory alloc failure!");
}

TEST_F(FrostTest, PresetsAndFreeRunsPlayToTheirEnd)
{
    for (const int preset : {1, 2, 3}) {
        auto frost = NewFrost();
        frost->ChoosePreset(preset, false, 0, 0, 0);
        ASSERT_NE(frost->Run, nullptr) << preset;
        int calls = 0;
        while (!frost->StepRun())
            ASSERT_LT(++calls, 400) << preset;
        EXPECT_GT(frost->Run->count, 1) << preset;
        if (preset == 2) {
            const TFrostEvent e = EventAs<TFrostEvent>(frost->Run->events[0]);
            EXPECT_EQ(e.step, 50);
            EXPECT_EQ(e.wholePicture, 1);
        }
        frost->ReleaseBuffers();
    }
    // Neither BeginRun nor ChoosePreset is called here, so StepRun has to start the free run by
    // itself.
    auto frost = NewFrost();
    int calls = 0;
    while (!frost->StepRun())
        ASSERT_LT(++calls, 400);
    // The quality is changed after the run has ended, and the call must still succeed.
    EXPECT_TRUE(frost->SetQuality(false, 1, 1));
    EXPECT_EQ(frost->LastQuality, 2);
}

}  // namespace
