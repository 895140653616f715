// Two functions of one argument for four floats at once, float(f(double(x))) with exactly the
// library's floats, for per-pixel loops whose bytes must not change: sin and cos, sinh and cosh.
// Each pair comes from one reduction of the argument and series in double, close to about 1e-15;
// the float is decided there wherever no float boundary lies within the series' slack of the
// value (the library's double is within a few 1e-16 of it), and the library is asked for the
// few others, for 0, and beyond the series' range.
//
// The lanes are written once over Highway's lanes of doubles (narrowed_four-inl.h) and run on the
// widest the processor has; every target does the same double operations in each lane, without
// fused products.
#pragma once

#include <cmath>

namespace narrowed_math {

inline void SinCosLibrary(float x, float& sinX, float& cosX)
{
    sinX = float(std::sin(double(x)));
    cosX = float(std::cos(double(x)));
}

inline void SinhCoshLibrary(float x, float& sinhX, float& coshX)
{
    sinhX = float(std::sinh(double(x)));
    coshX = float(std::cosh(double(x)));
}

// Largest argument magnitudes the series take: the quarter turns of sin and cos stay exact in the
// reduction, and cosh stays well inside the float range.
inline constexpr double kSinCosSeriesLimit = 1.0e5;
inline constexpr double kHyperbolicSeriesLimit = 80.0;
// Below this magnitude sinh comes from its own series, where e^x - e^-x would cancel digits.
inline constexpr double kSinhSeriesBelow = 0.5;
// The margin a settled float keeps from its rounding boundaries: absolute for sin and cos (plus
// a little per radian), relative for sinh and cosh.
inline constexpr double kSinCosSlack = 2.0e-13;
inline constexpr double kSinCosSlackPerRadian = 4.0e-16;
inline constexpr double kHyperbolicSlack = 1.0e-13;

// SinCosLibrary of four arguments. The outputs may lie over the arguments.
void SinCosNarrowedFour(const float x[4], float sinX[4], float cosX[4]);

// SinhCoshLibrary of four arguments. The outputs may lie over the arguments.
void SinhCoshNarrowedFour(const float x[4], float sinhX[4], float coshX[4]);

// SinCosLibrary of a and SinhCoshLibrary of b, four each, in one pass. The outputs may lie over
// the arguments.
void SinCosAndSinhCoshNarrowedFour(const float a[4], const float b[4], float sinA[4], float cosA[4], float sinhB[4],
                                   float coshB[4]);

}  // namespace narrowed_math
