// Simplex noise of many points at once over lanes (noise-inl.h), dispatched once a batch to the
// widest lanes the processor has.
#include "engine/noise.h"

#undef HWY_TARGET_INCLUDE
// Must name this very file: foreach_target.h includes it again for each extra instruction set, so
// the functions between HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE are compiled once per target,
// each time in another HWY_NAMESPACE.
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

}  // namespace noise_detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace noise_detail {

// The exports sit under HWY_ONCE because each defines one table of the per-target versions, from
// which HWY_DYNAMIC_DISPATCH picks at run time.
HWY_EXPORT(EvalValues);
HWY_EXPORT(EvalValuesAndSlopes);
HWY_EXPORT(EvalSlopes);

// The choice by derivatives is made here, once a batch, so that the lane loops carry no test for
// it. With derivatives off, dx and dy are passed on but belong to the instantiation without
// slopes.
void EvalManyLanes(const TFieldOptions& field, bool derivatives, const float* x, const float* y, float* value,
                   float* dx, float* dy, int32_t n)
{
    if (derivatives)
        HWY_DYNAMIC_DISPATCH(EvalValuesAndSlopes)(field, x, y, value, dx, dy, n);
    else
        HWY_DYNAMIC_DISPATCH(EvalValues)(field, x, y, value, dx, dy, n);
}

void EvalSlopesLanes(const TFieldOptions& field, const float* x, const float* y, float* dx, float* dy, int32_t n)
{
    // The null value pointer is allowed only because EvalSlopes instantiates EvalArrays with the
    // value turned off.
    HWY_DYNAMIC_DISPATCH(EvalSlopes)(field, x, y, nullptr, dx, dy, n);
}

}  // namespace noise_detail

void TSimplexField::EvalMany(const float* x, const float* y, float* value, float* dx, float* dy, int32_t n) const
{
    noise_detail::EvalManyLanes({permX_, permY_, grad_}, derivatives_, x, y, value, dx, dy, n);
}

void TSimplexField::EvalSlopesMany(const float* x, const float* y, float* dx, float* dy, int32_t n) const
{
    if (derivatives_)
        noise_detail::EvalSlopesLanes({permX_, permY_, grad_}, x, y, dx, dy, n);
}
#endif  // HWY_ONCE
