// The Crater effect and its rocks: rim profiles, the mode table, the throw count, identical rocks
// for identical seeds, the flight's length, the rock cap, the stamp at the frame's edges, threads
// and the replay of a whole run.
#include "effects/crater_eff.h"

#include <gtest/gtest.h>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "engine/dib.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Tests of the crater effect and the rocks it throws, on a 200 by 160 frame. A placed event gets a
// shape record with the same index; AnimateStep then stamps the crater into the work picture once,
// throws rocks as its life allows and moves them until they land as stones. Some tests check the
// rim profile and the rock helpers directly, and others follow the record from frame to frame. The
// rest compare whole pictures: clipped against plain stamps, one thread against many, and a live
// run against its replay.
constexpr int kW = 200;
constexpr int kH = 160;

class CraterTest : public EffectFixture {
protected:
    void SetUp() override { MakeFrame(kW, kH); }

    std::unique_ptr<CraterEff> NewCrater() { return std::make_unique<CraterEff>(&engine, nullptr, nullptr); }

    // Builds a whole event from fixed values and places it, which needs a run opened by BeginRun.
    // life10 is the life in tenths, so 8 means 0.8 rocks in the first frame, and ejecta 0 turns
    // the throwing off. Mode 0 selects fill mode 3; any other mode is used for the bowl, the rim
    // and the fill alike.
    static void Place(CraterEff& crater, int x, int y, int size, uint8_t seed, int16_t life10, uint8_t ejecta,
                      uint8_t mode = 0)
    {
        TCraterEvent e{};
        e.kind = 'd';
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.size = int16_t(size);
        e.shape = 0;
        e.bumps = 11;
        e.strength100 = 22;
        e.life10 = life10;
        e.seed = seed;
        e.bowlTurn = 40;
        e.rimTurn = 90;
        e.innerMode = mode;
        e.rimMode = mode;
        e.fillMode = mode == 0 ? 3 : mode;
        e.ejecta = ejecta;
        e.rimColour = 0x11222E;
        e.fillColour = 0x2266AA;
        StoreEvent(crater.Event, e);
        crater.PlaceStep();
    }
};

TEST(CraterProfile, RimProfileBoundaries)
{
    const float R2 = 30.0f;
    // The profile takes the distance from the centre and the rim radius. Shape 0 rises from -1 at
    // the centre through 0 at two thirds of the radius to 1 at the rim.
    EXPECT_NEAR(CraterEff::RimProfile(0, 0.0f, R2), -1.0f, 1e-6);
    EXPECT_NEAR(CraterEff::RimProfile(0, 0.666f * R2, R2), 0.0f, 1e-5);
    // Beyond two thirds the fraction (R2 - (d - a)) / (R2 - a) runs from 3 down to 2 at the rim.
    EXPECT_NEAR(CraterEff::RimProfile(0, R2, R2), 1.0f, 1e-4);
    EXPECT_NEAR(CraterEff::RimProfile(1, 0.0f, R2), 0.0f, 1e-6);
    EXPECT_NEAR(CraterEff::RimProfile(2, 0.0f, R2), -1.0f, 1e-6);
    // Shape 2 crosses 0 halfway out, while shape 3 runs the other way, from 1 at the centre down
    // to 0 at the rim.
    EXPECT_NEAR(CraterEff::RimProfile(2, R2 / 2.0f, R2), 0.0f, 1e-5);
    EXPECT_NEAR(CraterEff::RimProfile(2, R2, R2), 1.0f, 1e-5);
    EXPECT_NEAR(CraterEff::RimProfile(3, 0.0f, R2), 1.0f, 1e-6);
    EXPECT_NEAR(CraterEff::RimProfile(3, R2, R2), 0.0f, 1e-5);
    EXPECT_NEAR(CraterEff::RimProfile(7, 0.0f, R2), -1.0f, 1e-6);  // any other shape is shape 0
}

TEST_F(CraterTest, FillModesColourTheStones)
{
    struct Case {
        uint8_t mode;
        uint8_t b, g, r;
    };
    // The expected bytes follow from the two colours set in Place. Mode 0 gives the fill colour
    // 0x2266AA unchanged, with blue in the high byte, and mode 5 gives the rim colour 0x11222E,
    // which is 17, 34, 46.
    for (const Case c : {Case{3, 34, 170, 221}, Case{4, 17, 17, 170}, Case{5, 17, 34, 46}, Case{0, 0x22, 0x66, 0xAA}}) {
        auto crater = NewCrater();
        crater->BeginRun(true);
        Place(*crater, 100, 80, 40, 5, 8, 1, 0);
        // Takes the first placement back by clearing the record and both counts. The changed event
        // then lands in slot 0 again, and event and shape keep the same index.
        crater->Shapes[0] = CraterShape{};
        crater->ShapeCount = 0;
        crater->Run->count = 0;
        TCraterEvent e = EventAs<TCraterEvent>(crater->Event);
        e.fillMode = c.mode;
        StoreEvent(crater->Event, e);
        crater->PlaceStep();
        // Makes rock number 0 straight from the event and the shape, so no frame has to be
        // animated to see its colour.
        const CraterRock rock = CraterEff::MakeRock(0, EventAs<TCraterEvent>(crater->Run->events[0]), crater->Shapes[0]);
        EXPECT_EQ(rock.colour[0], c.b) << int(c.mode);
        EXPECT_EQ(rock.colour[1], c.g) << int(c.mode);
        EXPECT_EQ(rock.colour[2], c.r) << int(c.mode);
        crater->ReleaseBuffers();
    }
}

TEST_F(CraterTest, ThrowsTheWholeRocksOfItsLife)
{
    auto crater = NewCrater();
    crater->BeginRun(true);
    // The numbers below hold only for this factor, so a changed default stops the test here.
    ASSERT_FLOAT_EQ(crater->Factor, 0.96f);
    Place(*crater, 100, 80, 40, 5, 8, 1);
    crater->AnimateStep();
    EXPECT_EQ(crater->Shapes[0].rockCount, 0);
    // The first frame adds the life of 0.8, which is less than one whole rock, so nothing is
    // thrown and the fraction is kept.
    EXPECT_NEAR(crater->Shapes[0].spawnFraction, 0.8f, 1e-6);
    crater->AnimateStep();
    EXPECT_EQ(crater->Shapes[0].rockCount, 1);
    // The life has shrunk to 0.8 * 0.96 = 0.768. Together with the 0.8 kept that is 1.568: one
    // rock is thrown and 0.568 is carried on.
    EXPECT_NEAR(crater->Shapes[0].spawnFraction, 0.568f, 1e-5);
    crater->ReleaseBuffers();
}

TEST_F(CraterTest, WithoutEjectaItThrowsNothingAndEnds)
{
    auto crater = NewCrater();
    crater->BeginRun(true);
    Place(*crater, 100, 80, 40, 5, 1, 0);
    int frames = 0;
    // The state leaves 0 when the crater's life is used up. The limit of 200 frames ends the loop
    // if that never happens.
    while (crater->Shapes[0].state < 1 && ++frames < 200)
        crater->AnimateStep();
    EXPECT_EQ(crater->Shapes[0].rockCount, 0);
    // State 2 is reached one step later, once the crater has nothing left in flight.
    crater->AnimateStep();
    EXPECT_EQ(crater->Shapes[0].state, 2);
    crater->ReleaseBuffers();
}

TEST_F(CraterTest, SameSeedsThrowTheSameRocks)
{
    auto crater = NewCrater();
    crater->BeginRun(true);
    Place(*crater, 60, 60, 40, 99, 30, 1);
    Place(*crater, 140, 100, 40, 99, 30, 1);
    for (int i = 0; i < 6; ++i)
        crater->AnimateStep();
    const CraterShape& a = crater->Shapes[0];
    const CraterShape& b = crater->Shapes[1];
    ASSERT_GT(a.rockCount, 0);
    ASSERT_EQ(a.rockCount, b.rockCount);
    for (uint16_t i = 0; i < a.rockCount; ++i) {
        // The two craters stand at different places, yet the end points must be equal. Rock
        // positions are therefore relative to the crater's centre, and the random values depend on
        // the event's seed and not on where it lies.
        EXPECT_EQ(a.rocks[i].endX, b.rocks[i].endX);
        EXPECT_EQ(a.rocks[i].endY, b.rocks[i].endY);
        EXPECT_EQ(a.rocks[i].controlX10, b.rocks[i].controlX10);
        EXPECT_EQ(a.rocks[i].steps, b.rocks[i].steps);
        EXPECT_EQ(a.rocks[i].radius, b.rocks[i].radius);
    }
    crater->ReleaseBuffers();
}

TEST_F(CraterTest, ARockOfNStepsLandsInItsNthFrame)
{
    auto crater = NewCrater();
    crater->BeginRun(true);
    Place(*crater, 100, 80, 40, 17, 10, 1);
    crater->AnimateStep();  // stamps, throws one rock and flies it once
    ASSERT_EQ(crater->Shapes[0].rockCount, 1);
    // A copy, because the steps below go on changing the rock in the array.
    const CraterRock first = crater->Shapes[0].rocks[0];
    ASSERT_GE(first.steps, 2);
    // No more rocks: the crater's life ends here.
    crater->Shapes[0].life = 0.0f;
    crater->Shapes[0].spawnFraction = 0.0f;
    // Starts at 1 because the frame that threw the rock has already moved it once.
    int frame = 1;
    while (!crater->Shapes[0].rocks[0].landed && frame < 1000) {
        crater->AnimateStep();
        ++frame;
    }
    EXPECT_EQ(frame, first.steps);
    // The last step must land on the end point exactly, without a rounding remainder from the
    // curve.
    EXPECT_EQ(crater->Shapes[0].rocks[0].curX, first.endX);
    EXPECT_EQ(crater->Shapes[0].rocks[0].curY, first.endY);
    crater->ReleaseBuffers();
}

TEST_F(CraterTest, TheRockCountNeverWraps)
{
    CraterShape s;
    s.rocks.resize(4);
    // The count is set to the limit while the array holds only 4 rocks. AddRock has to refuse on
    // the count alone, before it touches the array.
    s.rockCount = CraterEff::kMaxRocks;
    EXPECT_FALSE(CraterEff::AddRock(s, CraterRock{}));
    EXPECT_EQ(s.rockCount, CraterEff::kMaxRocks);
    // Count and array size are now equal, so the array has to grow before the fifth rock can be
    // stored.
    s.rockCount = 4;
    EXPECT_TRUE(CraterEff::AddRock(s, CraterRock{}));
    EXPECT_EQ(s.rockCount, 5);
    EXPECT_GE(s.rocks.size(), 5u);
}

TEST_F(CraterTest, StampAtTheFrameEdgesStaysInside)
{
    // Two opposite corners, a centre 30 pixels left of the frame and one 20 pixels below it. With
    // size 50 parts of the squares around them lie outside the picture.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kW - 1, kH - 1}, std::pair{-30, 80}, std::pair{100, kH + 20}}) {
        auto crater = NewCrater();
        crater->BeginRun(true);
        Place(*crater, x, y, 50, 3, 20, 1, 1);
        for (int i = 0; i < 10; ++i)
            crater->AnimateStep();
        // A crater counts as stamped even when its centre lies outside the frame, so it is not
        // tried again in each frame.
        EXPECT_EQ(crater->Shapes[0].stamped, 1);
        crater->ReleaseBuffers();
    }
}

TEST_F(CraterTest, StampedOnceAndQualityMovesOnlyTheRocks)
{
    auto crater = NewCrater();
    crater->BeginRun(true);
    // With no life and no ejecta there are no rocks, so the picture holds nothing but the stamp.
    Place(*crater, 100, 80, 40, 5, 0, 0);
    crater->AnimateStep();
    TDib stamped;
    stamped.CopyFrom(work());
    EXPECT_FALSE(SamePixels(stamped, snapshot()));
    // A crater is stamped once: later renders and a quality render draw nothing more of it.
    crater->AnimateStep();
    EXPECT_TRUE(crater->SetQuality(false, 1, 1));
    EXPECT_TRUE(SamePixels(stamped, work()));
    crater->ReleaseBuffers();
}

// The crater's and its stones' stamps work out only the pixels within their reach; every pixel
// beyond it must come out as the whole square's plain form leaves it, for every shape, strengths whose outlines swing
// past the rim, tiny craters, craters at and beyond the picture's edges and pictures with margins.
TEST_F(CraterTest, StampWithinItsReachGivesTheWholeSquaresBytes)
{
    // One crater together with the picture rectangle inside the frame and the flag that MakeFrame
    // takes for the effects area.
    struct TCase {
        int16_t shape, size, strength100, x, y;
        int left, top, picW, picH;
        uint8_t effectsArea;
    };
    const TCase cases[] = {
        {0, 40, 22, 100, 80, 0, 0, kW, kH, 1},     {1, 40, 22, 100, 80, 0, 0, kW, kH, 1},
        {2, 55, 33, 60, 70, 0, 0, kW, kH, 1},      {3, 30, 11, 140, 90, 0, 0, kW, kH, 1},
        {0, 45, 400, 100, 80, 0, 0, kW, kH, 1},    {2, 45, -350, 100, 80, 0, 0, kW, kH, 1},
        {1, 0, 22, 100, 80, 0, 0, kW, kH, 1},      {3, 1, 90, 5, 5, 0, 0, kW, kH, 1},
        {0, 50, 22, 0, 0, 0, 0, kW, kH, 1},        {2, 60, 50, -30, 150, 0, 0, kW, kH, 1},
        {0, 40, 22, 30, 30, 20, 15, 150, 120, 1},  {3, 50, -120, 160, 120, 20, 15, 150, 120, 1},
        {1, 45, 60, 100, 80, 20, 15, 150, 120, 0}, {2, 35, 22, 10, 140, 30, 10, 120, 130, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " size " << c.size << " strength "
                                        << c.strength100 << " at " << c.x << "," << c.y << " picture "
                                        << c.left << "," << c.top << " area " << int(c.effectsArea));
        std::vector<std::unique_ptr<TDib>> results;
        for (const bool whole : {true, false}) {
            // Each pass starts from a newly made frame, as stamps are drawn onto the work picture
            // and the second pass would otherwise start from the first one's result.
            MakeFrame(kW, kH, c.left, c.top, c.picW, c.picH, c.effectsArea);
            CraterEff crater(&engine, nullptr, nullptr);
            // True selects the plain form that works through the whole square, and false the form
            // limited to the stamp's reach.
            crater.StampWholeSquare = whole;
            crater.BeginRun(true);
            TCraterEvent e{};
            e.kind = 'd';
            e.x = c.x;
            e.y = c.y;
            e.size = c.size;
            e.shape = c.shape;
            e.bumps = 13;
            e.strength100 = c.strength100;
            e.seed = 77;
            e.bowlTurn = 40;
            e.rimTurn = 200;
            // The modes follow the shape, so shapes 0 to 3 also run through inner modes 1 to 4 and
            // rim modes 2 to 5.
            e.innerMode = uint8_t(c.shape + 1);
            e.rimMode = uint8_t(c.shape + 2);
            e.fillMode = 1;
            e.life10 = 20;
            e.ejecta = 1;
            StoreEvent(crater.Event, e);
            crater.PlaceStep();
            // Long enough for the first rocks to land as stones.
            for (int i = 0; i < 30; ++i)
                crater.AnimateStep();
            // These three checks make sure that the comparison covers both a crater and at least
            // one landed stone.
            ASSERT_EQ(crater.Shapes[0].stamped, 1);
            ASSERT_GT(crater.Shapes[0].rockCount, 0);
            ASSERT_TRUE(crater.Shapes[0].rocks[0].landed);
            crater.ReleaseBuffers();
            results.push_back(std::make_unique<TDib>());
            ASSERT_TRUE(results.back()->CopyFrom(work()));
        }
        // The craters of size 0 and 1 may leave next to nothing, so a visible change is asked for
        // only from size 30 up.
        if (c.size >= 30) {
            EXPECT_FALSE(SamePixels(*results[0], snapshot()));
        }
        EXPECT_TRUE(SamePixels(*results[0], *results[1]));
    }
}

TEST_F(CraterTest, SameBytesWithOneAndManyThreads)
{
    // The whole run is repeated for each thread count, from BeginRun to release. A crater is
    // stamped only once, so rendering an existing run again would not exercise the stamping.
    auto make = [&] {
        auto crater = NewCrater();
        crater->BeginRun(true);
        Place(*crater, 70, 60, 45, 21, 20, 1, 1);
        Place(*crater, 130, 100, 35, 200, 20, 1, 5);
        for (int i = 0; i < 8; ++i)
            crater->AnimateStep();
        crater->ReleaseBuffers();
    };
    EXPECT_TRUE(effect_test::SameWithOneAndManyThreads(work(), make));
}

TEST_F(CraterTest, ReplayGivesTheLiveRunsFinalFrame)
{
    SeedRandom(5);
    auto live = NewCrater();
    live->PresetRun = true;
    live->Preset = 1;
    while (!live->StepRun()) {
    }
    live->SetQuality(false, 1, 1);
    // The record must stay valid after ReleaseBuffers, because the replay below reads it.
    const TEffRunRec* record = live->Run;
    ASSERT_NE(record, nullptr);
    EXPECT_GT(record->count, 0);
    live->ReleaseBuffers();
    TDib liveFrame;
    liveFrame.CopyFrom(work());
    // Clears the live run's craters from the picture. Without this the replay would stamp on top
    // of them and the comparison would mean nothing.
    work().CopyFrom(snapshot());
    auto replay = NewCrater();
    replay->ReplayRecord(record);
    EXPECT_TRUE(SamePixels(liveFrame, work()));
}

TEST_F(CraterTest, PatternTwoPlacesCentreCratersEvery44Frames)
{
    SeedRandom(3);
    auto crater = NewCrater();
    crater->PresetRun = true;
    crater->Preset = 2;
    while (!crater->StepRun()) {
    }
    ASSERT_GT(crater->Run->count, 0);
    for (int32_t i = 0; i < crater->Run->count; ++i) {
        const TCraterEvent e = EventAs<TCraterEvent>(crater->Run->events[i]);
        EXPECT_EQ(e.x, kW / 2);
        EXPECT_EQ(e.y, kH / 2);
        EXPECT_EQ(e.shape, 3);
        // The size is a third of the shorter side: 160 / 3 = 53.
        EXPECT_EQ(e.size, std::min(kW, kH) / 3);
        // No crater starts in the last 22 frames of the run.
        EXPECT_LT(e.startFrame, crater->EndFrame - 22);
        // The first is placed on the frame after the set-up, the others every 44 frames from 0.
        if (i > 1) {
            EXPECT_EQ(e.startFrame - crater->Run->events[i - 1].StartFrame, 44);
        }
    }
    crater->ReleaseBuffers();
}

}  // namespace
