// The polar directions of eight samples at once on AVX-512 doubles, beside the portable lanes of
// kernels/polar_lanes.cpp: a processor's own instructions the portable lanes do not say.
//
// Highway (1.0.3) has no reciprocal square root estimate for doubles, and the portable lanes must
// not fuse a multiply and an add; with both, the root and one division stay off the slow divider,
// and eight lanes take the long dependent chains of the arc tangent and the checks in half the
// steps of two groups of four. The portable lanes on AVX-512 take some 35 to 45 % more time for
// the directions alone (BM_PolarDirections) and up to half as much again for Grow and Shrink.
//
// Every lane these decide is the library's float (the error bounds below); the others are set in
// the answers, for the caller to hand to the library.
#pragma once

#include <cstdint>

namespace platform::lanes {

// The arc tangent's reduction and polynomial, the same for the forms below and the portable lanes.
inline constexpr double kSqrt3 = 1.7320508075688772935;
inline constexpr double kTanPiOver12 = 0.26794919243112270647;      // 2 - sqrt(3)
inline constexpr double kTanFivePiOver12 = 3.7320508075688772935;  // 2 + sqrt(3)

// atan u = u + u z P(z), z = u^2, for |u| <= tan(pi/12): P is the polynomial of degree 7 nearest
// to (atan u - u) / (u z) in the relative error of atan u (found by exchanging extrema in 50-digit
// arithmetic, then checked with the coefficients as rounded here on 40000 points of the band):
// within 2.4e-17 of atan u relative to it and within 6.3e-18 absolutely. The Taylor series needs
// thirteen terms for as much.
inline constexpr double kAtanPoly[8] = {-0x1.5555555555555p-2, 0x1.9999999977fd4p-3, -0x1.24924904807afp-3,
                                        0x1.c71c5a740de9dp-4,  -0x1.7458c5b55c833p-4, 0x1.3aa0acf8ab0bdp-4,
                                        -0x1.0a36ca4fd638fp-4, 0x1.7016517328d95p-5};

// True where the vector loops dispatch to AVX-512 (or wider) and this build holds the forms below.
bool PolarEightChosen();

// The cosines and sines of the polar angles of eight lanes of (dx, dy) into cosA, sinA; the lanes
// the library must answer (lane k in bit k) are set in the answer, and hold anything.
uint32_t PolarDirectionEight(const float* dx, const float* dy, float* cosA, float* sinA);

// The same for four lanes, each taken twice in a group of eight (bits 0..3).
uint32_t PolarDirectionFourTwice(const float* dx, const float* dy, float* cosA, float* sinA);

// The arc tangent of four doubles as the forms above take it, within 4e-16 of the exact value.
void PolarAtanFour(const double* x, double* out);

}  // namespace platform::lanes
