// The spoke of a web that a direction lies in, as the webs' kernels find it from the polar angle.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernels/radial_maps.h"
#include "platform/math_consts.h"
#include "platform/lanes/upper_halves.h"

// A sample's spoke, int32_t(PolarAngle(dx, dy) / sigma), mostly without the library's arc
// tangent: a rough angle guesses the spoke, and two cross products with directions kMargin inside
// the spoke's edges confirm it. PolarAngle's float lies within 5e-7 of the direction's exact angle
// (the ratio's rounding, the float full turn added below the x axis, the float's own rounding),
// and the float division by sigma moves it by at most 4e-7 more, so a direction that far inside
// the spoke has that spoke. Every other sample, and every sample of a web whose spokes are too
// narrow or too many for the table, takes the library's angle.
class TSpokeFinder {
public:
    // The spokes of a web of `spokes` spokes, each sigma = 2pi / spokes wide.
    explicit TSpokeFinder(int32_t spokes)
        : spokes_(spokes), sigma_(kTwoPi / float(spokes)), perSpoke_(1.0f / sigma_)
    {
        // Edges kMargin inside both sides must leave a sector narrower than a half turn.
        if (spokes < 4 || spokes > kMostSpokes || !(double(sigma_) > 4.0 * kMargin))
            return;
        const float sigma = sigma_;
        edges_.resize(size_t(spokes));
        for (int32_t s = 0; s < spokes; ++s) {
            const double first = double(s) * double(sigma) + kMargin, last = double(s + 1) * double(sigma) - kMargin;
            edges_[size_t(s)] = TEdges{std::cos(first), std::sin(first), std::cos(last), std::sin(last)};
        }
    }

    int32_t SpokeOf(float dx, float dy) const
    {
        if (edges_.empty() || !std::isfinite(dx) || !std::isfinite(dy))
            return int32_t(platform::UpperHalvesCleared(PolarAngle(dx, dy)) / sigma_);
        const float guess = RoughAngle(dx, dy) * perSpoke_;
        int32_t s = guess > 0.0f ? int32_t(std::min(guess, float(spokes_ - 1))) : 0;
        for (int tries = 0; tries < 2; ++tries) {
            const TEdges& e = edges_[size_t(s)];
            const double x = double(dx), y = double(dy);
            if (!(e.cosFirst * y - e.sinFirst * x > 0.0)) {  // before the first edge
                if (s == 0)
                    break;
                --s;
            } else if (!(x * e.sinLast - y * e.cosLast > 0.0)) {  // past the last edge
                if (s == spokes_ - 1)
                    break;
                ++s;
            } else {
                return s;
            }
        }
        return int32_t(platform::UpperHalvesCleared(PolarAngle(dx, dy)) / sigma_);
    }

private:
    static constexpr double kMargin = 1.0e-5;
    static constexpr int32_t kMostSpokes = 65536;
    struct TEdges {
        double cosFirst, sinFirst, cosLast, sinLast;
    };

    // The angle of (dx, dy) in [0, 2pi) within about 0.004: an octant's arc tangent by a short
    // formula. Only a guess: the edges decide.
    static float RoughAngle(float dx, float dy)
    {
        const float ax = std::fabs(dx), ay = std::fabs(dy);
        const float big = std::max(ax, ay);
        const float t = big > 0.0f ? std::min(ax, ay) / big : 0.0f;
        float a = t * (kQuarterPi + 0.273f * (1.0f - t));
        if (ay > ax)
            a = kHalfPi - a;
        if (dx < 0.0f)
            a = kPi - a;
        if (dy < 0.0f)
            a = kTwoPi - a;
        return a;
    }
    static constexpr float kQuarterPi = 0.78539816f;

    int32_t spokes_;
    float sigma_, perSpoke_;
    std::vector<TEdges> edges_;
};
