// An engine with a canvas whose picture fills a small frame, for the effect tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "sequons/engine_with_parts.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/parallel_rows.h"
#include "test_support.h"

namespace effect_test {

// A picture whose neighbouring pixels differ, so that every moved pixel shows.
inline void FillPattern(TDib& dib)
{
    for (int y = 0; y < dib.height; ++y) {
        uint8_t* row = dib.Row(y);
        for (int x = 0; x < dib.width; ++x) {
            row[3 * x + 0] = uint8_t(x * 13 + y * 3);
            row[3 * x + 1] = uint8_t(x * 7 + y * 11);
            row[3 * x + 2] = uint8_t(x * 29 + y * 17 + 5);
        }
    }
}

// Blue and green count the column and the row, `perColumn` and `perRow` a step: the colour of a
// displaced pixel tells where it was taken from.
inline void FillRamp(TDib& dib, int perColumn, int perRow)
{
    for (int y = 0; y < dib.height; ++y)
        for (int x = 0; x < dib.width; ++x) {
            uint8_t* p = dib.Row(y) + 3 * x;
            p[0] = uint8_t(perColumn * x);
            p[1] = uint8_t(perRow * y);
            p[2] = 77;
        }
}

inline void FillFlat(TDib& dib, uint8_t b, uint8_t g, uint8_t r)
{
    for (int y = 0; y < dib.height; ++y)
        for (int x = 0; x < dib.width; ++x) {
            dib.Row(y)[3 * x + 0] = b;
            dib.Row(y)[3 * x + 1] = g;
            dib.Row(y)[3 * x + 2] = r;
        }
}

inline bool SamePixels(const TDib& a, const TDib& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(3 * a.width)) != 0)
            return false;
    return true;
}

// Draws with `render` on one thread and then on every core, starting from the same work image,
// and tells whether both gave the same bytes.
template <class Render>
bool SameWithOneAndManyThreads(TDib& work, Render render)
{
    TDib before;
    before.CopyFrom(work);
    {
        platform::TRowThreadLimit one(1);
        render();
    }
    TDib serial;
    serial.CopyFrom(work);
    work.CopyFrom(before);
    render();
    return platform::RowThreadCount() > 1 && SamePixels(serial, work);
}

class EffectFixture : public ::testing::Test {
protected:
    EffectFixture() { SeedRandom(20240601); }
    ~EffectFixture() override { ScriptRandom({}); }

    // The engine's random draws.
    void SeedRandom(uint64_t seed) { engine.ctx->random.Seed(seed); }
    void ScriptRandom(std::vector<int> values) { engine.ctx->random.Script(std::move(values)); }

    // A frame of w x h in which the picture lies at (left, top) with the given size.
    void MakeFrame(int w, int h, int left = 0, int top = 0, int picW = -1, int picH = -1,
                   uint8_t effectsArea = 1)
    {
        if (picW < 0)
            picW = w - left;
        if (picH < 0)
            picH = h - top;
        engine.ctx->frameWidth = w;
        engine.ctx->frameHeight = h;
        engine.ctx->effectsArea = effectsArea;
        canvas().work = std::make_unique<TDib>();
        canvas().snapshot = std::make_unique<TDib>();
        ASSERT_TRUE(canvas().work->Create(w, h, 0, 0));
        ASSERT_TRUE(canvas().snapshot->Create(w, h, 0, 0));
        FillPattern(*canvas().snapshot);
        ASSERT_TRUE(canvas().work->CopyFrom(*canvas().snapshot));
        TCanvasGeom& g = canvas().Geom();
        g.picLeft = left;
        g.picTop = top;
        g.picWidth = picW;
        g.picHeight = picH;
        g.picEndX = left + picW;
        g.picEndY = top + picH;
        canvas().RebuildGeometry();
    }

    TCanvas& canvas() { return *engine.canvas; }
    TDib& work() { return *canvas().work; }
    TDib& snapshot() { return *canvas().snapshot; }

    quoril_test::ScopedSettings settings;
    TEngineWithParts engine{nullptr, 1};
};

}  // namespace effect_test
