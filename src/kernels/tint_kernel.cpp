// Tint: recolours a square about the drag centre (or the whole tile rectangle) in place. Each
// channel gets an offset from a periodic pattern of its own (a rotated lattice, rings, squares or
// simplex noise), optionally starts from the mean of the two other channels, and passes through
// one of seven tone curves. Every run starts again from the snapshot.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/noise.h"
#include "kernels/figure_maps.h"
#include "kernels/radial_maps.h"
#include "platform/math_consts.h"
#include "platform/narrowed_math.h"
#include "platform/parallel_rows.h"
#include "tools/tint_tool.h"

namespace {

constexpr float kNoiseMargin = 0.66f;
constexpr float kCentreShare = 0.4f;
constexpr float kNoiseGain = 1.5f;
constexpr float kLatticeScale = 1.8f;
constexpr float kRingScale = 2.5f;
constexpr float kNoiseScale = 3.0f;
// Floor for the squares' scale and the noise's x scale: a shifts[2] of 1 makes the product 0, and
// dividing bandWidths[c] by it would give no finite period.
constexpr float kLeastScale = 0.01f;

constexpr int16_t kLatticeVariant = 0;
constexpr int16_t kRingsVariant = 1;
constexpr int16_t kSquaresVariant = 2;
constexpr int16_t kNoiseVariant = 3;

enum TTintPattern { kLattice, kRings, kSquares, kNoise };

// Any number outside 1 to 3, negative ones included, draws the lattice.
TTintPattern PatternOf(int16_t variant)
{
    switch (variant) {
    case kRingsVariant: return kRings;
    case kSquaresVariant: return kSquares;
    case kNoiseVariant: return kNoise;
    default: return kLattice;
    }
}

// sin^2 of the distance into the fade band.
float FadeShare(float distance, float factor)
{
    // With factor = half pi / fade width this rises from 0 at the border to 1 at the band's inner
    // edge: width 10 and distance 5 give sin^2(pi/4) = 0.5. Callers keep the distance below the
    // width, since past it the curve would fall again.
    const float s = float(std::sin(double(distance * factor)));
    return s * s;
}

// One angular term of a pattern: the sine (or cosine) of the channel's turned angle times
// `turns`, plus a phase.
struct TAngularTerm {
    int channel;
    float turns;
    bool phase3;  // phase t3 (else t4)
    bool cosine;
};

// The terms each angular pattern takes per pixel, in the order the pixel reads them.
constexpr int kMaxTerms = 6;
struct TPatternTerms {
    int count;
    TAngularTerm term[kMaxTerms];
};
// ApplyWarp finds the terms by position: channel c has its cosine at 2c and its sine at 2c + 1.
// Reordering this table means changing those reads too.
constexpr TPatternTerms kLatticeTerms{6,
                                      {{0, 1.0f, true, true},
                                       {0, 1.0f, false, false},
                                       {1, 1.0f, true, true},
                                       {1, 1.0f, false, false},
                                       {2, 1.0f, true, true},
                                       {2, 1.0f, false, false}}};
// Here and in the squares' table term c belongs to channel c. The turn counts are whole numbers,
// so the pattern closes without a seam after a full circle.
constexpr TPatternTerms kRingTerms{3, {{0, 2.0f, false, true}, {1, 3.0f, false, false}, {2, 4.0f, false, false}}};
constexpr TPatternTerms kSquareTerms{3, {{0, 4.0f, false, false}, {1, 3.0f, false, false}, {2, 2.0f, false, false}}};

// The angular terms of one row's pixels, taken for the whole row at once: sines and cosines of
// floats go many at a time with the bits of one at a time.
class TAngularRow {
public:
    // Both buffers hold one run of `width` values per term, term after term. Width 0, as the noise
    // pattern passes, leaves them empty.
    TAngularRow(const TPatternTerms& terms, int32_t width)
        : terms_(terms), width_(width), args_(size_t(width) * size_t(terms.count)),
          values_(size_t(width) * size_t(terms.count))
    {
    }

    // The row's turned angles: turns[c][i] of pixel i, channel c.
    void Take(const float* const turns[3], float phase3, float phase4)
    {
        for (int t = 0; t < terms_.count; ++t) {
            const TAngularTerm& term = terms_.term[t];
            const float* turn = turns[term.channel];
            const float phase = term.phase3 ? phase3 : phase4;
            // Arguments of term t start at t * width, the same layout that Value reads; with width
            // 100, term 2 of pixel 5 is entry 205.
            float* arg = args_.data() + size_t(t) * size_t(width_);
            for (int32_t i = 0; i < width_; ++i)
                arg[i] = term.turns * turn[i] + phase;
            float* value = values_.data() + size_t(t) * size_t(width_);
            if (term.cosine)
                narrowed_math::CosNarrowedMany(arg, value, width_);
            else
                narrowed_math::SinNarrowedMany(arg, value, width_);
        }
    }

    // Holds the row of the latest Take, and i counts from the footprint's left edge, not from the
    // picture's.
    float Value(int t, int32_t i) const { return values_[size_t(t) * size_t(width_) + size_t(i)]; }

private:
    // Kept by reference, so the table must outlive the row; TermsOf returns tables of static
    // lifetime.
    const TPatternTerms& terms_;
    int32_t width_;
    std::vector<float> args_, values_;
};

const TPatternTerms& TermsOf(TTintPattern pattern)
{
    // Noise also lands on the lattice table here, harmlessly, since its row has width 0 and Take
    // is not called.
    return pattern == kRings ? kRingTerms : pattern == kSquares ? kSquareTerms : kLatticeTerms;
}

}  // namespace

// Works in four stages: restore the work image, choose footprint and centre, derive per-channel
// periods and phases, then draw the rows in parallel bands. A pixel reads only its own restored
// colour from the work image, never a neighbour's, so writing in place does not depend on the
// order of rows or bands. The snapshot itself is only checked for size here; its pixels come back
// through RestoreWorkForRender.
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
    // Only what the previous step drew goes back where that is known.
    if (!RestoreWorkForRender() || !work.HasPixels() || work.width != snap.width || work.height != snap.height)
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
        // The members centreX and centreY are overwritten, so after a whole-tile run they hold the
        // tile's centre: left 10 and width 101 give half 50 and centre 60.
        centreX = geom->tileLeft + halfW;
        centreY = geom->tileTop + halfH;
        brushCx = float(centreX);
        brushCy = float(centreY);
        originX = float(geom->tileLeft);
        originY = float(geom->tileTop);
    } else {
        // The right and bottom ends are exclusive: centre 300 and size 100 cover columns 200 to
        // 399 before clipping. The origin below stays unclipped, so clipping does not shift the
        // pattern.
        fp = ClipFootprint({centreX - size, centreX + size, centreY - size, centreY + size}, geom->clipLeft,
                           geom->clipEndX, geom->clipTop, geom->clipEndY);
        halfW = halfH = size;
        originX = float(centreX - size);
        originY = float(centreY - size);
        fade = plain != 0;
    }
    // The tile or clip rectangle may extend past the picture, and rows are addressed directly
    // below, so the footprint must end within the image.
    fp = ClipFootprint(fp, 0, work.width, 0, work.height);
    // Set before the empty test, so a run with nothing to draw also counts as rendered at quality
    // 0.
    renderedQuality = 0;
    if (fp.left >= fp.end || fp.top >= fp.endY)
        return;
    NoteRenderArea(fp.left, fp.end, fp.top, fp.endY);

    // The centre offsets and the scale go by the variant number, not by the pattern drawn:
    // variants 4 and above draw the lattice with the rings' centre and scale.
    float ox = shifts[0] * float(halfW);
    // Shifts are fractions of the half size: a shift of 0.25 with half height 200 moves the centre
    // by 50, or by 20 once kCentreShare applies.
    float oy = shifts[1] * float(halfH);
    if (tintVariant == kLatticeVariant || tintVariant == kNoiseVariant) {
        ox *= kCentreShare;
        oy *= kCentreShare;
    }
    // Overall strength of the offsets: a weight2 of 0 gives 1.0, or 1.66 for noise.
    const float base = pattern == kNoise ? weight2 + 1.0f + kNoiseMargin : weight2 + 1.0f;
    const float grow = weight1 + 1.0f;
    // Only the noise variant sets scaleY; the other patterns never read the noiseY values made
    // from it.
    float scale, scaleY = 0.0f;
    switch (tintVariant) {
    case kLatticeVariant: scale = grow * (1.0f - shifts[2]) * kLatticeScale; break;
    case kSquaresVariant: scale = std::max(kLeastScale, grow * (1.0f - shifts[2]) * kRingScale); break;
    case kNoiseVariant:
        scale = std::max(kLeastScale, grow * (1.0f - shifts[2]) * kNoiseScale);
        scaleY = grow * (1.0f - shifts[3]) * kNoiseScale;
        break;
    default: scale = grow * (1.0f - shifts[2]) * kRingScale; break;
    }
    float period[3], invPeriod[3], noiseX[3], noiseY[3];
    for (int c = 0; c < 3; ++c) {
        // A larger scale makes a finer pattern: band width 90 at scale 1.8 repeats every 50
        // pixels. Noise uses the inverse, as a factor on the coordinates.
        period[c] = bandWidths[c] / scale;
        invPeriod[c] = 1.0f / period[c];
        noiseX[c] = scale / bandWidths[c];
        noiseY[c] = scaleY / bandWidths[c];
    }
    // shifts[2] and shifts[3] serve twice: here as phases in full turns, and above in the scales,
    // so changing one can alter both.
    const float phase3 = shifts[2] * kTwoPi;
    const float phase4 = shifts[3] * kTwoPi;
    const TTintTone tone = TTintTone::ForSteps(steps);
    // The floor of 1 only prevents a division by zero. With fade width 0 the limit is 0 too, and
    // as no distance to the border is negative, nothing fades.
    const float fadeFactor = float((kHalfPiD) / double(std::max<int16_t>(fadeWidth, 1)));
    const float fadeLimit = float(fadeWidth);
    TNoiseState noiseBase;
    // Shared settings of the noise. Each channel of each pixel takes its own copy, because the
    // result is returned in the state and the bands run at the same time.
    noiseBase.turned = 1;
    noiseBase.gradCos = float(std::cos(double(hueRad)));
    noiseBase.gradSin = -float(std::sin(double(hueRad)));
    noiseBase.derivatives = 0;
    noiseBase.permX = bandBytes[0];
    noiseBase.permY = bandBytes[2];
    const float cx = float(centreX), cy = float(centreY);
    const int32_t midX = centreX, midY = centreY;
    // Scales vertical distance for the squares: half width 100 and half height 50 make 40 rows
    // count as 20. The floor of 1 covers a tile less than two pixels wide.
    const float squareAspect = float(halfH) / float(std::max(halfW, 1));

    const int32_t span = fp.end - fp.left;
    platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
        // Scratch buffers belong to the band, so threads share none, and they are reused for all
        // its rows.
        TAngularRow angular(TermsOf(pattern), pattern == kNoise ? 0 : span);
        // The noise pattern takes no angles: its rows stay empty and nothing points into them.
        std::vector<float> turnRows(pattern == kNoise ? 0 : 3 * size_t(span));
        for (int32_t y = y0; y < y1; ++y) {
            if (pattern != kNoise) {
                const float* const turns[3] = {turnRows.data(), turnRows.data() + span,
                                               turnRows.data() + 2 * size_t(span)};
                for (int32_t i = 0; i < span; ++i) {
                    // Must use the same centre and offsets as dx and dy in the pixel loop, or
                    // angle and radius would describe different points.
                    const float theta = PolarAngle(float(fp.left + i) - cx - ox, cy - float(y) - oy);
                    for (int c = 0; c < 3; ++c) {
                        float turn = theta - hueAngles[c];
                        // A negative difference is lifted by one turn: 1.0 - 2.0 becomes about
                        // 5.28.
                        if (turn < 0.0f)
                            turn += kTwoPi;
                        turnRows[size_t(c) * size_t(span) + size_t(i)] = turn;
                    }
                }
                angular.Take(turns, phase3, phase4);
            }
            float rowShare = 1.0f;
            bool rowFades = false;
            if (fade) {
                // Distance to the nearer horizontal border: size 100, midY 300 and y 205 give 5.
                // The row's share is worked out once and multiplied into each pixel's.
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
                        // Near a corner both shares apply: 0.5 across and 0.5 down leave 0.25.
                        share = FadeShare(ex, fadeFactor) * rowShare;
                        fades = true;
                    } else {
                        share = rowShare;
                        fades = rowFades;
                    }
                }
                // The fade acts twice: it shrinks the offset here, and the toned result is blended
                // back towards the pixel's own colour below. The blend is needed because a tone
                // curve or the channel mix can change a colour even at offset 0.
                const float amplitude = base * share;

                float q[3];
                if (pattern == kNoise) {
                    const float dx3 = float(x) - originX - ox;
                    // y runs downwards here, while dy of the other patterns runs upwards, hence +
                    // oy: a positive shift moves every pattern up.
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
                    const int32_t i = x - fp.left;
                    if (pattern == kSquares) {
                        // The larger of the two distances is constant along a rectangle, which
                        // turns the rings of the wave into squares.
                        const float r = std::max(std::fabs(dx), std::fabs(dy) * squareAspect);
                        for (int c = 0; c < 3; ++c)
                            q[c] = (TintWave(r, period[c], invPeriod[c]) + angular.Value(c, i)) * amplitude * levels[c];
                    } else {
                        const float r = float(std::sqrt(double(dx * dx + dy * dy)));
                        if (pattern == kRings) {
                            for (int c = 0; c < 3; ++c)
                                q[c] = (TintWave(r, period[c], invPeriod[c]) + angular.Value(c, i)) * amplitude *
                                       levels[c];
                        } else {
                            for (int c = 0; c < 3; ++c) {
                                // u and v are the pixel's distances along the channel's two turned
                                // axes: at r 100 and a turned angle of 0 with no phases they are
                                // 100 and 0. Unequal phases skew the axes away from a right angle.
                                const float u = std::fabs(angular.Value(2 * c, i) * r);
                                const float v = std::fabs(angular.Value(2 * c + 1, i) * r);
                                q[c] = (TintWave(u, period[c], invPeriod[c]) + TintWave(v, period[c], invPeriod[c])) *
                                       amplitude * levels[c];
                            }
                        }
                    }
                }

                int32_t out[3];
                for (int c = 0; c < 3; ++c) {
                    // The mean is truncated: for red, green 100 and blue 51 give 75. own stays
                    // unchanged while out fills, so no channel sees another's new value.
                    const int32_t from = tone.mix ? (own[(c + 1) % 3] + own[(c + 2) % 3]) / 2 : own[c];
                    // Without fading this result goes straight to a byte, so Apply must return 0
                    // to 255.
                    out[c] = tone.Apply(from + RoundOffset(q[c]));
                    // Toned 200 over own 100 at share 0.25 gives 50 + 75 = 125.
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
