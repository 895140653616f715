// What the planning and the stepping of automatic strokes share: the rectangle the paths move
// in, the small random helpers, the path families and the drag tables.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/math_consts.h"
#include "tools/quo_tool.h"
#include "tools/tool_traits.h"

namespace strokes {

inline constexpr float kDeg20 = 0.34906584f;
inline constexpr float kDeg15 = 0.2617994f;
inline constexpr float kDeg10 = 0.17453292f;
inline constexpr float kDeg5 = 0.08726646f;
inline constexpr float kSixthPi = 0.5235988f;

// The line tools draw a step only once the pen has moved this far.
inline constexpr float kLineGate = 4.0f;
inline constexpr float kMeshGate = 1.0f;
// Bloom cuts a step component longer than the limit down to the replacement.
inline constexpr float kStepLimit = 2.55f;
inline constexpr float kStepReplacement = 2.1f;
inline constexpr int32_t kSlashPiece = 55;
inline constexpr int32_t kSlashNudge = 22;

// The pen state of a recorded point (aux high half): lifted, and lifted with the point recorded.
inline constexpr int16_t kPenUp = 2;
inline constexpr int16_t kPenUpRecorded = 3;

inline float SignOf(float v) { return v < 0.0f ? -1.0f : 1.0f; }
// A recorded point's aux: a class value in the low half, the pen state in the high half.
inline int32_t AuxWithPen(int32_t low, int32_t pen) { return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(pen)) << 16); }
inline int32_t LowHalf(int32_t aux) { return int16_t(uint16_t(uint32_t(aux) & 0xFFFF)); }
inline int32_t HighHalf(int32_t aux) { return int16_t(uint16_t(uint32_t(aux) >> 16)); }

// The tile rectangle (right and bottom inclusive), its working centre and the frame size.
struct TTileBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width = 0, height = 0;
    int32_t centreX = 0, centreY = 0;
    int32_t frameWidth = 0, frameHeight = 0;

    bool Outside(int32_t x, int32_t y) const { return x < left || x > right || y < top || y > bottom; }
};
TTileBox TileBoxOf(const TQuoTool& tool);

// Halves away from zero.
inline int32_t RoundHalfAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }
inline int32_t RoundHalfAway(double v) { return int32_t(v < 0.0 ? v - 0.5 : v + 0.5); }

// An angle brought into [0, 2 pi) by one turn at most.
inline float WrapAngle(float a)
{
    if (a > kTwoPi)
        a -= kTwoPi;
    if (a < 0.0f)
        a += kTwoPi;
    return a;
}

// The point at angle a and distance r from (cx, cy), y pointing down on the screen.
inline int32_t PolarX(int32_t cx, float a, float r) { return cx + int32_t(float(std::cos(double(a))) * r); }
inline int32_t PolarY(int32_t cy, float a, float r) { return cy - int32_t(float(std::sin(double(a))) * r); }

// The classes whose paths share a family differ in a few constants.
struct TArcRadii {
    int32_t l1Random = 100, l1Base = 0;  // L1 = R(l1Random) + l1Base
    int32_t l2Random = 150, l2Base = 150;
    bool fixed = false;  // Mesh: arc length 18 and its first radius throughout
};

// Set-ups (planning).
void SetUpBounce(TQuoTool& tool, int32_t budget, int32_t t);
void SetUpRows(TQuoTool& tool, const TTileBox& box, int32_t spacing, int32_t pitch, int32_t margin, int32_t marker,
               int32_t& startX, int32_t& startY);
void SetUpArc(TQuoTool& tool, int32_t budget, float angleStep, const TArcRadii& radii, int32_t centreX,
              int32_t centreY, int32_t startX, int32_t startY);
float DirectionFromCentre(int32_t centreX, int32_t centreY, int32_t x, int32_t y);

// Steps (stepping): each computes its target(s), calls StrokeTo and counts as its family does.
// The bounce walk's turn; t is drawn by the caller only when the walk turns anew.
void BounceTarget(TQuoTool& tool, const TTileBox& box, int32_t& nx, int32_t& ny);
template <class DrawT>
void BounceTurn(TQuoTool& tool, DrawT drawT)
{
    if (tool.Random(22) != 0) {
        const int32_t ax = tool.Random(6) + 2;
        tool.stepX += tool.Random(2) != 0 ? ax : -ax;
        const int32_t ay = tool.Random(6) + 2;
        tool.stepY += tool.Random(2) != 0 ? ay : -ay;
    } else {
        const int32_t t = drawT();
        tool.stepX = tool.Random(t);
        tool.stepY = t - tool.stepX;
        tool.RandomSign(tool.stepX);
        tool.RandomSign(tool.stepY);
    }
}
// One call of the rows path: answers whether the rows are finished (the stroke then ends).
bool RowsStep(TQuoTool& tool, const TTileBox& box, float turnRadius, int32_t overshoot, bool cutKind);
void ArcStep(TQuoTool& tool, const TTileBox& box, const TArcRadii& radii);
// The edge test of the free walks: reverses a step whose axis leaves the tile rectangle.
// Answers whether either axis was reversed.
bool EdgeHit(TQuoTool& tool, const TTileBox& box, int32_t nx, int32_t ny);

inline TDragSteps FixedDrag(int16_t mode, int32_t x, int32_t y) { return TDragSteps{mode, x, y}; }
// One automatic drag step of the drag tools: phase change, bounds, StrokeTo, count and end.
template <class Tool>
bool DragStep(Tool& tool, bool moreThanBudget);

// Band tests of the drag steps: flip when the value leaves [lo, hi] in the step's direction.
template <class V>
void FlipStep(int32_t& step, V value, V lo, V hi)
{
    if ((value < lo && step < 0) || (value > hi && step > 0))
        step = -step;
}
// For values that a downward drag lowers.
template <class V>
void FlipStepInverted(int32_t& step, V value, V lo, V hi)
{
    if ((value < lo && step > 0) || (value > hi && step < 0))
        step = -step;
}
// Mesh's turning walk: a step of 30, 40 or 50 along the turn axis and two thirds of it across,
// each component pointed from (x, y) towards the centre.
void SetTurnSteps(TQuoTool& tool, int32_t x, int32_t y, int32_t centreX, int32_t centreY);
// The centre test: keeps a figure of half size hx, hy inside the tile rectangle.
void FlipCentre(TQuoTool& tool, const TTileBox& box, int32_t centreX, int32_t centreY, int32_t hx, int32_t hy);

}  // namespace strokes
