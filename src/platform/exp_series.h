// e^r for a reduced argument, |r| <= ln 2 / 2, shared by the exponentials and hyperbolic functions
// that must give the library's floats: one double or lanes of doubles (the compiler's vector types)
// take the same operations in the same order.
#pragma once

namespace exp_series {

// The series to r^13 / 13! as two independent chains in r^2 (even and odd powers), without a
// division: its rounding (a few 1e-16 relative) stays far inside the callers' settling slack.
// Answers through `p`: a vector answered by value would change the calling convention between
// the processor targets that build it.
template <class TDouble>
__attribute__((always_inline)) inline void ExpOfReduced(const TDouble& r, TDouble& p)
{
    const TDouble r2 = r * r;
    TDouble even = TDouble{} + 1.0 / 479001600.0;  // 1/12!
    even = 1.0 / 3628800.0 + r2 * even;
    even = 1.0 / 40320.0 + r2 * even;
    even = 1.0 / 720.0 + r2 * even;
    even = 1.0 / 24.0 + r2 * even;
    even = 1.0 / 2.0 + r2 * even;
    even = 1.0 + r2 * even;
    TDouble odd = TDouble{} + 1.0 / 6227020800.0;  // 1/13!
    odd = 1.0 / 39916800.0 + r2 * odd;
    odd = 1.0 / 362880.0 + r2 * odd;
    odd = 1.0 / 5040.0 + r2 * odd;
    odd = 1.0 / 120.0 + r2 * odd;
    odd = 1.0 / 6.0 + r2 * odd;
    odd = 1.0 + r2 * odd;
    p = even + r * odd;
}

}  // namespace exp_series
