// The window changes size (a resolution change, a preview's parent resized) in the middle of a
// stroke or an effect run. Whatever the class, the saver must not stand still: the stroke or run
// either ends, so that the next action starts on the new frame, or goes on drawing at the new size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "saver_fixture.h"

namespace {

struct TClassCase {
    const char* name;
    int32_t code;
};

const TClassCase kClasses[] = {
    {"Stylus", 1010}, {"Comb", 1020},    {"Stretch", 1110}, {"Shrink", 1120}, {"Grow", 1140},   {"Twist", 1220},
    {"Contort", 1260}, {"Spray", 1330},  {"Bloom", 1400},   {"Erupt", 1404},  {"Smear", 1440},  {"Whisk", 1441},
    {"Mesh", 1444},   {"Clone", 1551},   {"Droste", 1555},  {"Mutate", 1565}, {"Rumple", 1661}, {"Slash", 1666},
    {"Warp", 1669},   {"Tint", 1707},    {"Mosaic", 1717},  {"Lift", 1747},   {"Relief", 1771}, {"Shine", 1777},
    {"Wipe", 1880},   {"Drop", 2020},    {"Wave", 2040},    {"Bubble", 2120}, {"Vortex", 2220}, {"Melt", 2330},
    {"Burst", 2332},  {"Cloud", 2400},   {"Mirage", 2440},  {"Blaze", 2444},  {"Plop", 2500},   {"Flow", 2550},
    {"Crater", 2606}, {"Quake", 2660},   {"Aura", 2770},    {"Beam", 2777},   {"Frost", 2880},  {"Bolt", 2900},
};

constexpr int kWidth = 160, kHeight = 120;
constexpr int kResizedWidth = 150, kResizedHeight = 134;
constexpr int kTicksBeforeResize = 4;
// Longer than any automatic stroke or run of the defaults: a class that neither ends nor draws
// in that time has stopped the saver.
constexpr int kTickLimit = 400;
// Frames a run that goes on must draw at the new size.
constexpr int kDrawnFrames = 8;

class ResizeMidRun : public saver_test::SaverFixture, public ::testing::WithParamInterface<TClassCase> {
protected:
    // Only `code` takes part; no Sequons, no reverts and no new pictures in the test's time.
    void OnlyClass(int32_t code)
    {
        TRunConfig& cfg = Run().Config();
        const std::string picture = folder.path().toStdString() + "/pattern.png";
        saver_test::SavePatternPicture(picture, 200, 150);
        cfg.galleryPaths = {picture};
        cfg.galleryCount = 1;
        cfg.opts.sequonsOn = 0;
        cfg.opts.randomActionsOn = 1;
        cfg.opts.actionsPerImage = 10000;
        cfg.opts.actionsPerRevert = 10000;
        const TQuoEngine& engine = Run().Engine();
        cfg.actionEntries.clear();
        for (int i = 0; i < engine.codeCount && i < TQuoEngine::kMaxCodes; ++i) {
            TWeightEntry entry{};
            entry.code = engine.codes[size_t(i)];
            entry.enabled = entry.code == code ? 1 : 0;
            entry.weight = 1;
            cfg.actionEntries.push_back(entry);
        }
        ComputeWeights(cfg);
    }

    void Tick()
    {
        Run().frameTimer_.stop();
        Run().FrameTick();
        QCoreApplication::processEvents();
    }

    int32_t HistoryCount() { return Run().Engine().canvas->Geom().HistoryCount(); }

    std::vector<uint8_t> WorkBytes()
    {
        const TDib& work = *Run().Engine().canvas->work;
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < work.height; ++y)
            bytes.insert(bytes.end(), work.Row(y), work.Row(y) + 3 * work.width);
        return bytes;
    }
};

TEST_P(ResizeMidRun, TheClassEndsOrDrawsAtTheNewSize)
{
    const int32_t code = GetParam().code;
    SeedRandom(uint64_t(code));
    OnlyClass(code);
    ShowAndStart(kWidth, kHeight);
    Run().frameTimer_.stop();
    // Every stroke and run adds its record to the history: a new record is a new action.
    Run().PickToolOrEffect(code, false, false);
    ASSERT_EQ(Run().inProgress, 1);
    ASSERT_TRUE(Run().CurrentTool() || Run().CurrentEffect());
    for (int i = 0; i < kTicksBeforeResize; ++i)
        Tick();
    const int32_t history = HistoryCount();

    window->resize(kResizedWidth, kResizedHeight);
    QCoreApplication::processEvents();
    Tick();  // the paint of the new size places the frame

    std::vector<uint8_t> last = WorkBytes();
    int drawn = 0;
    int ticks = 0;
    bool ended = false;
    while (ticks < kTickLimit && !ended && drawn < kDrawnFrames) {
        Tick();
        ++ticks;
        ended = HistoryCount() != history || !Run().inProgress;
        const TDib& work = *Run().Engine().canvas->work;
        ASSERT_EQ(work.width, kResizedWidth);
        ASSERT_EQ(work.height, kResizedHeight);
        std::vector<uint8_t> now = WorkBytes();
        if (now != last)
            ++drawn;
        last = std::move(now);
    }
    EXPECT_TRUE(ended || drawn >= kDrawnFrames)
        << "after " << ticks << " ticks at the new size the class neither ended nor drew (" << drawn << " frames)";
    Run().Engine().ctx->messages.Take();
}

INSTANTIATE_TEST_SUITE_P(EveryClass, ResizeMidRun, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return std::string(info.param.name); });

// The table above is the engine's whole list of tools and effects.
class ResizeMidRunTable : public saver_test::SaverFixture {};

TEST_F(ResizeMidRunTable, CoversEveryClassOfTheEngine)
{
    std::vector<int32_t> table, engine;
    for (const TClassCase& c : kClasses)
        table.push_back(c.code);
    const TQuoEngine& e = Run().Engine();
    for (int i = 0; i < e.codeCount && i < TQuoEngine::kMaxCodes; ++i)
        engine.push_back(e.codes[size_t(i)]);
    std::sort(table.begin(), table.end());
    std::sort(engine.begin(), engine.end());
    EXPECT_EQ(table, engine);
    EXPECT_EQ(table.size(), 42u);
}

}  // namespace
