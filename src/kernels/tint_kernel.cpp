// Tint: recolours a square about the drag centre (or the whole tile rectangle) in place. Each
// channel gets an offset from a periodic pattern of its own (a rotated lattice, rings, squares or
// simplex noise), optionally starts from the mean of the two other channels, and passes through
// one of seven tone curves. Every run starts again from the snapshot.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/noise.h"
#include "kernels/figure_maps.h"
#include "kernels/radial_maps.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"
#include "tools/tint_tool.h"

namespace {

constexpr float kNoiseMargin = 0.66f;
constexpr float kNoiseCentreShare = 0.4f;
constexpr float kNoiseGain = 1.5f;

enum TTintPattern { kLattice, kRings, kSquares, kNoise };

TTintPattern PatternOf(int16_t variant)
{
    switch (variant) {
    case 1: return kRings;
    case 2: return kSquares;
    case 3: return kNoise;
    default: return kLattice;
    }
}

// sin^2 of the distance into the fade band.
float FadeShare(float distance, float factor)
{
    const float s = float(std::sin(double(distance * factor)));
    return s * s;
}

}  // namespace

void TintTool::ApplyWarp()
{
    if (!canvas || !canvas->work || !canvas->snapshot || brushBuilt == 0 || !record)
        return;
    TDib& work = *canvas->work;
    const TDib& snap = *canvas->snapshot;
    const TCanvasGeom* geom = Geom();
    // A snapshot of an earlier frame size must not replace the frame.
    if (!geom || snap.width != geom->spaceWidth || snap.height != geom->spaceHeight || !snap.HasPixels())
        return;
    work.CopyFrom(snap);
    if (!work.HasPixels() || work.width != snap.width || work.height != snap.height)
        return;

    const TTintPattern pattern = PatternOf(tintVariant);
    const int32_t size = prms.size;
    TFootprint fp;
    int32_t halfW, halfH;
    float originX, originY;
    bool fade = false;
    if (prms.flagA != 0) {
        fp = {geom->tileLeft, geom->tileEndX, geom->tileTop, geom->tileEndY};
        halfW = geom->tileWidth / 2;
        halfH = geom->tileHeight / 2;
        centreX = geom->tileLeft + halfW;
        centreY = geom->tileTop + halfH;
        brushCx = float(centreX);
        brushCy = float(centreY);
        originX = float(geom->tileLeft);
        originY = float(geom->tileTop);
    } else {
        fp = ClipFootprint({centreX - size, centreX + size, centreY - size, centreY + size}, geom->clipLeft,
                           geom->clipEndX, geom->clipTop, geom->clipEndY);
        halfW = halfH = size;
        originX = float(centreX - size);
        originY = float(centreY - size);
        fade = plain != 0;
    }
    fp = ClipFootprint(fp, 0, work.width, 0, work.height);
    renderedQuality = 0;
    if (fp.left >= fp.end || fp.top >= fp.endY)
        return;

    float ox = shifts[0] * float(halfW);
    float oy = shifts[1] * float(halfH);
    if (pattern == kLattice || pattern == kNoise) {
        ox *= kNoiseCentreShare;
        oy *= kNoiseCentreShare;
    }
    const float base = pattern == kNoise ? weight2 + 1.0f + kNoiseMargin : weight2 + 1.0f;
    const float grow = weight1 + 1.0f;
    float scale, scaleY = 0.0f;
    switch (pattern) {
    case kLattice: scale = grow * (1.0f - shifts[2]) * 1.8f; break;
    case kSquares: scale = std::max(0.01f, grow * (1.0f - shifts[2]) * 2.5f); break;
    case kNoise:
        scale = std::max(0.01f, grow * (1.0f - shifts[2]) * 3.0f);
        scaleY = grow * (1.0f - shifts[3]) * 3.0f;
        break;
    default: scale = grow * (1.0f - shifts[2]) * 2.5f; break;
    }
    float period[3], invPeriod[3], noiseX[3], noiseY[3];
    for (int c = 0; c < 3; ++c) {
        period[c] = bandWidths[c] / scale;
        invPeriod[c] = 1.0f / period[c];
        noiseX[c] = scale / bandWidths[c];
        noiseY[c] = scaleY / bandWidths[c];
    }
    const float phase3 = shifts[2] * kTwoPi;
    const float phase4 = shifts[3] * kTwoPi;
    const TTintTone tone = TTintTone::ForSteps(steps);
    const float fadeFactor = float((kHalfPiD) / double(std::max<int16_t>(fadeWidth, 1)));
    const float fadeLimit = float(fadeWidth);
    TNoiseState noiseBase;
    noiseBase.turned = 1;
    noiseBase.gradCos = float(std::cos(double(hueRad)));
    noiseBase.gradSin = -float(std::sin(double(hueRad)));
    noiseBase.derivatives = 0;
    noiseBase.permX = bandBytes[0];
    noiseBase.permY = bandBytes[2];
    const float cx = float(centreX), cy = float(centreY);
    const int32_t midX = centreX, midY = centreY;
    const float squareAspect = float(halfH) / float(std::max(halfW, 1));

    platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            float rowShare = 1.0f;
            bool rowFades = false;
            if (fade) {
                const float ey = float(size - std::abs(midY - y));
                if (ey < fadeLimit) {
                    rowShare = FadeShare(ey, fadeFactor);
                    rowFades = true;
                }
            }
            uint8_t* row = work.Row(y);
            for (int32_t x = fp.left; x < fp.end; ++x) {
                uint8_t* px = row + int64_t(x) * 3;
                const int32_t own[3] = {px[2], px[1], px[0]};  // R, G, B
                float share = 1.0f;
                bool fades = false;
                if (fade) {
                    const float ex = float(size - std::abs(x - midX));
                    if (ex < fadeLimit) {
                        share = FadeShare(ex, fadeFactor) * rowShare;
                        fades = true;
                    } else {
                        share = rowShare;
                        fades = rowFades;
                    }
                }
                const float amplitude = base * share;

                float q[3];
                if (pattern == kNoise) {
                    const float dx3 = float(x) - originX - ox;
                    const float dy3 = float(y) - originY + oy;
                    for (int c = 0; c < 3; ++c) {
                        TNoiseState n = noiseBase;
                        n.x = dx3 * noiseX[c];
                        n.y = dy3 * noiseY[c];
                        SimplexNoise2D(n);
                        q[c] = n.value * kNoiseGain * levels[c] * amplitude;
                    }
                } else {
                    const float dx = float(x) - cx - ox;
                    const float dy = cy - float(y) - oy;
                    const float theta = PolarAngle(dx, dy);
                    float turn[3];
                    for (int c = 0; c < 3; ++c) {
                        turn[c] = theta - hueAngles[c];
                        if (turn[c] < 0.0f)
                            turn[c] += kTwoPi;
                    }
                    if (pattern == kSquares) {
                        const float r = std::max(std::fabs(dx), std::fabs(dy) * squareAspect);
                        constexpr float kTurns[3] = {4.0f, 3.0f, 2.0f};
                        for (int c = 0; c < 3; ++c)
                            q[c] = (TintWave(r, period[c], invPeriod[c]) +
                                    float(std::sin(double(kTurns[c] * turn[c] + phase4)))) *
                                   amplitude * levels[c];
                    } else {
                        const float r = float(std::sqrt(double(dx * dx + dy * dy)));
                        if (pattern == kRings) {
                            const float g[3] = {float(std::cos(double(2.0f * turn[0] + phase4))),
                                                float(std::sin(double(3.0f * turn[1] + phase4))),
                                                float(std::sin(double(4.0f * turn[2] + phase4)))};
                            for (int c = 0; c < 3; ++c)
                                q[c] = (TintWave(r, period[c], invPeriod[c]) + g[c]) * amplitude * levels[c];
                        } else {
                            for (int c = 0; c < 3; ++c) {
                                const float u = std::fabs(float(std::cos(double(turn[c] + phase3))) * r);
                                const float v = std::fabs(float(std::sin(double(turn[c] + phase4))) * r);
                                q[c] = (TintWave(u, period[c], invPeriod[c]) + TintWave(v, period[c], invPeriod[c])) *
                                       amplitude * levels[c];
                            }
                        }
                    }
                }

                int32_t out[3];
                for (int c = 0; c < 3; ++c) {
                    const int32_t from = tone.mix ? (own[(c + 1) % 3] + own[(c + 2) % 3]) / 2 : own[c];
                    out[c] = tone.Apply(from + RoundOffset(q[c]));
                    if (fades)
                        out[c] = ClampByte(int32_t(float(out[c]) * share + float(own[c]) * (1.0f - share)));
                }
                px[0] = uint8_t(out[2]);
                px[1] = uint8_t(out[1]);
                px[2] = uint8_t(out[0]);
            }
        }
    });
}
