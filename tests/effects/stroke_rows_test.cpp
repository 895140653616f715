/*
 * Holds the row form of the stroke distance, MeasureRow, to the one-pixel form, Distance2. Each
 * case measures a run of pixels on one row into buffers prefilled with 7, then recomputes the
 * pixels the row form reports as done and compares them exactly. MeasureRow may stop early and
 * return how far it got, so the test also checks that the rest is untouched and that the remainder
 * stays short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/stroke_rows.h"

namespace {

// Fills in the derived fields too: the direction, its squared length and the squared outer radius.
// From (3, 20) to (90, 20) with radius 2 they are (87, 0), 7569 and 4; equal end points give a
// squared length of 0.
stroke_rows::TStrokeSegment Segment(float x0, float y0, float x1, float y1, float outer)
{
    const float vx = x1 - x0, vy = y1 - y0;
    return {x0, y0, x1, y1, vx, vy, vx * vx + vy * vy, outer * outer};
}

// The lanes give the one-pixel form's squared distances, roots and states bit for bit, for
// slanted, level, upright and zero-length segments, rows across them, beside them and past their
// ends, in runs of every tail length; the pixels the lanes leave are left alone.
TEST(StrokeRowsLanes, RowGivesTheOnePixelBitsInEveryLane)
{
    const stroke_rows::TStrokeSegment segments[] = {Segment(10.0f, 5.0f, 71.0f, 33.0f, 6.5f),
                                                     Segment(3.0f, 20.0f, 90.0f, 20.0f, 2.0f),
                                                     Segment(40.0f, -7.0f, 40.0f, 60.0f, 11.0f),
                                                     Segment(25.0f, 25.0f, 25.0f, 25.0f, 9.0f),
                                                     Segment(88.0f, 2.0f, 1.0f, 47.0f, 0.5f)};
    for (const auto& s : segments)
        for (const float py : {-3.0f, 5.0f, 20.0f, 24.0f, 33.0f, 47.0f, 70.0f})
            for (const int32_t first : {-5, 0, 17})
                for (const int32_t n : {0, 1, 3, 4, 7, 8, 9, 16, 17, 33, 95}) {
                    // One element more than the run: it catches a write past the end.
                    std::vector<float> d2(size_t(n) + 1, 7.0f), dist(size_t(n) + 1, 7.0f);
                    std::vector<uint8_t> state(size_t(n) + 1, 7);
                    const int32_t reached = stroke_rows::MeasureRow(s, py, first, n, d2.data(), dist.data(), state.data());
                    ASSERT_GE(reached, 0);
                    ASSERT_LE(reached, n);
                    for (int32_t i = 0; i < n; ++i) {
                        const size_t k = size_t(i);
                        if (i >= reached) {
                            ASSERT_EQ(d2[k], 7.0f) << "a pixel past the lanes was written";
                            continue;
                        }
                        bool end = false;
                        const float sq = stroke_rows::Distance2(s, float(first + i), py, end);
                        SCOPED_TRACE(testing::Message() << s.x0 << " " << py << " " << first << " " << n << " " << i);
                        // Compared as bits, since == would accept -0.0 for 0.0.
                        ASSERT_EQ(std::bit_cast<uint32_t>(d2[k]), std::bit_cast<uint32_t>(sq));
                        ASSERT_EQ(std::bit_cast<uint32_t>(dist[k]), std::bit_cast<uint32_t>(std::sqrt(sq)));
                        // 0 is beyond the outer radius, 1 within it, and 2 within it with end set;
                        // a distance exactly on the radius counts as within.
                        ASSERT_EQ(state[k], sq <= s.outer2 ? 1 + int(end) : 0);
                    }
                    // For n = 33 at least 17 pixels must be done; shorter runs than 16 may be left
                    // entirely.
                    if (n >= 16) {
                        EXPECT_GE(reached, n - 16) << "the lanes left more than a vector";
                    }
                    ASSERT_EQ(d2[size_t(n)], 7.0f);
                }
}

}  // namespace
