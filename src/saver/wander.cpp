/*
 * Moves or turns the tiled view a little on each call, following one pattern at a time.
 * StartWander copies the tile bounds out of the canvas geometry, draws a path length and seeds the
 * pattern's direction, phase or angle. StepWander then works out one move from those values and
 * the current tile centre, and passes it to ShiftOffsets. All state lives in the canvas, so
 * StartWander must have succeeded before the first StepWander. ToggleWander and PickWander sit
 * above this and choose the pattern and shift mode from the run configuration.
 */
#include "saver/wander.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "engine/shared_ctx.h"
#include "platform/math_consts.h"
#include "saver/saver_host.h"
#include "saver/tiles.h"

namespace {

constexpr double kQuarterPi = kPiD / 4.0;
static_assert(kQuarterPi == 0.7853981633974483);
constexpr int kPatternCount = 11;
// With random(n) giving 0 to n-1, as its use as an array index needs, a path lasts 111 to 221
// steps.
constexpr int32_t kMinPath = 111;
constexpr int32_t kPathSpread = 111;
constexpr int32_t kForayLength = 33;  // a Random Foray keeps its direction for 34 steps
constexpr int32_t kRotationReverseOdds = 88;
constexpr int16_t kLastDegree = 359;
constexpr int32_t kMsPerSecond = 1000;

// Wander values: sine patterns keep amplitude, angular step per pixel and phase; circle
// patterns the angular step per step and the current angle.
enum { kAmplitude = 0, kWaveStep = 1, kPhase = 2, kTurnStep = 0, kAngle = 1 };

float Sin(float a) { return float(std::sin(double(a))); }
float Cos(float a) { return float(std::cos(double(a))); }

// Half away from zero; the values here are bounded by the amplitude.
int32_t RoundHalfAway(float v)
{
    // Written as a negated "less than" so that NaN fails it too; converting NaN or a value too big
    // for int32_t would be undefined.
    if (!(std::fabs(v) < 1.0e9f))
        return 0;
    return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f);
}

// Adds 0.5 and truncates toward zero whatever the sign (the circle targets).
int32_t TruncPlusHalf(float v)
{
    // Differs from RoundHalfAway below zero: -2.7 becomes -2.2 and then -2, where RoundHalfAway
    // gives -3.
    const float t = v + 0.5f;
    if (!(std::fabs(t) < 1.0e9f))
        return 0;
    return int32_t(t);
}

// The turn per step of a circle of this radius: (pi/4) / max(5, radius x direction).
float TurnStep(int32_t radiusTimesDirection)
{
    // The floor of 5 keeps the divisor off zero and caps the turn at pi/20, or 9 degrees. Dividing
    // by the radius keeps the distance along the arc even: at radius 100 the turn is about 0.00785
    // radians, some 0.785 pixels.
    return float(kQuarterPi / double(std::max(5, radiusTimesDirection)));
}

// The wander words of a canvas, by name.
class TWander {
public:
    explicit TWander(TCanvas& canvas) : s_(canvas.wanderState), v_(canvas.wanderValues) {}
    int32_t& operator[](TWanderField field) { return s_[size_t(field)]; }
    float& Value(int index) { return v_[size_t(index)]; }

private:
    // References into the canvas, so every write lands there at once and a TWander must not
    // outlive its canvas.
    std::array<int32_t, 21>& s_;
    std::array<float, 3>& v_;
};

void NewRandomDirection(TRandom& random, TWander& w, int32_t speed)
{
    int32_t dx = random(speed + 1);
    int32_t dy = random(speed + 1);
    // Both draws can be 0, which would leave the pattern standing still; one axis then gets 2
    // pixels, whatever the speed.
    if (dx == 0 && dy == 0) {
        if (random(2) != 0)
            dx = 2;
        else
            dy = 2;
    }
    if (random(2) == 0)
        dx = -dx;
    if (random(2) == 0)
        dy = -dy;
    w[kWanderDx] = dx;
    w[kWanderDy] = dy;
}

void BounceX(TWander& w, int32_t x)
{
    const int64_t next = int64_t(x) + w[kWanderDx];
    // The end is exclusive. With bounds 0 to 800, x = 798 and dx = 3, the next place would be 801,
    // so dx becomes -3. Only the direction changes here; the caller makes the move and must read
    // dx afterwards.
    if (next < w[kWanderLeft] || next >= w[kWanderEndX])
        w[kWanderDx] = -w[kWanderDx];
}

void BounceY(TWander& w, int32_t y)
{
    const int64_t next = int64_t(y) + w[kWanderDy];
    if (next < w[kWanderTop] || next >= w[kWanderEndY])
        w[kWanderDy] = -w[kWanderDy];
}

void SetUpHorizontalSine(TWander& w, int32_t x, int32_t y)
{
    float amplitude = float(std::max(w[kWanderCentreY] - w[kWanderTop] - 2, 4));
    // A quarter of the width per wave, so four waves cross the tile area unless the 100 pixel
    // minimum applies. The amplitude may not exceed the wave length: in an 800 x 600 area it
    // starts as 298 and is cut to 200.
    const float wave = std::max(float(w[kWanderWidth]) * 0.25f, 100.0f);
    amplitude = std::min(amplitude, wave);
    const float k = kTwoPi / wave;
    // asin is defined only from -1 to 1, and the start may lie further from the centre line than
    // the amplitude.
    const float u = std::clamp(float(y - w[kWanderCentreY]) / amplitude, -1.0f, 1.0f);
    w.Value(kAmplitude) = amplitude;
    w.Value(kWaveStep) = k;
    // Solves the wave for the current place, so that the curve passes through it and the first
    // step does not jump. With centre 300, amplitude 200 and y = 400, u is 0.5 and the wave starts
    // at asin(0.5), about 0.524. A start beyond the amplitude goes to the crest instead.
    w.Value(kPhase) = float(std::asin(double(u))) - k * float(x - w[kWanderLeft]);
}

void SetUpVerticalSine(TWander& w, int32_t x, int32_t y)
{
    float amplitude = float(std::max(w[kWanderEndX] - w[kWanderCentreX] - 2, 4));
    const float wave = std::max(float(w[kWanderHeight]) * 0.25f, 100.0f);
    amplitude = std::min(amplitude, wave);
    const float k = kTwoPi / wave;
    // The sign is the reverse of the horizontal case because StepWander subtracts this wave from
    // the centre.
    const float u = std::clamp(float(w[kWanderCentreX] - x) / amplitude, -1.0f, 1.0f);
    w.Value(kAmplitude) = amplitude;
    w.Value(kWaveStep) = k;
    w.Value(kPhase) = float(std::asin(double(u))) - k * float(y - w[kWanderTop]);
}

void SetUpCircle(TRandom& random, TWander& w, int32_t code, int32_t x, int32_t y)
{
    // f is 100 to 199. Spirals start at that radius, which is also their largest; drifting circles
    // get 20 to 168.
    const int32_t f = (random(200) + 200) / 2;
    if (code == kWanderSpirals) {
        w[kWanderRadius] = f;
        w[kWanderMaxRadius] = f;
    } else {
        w[kWanderRadius] = random(f - 50) + 20;
    }
    const int32_t radius = w[kWanderRadius];
    const int32_t cx = w[kWanderCentreX];
    const int32_t cy = w[kWanderCentreY];
    float a = 0.0f;
    if (x != cx)
        a = float(std::atan(double(float(cy - y) / float(x - cx))));
    else
        a = y <= cy ? kHalfPi : -kHalfPi;
    const int32_t c = TruncPlusHalf(Cos(a) * float(radius));
    const int32_t d = TruncPlusHalf(Sin(a) * float(radius));
    // The circle's centre is put about one radius from the current place, towards the middle of
    // the tile area, so the motion starts on the circle without a large jump.
    w[kWanderCircleX] = x <= cx ? x + std::abs(c) : x - std::abs(c);
    w[kWanderCircleY] = y <= cy ? y + std::abs(d) : y - std::abs(d);
    // Angle from the circle's centre back to the current place, with y growing downwards. atan
    // covers only the right half-plane, so a place left of the centre needs the half turn added
    // below.
    float angle = -a;
    if (x < w[kWanderCircleX]) {
        angle = kPi - a;
        if (angle > kPi)
            angle -= kTwoPi;
    }
    w.Value(kAngle) = angle;
    // The drift keeps only the sign of the direction, one pixel per axis and step, so StartWander
    // must set dx and dy before this.
    w[kWanderDx] = w[kWanderDx] > 0 ? 1 : -1;
    w[kWanderDy] = w[kWanderDy] > 0 ? 1 : -1;
    w.Value(kTurnStep) = TurnStep(radius * w[kWanderDx]);
    // Spirals read this word as the radius direction, so they shrink first.
    w[kWanderCounter] = -1;
}

void SetRotationStep(TCanvas& canvas, int16_t step)
{
    // This canvas member is separate from the kWanderCounter word. Going through uint16_t stores
    // -1 as 0xFFFF without spreading its sign over the upper half, which is kept.
    canvas.wanderCounter = int32_t((uint32_t(canvas.wanderCounter) & 0xFFFF0000u) | uint16_t(step));
}

// One step of a circle: the centre drifts and bounces, the position turns round it.
void StepCircle(TWander& w, int32_t x, int32_t y, int32_t& mx, int32_t& my)
{
    const int32_t radius = w[kWanderRadius];
    float& step = w.Value(kTurnStep);
    float& angle = w.Value(kAngle);

    const int32_t nx = w[kWanderCircleX] + w[kWanderDx];
    angle += step;
    // Tested only while heading outwards, so a circle already over the edge is not turned back
    // again on its way in. The centre still takes this step; the new drift and turn direction
    // count from the next one. Hitting both axes at once flips the turn twice and so leaves it as
    // it was.
    if ((radius + nx >= w[kWanderEndX] && w[kWanderDx] > 0) ||
        (nx - radius < w[kWanderLeft] && w[kWanderDx] < 0)) {
        w[kWanderDx] = -w[kWanderDx];
        step = -step;
    }
    w[kWanderCircleX] = nx;
    const int32_t ny = w[kWanderCircleY] + w[kWanderDy];
    if ((radius + ny >= w[kWanderEndY] && w[kWanderDy] > 0) ||
        (ny - radius < w[kWanderTop] && w[kWanderDy] < 0)) {
        w[kWanderDy] = -w[kWanderDy];
        step = -step;
    }
    w[kWanderCircleY] = ny;
    if (angle > kPi)
        angle -= kTwoPi;
    if (angle < -kPi)
        angle += kTwoPi;
    // The pattern yields an absolute place, while ShiftOffsets wants a difference, hence the
    // subtraction of the current place.
    mx = w[kWanderCircleX] + TruncPlusHalf(Cos(angle) * float(radius)) - x;
    my = w[kWanderCircleY] + TruncPlusHalf(Sin(angle) * float(radius)) - y;
}

}  // namespace

int16_t WanderRotationStep(const TCanvas& canvas)
{
    return int16_t(uint16_t(uint32_t(canvas.wanderCounter) & 0xFFFFu));
}

void ToggleWander(TSaverHost& host)
{
    TQuoEngine& engine = host.Engine();
    // Wandering can still be switched off after tiling has gone off, but not on.
    if (!engine.tiling && !engine.wandering)
        return;
    engine.wandering = engine.wandering ? 0 : 1;
    if (!engine.wandering)
        return;
    host.wanderDuration = int32_t(host.Config().opts.wanderSeconds) * kMsPerSecond;
    PickWander(host);
    host.StartTimer();
}

void PickWander(TSaverHost& host)
{
    TRandom& random = host.Engine().ctx->random;
    const TRunConfig& config = host.Config();
    const int32_t count = std::clamp(config.wanderCount, 0, TRunConfig::kMaxWander);
    // An empty list falls back to the diagonal bounce; random is not asked for an index out of
    // nothing.
    const int32_t code = count == 0 ? kWanderDiagonalBounce : config.wanderCodes[size_t(random(count))];
    const uint8_t shiftType = config.opts.shiftType;
    uint8_t mode = 0;
    // Types 0 and 1 fix the mode as 1 or 2. Otherwise one draw in three forces the tile position
    // and the rest leave the choice to StartWander, so with even draws the view shift is picked 2
    // times in 9.
    if (shiftType == 0 || shiftType == 1)
        mode = uint8_t(shiftType + 1);
    else
        mode = random(3) == 0 ? 1 : 0;
    StartWander(*host.Engine().canvas, code, mode);
    host.wanderElapsed = 0;
}

void StartWander(TCanvas& canvas, int32_t code, uint8_t modeArg)
{
    TRandom& random = canvas.ctx->random;
    if (!canvas.source)
        return;
    TCanvasGeom& g = canvas.Geom();
    // The patterns start from the tile centre, so a missing one gets a single rebuild. If that
    // fails too, the earlier wander state stays untouched.
    if (!g.centreComputed || g.picLeft < 0) {
        g.centreComputed = 0;
        canvas.RebuildGeometry();
        if (!g.centreComputed || g.picLeft < 0)
            return;
    }
    TWander w(canvas);
    if (code == 0)
        code = canvas.ctx->wanderCodes[size_t(random(kPatternCount))];
    w[kWanderCode] = code;
    // Turns mode 1 or 2 into kShiftTilePosition or kShiftView, the value StepWander hands to
    // ShiftOffsets.
    if (modeArg != 0)
        canvas.wanderFlag = uint8_t(modeArg - 1);
    else
        canvas.wanderFlag = random(3) == 0 ? 1 : 0;
    w[kWanderPathLength] = random(kPathSpread) + kMinPath;
    w[kWanderStepsTaken] = 0;

    // A snapshot: the steps bounce off these bounds until the next StartWander, even if the
    // geometry changes meanwhile.
    w[kWanderLeft] = g.tileLeft;
    w[kWanderEndX] = g.tileEndX;
    w[kWanderTop] = g.tileTop;
    w[kWanderEndY] = g.tileEndY;
    w[kWanderWidth] = g.tileEndX - g.tileLeft;
    w[kWanderHeight] = g.tileEndY - g.tileTop;
    w[kWanderCentreX] = g.tileLeft + w[kWanderWidth] / 2;
    w[kWanderCentreY] = g.tileTop + w[kWanderHeight] / 2;

    const int32_t speed = canvas.ctx->speedCode;
    w[kWanderDx] = (random(2) != 0 ? 1 : -1) * speed;
    w[kWanderDy] = (random(2) != 0 ? 1 : -1) * speed;
    w[kWanderCounter] = 0;

    const int32_t x = g.centreLeft;
    const int32_t y = g.centreTop;
    switch (code) {
    case kWanderHorizontalSine:
        SetUpHorizontalSine(w, x, y);
        break;
    case kWanderVerticalSine:
        SetUpVerticalSine(w, x, y);
        break;
    case kWanderDriftingCircles:
    case kWanderSpirals:
        SetUpCircle(random, w, code, x, y);
        break;
    case kWanderRandomForays:
    case kWanderRandomTravel:
        NewRandomDirection(random, w, speed);
        break;
    default:
        break;
    }

    int16_t rotation = 0;
    if (code == kWanderSwitchingRotations)
        rotation = random(2) != 0 ? 1 : -1;
    else if (code == kWanderConstantRotation)
        rotation = 1;
    // Written for every pattern, so that a turn left from an earlier rotation pattern stops.
    SetRotationStep(canvas, rotation);
}

bool StepWander(TCanvas& canvas)
{
    TRandom& random = canvas.ctx->random;
    TCanvasGeom& g = canvas.Geom();
    TWander w(canvas);
    const int32_t x = g.centreLeft;
    const int32_t y = g.centreTop;
    const int32_t speed = canvas.ctx->speedCode;
    int32_t mx = 0;
    int32_t my = 0;

    switch (w[kWanderCode]) {
    case kWanderHorizontalBounce:
        BounceX(w, x);
        mx = w[kWanderDx];
        break;
    case kWanderVerticalBounce:
        BounceY(w, y);
        my = w[kWanderDy];
        break;
    case kWanderDiagonalBounce:
        BounceX(w, x);
        BounceY(w, y);
        mx = w[kWanderDx];
        my = w[kWanderDy];
        break;
    case kWanderHorizontalSine: {
        BounceX(w, x);
        mx = w[kWanderDx];
        // Evaluated at the x this step will reach, so BounceX has to settle dx first.
        const float phase = w.Value(kWaveStep) * float(x + w[kWanderDx] - w[kWanderLeft]) + w.Value(kPhase);
        my = w[kWanderCentreY] + RoundHalfAway(w.Value(kAmplitude) * Sin(phase)) - y;
        break;
    }
    case kWanderVerticalSine: {
        BounceY(w, y);
        my = w[kWanderDy];
        const float phase = w.Value(kWaveStep) * float(y + w[kWanderDy] - w[kWanderTop]) + w.Value(kPhase);
        mx = w[kWanderCentreX] - RoundHalfAway(w.Value(kAmplitude) * Sin(phase)) - x;
        break;
    }
    case kWanderRandomForays:
        // Tested before the move: the counter runs 0 to 33 over 34 steps, and the next step sees
        // 34 and draws a new direction.
        if (w[kWanderCounter] > kForayLength) {
            NewRandomDirection(random, w, speed);
            w[kWanderCounter] = 0;
        }
        BounceX(w, x);
        BounceY(w, y);
        mx = w[kWanderDx];
        my = w[kWanderDy];
        ++w[kWanderCounter];
        break;
    case kWanderRandomTravel: {
        const int64_t nx = int64_t(x) + w[kWanderDx];
        const int64_t ny = int64_t(y) + w[kWanderDy];
        const bool inside = nx >= w[kWanderLeft] && nx < w[kWanderEndX] && ny >= w[kWanderTop] &&
                            ny < w[kWanderEndY];
        if (!inside) {
            // The new direction is random and may also lead out, so both axes are checked again.
            NewRandomDirection(random, w, speed);
            BounceX(w, x);
            BounceY(w, y);
        }
        mx = w[kWanderDx];
        my = w[kWanderDy];
        break;
    }
    case kWanderSpirals: {
        int32_t& direction = w[kWanderCounter];
        // Two pixels per step: from 150 the radius falls to 4, turns, and grows back to 150 before
        // turning again.
        w[kWanderRadius] += 2 * direction;
        if ((w[kWanderRadius] < 5 && direction < 0) ||
            (w[kWanderRadius] >= w[kWanderMaxRadius] && direction > 0))
            direction = -direction;
        w.Value(kTurnStep) = TurnStep(direction * w[kWanderRadius]);
        StepCircle(w, x, y, mx, my);
        break;
    }
    case kWanderDriftingCircles:
        StepCircle(w, x, y, mx, my);
        break;
    default:  // the rotations do not move
        break;
    }

    int16_t rotation = WanderRotationStep(canvas);
    if (rotation != 0) {
        if (w[kWanderCode] != kWanderConstantRotation && random(kRotationReverseOdds) == 0) {
            rotation = int16_t(-rotation);
            SetRotationStep(canvas, rotation);
        }
        // Wraps within 0 to 359: 359 + 1 gives 0, and 0 - 1 gives 359. The second view value is
        // passed on unchanged.
        int32_t angle = int32_t(g.viewValues[0]) + rotation;
        if (angle < 0)
            angle = kLastDegree;
        else if (angle > kLastDegree)
            angle = 0;
        canvas.SetRotation(int16_t(angle), g.viewValues[1]);
    }

    ShiftOffsets(canvas, mx, my, canvas.wanderFlag);
    ++w[kWanderStepsTaken];
    // Nothing stops here by itself; later calls still move and keep answering true until
    // StartWander clears the count.
    return w[kWanderStepsTaken] >= w[kWanderPathLength];
}
