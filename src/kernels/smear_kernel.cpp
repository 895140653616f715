// Smear: every pixel under the brush becomes the average of a run of snapshot pixels taken back
// along the path, across it or in a small cross around the pixel, each optionally passed through
// a colour permutation or inversion; the brush edge is softened when the strength asks for it.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "kernels/parallel_warp.h"
#include "kernels/path_sampling.h"
#include "tools/smear_tool.h"

namespace {

constexpr float kSoftEdge = 10.0f;  // pixels of the soft brush edge
constexpr float kFootTolerance = 0.01f;
constexpr int16_t kLastVariant = 14;
constexpr int16_t kAboveLastActsAs = 9;
constexpr int32_t kFar = -0x40000000;  // a position no picture holds

enum class TPattern : uint8_t { Along, AlongEnds, Across, Cross };

TPattern PatternOf(int16_t variant)
{
    // Variant 1 and all from 4 up share the cross; from 4 up they differ only in what Transform
    // does to the colours.
    switch (variant) {
    case 0: return TPattern::Along;
    case 3: return TPattern::AlongEnds;
    case 2: return TPattern::Across;
    default: return TPattern::Cross;
    }
}

// The colour a sample adds to the sums, by variant.
void Transform(int16_t variant, int32_t& r, int32_t& g, int32_t& b)
{
    // Copies of the inputs, since r, g and b are overwritten one after another and the
    // permutations need the old values. Variants 0 to 3 match no case and leave the colour as it
    // is.
    const int32_t R = r, G = g, B = b;
    if (variant > kLastVariant)
        variant = kAboveLastActsAs;
    switch (variant) {
    case 4: r = 255 - R; g = 255 - G; b = 255 - B; break;
    case 5: r = B; g = G; b = R; break;
    case 6: r = B; g = R; b = G; break;
    case 7: r = G; g = B; b = R; break;
    case 8: r = G; g = R; b = B; break;
    case 9: r = R; g = B; b = G; break;
    // Folds the bright half down: 200 becomes 55 and 100 stays, so no channel ends above 127.
    case 10:
        for (int32_t* c : {&r, &g, &b})
            *c = *c >= 128 ? 255 - *c : *c;
        break;
    // Changes only the dark half: 0 becomes 181, 100 becomes 81 and 127 becomes 54, so no channel
    // ends below 54.
    case 11:
        for (int32_t* c : {&r, &g, &b})
            *c = *c >= 128 ? *c : 181 - *c;
        break;
    case 12: r = 255 - R; break;
    case 13: g = 255 - G; break;
    case 14: b = 255 - B; break;
    default: break;
    }
}

// Mirrors a position back into the span as often as needed, with the direction changing at every
// period. With first 0, last 99 and period 100, -30 gives 30 and -130 gives 69. The 64-bit
// differences cannot overflow even for kFar, and a period of zero or less returns v before the
// division.
int32_t ReflectInt(int32_t v, int32_t first, int32_t last, int32_t period)
{
    if (period <= 0)
        return v;
    if (v < first) {
        const int64_t e = int64_t(first) - v;
        const int64_t q = e / period, d = e - q * period;
        return int32_t(q % 2 == 0 ? first + d : last - d);
    }
    if (v > last) {
        const int64_t e = int64_t(v) - last;
        const int64_t q = e / period, d = e - q * period;
        return int32_t(q % 2 == 0 ? last - d : first + d);
    }
    return v;
}

}  // namespace

// Reads samples from the snapshot and writes the averages to work, so pixels already smeared in
// this step do not feed into their neighbours' samples.
void SmearTool::ApplyWarp()
{
    TDib& work = *canvas->work;
    const TDib& snap = *canvas->snapshot;
    const TCanvasGeom& g = *Geom();
    const TPathSeg& seg = curSeg;
    const int32_t x = curPt.x, y = curPt.y;
    // The number of samples tried for each pixel. Those that position turns down are not replaced;
    // the average is taken over the rest.
    const int32_t n = prms.size2;
    const float across = float(prms.size2);
    const bool soft = prms.strength != 0;
    const bool wrap = prms.useCanvasWrap != 0;
    const int16_t variant = prms.variant;
    const TPattern pattern = PatternOf(variant);
    const float radius = brushSizeF;
    const bool fromEarlier = brushBuilt != 0;

    TFootprint fp{std::max(std::min(x, lastX) - brushSize, g.clipLeft),
                  std::min(std::max(x, lastX) + brushSize, g.clipEndX),
                  std::max(std::min(y, lastY) - brushSize, g.clipTop),
                  std::min(std::max(y, lastY) + brushSize, g.clipEndY)};
    fp = ClipToPicture(fp, work);
    const TPathProbe probe = TPathProbe::Around(seg, radius, kFootTolerance);
    TWrittenPixels written(fp);

    // Where sample `count` of the pixel (col, row) lies, or false when it is not taken.
    auto position = [&](int32_t col, int32_t row, const TPathHit& hit, int32_t count, int32_t& px, int32_t& py) {
        const float sx = float(col), sy = float(row);
        float fx = sx, fy = sy;
        switch (pattern) {
        case TPattern::AlongEnds:
            // Only the nearest and the farthest sample of the run count; with n 1 they are the
            // same one.
            if (count != 0 && count != n - 1)
                return false;
            [[fallthrough]];
        case TPattern::Along:
            // Drops samples farther back than the pixel's own place on the run, so near its start
            // the average is taken over fewer of them.
            if (float(count) > RunPosition(*this, hit))
                return false;
            DragSource(*this, hit, sx, sy, float(count), fromEarlier, fx, fy);
            break;
        case TPattern::Across: {
            // The samples are centred on the pixel but measured from the path. With n 8 and a
            // distance of 3, b goes from -1 to 6, and a negative b lies on the other side of the
            // path.
            const float b = float(count) - across * 0.5f + hit.dist;
            const float reach = std::fabs(b);
            if (hit.corner) {
                const float a = b < 0.0f ? -hit.alpha : hit.alpha;
                fx = seg.startX + float(std::cos(double(a))) * reach;
                fy = seg.startY - float(std::sin(double(a))) * reach;
            } else {
                // A right angle to the path's direction, towards the pixel's side or, for a
                // negative b, the opposite one. The sum is then brought back into one turn.
                const float sign = b < 0.0f ? -hit.arcSign : hit.arcSign;
                float a = sign * kHalfPi + seg.direction;
                if (a >= kTwoPi)
                    a -= kTwoPi;
                if (a < 0.0f)
                    a += kTwoPi;
                fx = hit.footX + float(std::cos(double(a))) * reach;
                fy = hit.footY - float(std::sin(double(a))) * reach;
            }
            break;
        }
        case TPattern::Cross: {
            // The first h + 1 samples go down the column and the rest along the row. With n 8,
            // samples 0 to 4 run from two rows below the pixel to two above, and 5 to 7 from three
            // columns left of it to one.
            const int32_t h = n / 2, q = n / 4, k = count - h - 1;
            if (k < 0)
                fy = float(row - k - q - 1);
            else
                fx = float(col + k - q - 1);
            break;
        }
        }
        px = RoundOr(fx, kFar);
        py = RoundOr(fy, kFar);
        // Reflection depends on where the painted pixel lies, not the sample. Outside the tile, or
        // without wrap, a sample beyond the clip is dropped instead.
        const bool inTile = col >= g.tileLeft && col <= g.tileLastX && row >= g.tileTop && row <= g.tileLastY;
        if (wrap && inTile) {
            px = ReflectInt(px, g.spanLeft, g.spanLastX, g.spanWidth);
            py = ReflectInt(py, g.spanTop, g.spanLastY, g.spanHeight);
        } else if (px < g.clipLeft || px > g.clipLastX || py < g.clipTop || py > g.clipLastY) {
            return false;
        }
        // Checked after the reflection too, since the caller turns px and py straight into a
        // snapshot address.
        return px >= 0 && py >= 0 && px < snap.width && py < snap.height;
    };

    // Each block of rows writes only its own pixels of work and reads others only from the
    // snapshot, so the blocks can run in any order.
    platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
        for (int32_t row = y0; row < y1; ++row) {
            uint8_t* out = work.Row(row);
            for (int32_t col = fp.left; col < fp.end; ++col) {
                TPathHit hit;
                if (n <= 0 || !probe.Classify(float(col), float(row), hit))
                    continue;
                float sumR = 0.0f, sumG = 0.0f, sumB = 0.0f;
                int32_t taken = 0;
                bool ownKnown = false;
                int32_t ownR = 0, ownG = 0, ownB = 0;
                for (int32_t count = 0; count < n; ++count) {
                    int32_t px, py;
                    if (!position(col, row, hit, count, px, py))
                        continue;
                    const uint8_t* s = snap.Row(py) + int64_t(px) * 3;
                    int32_t r = s[2], gg = s[1], b = s[0];
                    // Kept before Transform, so the soft edge fades to the picture's real colour
                    // and not to a permuted or inverted one.
                    if (soft && px == col && py == row) {
                        ownKnown = true;
                        ownR = r;
                        ownG = gg;
                        ownB = b;
                    }
                    Transform(variant, r, gg, b);
                    sumR += float(r);
                    sumG += float(gg);
                    sumB += float(b);
                    ++taken;
                }
                // No sample was usable: the pixel keeps its colour and is not marked as written,
                // which also avoids a division by zero below.
                if (taken == 0)
                    continue;
                uint8_t* p = out + int64_t(col) * 3;
                const float w = float(taken);
                const float e = radius - hit.dist;
                if (soft && e < kSoftEdge) {
                    // Four pixels inside the edge f is 0.4: four tenths of the average and six
                    // tenths of the pixel's own colour.
                    const float f = e * 0.1f;
                    // None of the samples fell on the pixel itself, so its present colour in work
                    // stands in.
                    if (!ownKnown) {
                        ownB = p[0];
                        ownG = p[1];
                        ownR = p[2];
                    }
                    // The sums still hold `taken` samples and are divided by w further down, so
                    // the own colour is multiplied by w first to carry the right weight.
                    sumR = sumR * f + float(ownR) * (1.0f - f) * w;
                    sumG = sumG * f + float(ownG) * (1.0f - f) * w;
                    sumB = sumB * f + float(ownB) * (1.0f - f) * w;
                }
                const float inv = 1.0f / w;
                // Adding 0.5 makes the conversion round to the nearest level instead of cutting
                // off.
                p[0] = uint8_t(ClampByte(int32_t(sumB * inv + 0.5f)));
                p[1] = uint8_t(ClampByte(int32_t(sumG * inv + 0.5f)));
                p[2] = uint8_t(ClampByte(int32_t(sumR * inv + 0.5f)));
                written.Mark(col, row);
            }
        }
    });
    written.LayTrail(*this, work);
}
