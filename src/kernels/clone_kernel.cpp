// Clone: a rubber stamp. The first step copies the picture around the start point into a brush
// cut by a soft outline (ellipse, rectangle, diamond or hexagon); every step stamps the brush
// one step length apart along the stroke, turned by the stroke's change of direction. The frame
// variant keeps the brush at ten sizes and steps through them forward and back; the pulse
// variant lands every stamp on the start point.
#include <algorithm>
#include <cmath>

#include "engine/canvas.h"
#include "engine/shared_ctx.h"
#include "kernels/radial_maps.h"
#include "kernels/stamp_kernels.h"
#include "platform/math_consts.h"
#include "tools/clone_tool.h"

namespace {

constexpr int32_t kMaxBrushSide = 8192;  // beyond any frame: such a copy could not be stamped
constexpr int32_t kMinCopyLevel = 5;     // mask levels below leave the picture alone
constexpr int32_t kFullCopyLevel = 252;  // from here on the brush replaces the picture
constexpr float kRimWidth = 3.0f;        // soft rim of the ellipse, pixels
constexpr float kSixtyDegrees = 1.0471976f;
constexpr uint32_t kOuterGrey = 0x545454;
constexpr uint32_t kMiddleGrey = 0xA9A9A9;
constexpr int32_t kLastFrame = 9;

float WrapTurn(float a)
{
    if (a > kTwoPi)
        a -= kTwoPi;
    else if (a < 0.0f)
        a += kTwoPi;
    return a;
}

}  // namespace

// The brush bitmap serves twice: first it holds the grey outline from which the masks are made,
// then it is overwritten with the picture. Both mask steps must therefore finish before the
// picture is copied. A false return means that a size was out of range or a bitmap, mask or
// outline could not be made.
bool CloneTool::BuildCloneStamp()
{
    FreeFrames();
    frameIndex = 0;
    frameDirection = 1;
    const int32_t W = brushSize;
    if (W < 1 || W > kMaxBrushSide)
        return false;
    if (!brush)
        brush = std::make_unique<TDib>();
    // Dropping a brush that could not be created makes ApplyWarp return at its first test.
    if (!brush->Create(W, W, 0, 0)) {
        brush.reset();
        return false;
    }
    if (!brushMask)
        brushMask = std::make_unique<TImgMask>();
    if (!brushMask->Resize(W, W))
        return false;
    // The outline needs black underneath: the ellipse writes just the pixels it covers and the
    // polygon passes are ORed together, so leftover colour would end up in the mask.
    brush->SetBrush(0);
    brush->Fill();
    if (!DrawOutline())
        return false;
    brushMask->FromDib(brush.get(), false, 100, 0);
    const bool frames = prms.As<TClonePrms>().frames != 0;
    if (frames && !MakeFrames())
        return false;
    // From here on the outline is gone from the brush. Pixels that the patch copy does not write
    // keep the background colour.
    brush->SetBrush(ctx->BackgroundColour());
    brush->Fill();
    const int32_t c = W / 2;
    CopyPicturePatch(*canvas, *brush, lastX - c, lastY - c, W, prms.useCanvasWrap != 0);
    // The frames still hold the shrunken outline that their masks were read from. This second
    // stretch replaces it with the picture at the same sizes.
    if (frames)
        for (int k = 1; k < kFrames; ++k)
            platform::GdiStretchBlt(SurfaceOf(*frameImages[k]), 0, 0, frameSizes[k], frameSizes[k], SurfaceOf(*brush), 0,
                                    0, W, W);
    return true;
}

// The outline in grey on black: a sampled ellipse with a 3-pixel rim, or a polygon laid three
// times (shrunk, halfway and full size) so that its inside ends at 0xFD and its rim at 0x54.
bool CloneTool::DrawOutline()
{
    const TToolPrms& p = prms;
    const int32_t W = brushSize;
    const int32_t c = W / 2;
    // carryX is an angle here, the direction the outline is laid along. ApplyWarp subtracts the
    // same value from the stroke's direction, so a stamp is turned by the change alone.
    const float theta0 = carryX;
    const float size = float(p.size), size3 = float(p.size3);
    if (p.variant == 0) {
        const float major = std::max(size, size3), minor = std::min(size, size3);
        // Eccentricity of the ellipse. Sizes 50 and 30 give e = 0.8, oneMinusE2 = 0.36 and root =
        // 0.6, which is the ratio of the short to the long axis. The negated range test below also
        // catches NaN.
        float e = major > 0.0f ? float(std::sqrt(double(major * major - minor * minor))) / major : 0.0f;
        if (!(e >= 0.0f && e <= 1.0f))
            e = 0.0f;
        const float oneMinusE2 = 1.0f - e * e;
        const float root = float(std::sqrt(double(oneMinusE2)));
        const float half = major * 0.5f;
        const float inner = half - kRimWidth;
        // Keeps size measured along theta0 and size3 across it, whichever of the two is longer.
        const bool alongLonger = !(size3 > size);
        const float* ox = ctx->subX.data();
        const float* oy = ctx->subY.data();
        const float ninth = ctx->recip[9];
        platform::ParallelRows(0, W, [&](int32_t r0, int32_t r1) {
            for (int32_t y = r0; y < r1; ++y) {
                uint8_t* row = brush->Row(y);
                for (int32_t x = 0; x < W; ++x) {
                    int32_t sum = 0;
                    // Nine sample points per pixel are averaged to smooth the edge. The sum
                    // reaches at most 9 * 255, so the mean fits a byte.
                    for (int k = 0; k < 9; ++k) {
                        const float dx = float(x) + ox[k] - float(c);
                        const float dy = float(c) - float(y) - oy[k];
                        const float t = WrapTurn(PolarAngle(dx, dy) - theta0 + kHalfPi);
                        const float cs = float(std::cos(double(t))), sn = float(std::sin(double(t)));
                        const float q = alongLonger ? sn * sn * oneMinusE2 + cs * cs : cs * cs * oneMinusE2 + sn * sn;
                        // An ellipse with a zero short axis covers nothing, and skipping it avoids
                        // dividing by zero.
                        if (root <= 0.0f)
                            continue;
                        // Distance rescaled so that the edge lies at half the long axis in each
                        // direction. With sizes 50 and 30, a point 15 pixels across the long axis
                        // gives 15 / 0.6 = 25, exactly the edge.
                        const float r = float(std::sqrt(double(q))) * float(std::sqrt(double(dx * dx + dy * dy))) / root;
                        if (r >= half)
                            continue;
                        // Falls from 255 to 0 over the rim: 1.5 past inner gives 255 - 127 = 128.
                        // The rim is measured in rescaled distance, so across the short axis it is
                        // narrower than 3 pixels.
                        sum += r <= inner ? 255 : std::clamp(255 - int32_t((r - inner) * 255.0f * 0.33333334f), 0, 255);
                    }
                    if (sum > 0) {
                        const uint8_t grey = uint8_t(int32_t(float(sum) * ninth));
                        row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = grey;
                    }
                }
            }
        });
        return true;
    }

    QPoint pts[6];
    int count = 0;
    const auto vertex = [&](double angle, float reach) {
        pts[count++] = QPoint(int32_t(float(c) + float(std::cos(angle)) * reach + 0.5f),
                              int32_t(float(c) - float(std::sin(angle)) * reach + 0.5f));
    };
    if (p.variant == 1) {
        // Half the diagonal, and the angle from theta0 to a corner. Sizes 40 and 30 give s = 25
        // and an angle of about 36.9 degrees, so the corners lie 20 along and 15 across. The
        // vertices go round in order, so the sides do not cross.
        const float s = 0.5f * float(std::sqrt(double(size * size + size3 * size3)));
        const float al = float(std::atan(double(size3 / size)));
        vertex(double(theta0) + kPiD - double(al), s);
        vertex(double(theta0 + al), s);
        vertex(double(theta0 - al), s);
        vertex(double(theta0) + kPiD + double(al), s);
    } else if (p.variant == 2) {
        vertex(double(theta0) + kHalfPiD, size3 * 0.5f);
        vertex(double(theta0), size * 0.5f);
        vertex(double(theta0 + kThreeHalfPi), size3 * 0.5f);
        vertex(double(theta0) + kPiD, size * 0.5f);
    } else {
        // The hexagon is regular, with the mean of the two half sizes as its radius: 40 and 20
        // give 15. Its corners run from 90 degrees left of theta0 in steps of 60 degrees
        // clockwise, t2 being the third.
        const float s = (size + size3) * 0.25f;
        const float t0 = float(double(theta0) + kHalfPiD);
        const float t2 = theta0 + kThreeHalfPi + kSixtyDegrees;
        vertex(double(t0), s);
        vertex(double(t0 - kSixtyDegrees), s);
        for (int k = 0; k < 4; ++k)
            vertex(double(t2 - float(k) * kSixtyDegrees), s);
    }
    TDib layer;
    if (!layer.CopyFrom(*brush))
        return false;
    layer.SetNullPen();
    const platform::GdiSurface dst = SurfaceOf(*brush);
    const platform::GdiSurface src = SurfaceOf(layer);
    layer.SetBrush(kOuterGrey);
    layer.Polygon(pts, count, platform::GdiFillMode::Winding);
    platform::GdiStretchBlt(dst, 4, 4, W - 8, W - 8, src, 0, 0, W, W);
    layer.SetBrush(kMiddleGrey);
    layer.Polygon(pts, count, platform::GdiFillMode::Winding);
    // The two greys share no bits, so ORing them adds them: 0x54 | 0xA9 = 0xFD, or 253. That lies
    // above kFullCopyLevel, while the rim left by the last pass, 0x54 or 84, lies between the two
    // copy levels and blends.
    platform::GdiStretchBlt(dst, 2, 2, W - 4, W - 4, src, 0, 0, W, W, platform::GdiRop::Paint);
    layer.SetBrush(kOuterGrey);
    layer.Polygon(pts, count, platform::GdiFillMode::Winding);
    platform::GdiBitBlt(dst, 0, 0, W, W, src, 0, 0, platform::GdiRop::Paint);
    return true;
}

// Frames 1..9: the outline at 90 down to 10 percent, each with its own step.
bool CloneTool::MakeFrames()
{
    const int32_t W = brushSize;
    // Entry 0 stands for the full brush and gets a size and step but no image or mask of its own;
    // ApplyWarp uses brush and brushMask for it.
    frameSizes[0] = W;
    frameSteps[0] = stampSpacing;
    for (int k = 1; k < kFrames; ++k) {
        const int32_t percent = 100 - 10 * k;
        // Rounded to the nearest pixel, and at least 1 so that a tiny brush still yields a bitmap:
        // W = 3 at 10 percent would round to 0.
        const int32_t side = std::max(1, int32_t(float(W) * float(percent) / 100.0f + 0.5f));
        frameSizes[k] = side;
        frameSteps[k] = float(percent) / 100.0f * stampSpacing;
        frameImages[k] = std::make_unique<TDib>();
        frameMasks[k] = std::make_unique<TImgMask>();
        if (!frameImages[k]->Create(side, side, 0, 0))
            return false;
        platform::GdiStretchBlt(SurfaceOf(*frameImages[k]), 0, 0, side, side, SurfaceOf(*brush), 0, 0, W, W);
        if (!frameMasks[k]->FromDib(frameImages[k].get(), false, 100, 0))
            return false;
    }
    return true;
}

// Walks from the anchor along the direction and stamps after each step. What is left of distance
// stays in the member: step 10 and distance 25 stamp at 10 and 20 and leave 5. The loop tests at
// its end, so one stamp is laid even when distance is shorter than a step.
void CloneTool::ApplyWarp()
{
    if (!record || !brush || !brush->HasPixels() || !brushMask || !brushMask->HasLevels())
        return;
    const float step = stampSpacing;
    if (!(step > 0.0f) || !FitsInt(step))
        return;  // a zero step would never reach the target
    TWarpFrame frame;
    if (!StampFrameOf(*this, frame))
        return;
    frame.brushMinLevel = kMinCopyLevel;
    frame.brushFullLevel = kFullCopyLevel;

    const TClonePrms& p = prms.As<TClonePrms>();
    const bool fixed = p.fixedTurn != 0;
    const bool frames = p.frames != 0;
    const bool pulse = frames && p.pulse != 0;
    const float turn = fixed ? 0.0f : WrapTurn(direction - carryX);
    const float cs = float(std::cos(double(direction))), sn = float(std::sin(double(direction)));
    anchorXF = float(anchorX);
    anchorYF = float(anchorY);
    // The walk adds up unrounded positions, so rounding the integer anchors at each stamp does not
    // build up within a call.
    float ax = anchorXF, ay = anchorYF;
    do {
        const TDib* image = brush.get();
        const TImgMask* mask = brushMask.get();
        int32_t side = brushSize;
        float s = step;
        if (frames && frameIndex > 0 && frameIndex < kFrames && frameImages[frameIndex] && frameMasks[frameIndex]) {
            image = frameImages[frameIndex].get();
            mask = frameMasks[frameIndex].get();
            side = frameSizes[frameIndex];
            // Pulse keeps the full step, which then just sets how many stamps are laid, since they
            // all land on one point.
            if (!pulse)
                s = frameSteps[frameIndex];
        }
        ax += cs * s;
        ay -= sn * s;
        anchorX = RoundHalfAway(ax);
        anchorY = RoundHalfAway(ay);
        distance -= s;
        if (mask->HasLevels() && image->HasPixels()) {
            frame.brush = image;
            frame.brushMask = mask->levels;
            frame.brushSide = side;
            if (pulse)
                StampAt(frame, float(prms.x), float(prms.y), side, turn);
            else
                StampAt(frame, ax, ay, side, turn);
        }
        if (frames) {
            frameIndex += frameDirection;
            if (frameIndex > kLastFrame || frameIndex < 0) {
                // Turns back without repeating the end frame: after 9 comes 8, and after 0 comes
                // 1.
                frameIndex = frameIndex > kLastFrame ? kLastFrame - 1 : 1;
                frameDirection = -frameDirection;
            }
        }
    } while (!(step > distance));
    anchorXF = ax;
    anchorYF = ay;
    renderedQuality = quality;
}

void CloneTool::StampAt(const TWarpFrame& frame, float cx, float cy, int32_t side, float turn)
{
    const float h = float(side) * 0.5f;
    // Tested before the casts below, since converting a float beyond the int range is undefined.
    if (!FitsInt(cx - h) || !FitsInt(cy - h))
        return;
    const int32_t left = int32_t(cx - h), top = int32_t(cy - h);
    const TFootprint fp = ClipFootprint({left, left + side, top, top + side}, frame.clipLeft, frame.clipEnd,
                                        frame.clipTop, frame.clipEndY);
    // Works backwards from a picture pixel to the brush position it shows, so a turned stamp has
    // no holes. With a quarter turn, the pixel straight above the centre reads the brush to the
    // right of its centre.
    const auto map = [&](float x, float y) {
        const float dx = x - cx, dy = cy - y;
        const float d = float(std::sqrt(double(dx * dx + dy * dy)));
        const float phi = WrapTurn(PolarAngle(dx, dy) - turn);
        TSample s;
        s.kind = TSampleKind::Brush;
        s.sx = h + float(std::cos(double(phi))) * d;
        s.sy = h - float(std::sin(double(phi))) * d;
        return s;
    };
    RunStampKernel(frame, fp, quality != 0, map);
}
