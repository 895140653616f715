// A saver host without a window for the display layer tests: an engine over a fresh settings
// folder, its run configuration, and counters of what the layers asked of the window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/random.h"
#include "engine/run_config.h"
#include "engine/shared_ctx.h"
#include "saver/saver_host.h"
#include "sequons/engine_with_parts.h"
#include "test_support.h"

namespace display_test {

class FakeHost : public TSaverHost {
public:
    FakeHost() : engine(nullptr, 1), config(engine) {}

    TQuoEngine& Engine() override { return engine; }
    TRunConfig& Config() override { return config; }
    void RepaintNow() override { ++repaints; }
    void StartTimer() override { ++timerStarts; }
    void StopTimer() override { ++timerStops; }
    TDib* ShownFrame() override { return nullptr; }
    void ReleaseActionBuffers() override { ++releases; }

    TEngineWithParts engine;
    TRunConfig config;
    int repaints = 0;
    int timerStarts = 0;
    int timerStops = 0;
    int releases = 0;
};

// A picture of w x h whose pixels tell their place: B = x, G = y, R = x + y (all mod 256).
inline std::unique_ptr<TDib> MakeGradient(int32_t w, int32_t h)
{
    auto dib = std::make_unique<TDib>();
    EXPECT_TRUE(dib->Create(w, h, 0, 0));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = dib->Row(y) + 3 * x;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x + y);
        }
    return dib;
}

inline std::unique_ptr<TDib> MakeFilled(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r)
{
    auto dib = std::make_unique<TDib>();
    EXPECT_TRUE(dib->Create(w, h, 0, 0));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = dib->Row(y) + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    return dib;
}

struct Bgr {
    int b, g, r;
    bool operator==(const Bgr&) const = default;
};
inline Bgr PixelAt(const TDib& dib, int32_t x, int32_t y)
{
    const uint8_t* p = dib.Row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}
inline void PrintTo(const Bgr& c, std::ostream* os) { *os << "(" << c.b << "," << c.g << "," << c.r << ")"; }

// Places a w x h gradient source picture into a frame of frameW x frameH at (left, top) the way
// fitting does, and rebuilds the geometry. The work image is a gradient of the frame size.
inline void PlacePicture(TCanvas& canvas, int32_t frameW, int32_t frameH, int32_t left, int32_t top,
                         int32_t w, int32_t h)
{
    canvas.ctx->frameWidth = frameW;
    canvas.ctx->frameHeight = frameH;
    canvas.work = MakeGradient(frameW, frameH);
    canvas.source = MakeGradient(w, h);
    TCanvasGeom& g = canvas.Geom();
    g.srcWidth = w;
    g.srcHeight = h;
    g.picLeft = left;
    g.picTop = top;
    g.picWidth = w;
    g.picHeight = h;
    g.picEndX = left + w;
    g.picEndY = top + h;
    g.centreComputed = 0;
    canvas.RebuildGeometry();
}

inline std::vector<int32_t> HistoryCodes(const TCanvas& canvas)
{
    std::vector<int32_t> codes;
    const TCanvasGeom& g = canvas.Geom();
    for (int32_t i = 0; i < g.HistoryCount(); ++i)
        codes.push_back(g.HistoryAt(i)->code);
    return codes;
}

inline std::vector<int32_t> HistoryKinds(const TCanvas& canvas)
{
    std::vector<int32_t> kinds;
    const TCanvasGeom& g = canvas.Geom();
    for (int32_t i = 0; i < g.HistoryCount(); ++i)
        kinds.push_back(g.HistoryAt(i)->kind);
    return kinds;
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { SeedRandom(7); }
    void TearDown() override { ScriptRandom({}); }

    // The engine's random draws.
    void SeedRandom(uint64_t seed) { host->engine.ctx->random.Seed(seed); }
    void ScriptRandom(std::vector<int> values) { host->engine.ctx->random.Script(std::move(values)); }

    TCanvas& Canvas() { return *host->engine.canvas; }

    quoril_test::ScopedSettings settings;
    std::unique_ptr<FakeHost> host = std::make_unique<FakeHost>();
};

}  // namespace display_test
