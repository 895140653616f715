// Four sines and cosines, or hyperbolic sines and cosines, at once, dispatched once a call to the
// widest lanes the processor has; the library takes the lanes the series leave unsettled.
#include "platform/narrowed_four.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/narrowed_four.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "platform/narrowed_four-inl.h"

HWY_BEFORE_NAMESPACE();
namespace narrowed_math::HWY_NAMESPACE {

int SinCosFour(const float x[4], float sinX[4], float cosX[4]) { return SinCosSettledFour(x, sinX, cosX); }
int SinhCoshFour(const float x[4], float sinhX[4], float coshX[4]) { return SinhCoshSettledFour(x, sinhX, coshX); }
int BothFour(const float a[4], const float b[4], float sinA[4], float cosA[4], float sinhB[4], float coshB[4])
{
    return BothSettledFour(a, b, sinA, cosA, sinhB, coshB);
}

}  // namespace narrowed_math::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace narrowed_math {

HWY_EXPORT(SinCosFour);
HWY_EXPORT(SinhCoshFour);
HWY_EXPORT(BothFour);

namespace {

constexpr int kAllFour = 15;

// The library's floats of the lanes the series left unsettled (`good` holds a bit per settled lane).
template <class TLibrary>
void RedoUnsettled(int good, const float arguments[4], float first[4], float second[4], TLibrary library)
{
    for (int lane = 0; lane < 4; ++lane)
        if (!((good >> lane) & 1))
            library(arguments[lane], first[lane], second[lane]);
}

}  // namespace

void SinCosNarrowedFour(const float x[4], float sinX[4], float cosX[4])
{
    const float arguments[4] = {x[0], x[1], x[2], x[3]};
    const int good = HWY_DYNAMIC_DISPATCH(SinCosFour)(arguments, sinX, cosX);
    if (good != kAllFour) [[unlikely]]
        RedoUnsettled(good, arguments, sinX, cosX, SinCosLibrary);
}

void SinhCoshNarrowedFour(const float x[4], float sinhX[4], float coshX[4])
{
    const float arguments[4] = {x[0], x[1], x[2], x[3]};
    const int good = HWY_DYNAMIC_DISPATCH(SinhCoshFour)(arguments, sinhX, coshX);
    if (good != kAllFour) [[unlikely]]
        RedoUnsettled(good, arguments, sinhX, coshX, SinhCoshLibrary);
}

void SinCosAndSinhCoshNarrowedFour(const float a[4], const float b[4], float sinA[4], float cosA[4], float sinhB[4],
                                   float coshB[4])
{
    const float argumentsA[4] = {a[0], a[1], a[2], a[3]};
    const float argumentsB[4] = {b[0], b[1], b[2], b[3]};
    const int good = HWY_DYNAMIC_DISPATCH(BothFour)(argumentsA, argumentsB, sinA, cosA, sinhB, coshB);
    if (good == (kAllFour << 4 | kAllFour)) [[likely]]
        return;
    RedoUnsettled(good, argumentsA, sinA, cosA, SinCosLibrary);
    RedoUnsettled(good >> 4, argumentsB, sinhB, coshB, SinhCoshLibrary);
}

}  // namespace narrowed_math
#endif  // HWY_ONCE
