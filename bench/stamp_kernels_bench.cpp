// The stamp tools' kernels and builders (Bloom, Clone, Shine, Spray, Erupt) at 1920 x 1080 and
// 3840 x 2160, on one thread and on all, beside the plain frame copy. A stroke step presses
// several stamps (or, for Shine, renders the whole picture); a builder makes the brush, stamps
// or tables of one stroke. Counters are frame pixels per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_scene.h"
#include "engine/random.h"
#include "platform/parallel_rows.h"
#include "tools/bloom_tool.h"
#include "tools/clone_tool.h"
#include "tools/erupt_tool.h"
#include "tools/shine_tool.h"
#include "tools/spray_tool.h"

namespace {

struct TFrameSize {
    int32_t width, height;
};
constexpr TFrameSize kSizes[2] = {{1920, 1080}, {3840, 2160}};

void FillPattern(TDib& dib)
{
    bench_scene::FillPattern(dib, 8, 8);
}

class BenchScene : public bench_scene::TScene {
public:
    explicit BenchScene(TFrameSize size) : bench_scene::TScene(size.width, size.height, FillPattern) {}

    // Sizes grow with the frame: `v` is the value at 1920 x 1080.
    int16_t Scaled(int v) const { return int16_t(v * width / 1920); }
};

// range(0): frame size index; range(1): 1 for one thread, 0 for all.
struct TBenchRun {
    explicit TBenchRun(benchmark::State& state)
        : scene(kSizes[state.range(0)]), limit(state.range(1) == 1 ? 1 : platform::RowThreadCount())
    {
        scene.engine->ctx->random.Seed(7);
    }
    void Count(benchmark::State& state) const
    {
        state.SetItemsProcessed(state.iterations() * int64_t(scene.width) * scene.height);
    }
    BenchScene scene;
    platform::TRowThreadLimit limit;
};

template <class Tool>
std::unique_ptr<Tool> MakeTool(BenchScene& s, int16_t x, int16_t y)
{
    auto tool = std::make_unique<Tool>(s.engine.get(), nullptr, nullptr, Tool::kTypeCode);
    tool->prms.x = x;
    tool->prms.y = y;
    tool->SetParams(false);
    tool->prms.useCanvasWrap = 0;
    return tool;
}

std::unique_ptr<BloomTool> MakeBloom(BenchScene& s)
{
    auto t = MakeTool<BloomTool>(s, int16_t(s.width / 2), int16_t(s.height / 2));
    t->prms.size = s.Scaled(60);
    t->prms.size3 = s.Scaled(200);
    t->prms.strength = 10;
    t->prms.variant = 0;
    t->prms.valueH = 0;
    t->prms.valueI = 8;
    t->PrepareStroke();
    t->quality = 1;
    return t;
}

void BM_BloomStep(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeBloom(run.scene);
    t->BuildBloomStamp();
    for (auto _ : state) {
        t->carryX = 2.1f;  // two turns and a push: every petal stamped twice
        t->CarryY() = 1.0f;
        t->ApplyWarp();
    }
    run.Count(state);
}

void BM_BloomBuild(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeBloom(run.scene);
    for (auto _ : state)
        benchmark::DoNotOptimize(t->BuildBloomStamp());
    run.Count(state);
}

std::unique_ptr<CloneTool> MakeClone(BenchScene& s, int16_t outline)
{
    auto t = MakeTool<CloneTool>(s, int16_t(s.width / 4), int16_t(s.height / 2));
    t->prms.size = s.Scaled(240);
    t->prms.size3 = s.Scaled(160);
    t->prms.strength = 10;
    t->prms.variant = outline;
    t->prms.flagA = 1;
    t->prms.option = 0;
    t->PrepareStroke();
    t->quality = 1;
    return t;
}

void BM_CloneStep(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeClone(run.scene, 0);
    t->BuildCloneStamp();
    for (auto _ : state) {
        t->anchorX = run.scene.width / 4;
        t->anchorY = run.scene.height / 2;
        t->direction = 0.3f;
        t->distance = t->stampSpacing * 8.0f;  // eight stamps
        t->ApplyWarp();
    }
    run.Count(state);
}

void BM_CloneBuild(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeClone(run.scene, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(t->BuildCloneStamp());
    run.Count(state);
}

std::unique_ptr<ShineTool> MakeShine(BenchScene& s)
{
    auto t = MakeTool<ShineTool>(s, int16_t(s.width / 2), int16_t(s.height / 2));
    t->prms.variant = 6;
    t->prms.flagA = 1;  // the whole picture
    t->prms.strength = 8;
    t->prms.size2 = 70;
    t->PrepareStroke();
    t->quality = 1;
    t->dragMode = 0;
    t->StrokeTo(s.width / 2, s.height / 2);
    return t;
}

void BM_ShineStep(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeShine(run.scene);
    for (auto _ : state)
        t->ApplyWarp();
    run.Count(state);
}

// One quality-0 step over the whole picture in variant range(2), as the saver's strokes render
// Shine every frame: 4 outlines edges by colour differences (three source reads and three levels a
// pixel), 6 lights a relief through the ramp, 11 blacks the shadows. Each step changes the relief
// gain, so that every pixel is shaded anew (range(3) = 1), or only the effect's share, as the
// vertical drags do (range(3) = 0).
void BM_ShineWhole(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeShine(run.scene);
    t->prms.variant = int16_t(state.range(2));
    t->byte24 = 3;
    t->quality = 0;
    t->ApplyWarp();
    const bool shadeAnew = state.range(3) != 0;
    for (auto _ : state) {
        if (shadeAnew)
            t->byte19 = int16_t(t->byte19 == 6 ? 7 : 6);
        else
            t->secondSizeF = t->secondSizeF == 60.0f ? 70.0f : 60.0f;
        t->ApplyWarp();
    }
    run.Count(state);
}

// The tables of a new mask contrast, so that the snapshot's levels are taken anew, blurred over
// the whole picture: what every build cost before the blur followed the steps.
void BM_ShineBuild(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeShine(run.scene);
    for (auto _ : state) {
        t->byte25 = int16_t(t->byte25 == 100 ? 101 : 100);
        t->BuildColourRamp(t->rampKind);
        t->BuildShineTables();
        t->BlurShineMask(0, run.scene.width, 0, run.scene.height);
    }
    run.Count(state);
}

// A drag that changes the blur strength at every step of a square (half side 168 px at 1080p,
// 336 px at 4K) at quality 0, as the automatic strokes do: new tables, then the step.
void BM_ShineStrengthStep(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeShine(run.scene);
    t->prms.As<TShinePrms>().wholePicture = 0;
    t->prms.size = run.scene.Scaled(168);
    t->quality = 0;
    int16_t strength = 2;
    for (auto _ : state) {
        strength = int16_t(strength == 7 ? 2 : strength + 1);
        t->tableStrength = strength;
        t->BuildShineTables();
        t->ApplyWarp();
    }
    run.Count(state);
}

std::unique_ptr<SprayTool> MakeSpray(BenchScene& s)
{
    auto t = MakeTool<SprayTool>(s, int16_t(s.width / 4), int16_t(s.height / 2));
    t->prms.size = s.Scaled(120);
    t->prms.size2 = 6;
    t->prms.size3 = s.Scaled(16);
    t->prms.strength = 12;
    t->prms.variant = 0;
    t->prms.option = 0;
    t->PrepareStroke();
    t->quality = 1;
    return t;
}

void BM_SprayStep(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeSpray(run.scene);
    t->BuildSprayTables();
    t->brushBuilt = 1;
    for (auto _ : state) {
        t->anchorXF = float(run.scene.width / 4);
        t->anchorYF = float(run.scene.height / 2);
        t->carryX = 0.2f;
        t->distance = float(t->spacing) * 4.0f;  // four fans
        t->ApplyWarp();
    }
    run.Count(state);
}

void BM_SprayBuild(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeSpray(run.scene);
    for (auto _ : state)
        benchmark::DoNotOptimize(t->BuildSprayTables());
    run.Count(state);
}

std::unique_ptr<EruptTool> MakeErupt(BenchScene& s)
{
    auto t = MakeTool<EruptTool>(s, int16_t(s.width / 4), int16_t(s.height / 2));
    t->prms.size = s.Scaled(150);
    t->prms.size2 = 4;
    t->prms.size3 = s.Scaled(40);
    t->prms.strength = 30;
    t->prms.variant = 0;
    t->prms.valueH = 0;
    t->prms.byteE = 1;  // rotated stamps
    t->prms.byteF = 2;  // bursts
    t->PrepareStroke();
    t->quality = 1;
    return t;
}

void BM_EruptStep(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeErupt(run.scene);
    t->BuildEruptStamp();
    for (auto _ : state) {
        t->headX = run.scene.width / 4;
        t->headY = run.scene.height / 2;
        t->targetX = t->headX + int32_t(t->stepLength);
        t->targetY = t->headY;
        t->jetSteps = 1;  // one burst a step further on
        t->ApplyWarp();
    }
    run.Count(state);
}

void BM_EruptBuild(benchmark::State& state)
{
    TBenchRun run(state);
    auto t = MakeErupt(run.scene);
    for (auto _ : state)
        benchmark::DoNotOptimize(t->BuildEruptStamp());
    run.Count(state);
}

void BM_FrameCopyBaseline(benchmark::State& state)
{
    const TFrameSize size = kSizes[state.range(0)];
    bench_scene::FrameCopyLoop(state, size.width, size.height, FillPattern);
}

void SizesAndThreads(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k", "serial"});
    for (int size : {0, 1})
        for (int serial : {1, 0})
            b->Args({size, serial});
    b->Unit(benchmark::kMillisecond);
}

void SizesThreadsAndShineLooks(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"4k", "serial", "variant", "anew"});
    for (int size : {0, 1})
        for (int serial : {1, 0})
            for (int variant : {4, 6, 11})
                for (int anew : {1, 0})
                    b->Args({size, serial, variant, anew});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FrameCopyBaseline)->DenseRange(0, 1)->ArgName("4k")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BloomStep)->Apply(SizesAndThreads);
BENCHMARK(BM_BloomBuild)->Apply(SizesAndThreads);
BENCHMARK(BM_CloneStep)->Apply(SizesAndThreads);
BENCHMARK(BM_CloneBuild)->Apply(SizesAndThreads);
BENCHMARK(BM_ShineStep)->Apply(SizesAndThreads);
BENCHMARK(BM_ShineWhole)->Apply(SizesThreadsAndShineLooks);
BENCHMARK(BM_ShineBuild)->Apply(SizesAndThreads);
BENCHMARK(BM_ShineStrengthStep)->Apply(SizesAndThreads);
BENCHMARK(BM_SprayStep)->Apply(SizesAndThreads);
BENCHMARK(BM_SprayBuild)->Apply(SizesAndThreads);
BENCHMARK(BM_EruptStep)->Apply(SizesAndThreads);
BENCHMARK(BM_EruptBuild)->Apply(SizesAndThreads);

}  // namespace
