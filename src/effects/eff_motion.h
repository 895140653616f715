// How moving events travel and bounce inside the clip rectangle, shared by the effects whose
// events drift (lenses and swirls step by whole pixels, wave fronts glide along a direction).
#pragma once

#include <cstdint>

namespace eff_motion {

// Positions and steps beyond this are no positions at all; keeps float-to-int conversions of
// values read from stored runs defined.
inline constexpr float kFarAway = 1073741824.0f;

// (int)value, truncated toward zero, with a value that is no number read as 0 and far values
// held at +-kFarAway.
inline int32_t TruncGuarded(float value)
{
    if (value != value)
        return 0;
    if (value >= kFarAway)
        return int32_t(kFarAway);
    if (value <= -kFarAway)
        return -int32_t(kFarAway);
    return int32_t(value);
}

// One axis of a drifting disc of radius `size`: it steps by the whole part of its velocity and
// turns back when the step would take it within one radius of the clip rectangle's edge
// [first, last] while moving toward that edge.
inline int16_t BounceAxis(int16_t pos, float& velocity, int32_t size, int32_t first, int32_t last)
{
    int32_t next = pos + TruncGuarded(velocity);
    if ((next > last - size && velocity > 0.0f) || (next < first + size && velocity < 0.0f)) {
        velocity = -velocity;
        next = pos + TruncGuarded(velocity);
    }
    return int16_t(next);
}

// The rectangle whose leaving turns a gliding event back (inclusive bounds).
struct TGlideBounds {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A wave front gliding along its direction (cosine, sine; y grows downward): the float position
// moves by the velocity, the integer position is the rounded float one, and the velocity turns
// when that integer position lies outside `bounds`.
inline void GlideStep(float& fx, float& fy, int16_t& ix, int16_t& iy, float& velocity, float cosine,
                      float sine, const TGlideBounds& bounds)
{
    fx += velocity * cosine;
    fy -= velocity * sine;
    const int32_t x = TruncGuarded(fx + 0.5f);
    const int32_t y = TruncGuarded(fy + 0.5f);
    ix = int16_t(x);
    iy = int16_t(y);
    if (x < bounds.left || x > bounds.right || y < bounds.top || y > bounds.bottom)
        velocity = -velocity;
}

}  // namespace eff_motion
