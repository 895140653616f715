// Bloom: a flower of 4 to 12 petals around the stroke's start point. The first step builds a
// square brush (a copy of the picture, a two-colour or a spectrum ramp) and the petal masks;
// every step turns and pushes the petals by the stroke's motion and stamps each of them at
// every position it passes.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/shared_ctx.h"
#include "kernels/radial_maps.h"
#include "kernels/stamp_kernels.h"
#include "platform/math_consts.h"
#include "tools/bloom_tool.h"

namespace {

// Petals are prepared once in brush space and then stamped through a rotating lookup.
// BuildBloomStamp must succeed first: it sets the start angles, draws or cuts the masks and leaves
// the colours in the shared brush. ApplyWarp then turns the carried motion into whole turns and
// pushes, keeps each petal's angle and radius between calls, and hands every position to
// StampPetal. StampPetal maps canvas pixels back to the angle at which the mask was drawn, so the
// brush itself is never redrawn while the petals move.
constexpr int32_t kMinPetals = 4;
constexpr int32_t kMaxBrushSide = 8192;  // a petal this long is no flower any more
// All three bytes of each grey are equal, so the byte order of the colour does not matter.
constexpr uint32_t kOutlineGreys[3] = {0x545454, 0xA9A9A9, 0xFFFFFF};
constexpr float kLevelStep = 0.19634955f;  // pi/16 per level of the soft threshold
constexpr float kEdgeBand = 15.0f;         // petal rims fade over this many pixels
constexpr float kEdgeScale = 0.06666667f;  // 1 / 15
constexpr float kSpectrumShade = 0.88f;
constexpr int32_t kShapeDiamond = 1;
constexpr int32_t kShapeLens = 2;

// Corrects by one turn only, so the argument must lie less than a turn outside the range. Exactly
// two pi is left as it is.
float WrapTurn(float a)
{
    if (a > kTwoPi)
        a -= kTwoPi;
    else if (a < 0.0f)
        a += kTwoPi;
    return a;
}

// The petal's middle point in brush coordinates.
struct TPetalAxis {
    float px = 0.0f, py = 0.0f;
    // Direction from the brush centre to the petal's tip, in radians with y up, so 0 points right
    // and pi/2 points up.
    float angle = 0.0f;
};

// Angle of a brush position seen from the petal's middle (y up), relative to the petal's axis.
float AngleFromAxis(const TPetalAxis& axis, float x, float y)
{
    // Rows grow downwards, hence axis.py - y. The callers use only the sine and cosine of the
    // result: cosine times distance is the offset along the petal, sine times distance the offset
    // across it.
    float t = PolarAngle(x - axis.px, axis.py - y) - axis.angle;
    if (t < 0.0f)
        t += kTwoPi;
    return t;
}

float Hypot(float dx, float dy) { return float(std::sqrt(double(dx * dx + dy * dy))); }

// The point `reach` pixels from the petal's middle in direction `angle`. Adding 0.5 before the
// cast rounds to the nearest pixel for coordinates that are not negative.
QPoint PetalPoint(const TPetalAxis& axis, double angle, float reach)
{
    return QPoint(int32_t(axis.px + float(std::cos(angle)) * reach + 0.5f),
                  int32_t(axis.py - float(std::sin(angle)) * reach + 0.5f));
}

}  // namespace

// Builds the masks and colours in one bitmap, so the order matters: outlines use the brush as
// scratch space, the picture patch replaces them, picture masks are cut from that patch, and the
// colour ramps go in last. Returns false when the side is out of range, an allocation fails or
// there is no spectrum.
bool BloomTool::BuildBloomStamp()
{
    TBloomPrms& p = prms.As<TBloomPrms>();
    brushCx = float(lastX);
    brushCy = float(lastY);
    FreeBrush();
    const int32_t wanted = p.petalCount;
    petalCount = std::clamp<int32_t>(wanted, kMinPetals, kMaxPetals);
    // The clamped count goes back into the settings, so they agree with the number of petals
    // drawn.
    if (petalCount != wanted)
        p.petalCount = int16_t(petalCount);
    // The first petal points straight up and the others follow counter-clockwise at equal
    // distances; with 4 petals the step is a quarter turn.
    float a = kHalfPi;
    for (int i = 0; i < petalCount; ++i) {
        baseAngles[i] = a;
        petalAngles[i] = a;
        radiusOffsets[i] = 0.0f;
        a += kTwoPi / float(petalCount);
        if (a > kTwoPi)
            a -= kTwoPi;
    }
    petalDiagonal = Hypot(float(petalWidth), float(petalLength));
    // The centre lies at max + 1, so a petal running from the centre out to its full length stays
    // inside the brush in every direction. A length of 100 and a width of 40 give a side of 202
    // and a centre of 101.
    brushSide = 2 * std::max(petalWidth, petalLength) + 2;
    // The larger petal dimension can be at most 4095, as 2 * 4095 + 2 is exactly 8192.
    if (brushSide < 1 || brushSide > kMaxBrushSide)
        return false;
    brush = std::make_unique<TDib>();
    if (!brush->Create(brushSide, brushSide, 0, 0)) {
        brush.reset();
        return false;
    }
    const int16_t variant = p.variant;
    const int16_t shape = p.petalShape;
    // The two-colour ramps depend only on the distance from the centre, so one mask turned to each
    // petal's angle gives the same colours. Otherwise each petal has its own mask, unless oneMask
    // is set, because the picture under each petal differs.
    const int masks = (p.oneMask != 0 || variant == 1 || variant == 2) ? 1 : petalCount;
    for (int i = 0; i < masks; ++i) {
        petalMasks[i] = std::make_unique<TImgMask>();
        ++maskCount;
        if (!petalMasks[i]->Resize(brushSide, brushSide)) {
            // Without a brush ApplyWarp returns at once, so a half-built set of masks is not
            // stamped.
            brush.reset();
            return false;
        }
    }
    brush->SetBrush(0);
    if (shape <= kShapeLens)
        for (int i = 0; i < maskCount; ++i)
            DrawPetalOutline(i, shape);
    // Wipes the last outline out of the brush. This colour also stays wherever neither the picture
    // nor a ramp is written afterwards.
    brush->SetBrush(ctx->BackgroundColour());
    brush->Fill();
    const int32_t c = brushSide / 2;
    // Shapes above the lens need the picture even with a colour ramp, because their masks are cut
    // from it before ColourBrush paints over it.
    if (variant == 0 || shape > kShapeLens)
        CopyPicturePatch(*canvas, *brush, lastX - c, lastY - c, brushSide, p.useCanvasWrap != 0);
    if (shape > kShapeLens)
        for (int i = 0; i < maskCount; ++i)
            CutPictureMask(i, shape > 3);
    if (variant >= 1 && variant <= 3 && !ColourBrush(variant))
        return false;
    return true;
}

// Draws petal i's outline in grey on black into the brush and takes the mask from it.
void BloomTool::DrawPetalOutline(int i, int16_t shape)
{
    TDib& b = *brush;
    b.SetBrush(0);
    b.Fill();
    const int32_t W = brushSide;
    const int32_t c = W / 2;
    const int32_t hl = petalLength / 2, hw = petalWidth / 2;
    const float a = baseAngles[i];
    TPetalAxis axis;
    axis.angle = a;
    // The middle lies half a length from the brush centre, so the petal's inner end touches the
    // centre and its tip is a full length away.
    axis.px = float(c) + float(std::cos(double(a))) * float(hl);
    axis.py = float(c) - float(std::sin(double(a))) * float(hl);

    if (shape == kShapeDiamond) {
        b.SetNullPen();
        // Three nested diamonds, each a pixel less in half width and half length, painted from the
        // outside in. The brighter inner ones cover the darker, which leaves a stepped soft rim: a
        // half width of 20 gives 20, 19 and 18.
        for (int layer = 0; layer < 3; ++layer) {
            const float sw = float(hw - layer), sl = float(hl - layer);
            const QPoint pts[4] = {PetalPoint(axis, double(a) + kHalfPiD, sw), PetalPoint(axis, double(a), sl),
                                   PetalPoint(axis, double(a + kThreeHalfPi), sw), PetalPoint(axis, double(a) + kPiD, sl)};
            b.SetBrush(kOutlineGreys[layer]);
            b.Polygon(pts, 4, platform::GdiFillMode::Winding);
        }
        b.SetBrush(0);
    } else {
        // Ellipse and lens: nine sub-samples per pixel inside the petal's bounding square.
        const float* ox = ctx->subX.data();
        const float* oy = ctx->subY.data();
        const float ninth = ctx->recip[9];
        // Half the diagonal reaches the corners of the petal's box at any angle, so the square
        // around the middle holds the whole petal; the clamps keep it inside the brush.
        const int32_t R = int32_t(petalDiagonal * 0.5f + 0.5f);
        const int32_t x0 = std::max(0, int32_t(axis.px) - R), x1 = std::min(W, int32_t(axis.px) + R);
        const int32_t y0 = std::max(0, int32_t(axis.py) - R), y1 = std::min(W, int32_t(axis.py) + R);
        const float major = float(std::max(petalWidth, petalLength));
        const float minor = float(std::min(petalWidth, petalLength));
        // Eccentricity of the ellipse. With sides of 60 and 40 it is about 0.745, and
        // rootOneMinusE2 becomes 40 / 60, the ratio of the axes.
        float e = major > 0.0f ? float(std::sqrt(double(major * major - minor * minor))) / major : 0.0f;
        if (!(e >= 0.0f && e <= 1.0f))
            e = 0.0f;
        const float oneMinusE2 = 1.0f - e * e;
        const float rootOneMinusE2 = float(std::sqrt(double(oneMinusE2)));
        const bool longPetal = petalLength > petalWidth;
        // Radius of the two equal circles whose overlap is the lens, chosen so that both pass
        // through the petal's ends. Length 60 and width 40 give 22.5 + 10 = 32.5 and a shift of
        // 12.5; the tip, 30 along the axis, is then sqrt(900 + 156.25) = 32.5 from either centre.
        const float lensR = float(petalLength) * float(petalLength) / (4.0f * float(petalWidth)) + float(petalWidth) * 0.25f;
        const double across = double(a) + kHalfPiD;
        const float shift = lensR - float(hw);
        const float c1x = axis.px + float(std::cos(across)) * shift, c1y = axis.py - float(std::sin(across)) * shift;
        const float c2x = axis.px - float(std::cos(across)) * shift, c2y = axis.py + float(std::sin(across)) * shift;
        const auto inside = [&](float x, float y) {
            if (shape == kShapeLens)
                return Hypot(x - c1x, y - c1y) <= lensR && Hypot(x - c2x, y - c2y) <= lensR;
            // A petal with no width has no inside, and this also avoids the division by zero
            // below.
            if (rootOneMinusE2 <= 0.0f)
                return false;
            const float t = AngleFromAxis(axis, x, y);
            const float cs = float(std::cos(double(t))), sn = float(std::sin(double(t)));
            // Scales the distance so that one comparison with half the major axis fits every
            // direction. For 60 by 40, q along the petal is 0.444 and the limit is 30 pixels;
            // across it q is 1 and the limit is 20. For a petal wider than long the two axes
            // change places.
            const float q = longPetal ? cs * cs * oneMinusE2 + sn * sn : sn * sn * oneMinusE2 + cs * cs;
            const float d = Hypot(x - axis.px, axis.py - y);
            return float(std::sqrt(double(q))) * d / rootOneMinusE2 <= major / 2.0f;
        };
        platform::ParallelRows(y0, y1, [&](int32_t r0, int32_t r1) {
            for (int32_t y = r0; y < r1; ++y) {
                uint8_t* row = b.Row(y);
                for (int32_t x = x0; x < x1; ++x) {
                    int32_t score = 0;
                    for (int k = 0; k < 9; ++k)
                        score += inside(float(x) + ox[k], float(y) + oy[k]) ? 255 : 0;
                    if (score > 0) {
                        // The hits become coverage: 4 of 9 samples score 1020, which gives a grey
                        // of about 113.
                        const uint8_t grey = uint8_t(int32_t(float(score) * ninth));
                        row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = grey;
                    }
                }
            }
        });
    }
    petalMasks[i]->FromDib(brush.get(), false, 100, 0);
}

// Petal i's mask from the bright (or, inverted, dark) parts of the picture under the brush,
// cut to the petal's box with soft rims.
void BloomTool::CutPictureMask(int i, bool invert)
{
    TImgMask& mask = *petalMasks[i];
    if (!mask.FromDib(brush.get(), invert, 200, 0))
        return;
    int32_t m = mask.meanLevel;
    // Keeps m - 4 and m + 4 within 0 to 255, so the soft threshold has its full width on both
    // sides.
    if (m < 4 || m > 251)
        m = 127;
    const int32_t W = brushSide;
    const int32_t c = W / 2;
    const float hl = float(petalLength / 2), hw = float(petalWidth / 2);
    TPetalAxis axis;
    axis.angle = baseAngles[i];
    axis.px = float(c) + float(std::cos(double(axis.angle))) * hl;
    axis.py = float(c) - float(std::sin(double(axis.angle))) * hl;
    platform::ParallelRows(0, W, [&](int32_t r0, int32_t r1) {
        for (int32_t y = r0; y < r1; ++y) {
            // Mask rows are addressed from the other end than the brush rows, so y still means the
            // brush row in the geometry below.
            uint8_t* row = mask.LevelRow(W - 1 - y);
            for (int32_t x = 0; x < W; ++x) {
                const int32_t v = row[x];
                int32_t out;
                if (v < m - 4) {
                    out = 0;
                } else {
                    const float t = AngleFromAxis(axis, float(x), float(y));
                    const float d = Hypot(float(x) - axis.px, axis.py - float(y));
                    // Pixels left to the petal's long side and, below, to its end. A negative
                    // value lies outside the box.
                    const float acrossLeft = hw - std::fabs(float(std::sin(double(t))) * d);
                    const float alongLeft = hl - std::fabs(float(std::cos(double(t))) * d);
                    if (acrossLeft < 0.0f || alongLeft < 0.0f) {
                        out = 0;
                    } else {
                        float f = 1.0f;
                        bool edged = false;
                        if (acrossLeft < kEdgeBand) {
                            // A quarter sine from 0 at the rim to 1 at 15 pixels inside. The
                            // factor is squared when applied, so 7.5 pixels in, 0.707 squared
                            // leaves half the level. Near a corner both rims multiply.
                            f = float(std::sin(double(acrossLeft * kEdgeScale * kHalfPi)));
                            edged = true;
                        }
                        if (alongLeft < kEdgeBand) {
                            f *= float(std::sin(double(alongLeft * kEdgeScale * kHalfPi)));
                            edged = true;
                        }
                        if (v < m + 4) {
                            // Fades levels from m - 4 to m + 3. With m = 127 and v = 127 the sine
                            // is that of pi/4, so f is 0.293 and the level drops to 10; at v = m -
                            // 4 it reaches 0, which joins the cut-off below.
                            f *= 1.0f - float(std::sin(double(float(m + 4 - v) * kLevelStep)));
                            out = int32_t(float(v) * f * f);
                        } else {
                            out = edged ? int32_t(float(v) * f * f) : v;
                        }
                    }
                }
                if (out != v)
                    row[x] = uint8_t(ClampByte(out));
            }
        }
    });
}

// Radial colour ramps of variants 1 and 2 (two colours) and 3 (spectrum) out to the petal length.
bool BloomTool::ColourBrush(int16_t variant)
{
    const uint8_t* spectrum = nullptr;
    int32_t n = 0;
    if (variant == 3) {
        spectrum = SpectrumOf(*engine, n);
        if (!spectrum)
            return false;
    }
    const TBloomPrms& p = prms.As<TBloomPrms>();
    // Both colours are put in the pixel's byte order, blue first, so the loop below can mix them
    // channel by channel.
    const float first[3] = {float((p.colour1 >> 16) & 0xFF), float((p.colour1 >> 8) & 0xFF), float(p.colour1 & 0xFF)};
    const float second[3] = {float(p.colour2Blue), float(p.colour2Green), float(p.colour2Red)};
    const int32_t W = brushSide;
    const int32_t c = W / 2;
    const float len = float(petalLength);
    platform::ParallelRows(0, W, [&](int32_t r0, int32_t r1) {
        for (int32_t y = r0; y < r1; ++y) {
            uint8_t* row = brush->Row(y);
            for (int32_t x = 0; x < W; ++x) {
                const float d = Hypot(float(x - c), float(y - c));
                // Pixels beyond the petal length keep what the brush already held.
                if (d > len)
                    continue;
                const float f = d / len;
                uint8_t* px = row + int64_t(x) * 3;
                if (spectrum) {
                    // At the outer edge f is 1 and the rounded index would be n, one past the last
                    // entry, so it is held at n - 1.
                    const int32_t k = std::min(int32_t(float(n) * f + 0.5f), n - 1);
                    const uint8_t* rgb = spectrum + int64_t(k) * 3;
                    px[0] = uint8_t(float(rgb[2]) * kSpectrumShade);
                    px[1] = uint8_t(float(rgb[1]) * kSpectrumShade);
                    px[2] = uint8_t(float(rgb[0]) * kSpectrumShade);
                } else {
                    for (int ch = 0; ch < 3; ++ch)
                        px[ch] = uint8_t(ClampByte(int32_t(first[ch] * (1.0f - f) + second[ch] * f)));
                }
            }
        }
    });
    return true;
}

// Advances every petal by the whole steps in the carried motion and stamps it at each position on
// the way. Radius and angle are kept per petal, so the next call goes on from there.
void BloomTool::ApplyWarp()
{
    if (!record || !brush || !brush->HasPixels() || !petalMasks[0] || !petalMasks[0]->HasLevels())
        return;
    TWarpFrame frame;
    if (!StampFrameOf(*this, frame))
        return;
    frame.brush = brush.get();
    frame.brushSide = brushSide;

    // Whole step counts of the carried motion; the remainders keep their fractions.
    const float sx = carryX < 0.0f ? -1.0f : 1.0f;
    const float sy = CarryY() < 0.0f ? -1.0f : 1.0f;
    // A carry of -2.7 gives sign -1 and 2 turns and leaves -0.7 for the next call. A value that
    // does not fit an int counts as no steps, since casting it would be undefined.
    const int32_t turns = FitsInt(carryX) ? int32_t(std::fabs(carryX)) : 0;
    const int32_t pushes = FitsInt(CarryY()) ? int32_t(std::fabs(CarryY())) : 0;
    carryX -= float(turns) * sx;
    CarryY() -= float(pushes) * sy;
    const float radiusStep = stepC;
    const float angleStep = stepA;

    const bool oneMask = maskCount < petalCount;
    for (int i = 0; i < petalCount && i < kMaxPetals; ++i) {
        const int m = oneMask ? 0 : i;
        if (!petalMasks[m] || !petalMasks[m]->HasLevels())
            continue;
        frame.brushMask = petalMasks[m]->levels;
        // The angle at which this mask was drawn. With a shared mask it is the first petal's,
        // whichever petal is being stamped.
        const float u = baseAngles[m];
        float K = radiusOffsets[i];
        float L = petalAngles[i];
        int32_t pushed = 0, turned = 0;
        // Pushes and turns advance together, so 3 pushes and 5 turns make 5 stamps, the last two
        // only turning. With no whole step the petal is still stamped once where it stands.
        do {
            if (pushed < pushes) {
                K += radiusStep * sy;
                ++pushed;
                if (K <= 0.0f) {
                    K = 0.0f;
                    pushed = pushes;  // pulled to the centre: no more pushes in this step
                }
            }
            if (turned < turns) {
                // Positive horizontal motion lowers the angle, which turns the petals clockwise on
                // screen.
                L = WrapTurn(L - angleStep * sx);
                ++turned;
            }
            StampPetal(frame, K, L, u);
        } while (pushed < pushes || turned < turns);
        radiusOffsets[i] = K;
        petalAngles[i] = L;
    }
    renderedQuality = quality;
}

// Stamps one petal whose inner end is `radius` pixels from the flower's centre in direction
// `angle`; `brushAngle` is where the same petal lies in the mask.
void BloomTool::StampPetal(const TWarpFrame& frame, float radius, float angle, float brushAngle)
{
    const float cs = float(std::cos(double(angle))), sn = float(std::sin(double(angle)));
    const float bx = brushCx + cs * radius, by = brushCy - sn * radius;
    // The petal's middle is half a length beyond its inner end, and the footprint is centred there
    // to keep it small.
    const float reach = radius + float(petalLength) * 0.5f;
    const float fx = brushCx + cs * reach, fy = brushCy - sn * reach;
    if (!FitsInt(fx) || !FitsInt(fy))
        return;
    // Half the diagonal covers the petal at any angle; the extra pixel makes up for the fractions
    // lost when the middle is cast to int.
    const int32_t J = int32_t(petalDiagonal * 0.5f + 0.5f) + 1;
    const TFootprint fp = ClipFootprint({int32_t(fx) - J, int32_t(fx) + J, int32_t(fy) - J, int32_t(fy) + J},
                                        frame.clipLeft, frame.clipEnd, frame.clipTop, frame.clipEndY);
    const float c = float(brushSide / 2);
    const auto map = [&](float x, float y) {
        const float dx = x - bx, dy = by - y;
        // Turns the canvas point back to the mask's angle about the pushed centre and leaves its
        // distance unchanged. For a petal at angle 0 with a mask drawn at pi/2, a point 10 pixels
        // to the right reads the brush 10 pixels above its centre.
        const float phi = PolarAngle(dx, dy) - angle + brushAngle;
        const float rho = float(std::sqrt(double(dx * dx + dy * dy)));
        TSample s;
        s.kind = TSampleKind::Brush;
        s.sx = c + float(std::cos(double(phi))) * rho;
        s.sy = c - float(std::sin(double(phi))) * rho;
        return s;
    };
    RunStampKernel(frame, fp, quality != 0, map);
}
