// The choice of the next action: the action counters and the weighted draw.
#include <algorithm>

#include "effects/eff_factory.h"
#include "engine/history.h"
#include "engine/random.h"
#include "saver_fixture.h"

namespace {

using saver_test::SaverFixture;

// Drives the choice of the next action with known weights and scripted random values, then checks
// which code comes out and how the run's counters move. WeighOnly rewrites the engine's weights,
// and tests that need one exact outcome queue their draws with ScriptRandom before calling
// DrawWeightedCode. Later tests go on to creating the tool or effect for a code, and to
// NextAction, FrameTick and ToggleRun, where a draw leads to a counted action. The scripted values
// outlive a single call, so TearDown empties them before the base fixture is taken down.
class NextActionTest : public SaverFixture {
protected:
    // Keeps weightTotal equal to the sum of the weights, which the draw relies on. List each code
    // once: a repeat would overwrite its weight but still add to the total. A failed assertion
    // leaves this helper, not the calling test.
    void WeighOnly(std::initializer_list<std::pair<int32_t, int32_t>> codeWeights)
    {
        TQuoEngine& e = Run().Engine();
        std::fill(e.weights.begin(), e.weights.end(), 0);
        e.weightTotal = 0;
        for (auto [code, weight] : codeWeights) {
            const int index = e.CodeIndex(code);
            ASSERT_GE(index, 0) << code;
            e.weights[size_t(index)] = weight;
            e.weightTotal += weight;
        }
    }

    void AddRecords(int n)
    {
        for (int i = 0; i < n; ++i)
            AddHistory(*Run().Engine().canvas, nullptr, 8000);
    }

    void TearDown() override
    {
        ScriptRandom({});
        SaverFixture::TearDown();
    }
};

TEST_F(NextActionTest, OnlyWeightedCodeIsDrawn)
{
    WeighOnly({{1010, 0}, {1020, 2}});
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Run().DrawWeightedCode(), 1020);
}

TEST_F(NextActionTest, DrawWalksTheRunningSum)
{
    // The four units of weight are shared out in code order: 0 falls to 1010, 1 and 2 to 1020, and
    // 3 to 2606.
    WeighOnly({{1010, 1}, {1020, 2}, {2606, 1}});
    ScriptRandom({0, 1, 2, 3});
    EXPECT_EQ(Run().DrawWeightedCode(), 1010);
    EXPECT_EQ(Run().DrawWeightedCode(), 1020);
    EXPECT_EQ(Run().DrawWeightedCode(), 1020);
    EXPECT_EQ(Run().DrawWeightedCode(), 2606);
}

TEST_F(NextActionTest, WipeIsLeftOutWhileTheHistoryIsShort)
{
    WeighOnly({{1010, 1}, {1880, 1}});
    AddRecords(3);
    // With 1880 left out, 1010 holds all the remaining weight, so each of these values must end on
    // it.
    ScriptRandom({0, 1, 5});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Run().DrawWeightedCode(), 1010);
    // The draw leaves the engine's weights as they were.
    TQuoEngine& e = Run().Engine();
    EXPECT_EQ(e.weights[size_t(e.CodeIndex(1880))], 1);
    EXPECT_EQ(e.weightTotal, 2);

    // The fourth added record lets 1880 back in. The total is now 2, and a draw of 1 passes 1010's
    // single unit and lands on 1880.
    AddRecords(1);
    ScriptRandom({1});
    EXPECT_EQ(Run().DrawWeightedCode(), 1880);
}

TEST_F(NextActionTest, WipeAloneOnAFreshPictureGivesTheFirstCode)
{
    // Leaving out the one weighted code leaves nothing to draw from, so the result falls back to
    // the first code in the table, even though its weight is zero here.
    WeighOnly({{1880, 3}});
    EXPECT_EQ(Run().DrawWeightedCode(), Run().Engine().codes[0]);
    EXPECT_EQ(Run().Engine().weightTotal, 3);
}

TEST_F(NextActionTest, UnknownCodeMakesNeitherToolNorEffect)
{
    Run().CreateToolOrEffect(4242, false);
    EXPECT_EQ(Run().CurrentTool(), nullptr);
    EXPECT_EQ(Run().CurrentEffect(), nullptr);
    EXPECT_EQ(Run().lastCode, 4242);
}

// A drawn code whose class this build lacks must not stall the run: the next tick moves on.
TEST_F(NextActionTest, CodeWithoutAClassDoesNotStallTheRun)
{
    MakePicture("a.bmp", 64, 48);
    Run().Config().galleryPaths = {folder.path().toStdString() + "/a.bmp"};
    ShowAndStart();
    // A code no class makes (a damaged stored Sequon or script can name one).
    constexpr int32_t kNoClass = 2999;
    // Guards the premise: if a class were ever added for this number, the test would no longer
    // exercise the missing-class path.
    ASSERT_EQ(MakeEffect(&Run().Engine(), nullptr, nullptr, kNoClass), nullptr);
    Run().PickToolOrEffect(kNoClass, false, false);
    EXPECT_EQ(Run().CurrentEffect(), nullptr);
    EXPECT_EQ(Run().inProgress, 0);
    const int32_t actionsBefore = Run().actionsOnPicture;
    WeighOnly({{1140, 1}});
    Run().FrameTick();
    EXPECT_NE(Run().CurrentTool(), nullptr);
    EXPECT_EQ(Run().lastCode, 1140);
    EXPECT_GT(Run().actionsOnPicture, actionsBefore);
}

TEST_F(NextActionTest, SameCodeKeepsTheEffectAnotherReplacesIt)
{
    Run().CreateToolOrEffect(2020, false);
    TQuoEff* first = Run().CurrentEffect();
    ASSERT_NE(first, nullptr);
    // Asking for the code already in use must hand back the same object, and ReleaseCurrent with
    // these flags must leave it in place. A different code drops it, even one that makes nothing
    // itself.
    Run().CreateToolOrEffect(2020, false);
    EXPECT_EQ(Run().CurrentEffect(), first);
    Run().ReleaseCurrent(false, false, false);
    EXPECT_EQ(Run().CurrentEffect(), first);
    Run().CreateToolOrEffect(4242, false);
    EXPECT_EQ(Run().CurrentEffect(), nullptr);
}

// Counts actions as the window does: a new picture after 24, a revert after 8 since the last.
TEST_F(NextActionTest, CountersBringNewPicturesAndReverts)
{
    Run().Config().galleryPaths = {MakePicture("a.bmp", 40, 30)};
    Run().Config().opts.actionsPerImage = 24;
    Run().Config().opts.actionsPerRevert = 8;
    WeighOnly({{2020, 1}});  // effects are never repeated, so every action counts
    Run().actionsPerPicture = 24;
    Run().actionsBeforeRevert = 8;
    // Starts at the limit, so the very first call has to bring a new picture.
    Run().actionsOnPicture = 24;
    Run().actionsSinceRevert = 0;
    Run().pictureIndex = TQuoRun::kBeginAtFirst;
    Run().windowWidth = 40;
    Run().windowHeight = 30;

    int on = 24, since = 0, pictures = 0, reverts = 0;
    int seenPictures = 0, seenReverts = 0;
    for (int call = 1; call <= 60; ++call) {
        const int32_t counter = Run().Engine().canvas->Geom().pictureCounter;
        // The picture limit is tested first because both limits can fall due together. Before call
        // 25, on is 24 and since is 8: that gives a picture and no revert, and both counts
        // restart.
        if (on >= 24) {
            on = since = 0;
            ++pictures;
        } else if (since >= 8) {
            since = 0;
            ++reverts;
        }
        ++on;
        ++since;
        Run().NextAction();
        // The picture counter moves for new pictures and reverts alike. Only a new picture
        // restarts actionsOnPicture, so a value of 1 after the action tells the two apart.
        if (Run().Engine().canvas->Geom().pictureCounter != counter) {
            if (Run().actionsOnPicture == 1)
                ++seenPictures;
            else
                ++seenReverts;
        }
        ASSERT_EQ(Run().actionsOnPicture, on) << "call " << call;
        ASSERT_EQ(Run().actionsSinceRevert, since) << "call " << call;
        EXPECT_EQ(Run().lastKind, 'e');
    }
    EXPECT_EQ(pictures, 3);  // calls 1, 25 and 49
    EXPECT_EQ(reverts, 5);   // calls 9, 17, 33, 41 and 57
    EXPECT_EQ(seenPictures, pictures);
    EXPECT_EQ(seenReverts, reverts);
}

TEST_F(NextActionTest, FirstActionOfARunLoadsAPicture)
{
    Run().Config().galleryPaths = {MakePicture("a.bmp", 40, 30)};
    WeighOnly({{2020, 1}});
    // Starting the run performs its first action at once, without waiting for a frame tick: the
    // picture is loaded and one action is already counted.
    Run().ToggleRun();
    EXPECT_EQ(Run().Engine().runActive, 1);
    ASSERT_TRUE(Run().Engine().canvas->source);
    EXPECT_EQ(Run().actionsOnPicture, 1);
    EXPECT_EQ(Run().pictureIndex, 0);
    EXPECT_TRUE(Run().FrameTimerActive());
    Run().ToggleRun();
    EXPECT_EQ(Run().Engine().runActive, 0);
    EXPECT_FALSE(Run().FrameTimerActive());
}

}  // namespace
