// The slopes of a batch of simplex noise made without its values: the same floats as one point at
// a time, on batches of any length, and nothing written past a batch or where derivatives are off.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/noise.h"

namespace {

// Runs of neighbours along rows, as a block of pixels' samples gives them (mostly one triangle of
// the lattice, now and then two), and points scattered over both signs and far from the origin.
std::vector<std::pair<float, float>> SlopePoints()
{
    std::vector<std::pair<float, float>> points;
    for (float y = -1.3f; y < 1.6f; y += 0.37f)
        for (float x = -0.7f; x < 2.9f; x += 0.0087f)
            points.emplace_back(x, y);
    for (int k = 0; k < 300; ++k) {
        const float t = float(k);
        points.emplace_back(std::sin(t * 1.7f) * (1.0f + t), std::cos(t * 0.9f) * (3.0f + t * 0.5f));
    }
    return points;
}

TEST(SimplexFieldSlopes, AreEvalsSlopesOnBatchesOfAnyLength)
{
    const std::vector<std::pair<float, float>> points = SlopePoints();
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    constexpr float kUntouched = 7.0f;
    constexpr size_t kPast = 16;
    for (int turned : {0, 1})
        for (int derivatives : {0, 1}) {
            TNoiseState options;
            options.permX = 45;
            options.permY = 156;
            options.derivatives = uint8_t(derivatives);
            if (turned) {
                options.turned = 1;
                options.gradCos = float(std::cos(2.1));
                options.gradSin = -float(std::sin(2.1));
            }
            const TSimplexField field(options);
            for (int32_t n : {1, 5, 16, 17, 80, 100, int32_t(points.size())})
                for (size_t first = 0; first + size_t(n) <= points.size(); first += size_t(n)) {
                    const size_t count = size_t(n);
                    std::vector<float> x(count), y(count), dx(count + kPast, kUntouched), dy(count + kPast, kUntouched);
                    for (size_t k = 0; k < count; ++k) {
                        x[k] = points[first + k].first;
                        y[k] = points[first + k].second;
                    }
                    field.EvalSlopesMany(x.data(), y.data(), dx.data(), dy.data(), n);
                    for (size_t k = 0; k < count + kPast; ++k) {
                        float value = 0.0f, ex = kUntouched, ey = kUntouched;
                        if (k < count)
                            field.Eval(x[k], y[k], value, ex, ey);
                        const std::string at = "n " + std::to_string(n) + " point " + std::to_string(first + k) +
                                               " turned " + std::to_string(turned) + " derivatives " +
                                               std::to_string(derivatives);
                        ASSERT_EQ(bits(dx[k]), bits(ex)) << at;
                        ASSERT_EQ(bits(dy[k]), bits(ey)) << at;
                    }
                }
        }
}

}  // namespace
