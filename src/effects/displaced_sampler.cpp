#include "effects/displaced_sampler.h"

namespace displaced {

float FoldMirror(float s, float lo, float hi, int32_t period)
{
    if (s < lo) {
        const float beyond = lo - s;
        const int32_t n = int32_t(beyond) / period;
        const float r = beyond - float(period * n);
        return (n & 1) ? hi - r : lo + r;
    }
    if (s > hi) {
        const float beyond = s - hi;
        const int32_t n = int32_t(beyond) / period;
        const float r = beyond - float(period * n);
        return (n & 1) ? lo + r : hi - r;
    }
    return s;
}

int64_t FoldMirrorInt(int64_t s, int32_t lo, int32_t hi, int32_t period)
{
    if (s < lo) {
        const int64_t beyond = int64_t(lo) - s;
        const int64_t n = beyond / period;
        const int64_t r = beyond % period;
        return (n & 1) ? hi - r : lo + r;
    }
    if (s > hi) {
        const int64_t beyond = s - hi;
        const int64_t n = beyond / period;
        const int64_t r = beyond % period;
        return (n & 1) ? lo + r : hi - r;
    }
    return s;
}

}  // namespace displaced
