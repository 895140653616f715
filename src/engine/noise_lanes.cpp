// Simplex noise of many points at once over lanes (noise-inl.h), dispatched once a batch to the
// widest lanes the processor has.
#include "engine/noise.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/noise_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "engine/noise-inl.h"

HWY_BEFORE_NAMESPACE();
namespace noise_detail::HWY_NAMESPACE {

void EvalValues(const TFieldOptions& field, const float* x, const float* y, float* value, float* dx, float* dy,
                int32_t n)
{
    EvalArrays<true, false>(field, x, y, value, dx, dy, n);
}

void EvalValuesAndSlopes(const TFieldOptions& field, const float* x, const float* y, float* value, float* dx,
                         float* dy, int32_t n)
{
    EvalArrays<true, true>(field, x, y, value, dx, dy, n);
}

void EvalSlopes(const TFieldOptions& field, const float* x, const float* y, float* value, float* dx, float* dy,
                int32_t n)
{
    EvalArrays<false, true>(field, x, y, value, dx, dy, n);
}

size_t FloatLanes() { return hn::Lanes(hn::ScalableTag<float>()); }

}  // namespace noise_detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace noise_detail {

HWY_EXPORT(EvalValues);
HWY_EXPORT(EvalValuesAndSlopes);
HWY_EXPORT(EvalSlopes);
HWY_EXPORT(FloatLanes);

}  // namespace noise_detail

TNoiseLanes WidestNoiseLanes()
{
    const size_t lanes = HWY_DYNAMIC_DISPATCH(noise_detail::FloatLanes)();
    return lanes >= 16 ? TNoiseLanes::kSixteen
           : lanes >= 8 ? TNoiseLanes::kEight
           : lanes >= 4 ? TNoiseLanes::kFour
                        : TNoiseLanes::kOne;
}

void TSimplexField::EvalMany(const float* x, const float* y, float* value, float* dx, float* dy, int32_t n) const
{
    const noise_detail::TFieldOptions field{permX_, permY_, grad_};
    if (derivatives_)
        HWY_DYNAMIC_DISPATCH(noise_detail::EvalValuesAndSlopes)(field, x, y, value, dx, dy, n);
    else
        HWY_DYNAMIC_DISPATCH(noise_detail::EvalValues)(field, x, y, value, dx, dy, n);
}

void TSimplexField::EvalSlopesMany(const float* x, const float* y, float* dx, float* dy, int32_t n) const
{
    if (derivatives_)
        HWY_DYNAMIC_DISPATCH(noise_detail::EvalSlopes)(noise_detail::TFieldOptions{permX_, permY_, grad_}, x, y,
                                                       nullptr, dx, dy, n);
}
#endif  // HWY_ONCE
