// The many-at-once narrowed sines, cosines, exponentials and logarithms, dispatched once per call
// to the widest lanes the processor has; what whole vectors leave is taken one at a time.
#include "platform/narrowed_math.h"

#undef HWY_TARGET_INCLUDE
// Highway includes this path again for each further target it builds, so everything down to
// HWY_AFTER_NAMESPACE is compiled once per instruction set, each time in a namespace of its own.
// The public functions at the end pick one of those builds at run time and pass the arrays on.
#define HWY_TARGET_INCLUDE "platform/narrowed_math.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "platform/narrowed_math-inl.h"

// Functions up to HWY_AFTER_NAMESPACE may use the target's instructions; one moved outside would
// be built without them.
HWY_BEFORE_NAMESPACE();
namespace narrowed_math::HWY_NAMESPACE {

template <bool kCosine>
void SinOrCosArray(const float* x, float* out, int32_t n)
{
    // The lanes return the first index they left undone: with 8 lanes and n = 19, the loop takes
    // 16, 17 and 18.
    for (int32_t i = SinOrCosLanes<kCosine>(x, out, 0, n); i < n; ++i)
        out[i] = kCosine ? CosNarrowed(x[i]) : SinNarrowed(x[i]);
}

void SinArray(const float* x, float* out, int32_t n) { SinOrCosArray<false>(x, out, n); }
void CosArray(const float* x, float* out, int32_t n) { SinOrCosArray<true>(x, out, n); }

template <bool kCosine>
void SinAndCosArrays(const float* x, float* sinOut, float* cosOut, int32_t n)
{
    for (int32_t i = SinAndCosLanes<kCosine>(x, sinOut, cosOut, 0, n); i < n; ++i) {
        // The sine is stored before x[i] is read again for the cosine, so sinOut must not be x.
        sinOut[i] = float(std::sin(double(x[i])));
        if constexpr (kCosine)
            cosOut[i] = float(std::cos(double(x[i])));
    }
}

void SinAndCosArray(const float* x, float* sinOut, float* cosOut, int32_t n) { SinAndCosArrays<true>(x, sinOut, cosOut, n); }
// cosOut may be null here: the cosine's store is compiled out.
void SinOfBothArray(const float* x, float* sinOut, float* cosOut, int32_t n) { SinAndCosArrays<false>(x, sinOut, cosOut, n); }

void QuarterTurnSineArray(const float* x, float* out, int32_t n)
{
    for (int32_t i = QuarterTurnSineLanes(x, out, 0, n); i < n; ++i)
        out[i] = float(std::sin(double(x[i])));
}

template <bool kLog>
void ExpOrLogArray(const float* x, float* out, int32_t n)
{
    for (int32_t i = ExpOrLogLanes<kLog>(x, out, 0, n); i < n; ++i)
        out[i] = kLog ? LogNarrowed(x[i]) : ExpNarrowed(x[i]);
}

void ExpArray(const float* x, float* out, int32_t n) { ExpOrLogArray<false>(x, out, n); }
void LogArray(const float* x, float* out, int32_t n) { ExpOrLogArray<true>(x, out, n); }

}  // namespace narrowed_math::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace narrowed_math {

// The tables of each target's build, made once, in the HWY_ONCE pass, when all the targets'
// functions are declared.
HWY_EXPORT(SinArray);
HWY_EXPORT(CosArray);
HWY_EXPORT(SinAndCosArray);
HWY_EXPORT(SinOfBothArray);
HWY_EXPORT(QuarterTurnSineArray);
HWY_EXPORT(ExpArray);
HWY_EXPORT(LogArray);

void SinNarrowedMany(const float* x, float* out, int32_t n) { HWY_DYNAMIC_DISPATCH(SinArray)(x, out, n); }
void CosNarrowedMany(const float* x, float* out, int32_t n) { HWY_DYNAMIC_DISPATCH(CosArray)(x, out, n); }

void SinAndCosNarrowedMany(const float* x, float* sinOut, float* cosOut, int32_t n)
{
    // The null test is made once per call, not per element.
    if (cosOut != nullptr)
        HWY_DYNAMIC_DISPATCH(SinAndCosArray)(x, sinOut, cosOut, n);
    else
        HWY_DYNAMIC_DISPATCH(SinOfBothArray)(x, sinOut, nullptr, n);
}

void SinOfQuarterTurnNarrowedMany(const float* x, float* out, int32_t n)
{
    HWY_DYNAMIC_DISPATCH(QuarterTurnSineArray)(x, out, n);
}

void ExpNarrowedMany(const float* x, float* out, int32_t n) { HWY_DYNAMIC_DISPATCH(ExpArray)(x, out, n); }
void LogNarrowedMany(const float* x, float* out, int32_t n) { HWY_DYNAMIC_DISPATCH(LogArray)(x, out, n); }

}  // namespace narrowed_math
#endif  // HWY_ONCE
