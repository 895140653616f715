// The remainders the spectrum effects wrap and reflect their table positions with.
#include "effects/spectrum_colour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

int64_t Remainder(int64_t i, int64_t m)
{
    const int64_t r = i % m;
    return r < 0 ? r + m : r;
}

TEST(SpectrumModulo, GivesTheRemainderOfADivisionForEveryDividend)
{
    // Multiples and their neighbours (where the product with the reciprocal lands just below a
    // whole quotient), both signs, the ends of the exact reach and beyond it.
    const int64_t reach = int64_t(1) << 31;
    for (const int32_t m : {1, 2, 3, 7, 360, 720, 1000, 65535, 2147483647}) {
        SCOPED_TRACE(m);
        const spectrum_colour::TModulo modulo(m);
        std::vector<int64_t> dividends = {0, 1, -1, reach, -reach, reach - 1, -reach + 1, reach + 1, -reach - 1,
                                          int64_t(1) << 40, -(int64_t(1) << 40), INT64_MAX, INT64_MIN + 1};
        for (int64_t k = -3000; k <= 3000; ++k)
            for (int64_t d = -1; d <= 1; ++d)
                dividends.push_back(k * m + d);
        for (int64_t k = 1; k < 1000; ++k)
            for (int64_t d = -1; d <= 1; ++d)
                dividends.push_back((reach / m - k) * m + d);
        for (int64_t i = -100000; i <= 100000; i += 7)
            dividends.push_back(i * 9973);
        for (const int64_t i : dividends)
            ASSERT_EQ(modulo.Of(i), Remainder(i, m)) << i;
    }
}

}  // namespace
