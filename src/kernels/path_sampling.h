// Where a sample lies beside the newest segment of a path tool's run, and where the colour
// dragged to it comes from. Shared by the kernels of the path tools (Stylus, Comb, Smear, Slash
// and Contort's path variant).
#pragma once

#include <cstdint>

#include "kernels/warp_sampler.h"
#include "platform/math_consts.h"
#include "tools/quo_tool.h"

inline constexpr float kInvPi = 0.31830987f;

// A sample near the segment, as the probe found it.
struct TPathHit {
    bool corner = false;     // owned by the round corner behind the segment's start
    float dist = 0.0f;       // distance from the path (a corner sample: from the start)
    float along = 0.0f;      // distance along the segment (a corner sample: along the arc)
    float alpha = 0.0f;      // angle of the sample seen from the start
    float phi = 0.0f;        // angle from the travel direction, folded into [0, pi]
    uint8_t side = 0;        // 0 left of the path, 1 right
    float arcSign = 1.0f;    // +1 on the left, -1 on the right
    float startOffset = 0.0f;  // the segment's start offset on the sample's side
    float footX = 0.0f, footY = 0.0f;  // foot on the segment's line (straight samples)
    float cornerScale = 0.0f;  // dist / radius
};

// Classifies samples against one segment.
struct TPathProbe {
    const TPathSeg* seg = nullptr;
    float radius = 1.0f;
    bool skipOnRadius = false;     // a squared distance equal to radius squared is outside too
    bool foldAboveTwoPi = false;   // an angle of 2 pi from the direction counts as 0
    bool offsetPerRadius = false;  // the inner corner cut scales by dist / radius, not by dist
    float winLeft = 0.0f, winRight = 0.0f, winTop = 0.0f, winBottom = 0.0f;  // foot window

    // The probe of `seg` with the segment's bounding box widened by `tolerance` as foot window.
    static TPathProbe Around(const TPathSeg& seg, float radius, float tolerance);

    // False when the sample is not near the segment (convention B: it is skipped).
    bool Classify(float sx, float sy, TPathHit& hit) const;
};

// The position of a sample along the run: the run length before the segment scaled to the
// sample's edge, plus its along distance, plus the outer arc of a corner it lies beyond.
float RunPosition(const TQuoTool& tool, const TPathHit& hit);

// The point `drag` back along the run from the sample (sx, sy): straight back along the segment
// while the drag stays on it or no earlier segment counts yet (`fromEarlier` false), else round
// the corner and over the earlier segments of the run.
void DragSource(const TQuoTool& tool, const TPathHit& hit, float sx, float sy, float drag, bool fromEarlier,
                float& outX, float& outY);

// The point at distance `d` from the path on the sample's side: from the start in the sample's
// direction for a corner sample, else from the foot across the path.
void PointBeside(const TPathSeg& seg, const TPathHit& hit, float d, float& outX, float& outY);

// Converts v to an int only when it fits; positions far outside any picture become `far`.
int32_t TruncOr(float v, int32_t far);
// Halves away from zero, with the same guard.
int32_t RoundOr(float v, int32_t far);
