/*
 * Drives the wander code by hand: switching it on and off, picking a pattern, starting it and
 * stepping it. Tests queue the random draws with ScriptRandom, call PickWander or StartWander,
 * then compare wanderState, wanderValues and the canvas geometry after single StepWander calls.
 * The draws are used up in the order the code asks for them, so a draw added or moved there shifts
 * the meaning of the later numbers in these lists.
 */
#include <cmath>

#include "display_host_fake.h"
#include "saver/tiles.h"
#include "saver/wander.h"

namespace {

using namespace display_test;

// A 400 x 300 picture filling its frame; the tile period is the whole frame.
class WanderTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        PlacePicture(Canvas(), 400, 300, 0, 0, 400, 300);
        // With speed code 2 the bounces and sine waves below move two pixels a step, which their
        // expected positions rely on.
        Canvas().ctx->speedCode = 2;
    }
    TCanvasGeom& Geom() { return Canvas().Geom(); }
    int32_t& State(TWanderField field) { return Canvas().wanderState[size_t(field)]; }
    // Patterns built round the present position, such as circles and sine waves, need this call
    // before StartWander; a bounce can be placed after it.
    void MoveTileTo(int32_t x, int32_t y)
    {
        Geom().centreLeft = x;
        Geom().centreTop = y;
    }
};

TEST_F(WanderTest, ToggleNeedsTilingOrARunningWander)
{
    host->engine.tiling = 0;
    host->engine.wandering = 0;
    ToggleWander(*host);
    EXPECT_EQ(host->engine.wandering, 0);
    EXPECT_EQ(host->timerStarts, 0);

    host->engine.wandering = 1;  // tiling off and wandering on: switches it off
    ToggleWander(*host);
    EXPECT_EQ(host->engine.wandering, 0);

    // Wandering is off again here, so with tiling on this toggle starts it. The 8 seconds become
    // 8000, and the stale 500 shows that the elapsed time is reset. One timer start in total means
    // that the two toggles above started none.
    host->engine.tiling = 1;
    host->config.opts.wanderSeconds = 8;
    host->config.wanderCount = 0;
    host->wanderElapsed = 500;
    ToggleWander(*host);
    EXPECT_EQ(host->engine.wandering, 1);
    EXPECT_EQ(host->wanderDuration, 8000);
    EXPECT_EQ(host->wanderElapsed, 0);
    EXPECT_EQ(host->timerStarts, 1);
    EXPECT_EQ(State(kWanderCode), kWanderDiagonalBounce);  // no enabled pattern
}

TEST_F(WanderTest, PickWanderDrawsFromTheEnabledPatterns)
{
    host->config.wanderCount = 2;
    host->config.wanderCodes[0] = kWanderVerticalBounce;
    host->config.wanderCodes[1] = kWanderSpirals;
    host->config.opts.shiftType = 0;
    // The draw is an index into wanderCodes: 1 picks the spirals, and the 0 further down picks the
    // vertical bounce.
    ScriptRandom({1});
    PickWander(*host);
    EXPECT_EQ(State(kWanderCode), kWanderSpirals);
    EXPECT_EQ(Canvas().wanderFlag, 0);
    ScriptRandom({0});
    host->config.opts.shiftType = 1;
    PickWander(*host);
    EXPECT_EQ(State(kWanderCode), kWanderVerticalBounce);
    EXPECT_EQ(Canvas().wanderFlag, 1);
}

TEST_F(WanderTest, RandomShiftTypeMovesTheTileSevenTimesInNine)
{
    host->config.opts.shiftType = 2;
    host->config.wanderCount = 0;
    int tile = 0;
    int view = 0;
    // Each of the nine pairs is tried once, so the counts are exact and not statistical. Since 7
    // is no multiple of 3, the result must depend on both draws.
    for (int first = 0; first < 3; ++first)
        for (int second = 0; second < 3; ++second) {
            ScriptRandom({first, second});
            PickWander(*host);
            (Canvas().wanderFlag == 0 ? tile : view) += 1;
        }
    EXPECT_EQ(tile, 7);
    EXPECT_EQ(view, 2);
}

TEST_F(WanderTest, StartSetsUpBoundsPathAndSpeed)
{
    // The path length is 111 plus the first draw, here 111 + 5 = 116. The next two draws are the
    // signs of dx and dy, where 1 is plus and 0 is minus.
    ScriptRandom({5, 1, 0});  // path 116, dx +, dy -
    StartWander(Canvas(), kWanderDiagonalBounce, 1);
    EXPECT_EQ(State(kWanderPathLength), 116);
    EXPECT_EQ(State(kWanderStepsTaken), 0);
    EXPECT_EQ(State(kWanderLeft), 0);
    EXPECT_EQ(State(kWanderEndX), 400);
    EXPECT_EQ(State(kWanderEndY), 300);
    EXPECT_EQ(State(kWanderCentreX), 200);
    EXPECT_EQ(State(kWanderCentreY), 150);
    EXPECT_EQ(State(kWanderDx), 2);
    EXPECT_EQ(State(kWanderDy), -2);
    EXPECT_EQ(WanderRotationStep(Canvas()), 0);
}

TEST_F(WanderTest, WithoutASourcePictureNothingStarts)
{
    // The first start leaves real values in the state, so that anything written by the second,
    // with another pattern and mode, would show in the comparison.
    ScriptRandom({5, 1, 0});
    StartWander(Canvas(), kWanderDiagonalBounce, 1);
    const auto before = Canvas().wanderState;
    Canvas().source.reset();
    StartWander(Canvas(), kWanderSpirals, 2);
    EXPECT_EQ(Canvas().wanderState, before);
}

TEST_F(WanderTest, HorizontalBounceTurnsAtTheEnd)
{
    ScriptRandom({0, 1, 1});  // dx = +2
    StartWander(Canvas(), kWanderHorizontalBounce, 1);
    // One more step of +2 would reach 401, past the end at 400. The direction is turned before the
    // move, so the tile goes to 399 - 2 = 397.
    MoveTileTo(399, 100);
    EXPECT_FALSE(StepWander(Canvas()));
    EXPECT_EQ(State(kWanderDx), -2);
    EXPECT_EQ(Geom().centreLeft, 397);
    EXPECT_EQ(Geom().centreTop, 100);
    EXPECT_EQ(State(kWanderStepsTaken), 1);
}

TEST_F(WanderTest, ViewShiftModeLeavesTheTilePosition)
{
    ScriptRandom({0, 1, 1});
    // The last argument selects what moves: 1 changes the tile's position, 2 leaves it alone and
    // changes shiftX and shiftY.
    StartWander(Canvas(), kWanderDiagonalBounce, 2);
    MoveTileTo(100, 100);
    StepWander(Canvas());
    EXPECT_EQ(Geom().centreLeft, 100);
    EXPECT_EQ(Geom().shiftX, 2);
    EXPECT_EQ(Geom().shiftY, 2);
}

TEST_F(WanderTest, RandomForaysKeepADirectionFor34Steps)
{
    Canvas().ctx->speedCode = 1;
    // Start: path, two signs, then a direction (1, 0) kept; at step 35 the draws give (0, 0),
    // which becomes dy = 2, then negated.
    ScriptRandom({0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0});
    StartWander(Canvas(), kWanderRandomForays, 1);
    MoveTileTo(200, 150);
    for (int step = 1; step <= 34; ++step) {
        // The position is taken afresh before every step, so the checks see the movement of that
        // step alone.
        const int32_t x = Geom().centreLeft;
        const int32_t y = Geom().centreTop;
        StepWander(Canvas());
        ASSERT_EQ(Geom().centreLeft - x, 1) << step;
        ASSERT_EQ(Geom().centreTop - y, 0) << step;
    }
    const int32_t y = Geom().centreTop;
    StepWander(Canvas());
    EXPECT_EQ(Geom().centreTop - y, -2);
    EXPECT_EQ(State(kWanderDx), 0);
    // The counter is back at 1 because step 35 is already the first one in the new direction.
    EXPECT_EQ(State(kWanderCounter), 1);
}

TEST_F(WanderTest, RotationsTurnTheTileWithoutMovingIt)
{
    // Starting at 358 puts the wrap within two steps: 359, then 0 and not 360.
    Canvas().SetRotation(358, 1);
    StartWander(Canvas(), kWanderConstantRotation, 1);
    MoveTileTo(120, 80);
    EXPECT_EQ(WanderRotationStep(Canvas()), 1);
    StepWander(Canvas());
    EXPECT_EQ(Geom().viewValues[0], 359);
    StepWander(Canvas());
    EXPECT_EQ(Geom().viewValues[0], 0);
    EXPECT_EQ(Geom().viewValues[1], 1);
    EXPECT_EQ(Geom().centreLeft, 120);
    EXPECT_EQ(Geom().centreTop, 80);

    // Switching Rotations: down from 0 wraps to 359; a draw of 0 in 88 reverses.
    ScriptRandom({0, 1, 1, 0});  // path, signs, rotation step -1
    StartWander(Canvas(), kWanderSwitchingRotations, 1);
    EXPECT_EQ(WanderRotationStep(Canvas()), -1);
    ScriptRandom({5});
    StepWander(Canvas());
    EXPECT_EQ(Geom().viewValues[0], 359);
    // The reversal comes before the turn: from 359 the new step of +1 gives 0, while turning first
    // would give 358.
    ScriptRandom({0});
    StepWander(Canvas());
    EXPECT_EQ(WanderRotationStep(Canvas()), 1);
    EXPECT_EQ(Geom().viewValues[0], 0);
    EXPECT_EQ(Geom().centreLeft, 120);
}

TEST_F(WanderTest, DriftingCirclesTurnAFixedStepBackwards)
{
    // path, dx sign -, dy sign +, f = 150, radius = 20 + 60
    ScriptRandom({0, 0, 1, 100, 60});
    MoveTileTo(150, 100);
    StartWander(Canvas(), kWanderDriftingCircles, 1);
    EXPECT_EQ(State(kWanderRadius), 80);
    EXPECT_EQ(State(kWanderDx), -1);
    EXPECT_FLOAT_EQ(Canvas().wanderValues[0], float(0.7853981633974483 / 5));
    const float angle = Canvas().wanderValues[1];
    StepWander(Canvas());
    // The angle grows by wanderValues[0], since (pi/4) / 5 is pi/20, about 0.157.
    EXPECT_NEAR(Canvas().wanderValues[1] - angle, 3.1415927f / 20, 1e-6f);
}

TEST_F(WanderTest, SpiralsRecomputeTheirTurnEveryStep)
{
    ScriptRandom({0, 1, 1, 0});  // f = 100: radius 100
    MoveTileTo(200, 150);
    StartWander(Canvas(), kWanderSpirals, 1);
    // The radius starts at its maximum and then shrinks by 2 a step, from 100 to 98 to 96.
    EXPECT_EQ(State(kWanderRadius), 100);
    EXPECT_EQ(State(kWanderMaxRadius), 100);
    EXPECT_EQ(State(kWanderCounter), -1);
    // The circle centre starts at (200, 250): the first step bounces its drift off the bottom.
    StepWander(Canvas());
    EXPECT_EQ(State(kWanderRadius), 98);
    EXPECT_EQ(State(kWanderDy), -1);
    // The next step turns forwards again by (pi/4) / max(5, -96), while the drift stays up.
    const float angle = Canvas().wanderValues[1];
    StepWander(Canvas());
    EXPECT_EQ(State(kWanderRadius), 96);
    EXPECT_EQ(State(kWanderDy), -1);
    // The angle may wrap by a full circle between the two readings. Going from 3.1 to -3.026 gives
    // -6.126, and adding 2 pi brings back the real turn of 0.157.
    float turned = Canvas().wanderValues[1] - angle;
    if (turned < -3.1415927f)
        turned += 6.2831855f;
    EXPECT_NEAR(turned, 0.7853981633974483 / 5, 1e-6);
}

TEST_F(WanderTest, SineWaveStartsOnItsOwnCurve)
{
    ScriptRandom({0, 1, 1});
    MoveTileTo(100, 170);
    StartWander(Canvas(), kWanderHorizontalSine, 1);
    const float A = Canvas().wanderValues[0];
    const float k = Canvas().wanderValues[1];
    // The tile starts 20 below the centre line at 150, so a wave with a smaller amplitude could
    // not pass through it.
    ASSERT_LE(std::abs(170 - 150), A);
    StepWander(Canvas());
    EXPECT_EQ(Geom().centreLeft, 102);
    // A sine of amplitude A and factor k is nowhere steeper than A * k, so two pixels along x
    // change y by at most A * k * 2, plus half a pixel for rounding. A start at the wrong phase
    // would jump further.
    EXPECT_LE(std::abs(Geom().centreTop - 170), A * k * 2 + 0.5f);

    ScriptRandom({0, 1, 1});
    MoveTileTo(230, 100);
    StartWander(Canvas(), kWanderVerticalSine, 1);
    StepWander(Canvas());
    EXPECT_EQ(Geom().centreTop, 102);
    EXPECT_LE(std::abs(Geom().centreLeft - 230),
              Canvas().wanderValues[0] * Canvas().wanderValues[1] * 2 + 0.5f);
}

TEST_F(WanderTest, APatternEndsWhenItsPathIsUsed)
{
    ScriptRandom({0, 1, 1});  // path 111
    StartWander(Canvas(), kWanderDiagonalBounce, 1);
    MoveTileTo(200, 150);
    // Steps 1 to 110 return false; step 111, which uses up the path, is the one that returns true.
    for (int step = 1; step < 111; ++step)
        ASSERT_FALSE(StepWander(Canvas())) << step;
    EXPECT_TRUE(StepWander(Canvas()));
}

TEST_F(WanderTest, EveryPatternStaysInsideTheTilePeriod)
{
    // A fixed seed keeps the draws the same from run to run, so a failing pattern can be repeated.
    SeedRandom(11);
    for (int32_t code : Canvas().ctx->wanderCodes) {
        if (code == 0)
            continue;
        MoveTileTo(200, 150);
        StartWander(Canvas(), code, 1);
        for (int step = 0; step < 300; ++step) {
            StepWander(Canvas());
            // The period is 400 wide, so the range from -400 up to 800 allows one whole period on
            // either side of the frame.
            ASSERT_GE(Geom().centreLeft, -400) << code;
            ASSERT_LT(Geom().centreLeft, 800) << code;
        }
    }
}

}  // namespace
