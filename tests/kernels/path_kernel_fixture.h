// A textured canvas on which the stroke tools' kernels draw whole strokes, with one thread or
// with all of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "../tools/tool_fixture.h"
#include "platform/parallel_rows.h"

namespace quoril_test {

class PathKernelCanvas : public ToolCanvas {
protected:
    static constexpr int32_t kW = 160;
    static constexpr int32_t kH = 120;

    // Structure in every channel, so that a moved pixel changes colour.
    void MakeTexture()
    {
        MakePicture(kW, kH, [](int32_t x, int32_t y) {
            return std::tuple<int, int, int>{(x * 13 + y * 3) % 256, (y * 11 + (x / 4) * 17) % 256,
                                             ((x ^ y) * 7) % 256};
        });
    }

    std::vector<uint8_t> WorkBytes() const
    {
        const TDib& w = *engine->canvas->work;
        return std::vector<uint8_t>(w.pixels, w.pixels + w.ByteSize());
    }

    // Draws a stroke through `points` with a fresh tool on a fresh picture; answers the work
    // image and the trail the stroke laid.
    template <class Tool>
    std::pair<std::vector<uint8_t>, int32_t> DrawStroke(const std::function<void(Tool&)>& setup,
                                                       const std::vector<std::pair<int32_t, int32_t>>& points,
                                                       int32_t threads)
    {
        platform::TRowThreadLimit limit(threads);
        MakeTexture();
        Tool tool(engine.get(), nullptr, nullptr, Tool::kTypeCode);
        setup(tool);
        tool.PrepareStroke();
        for (const auto& [x, y] : points)
            tool.StrokeTo(x, y);
        return {WorkBytes(), int32_t(tool.trailCount)};
    }

    // The same stroke with one thread and with eight gives the same bytes.
    template <class Tool>
    void ExpectSameBytesForAnyThreads(const std::function<void(Tool&)>& setup,
                                      const std::vector<std::pair<int32_t, int32_t>>& points)
    {
        const auto one = DrawStroke<Tool>(setup, points, 1);
        const auto many = DrawStroke<Tool>(setup, points, 8);
        EXPECT_EQ(one.second, many.second);
        EXPECT_TRUE(one.first == many.first);
        MakeTexture();
        EXPECT_FALSE(one.first == WorkBytes()) << "the stroke changed nothing";
    }
};

// A stroke that turns a little at every step, so that it has round corners.
inline std::vector<std::pair<int32_t, int32_t>> WindingStroke()
{
    return {{40, 60}, {52, 58}, {64, 62}, {76, 70}, {86, 80}, {98, 84}, {110, 82}, {120, 74}};
}

}  // namespace quoril_test
