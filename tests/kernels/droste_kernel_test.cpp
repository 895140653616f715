/*
 * Checks the Droste tool at three depths: the numbers TDrosteForm derives from variant, arms and
 * zoom, the shape and hole the tool builds, and the finished bytes. MakeTool places and prepares a
 * tool, the tests adjust its parameters, and the first StrokeTo builds the mask and draws from the
 * snapshot into the work picture. StepReference then reads the fields that stroke left in the tool
 * and recomputes the frame pixel by pixel, so it can only run after a stroke. Other tests cover
 * holes taken from the alpha plane, drags, and state that changes between strokes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "../tools/tool_fixture.h"
#include "engine/engine.h"
#include "engine/shared_ctx.h"
#include "kernel_threads.h"
#include "kernels/figure_maps.h"
#include "kernels/radial_maps.h"
#include "kernels/sample_average.h"
#include "platform/parallel_rows.h"
#include "tools/droste_tool.h"

namespace {

using quoril_test::ExpectSameBytesOnAnyThreads;
using quoril_test::ToolCanvas;

TEST(DrosteForm, ArmsAreLimitedByTheVariant)
{
    // `used` is a magnitude: -4 arms in variant 0 give 4. The limit can still depend on the sign,
    // as in variant 7, where 3 arms are cut to 2 but -4 arms to 3.
    struct Case {
        int variant;
        float arms;
        float used;
    };
    const Case cases[] = {{2, 2.0f, 2.0f}, {2, 5.0f, 3.0f}, {7, 3.0f, 2.0f}, {7, -4.0f, 3.0f},
                          {5, 6.0f, 2.0f}, {0, -4.0f, 4.0f}, {9, 3.0f, 1.0f}, {20, 3.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(TDrosteForm::For(c.variant, c.arms, 0.5f, 14).arms, c.used) << c.variant << " " << c.arms;
}

TEST(DrosteForm, LevelsAndSenseFollowTheVariant)
{
    EXPECT_EQ(TDrosteForm::LevelsFor(0.05f), 9);  // counted before the zoom is raised
    EXPECT_EQ(TDrosteForm::LevelsFor(0.5f), 14);
    EXPECT_EQ(TDrosteForm::LevelsFor(0.8f), 18);
    // The 14 passed in is only a proposal: variant 5 raises it to 16 and variant 8 draws a single
    // level.
    EXPECT_EQ(TDrosteForm::For(5, 1.0f, 0.5f, 14).levels, 16);
    EXPECT_EQ(TDrosteForm::For(8, 1.0f, 0.5f, 14).levels, 1);
    // StepReference multiplies the vertical part of the mapped point by sigma, so -1 mirrors the
    // figure top to bottom. In variant 6 it follows the sign of the arms.
    EXPECT_EQ(TDrosteForm::For(2, 1.0f, 0.5f, 14).sigma, -1.0f);
    EXPECT_EQ(TDrosteForm::For(6, -1.0f, 0.5f, 14).sigma, -1.0f);
    EXPECT_EQ(TDrosteForm::For(6, 1.0f, 0.5f, 14).sigma, 1.0f);
    EXPECT_FLOAT_EQ(TDrosteForm::For(1, 1.0f, 0.5f, 14).turnDegrees, 11.0f);
    EXPECT_FLOAT_EQ(TDrosteForm::For(3, 1.0f, 0.5f, 14).turnDegrees, 0.0f);
    // Without the angle of the spiral (variants 3, 4) the exponent is arms' itself.
    const TDrosteForm flat = TDrosteForm::For(4, 2.0f, 0.5f, 14);
    // With phi 0 and k 1 the reference's powB becomes 0, so radius and angle no longer mix and the
    // arms stay straight.
    EXPECT_EQ(flat.phi, 0.0f);
    EXPECT_EQ(flat.k, 1.0f);
    // A negative arm count turns the spiral's angle.
    EXPECT_FLOAT_EQ(TDrosteForm::For(0, -1.0f, 0.5f, 14).phi, -TDrosteForm::For(0, 1.0f, 0.5f, 14).phi);
}

class DrosteKernel : public ToolCanvas {
protected:
    // A Droste tool placed at (x, y) with the given half size, prepared for a stroke.
    std::unique_ptr<DrosteTool> MakeTool(int16_t x, int16_t y, int16_t size, int16_t variant)
    {
        auto t = std::make_unique<DrosteTool>(engine.get(), nullptr, nullptr, DrosteTool::kTypeCode);
        t->prms.x = x;
        t->prms.y = y;
        t->prms.size = size;
        t->prms.size3 = 50;
        t->prms.size2 = 1;
        t->prms.strength = 1;
        t->prms.variant = variant;
        t->quality = 0;
        // Tests go on changing parameters such as size3, flagA and byteC after this call. Those
        // changes still count, because the shape is worked out in StrokeTo.
        t->PrepareStroke();
        return t;
    }

    // The canvas's source picture with an alpha plane that is 0 where `hole(x, y)`.
    template <class Hole>
    void MakeAlpha(Hole hole)
    {
        TCanvas& c = *engine->canvas;
        c.source = std::make_unique<TDib>();
        // A failed assertion here returns from MakeAlpha only, not from the test that called it.
        ASSERT_TRUE(c.source->Create(c.work->width, c.work->height, 0, 0));
        c.source->alpha.assign(size_t(c.work->width) * size_t(c.work->height), 255);
        // The alpha plane is stored bottom row first, so picture row 0 of a 300 pixel high source
        // lands in row 299 of the plane.
        for (int32_t y = 0; y < c.work->height; ++y)
            for (int32_t x = 0; x < c.work->width; ++x)
                if (hole(x, y))
                    c.source->alpha[size_t(c.work->height - 1 - y) * size_t(c.work->width) + size_t(x)] = 0;
    }
};

TEST_F(DrosteKernel, ShapeRadiusAndAspectComeFromTheShorterSide)
{
    MakeGradient(40, 20);
    auto t = MakeTool(20, 10, 30, 1);
    // With the whole picture chosen, the half size of 30 no longer matters: the shape is 40 x 20,
    // the radius is half the shorter side, 10, and aspectX is 20 / 10 = 2.
    t->prms.flagA = 1;
    ASSERT_TRUE(t->StrokeTo(20, 10));
    EXPECT_EQ(t->shapeWidth, 40);
    EXPECT_EQ(t->shapeHeight, 20);
    EXPECT_FLOAT_EQ(t->shapeRadius, 10.0f);
    EXPECT_FLOAT_EQ(t->aspectX, 2.0f);
    EXPECT_FLOAT_EQ(t->aspectY, 1.0f);
    EXPECT_EQ(t->fadeOn, 0);  // whole-picture mode never fades

    // A half size of 3 would give a 6 pixel shape; the tool raises it to 5, hence 10 x 10 and
    // radius 5.
    auto small = MakeTool(20, 10, 3, 0);
    ASSERT_TRUE(small->StrokeTo(20, 10));
    EXPECT_EQ(small->shapeWidth, 10);
    EXPECT_EQ(small->shapeHeight, 10);
    EXPECT_FLOAT_EQ(small->shapeRadius, 5.0f);
}

TEST_F(DrosteKernel, GeometricHolesByTheVariant)
{
    MakeGradient(120, 120);
    auto round = MakeTool(60, 60, 50, 0);  // zoom 0.5: hole radius 25
    ASSERT_TRUE(round->StrokeTo(60, 60));
    ASSERT_TRUE(round->shapeMask);
    EXPECT_EQ(round->circular, 1);
    const TImgMask& m = *round->shapeMask;
    // Takes a column and a row counted from the top, and flips the row because the mask too is
    // stored bottom row first.
    const auto level = [&](int32_t j, int32_t i) { return m.levels[(m.height - 1 - i) * m.width + j]; };
    // The 100 x 100 mask has its centre at (50, 50). Column 75 is 25 away and still in the hole,
    // column 76 is just out. (70, 70) is about 28.3 away, so it is solid although it lies within
    // the hole's bounds of 25 to 75.
    EXPECT_EQ(level(50, 50), 0);
    EXPECT_EQ(level(75, 50), 0);
    EXPECT_EQ(level(76, 50), 255);
    EXPECT_EQ(level(70, 70), 255);  // beyond the circle, inside its box

    auto square = MakeTool(60, 60, 50, 4);  // rectangular: half sizes 100 x 0.5 x 0.5 = 25
    ASSERT_TRUE(square->StrokeTo(60, 60));
    EXPECT_EQ(square->circular, 0);
    // The bounds are inclusive and count from the mask's own left edge: 50 - 25 and 50 + 25.
    EXPECT_EQ(square->holeX0, 25);
    EXPECT_EQ(square->holeX1, 75);

    auto none = MakeTool(60, 60, 50, 13);
    ASSERT_TRUE(none->StrokeTo(60, 60));
    // A variant without a hole keeps a solid mask even in the middle, and its bounds shrink to a
    // single column.
    EXPECT_EQ(none->shapeMask->levels[50 * 100 + 50], 255);
    EXPECT_EQ(none->holeX0, none->holeX1);
}

TEST_F(DrosteKernel, AlphaHolesGiveTheShape)
{
    MakeGradient(300, 300);
    const auto alphaTool = [&](uint8_t fit) {
        auto t = MakeTool(150, 150, 100, 0);
        t->prms.SetAt<uint8_t>(26, 1);
        t->fitToHole = fit;
        return t;
    };

    // A hole 40 % of the shape wide and 20 % high fits the zoom to 0.42.
    MakeAlpha([](int32_t x, int32_t y) { return x >= 110 && x <= 190 && y >= 110 && y <= 150; });
    auto fitted = alphaTool(1);
    ASSERT_TRUE(fitted->StrokeTo(150, 150));
    EXPECT_EQ(fitted->alphaShape, 1);
    EXPECT_EQ(fitted->circular, 0);
    EXPECT_FLOAT_EQ(fitted->zoom, 0.42f);
    // The fit has to reach the parameters as well as the running zoom: 0.42 becomes 42 per cent in
    // the tool, in its parameter block and in both copies kept by the record.
    EXPECT_EQ(fitted->prms.size3, 42);
    EXPECT_EQ(fitted->record->prms3.size3, 42);
    EXPECT_EQ(fitted->BlockI16(2), 42);
    EXPECT_EQ(fitted->record->prms.size3, 42);
    EXPECT_TRUE(fitted->holeMask);
    // The shape starts at 150 - 100 = 50 in the picture, so the hole's columns 110 to 190 become
    // 60 to 140 in the mask.
    EXPECT_EQ(fitted->holeX0, 60);
    EXPECT_EQ(fitted->holeX1, 140);

    // 95 % of the width leaves the zoom alone.
    MakeAlpha([](int32_t x, int32_t y) { return x >= 55 && x <= 245 && y >= 110 && y <= 150; });
    auto wide = alphaTool(1);
    ASSERT_TRUE(wide->StrokeTo(150, 150));
    EXPECT_EQ(wide->alphaShape, 1);
    EXPECT_FLOAT_EQ(wide->zoom, 0.5f);

    // Across the whole width: the full frame, no hole mask.
    MakeAlpha([](int32_t, int32_t y) { return y >= 140 && y <= 160; });
    auto across = alphaTool(0);
    ASSERT_TRUE(across->StrokeTo(150, 150));
    // The transparent strip is only 21 rows high, yet the bounds grow to the full 200 x 200 shape.
    // The full frame also changes how StepReference would walk the levels, since both of its
    // factors then shrink.
    EXPECT_EQ(across->fullFrame, 1);
    EXPECT_EQ(across->holeX0, 0);
    EXPECT_EQ(across->holeX1, 199);
    EXPECT_EQ(across->holeY1, 199);
    EXPECT_FALSE(across->holeMask);

    // One pixel wide: the bounds, but no hole mask.
    MakeAlpha([](int32_t x, int32_t y) { return x == 150 && y >= 140 && y <= 160; });
    auto thin = alphaTool(0);
    ASSERT_TRUE(thin->StrokeTo(150, 150));
    EXPECT_EQ(thin->alphaShape, 1);
    EXPECT_EQ(thin->holeX0, thin->holeX1);
    EXPECT_FALSE(thin->holeMask);

    // No transparent pixel: the variant's own shape.
    MakeAlpha([](int32_t, int32_t) { return false; });
    auto opaque = alphaTool(1);
    ASSERT_TRUE(opaque->StrokeTo(150, 150));
    // Asking for a fit does no harm when nothing is transparent: variant 0 falls back to its
    // circular hole.
    EXPECT_EQ(opaque->alphaShape, 0);
    EXPECT_EQ(opaque->circular, 1);
}

TEST_F(DrosteKernel, AZoomBelowATenthIsRaised)
{
    MakeGradient(120, 90);
    auto t = MakeTool(60, 45, 40, 0);
    t->prms.size3 = 5;
    ASSERT_TRUE(t->StrokeTo(60, 45));
    EXPECT_FLOAT_EQ(t->zoom, 0.1f);
    EXPECT_GT(ChangedPixels(), 500);
    EXPECT_EQ(t->renderedQuality, 0);
}

TEST_F(DrosteKernel, AnUndefinedSpiralTakesTheBackground)
{
    MakeGradient(120, 90);
    engine->ctx->bgRed = 10;
    engine->ctx->bgGreen = 20;
    engine->ctx->bgBlue = 30;
    // Both settings are tried because wrapping must not fold an undefined point back into the
    // picture; the reference would divide by this zero scale.
    for (uint8_t wrap : {0, 1}) {
        auto t = MakeTool(60, 45, 30, 0);
        t->prms.size3 = 10;
        t->prms.size2 = -9;  // the picture scale (size2 - 1) / 100 + zoom is 0
        t->prms.useCanvasWrap = wrap;
        ASSERT_TRUE(t->StrokeTo(60, 45));
        // The square runs from 60 - 30 to 60 + 30 and from 45 - 30 to 45 + 30 with the end left
        // out, so column 29 is the first one outside.
        for (int32_t y = 15; y < 75; ++y)
            for (int32_t x = 30; x < 90; ++x) {
                const uint8_t* p = WorkAt(x, y);
                // Pixels hold blue, green, red in that order, so byte 0 is matched with bgBlue and
                // byte 2 with bgRed.
                ASSERT_EQ(p[0], 30) << x << "," << y;
                ASSERT_EQ(p[2], 10);
            }
        EXPECT_EQ(WorkAt(29, 45)[0], SnapAt(29, 45)[0]);  // outside the square nothing changes
    }
}

TEST_F(DrosteKernel, EveryVariantDrawsTheSameBytesOnAnyNumberOfThreads)
{
    MakeGradient(160, 120);
    for (int16_t variant = 0; variant <= 15; ++variant) {
        SCOPED_TRACE(variant);
        ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            // Each run builds its own tool, so no mask or drag state is carried from one thread
            // count to the next.
            auto t = MakeTool(80, 60, 50, variant);
            t->prms.strength = variant % 3 == 0 ? -2 : 2;
            t->prms.byteC = 1;  // edge fade
            t->prms.useCanvasWrap = variant % 2;
            t->quality = 1;
            // EXPECT rather than ASSERT, because a fatal assertion cannot return from a lambda
            // that has a result.
            EXPECT_TRUE(t->StrokeTo(80, 60));
            EXPECT_EQ(t->renderedQuality, 1);
            return *engine->canvas->work;
        });
    }
}

// One step straight from the formulas with the library's functions: each sample's point turned
// and scaled, raised to the spiral's complex power, then walked inwards a level at a time, each
// level adding the picture by the share of it the frame covers; one sample a pixel, or with
// quality five and, where they differ, nine. Geometric shapes only (no alpha hole). The rest of
// the frame is the snapshot.
std::vector<uint8_t> StepReference(const DrosteTool& t, const TQuoEngine& engine)
{
    const TCanvas& canvas = *engine.canvas;
    const TDib& snap = *canvas.snapshot;
    const TCanvasGeom& g = canvas.Geom();
    const TSharedCtx& ctx = *engine.ctx;
    // The tool must have drawn already: shapeMask and the hole, fade and zoom fields read below
    // are what StrokeTo left behind.
    const TImgMask& shape = *t.shapeMask;
    // Starting from the snapshot leaves the pixels outside the figure as they were and gives the
    // edge fade its background.
    std::vector<uint8_t> out(snap.pixels, snap.pixels + snap.ByteSize());
    const int32_t size = t.prms.size;
    const bool whole = t.prms.flagA != 0;
    // The region is half open, from start - size up to but not including start + size. (ox, oy) is
    // the shape's centre in picture coordinates, which ties the mask to the picture.
    int32_t left = t.startX - size, end = t.startX + size, top = t.startY - size, endY = t.startY + size;
    float ox = float(t.startX - size + t.shapeCx), oy = float(t.startY - size + t.shapeCy);
    int32_t midX = t.startX, midY = t.startY;
    if (whole) {
        left = g.tileLeft;
        end = g.tileEndX;
        top = g.tileTop;
        endY = g.tileEndY;
        midX = g.tileLeft + g.tileWidth / 2;
        midY = g.tileTop + g.tileHeight / 2;
        ox = float(g.tileLeft + t.shapeCx);
        oy = float(g.tileTop + t.shapeCy);
    } else {
        left = std::max(left, g.clipLeft);
        end = std::min(end, g.clipEndX);
        top = std::max(top, g.clipTop);
        endY = std::min(endY, g.clipEndY);
    }
    // The rows are read straight from the snapshot, so the region is cut to its size as well,
    // whatever the clip or tile says.
    left = std::max(left, 0);
    end = std::min(end, snap.width);
    top = std::max(top, 0);
    endY = std::min(endY, snap.height);

    const float zoom = std::max(t.zoom, 0.1f);
    // The arm count divides in psi below, so zero is taken as one arm.
    const float armsValue = t.arms == 0.0f ? 1.0f : t.arms;
    const TDrosteForm form = TDrosteForm::For(t.prms.variant, armsValue, zoom, TDrosteForm::LevelsFor(t.zoom));
    const float turn = (armsValue < 0.0f ? -1.0f : 1.0f) * ((float(t.angle) + form.turnDegrees) * kDegToRad);
    const float scale = (t.secondSizeF - 1.0f) / 100.0f + zoom;
    // The turn between levels is a full circle when the variant allows all the arms asked for.
    // Five arms cut to three give 360 x 3 / 5 = 216 degrees.
    const float psi = kTwoPi * form.arms / std::fabs(armsValue);
    // The minus signs here cancel those in sx below. With one arm, phi 0, no turn, no shifts and
    // scale equal to zoom, a pixel maps back onto itself.
    const float cr = -float(std::cos(double(turn))) / scale, ci = -float(std::sin(double(turn))) / scale;
    // Two factors move a point between levels, both turning by the same angle. The first shrinks
    // it by the zoom, for points outside the figure; inR and inI enlarge it by 1 / zoom, for
    // points in the hole. With a full frame both shrink.
    const float outR = zoom * float(std::cos(double(psi))), outI = -zoom * float(std::sin(double(psi)));
    const float inR = t.fullFrame != 0 ? outR : float(std::cos(double(psi))) / zoom;
    const float inI = t.fullFrame != 0 ? outI : -float(std::sin(double(psi))) / zoom;
    float pa = float(std::cos(double(form.phi))) * form.k, pb = -float(std::sin(double(form.phi))) * form.k;
    float pn = pa * pa + pb * pb;
    // Guards the division that follows: a k of 0 would otherwise give 0 / 0 in both powers.
    if (pn == 0.0f)
        pa = pb = pn = 1.0f;
    // The conjugate over the squared length is a complex reciprocal, so the exponent is the arm
    // count divided by k turned through phi.
    const float powA = form.arms * pa / pn, powB = -form.arms * pb / pn;
    const float r0 = t.shapeRadius;
    const bool wrap = t.prms.useCanvasWrap != 0;

    // Does no range check of its own; the callers only pass positions they have found to be inside
    // the mask.
    const auto maskLevel = [&](int32_t j, int32_t i) { return int32_t(shape.levels[int64_t(shape.height - 1 - i) * shape.width + j]); };
    const auto source = [&](float sx, float sy) {
        const std::array<int32_t, 3> background{ctx.bgBlue, ctx.bgGreen, ctx.bgRed};
        TWarpFrame f;
        f.spanLeft = g.spanF[0];
        f.spanLastX = g.spanF[1];
        f.spanTop = g.spanF[2];
        f.spanLastY = g.spanF[3];
        f.spanWidth = g.spanWidth;
        f.spanHeight = g.spanHeight;
        if (!ResolveSpanSource(f, wrap, sx, sy))
            return background;
        const int32_t i = int32_t(sx), j = int32_t(sy);
        if (!(std::fabs(sx) < 16777216.0f && std::fabs(sy) < 16777216.0f) || i < 0 || j < 0 || i >= snap.width ||
            j >= snap.height)
            return background;
        // On the clip's or the snapshot's last column or row the fraction becomes 0, so the pixel
        // counts in full and nothing beyond that edge is blended in.
        const bool right = i != g.clipLastX && i + 1 < snap.width, below = j != g.clipLastY && j + 1 < snap.height;
        const float fx = right ? sx - float(i) : 0.0f, fy = below ? sy - float(j) : 0.0f;
        std::array<int32_t, 3> c;
        for (int ch = 0; ch < 3; ++ch) {
            const auto at = [&](int32_t x, int32_t y) { return float(snap.Row(y)[x * 3 + ch]); };
            const float v = at(i, j) * (1.0f - fx) * (1.0f - fy) + at(right ? i + 1 : i, j) * fx * (1.0f - fy) +
                            at(i, below ? j + 1 : j) * (1.0f - fx) * fy +
                            at(right ? i + 1 : i, below ? j + 1 : j) * fx * fy;
            c[ch] = std::clamp(int32_t(v), 0, 255);
        }
        return c;
    };
    // A quarter sine over the fade width: with a width of 20, a pixel 10 from the border gets sin
    // 45 degrees, about 0.71 of the figure. The lower limit of 1 avoids dividing by zero.
    const float fadeFactor = float(kHalfPiD / double(std::max(t.fadeWidth, 1)));
    const bool fade = t.fadeOn != 0 && !whole;
    // The colour of sample k of pixel (x, y).
    const auto sample = [&](int32_t x, int32_t y, int k) {
            // Coordinates are in shape radii from the centre, with y pointing up, hence oy - y
            // here against x - ox above.
            const float u = (float(x) - ox + ctx.subX[size_t(k)]) / r0 - t.shapeShifts[0];
            const float v = (oy - float(y) + ctx.subY[size_t(k)]) / r0 - t.shapeShifts[1];
            const float px = u * cr - v * ci, py = v * cr + u * ci;
            const float theta = PolarAngle(px, py);
            const float m2 = px * px + py * py;
            // Half the logarithm of the squared length is the logarithm of the length. At the
            // exact centre it would be minus infinity, so 0 is used.
            const float l = m2 == 0.0f ? 0.0f : float(std::log(double(m2))) * 0.5f;
            // e1 and e2 are the real and imaginary parts of the power times the conjugate of the
            // point's logarithm; the minus sign in zi undoes that conjugation.
            const float e1 = powA * l + powB * theta, e2 = powB * l - powA * theta;
            const float e = zoom * float(std::exp(double(e1)));
            float zr = e * float(std::cos(double(e2))), zi = -e * float(std::sin(double(e2)));
            float gr = inR, gi = inI;
            int32_t total = 0;
            std::array<int32_t, 3> acc{0, 0, 0};
            // `total` is the share of the sample already covered, out of 255. The walk ends when
            // it is full or when the variant's levels are used up.
            for (int32_t level = 0; level < form.levels && total < 255;) {
                const float sx = ox - r0 * zr, sy = oy + form.sigma * r0 * zi;
                const float mx = float(t.shapeCx) - r0 * zr, my = float(t.shapeCy) + form.sigma * r0 * zi;
                // Huge or undefined coordinates must not be converted to int32_t. A NaN fails the
                // comparison too, so such a point gets index -1 and counts as outside the mask.
                const bool placed = std::fabs(mx) <= 1.0e9f && std::fabs(my) <= 1.0e9f;
                const int32_t j = placed ? int32_t(mx) : -1, i = placed ? int32_t(my) : -1;
                const bool inMask = placed && j >= 0 && j < shape.width && i >= 0 && i < shape.height;
                // Solid unless the point falls within the hole's bounds, where the mask is blended
                // between four pixels to soften the hole's edge.
                int32_t m = 255;
                if (inMask && j >= t.holeX0 && j <= t.holeX1 && i >= t.holeY0 && i <= t.holeY1) {
                    const bool right = j < shape.width - 1, below = i < shape.height - 1;
                    const float fx = right ? mx - float(j) : 0.0f, fy = below ? my - float(i) : 0.0f;
                    const float level = (float(right && below ? maskLevel(j + 1, i + 1) : 0) * fx +
                                         float(below ? maskLevel(j, i + 1) : 0) * (1.0f - fx)) * fy +
                                        (float(right ? maskLevel(j + 1, i) : 0) * fx + float(maskLevel(j, i)) * (1.0f - fx)) *
                                            (1.0f - fy);
                    m = std::clamp(int32_t(level), 0, 255);
                }
                int32_t cover = 0;
                if (m > 0) {
                    const bool inside = t.circular != 0 ? zr * zr + zi * zi < 1.0f
                                                        : std::fabs(zr) < t.aspectX && std::fabs(zi) < t.aspectY;
                    if (inside) {
                        cover = m;
                    } else {
                        // Solid but beyond the figure: from here on the sample is pulled inwards
                        // instead of being enlarged, and it keeps that direction for its remaining
                        // levels.
                        gr = outR;
                        gi = outI;
                    }
                }
                total += cover;
                bool last = total >= 255;
                if (last) {
                    // Trims the last level so the shares add up to 255: 200 covered plus 100 more
                    // makes 300, so 45 are taken off and 55 are used.
                    cover -= total - 255;
                } else {
                    ++level;
                    // Moves z on to the next level. sx and sy were computed before this, so the
                    // colour taken below still belongs to the current level.
                    const float nr = zr * gr - zi * gi;
                    zi = zi * gr + zr * gi;
                    zr = nr;
                    last = level >= form.levels;
                }
                // When the levels run out on a point with no cover, the picture there fills the
                // uncovered rest: 255 - 200 = 55 after a total of 200, or the whole sample if
                // nothing was covered.
                if (cover > 0 || last) {
                    const auto c = source(sx, sy);
                    if (cover == 255 || total == 0) {
                        acc = c;
                    } else {
                        const float w = float(cover > 0 ? cover : 255 - total) * 0.003921569f;
                        for (int ch = 0; ch < 3; ++ch)
                            acc[ch] += int32_t(float(c[ch]) * w);
                    }
                }
                if (last)
                    break;
            }
            return TColour{acc[0], acc[1], acc[2]};
    };
    for (int32_t y = top; y < endY; ++y)
        for (int32_t x = left; x < end; ++x) {
            TSampleAverage average(t.quality != 0, ctx.colourThreshold);
            for (int k = 0; k < (t.quality != 0 ? 9 : 1); ++k)
                if (average.Add(sample(x, y, k), k))
                    break;
            const TColour mean = average.Mean(ctx.recip.data());
            std::array<int32_t, 3> acc{mean.b, mean.g, mean.r};
            // The row's offset is taken from the snapshot, so the output keeps the same row order
            // and padding.
            uint8_t* q = out.data() + (snap.Row(y) - snap.pixels) + x * 3;
            if (fade) {
                float share = 1.0f;
                bool fades = false;
                // Distance to the square's border: 0 in the first column, where the snapshot
                // stays, but 1 in the last, because the end is left out.
                const float ey = float(size - std::abs(midY - y)), ex = float(size - std::abs(x - midX));
                if (ey < float(t.fadeWidth)) {
                    share = float(std::sin(double(ey * fadeFactor)));
                    fades = true;
                }
                if (ex < float(t.fadeWidth)) {
                    // Near a corner the two shares are multiplied, so it fades more strongly than
                    // either side alone.
                    share = float(std::sin(double(ex * fadeFactor))) * share;
                    fades = true;
                }
                if (fades)
                    for (int ch = 0; ch < 3; ++ch)
                        acc[ch] = std::clamp(int32_t(float(acc[ch]) * share + float(q[ch]) * (1.0f - share)), 0, 255);
            }
            for (int ch = 0; ch < 3; ++ch)
                q[ch] = uint8_t(std::clamp(acc[ch], 0, 255));
        }
    return out;
}

TEST_F(DrosteKernel, StepsAreTheirFormulasOnEveryPixel)
{
    // Busy on the left, where a quality pixel's samples differ; smooth on the right, where the
    // first five agree.
    MakePicture(160, 120, [](int32_t x, int32_t y) {
        if (x >= 80)
            return std::tuple<int, int, int>{x, y, (x + y) / 2};
        const int v = (x * 37 + y * 11 + (x ^ y) * 3) % 256;
        return std::tuple<int, int, int>{v, (x * 7 + y * 53) % 256, 255 - v};
    });
    for (int16_t variant = 0; variant <= 15; ++variant)
        for (const int look : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << " look " << look);
            // Look 3 uses quality for all variants, look 0 only for variants 1, 5, 9 and 13, which
            // joins quality with the edge fade.
            const uint8_t quality = look == 3 || (look == 0 && variant % 4 == 1) ? 1 : 0;
            std::vector<uint8_t> runs[2];
            std::unique_ptr<DrosteTool> t;
            for (const int threads : {1, 8}) {
                platform::TRowThreadLimit limit(threads);
                // Undoes the previous run, so both thread counts start from the same work picture.
                engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
                // Look 2 puts the figure at (150, 10) with half size 30, reaching past the right
                // and top edges of the picture so the clipping is tested too.
                t = MakeTool(look == 2 ? 150 : 70, look == 2 ? 10 : 55, look == 1 ? 45 : 30, variant);
                t->prms.flagA = look == 1 ? 1 : 0;  // the whole picture
                t->prms.byteC = look == 0 ? 1 : 0;  // edge fade
                t->prms.strength = int16_t(variant % 3 == 0 ? -2 : (variant % 3 == 1 ? 3 : 1));
                t->prms.size3 = int16_t(look == 1 ? 25 : 60);
                t->prms.useCanvasWrap = uint8_t((variant + look) % 2);
                t->quality = quality;
                ASSERT_TRUE(t->StrokeTo(t->prms.x, t->prms.y));
                ASSERT_EQ(t->renderedQuality, quality);
                runs[threads == 1 ? 0 : 1] = std::vector<uint8_t>(engine->canvas->work->pixels,
                                                                  engine->canvas->work->pixels +
                                                                      engine->canvas->work->ByteSize());
            }
            // The reference models only geometric holes. It reads the tool of the second run, so
            // that tool must not have taken its shape from an alpha plane.
            ASSERT_EQ(t->alphaShape, 0);
            const std::vector<uint8_t> expected = StepReference(*t, *engine);
            EXPECT_TRUE(runs[0] == expected);
            EXPECT_TRUE(runs[1] == runs[0]) << "threads";
            EXPECT_GT(ChangedPixels(), 500);
        }
}

TEST_F(DrosteKernel, TheEdgeFadeKeepsTheSquaresBorder)
{
    MakeGradient(160, 120);
    auto t = MakeTool(80, 60, 40, 2);
    t->prms.byteC = 1;
    ASSERT_TRUE(t->StrokeTo(80, 60));
    EXPECT_EQ(t->fadeWidth, 20);
    for (int32_t y = 20; y < 100; ++y) {
        const uint8_t* p = WorkAt(40, y);  // the first column: F = 0
        const uint8_t* s = SnapAt(40, y);
        ASSERT_EQ(p[0], s[0]);
        ASSERT_EQ(p[1], s[1]);
        ASSERT_EQ(p[2], s[2]);
    }
    EXPECT_GT(ChangedPixels(), 1000);
}

TEST_F(DrosteKernel, TheShapeIsRebuiltWhenItsMaskIsGone)
{
    MakeGradient(120, 90);
    auto t = MakeTool(60, 45, 30, 0);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    // Without its mask the second stroke cannot reuse the shape and has to build it again, while
    // the drag still moves the centre from 60 to 64 and is recorded as a second step.
    t->shapeMask.reset();
    t->dragMode = 1;
    ASSERT_TRUE(t->StrokeTo(64, 45));  // the centre moves by 4
    ASSERT_TRUE(t->shapeMask);
    EXPECT_EQ(t->startX, 64);
    EXPECT_EQ(t->record->count, 2);
}

TEST_F(DrosteKernel, ASnapshotOfAnotherSizeNeverReplacesTheFrame)
{
    MakeGradient(120, 90);
    auto t = MakeTool(60, 45, 30, 0);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    engine->canvas->snapshot = std::make_unique<TDib>();
    ASSERT_TRUE(engine->canvas->snapshot->Create(50, 40, 0, 0));
    // A marker value other than the quality of 0 or 1 used here: finding it unchanged shows that
    // no render was completed over the mismatched snapshot.
    t->renderedQuality = 7;
    t->ApplyWarp();  // as a quality render would
    EXPECT_EQ(engine->canvas->work->width, 120);
    EXPECT_EQ(engine->canvas->work->height, 90);
    EXPECT_EQ(t->renderedQuality, 7);
}

TEST_F(DrosteKernel, ADragRedrawsTheFigureWithTheEditedZoom)
{
    MakeGradient(160, 120);
    auto t = MakeTool(80, 60, 50, 1);
    ASSERT_TRUE(t->StrokeTo(80, 60));
    const std::vector<uint8_t> first = quoril_test::PixelsOf(*engine->canvas->work);
    t->dragMode = 0;
    ASSERT_TRUE(t->StrokeTo(88, 60));  // 8 pixels right: zoom + 0.02, the shape rebuilt
    EXPECT_FLOAT_EQ(t->zoom, 0.52f);
    // The hole follows the new zoom: 50 x 0.52 = 26, where the first stroke's 0.5 gives 25.
    EXPECT_EQ(t->holeHalfW, 26);
    EXPECT_NE(quoril_test::PixelsOf(*engine->canvas->work), first);
    EXPECT_EQ(t->startX, 80);  // the figure stays where it was placed
}

}  // namespace
