// Vortex's swirl radius: how far into its disc a sample lies and the folded distance it is taken
// from, for one sample and for a run of a row's samples a vector at a time, with the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "effects/eff_motion.h"

namespace swirl_lanes {

// What the radius takes of a swirl.
struct TSwirl {
    float cx;        // the centre's column
    float radius;
    float strength;  // the folds across the disc
};

// The swirl's reach at the offset (k, l) from its centre (l measured upward): false on the
// centre and outside the disc; else the share m of the radius left to the rim and the folded
// distance rho the sample is taken from. The distance folds back and forth, so that rings
// appear inside the disc.
inline bool SwirlRadius(const TSwirl& s, float k, float l, float& m, float& rho)
{
    const float r = s.radius;
    const float d2 = k * k + l * l;
    const float d = float(std::sqrt(double(d2)));
    if (!(d2 < r * r) || d == 0.0f)
        return false;
    m = 1.0f - d / r;
    const float n = m * s.strength + 1.0f;
    const int32_t whole = eff_motion::TruncGuarded(n);
    rho = r * (n - float(whole));
    if (whole % 2 != 0)
        rho = r - rho;
    return true;
}

// Per sample of a run: its offset k from the centre, m and rho, l / k (0 on the vertical), and
// whether it moves (-1) or not (0). A sample that does not move takes k = 1 and m = rho = l / k =
// 0, harmless values for the steps after.
struct TSwirlRun {
    float* k;
    float* m;
    float* rho;
    float* ratio;
    int32_t* moved;
};

// SwirlRadius of the samples at columns px[0..n) of the row l above the centre, into `out`.
void SwirlRadii(const TSwirl& s, const float* px, float l, int32_t n, const TSwirlRun& out);

}  // namespace swirl_lanes
