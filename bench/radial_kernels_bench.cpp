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
#include "engine/noise.h"
#include "engine/shared_ctx.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "kernels/warp_kernel.h"
#include "platform/narrowed_math.h"
#include "platform/parallel_rows.h"
#include "remap_baseline.h"

namespace {

struct Frame {
    TSharedCtx ctx;
    TDib src, dst;
    TWarpFrame f;
    int32_t width, height;

    // A busy picture (quality takes all nine samples on many pixels: about a quarter of them
    // under Warp, 6.1 samples a pixel on average) or a smooth one (as most of a photograph: five).
    Frame(int32_t w, int32_t h, bool smooth) : width(w), height(h)
    {
        src.Create(w, h, 0, 0);
        dst.Create(w, h, 0, 0);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = src.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                if (smooth) {
                    row[x * 3] = uint8_t(x * 255 / w);
                    row[x * 3 + 1] = uint8_t(y * 255 / h);
                    row[x * 3 + 2] = uint8_t((x + y) * 127 / (w + h) + 64);
                    continue;
                }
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

// One frame per height (1080 or 2160) and picture, made once.
Frame& FrameOf(int64_t height, bool smooth = false)
{
    static std::map<std::pair<int64_t, bool>, std::unique_ptr<Frame>> frames;
    std::unique_ptr<Frame>& frame = frames[{height, smooth}];
    if (!frame)
        frame = std::make_unique<Frame>(int32_t(height * 16 / 9), int32_t(height), smooth);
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

// The shared row loop of every radial kernel.
struct SharedRows {
    template <class Map>
    void operator()(const TWarpFrame& f, TFootprint fp, bool quality, const Map& map) const
    {
        RunWarpRows(f, fp, quality, map);
    }
};

// Arguments: frame height, quality, threads (0: every core), picture (0 busy, 1 smooth).
template <class MakeMap, class Run = SharedRows>
void RunKernel(benchmark::State& state, MakeMap make, Run run = {})
{
    Frame& frame = FrameOf(state.range(0), state.range(3) != 0);
    const bool quality = state.range(1) != 0;
    const int32_t threads = int32_t(state.range(2));
    platform::TRowThreadLimit limit(threads > 0 ? threads : platform::RowThreadCount());
    const auto map = make(GeometryOf(frame));
    const TFootprint fp{0, frame.width, 0, frame.height};
    for (auto _ : state) {
        run(frame.f, fp, quality, map);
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

TWarpNoiseMap WarpOver(Geometry g)
{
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
}

// As the tool runs it: Warp's own rows.
void BM_Warp(benchmark::State& state)
{
    RunKernel(state, WarpOver, [](const TWarpFrame& f, TFootprint fp, bool quality, const TWarpNoiseMap& map) {
        RunWarpNoiseRows(f, fp, quality, map);
    });
}

// The same mapping through the shared loop of every radial kernel (what Warp's own rows replace).
void BM_WarpSharedLoop(benchmark::State& state) { RunKernel(state, WarpOver); }

// A square Warp stroke as the tool draws it: 846 pixels a side (its largest) around the frame's
// centre, with its 25-pixel fade band, at one sample a pixel (quality 0) or nine with the adaptive
// stop (quality 1) on one thread; through Warp's own rows (shared 0) or the shared loop (shared 1).
// Mpx/s counts the square's pixels.
void BM_WarpSquare(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0), true);
    const bool shared = state.range(1) != 0;
    const bool quality = state.range(2) != 0;
    platform::TRowThreadLimit limit(1);
    constexpr int32_t kSize = 423;
    const int32_t cx = frame.width / 2, cy = frame.height / 2;
    TWarpNoiseMap m;
    m.centreX = cx;
    m.centreY = cy;
    m.originX = float(cx - kSize);
    m.originY = float(cy - kSize);
    m.halfW = m.halfH = float(kSize);
    m.scaleX = m.scaleY = 20.0f / float(kSize * 5);
    m.amplitude = 40.0f * 6.0f / 20.0f;
    m.noise.derivatives = 1;
    m.fade = true;
    m.fadeRadius = float(kSize);
    m.fadeWidth = 25.0f;
    m.fadeFactor = kHalfPi / 25.0f;
    m.Prepare();
    const TFootprint fp{cx - kSize, cx + kSize, cy - kSize, cy + kSize};
    for (auto _ : state) {
        if (shared)
            RunWarpRows(frame.f, fp, quality, m);
        else
            RunWarpNoiseRows(frame.f, fp, quality, m);
        benchmark::ClobberMemory();
    }
    const double pixels = double(fp.end - fp.left) * double(fp.endY - fp.top);
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * pixels / 1.0e6, benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(frame.width) + "x" + std::to_string(frame.height));
}

// Warp's noise field alone over a whole frame's positions (gradient mode, derivatives on), one
// thread, in batches of sixteen points: one point at a time (lanes 1) or as many at once as the
// processor's widest lanes take (lanes 0), as the kernels evaluate it; the four points of a group
// are neighbours in a row (apart 0, mostly one triangle of the lattice) or lie a quarter of the
// row apart (apart 1, each in its own triangle).
void BM_WarpNoiseField(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0));
    const bool oneByOne = state.range(1) == 1;
    const bool apart = state.range(2) != 0;
    TNoiseState options;
    options.derivatives = 1;
    const TSimplexField field(options);
    const float scaleX = 8.0f / (float(frame.width) * 2.5f), scaleY = 8.0f / (float(frame.height) * 2.5f);
    // Position k of each group of four (the frame's width is a multiple of 16).
    std::vector<float> xs(size_t(frame.width));
    const int32_t quarter = frame.width / 4;
    for (int32_t x = 0; x < frame.width; ++x)
        xs[size_t(x)] = float(apart ? (x % 4) * quarter + x / 4 : x) * scaleX;
    constexpr int kBatch = 16;
    for (auto _ : state) {
        float total = 0.0f;
        for (int32_t y = 0; y < frame.height; ++y) {
            const float ny = float(y) * scaleY;
            float nys[kBatch], value[kBatch], dx[kBatch], dy[kBatch];
            std::fill_n(nys, kBatch, ny);
            for (int32_t x = 0; x < frame.width; x += kBatch) {
                if (oneByOne) {
                    for (int k = 0; k < kBatch; ++k)
                        field.Eval(xs[size_t(x + k)], ny, value[k], dx[k], dy[k]);
                } else {
                    field.EvalMany(&xs[size_t(x)], nys, value, dx, dy, kBatch);
                }
                total += value[0] + dx[1] + dy[2] + value[3] + value[4] + dx[5] + dy[6] + value[7] + dx[8] +
                         dy[9] + value[10] + value[11] + dx[12] + dy[13] + value[14] + value[15];
            }
        }
        benchmark::DoNotOptimize(total);
    }
    Count(state, frame);
}

// Grow's mapping alone over the positions of a whole frame, one sample a pixel, on one thread: one
// sample at a time (way 0), eight neighbouring pixels together (way 1, how the quality-0 loop maps
// them), four in lanes (way 2, how the quality loop maps samples 5..8) or five samples of four
// pixels in one batch (way 3, how the quality quads map samples 0..4: five samples a pixel); no
// reads. The share of the kernels' time that is mapping.
void BM_GrowMapping(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0), true);
    const int64_t way = state.range(1);
    const Geometry g = GeometryOf(frame);
    TGrowShrinkMap m;
    m.cx = g.cx;
    m.cy = g.cy;
    m.outer = g.radius;
    m.inner = m.outer / 2.0f;
    m.core = m.inner / 2.0f;
    for (auto _ : state) {
        float total = 0.0f;
        for (int32_t y = 0; y < frame.height; ++y) {
            const float py = float(y);
            for (int32_t x = 0; x < frame.width; x += kPixelsAhead) {
                float sx[kPixelsAhead], sy[kPixelsAhead];
                for (int k = 0; k < kPixelsAhead; ++k) {
                    sx[k] = float(x + k);
                    sy[k] = py;
                }
                if (way == 0) {
                    for (int k = 0; k < kPixelsAhead; ++k)
                        total += m(sx[k], sy[k]).sx;
                } else if (way == 1) {
                    TSample out[kPixelsAhead];
                    m.MapBatch<kPixelsAhead>(sx, sy, out);
                    total += out[0].sx + out[kPixelsAhead - 1].sy;
                } else if (way == 3) {
                    // Samples 0..4 of four pixels, as the quality quads map them (the five
                    // sample rows are the pixel's row here).
                    constexpr int kGroups = 5;
                    for (int k = 0; k < kPixelsAhead; k += 4) {
                        dib_sampler::TFloat4 gx[kGroups], gy[kGroups], ox[kGroups]{}, oy[kGroups]{};
                        for (int g = 0; g < kGroups; ++g) {
                            gx[g] = dib_sampler::TFloat4{sx[k], sx[k + 1], sx[k + 2], sx[k + 3]} + float(g) * 0.25f;
                            gy[g] = dib_sampler::TFloat4{py, py, py, py};
                        }
                        m.MapFours<kGroups>(gx, gy, ox, oy);
                        total += ox[0][0] + oy[kGroups - 1][3];
                    }
                } else {
                    for (int k = 0; k < kPixelsAhead; k += 4) {
                        dib_sampler::TFloat4 ox{}, oy{};
                        m.MapFour(dib_sampler::TFloat4{sx[k], sx[k + 1], sx[k + 2], sx[k + 3]},
                                  dib_sampler::TFloat4{py, py, py, py}, ox, oy);
                        total += ox[0] + oy[3];
                    }
                }
            }
        }
        benchmark::DoNotOptimize(total);
    }
    Count(state, frame);
}

// Grow's and Shrink's directions alone: the cosine and sine of the polar angle of every pixel's
// centre offset in a whole frame, one thread, in batches of `batch` samples (20: the first five
// samples of a quality quad; 16: samples 5..8 of four pixels), on the widest lanes here.
void BM_PolarDirections(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0), true);
    const int32_t batch = int32_t(state.range(1));
    const Geometry g = GeometryOf(frame);
    const int32_t width = frame.width / batch * batch;
    const size_t count = size_t(width);
    std::vector<float> dx(count), dy(count), cosA(count), sinA(count);
    for (auto _ : state) {
        float total = 0.0f;
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                dx[size_t(x)] = float(x) + 0.25f - g.cx;
                dy[size_t(x)] = g.cy - float(y);
            }
            for (int32_t x = 0; x < width; x += batch)
                polar_lanes::DirectionMany(&dx[size_t(x)], &dy[size_t(x)], &cosA[size_t(x)], &sinA[size_t(x)],
                                           batch);
            total += cosA[size_t(y % width)] + sinA[size_t(width - 1 - y % width)];
        }
        benchmark::DoNotOptimize(total);
    }
    Count(state, frame);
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

// The remap-like baseline (remap_baseline.h), one thread.
void BM_RemapBaseline(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0));
    const remap_baseline::RemapTable table(frame.width, frame.height);
    for (auto _ : state) {
        remap_baseline::Remap(table, frame.src, frame.dst);
        benchmark::ClobberMemory();
    }
    Count(state, frame);
}

// The read of a quality pixel alone: samples 0..3 of every pixel of the frame, slightly turned so
// that they fall between the pixels, read one at a time (lanes 0) or four in lanes (lanes 1), as
// the quality loop reads them, two pixels' groups at once (lanes 2), and the same mirrored left
// of the picture four (lanes 3) or eight (lanes 4) at once; one thread, no mapping.
void BM_SourceRead(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0), true);
    const int64_t lanes = state.range(1);
    const TSourceReader read(frame.f);
    dib_sampler::TFloat4 pairX[2], pairY[2];
    int pairs = 0;
    const dib_sampler::TFloat4 subX = {frame.f.subX[0], frame.f.subX[1], frame.f.subX[2], frame.f.subX[3]};
    const dib_sampler::TFloat4 subY = {frame.f.subY[0], frame.f.subY[1], frame.f.subY[2], frame.f.subY[3]};
    const float turn = 0.05f, c = std::cos(turn), s = std::sin(turn);
    for (auto _ : state) {
        dib_sampler::TInt4 total = {0, 0, 0, 0};
        for (int32_t y = 1; y < frame.height - 1; ++y)
            for (int32_t x = 1; x < frame.width - 1; ++x) {
                const dib_sampler::TFloat4 px = float(x) + subX, py = float(y) + subY;
                const dib_sampler::TFloat4 sx = px * c + py * (s * 0.1f), sy = py * c - px * (s * 0.1f) + 30.0f;
                if (lanes == 2 || lanes == 4) {
                    // Two pixels' groups at once (the eight-lane blend where the processor has it),
                    // for lanes 4 mirrored left of the picture as for lanes 3.
                    pairX[pairs] = lanes == 4 ? -sx : sx;
                    pairY[pairs] = sy;
                    if (++pairs == 2) {
                        pairs = 0;
                        dib_sampler::TInt4 b[2], g[2], r[2];
                        read.EightChannels(pairX, pairY, b, g, r);
                        total += b[0] + g[0] + r[0] + b[1] + g[1] + r[1];
                    }
                } else if (lanes == 3) {
                    // The same positions mirrored left of the picture: each reflects back into it.
                    dib_sampler::TInt4 b, g, r;
                    read.FourChannels(-sx, sy, b, g, r);
                    total += b + g + r;
                } else if (lanes) {
                    dib_sampler::TInt4 b, g, r;
                    read.FourChannels(sx, sy, b, g, r);
                    total += b + g + r;
                } else {
                    for (int k = 0; k < 4; ++k)
                        total += read.Lanes(sx[k], sy[k]);
                }
            }
        benchmark::DoNotOptimize(total);
    }
    Count(state, frame);
}

// The adaptive stop's comparison alone: each pixel of the smooth frame (picture 1) or the busy one
// (picture 0) with its right, lower and diagonal neighbours and the pixel beyond as the first five
// samples of a quality pixel, counted at once as the quality loop counts them; one thread.
void BM_AdaptiveFirstFive(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0), state.range(1) != 0);
    const int32_t threshold = frame.f.threshold;
    for (auto _ : state) {
        int64_t stops = 0;
        for (int32_t y = 0; y + 1 < frame.height; ++y) {
            const uint8_t* row = frame.src.Row(y);
            const uint8_t* below = frame.src.Row(y + 1);
            for (int32_t x = 0; x + 2 < frame.width; ++x) {
                const uint8_t* p[4] = {row + x * 3, row + x * 3 + 3, below + x * 3, below + x * 3 + 3};
                dib_sampler::TInt4 b, g, r;
                for (int k = 0; k < 4; ++k) {
                    b[k] = p[k][0];
                    g[k] = p[k][1];
                    r[k] = p[k][2];
                }
                const uint8_t* q = row + x * 3 + 6;
                TAdaptiveSum sum(true, threshold);
                stops += sum.AddFirstFive(b, g, r, dib_sampler::TInt4{q[0], q[1], q[2], 0});
            }
        }
        benchmark::DoNotOptimize(stops);
    }
    Count(state, frame);
}

// Twist's turns alone: the sine and cosine of one turn per pixel of a frame (the turns of the
// Twist rows' disc, rising and falling along a row), on one thread, from the library one at a time
// (path 0) or together on the widest lanes (path 1), in
// groups of 40 as Twist's quality pixels take them.
void BM_TwistTurns(benchmark::State& state)
{
    Frame& frame = FrameOf(state.range(0));
    const auto path = fast_trig::TManyPath(state.range(1));
    constexpr int32_t kGroup = 40;
    const int32_t width = frame.width / kGroup * kGroup;
    const size_t count = size_t(width);
    std::vector<float> turns(count), sines(count), cosines(count);
    for (auto _ : state) {
        float total = 0.0f;
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const float t = float(x) / float(width) + float(y) / float(frame.height);
                turns[size_t(x)] = 1.2f * t * (2.0f - t);
            }
            for (int32_t x = 0; x < width; x += kGroup) {
                if (path == fast_trig::TManyPath::kSingle) {
                    for (int32_t i = x; i < x + kGroup; ++i) {
                        sines[size_t(i)] = float(std::sin(double(turns[size_t(i)])));
                        cosines[size_t(i)] = float(std::cos(double(turns[size_t(i)])));
                    }
                } else {
                    narrowed_math::SinAndCosNarrowedManyOn(path, &turns[size_t(x)], &sines[size_t(x)],
                                                           &cosines[size_t(x)], kGroup);
                }
            }
            total += sines[size_t(y % width)] + cosines[size_t(width - 1 - y % width)];
        }
        benchmark::DoNotOptimize(total);
    }
    Count(state, frame);
}

void KernelArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"height", "quality", "threads", "smooth"});
    for (int smooth : {0, 1})
        for (int h : {1080, 2160})
            for (int q : {0, 1})
                for (int t : {1, 0})
                    b->Args({h, q, t, smooth});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void SizeArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"height"})->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FrameCopy)->Apply(SizeArgs);
BENCHMARK(BM_RemapBaseline)->Apply(SizeArgs);
BENCHMARK(BM_SourceRead)
    ->ArgNames({"height", "lanes"})
    ->ArgsProduct({{1080, 2160}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AdaptiveFirstFive)
    ->ArgNames({"height", "smooth"})
    ->ArgsProduct({{1080, 2160}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GrowMapping)
    ->ArgNames({"height", "way"})
    ->ArgsProduct({{1080, 2160}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PolarDirections)
    ->ArgNames({"height", "batch"})
    ->ArgsProduct({{1080, 2160}, {16, 20}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TwistTurns)
    ->ArgNames({"height", "path"})
    ->ArgsProduct({{1080, 2160}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Grow)->Apply(KernelArgs);
BENCHMARK(BM_Shrink)->Apply(KernelArgs);
BENCHMARK(BM_StretchBox)->Apply(KernelArgs);
BENCHMARK(BM_StretchDrag)->Apply(KernelArgs);
BENCHMARK(BM_Twist)->Apply(KernelArgs);
BENCHMARK(BM_Warp)->Apply(KernelArgs);
BENCHMARK(BM_WarpSharedLoop)->Apply(KernelArgs);
BENCHMARK(BM_WarpSquare)
    ->ArgNames({"height", "shared", "quality"})
    ->ArgsProduct({{1080, 2160}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WarpNoiseField)
    ->ArgNames({"height", "lanes", "apart"})
    ->ArgsProduct({{1080, 2160}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
