// The choice of the next action: the action counters and the weighted draw.
#include <algorithm>

#include "effects/eff_factory.h"
#include "engine/history.h"
#include "engine/random.h"
#include "saver_fixture.h"

namespace {

using saver_test::SaverFixture;

class NextActionTest : public SaverFixture {
protected:
    void WeighOnly(std::initializer_list<std::pair<int32_t, int32_t>> codeWeights)
    {
        TQuoEngine& e = window->Run().Engine();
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
            AddHistory(*window->Run().Engine().canvas, nullptr, 8000);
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
        EXPECT_EQ(window->Run().DrawWeightedCode(), 1020);
}

TEST_F(NextActionTest, DrawWalksTheRunningSum)
{
    WeighOnly({{1010, 1}, {1020, 2}, {2606, 1}});
    ScriptRandom({0, 1, 2, 3});
    EXPECT_EQ(window->Run().DrawWeightedCode(), 1010);
    EXPECT_EQ(window->Run().DrawWeightedCode(), 1020);
    EXPECT_EQ(window->Run().DrawWeightedCode(), 1020);
    EXPECT_EQ(window->Run().DrawWeightedCode(), 2606);
}

TEST_F(NextActionTest, WipeIsLeftOutWhileTheHistoryIsShort)
{
    WeighOnly({{1010, 1}, {1880, 1}});
    AddRecords(3);
    ScriptRandom({0, 1, 5});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(window->Run().DrawWeightedCode(), 1010);
    // The weight taken out is put back.
    TQuoEngine& e = window->Run().Engine();
    EXPECT_EQ(e.weights[size_t(e.CodeIndex(1880))], 1);
    EXPECT_EQ(e.weightTotal, 2);

    AddRecords(1);
    ScriptRandom({1});
    EXPECT_EQ(window->Run().DrawWeightedCode(), 1880);
}

TEST_F(NextActionTest, WipeAloneOnAFreshPictureGivesTheFirstCode)
{
    WeighOnly({{1880, 3}});
    EXPECT_EQ(window->Run().DrawWeightedCode(), window->Run().Engine().codes[0]);
    EXPECT_EQ(window->Run().Engine().weightTotal, 3);
}

TEST_F(NextActionTest, UnknownCodeMakesNeitherToolNorEffect)
{
    window->Run().CreateToolOrEffect(4242, false);
    EXPECT_EQ(window->Run().CurrentTool(), nullptr);
    EXPECT_EQ(window->Run().CurrentEffect(), nullptr);
    EXPECT_EQ(window->Run().lastCode, 4242);
}

// A drawn code whose class this build lacks must not stall the run: the next tick moves on.
TEST_F(NextActionTest, CodeWithoutAClassDoesNotStallTheRun)
{
    MakePicture("a.bmp", 64, 48);
    window->Run().Config().galleryPaths = {folder.path().toStdString() + "/a.bmp"};
    ShowAndStart();
    // A code no class makes (a damaged stored Sequon or script can name one).
    constexpr int32_t kNoClass = 2999;
    ASSERT_EQ(MakeEffect(&window->Run().Engine(), nullptr, nullptr, kNoClass), nullptr);
    window->Run().PickToolOrEffect(kNoClass, false, false);
    EXPECT_EQ(window->Run().CurrentEffect(), nullptr);
    EXPECT_EQ(window->Run().inProgress, 0);
    const int32_t actionsBefore = window->Run().actionsOnPicture;
    WeighOnly({{1140, 1}});
    window->Run().FrameTick();
    EXPECT_NE(window->Run().CurrentTool(), nullptr);
    EXPECT_EQ(window->Run().lastCode, 1140);
    EXPECT_GT(window->Run().actionsOnPicture, actionsBefore);
}

TEST_F(NextActionTest, SameCodeKeepsTheEffectAnotherReplacesIt)
{
    window->Run().CreateToolOrEffect(2020, false);
    TQuoEff* first = window->Run().CurrentEffect();
    ASSERT_NE(first, nullptr);
    window->Run().CreateToolOrEffect(2020, false);
    EXPECT_EQ(window->Run().CurrentEffect(), first);
    window->Run().ReleaseCurrent(false, false, false);
    EXPECT_EQ(window->Run().CurrentEffect(), first);
    window->Run().CreateToolOrEffect(4242, false);
    EXPECT_EQ(window->Run().CurrentEffect(), nullptr);
}

// Counts actions as the window does: a new picture after 24, a revert after 8 since the last.
TEST_F(NextActionTest, CountersBringNewPicturesAndReverts)
{
    window->Run().Config().galleryPaths = {MakePicture("a.bmp", 40, 30)};
    window->Run().Config().opts.actionsPerImage = 24;
    window->Run().Config().opts.actionsPerRevert = 8;
    WeighOnly({{2020, 1}});  // effects are never repeated, so every action counts
    window->Run().actionsPerPicture = 24;
    window->Run().actionsBeforeRevert = 8;
    window->Run().actionsOnPicture = 24;
    window->Run().actionsSinceRevert = 0;
    window->Run().pictureIndex = TQuoRun::kBeginAtFirst;
    window->Run().windowWidth = 40;
    window->Run().windowHeight = 30;

    int on = 24, since = 0, pictures = 0, reverts = 0;
    int seenPictures = 0, seenReverts = 0;
    for (int call = 1; call <= 60; ++call) {
        const int32_t counter = window->Run().Engine().canvas->Geom().pictureCounter;
        if (on >= 24) {
            on = since = 0;
            ++pictures;
        } else if (since >= 8) {
            since = 0;
            ++reverts;
        }
        ++on;
        ++since;
        window->Run().NextAction();
        if (window->Run().Engine().canvas->Geom().pictureCounter != counter) {
            if (window->Run().actionsOnPicture == 1)
                ++seenPictures;
            else
                ++seenReverts;
        }
        ASSERT_EQ(window->Run().actionsOnPicture, on) << "call " << call;
        ASSERT_EQ(window->Run().actionsSinceRevert, since) << "call " << call;
        EXPECT_EQ(window->Run().lastKind, 'e');
    }
    EXPECT_EQ(pictures, 3);  // calls 1, 25 and 49
    EXPECT_EQ(reverts, 5);   // calls 9, 17, 33, 41 and 57
    EXPECT_EQ(seenPictures, pictures);
    EXPECT_EQ(seenReverts, reverts);
}

TEST_F(NextActionTest, FirstActionOfARunLoadsAPicture)
{
    window->Run().Config().galleryPaths = {MakePicture("a.bmp", 40, 30)};
    WeighOnly({{2020, 1}});
    window->Run().ToggleRun();
    EXPECT_EQ(window->Run().Engine().runActive, 1);
    ASSERT_TRUE(window->Run().Engine().canvas->source);
    EXPECT_EQ(window->Run().actionsOnPicture, 1);
    EXPECT_EQ(window->Run().pictureIndex, 0);
    EXPECT_TRUE(window->Run().FrameTimerActive());
    window->Run().ToggleRun();
    EXPECT_EQ(window->Run().Engine().runActive, 0);
    EXPECT_FALSE(window->Run().FrameTimerActive());
}

}  // namespace
