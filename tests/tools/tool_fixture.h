// An engine with a canvas whose work image and snapshot hold a test picture, for tool tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <tuple>

#include "engine/canvas.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/random.h"
#include "test_support.h"

namespace quoril_test {

class ToolCanvas : public ::testing::Test {
protected:
    void SetUp() override { engine = std::make_unique<TEngineWithParts>(nullptr, 1); }
    void TearDown() override
    {
        ScriptRandom({});
        engine.reset();
    }

    // The engine's random draws.
    void SeedRandom(uint64_t seed) { engine->ctx->random.Seed(seed); }
    void ScriptRandom(std::vector<int> values) { engine->ctx->random.Script(std::move(values)); }

    // A w x h picture placed over the whole frame; pixel (x, y) = (B, G, R) = pattern(x, y).
    template <class Pattern>
    void MakePicture(int32_t w, int32_t h, Pattern pattern)
    {
        TCanvas& c = *engine->canvas;
        c.work = std::make_unique<TDib>();
        ASSERT_TRUE(c.work->Create(w, h, 0, 0));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = c.work->Row(y) + x * 3;
                const auto [b, g, r] = pattern(x, y);
                p[0] = uint8_t(b);
                p[1] = uint8_t(g);
                p[2] = uint8_t(r);
            }
        c.snapshot = std::make_unique<TDib>();
        ASSERT_TRUE(c.snapshot->CopyFrom(*c.work));
        TCanvasGeom& g = c.Geom();
        g.picLeft = 0;
        g.picTop = 0;
        g.picWidth = w;
        g.picHeight = h;
        g.picEndX = w;
        g.picEndY = h;
        engine->ctx->frameWidth = w;
        engine->ctx->frameHeight = h;
        c.RebuildGeometry();
    }

    void MakeGradient(int32_t w, int32_t h)
    {
        MakePicture(w, h, [](int32_t x, int32_t y) {
            return std::tuple<int, int, int>{(x * 3) % 256, (y * 5) % 256, (x + y) % 256};
        });
    }

    const uint8_t* WorkAt(int32_t x, int32_t y) const { return engine->canvas->work->Row(y) + x * 3; }
    const uint8_t* SnapAt(int32_t x, int32_t y) const { return engine->canvas->snapshot->Row(y) + x * 3; }

    // Number of pixels where the work image differs from the snapshot.
    int64_t ChangedPixels() const
    {
        const TDib& w = *engine->canvas->work;
        int64_t n = 0;
        for (int32_t y = 0; y < w.height; ++y)
            for (int32_t x = 0; x < w.width; ++x) {
                const uint8_t* a = WorkAt(x, y);
                const uint8_t* b = SnapAt(x, y);
                n += (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) ? 1 : 0;
            }
        return n;
    }

    ScopedSettings settings;
    std::unique_ptr<TQuoEngine> engine;
};

}  // namespace quoril_test
