// The radial kernels against slow references written straight from their formulas: the polar
// form with an arc tangent, a sine and a cosine per sample, the scalar simplex noise, and a
// pixel loop with its own mirror wrap and bilinear lookup. The fast kernels run their rows on
// every core.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "many_paths.h"
#include "engine/dib.h"
#include "engine/noise.h"
#include "engine/shared_ctx.h"
#include "kernels/kernel_threads.h"
#include "kernels/parallel_warp.h"
#include "kernels/radial_maps.h"
#include "kernels/warp_kernel.h"
#include "kernels/warp_test_scene.h"

namespace {


// ---- Reference sampling loop -----------------------------------------------------------------

float ReferenceReflect(float v, float first, float last, int32_t period)
{
    if (v < first) {
        const float e = first - v;
        const int32_t q = int32_t(e) / period;
        const float d = e - float(q * period);
        return q % 2 == 0 ? first + d : last - d;
    }
    if (v > last) {
        const float e = v - last;
        const int32_t q = int32_t(e) / period;
        const float d = e - float(q * period);
        return q % 2 == 0 ? last - d : first + d;
    }
    return v;
}

int32_t ReferenceChannel(const TDib& src, int32_t i, int32_t j, float fx, float fy, bool right, bool below, int c)
{
    auto at = [&](int32_t x, int32_t y) { return int32_t(src.Row(y)[x * 3 + c]); };
    const float v = float(at(i, j)) * (1.0f - fx) * (1.0f - fy) + float(right ? at(i + 1, j) : 0) * fx * (1.0f - fy) +
                    float(below ? at(i, j + 1) : 0) * (1.0f - fx) * fy +
                    float(right && below ? at(i + 1, j + 1) : 0) * fx * fy;
    return std::clamp(int32_t(v), 0, 255);
}

TColour ReferenceLookup(const TWarpFrame& f, float sx, float sy)
{
    const TColour background{f.bgBlue, f.bgGreen, f.bgRed};
    const TDib& src = *f.source;
    if (!(std::fabs(sx) < 16777216.0f) || !(std::fabs(sy) < 16777216.0f))  // no position: 2^24 and beyond
        return background;
    if (f.wrapX)
        sx = ReferenceReflect(sx, f.spanLeft, f.spanLastX, f.spanWidth);
    else if (int32_t(sx) < f.clipLeft || int32_t(sx) > f.clipLastX)
        return background;
    if (f.wrapY)
        sy = ReferenceReflect(sy, f.spanTop, f.spanLastY, f.spanHeight);
    else if (int32_t(sy) < f.clipTop || int32_t(sy) > f.clipLastY)
        return background;
    const int32_t i = int32_t(sx), j = int32_t(sy);
    if (i < 0 || j < 0 || i >= src.width || j >= src.height)
        return background;
    const bool right = i != f.clipLastX && i + 1 < src.width;
    const bool below = j != f.clipLastY && j + 1 < src.height;
    const float fx = right ? sx - float(i) : 0.0f;
    const float fy = below ? sy - float(j) : 0.0f;
    return {ReferenceChannel(src, i, j, fx, fy, right, below, 0), ReferenceChannel(src, i, j, fx, fy, right, below, 1),
            ReferenceChannel(src, i, j, fx, fy, right, below, 2)};
}

// One or nine samples per pixel, the adaptive stop after five agreeing samples, own-colour and
// skipped samples, the fade of the last sample; `written`, when given, is told of every pixel
// written.
void ReferenceKernel(const TWarpFrame& f, TFootprint fp, bool quality, const std::function<TSample(float, float)>& map,
                     const std::function<void(int32_t, int32_t)>& written = nullptr)
{
    fp = ClipFootprint(fp, 0, f.target->width, 0, f.target->height);
    for (int32_t y = fp.top; y < fp.endY; ++y)
        for (int32_t x = fp.left; x < fp.end; ++x) {
            uint8_t* px = f.target->Row(y) + x * 3;
            const TColour own{px[0], px[1], px[2]};
            int32_t sum[3] = {0, 0, 0};
            int n = 0, outside = 0, kept = 0;
            TColour refs[4];
            bool differs = false;
            TSample last;
            for (int k = 0; k < (quality ? 9 : 1); ++k) {
                const TSample s = map(float(x) + f.subX[k], float(y) + f.subY[k]);
                if (s.kind == TSampleKind::Skip)
                    continue;
                last = s;
                TColour c = own;
                if (s.kind == TSampleKind::Own)
                    ++outside;
                else
                    c = ReferenceLookup(f, s.sx, s.sy);
                sum[0] += c.b;
                sum[1] += c.g;
                sum[2] += c.r;
                ++n;
                if (!quality)
                    continue;
                for (int i = 0; n <= 5 && !differs && i < kept; ++i)
                    differs = std::abs(c.b - refs[i].b) + std::abs(c.g - refs[i].g) + std::abs(c.r - refs[i].r) > 30;
                if (!differs && kept < 4)
                    refs[kept++] = c;
                if (k == 4 && !differs)
                    break;
            }
            if (n <= outside)
                continue;
            const int32_t owns[3] = {own.b, own.g, own.r};
            for (int c = 0; c < 3; ++c) {
                int32_t v = n > 1 ? int32_t(float(sum[c]) * f.recip[n]) : sum[c];
                if (last.fading)
                    v = std::clamp(int32_t(float(owns[c]) * (1.0f - last.fade) + float(v) * last.fade), 0, 255);
                px[c] = uint8_t(v);
            }
            if (written)
                written(x, y);
        }
}

// ---- Reference mappings ----------------------------------------------------------------------

// Grow and Shrink in polar form: the angle by the arc tangent, the source by its cosine and sine.
TSample ReferenceGrowShrink(const TGrowShrinkMap& m, float sx, float sy)
{
    const float dx = sx - m.cx, dy = m.cy - sy;
    const float d2 = dx * dx + dy * dy;
    if (!(d2 < m.outer * m.outer))
        return OwnSample();
    const float d = float(std::sqrt(double(d2)));
    float angle;
    if (dx == 0.0f) {
        angle = dy < 0.0f ? 4.712389f : 1.5707964f;
    } else {
        double t = std::atan(double(dy / dx));
        if (dx < 0.0f)
            t += M_PI;
        else if (dy < 0.0f)
            t += double(6.2831855f);
        angle = float(t);
    }
    const float a = m.outer, b = m.inner, f = m.core;
    float r;
    if (m.variant == 1) {
        const float k = m.shrink ? b / f - 1.0f : f / b - 1.0f;
        r = std::min(a, d * (1.0f + k * ((1.0f - d / a) * (1.0f - d / a))));
    } else if (!m.shrink) {
        r = d <= b ? d * f / b : f + (1.0f - (a - d) / std::max(a - b, 0.01f)) * std::max(1.0f, a - f);
    } else {
        r = d <= f ? d * b / f : b + (1.0f - (a - d) / std::max(1.0f, a - f)) * (a - b);
    }
    return SourceSample(m.cx + float(std::cos(double(angle))) * r, m.cy - float(std::sin(double(angle))) * r);
}

// Twist: the turn of a sample rises from the centre to the size and falls to twice the size
// along the variant's profile; the sample turns by it about the centre (library sine and cosine).
TSample ReferenceTwist(const TTwistMap& m, float sx, float sy)
{
    const float radius = 2.0f * m.size;
    const float dx = sx - m.cx, dy = m.cy - sy;
    const float d2 = dx * dx + dy * dy;
    if (!(d2 < radius * radius))
        return OwnSample();
    const float d = float(std::sqrt(double(d2)));
    const float t = d <= m.size ? d / m.size : (radius - d) / m.size;
    auto sinHalfPi = [](float v) { return float(std::sin(double(v * kHalfPi))); };
    float profile = t;
    switch (m.variant > 5 ? 4 : std::max(m.variant, 0)) {
    case 1: profile = t * t; break;
    case 2: profile = sinHalfPi(t); break;
    case 3: profile = sinHalfPi(t) * sinHalfPi(t); break;
    case 4: profile = sinHalfPi(t * t); break;
    case 5: profile = sinHalfPi(t * t) * sinHalfPi(t * t); break;
    default: break;
    }
    const float turn = profile * m.peakTurn;
    const float c = float(std::cos(double(turn))), s = float(std::sin(double(turn)));
    return SourceSample(m.cx + c * dx + s * dy, m.cy + s * dx - c * dy);
}

// The ways the many-at-once sines and cosines can go on this processor.
std::vector<fast_trig::TManyPath> TrigPathsHere()
{
    return quoril_test::ManyPathsHere();
}

// Stretch's radial drag: the pull fades with the double square root of the distance and is cut
// at the clip edges.
TSample ReferenceStretchDrag(const TStretchDragMap& m, float sx, float sy)
{
    const float dx = sx - m.x, dy = sy - m.y;
    const float d2 = dx * dx + dy * dy;
    if (!(d2 < m.reach * m.reach))
        return SkippedSample();
    float q = float(std::sqrt(double(d2))) / m.reach;
    if (m.quadratic)
        q = q * q;
    float pull = (1.0f - q) * m.length;
    if (!m.wrapX)
        pull = std::min({pull, m.clipRight - sx, sx - m.clipLeft});
    if (!m.wrapY)
        pull = std::min({pull, m.clipBottom - sy, sy - m.clipTop});
    pull = pull * (1.0f - q);
    return SourceSample(sx + m.cosA * pull, sy - m.sinA * pull);
}

// The simplex noise as one scalar routine, its gradients turned at every corner.
void ReferenceSimplex(TNoiseState& s)
{
    static const uint8_t* perm = noise_detail::kDoubledPerm.values;
    static const float grad[8][2] = {{-1, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}};
    const float x = std::fabs(s.x), y = std::fabs(s.y);
    const float skew = (x + y) * 0.36602542f;
    const int32_t i = int32_t(x + skew), j = int32_t(y + skew);
    const float t = float(i + j) * 0.21132487f;
    const float x0 = x - float(i) + t, y0 = y - float(j) + t;
    const int i1 = x0 > y0 ? 1 : 0, j1 = 1 - i1;
    const float xs[3] = {x0, x0 - float(i1) + 0.21132487f, x0 - 1.0f + 0.42264974f};
    const float ys[3] = {y0, y0 - float(j1) + 0.21132487f, y0 - 1.0f + 0.42264974f};
    const int ii = (i + s.permX) & 255, jj = (j + s.permY) & 255;
    const int k[3] = {perm[ii + perm[jj]] & 7, perm[ii + i1 + perm[jj + j1]] & 7, perm[ii + 1 + perm[jj + 1]] & 7};
    float sum = 0.0f, bendX = 0.0f, bendY = 0.0f, slopeX = 0.0f, slopeY = 0.0f;
    for (int n = 0; n < 3; ++n) {
        const float tn = 0.5f - xs[n] * xs[n] - ys[n] * ys[n];
        if (tn < 0.0f)
            continue;
        float gx = grad[k[n]][0], gy = grad[k[n]][1];
        if (s.turned) {
            const float tx = s.gradCos * gx - s.gradSin * gy;
            gy = s.gradCos * gy + s.gradSin * gx;
            gx = tx;
        }
        const float dn = gx * xs[n] + gy * ys[n];
        const float t2 = tn * tn, t3 = t2 * tn, t4 = t2 * t2;
        sum += t4 * dn;
        bendX += t3 * dn * xs[n];
        bendY += t3 * dn * ys[n];
        slopeX += t4 * gx;
        slopeY += t4 * gy;
    }
    s.value = 40.0f * sum;
    if (s.derivatives) {
        s.dx = 40.0f * (-8.0f * bendX + slopeX);
        s.dy = 40.0f * (-8.0f * bendY + slopeY);
    }
}

TSample ReferenceWarpNoise(const TWarpNoiseMap& m, float sx, float sy)
{
    TSample s = SourceSample(sx, sy);
    float strength = m.amplitude;
    if (m.fade) {
        const float ey = std::fabs(float(m.centreY) - sy), ex = std::fabs(sx - float(m.centreX));
        float factor = 1.0f;
        if (m.fadeWidth > m.fadeRadius - ey) {
            factor = float(std::sin(double((m.fadeRadius - ey) * m.fadeFactor)));
            strength = factor * factor * m.amplitude;
            s.fading = true;
        }
        if (m.fadeWidth > m.fadeRadius - ex) {
            const float g = float(std::sin(double((m.fadeRadius - ex) * m.fadeFactor)));
            strength = strength * (g * g);
            factor = factor * g;
            s.fading = true;
        }
        s.fade = factor;
    }
    TNoiseState n = m.noise;
    n.x = (sx - m.originX - m.offsetX * m.halfW) * m.scaleX;
    n.y = (sy - m.originY + m.offsetY * m.halfH) * m.scaleY;
    ReferenceSimplex(n);
    s.sx = sx + (m.gradientMode ? n.dx : n.value) * strength;
    s.sy = sy + (m.gradientMode ? n.dy : n.value) * strength;
    return s;
}

// ---- Fixture ---------------------------------------------------------------------------------

constexpr int32_t kW = 197, kH = 151;

// A picture with smooth areas (where five samples agree) and sharp ones (where nine are taken),
// clipped to an inner rectangle, with or without mirror wrap.
class RadialReference : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(quoril_test::MakeWarpScene({kW, kH, 23, 17, 6, 9, 4, 7}, GetParam(), ctx, src, start, f)); }

    TFootprint Clip() const { return {f.clipLeft, f.clipEnd, f.clipTop, f.clipEndY}; }

    // The fast kernel gives the reference's bytes, on one thread and on many; `rows` runs it (the
    // shared row loop unless given).
    template <class Map>
    void Compare(const Map& map, const std::function<TSample(float, float)>& reference, TFootprint fp,
                 const std::string& what,
                 const std::function<void(const TWarpFrame&, TFootprint, bool)>& rows = nullptr)
    {
        for (bool quality : {false, true}) {
            TDib expected, fast;
            quoril_test::DrawTwoWays(
                start, f, expected, fast, [&](const TWarpFrame& rf) { ReferenceKernel(rf, fp, quality, reference); },
                [&](const TWarpFrame& ff) {
                    if (rows)
                        rows(ff, fp, quality);
                    else
                        RunWarpRows(ff, fp, quality, map);
                });
            int64_t changed = 0;
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const uint8_t* e = expected.Row(y) + x * 3;
                    const uint8_t* g = fast.Row(y) + x * 3;
                    const uint8_t* s = start.Row(y) + x * 3;
                    ASSERT_TRUE(e[0] == g[0] && e[1] == g[1] && e[2] == g[2])
                        << what << " quality " << quality << " at " << x << "," << y;
                    changed += e[0] != s[0] || e[1] != s[1] || e[2] != s[2];
                }
            EXPECT_GT(changed, 500) << what << " quality " << quality;  // the case does draw
        }
    }

    // A box dragged across the clip rectangle's middle.
    TStretchBoxMap BoxMap() const
    {
        TStretchBoxMap box;
        box.startX = 60.0f;
        box.startY = 50.0f;
        box.x = 110.0f;
        box.y = 95.0f;
        box.left = float(f.clipLeft);
        box.right = float(f.clipEnd);
        box.top = float(f.clipTop);
        box.bottom = float(f.clipEndY);
        return box;
    }

    TSharedCtx ctx;
    TDib src, start;
    TWarpFrame f;
};

TEST_P(RadialReference, GrowAndShrinkGiveTheSameBytes)
{
    for (bool shrink : {false, true})
        for (int variant : {0, 1})
            for (float outer : {60.0f, 130.0f}) {
                TGrowShrinkMap m;
                m.cx = 97.0f;
                m.cy = 70.0f;
                m.inner = 40.0f;
                m.outer = outer;
                m.core = shrink ? 15.0f : 22.0f;
                m.variant = variant;
                m.shrink = shrink;
                const int32_t reach = int32_t(outer + 0.5f);
                Compare(m, [&](float x, float y) { return ReferenceGrowShrink(m, x, y); },
                        {97 - reach, 97 + reach, 70 - reach, 70 + reach},
                        (shrink ? "shrink v" : "grow v") + std::to_string(variant) + " a " + std::to_string(outer));
            }
}

// Every profile, a turn of a few radians either way and one of many turns, on every way of taking
// the sines and cosines.
TEST_P(RadialReference, TwistGivesTheSameBytes)
{
    struct Case {
        int32_t currentX, currentY;
        float cx, cy, size;
    };
    const Case cases[] = {{150, 70, 90.0f, 80.0f, 45.0f}, {60, 140, 90.0f, 80.0f, 45.0f}, {400, 80, 97.0f, 61.0f, 70.0f}};
    for (const fast_trig::TManyPath path : TrigPathsHere())
        for (const Case& c : cases)
            for (int variant = 0; variant <= 6; ++variant) {
                TTwistMap m;
                m.cx = c.cx;
                m.cy = c.cy;
                m.size = c.size;
                m.peakTurn = TTwistMap::PeakTurn(int32_t(c.cx), int32_t(c.cy), c.currentX, c.currentY);
                m.variant = variant;
                m.trigPath = path;
                Compare(m, [&](float x, float y) { return ReferenceTwist(m, x, y); }, {0, kW, 0, kH},
                        "twist " + std::to_string(variant) + " path " + std::to_string(int(path)) + " turn " +
                            std::to_string(m.peakTurn));
            }
}

TEST_P(RadialReference, StretchGivesTheSameBytes)
{
    const TStretchBoxMap box = BoxMap();
    Compare(box, [&](float x, float y) { return box(x, y); }, Clip(), "box");

    for (bool quadratic : {false, true}) {
        TStretchDragMap drag;
        drag.x = 20.0f;
        drag.y = 120.0f;
        drag.reach = 120.0f;
        drag.length = 60.0f;
        drag.cosA = 0.8f;
        drag.sinA = 0.6f;
        drag.quadratic = quadratic;
        drag.wrapX = drag.wrapY = GetParam();
        drag.clipLeft = float(f.clipLeft);
        drag.clipRight = float(f.clipEnd);
        drag.clipTop = float(f.clipTop);
        drag.clipBottom = float(f.clipEndY);
        Compare(drag, [&](float x, float y) { return ReferenceStretchDrag(drag, x, y); }, Clip(),
                quadratic ? "quadratic drag" : "drag");
    }
}

TEST_P(RadialReference, WarpGivesTheSameBytes)
{
    // Gradient mode with the field's slopes off moves nothing: the slopes it leaves count as 0.
    struct Mode {
        bool gradient, slopes;
    };
    for (const Mode mode : {Mode{true, true}, Mode{true, false}, Mode{false, false}})
        for (bool turned : {false, true})
            for (bool fade : {false, true}) {
                const bool gradient = mode.gradient;
                TWarpNoiseMap m;
                m.centreX = 100;
                m.centreY = 75;
                m.originX = 40.0f;
                m.originY = 15.0f;
                m.halfW = m.halfH = 60.0f;
                m.offsetX = 0.25f;
                m.offsetY = -0.5f;
                m.scaleX = 3.0f / 300.0f;
                m.scaleY = 3.0f / 250.0f;
                m.amplitude = gradient ? 12.0f : 40.0f;
                m.gradientMode = gradient;
                m.noise.permX = 17;
                m.noise.permY = gradient ? 17 : 128;
                m.noise.derivatives = mode.slopes ? 1 : 0;
                if (turned) {
                    m.noise.turned = 1;
                    m.noise.gradCos = float(std::cos(0.7));
                    m.noise.gradSin = -float(std::sin(0.7));
                }
                m.fade = fade;
                m.fadeRadius = 60.0f;
                m.fadeWidth = 25.0f;
                m.fadeFactor = kHalfPi / 25.0f;
                m.Prepare();
                // A footprint whose width is no multiple of the pixels mapped together.
                const TFootprint fp = fade ? TFootprint{40, 160, 15, 135} : TFootprint{3, 161, 15, 135};
                const std::string what =
                    std::string(gradient ? "gradient" : "value") + (gradient && !mode.slopes ? " without slopes" : "") +
                    (turned ? " turned" : "") + (fade ? " fade" : "");
                Compare(m, [&](float x, float y) { return ReferenceWarpNoise(m, x, y); }, fp, what);
                Compare(m, [&](float x, float y) { return ReferenceWarpNoise(m, x, y); }, fp, what + " own rows",
                        [&](const TWarpFrame& ff, TFootprint rowsFp, bool quality) {
                            RunWarpNoiseRows(ff, rowsFp, quality, m);
                        });
            }
}

// Sharp and smooth spots of two pixels scattered at random: neighbouring quality pixels then
// differ in whether their first five samples agree in every pattern, so the samples 5..8 that
// the kernels take together for a quad's or a group's differing pixels land in every mix.
TEST_P(RadialReference, ScatteredSharpSpotsGiveTheSameBytes)
{
    std::mt19937 random(1234);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            uint8_t* p = src.Row(y) + x * 3;
            const bool sharp = (std::hash<int32_t>{}((y / 2) * kW + x / 2) ^ random()) % 2 == 0;
            p[0] = uint8_t(sharp ? random() % 256 : x + y / 2);
            p[1] = uint8_t(sharp ? random() % 256 : 2 * y);
            p[2] = uint8_t(x / 3 + y / 5);
        }
    for (bool shrink : {false, true}) {
        TGrowShrinkMap m;
        m.cx = 97.0f;
        m.cy = 70.0f;
        m.inner = 40.0f;
        m.outer = 90.0f;
        m.core = shrink ? 15.0f : 22.0f;
        m.variant = 1;
        m.shrink = shrink;
        Compare(m, [&](float x, float y) { return ReferenceGrowShrink(m, x, y); }, {5, 190, 0, kH},
                shrink ? "scattered shrink" : "scattered grow");
    }
    for (int variant : {0, 2}) {
        TTwistMap m;
        m.cx = 90.0f;
        m.cy = 80.0f;
        m.size = 45.0f;
        m.peakTurn = TTwistMap::PeakTurn(90, 80, 150, 70);
        m.variant = variant;
        Compare(m, [&](float x, float y) { return ReferenceTwist(m, x, y); }, {3, kW - 2, 0, kH},
                "scattered twist " + std::to_string(variant));
    }
    const TStretchBoxMap box = BoxMap();
    Compare(box, [&](float x, float y) { return box(x, y); }, Clip(), "scattered box");
}

// Grow whose lane form refuses the samples 5..8 of every third column, as a mapping whose area
// is not convex refuses them where they leave it while the first five stay inside: the quality
// quads then leave those pixels to the pixel loop.
struct TGrowRefusingLastFour {
    TGrowShrinkMap grow;

    TSample operator()(float sx, float sy) const { return grow(sx, sy); }
    bool MapFour(dib_sampler::TFloat4 sx, dib_sampler::TFloat4 sy, dib_sampler::TFloat4& ox,
                 dib_sampler::TFloat4& oy) const
    {
        // The lanes of a group of one pixel's samples lie within a column; a quad's lie apart.
        const bool onePixel = std::fabs(sx[3] - sx[0]) < 1.0f;
        if (onePixel && int32_t(std::floor(sx[0] + 0.5f)) % 3 == 0)
            return false;
        return grow.MapFour(sx, sy, ox, oy);
    }
};

// The pixels a run tells of are those it writes, each once, with the reference's bytes: the ones
// its quality quads write together, the ones they leave to the pixel loop, and none of a last
// group's columns beyond the footprint.
TEST_P(RadialReference, TellsOfEveryWrittenPixelOnce)
{
    std::mt19937 random(99);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW * 3; ++x)
            src.Row(y)[x] = uint8_t(random());
    TGrowShrinkMap grow;
    grow.cx = 97.0f;
    grow.cy = 70.0f;
    grow.inner = 40.0f;
    grow.outer = 60.0f;
    grow.core = 22.0f;
    TTwistMap twist;
    twist.cx = 90.0f;
    twist.cy = 80.0f;
    twist.size = 30.0f;
    twist.peakTurn = TTwistMap::PeakTurn(90, 80, 150, 70);
    const TStretchBoxMap box = BoxMap();
    // Columns 5..189: an odd start and a width no multiple of the quads' group of eight.
    const TFootprint fp{5, 190, 3, 140};
    // `keeps`: the mapping leaves some of the footprint's pixels alone.
    auto check = [&](const auto& map, const std::function<TSample(float, float)>& reference, const char* what,
                     bool keeps) {
        for (bool quality : {false, true}) {
            std::vector<int> expected(size_t(kW * kH)), told(size_t(kW * kH));
            TDib expectedDib, fast;
            ASSERT_TRUE(expectedDib.CopyFrom(start));
            ASSERT_TRUE(fast.CopyFrom(start));
            TWarpFrame rf = f;
            rf.target = &expectedDib;
            ReferenceKernel(rf, fp, quality, reference, [&](int32_t x, int32_t y) { ++expected[size_t(y * kW + x)]; });
            TWarpFrame ff = f;
            ff.target = &fast;
            // Rows go to different threads, and so do their counts.
            RunWarpRows(ff, fp, quality, map, [&](int32_t x, int32_t y) { ++told[size_t(y * kW + x)]; });
            int64_t written = 0;
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const size_t i = size_t(y * kW + x);
                    ASSERT_EQ(told[i], expected[i]) << what << " quality " << quality << " at " << x << "," << y;
                    ASSERT_EQ(std::memcmp(fast.Row(y) + x * 3, expectedDib.Row(y) + x * 3, 3), 0)
                        << what << " quality " << quality << " at " << x << "," << y;
                    written += expected[i];
                }
            EXPECT_GT(written, 1000) << what << " quality " << quality;  // the case does draw
            if (keeps) {
                EXPECT_LT(written, int64_t(fp.end - fp.left) * (fp.endY - fp.top)) << what << " quality " << quality;
            }
        }
    };
    check(grow, [&](float x, float y) { return ReferenceGrowShrink(grow, x, y); }, "grow", true);
    check(TGrowRefusingLastFour{grow}, [&](float x, float y) { return ReferenceGrowShrink(grow, x, y); },
          "grow refusing samples 5..8 in lanes", true);
    check(twist, [&](float x, float y) { return ReferenceTwist(twist, x, y); }, "twist", true);
    check(box, [&](float x, float y) { return box(x, y); }, "box", false);
}

INSTANTIATE_TEST_SUITE_P(MirrorWrap, RadialReference, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Wrapped" : "Clipped"; });

// A noise field turned or not, with or without its derivatives, off the lattice's origin.
TNoiseState NoiseOptions(int turned, int derivatives)
{
    TNoiseState options;
    options.permX = 201;
    options.permY = -37;
    options.turned = uint8_t(turned);
    options.gradCos = 0.2f;
    options.gradSin = -0.9797959f;
    options.derivatives = uint8_t(derivatives);
    return options;
}

// The inlined noise evaluation is the noise the effects call.
TEST(SimplexField, AnswersWhatSimplexNoise2DAnswers)
{
    for (int turned : {0, 1})
        for (int derivatives : {0, 1}) {
            const TNoiseState options = NoiseOptions(turned, derivatives);
            const TSimplexField field(options);
            for (float x = -7.3f; x < 7.0f; x += 0.613f)
                for (float y = -5.1f; y < 9.0f; y += 0.377f) {
                    TNoiseState n = options;
                    n.x = x;
                    n.y = y;
                    n.dx = n.dy = 5.0f;
                    SimplexNoise2D(n);
                    float value = 0.0f, dx = 5.0f, dy = 5.0f;
                    field.Eval(x, y, value, dx, dy);
                    ASSERT_EQ(value, n.value) << x << "," << y;
                    ASSERT_EQ(dx, n.dx);
                    ASSERT_EQ(dy, n.dy);
                    TNoiseState r = options;
                    r.x = x;
                    r.y = y;
                    ReferenceSimplex(r);
                    ASSERT_EQ(value, r.value);
                    if (derivatives) {
                        ASSERT_EQ(dx, r.dx);
                        ASSERT_EQ(dy, r.dy);
                    }
                }
        }
}

// Four points at once give what the scalar reference gives each, bit for bit, for every option
// and on points that reach each corner's edge, cross the lattice's wrap, sit on the axes (-0 too)
// and lie far out, in lanes of mixed kinds and in lanes of neighbours.
// The points of the batched noise tests: edges, wraps, axes (-0 too), far points, in lanes of
// mixed kinds and then in lanes of neighbours.
std::vector<std::pair<float, float>> NoiseTestPoints()
{
    std::vector<float> coords = {0.0f, -0.0f, 1.0e-30f, -1.0e-30f, 0.5f, -0.5f, 0.21132487f, 0.7886751f, 1.0f,
                                 -1.0f, 255.9f, 256.0f, 257.3f, -300.25f, 1.0e4f, 3.3e6f, -7.7e7f, 1.0e8f};
    for (float v = -4.1f; v < 4.3f; v += 0.0917f)
        coords.push_back(v);
    std::vector<std::pair<float, float>> points;
    for (float x : coords)
        for (float y : coords)
            points.emplace_back(x, y);
    std::mt19937 rng(1812);
    std::shuffle(points.begin(), points.end(), rng);  // lanes of unlike points
    // Lanes of neighbouring points, as a row of pixels gives them: mostly in one triangle of the
    // lattice, some across a triangle's diagonal or a cell's edge.
    for (float x = -2.05f; x < 2.1f; x += 0.0731f)
        for (float y = -1.97f; y < 2.0f; y += 0.0643f)
            for (int k = 0; k < 4; ++k)
                points.emplace_back(x + 0.0031f * float(k), y + 0.0017f * float(k & 1));
    return points;
}

TEST(SimplexField, FourAtOnceInLanesAnswerWhatTheReferenceAnswers)
{
    const std::vector<std::pair<float, float>> points = NoiseTestPoints();
    for (int turned : {0, 1})
        for (int derivatives : {0, 1})
            for (int32_t perm : {0, 201, -37}) {
                TNoiseState options;
                options.permX = perm;
                options.permY = 128 - perm;
                options.turned = uint8_t(turned);
                options.gradCos = 0.2f;
                options.gradSin = -0.9797959f;
                options.derivatives = uint8_t(derivatives);
                const TSimplexField field(options);
                for (size_t first = 0; first + 4 <= points.size(); first += 4) {
                    float x[4], y[4], value[4], dx[4] = {5, 5, 5, 5}, dy[4] = {6, 6, 6, 6};
                    for (int lane = 0; lane < 4; ++lane) {
                        x[lane] = points[first + size_t(lane)].first;
                        y[lane] = points[first + size_t(lane)].second;
                    }
                    field.EvalFour(x, y, value, dx, dy);
                    for (int lane = 0; lane < 4; ++lane) {
                        TNoiseState r = options;
                        r.x = x[lane];
                        r.y = y[lane];
                        ReferenceSimplex(r);
                        const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
                        const std::string at = std::to_string(x[lane]) + "," + std::to_string(y[lane]) + " perm " +
                                               std::to_string(perm) + " turned " + std::to_string(turned);
                        ASSERT_EQ(bits(value[lane]), bits(r.value)) << at;
                        ASSERT_EQ(bits(dx[lane]), derivatives ? bits(r.dx) : bits(5.0f)) << at;
                        ASSERT_EQ(bits(dy[lane]), derivatives ? bits(r.dy) : bits(6.0f)) << at;
                    }
                }
            }
}

// A batch of any length gives the scalar reference's floats in lanes: whole vectors, every tail a
// vector can leave, triangles shared by a vector of neighbours, split between two triangles, or
// not.
TEST(SimplexField, ManyAtOnceInLanesAnswerWhatTheReferenceAnswers)
{
    std::vector<std::pair<float, float>> points = NoiseTestPoints();
    // Runs of eight neighbours along a row, as a quad of pixels' samples give them.
    for (float y = -1.5f; y < 1.5f; y += 0.173f)
        for (float x = -1.9f; x < 1.9f; x += 0.0461f)
            points.emplace_back(x, y);
    // Runs along rows of a large patch's pixels, which cross a lattice edge now and then: groups
    // on one triangle, on two and, by a corner, on three.
    for (float y = 0.21f; y < 2.3f; y += 0.29f)
        for (float x = 0.05f; x < 3.1f; x += 0.0093f)
            points.emplace_back(x, y);
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    for (int turned : {0, 1})
        for (int derivatives : {0, 1}) {
            const TNoiseState options = NoiseOptions(turned, derivatives);
            const TSimplexField field(options);
            for (int32_t n : {1, 4, 7, 8, 13, 16, 20, 31, 36, int32_t(points.size())}) {
                for (size_t first = 0; first + size_t(n) <= points.size(); first += size_t(n)) {
                    const size_t count = size_t(n);
                    std::vector<float> x(count), y(count), value(count), dx(count, 5.0f), dy(count, 6.0f);
                    for (size_t k = 0; k < size_t(n); ++k) {
                        x[k] = points[first + k].first;
                        y[k] = points[first + k].second;
                    }
                    field.EvalMany(x.data(), y.data(), value.data(), dx.data(), dy.data(), n);
                    for (size_t k = 0; k < size_t(n); ++k) {
                        TNoiseState r = options;
                        r.x = x[k];
                        r.y = y[k];
                        ReferenceSimplex(r);
                        const std::string at =
                            std::to_string(x[k]) + "," + std::to_string(y[k]) + " n " + std::to_string(n);
                        ASSERT_EQ(bits(value[k]), bits(r.value)) << at;
                        ASSERT_EQ(bits(dx[k]), derivatives ? bits(r.dx) : bits(5.0f)) << at;
                        ASSERT_EQ(bits(dy[k]), derivatives ? bits(r.dy) : bits(6.0f)) << at;
                    }
                }
            }
        }
}

}  // namespace

namespace {

// The direction Grow and Shrink use is the cosine and sine of the polar angle, narrowed to float.
TEST(PolarDirection, IsTheCosineAndSineOfThePolarAngle)
{
    int64_t checked = 0, differing = 0;
    for (float dx = -260.0f; dx <= 260.0f; dx += 0.33333334f)
        for (float dy = -260.0f; dy <= 260.0f; dy += 0.77777f) {
            float c = 0.0f, s = 0.0f;
            PolarDirection(dx, dy, c, s);
            const double a = double(PolarAngle(dx, dy));
            ++checked;
            differing += c != float(std::cos(a)) || s != float(std::sin(a));
        }
    for (float dy : {-3.0f, 0.0f, 2.5f}) {  // on the vertical axis
        float c = 0.0f, s = 0.0f;
        PolarDirection(0.0f, dy, c, s);
        EXPECT_EQ(c, float(std::cos(double(PolarAngle(0.0f, dy)))));
        EXPECT_EQ(s, float(std::sin(double(PolarAngle(0.0f, dy)))));
    }
    EXPECT_GT(checked, 500000);
    EXPECT_EQ(differing, 0);
}

// The positions a group of samples is tried at: on and off the centre's axes, at and beyond the
// mapped area's rim, and far and non-finite positions.
std::vector<std::pair<float, float>> GroupPositions()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float xs[] = {50.0f, 50.333332f, 49.666668f, 80.0f, 20.0f, 0.0f, 1.0e-30f, 1.0e20f, nan, -inf, 51.0f, 10.5f};
    const float ys[] = {40.0f, 40.333332f, 39.666668f, 70.0f, 10.0f, 40.0f, -1.0e20f, nan, inf, 39.999996f, 40.5f};
    std::vector<std::pair<float, float>> positions;
    for (float x : xs)
        for (float y : ys)
            positions.emplace_back(x, y);
    return positions;
}

// A mapping gives a group of N samples what it gives each sample alone, bit for bit.
template <int N, class Map>
void ExpectGroupsMapAsAlone(const Map& map, const std::string& what)
{
    const std::vector<std::pair<float, float>> positions = GroupPositions();
    for (size_t first = 0; first + N <= positions.size(); first += N) {
        float gx[N], gy[N];
        for (int i = 0; i < N; ++i) {
            gx[i] = positions[first + size_t(i)].first;
            gy[i] = positions[first + size_t(i)].second;
        }
        TSample group[N];
        map.template MapBatch<N>(gx, gy, group);
        for (int i = 0; i < N; ++i) {
            const TSample alone = map(gx[i], gy[i]);
            const std::string at = what + " at " + std::to_string(gx[i]) + "," + std::to_string(gy[i]);
            EXPECT_EQ(group[i].kind, alone.kind) << at;
            EXPECT_EQ(std::memcmp(&group[i].sx, &alone.sx, sizeof(float)), 0) << at;
            EXPECT_EQ(std::memcmp(&group[i].sy, &alone.sy, sizeof(float)), 0) << at;
            EXPECT_EQ(group[i].fading, alone.fading) << at;
            EXPECT_EQ(std::memcmp(&group[i].fade, &alone.fade, sizeof(float)), 0) << at;
        }
    }
}

// The same position, bit for bit; any two not-a-numbers count as the same (every lookup takes
// them as no position).
bool SamePosition(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(float)) == 0;
}

// The Grow or Shrink map and the Stretch box map whose groups the tests below compare.
TGrowShrinkMap GroupTestGrowShrink(bool shrink, int32_t variant)
{
    TGrowShrinkMap m;
    m.cx = 50.0f;
    m.cy = 40.0f;
    m.outer = 30.0f;
    m.inner = 15.0f;
    m.core = 10.0f;
    m.shrink = shrink;
    m.variant = variant;
    return m;
}

// The Twist map whose groups the tests below compare.
TTwistMap GroupTestTwist(fast_trig::TManyPath path, float peakTurn, int32_t variant)
{
    TTwistMap m;
    m.cx = 50.0f;
    m.cy = 40.0f;
    m.size = 15.0f;
    m.peakTurn = peakTurn;
    m.variant = variant;
    m.trigPath = path;
    return m;
}

TStretchBoxMap GroupTestStretchBox(float currentX)
{
    TStretchBoxMap m;
    m.startX = 30.0f;
    m.startY = 35.0f;
    m.x = currentX;
    m.y = 40.0f;
    m.left = currentX - 25.0f;
    m.right = currentX + 25.0f;
    m.top = 15.0f;
    m.bottom = 40.05f;  // closer to the current point than 0.1
    return m;
}

TWarpNoiseMap GroupTestWarp(bool gradient, bool fade)
{
    TWarpNoiseMap m;
    m.centreX = 50;
    m.centreY = 40;
    m.originX = 20.0f;
    m.originY = 10.0f;
    m.halfW = m.halfH = 30.0f;
    m.scaleX = 0.05f;
    m.scaleY = 0.07f;
    m.amplitude = 12.0f;
    m.gradientMode = gradient;
    m.noise.derivatives = gradient ? 1 : 0;
    m.fade = fade;
    m.fadeRadius = 30.0f;
    m.fadeWidth = 10.0f;
    m.fadeFactor = kHalfPi / 10.0f;
    m.Prepare();
    return m;
}

// A mapping's four-lane form answers true exactly where all four samples are plain source
// samples, and then the positions of one-by-one mapping, bit for bit.
// The group positions, and each of them also in every lane of a group of plain source samples.
std::vector<std::pair<float, float>> LanePositions()
{
    std::vector<std::pair<float, float>> positions = GroupPositions();
    const std::vector<std::pair<float, float>> plain = {{49.0f, 40.0f}, {50.5f, 41.0f}, {51.0f, 39.5f}};
    for (const auto& p : GroupPositions())
        for (int lane = 0; lane < 4; ++lane)
            for (int k = 0; k < 4; ++k)
                positions.push_back(k == lane ? p : plain[size_t(k) % plain.size()]);
    return positions;
}

template <class Map>
void ExpectFourLanesMapAsAlone(const Map& map, const std::string& what)
{
    const std::vector<std::pair<float, float>> positions = LanePositions();
    int64_t taken = 0;
    for (size_t first = 0; first + 4 <= positions.size(); first += 4) {
        dib_sampler::TFloat4 gx, gy, ox{}, oy{};
        for (int i = 0; i < 4; ++i) {
            gx[i] = positions[first + size_t(i)].first;
            gy[i] = positions[first + size_t(i)].second;
        }
        const bool lanes = map.MapFour(gx, gy, ox, oy);
        bool allPlain = true;
        for (int i = 0; i < 4; ++i) {
            const TSample alone = map(gx[i], gy[i]);
            allPlain = allPlain && alone.kind == TSampleKind::Source && !alone.fading;
            const std::string at = what + " at " + std::to_string(gx[i]) + "," + std::to_string(gy[i]);
            if (lanes) {
                EXPECT_EQ(alone.kind, TSampleKind::Source) << at;
                EXPECT_FALSE(alone.fading) << at;
                EXPECT_TRUE(SamePosition(ox[i], alone.sx)) << at << ": " << ox[i] << " vs " << alone.sx;
                EXPECT_TRUE(SamePosition(oy[i], alone.sy)) << at << ": " << oy[i] << " vs " << alone.sy;
            }
        }
        EXPECT_EQ(lanes, allPlain) << what << " group " << first;
        taken += lanes;
    }
    EXPECT_GT(taken, 0) << what;
}

// The quality loop maps samples 0..3 and 5..8 in four lanes where the mapping has that form.
TEST(RadialMaps, FourLanesMapAsEachSampleAlone)
{
    for (bool shrink : {false, true})
        for (int32_t variant : {0, 1}) {
            const TGrowShrinkMap m = GroupTestGrowShrink(shrink, variant);
            ExpectFourLanesMapAsAlone(m, std::string(shrink ? "shrink" : "grow") + " variant " + std::to_string(variant));
        }
    for (float currentX : {40.0f, 50.333332f, 90.0f}) {
        const TStretchBoxMap m = GroupTestStretchBox(currentX);
        ExpectFourLanesMapAsAlone(m, "stretch box at " + std::to_string(currentX));
    }
    for (bool quadratic : {false, true})
        for (bool wrap : {false, true}) {
            TStretchDragMap m;
            m.x = 50.0f;
            m.y = 40.0f;
            m.reach = 30.0f;
            m.length = 12.0f;
            m.cosA = 0.6f;
            m.sinA = -0.8f;
            m.quadratic = quadratic;
            m.wrapX = m.wrapY = wrap;
            m.clipLeft = 45.0f;  // nearer than the pull: the clip edges limit it
            m.clipRight = 70.0f;
            m.clipTop = 38.0f;
            m.clipBottom = 60.0f;
            ExpectFourLanesMapAsAlone(m, std::string("drag") + (quadratic ? " quadratic" : "") + (wrap ? " wrapped" : ""));
        }
    for (bool gradient : {true, false})
        for (bool fade : {false, true}) {
            const TWarpNoiseMap m = GroupTestWarp(gradient, fade);
            ExpectFourLanesMapAsAlone(m, std::string("warp") + (gradient ? " gradient" : " value") + (fade ? " fading" : ""));
        }
}

// A mapping with a batch form maps the first five samples of a quad of quality pixels as one
// batch of five lane groups: true exactly where all twenty samples are plain source samples, and
// then the positions of one-by-one mapping, bit for bit (batches that start at every offset of
// the positions). Answers the batches taken and refused.
template <class Map>
std::pair<int64_t, int64_t> ExpectLaneBatchesMapAsAlone(const Map& m, const std::string& what)
{
    constexpr int kGroups = 5;
    const std::vector<std::pair<float, float>> positions = LanePositions();
    int64_t taken = 0, refused = 0;
    for (size_t first = 0; first + 4 * kGroups <= positions.size(); first += 3) {
        dib_sampler::TFloat4 sx[kGroups], sy[kGroups], ox[kGroups] = {}, oy[kGroups] = {};
        for (int k = 0; k < 4 * kGroups; ++k) {
            sx[k / 4][k % 4] = positions[first + size_t(k)].first;
            sy[k / 4][k % 4] = positions[first + size_t(k)].second;
        }
        const bool batch = m.template MapFours<kGroups>(sx, sy, ox, oy);
        bool allPlain = true;
        for (int k = 0; k < 4 * kGroups; ++k) {
            const TSample alone = m(sx[k / 4][k % 4], sy[k / 4][k % 4]);
            allPlain = allPlain && alone.kind == TSampleKind::Source && !alone.fading;
            if (batch) {
                const std::string at =
                    what + " at " + std::to_string(sx[k / 4][k % 4]) + "," + std::to_string(sy[k / 4][k % 4]);
                EXPECT_TRUE(SamePosition(ox[k / 4][k % 4], alone.sx)) << at;
                EXPECT_TRUE(SamePosition(oy[k / 4][k % 4], alone.sy)) << at;
            }
        }
        EXPECT_EQ(batch, allPlain) << what << " batch " << first;
        taken += batch;
        refused += !batch;
    }
    EXPECT_GT(taken, 0) << what;
    return {taken, refused};
}

TEST(RadialMaps, WarpBatchesOfLaneGroupsMapAsEachSampleAlone)
{
    for (bool gradient : {true, false})
        for (bool fade : {false, true}) {
            const TWarpNoiseMap m = GroupTestWarp(gradient, fade);
            const std::string what = std::string("warp") + (gradient ? " gradient" : " value") + (fade ? " fading" : "");
            const auto [taken, refused] = ExpectLaneBatchesMapAsAlone(m, what);
            if (fade) {
                EXPECT_GT(refused, 0) << what;
            }
        }
}

// Grow and Shrink batch their directions in lanes; samples beyond the outer radius make a batch
// refuse.
TEST(RadialMaps, GrowAndShrinkBatchesOfLanesMapAsEachSampleAlone)
{
    for (bool shrink : {false, true})
        for (int32_t variant : {0, 1}) {
            TGrowShrinkMap m = GroupTestGrowShrink(shrink, variant);
            const std::string what = std::string(shrink ? "shrink" : "grow") + " variant " + std::to_string(variant);
            const auto [taken, refused] = ExpectLaneBatchesMapAsAlone(m, what);
            EXPECT_GT(refused, 0) << what;
            ExpectFourLanesMapAsAlone(m, what);
        }
}

// Twist's lane groups take their sines and cosines together on every way this processor has,
// with turns of zero (at the centre, or no peak turn) and either way round; samples beyond the
// twisted disc make a batch refuse.
TEST(RadialMaps, TwistBatchesOfLaneGroupsMapAsEachSampleAlone)
{
    for (const fast_trig::TManyPath path : TrigPathsHere())
        for (float peakTurn : {1.3f, 0.0f, -7.5f})
            for (int32_t variant : {0, 1, 2, 3, 4, 5}) {
                const TTwistMap m = GroupTestTwist(path, peakTurn, variant);
                const std::string what = "twist variant " + std::to_string(variant) + " turn " +
                                         std::to_string(peakTurn) + " path " + std::to_string(int(path));
                const auto [taken, refused] = ExpectLaneBatchesMapAsAlone(m, what);
                EXPECT_GT(refused, 0) << what;
                ExpectFourLanesMapAsAlone(m, what);
            }
}

// The kernels map the five and the four samples of a quality pixel in groups; a group must give
// the bytes of one-by-one mapping.
TEST(RadialMaps, AGroupMapsAsEachSampleAlone)
{
    for (bool shrink : {false, true})
        for (int32_t variant : {0, 1}) {
            const TGrowShrinkMap m = GroupTestGrowShrink(shrink, variant);
            const std::string what = std::string(shrink ? "shrink" : "grow") + " variant " + std::to_string(variant);
            ExpectGroupsMapAsAlone<5>(m, what);
            ExpectGroupsMapAsAlone<4>(m, what);
            ExpectGroupsMapAsAlone<kPixelsAhead>(m, what);
            ExpectGroupsMapAsAlone<3>(m, what);
        }
    for (const fast_trig::TManyPath path : TrigPathsHere())
        for (float peakTurn : {1.3f, 0.0f, -7.5f})
            for (int32_t variant : {0, 1, 2, 3, 4, 5, 9}) {
                const TTwistMap m = GroupTestTwist(path, peakTurn, variant);
                const std::string what = "twist variant " + std::to_string(variant) + " turn " +
                                         std::to_string(peakTurn) + " path " + std::to_string(int(path));
                ExpectGroupsMapAsAlone<5>(m, what);
                ExpectGroupsMapAsAlone<4>(m, what);
                ExpectGroupsMapAsAlone<kPixelsAhead>(m, what);
                ExpectGroupsMapAsAlone<kPixelsAhead * 5>(m, what);
            }
    for (float currentX : {40.0f, 50.333332f, 90.0f}) {
        const TStretchBoxMap m = GroupTestStretchBox(currentX);
        ExpectGroupsMapAsAlone<5>(m, "stretch box at " + std::to_string(currentX));
        ExpectGroupsMapAsAlone<4>(m, "stretch box at " + std::to_string(currentX));
    }
    for (bool gradient : {true, false})
        for (bool fade : {false, true}) {
            const TWarpNoiseMap m = GroupTestWarp(gradient, fade);
            const std::string what = std::string("warp") + (gradient ? " gradient" : " value") + (fade ? " fading" : "");
            ExpectGroupsMapAsAlone<5>(m, what);
            ExpectGroupsMapAsAlone<4>(m, what);
            ExpectGroupsMapAsAlone<kPixelsAhead>(m, what);
        }
}

// Twist's groups take their sines and cosines in lanes: over many samples spread across its disc
// and a wide range of turns, every group size and path gives each sample what the library form
// gives it alone.
TEST(RadialMaps, TwistGroupsMapAsAloneOverManyTurns)
{
    uint64_t state = 0x6A09E667F3BCC909ull;
    auto unit = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return float(uint32_t(state >> 40)) / float(1u << 24);  // [0, 1)
    };
    constexpr int kGroup = kPixelsAhead * 5;
    int64_t samples = 0, differing = 0;
    for (const fast_trig::TManyPath path : TrigPathsHere())
        for (int round = 0; round < 600; ++round) {
            TTwistMap m;
            m.cx = 300.0f + unit() * 10.0f;
            m.cy = 200.0f + unit() * 10.0f;
            m.size = 5.0f + unit() * 200.0f;
            m.peakTurn = TTwistMap::PeakTurn(0, 0, int32_t(unit() * 1200.0f) - 600, 0);
            m.variant = round % 7;
            m.trigPath = path;
            float sx[kGroup], sy[kGroup];
            for (int i = 0; i < kGroup; ++i) {
                sx[i] = m.cx + (unit() * 4.4f - 2.2f) * m.size;
                sy[i] = m.cy + (unit() * 4.4f - 2.2f) * m.size;
            }
            TSample group[kGroup];
            m.MapBatch<kGroup>(sx, sy, group);
            for (int i = 0; i < kGroup; ++i) {
                const TSample alone = ReferenceTwist(m, sx[i], sy[i]);
                ++samples;
                differing += group[i].kind != alone.kind || !SamePosition(group[i].sx, alone.sx) ||
                             !SamePosition(group[i].sy, alone.sy);
            }
        }
    EXPECT_GT(samples, 20000);
    EXPECT_EQ(differing, 0);
}

}  // namespace

namespace {

// The inlined interior lookup answers what the checked lookup answers, at and around every edge
// of the clip, the span and the picture, for clips and spans inside and beyond the picture; in a
// picture with row padding and in one without (its top row ends the memory).
TEST(SourceReader, AnswersWhatLookupSourceAnswers)
{
    for (int32_t width : {23, 24}) {
        TSharedCtx ctx;
        TDib src;
        ASSERT_TRUE(src.Create(width, 17, 0, 0));
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = src.Row(y) + x * 3;
                p[0] = uint8_t(x * 11 + y * 7);
                p[1] = uint8_t(x * y * 5);
                p[2] = uint8_t(200 - x * 3);
            }
        struct Case {
            int32_t clipLeft, clipLastX, clipTop, clipLastY;
            float spanLeft, spanLastX, spanTop, spanLastY;
            bool wrap;
            int mirroredAxes = 3;  // with wrap: 1 columns alone, 2 rows alone, 3 both
        };
        const Case cases[] = {
            {0, 22, 0, 16, 0.0f, 22.0f, 0.0f, 16.0f, false},   // the whole picture
            {3, 19, 2, 12, 3.0f, 19.0f, 2.0f, 12.0f, false},   // a clip inside it
            {3, 19, 2, 12, 3.0f, 19.0f, 2.0f, 12.0f, true},    // mirrored on that span
            {-5, 30, -4, 25, -5.0f, 30.0f, -4.0f, 25.0f, true},  // a span beyond the picture
            {-5, 30, -4, 25, -5.0f, 30.0f, -4.0f, 25.0f, false},
            {4, 10, 3, 9, 2.0f, 14.0f, 1.0f, 6.0f, true},      // a span other than the clip
            {3, 19, 2, 12, 3.0f, 19.0f, 2.0f, 12.0f, true, 1},  // columns mirrored, rows clipped
            {3, 19, 2, 12, 3.0f, 19.0f, 2.0f, 12.0f, true, 2},  // rows mirrored, columns clipped
            {0, 22, 0, 16, 0.0f, 22.0f, 0.0f, 16.0f, true},
        };
        for (const Case& c : cases) {
            TWarpFrame f;
            f.source = &src;
            f.clipLeft = c.clipLeft;
            f.clipLastX = c.clipLastX;
            f.clipEnd = c.clipLastX + 1;
            f.clipTop = c.clipTop;
            f.clipLastY = c.clipLastY;
            f.clipEndY = c.clipLastY + 1;
            f.spanLeft = c.spanLeft;
            f.spanLastX = c.spanLastX;
            f.spanTop = c.spanTop;
            f.spanLastY = c.spanLastY;
            f.spanWidth = int32_t(c.spanLastX - c.spanLeft) + 1;
            f.spanHeight = int32_t(c.spanLastY - c.spanTop) + 1;
            f.wrapX = c.wrap && (c.mirroredAxes & 1) != 0;
            f.wrapY = c.wrap && (c.mirroredAxes & 2) != 0;
            f.bgBlue = 1;
            f.bgGreen = 2;
            f.bgRed = 3;
            const TSourceReader read(f);
            // Eight at once on both blends, the eight-lane one only where the processor has it.
            std::vector<TSourceReader> eightReaders = {TSourceReader(f, false)};
            if (TSourceReader::HasWideReadLanes())
                eightReaders.emplace_back(f, true);
            std::vector<float> positions{NAN, -INFINITY, INFINITY, 3.0e9f, -3.0e9f};
            for (float v = -40.0f; v <= 40.0f; v += 0.125f)
                for (float e : {0.0f, 1.0e-6f, -1.0e-6f})
                    positions.push_back(std::nextafter(v, v + e));
            // Four at once as well: lane k of a group is the k-th position met; and eight, two
            // groups of four after another.
            dib_sampler::TFloat4 gx{}, gy{};
            dib_sampler::TFloat4 eightX[2] = {}, eightY[2] = {};
            TColour alone[4], eightAlone[8];
            int lane = 0, eightLane = 0;
            for (float sx : positions)
                for (float sy : positions) {
                    const TColour a = read(sx, sy), b = LookupSource(f, sx, sy);
                    ASSERT_TRUE(a.b == b.b && a.g == b.g && a.r == b.r)
                        << sx << "," << sy << " wrap " << c.wrap << " width " << width;
                    eightX[eightLane / 4][eightLane % 4] = sx;
                    eightY[eightLane / 4][eightLane % 4] = sy;
                    eightAlone[eightLane] = b;
                    if (++eightLane == 8) {
                        eightLane = 0;
                        for (const TSourceReader& eight : eightReaders) {
                            dib_sampler::TInt4 eightB[2], eightG[2], eightR[2];
                            eight.EightChannels(eightX, eightY, eightB, eightG, eightR);
                            for (int k = 0; k < 8; ++k)
                                ASSERT_TRUE(eightB[k / 4][k % 4] == eightAlone[k].b &&
                                            eightG[k / 4][k % 4] == eightAlone[k].g &&
                                            eightR[k / 4][k % 4] == eightAlone[k].r)
                                    << "eight at once: " << eightX[k / 4][k % 4] << "," << eightY[k / 4][k % 4]
                                    << " wrap " << c.wrap << " width " << width;
                        }
                    }
                    gx[lane] = sx;
                    gy[lane] = sy;
                    alone[lane] = b;
                    if (++lane < 4)
                        continue;
                    lane = 0;
                    dib_sampler::TInt4 fourB, fourG, fourR;
                    read.FourChannels(gx, gy, fourB, fourG, fourR);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_TRUE(fourB[k] == alone[k].b && fourG[k] == alone[k].g && fourR[k] == alone[k].r)
                            << "four at once: " << gx[k] << "," << gy[k] << " wrap " << c.wrap << " width " << width;
                }
        }
    }
}

}  // namespace
