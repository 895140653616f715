// Erupt: eight stamps of one shape (disc, star, blob, rounded box or a piece of the picture) at
// eight sizes are built when a stroke starts and pasted at the peaks of a noise field: on a
// growing or shrinking ring around the start (ring mode), in a band trailing the stroke (jet
// mode) or in round bursts along it (burst mode).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/noise.h"
#include "engine/shared_ctx.h"
#include "kernels/radial_maps.h"
#include "kernels/stamp_kernels.h"
#include "platform/math_consts.h"
#include "tools/erupt_tool.h"

namespace {

constexpr float kRoot2 = 1.4142135f;
constexpr float kShrink = 0.8f;             // each stamp is 80 percent of the one before
constexpr int32_t kMaxStampDiameter = 4096;
constexpr int32_t kMaxMapHalf = 4096;       // noise fields of at most 8192 x 8192 cells
constexpr float kInv255 = 0.003921569f;
constexpr float kLevelStep = 0.19634955f;   // pi/16
constexpr float kSixOverPi = 1.9098593f;
constexpr float kInvPi = 0.31830987f;
constexpr float kTurnLimit = 2.8274333f;    // 0.9 pi: sharper turns take no turn steps
// Work worth a worker of its own: a burst lays hundreds of small stamps a step.
constexpr int64_t kPastePixelsPerBand = 32768;
constexpr int64_t kTurnSamplesPerBand = 8192;
constexpr float kSpectrumShade = 0.88f;
constexpr int32_t kMinPasteLevel = 2;
constexpr int32_t kMaxRingSteps = 4;

enum TShape : int16_t { kDisc = 0, kStar = 1, kBlob = 2, kBox = 3, kPiece = 4, kInvertedPiece = 5 };
enum TMode : int16_t { kRing = 0, kJet = 1, kBurst = 2 };

int32_t MakeEven(int32_t v) { return v % 2 != 0 ? v + 1 : v; }

float Angle(float dx, float dy) { return PolarAngle(dx, dy); }

uint8_t* LevelAt(TImgMask& m, int32_t col, int32_t rowFromTop) { return m.levels + int64_t(m.height - 1 - rowFromTop) * m.width + col; }
uint8_t LevelAt(const TImgMask& m, int32_t col, int32_t rowFromTop)
{
    return m.levels[int64_t(m.height - 1 - rowFromTop) * m.width + col];
}

// The cells strictly above their eight neighbours, among those `wanted` admits.
template <class Wanted>
void MarkPeaks(const std::vector<float>& field, std::vector<uint8_t>& marks, int32_t side, uint8_t value, Wanted wanted)
{
    platform::ParallelRows(1, std::max(1, side - 1), [&](int32_t r0, int32_t r1) {
        for (int32_t r = r0; r < r1; ++r)
            for (int32_t c = 1; c < side - 1; ++c) {
                const float v = field[size_t(r) * size_t(side) + size_t(c)];
                bool peak = true;
                for (int32_t dr = -1; dr <= 1 && peak; ++dr)
                    for (int32_t dc = -1; dc <= 1; ++dc)
                        if ((dr != 0 || dc != 0) && !(v > field[size_t(r + dr) * size_t(side) + size_t(c + dc)])) {
                            peak = false;
                            break;
                        }
                if (peak && wanted(r, c))
                    marks[size_t(r) * size_t(side) + size_t(c)] = value;
            }
    });
}

// Visits the cells of square ring rho around (B, B): rows from the top, cells from the left.
template <class Visit>
void VisitRing(int32_t B, int32_t rho, Visit visit)
{
    for (int32_t r = B - rho; r <= B + rho; ++r) {
        if (r == B - rho || r == B + rho) {
            for (int32_t c = B - rho; c <= B + rho; ++c)
                visit(r, c);
        } else {
            visit(r, B - rho);
            if (rho > 0)
                visit(r, B + rho);
        }
    }
}

}  // namespace

bool EruptTool::BuildEruptStamp()
{
    brushCx = float(lastX);
    brushCy = float(lastY);
    FreeStamps();
    const TEruptPrms& p = prms.As<TEruptPrms>();
    const int32_t D = stampDiameter;
    if (D < 1 || D > kMaxStampDiameter)
        return false;
    const int32_t w = MakeEven(int32_t(float(D) * kRoot2 + 1.0f));
    stampCanvasSide = w;
    stampDiameters[0] = D;
    stampSides[0] = w;
    stampScales[0] = 1.0f;
    float unrounded = float(D);
    for (int k = 1; k < kStamps; ++k) {
        unrounded *= kShrink;
        stampScales[k] = float(D) / unrounded;
        stampDiameters[k] = MakeEven(std::max(2, int32_t(unrounded + 0.5f)));
        stampSides[k] = MakeEven(int32_t(float(stampDiameters[k]) * kRoot2 + 1.0f));
    }
    for (int k = 0; k < kStamps; ++k) {
        stamps[k] = std::make_unique<TDib>();
        stampMasks[k] = std::make_unique<TImgMask>();
        if (!stamps[k]->Create(stampSides[k], stampSides[k], 0, 0) || !stampMasks[k]->Resize(stampSides[k], stampSides[k])) {
            FreeStamps();
            return false;
        }
        stamps[k]->SetBrush(0);
    }
    pasteImage = std::make_unique<TDib>();
    pasteMask = std::make_unique<TImgMask>();
    if (!pasteImage->Create(w, w, 0, 0) || !pasteMask->Resize(w, w)) {
        FreeStamps();
        return false;
    }
    pasteImage->SetBrush(0);
    // Shapes beyond the known ones take the nearest.
    const int16_t shape = std::clamp<int16_t>(p.shape, kDisc, kInvertedPiece);
    stamps[0]->Fill();
    if (shape <= kBox && !DrawShapeMasks(shape)) {
        FreeStamps();
        return false;
    }
    stamps[0]->Fill();
    const int32_t e = w / 2;
    if (p.colourVariant == 0 || shape >= kPiece)
        CopyPicturePatch(*canvas, *stamps[0], lastX - e, lastY - e, w, p.useCanvasWrap != 0);
    if (shape >= kPiece)
        CutPictureMasks(shape == kInvertedPiece);
    if (p.colourVariant >= 1 && p.colourVariant <= 3 && !ColourStamp(p.colourVariant, shape)) {
        FreeStamps();
        return false;
    }
    for (int k = 1; k < kStamps; ++k)
        platform::GdiStretchBlt(SurfaceOf(*stamps[k]), 0, 0, stampSides[k], stampSides[k], SurfaceOf(*stamps[0]), 0, 0,
                                w, w);
    if (mode == kJet || mode == kBurst) {
        if (!BuildBurstMap()) {
            FreeStamps();
            return false;
        }
    }
    return true;
}

// Shapes 0 to 3 in grey levels (nine sub-samples per pixel) into stamp 0, then the masks.
bool EruptTool::DrawShapeMasks(int16_t shape)
{
    TDib& s0 = *stamps[0];
    const int32_t w = stampCanvasSide, D = stampDiameter;
    const int32_t e = w / 2, f2 = D / 2;
    const float g = float(f2), h = float(e);
    const int32_t o = std::max(0, e - f2 - 1);
    const int32_t z = std::min(D + o + 2, w - 1);
    int32_t c0 = o, c1 = z;
    if (shape == kBox) {
        const int32_t E = int32_t(0.6f * g + 1.5f);
        c0 = std::max(0, e - E);
        c1 = std::min(w, e + E);
    }
    const float lo = h - g / kRoot2, hi = h + g / kRoot2;
    const float u = 0.6f * g, q = 0.44f * u;
    TNoiseState noise;
    noise.permX = noise.permY = noiseSeed;
    const float* ox = ctx->subX.data();
    const float* oy = ctx->subY.data();
    const float ninth = ctx->recip[9];
    const auto inside = [&](float X, float Y, TNoiseState& ns) {
        const float dx = X - h, dy = h - Y;
        const float dist = float(std::sqrt(double(dx * dx + dy * dy)));
        switch (shape) {
        case kDisc: return dist < g;
        case kStar:
            if (Y < h) {
                if (Y >= lo && lo <= X && X < hi)
                    return true;
                return X < h ? X - float(o) >= h - Y : float(z) - X >= h - Y;
            }
            if (Y < hi && lo <= X && X < hi)
                return true;
            return X < h ? X - float(o) > Y - h : float(z) - X > Y - h;
        case kBlob: {
            const float t = Angle(dx, dy);
            ns.x = (t + 0.1f) * kSixOverPi;
            Noise1D(ns);
            const float n1 = ns.value;
            ns.x = (t - 0.1f) * kSixOverPi;
            Noise1D(ns);
            return dist <= 0.7f * g + 0.5f * g * 0.333f * (n1 + ns.value);
        }
        default: {
            const float ax = std::fabs(dx), ay = std::fabs(dy);
            if (ay >= g || ax > u)
                return false;
            if (ay < g - q || ax < u - q)
                return true;
            const float ey = ay - (g - q), ex = ax - (u - q);
            return float(std::sqrt(double(ey * ey + ex * ex))) < q;
        }
        }
    };
    platform::ParallelRows(o, z, [&](int32_t r0, int32_t r1) {
        TNoiseState ns = noise;
        for (int32_t r = r0; r < r1; ++r) {
            uint8_t* row = s0.Row(r);
            for (int32_t c = c0; c < c1; ++c) {
                int32_t sum = 0;
                for (int k = 0; k < 9; ++k)
                    sum += inside(float(c) + ox[k], float(r) + oy[k], ns) ? 255 : 0;
                const int32_t level = int32_t(float(sum) * ninth);
                if (level > 0)
                    row[c * 3] = row[c * 3 + 1] = row[c * 3 + 2] = uint8_t(level);
            }
        }
    });
    if (!stampMasks[0]->FromDib(&s0, false, 100, 0))
        return false;
    for (int k = 1; k < kStamps; ++k) {
        platform::GdiStretchBlt(SurfaceOf(*stamps[k]), 0, 0, stampSides[k], stampSides[k], SurfaceOf(s0), 0, 0, w, w);
        if (!stampMasks[k]->FromDib(stamps[k].get(), false, 100, 0))
            return false;
    }
    return true;
}

// The piece's own outline: the bright (or dark) parts of the picture inside the stamp's square,
// softened at the threshold and towards the square's sides.
void EruptTool::CutPictureMasks(bool invert)
{
    TImgMask& m0 = *stampMasks[0];
    if (!m0.FromDib(stamps[0].get(), invert, 200, 0))
        return;
    const int32_t w = stampCanvasSide, e = w / 2, f2 = stampDiameter / 2;
    const int32_t a = std::clamp(m0.meanLevel, 4, 251);
    const int32_t lo = a - 4, hi = a + 4;
    int32_t bw = f2 / 2;
    bw = bw > 8 ? 6 : (bw >= 4 ? 4 : std::max(bw, 1));
    const int32_t inner = f2 - bw;
    const float kappa = kHalfPi / float(bw);
    platform::ParallelRows(0, w, [&](int32_t r0, int32_t r1) {
        for (int32_t row = r0; row < r1; ++row)
            for (int32_t col = 0; col < w; ++col) {
                const int32_t vx = std::abs(col - e), vy = std::abs(row - e);
                uint8_t* cell = LevelAt(m0, col, row);
                const int32_t v = *cell;
                int32_t out;
                if (vy > f2 || vx > f2) {
                    out = 0;
                } else {
                    float level;
                    if (v < lo) {
                        level = 0.0f;
                    } else if (v >= hi) {
                        level = float(v);
                    } else {
                        const float k = 1.0f - float(std::sin(double(float(hi - v) * kLevelStep)));
                        level = float(int32_t(float(v) * (k * k)));
                    }
                    if (vy > inner) {
                        const float k = 1.0f - float(std::sin(double(kappa * float(vy - inner))));
                        level *= k * k;
                    }
                    if (vx > inner) {
                        const float k = 1.0f - float(std::sin(double(kappa * float(vx - inner))));
                        level *= k * k;
                    }
                    out = ClampByte(int32_t(level));
                }
                if (out != v)
                    *cell = uint8_t(out);
            }
    });
    for (int k = 1; k < kStamps; ++k)
        stampMasks[k]->FromBytes(stampSides[k], stampSides[k], m0.levels, w, w);
}

// Colour variants: a vertical gradient for the rounded box, an angular one for the others, from
// two colours or the spectrum.
bool EruptTool::ColourStamp(int16_t variant, int16_t shape)
{
    const uint8_t* spectrum = nullptr;
    int32_t count = 0;
    if (variant == 3) {
        spectrum = SpectrumOf(*engine, count);
        if (!spectrum)
            return false;
    }
    const TEruptPrms& p = prms.As<TEruptPrms>();
    const float A[3] = {float(p.colourABlue), float(p.colourAGreen), float(p.colourARed)};  // B, G, R
    const float B[3] = {float((p.colourB >> 16) & 0xFF), float((p.colourB >> 8) & 0xFF), float(p.colourB & 0xFF)};
    TDib& s0 = *stamps[0];
    const int32_t w = stampCanvasSide, e = w / 2, f2 = stampDiameter / 2;
    const float g = float(f2);
    const float reach = (shape == kDisc ? 0.9f : (shape <= kBlob ? 0.85f : 0.8f)) * g;
    const auto spectral = [&](uint8_t* px, float t) {
        const int32_t i = std::clamp(int32_t(t * float(count) + 0.5f), 0, count - 1);
        const uint8_t* rgb = spectrum + int64_t(i) * 3;
        px[0] = uint8_t(float(rgb[2]) * kSpectrumShade);
        px[1] = uint8_t(float(rgb[1]) * kSpectrumShade);
        px[2] = uint8_t(float(rgb[0]) * kSpectrumShade);
    };
    platform::ParallelRows(0, w, [&](int32_t r0, int32_t r1) {
        for (int32_t row = r0; row < r1; ++row) {
            uint8_t* line = s0.Row(row);
            for (int32_t col = 0; col < w; ++col) {
                uint8_t* px = line + int64_t(col) * 3;
                if (shape == kBox) {
                    const float t = row < e - f2 ? 0.0f : (row > e + f2 ? 1.0f : float(row - (e - f2)) / (2.0f * g));
                    if (spectrum)
                        spectral(px, t);
                    else
                        for (int ch = 0; ch < 3; ++ch)
                            px[ch] = uint8_t(ClampByte(int32_t(A[ch] * (1.0f - t) + B[ch] * t)));
                    continue;
                }
                const float vx = float(col - e), vy = float(e - row);
                if (spectrum) {
                    const float dist = float(std::sqrt(double(vx * vx + vy * vy)));
                    spectral(px, reach > 0.0f ? 1.0f - dist / reach : 0.0f);
                } else {
                    float phi = Angle(vx, vy);
                    if (phi > float(kPiD))
                        phi = kTwoPi - phi;
                    const float a = phi * kInvPi;
                    for (int ch = 0; ch < 3; ++ch)
                        px[ch] = uint8_t(ClampByte(int32_t(B[ch] * (1.0f - a) + A[ch] * a)));
                }
            }
        }
    });
    return true;
}

// Where jet and burst modes lay their stamps: the peaks of a noise field per stamp size, each
// in its own band around the centre (burst) or the middle row (jet).
bool EruptTool::BuildBurstMap()
{
    const float R0 = float(prms.As<TEruptPrms>().burstRadius);
    burstRadius = R0;
    const int32_t B = int32_t(R0 + 0.5f);
    if (B < 1 || B > kMaxMapHalf)
        return false;
    mapHalf = B;
    mapSide = 2 * B;
    const int32_t side = mapSide;
    std::vector<float> field;
    try {
        field.assign(size_t(side) * size_t(side), 0.0f);
        burstMap.assign(size_t(side) * size_t(side), 0);
    } catch (const std::bad_alloc&) {
        burstMap.clear();
        return false;
    }
    const bool reverse = prms.As<TEruptPrms>().reverse != 0;
    float total = 0.0f;
    for (int k = 0; k < kStamps; ++k)
        total += float(stampDiameters[k]);
    float acc = 0.0f;
    for (int k = 0; k < kStamps; ++k) {
        const int idx = reverse ? kStamps - 1 - k : k;
        acc += float(stampDiameters[idx]);
        bandBounds[idx] = R0 * acc / total;
    }
    const bool jet = mode == kJet;
    const float f = frequency;
    for (int k = 0; k < kStamps; ++k) {
        const float outer = bandBounds[k];
        const float inner = reverse ? (k == kStamps - 1 ? 0.0f : bandBounds[k + 1]) : (k == 0 ? 0.0f : bandBounds[k - 1]);
        const float step = stampScales[k] * f / (2.0f * float(side));
        int32_t seed = int32_t(noiseSeed) + k;
        if (seed > 255)
            seed -= 255;
        engine->noise.permX = engine->noise.permY = seed;
        engine->noise.turned = engine->noise.derivatives = 0;
        platform::ParallelRows(0, side, [&](int32_t r0, int32_t r1) {
            TNoiseState ns;
            ns.permX = ns.permY = seed;
            for (int32_t r = r0; r < r1; ++r)
                for (int32_t c = 0; c < side; ++c) {
                    ns.x = float(c) * step;
                    ns.y = jet ? float(r - B) * 2.0f * step : float(r) * step;
                    SimplexNoise2D(ns);
                    field[size_t(r) * size_t(side) + size_t(c)] = ns.value + 1.0f;
                }
        });
        MarkPeaks(field, burstMap, side, uint8_t(k + 1), [&](int32_t r, int32_t c) {
            if (jet) {
                const float d = float(std::abs(r - B));
                return d < outer && d >= inner;
            }
            const float d = float(std::sqrt(double((r - B) * (r - B) + (c - B) * (c - B))));
            return d < R0 && d < outer && d >= inner;
        });
    }
    return true;
}

void EruptTool::RotateStamp(int k, double beta)
{
    TDib& dst = *pasteImage;
    TImgMask& dstMask = *pasteMask;
    dst.Fill();
    std::memset(dstMask.levels, 0, size_t(dstMask.width) * size_t(dstMask.height));
    const TDib& src = *stamps[k];
    const TImgMask& srcMask = *stampMasks[k];
    const int32_t n = stampSides[k];
    const float H = float(n / 2);
    const float cb = float(std::cos(beta)), sb = float(std::sin(beta));
    const bool nine = quality != 0;
    const float* ox = ctx->subX.data();
    const float* oy = ctx->subY.data();
    const float* recip = ctx->recip.data();
    const int32_t threshold = ctx->colourThreshold;
    const int32_t minRows = platform::RowsPerBandFor(int64_t(n) * (nine ? 9 : 1), kTurnSamplesPerBand, 4);
    platform::ParallelRows(0, n, [&](int32_t l0, int32_t l1) {
        for (int32_t l = l0; l < l1; ++l) {
            uint8_t* out = dst.Row(l);
            for (int32_t m = 0; m < n; ++m) {
                int32_t sum[4] = {0, 0, 0, 0};
                int32_t count = 0, refs = 0;
                int32_t ref[4][3];
                bool differs = false;
                for (int s = 0; s < (nine ? 9 : 1); ++s) {
                    const float dx = float(m) + ox[s] - H, dy = H - float(l) - oy[s];
                    const float U = H + dx * cb + dy * sb, W = H + dx * sb - dy * cb;
                    const int32_t V = int32_t(U), X = int32_t(W);
                    if (V < 0 || X < 0 || V > n - 1 || X > n - 1 || !(U > -1.0f) || !(W > -1.0f))
                        continue;
                    const bool right = V < n - 1, below = X < n - 1;
                    const float fx = right ? U - float(V) : 0.0f, fy = below ? W - float(X) : 0.0f;
                    const uint8_t* p00 = src.Row(X) + int64_t(V) * 3;
                    const uint8_t* p01 = below ? src.Row(X + 1) + int64_t(V) * 3 : p00;
                    const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
                    int32_t c[4];
                    for (int ch = 0; ch < 3; ++ch)
                        c[ch] = int32_t(float(p00[ch]) * w00 + float(right ? p00[ch + 3] : 0) * w10 +
                                        float(p01[ch]) * w01 + float(right ? p01[ch + 3] : 0) * w11);
                    const float lv = float(LevelAt(srcMask, V, X)) * w00 + float(right ? LevelAt(srcMask, V + 1, X) : 0) * w10 +
                                     float(below ? LevelAt(srcMask, V, X + 1) : 0) * w01 +
                                     float(right && below ? LevelAt(srcMask, V + 1, X + 1) : 0) * w11;
                    c[3] = int32_t(lv);
                    for (int ch = 0; ch < 4; ++ch)
                        sum[ch] += c[ch];
                    ++count;
                    if (!nine)
                        continue;
                    if (count <= 5 && !differs)
                        for (int i = 0; i < refs; ++i)
                            if (std::abs(c[0] - ref[i][0]) + std::abs(c[1] - ref[i][1]) + std::abs(c[2] - ref[i][2]) > threshold) {
                                differs = true;
                                break;
                            }
                    if (!differs && refs < 4) {
                        ref[refs][0] = c[0];
                        ref[refs][1] = c[1];
                        ref[refs][2] = c[2];
                        ++refs;
                    }
                    if (s == 4 && !differs)
                        break;
                }
                if (count == 0)
                    continue;
                const float wgt = count > 1 ? recip[count] : 1.0f;
                for (int ch = 0; ch < 3; ++ch)
                    out[m * 3 + ch] = uint8_t(ClampByte(int32_t(float(sum[ch]) * wgt)));
                *LevelAt(dstMask, m, l) = uint8_t(ClampByte(int32_t(float(sum[3]) * wgt)));
            }
        }
    }, minRows);
}

void EruptTool::PasteAt(const TDib& image, const TImgMask& levels, int32_t n, int32_t x, int32_t y)
{
    TDib& work = *canvas->work;
    const TCanvasGeom& g = *Geom();
    const int32_t G = n / 2;
    const int64_t left = int64_t(x) - G, top = int64_t(y) - G;
    const int32_t c0 = int32_t(std::max<int64_t>({left, int64_t(g.clipLeft), 0}));
    const int32_t c1 = int32_t(std::min<int64_t>({left + n, int64_t(g.clipEndX), int64_t(work.width)}));
    const int32_t r0 = int32_t(std::max<int64_t>({top, int64_t(g.clipTop), 0}));
    const int32_t r1 = int32_t(std::min<int64_t>({top + n, int64_t(g.clipEndY), int64_t(work.height)}));
    if (c0 >= c1 || r0 >= r1)
        return;
    platform::ParallelRows(
        r0, r1,
        [&](int32_t y0, int32_t y1) {
            for (int32_t py = y0; py < y1; ++py) {
                const int32_t sr = int32_t(py - top);
                const uint8_t* src = image.Row(sr);
                const uint8_t* lv = levels.levels + int64_t(levels.height - 1 - sr) * levels.width;
                uint8_t* dst = work.Row(py);
                for (int32_t px = c0; px < c1; ++px) {
                    const int32_t sc = int32_t(px - left);
                    const int32_t S = lv[sc];
                    if (S < kMinPasteLevel)
                        continue;
                    const uint8_t* s = src + int64_t(sc) * 3;
                    uint8_t* d = dst + int64_t(px) * 3;
                    if (S == 255) {
                        d[0] = s[0];
                        d[1] = s[1];
                        d[2] = s[2];
                        continue;
                    }
                    const float P = float(S) * kInv255, keep = 1.0f - P;
                    for (int ch = 0; ch < 3; ++ch)
                        d[ch] = uint8_t(int32_t(float(s[ch]) * P + float(d[ch]) * keep));
                }
            }
        },
        platform::RowsPerBandFor(c1 - c0, kPastePixelsPerBand, kStampMinRows));
}

void EruptTool::LayStamp(int k, int32_t x, int32_t y, double beta)
{
    if (k < 0 || k >= kStamps || !stamps[k] || !stampMasks[k] || !stampMasks[k]->HasLevels())
        return;
    stampIndex = k;
    if (prms.As<TEruptPrms>().rotate == 0) {
        PasteAt(*stamps[k], *stampMasks[k], stampSides[k], x, y);
        return;
    }
    // The paste buffers hold the turned stamp in their top-left n x n corner.
    RotateStamp(k, beta);
    PasteAt(*pasteImage, *pasteMask, stampSides[k], x, y);
}

void EruptTool::ApplyWarp()
{
    if (!record || !canvas || !canvas->work || !canvas->work->HasPixels() || !stamps[0] || !stampMasks[0] ||
        !pasteImage || !pasteMask || !pasteMask->HasLevels())
        return;
    if (mode == kJet) {
        DrawErupt1();
        return;
    }
    if (mode == kBurst) {
        DrawErupt2();
        return;
    }
    // Vertical motion grows or shrinks the ring; horizontal motion changes the stamp size.
    const float ry = CarryY();
    const int32_t iy = FitsInt(ry) ? int32_t(std::fabs(ry)) : 0;
    const int32_t sy = ry >= 0.0f ? 1 : -1;
    CarryY() = FitsInt(ry) ? ry - float(sy * iy) : 0.0f;
    const float rx = carryX;
    const int32_t wholeX = FitsInt(rx) ? int32_t(std::fabs(rx)) : 0;
    const int32_t ix = std::min(wholeX, kMaxRingSteps);
    const int32_t sx = rx >= 0.0f ? 1 : -1;
    carryX = FitsInt(rx) ? rx - float(sx * wholeX) : 0.0f;
    const bool reverse = prms.As<TEruptPrms>().reverse != 0;
    stampIndex = std::clamp(stampIndex + (reverse ? -sx * ix : sx * ix), 0, kStamps - 1);
    if (!stamps[stampIndex] || !stampMasks[stampIndex])
        stampIndex = 0;

    float R, r;
    if (iy == 0) {
        R = std::max(ringRadius, prevRingRadius);
        r = std::min(ringRadius, prevRingRadius);
    } else {
        const float grown = ringRadius + stepC * float(sy * iy);
        prevRingRadius = ringRadius;
        ringRadius = grown;
        R = std::max(ringRadius, prevRingRadius);
        r = std::min(ringRadius, prevRingRadius);
    }
    r = std::max(r, 0.0f);
    if (!FitsInt(R + 0.5f) || R + 0.5f > float(kMaxMapHalf)) {
        renderedQuality = quality;
        return;
    }
    const int32_t B = int32_t(R + 0.5f);
    const int32_t side = 2 * B;
    ++noiseSeed;  // 255 wraps to 0
    std::vector<float> field;
    std::vector<uint8_t> marks;
    try {
        field.assign(size_t(side) * size_t(side), 0.0f);
        marks.assign(size_t(side) * size_t(side), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    const int32_t seed = noiseSeed;
    engine->noise.permX = engine->noise.permY = seed;
    engine->noise.turned = engine->noise.derivatives = 0;
    const float F = side > 0 ? stampScales[stampIndex] * frequency / float(side) : 0.0f;
    const auto distance = [B](int32_t j, int32_t k) {
        return float(std::sqrt(double((k - B) * (k - B) + (j - B) * (j - B))));
    };
    platform::ParallelRows(0, side, [&](int32_t j0, int32_t j1) {
        TNoiseState ns;
        ns.permX = ns.permY = seed;
        for (int32_t j = j0; j < j1; ++j)
            for (int32_t k = 0; k < side; ++k) {
                const float d = distance(j, k);
                if (!(d > r - 2.0f && d < R + 2.0f))
                    continue;
                ns.x = float(k) * F;
                ns.y = float(j) * F;
                SimplexNoise2D(ns);
                field[size_t(j) * size_t(side) + size_t(k)] = ns.value + 1.0f;
            }
    });
    MarkPeaks(field, marks, side, 1, [&](int32_t j, int32_t k) {
        const float d = distance(j, k);
        return d > r && d < R;
    });
    field.clear();
    const int32_t cx = int32_t(brushCx), cy = int32_t(brushCy);
    const TCanvasGeom& g = *Geom();
    const auto visit = [&](int32_t j, int32_t k) {
        if (j < 0 || k < 0 || j >= side || k >= side || marks[size_t(j) * size_t(side) + size_t(k)] == 0)
            return;
        const int32_t x = cx + k - B, y = cy + j - B;
        if (x < g.clipLeft || x >= g.clipEndX || y < g.clipTop || y >= g.clipEndY)
            return;
        const double psi = double(Angle(float(k - B), float(B - j)));
        LayStamp(stampIndex, x, y, psi - kHalfPiD);
    };
    if (sy > 0)
        for (int32_t rho = 0; rho <= B; ++rho)
            VisitRing(B, rho, visit);
    else
        for (int32_t rho = B; rho >= 0; --rho)
            VisitRing(B, rho, visit);
    renderedQuality = quality;
}

void EruptTool::DrawErupt1()
{
    if (burstMap.empty() || mapSide < 1)
        return;
    const float step = stepLength;
    if (!(step > 0.0f))
        return;
    const float theta = Angle(float(targetX - headX), float(headY - targetY));
    const float L = float(std::sqrt(double(float(targetX - headX) * float(targetX - headX) +
                                           float(targetY - headY) * float(targetY - headY))));
    int32_t u = FitsInt(L / step) ? int32_t(L / step) : 0;
    const bool first = jetSteps == 0;
    int32_t turnSteps = 0;
    float delta = 0.0f, turnAngle = 0.0f, turnSign = 1.0f;
    if (first) {
        u = std::max(u, 1);
    } else {
        float d = theta - carryX;
        if (d < 0.0f)
            d += kTwoPi;
        if (d > float(kPiD)) {
            d = kTwoPi - d;
            turnSign = -1.0f;
        }
        if (d < kTurnLimit) {
            const float steps = burstRadius * d / step + 0.5f;
            turnSteps = FitsInt(steps) ? int32_t(steps) : 0;
            if (turnSteps > 0) {
                delta = d / float(turnSteps);
                turnAngle = carryX + turnSign * delta / 2.0f;
            }
        }
    }
    carryX = theta;
    if (u < 1)
        return;
    const int32_t M = mapSide, B = mapHalf;
    float s = CarryY();
    const float q = s - float(M) * float(int32_t(s / float(M)));
    int32_t column = int32_t(q + 0.5f);
    if (column < 0 || column > M - 1)
        column = 0;
    CarryY() = q + float(u) * step;
    const bool centreFirst = prms.As<TEruptPrms>().centreFirst != 0;
    const int32_t perStep = std::max(1, columnsPerStep);

    for (int32_t n = 0; n < turnSteps + u; ++n) {
        const bool turning = n < turnSteps;
        float alpha;
        int32_t lx, ly;
        if (first && n == 0) {
            alpha = theta;
            lx = headX;
            ly = headY;
        } else if (turning) {
            alpha = turnAngle;
            lx = headX - RoundHalfAway(step * float(std::cos(double(alpha))) / 2.0f);
            ly = headY + RoundHalfAway(step * float(std::sin(double(alpha))) / 2.0f);
            turnAngle += turnSign * delta;
            if (turnAngle >= kTwoPi)
                turnAngle -= kTwoPi;
            else if (turnAngle < 0.0f)
                turnAngle += kTwoPi;
        } else {
            alpha = theta;
            headX += RoundHalfAway(step * float(std::cos(double(alpha))));
            headY -= RoundHalfAway(step * float(std::sin(double(alpha))));
            lx = headX;
            ly = headY;
        }
        ++jetSteps;
        const int32_t firstColumn = column;
        column = (column + perStep) % M;
        const double ca = std::cos(double(alpha)), sa = std::sin(double(alpha));
        const double cn = std::cos(double(alpha) + kHalfPiD), sn = std::sin(double(alpha) + kHalfPiD);
        const auto lay = [&](int32_t a, int32_t j) {
            if (a < 0 || a >= M)
                return;
            const int32_t c = (firstColumn + j) % M;
            const uint8_t v = burstMap[size_t(a) * size_t(M) + size_t(c)];
            if (v == 0)
                return;
            const int32_t x = RoundHalfAway(float(double(lx) + double(j) * ca + double(a - B) * cn));
            const int32_t y = RoundHalfAway(float(double(ly) - double(j) * sa - double(a - B) * sn));
            LayStamp(v - 1, x, y, a >= B ? double(alpha) : double(alpha) + kPiD);
        };
        const bool ccw = turning && turnSign > 0.0f;
        const bool cw = turning && turnSign < 0.0f;
        for (int32_t pass = 0; pass <= B; ++pass) {
            const int32_t nu = centreFirst ? pass : B - pass;
            const int32_t a0 = cw ? B : B - nu;
            const int32_t a1 = ccw ? B : B + nu;
            for (int32_t a = a0; a <= a1; ++a) {
                if (a == a0 || a == a1) {
                    for (int32_t j = 0; j < perStep; ++j)
                        lay(a, j);
                } else {
                    lay(a, 0);
                    if (perStep > 1)
                        lay(a, perStep - 1);
                }
            }
        }
    }
    renderedQuality = quality;
}

void EruptTool::DrawErupt2()
{
    if (burstMap.empty() || mapSide < 1)
        return;
    const float step = stepLength;
    if (!(step > 0.0f))
        return;
    const float dx = float(targetX - headX), dy = float(headY - targetY);
    const float theta = Angle(dx, dy);
    const float L = float(std::sqrt(double(dx * dx + dy * dy)));
    int32_t u = FitsInt(L / step) ? int32_t(L / step) : 0;
    if (jetSteps == 0)
        ++u;
    if (u < 1)
        return;
    const int32_t M = mapSide, B = mapHalf;
    const bool centreFirst = prms.As<TEruptPrms>().centreFirst != 0;
    const TCanvasGeom& g = *Geom();
    const int32_t mx = RoundHalfAway(step * float(std::cos(double(theta))));
    const int32_t my = RoundHalfAway(step * float(std::sin(double(theta))));
    for (int32_t n = 0; n < u; ++n) {
        if (jetSteps != 0) {
            headX += mx;
            headY -= my;
        }
        ++jetSteps;
        const auto visit = [&](int32_t j, int32_t k) {
            if (j < 0 || k < 0 || j >= M || k >= M)
                return;
            const uint8_t v = burstMap[size_t(j) * size_t(M) + size_t(k)];
            if (v == 0)
                return;
            const int32_t x = headX + k - B, y = headY + j - B;
            if (x < g.clipLeft || x >= g.clipEndX || y < g.clipTop || y >= g.clipEndY)
                return;
            const double psi = double(Angle(float(k - B), float(B - j)));
            LayStamp(v - 1, x, y, psi - kHalfPiD);
        };
        if (centreFirst)
            for (int32_t rho = 0; rho <= B; ++rho)
                VisitRing(B, rho, visit);
        else
            for (int32_t rho = B; rho >= 0; --rho)
                VisitRing(B, rho, visit);
    }
    renderedQuality = quality;
}
