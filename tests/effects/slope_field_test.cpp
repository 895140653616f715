// The slope displacement of Frost and Quake looks only at the field cells a build reached: the
// frame must be the one a pass over the whole area gives, whatever the layout of the reached
// cells, and it must name every pixel it wrote.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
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
std::vector<T> FieldIn(const std::vector<TRect>& rects, TDrawnRows& reached)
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

TEST(SlopeFieldTest, ReachedCellsGiveTheFrameOfTheWholeAreaAndNameWhatTheyWrote)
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
    auto tint = [](TColour& colour, auto right, auto down) {
        const int32_t shade = int32_t(right) - int32_t(down);
        for (int c = 0; c < 3; ++c)
            colour[c] += shade * (c + 1);
    };
    for (const auto& [name, rects] : layouts) {
        for (bool fine : {false, true}) {
            for (bool mirror : {false, true}) {
                SCOPED_TRACE(::testing::Message() << name << (fine ? " fine" : " whole pixels")
                                                  << (mirror ? " mirrored" : " clamped"));
                const TSampleArea area = WholeArea(mirror);
                TDrawnRows reached, everything, drawn, drawnAll;
                everything.Reset(kH);
                for (int y = 0; y < kH; ++y)
                    everything.Mark(y, 0, kW - 1);
                TDib got, expected;
                ASSERT_TRUE(got.CopyFrom(snapshot));
                ASSERT_TRUE(expected.CopyFrom(snapshot));
                if (fine) {
                    const auto field = FieldIn<float>(rects, reached);
                    slope_field::DisplaceFine(snapshot, got, area, field.data(), kW, kH, reached, drawn, tint);
                    slope_field::DisplaceFine(snapshot, expected, area, field.data(), kW, kH, everything,
                                              drawnAll, tint);
                } else {
                    const auto field = FieldIn<int32_t>(rects, reached);
                    slope_field::DisplaceInt(snapshot, got, area, field.data(), kW, kH, reached, drawn, tint);
                    slope_field::DisplaceInt(snapshot, expected, area, field.data(), kW, kH, everything,
                                             drawnAll, tint);
                }
                EXPECT_TRUE(effect_test::SamePixels(got, expected));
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

}  // namespace
