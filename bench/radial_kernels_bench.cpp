// Speed of the radial warp kernels (Grow, Shrink, Stretch, Twist, Warp) on a 1920 x 1080 frame:
// one and nine samples per pixel, a 200-pixel footprint and the whole frame, against a plain
// frame copy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/dib.h"
#include "engine/shared_ctx.h"
#include "kernels/radial_maps.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr float kCx = 960.0f, kCy = 540.0f;

struct Frame {
    TSharedCtx ctx;
    TDib src, dst;
    TWarpFrame f;

    Frame()
    {
        src.Create(kWidth, kHeight, 0, 0);
        dst.Create(kWidth, kHeight, 0, 0);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = src.Row(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                row[x * 3] = uint8_t(x * 7 + y);
                row[x * 3 + 1] = uint8_t((x ^ y) * 3);
                row[x * 3 + 2] = uint8_t(y * 5);
            }
        }
        std::memcpy(dst.pixels, src.pixels, size_t(src.ByteSize()));
        f.source = &src;
        f.target = &dst;
        f.clipEnd = kWidth;
        f.clipLastX = kWidth - 1;
        f.clipEndY = kHeight;
        f.clipLastY = kHeight - 1;
        f.spanLastX = float(kWidth - 1);
        f.spanLastY = float(kHeight - 1);
        f.spanWidth = kWidth;
        f.spanHeight = kHeight;
        f.wrapX = f.wrapY = true;
        f.subX = ctx.subX.data();
        f.subY = ctx.subY.data();
        f.recip = ctx.recip.data();
        f.threshold = ctx.colourThreshold;
    }
};

Frame& SharedFrame()
{
    static Frame frame;
    return frame;
}

// Footprint: a 200-pixel square around the centre, or the whole frame.
TFootprint FootprintOf(bool whole)
{
    if (whole)
        return {0, kWidth, 0, kHeight};
    return {int32_t(kCx) - 100, int32_t(kCx) + 100, int32_t(kCy) - 100, int32_t(kCy) + 100};
}

float RadiusOf(bool whole) { return whole ? 1100.0f : 100.0f; }

template <class MakeMap>
void RunKernel(benchmark::State& state, MakeMap make)
{
    Frame& frame = SharedFrame();
    const bool quality = state.range(0) != 0;
    const bool whole = state.range(1) != 0;
    const auto map = make(whole);
    const TFootprint fp = FootprintOf(whole);
    for (auto _ : state) {
        RunWarpKernel(frame.f, fp, quality, map);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(fp.end - fp.left) * (fp.endY - fp.top));
    state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * (fp.end - fp.left) * (fp.endY - fp.top),
                                                    benchmark::Counter::kIsRate);
}

void BM_Grow(benchmark::State& state)
{
    RunKernel(state, [](bool whole) {
        TGrowShrinkMap m;
        m.cx = kCx;
        m.cy = kCy;
        m.outer = RadiusOf(whole);
        m.inner = m.outer / 2.0f;
        m.core = m.inner / 2.0f;
        return m;
    });
}

void BM_Shrink(benchmark::State& state)
{
    RunKernel(state, [](bool whole) {
        TGrowShrinkMap m;
        m.cx = kCx;
        m.cy = kCy;
        m.outer = RadiusOf(whole);
        m.inner = m.outer / 2.0f;
        m.core = m.inner / 2.0f;
        m.shrink = true;
        m.variant = 1;
        return m;
    });
}

void BM_StretchBox(benchmark::State& state)
{
    RunKernel(state, [](bool whole) {
        TStretchBoxMap m;
        m.startX = kCx - 30.0f;
        m.startY = kCy - 20.0f;
        m.x = kCx;
        m.y = kCy;
        const float r = RadiusOf(whole);
        m.left = kCx - r;
        m.right = kCx + r;
        m.top = kCy - r;
        m.bottom = kCy + r;
        return m;
    });
}

void BM_StretchDrag(benchmark::State& state)
{
    RunKernel(state, [](bool whole) {
        TStretchDragMap m;
        m.x = kCx;
        m.y = kCy;
        m.reach = RadiusOf(whole);
        m.length = 40.0f;
        m.cosA = 0.6f;
        m.sinA = 0.8f;
        m.wrapX = m.wrapY = true;
        return m;
    });
}

void BM_Twist(benchmark::State& state)
{
    RunKernel(state, [](bool whole) {
        TTwistMap m;
        m.cx = kCx;
        m.cy = kCy;
        m.size = RadiusOf(whole) / 2.0f;
        m.peakTurn = 1.2f;
        m.variant = 3;
        return m;
    });
}

void BM_Warp(benchmark::State& state)
{
    RunKernel(state, [](bool whole) {
        TWarpNoiseMap m;
        const float half = whole ? 540.0f : 100.0f;
        m.centreX = int32_t(kCx);
        m.centreY = int32_t(kCy);
        m.originX = kCx - half;
        m.originY = kCy - half;
        m.halfW = m.halfH = half;
        m.scaleX = m.scaleY = 8.0f / (half * 5.0f);
        m.amplitude = 30.0f;
        m.noise.derivatives = 1;
        m.fade = !whole;
        m.fadeRadius = half;
        m.fadeFactor = kHalfPi / 25.0f;
        return m;
    });
}

void BM_FrameCopy(benchmark::State& state)
{
    Frame& frame = SharedFrame();
    for (auto _ : state) {
        std::memcpy(frame.dst.pixels, frame.src.pixels, size_t(frame.src.ByteSize()));
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
}

// Arguments: quality (0 one sample, 1 nine with the adaptive stop), whole frame (0 a 200-pixel
// footprint, 1 the whole frame).
void KernelArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"quality", "whole"});
    for (int q : {0, 1})
        for (int w : {0, 1})
            b->Args({q, w});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Grow)->Apply(KernelArgs);
BENCHMARK(BM_Shrink)->Apply(KernelArgs);
BENCHMARK(BM_StretchBox)->Apply(KernelArgs);
BENCHMARK(BM_StretchDrag)->Apply(KernelArgs);
BENCHMARK(BM_Twist)->Apply(KernelArgs);
BENCHMARK(BM_Warp)->Apply(KernelArgs);
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);

}  // namespace
