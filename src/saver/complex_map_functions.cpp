// The map functions w = f(z), in single precision as the program computes them.
#include <array>
#include <cmath>
#include <cstdint>

#include "platform/narrowed_four.h"
#include "saver/complex_map_parts.h"

namespace complex_map {
namespace {

constexpr float kTinyDenominator = 0.000001f;
constexpr float kTinyModulusSquare = 0.001f;  // e^(1/z) keeps 1/z finite near 0

// Transcendentals in double on single-precision arguments, rounded back to single precision.
float Sin(float a) { return float(std::sin(double(a))); }
float Cos(float a) { return float(std::cos(double(a))); }
float Sinh(float a) { return float(std::sinh(double(a))); }
float Cosh(float a) { return float(std::cosh(double(a))); }
float Exp(float a) { return float(std::exp(double(a))); }

// A denominator too close to 0 is replaced by a tiny positive one.
float Guard(float d) { return std::fabs(d) < kTinyDenominator ? kTinyDenominator : d; }
float AtLeast(float d, float least) { return d < least ? least : d; }

TComplex MirrorZ(float r, float s) { return {-r, s}; }

TComplex SquareMinusOne(float r, float s) { return {r * r - s * s - 1.0f, 2.0f * r * s}; }

TComplex CubePlusOne(float r, float s)
{
    return {r * r * r - 3.0f * r * s * s + 1.0f, 3.0f * r * r * s - s * s * s};
}

TComplex OnePlusIOverZ(float r, float s)
{
    const float d = AtLeast(r * r + s * s, kTinyDenominator);
    return {(r + s) / d, (r - s) / d};
}

// Cos z and tan z split into terms of the real part alone and of the imaginary part alone, so
// that a grid of points takes them once per column and once per row.
TAxisTerms CosZReal(float r) { return {Cos(r), Sin(r)}; }
TAxisTerms CosZImag(float s) { return {Cosh(s), Sinh(s)}; }
TComplex CosZOf(TAxisTerms re, TAxisTerms im) { return {im.even * re.even, im.odd * re.odd}; }
TComplex CosZ(float r, float s) { return CosZOf(CosZReal(r), CosZImag(s)); }

TComplex SinZSquared(float r, float s)
{
    const float a = r * r - s * s;
    const float b = 2.0f * r * s;
    return {Sin(a) * Cosh(b), Cos(a) * Sinh(b)};
}

// Sin z^2's arguments a and b from r^2 and 2 r of the column and s^2 and s of the row. Its sines
// and hyperbolic functions depend on both, so they are taken four points at a time instead, with
// the library's floats.
TAxisTerms SinZSquaredReal(float r) { return {r * r, 2.0f * r}; }
TAxisTerms SinZSquaredImag(float s) { return {s * s, s}; }
TComplex SinZSquaredOf(TAxisTerms re, TAxisTerms im)
{
    const float a = re.even - im.even;
    const float b = re.odd * im.odd;
    return {Sin(a) * Cosh(b), Cos(a) * Sinh(b)};
}
void SinZSquaredFour(const TAxisTerms re[4], const TAxisTerms im[4], TComplex w[4])
{
    float a[4], b[4];
    for (int k = 0; k < 4; ++k) {
        a[k] = re[k].even - im[k].even;
        b[k] = re[k].odd * im[k].odd;
    }
    float sinA[4], cosA[4], sinhB[4], coshB[4];
    narrowed_math::SinCosAndSinhCoshNarrowedFour(a, b, sinA, cosA, sinhB, coshB);
    for (int k = 0; k < 4; ++k)
        w[k] = {sinA[k] * coshB[k], cosA[k] * sinhB[k]};
}

TAxisTerms TanZReal(float r) { return {Cos(2.0f * r), Sin(2.0f * r)}; }
TAxisTerms TanZImag(float s)
{
    const float twoS = 2.0f * 1.11f * s;
    return {Cosh(twoS), Sinh(twoS)};
}
TComplex TanZOf(TAxisTerms re, TAxisTerms im)
{
    const float d = Guard(re.even + im.even);
    return {re.odd / d, im.odd / d};
}
TComplex TanZ(float r, float s) { return TanZOf(TanZReal(r), TanZImag(s)); }

TComplex ZMinusOneOverZPlusOne(float r, float s)
{
    const float d = Guard(r * r + s * s + 2.0f * r + 1.0f);
    return {(r * r + s * s - 1.0f) / d, 2.0f * s / d};
}

TComplex OneOverFourZSquaredMinusOne(float r, float s)
{
    const float r2 = r * r;
    const float s2 = s * s;
    const float d = Guard((32.0f * s2 + 16.0f * r2 - 8.0f) * r2 + (16.0f * s2 + 8.0f) * s2 + 1.0f);
    return {(16.0f * r2 - 16.0f * s2 - 1.0f) / d, -32.0f * r * s / d};
}

TComplex ZMinusOneOverZ2PlusZPlusOne(float r, float s)
{
    const float r2 = r * r;
    const float s2 = s * s;
    const float d = AtLeast((r2 + 2.0f * r + 2.0f * s2 + 3.0f) * r2 + 2.0f * r +
                                (2.0f * r + s2 - 1.0f) * s2 + 1.0f,
                            kTinyDenominator);
    return {((r2 + s2) * r + 2.0f * s2 - 1.0f) / d, (2.0f * (r + 1.0f) - s2 - r2) * s / d};
}

TComplex ExpOneOverZ(float r, float s)
{
    const float q = AtLeast(r * r + s * s, kTinyModulusSquare);
    const float e = Exp(r / q);
    const float t = -s / q;
    return {e * Sin(t), e * Cos(t)};
}

TComplex ZOverZ2PlusZMinusI(float r, float s)
{
    const float r2 = r * r;
    const float s2 = s * s;
    const float k = r2 + s2 + 2.0f * r + 1.0f;
    const float d = Guard(k * r2 - 4.0f * r * s + k * s2 - 2.0f * s + 1.0f);
    return {(r2 * (r + 1.0f) + s2 * (r + 1.0f) - s) / d, (r - (r2 + s2) * s) / d};
}

TComplex ZMinusOneOverZ2PlusI(float r, float s)
{
    const float r2 = r * r;
    const float s2 = s * s;
    const float d = Guard((r2 + s2) * r2 + (r2 + s2) * s2 + 4.0f * r * s + 1.0f);
    return {((r2 - r + s2) * r + s2 + s) / d, (r * (2.0f * s - r * s - 1.0f) - s * s2 + 1.0f) / d};
}

TComplex ZPlusIOverZMinusI(float r, float s)
{
    const float d = Guard(2.0f * r * r - 2.0f * s + 1.0f);
    return {(r * r + s * s - 1.0f) / d, 2.0f * r / d};
}

}  // namespace

namespace {

// The map functions as the program computes them; several differ from the formula their name
// suggests, and the pictures they make depend on exactly these.
constexpr std::array<TMapFunction, 15> kMapFunctions{{
    {7001, 1.21f, 0.0f, MirrorZ},
    {7011, 1.0f, 0.0f, SquareMinusOne},
    {7013, 0.77f, 0.0f, CubePlusOne},
    {7017, 0.5f, 0.0f, OnePlusIOverZ},
    {7022, 1.0f, 0.0f, CosZ, {CosZReal, CosZImag, CosZOf}},
    {7024, 0.5f, 0.0f, SinZSquared, {SinZSquaredReal, SinZSquaredImag, SinZSquaredOf, SinZSquaredFour}},
    {7026, 0.88f, 0.0f, TanZ, {TanZReal, TanZImag, TanZOf}},
    {7028, 0.5f, 0.0f, MirrorZ},
    {7031, 1.0f, 0.0f, ZMinusOneOverZPlusOne},
    {7033, 0.44f, 0.0f, OneOverFourZSquaredMinusOne},
    {7037, 0.9f, -0.26f, ZMinusOneOverZ2PlusZPlusOne},
    {7055, 0.6f, 0.0f, ExpOneOverZ},
    {7062, 0.7f, -0.69f, ZOverZ2PlusZMinusI},
    {7064, 0.84f, -0.16f, ZMinusOneOverZ2PlusI},
    {7066, 1.0f, 0.0f, ZPlusIOverZMinusI},
}};
constexpr TMapFunction kOtherFunction{0, 1.0f, 0.0f, MirrorZ};

}  // namespace

const TMapFunction& FunctionOf(int32_t code)
{
    for (const TMapFunction& f : kMapFunctions)
        if (f.code == code)
            return f;
    return kOtherFunction;
}

TMapScale MapScaleOf(int32_t code)
{
    const TMapFunction& f = FunctionOf(code);
    return {f.scale, f.offset};
}

TComplex EvalMapFunction(int32_t code, float r, float s) { return FunctionOf(code).eval(r, s); }

}  // namespace complex_map
