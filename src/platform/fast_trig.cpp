// The many-at-once sines and cosines, dispatched once per call to the widest lanes the processor
// has.
#include "platform/fast_trig.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/fast_trig.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "platform/fast_trig-inl.h"

HWY_BEFORE_NAMESPACE();
namespace fast_trig::HWY_NAMESPACE {

template <bool kCosine>
void SinOrCosArray(const float* x, float* out, int32_t n)
{
    for (int32_t i = SinOrCosLanes<kCosine>(x, out, 0, n); i < n; ++i)
        out[i] = kCosine ? Cos(x[i]) : Sin(x[i]);
}

void SinArray(const float* x, float* out, int32_t n) { SinOrCosArray<false>(x, out, n); }
void CosArray(const float* x, float* out, int32_t n) { SinOrCosArray<true>(x, out, n); }

}  // namespace fast_trig::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace fast_trig {

HWY_EXPORT(SinArray);
HWY_EXPORT(CosArray);

void SinMany(const float* x, float* out, int32_t n) { HWY_DYNAMIC_DISPATCH(SinArray)(x, out, n); }
void CosMany(const float* x, float* out, int32_t n) { HWY_DYNAMIC_DISPATCH(CosArray)(x, out, n); }

}  // namespace fast_trig
#endif  // HWY_ONCE
