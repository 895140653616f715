// Speed of the radial warp kernels (Grow, Shrink, Stretch, Twist, Warp) over a whole frame of
// 1920 x 1080 and 3840 x 2160: one sample per pixel (quality 0) and nine with the adaptive stop
// (quality 1), on one thread and on every core, as the tools run them. Beside them a plain frame
// copy (the memory-bandwidth baseline) and a remap-like baseline: a bilinear lookup of the
// frame through a precomputed map of positions, one thread, fixed-point weights as OpenCV's
// remap computes them (see README.md for comparing with OpenCV itself).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/dib.h"
#include "engine/shared_ctx.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "platform/parallel_rows.h"

namespace {

struct Frame {
    TSharedCtx ctx;
    TDib src, dst;
    TWarpFrame f;
    int32_t width, height;

    Frame(int32_t w, int32_t h) : width(w), height(h)
    {
        src.Create(w, h, 0, 0);
        dst.Create(w, h, 0, 0);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = src.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                row[x * 3] = uint8_t(x * 7 + y);
                row[x * 3 + 1] = uint8_t((x ^ y) * 3);
                row[x * 3 + 2] = uint8_t(y * 5);
            }
        }
        std::memcpy(dst.pixels, src.pixels, size_t(src.ByteSize()));
        f.source = &src;
        f.target = &dst;
        f.clipEnd = w;
        f.clipLastX = w - 1;
        f.clipEndY = h;
        f.clipLastY = h - 1;
        f.spanLastX = float(w - 1);
        f.spanLastY = float(h - 1);
        f.spanWidth = w;
        f.spanHeight = h;
        f.wrapX = f.wrapY = true;
        f.subX = ctx.subX.data();
        f.subY = ctx.subY.data();
        f.recip = ctx.recip.data();
        f.threshold = ctx.colourThreshold;
    }
};

// One frame per height (1080 or 2160), made once.
Frame& FrameOf(int64_t height)
{
    static std::map<int64_t, std::unique_ptr<Frame>> frames;
    std::unique_ptr<Frame>& frame = frames[height];
    if (!frame)
        frame = std::make_unique<Frame>(int32_t(height * 16 / 9), int32_t(height));
    return *frame;
}

// The kernel's centre and radius reach the frame's corners.
struct Geometry {
    float cx, cy, radius;
};
Geometry GeometryOf(const Frame& frame)
{
    const float cx = float(frame.width / 2), cy = float(frame.height / 2);
    return {cx, cy, std::sqrt(cx * cx + cy * cy) + 2.0f};
}

void Count(benchmark::State& state, const Frame& frame)
{
    const double pixels = double(frame.width) * frame.height;
    state.SetItemsProcessed(int64_t(double(state.iterations()) * pixels));
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * pixels / 1.0e6, benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(frame.width) + "x" + std::to_string(frame.height));
}

// Arguments: frame height, quality, threads (0: every core).
template <class MakeMap>
void RunKernel(benchmark::State& state, MakeMap make)
{
    Frame& frame = FrameOf(state.range(0));
    const bool quality = state.range(1) != 0;
    const int32_t threads = int32_t(state.range(2));
    platform::TRowThreadLimit limit(threads > 0 ? threads : platform::RowThreadCount());
    const auto map = make(GeometryOf(frame));
    const TFootprint fp{0, frame.width, 0, frame.height};
    for (auto _ : state) {
        RunWarpRows(frame.f, fp, quality, map);
        benchmark::ClobberMemory();
    }
    Count(state, frame);
}

void BM_Grow(benchmark::State& state)
{
    RunKernel(state, [](Geometry g) {
        TGrowShrinkMap m;
        m.cx = g.cx;
        m.cy = g.cy;
        m.outer = g.radius;
        m.inner = m.outer / 2.0f;
        m.core = m.inner / 2.0f;
        return m;
    });
}

void BM_Shrink(benchmark::State& state)
{
    RunKernel(state, [](Geometry g) {
        TGrowShrinkMap m;
        m.cx = g.cx;
        m.cy = g.cy;
        m.outer = g.radius;
        m.inner = m.outer / 2.0f;
        m.core = m.inner / 2.0f;
        m.shrink = true;
        m.variant = 1;
        return m;
    });
}

void BM_StretchBox(benchmark::State& state)
{
    RunKernel(state, [](Geometry g) {
        TStretchBoxMap m;
        m.startX = g.cx - 30.0f;
        m.startY = g.cy - 20.0f;
        m.x = g.cx;
        m.y = g.cy;
        m.left = g.cx - g.radius;
        m.right = g.cx + g.radius;
        m.top = g.cy - g.radius;
        m.bottom = g.cy + g.radius;
        return m;
    });
}

void BM_StretchDrag(benchmark::State& state)
{
    RunKernel(state, [](Geometry g) {
        TStretchDragMap m;
        m.x = g.cx;
        m.y = g.cy;
        m.reach = g.radius;
        m.length = 40.0f;
        m.cosA = 0.6f;
        m.sinA = 0.8f;
        m.wrapX = m.wrapY = true;
        return m;
    });
}

void BM_Twist(benchmark::State& state)
{
    RunKernel(state, [](Geometry g) {
        TTwistMap m;
        m.cx = g.cx;
        m.cy = g.cy;
        m.size = g.radius / 2.0f;
        m.peakTurn = 1.2f;
        m.variant = 3;
        return m;
    });
}

void BM_Warp(benchmark::State& state)
{
    RunKernel(state, [](Geometry g) {
        TWarpNoiseMap m;
        m.centreX = int32_t(g.cx);
        m.centreY = int32_t(g.cy);
        m.halfW = g.cx;
        m.halfH = g.cy;
        m.scaleX = 8.0f / (g.cx * 5.0f);
        m.scaleY = 8.0f / (g.cy * 5.0f);
        m.amplitude = 30.0f;
        m.noise.derivatives = 1;
        m.Prepare();
        return m;
    });
}

void BM_FrameCopy(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0));
    for (auto _ : state) {
        std::memcpy(frame.dst.pixels, frame.src.pixels, size_t(frame.src.ByteSize()));
        benchmark::ClobberMemory();
    }
    Count(state, frame);
}

// The remap-like baseline: for every pixel a precomputed source position (a slight rotation
// about the centre) as an integer cell and a 5-bit fraction pair, blended with 15-bit integer
// weights, one thread. This is the work of OpenCV's remap with INTER_LINEAR on fixed-point maps
// (without its SIMD).
constexpr int kFractionBits = 5;
constexpr int kFractions = 1 << kFractionBits;
constexpr int kWeightBits = 15;

struct RemapTable {
    std::vector<int32_t> cellX, cellY;
    std::vector<uint16_t> fraction;  // y fraction << 5 | x fraction
    int32_t weights[kFractions * kFractions][4];

    explicit RemapTable(const Frame& frame)
    {
        const size_t n = size_t(frame.width) * size_t(frame.height);
        cellX.resize(n);
        cellY.resize(n);
        fraction.resize(n);
        const float c = std::cos(0.05f), s = std::sin(0.05f);
        const float cx = float(frame.width) / 2.0f, cy = float(frame.height) / 2.0f;
        for (int32_t y = 0; y < frame.height; ++y)
            for (int32_t x = 0; x < frame.width; ++x) {
                const float dx = float(x) - cx, dy = float(y) - cy;
                const float sx = std::clamp(cx + c * dx - s * dy, 0.0f, float(frame.width - 2));
                const float sy = std::clamp(cy + s * dx + c * dy, 0.0f, float(frame.height - 2));
                const int32_t fx = int32_t(sx * kFractions), fy = int32_t(sy * kFractions);
                const size_t i = size_t(y) * size_t(frame.width) + size_t(x);
                cellX[i] = fx >> kFractionBits;
                cellY[i] = fy >> kFractionBits;
                fraction[i] = uint16_t(((fy & (kFractions - 1)) << kFractionBits) | (fx & (kFractions - 1)));
            }
        for (int fy = 0; fy < kFractions; ++fy)
            for (int fx = 0; fx < kFractions; ++fx) {
                const float ax = float(fx) / kFractions, ay = float(fy) / kFractions;
                int32_t* w = weights[fy * kFractions + fx];
                const float scale = float(1 << kWeightBits);
                w[0] = int32_t(std::lround((1.0f - ax) * (1.0f - ay) * scale));
                w[1] = int32_t(std::lround(ax * (1.0f - ay) * scale));
                w[2] = int32_t(std::lround((1.0f - ax) * ay * scale));
                w[3] = (1 << kWeightBits) - w[0] - w[1] - w[2];
            }
    }
};

void BM_RemapBaseline(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0));
    const RemapTable table(frame);
    const int64_t stride = frame.src.stride;
    const uint8_t* bottom = frame.src.pixels;
    const int32_t lastRow = frame.height - 1;
    for (auto _ : state) {
        for (int32_t y = 0; y < frame.height; ++y) {
            uint8_t* out = frame.dst.Row(y);
            const size_t base = size_t(y) * size_t(frame.width);
            for (int32_t x = 0; x < frame.width; ++x) {
                const size_t i = base + size_t(x);
                const uint8_t* p0 = bottom + int64_t(lastRow - table.cellY[i]) * stride + int64_t(table.cellX[i]) * 3;
                const uint8_t* p1 = p0 - stride;
                const int32_t* w = table.weights[table.fraction[i]];
                for (int c = 0; c < 3; ++c)
                    out[x * 3 + c] = uint8_t((p0[c] * w[0] + p0[c + 3] * w[1] + p1[c] * w[2] + p1[c + 3] * w[3] +
                                              (1 << (kWeightBits - 1))) >> kWeightBits);
            }
        }
        benchmark::ClobberMemory();
    }
    Count(state, frame);
}

void KernelArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"height", "quality", "threads"});
    for (int h : {1080, 2160})
        for (int q : {0, 1})
            for (int t : {1, 0})
                b->Args({h, q, t});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void SizeArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"height"})->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FrameCopy)->Apply(SizeArgs);
BENCHMARK(BM_RemapBaseline)->Apply(SizeArgs);
BENCHMARK(BM_Grow)->Apply(KernelArgs);
BENCHMARK(BM_Shrink)->Apply(KernelArgs);
BENCHMARK(BM_StretchBox)->Apply(KernelArgs);
BENCHMARK(BM_StretchDrag)->Apply(KernelArgs);
BENCHMARK(BM_Twist)->Apply(KernelArgs);
BENCHMARK(BM_Warp)->Apply(KernelArgs);

}  // namespace
