// The slope displacement of Frost and Quake looks only at the field cells a build reached and
// takes several columns at once: the frame must be the one a pass over the whole area gives and
// the one of the rule pixel by pixel, whatever the layout of the reached cells and the size of
// the heights, and it must name every pixel it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "effect_fixture.h"
#include "effects/drawn_rows.h"
#include "effects/slope_field.h"
#include "engine/dib.h"

namespace {

constexpr int kW = 61;  // not a multiple of four: the four-column steps leave a tail
constexpr int kH = 23;

struct TRect {
    int x0, y0, x1, y1;  // inclusive
};

// A field with values only inside the rectangles (some cells equal to their neighbours, some
// not), the rectangles marked as reached.
template <class T>
std::vector<T> FieldIn(const std::vector<TRect>& rects, TDrawnRows& reached, bool huge)
{
    std::vector<T> field(size_t(kW) * kH, T(0));
    reached.Reset(kH);
    uint32_t seed = 12345;
    for (const TRect& r : rects) {
        for (int y = r.y0; y <= r.y1; ++y) {
            reached.Mark(y, r.x0, r.x1);
            for (int x = r.x0; x <= r.x1; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int v = int(seed >> 16) % 200 - 60;
                // Runs of equal cells as well as slopes.
                field[size_t(y) * kW + x] = (seed >> 8) % 3 == 0 ? T(40) : T(v) / T(3);
                // Heights far beyond any move, of both signs, next to small ones.
                if (huge && (seed >> 4) % 5 == 0)
                    field[size_t(y) * kW + x] = (seed >> 9) % 2 ? T(INT32_MAX - 1) : T(INT32_MIN + 1);
            }
        }
    }
    return field;
}

TSampleArea WholeArea(bool mirror)
{
    TSampleArea a;
    a.firstCol = 0;
    a.lastCol = kW - 1;
    a.firstRow = 0;
    a.lastRow = kH - 1;
    a.mirrorX = {0, kW - 1, kW, 0.0f, float(kW - 1)};
    a.mirrorY = {0, kH - 1, kH, 0.0f, float(kH - 1)};
    a.edgeX = a.edgeY = mirror;
    return a;
}

// The displacement written straight from its rule, pixel by pixel over the whole area.
template <class T, class Tint>
void ReferenceDisplace(const TDib& snapshot, TDib& work, const TSampleArea& a, const std::vector<T>& field,
                       Tint tint)
{
    for (int y = a.firstRow; y <= a.lastRow; ++y) {
        for (int x = a.firstCol; x <= a.lastCol; ++x) {
            const T here = field[size_t(y) * kW + x];
            const T right = field[size_t(y) * kW + std::min(x + 1, kW - 1)];
            const T down = field[size_t(std::min(y + 1, kH - 1)) * kW + x];
            TColour colour;
            if constexpr (std::is_same_v<T, float>) {
                const float gx = here - right;
                const float gy = here - down;
                if (gx == 0.0f && gy == 0.0f)
                    continue;
                colour = displaced::SampleDisplaced(snapshot, float(x) - gx / 8.0f, float(y) - gy / 8.0f, a);
            } else {
                int64_t sx = x, sy = y;
                if (here != right)
                    sx = displaced::PlaceCoordInt(x - ((int64_t(here) - right) >> 3), a.edgeX, a.mirrorX,
                                                  a.firstCol, a.lastCol);
                if (here != down)
                    sy = displaced::PlaceCoordInt(y - ((int64_t(here) - down) >> 3), a.edgeY, a.mirrorY,
                                                  a.firstRow, a.lastRow);
                sx = std::clamp<int64_t>(sx, 0, kW - 1);
                sy = std::clamp<int64_t>(sy, 0, kH - 1);
                if (sx == x && sy == y)
                    continue;
                colour = displaced::PixelAt(snapshot, int(sx), int(sy));
            }
            tint(colour, right, down);
            for (int c = 0; c < 3; ++c)
                work.Row(y)[3 * x + c] = uint8_t(std::clamp(colour[c], 0, 255));
        }
    }
}

template <class Tint>
void ExpectEveryLayoutAgrees(Tint tint)
{
    const std::vector<std::pair<const char*, std::vector<TRect>>> layouts = {
        {"nothing reached", {}},
        {"one cell in the middle", {{30, 11, 30, 11}}},
        {"a patch at the left edge", {{0, 3, 6, 9}}},
        {"a patch at the right edge and bottom", {{50, 15, kW - 1, kH - 1}}},
        {"a patch at the top", {{20, 0, 27, 2}}},
        {"patches side by side and overlapping", {{5, 5, 12, 14}, {10, 8, 25, 10}, {40, 1, 44, 20}}},
        {"every cell", {{0, 0, kW - 1, kH - 1}}},
    };
    TDib snapshot;
    ASSERT_TRUE(snapshot.Create(kW, kH, 0, 0));
    effect_test::FillPattern(snapshot);
    for (const auto& [name, rects] : layouts) {
        for (int variant = 0; variant < 8; ++variant) {
            const bool fine = variant & 1, mirror = variant & 2, huge = variant & 4;
            {
                SCOPED_TRACE(::testing::Message() << name << (fine ? " fine" : " whole pixels")
                                                  << (mirror ? " mirrored" : " clamped") << (huge ? " huge" : ""));
                const TSampleArea area = WholeArea(mirror);
                TDrawnRows reached, everything, drawn, drawnAll;
                everything.Reset(kH);
                for (int y = 0; y < kH; ++y)
                    everything.Mark(y, 0, kW - 1);
                TDib got, expected;
                ASSERT_TRUE(got.CopyFrom(snapshot));
                ASSERT_TRUE(expected.CopyFrom(snapshot));
                TDib whole, reference;
                ASSERT_TRUE(whole.CopyFrom(snapshot));
                ASSERT_TRUE(reference.CopyFrom(snapshot));
                if (fine) {
                    const auto field = FieldIn<float>(rects, reached, huge);
                    slope_field::DisplaceFine(snapshot, got, area, field.data(), kW, kH, reached, drawn, tint);
                    slope_field::DisplaceFine(snapshot, whole, area, field.data(), kW, kH, everything, drawnAll, tint);
                    ReferenceDisplace(snapshot, reference, area, field, tint);
                } else {
                    const auto field = FieldIn<int32_t>(rects, reached, huge);
                    slope_field::DisplaceInt(snapshot, got, area, field.data(), kW, kH, reached, drawn, tint);
                    slope_field::DisplaceInt(snapshot, whole, area, field.data(), kW, kH, everything, drawnAll, tint);
                    ReferenceDisplace(snapshot, reference, area, field, tint);
                }
                EXPECT_TRUE(effect_test::SamePixels(got, whole));
                EXPECT_TRUE(effect_test::SamePixels(got, reference));
                // Every pixel that differs from the snapshot lies in a named row span.
                for (int y = 0; y < kH; ++y) {
                    int32_t first = 0, last = -1;
                    const bool named = drawn.Columns(y, first, last);
                    for (int x = 0; x < kW; ++x) {
                        if (std::memcmp(got.Row(y) + 3 * x, snapshot.Row(y) + 3 * x, 3) != 0) {
                            EXPECT_TRUE(named && first <= x && x <= last) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(SlopeFieldTest, ReachedCellsGiveTheFrameOfTheWholeAreaAndNameWhatTheyWrote)
{
    ExpectEveryLayoutAgrees([](TColour& colour, auto right, auto down) {
        const int32_t shade = int32_t(std::clamp<int64_t>(int64_t(right) - int64_t(down), -1000, 1000));
        for (int c = 0; c < 3; ++c)
            colour[c] += shade * (c + 1);
    });
}

// The relief tint shades four whole-pixel columns at once; they must get the shade of one
// column at a time, also for scales that give no number or no end.
TEST(SlopeFieldTest, UntintedFramesAgreeToo)
{
    ExpectEveryLayoutAgrees(slope_field::TNoTint{});
}

TEST(SlopeFieldTest, ReliefTintShadesFourColumnsAsOne)
{
    for (const float sizeComp : {1.0f, 2.75f, -0.3f, 1.0e30f, std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(::testing::Message() << "size " << sizeComp);
        slope_field::TReliefTint relief;
        relief.sizeComp = sizeComp;
        relief.weights[0] = 3;
        relief.weights[1] = -2;
        relief.weights[2] = 40;
        ExpectEveryLayoutAgrees(relief);
    }
}

// Columns whose moves are alike read neighbouring snapshot pixels at once; a ramp gives long runs
// of them, broken by single steps, at both edges and in the middle of the four-column groups.
TEST(SlopeFieldTest, RampsMoveWholeRunsAsThePixelRuleDoes)
{
    TDib snapshot;
    ASSERT_TRUE(snapshot.Create(kW, kH, 0, 0));
    effect_test::FillPattern(snapshot);
    for (const int slope : {16, -24, 7}) {
        for (const bool mirror : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "slope " << slope << (mirror ? " mirrored" : " clamped"));
            std::vector<int32_t> field(size_t(kW) * kH);
            TDrawnRows reached, drawn;
            reached.Reset(kH);
            for (int y = 0; y < kH; ++y) {
                reached.Mark(y, 0, kW - 1);
                for (int x = 0; x < kW; ++x)
                    field[size_t(y) * kW + x] = slope * x + 3 * slope * y + ((x * 7 + y) % 13 == 0 ? 5 : 0);
            }
            const TSampleArea area = WholeArea(mirror);
            TDib got, reference;
            ASSERT_TRUE(got.CopyFrom(snapshot));
            ASSERT_TRUE(reference.CopyFrom(snapshot));
            slope_field::DisplaceInt(snapshot, got, area, field.data(), kW, kH, reached, drawn, slope_field::TNoTint{});
            ReferenceDisplace(snapshot, reference, area, field, slope_field::TNoTint{});
            EXPECT_TRUE(effect_test::SamePixels(got, reference));
            EXPECT_FALSE(effect_test::SamePixels(got, snapshot));
        }
    }
}

}  // namespace
