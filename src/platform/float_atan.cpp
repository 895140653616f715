// The many-at-once arc tangents, dispatched once per call to the widest lanes the processor has.
#include "platform/float_atan.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/float_atan.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "platform/float_atan-inl.h"

HWY_BEFORE_NAMESPACE();
namespace platform::HWY_NAMESPACE {

void AtanArray(const float* q, float* out, int32_t n)
{
    for (int32_t i = AtanToFloatLanesFrom(q, out, 0, n); i < n; ++i)
        out[i] = AtanToFloatOne(q[i]);
}

void Atan2Array(const float* y, const float* x, float* out, int32_t n)
{
    for (int32_t i = Atan2ToFloatLanesFrom(y, x, out, 0, n); i < n; ++i)
        out[i] = Atan2ToFloat(y[i], x[i]);
}

}  // namespace platform::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace platform {

HWY_EXPORT(AtanArray);
HWY_EXPORT(Atan2Array);

void AtanToFloatMany(const float* q, float* out, int32_t n) { HWY_DYNAMIC_DISPATCH(AtanArray)(q, out, n); }

void Atan2ToFloatMany(const float* y, const float* x, float* out, int32_t n)
{
    HWY_DYNAMIC_DISPATCH(Atan2Array)(y, x, out, n);
}

}  // namespace platform
#endif  // HWY_ONCE
