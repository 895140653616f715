/*
 * Checks the warp tool's formulas on their own and then its renders: guards, thread counts, cut
 * rows and the samples it keeps between steps. StrokeTo makes the first step; many tests then
 * change the tool's fields and call ApplyWarp again, which redraws from the snapshot into the work
 * picture and may reuse mapCache. For the whole-picture variants 3 to 5, TReferenceMutate answers
 * a source position for each pixel and ReferenceColour blends the snapshot there, and the result
 * must equal the tool's bytes. Both read the tool's current state, so they are set up anew after
 * each change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "../tools/tool_fixture.h"
#include "kernel_threads.h"
#include "kernels/figure_maps.h"
#include "kernels/mutate_kernel.h"
#include "kernels/tool_warp_frame.h"
#include "platform/math_consts.h"
#include "tools/mutate_tool.h"

namespace {

using quoril_test::ExpectSameBytesOnAnyThreads;
using quoril_test::ToolCanvas;

TEST(MutateMaps, BandPairsByStrength)
{
    // The expected values are floats widened to double, because the comparison is exact and the
    // double 0.914 is a different number.
    EXPECT_EQ(TMutateBands::ForStrength(1.0).b1, double(0.914f));
    EXPECT_EQ(TMutateBands::ForStrength(1.0).b2, double(0.5188f));
    EXPECT_EQ(TMutateBands::ForStrength(2.0).b1, double(1.218f));
    EXPECT_EQ(TMutateBands::ForStrength(2.0).b2, double(0.348f));
    EXPECT_EQ(TMutateBands::ForStrength(5.0).b1, double(1.524f));
    EXPECT_EQ(TMutateBands::ForStrength(6.0).b2, double(0.22f));
    EXPECT_EQ(TMutateBands::ForStrength(60.0).b1, double(1.566f));
}

TEST(MutateMaps, TheWindingOfThePowerMapSlowsBeyondFive)
{
    // Variant 0 keeps strength plus one, 7 for a strength of 6, while variant 3 gives 5.4 there
    // and the plain 4 for a strength of 3.
    EXPECT_NEAR(MutateWinding(3, 6.0), 5.4, 1e-7);
    EXPECT_EQ(MutateWinding(0, 6.0), 7.0);
    EXPECT_EQ(MutateWinding(3, 3.0), 4.0);
}

TEST(MutateMaps, MoebiusAtItsPoleGivesZero)
{
    // Both start at 1, so the zeros expected at the pole must come from the call.
    double p = 1.0, q = 1.0;
    MutateMoebius(-1.0, 0.0, true, p, q);
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(q, 0.0);
    MutateMoebius(0.5, 0.5, false, p, q);  // D = 0.5: P = 0.5 / 0.5, Q = 1 / 0.5
    EXPECT_DOUBLE_EQ(p, 1.0);
    EXPECT_DOUBLE_EQ(q, 2.0);
}

// Mutate's whole-picture maps without stages, straight from their formulas, one sample a pixel:
// the power-and-tangent map (3), the sphere (4) and the corner quincuncial view (5).
class TReferenceMutate {
public:
    TReferenceMutate(const MutateTool& tool, const TCanvasGeom& g) : t_(tool)
    {
        variant_ = tool.prms.variant;
        // Integer halves: a tile of 150 x 96 gives 75 and 48. The centre uses the same halves, so
        // odd sizes are cut the same way in both.
        rx_ = double(g.tileWidth / 2);
        ry_ = double(g.tileHeight / 2);
        cx_ = double(g.tileLeft + g.tileWidth / 2);
        cy_ = double(g.tileTop + g.tileHeight / 2);
        s_ = tool.strengthD;
        // The sign and size of the strength are used apart; a negative strength also turns the
        // angle the other way.
        sigma_ = s_ < 0.0 ? -1.0 : 1.0;
        a_ = std::fabs(s_);
        theta_ = double(tool.angle) * kDegree * (s_ < 0.0 ? -1.0 : 1.0);
        q1_ = tool.q1;
        q2_ = tool.q2;
        const float size2 = tool.secondSizeF;
        // A second size of 30 gives (200 - 30 - 88) / 40 = 2.05 for the power map and 0.29 * 2 + 1
        // = 1.58 for the others, which never go below 1. The sum is done in float and only then
        // widened.
        zoom_ = variant_ == 3 ? double((200.0f - size2 - 88.0f) / 40.0f)
                              : double(std::max(1.0f, (size2 - 1.0f) / 100.0f * 2.0f + 1.0f));
    }

    // The source of the pixel (x, y); false when it has none.
    bool Source(int32_t px, int32_t py, double& sx, double& sy) const
    {
        // Relative to the centre, with y pointing up; the maps turn it back when they form sy.
        const double x = double(px) - cx_, y = cy_ - double(py);
        switch (variant_) {
        case 3: return PowerTangent(x, y, sx, sy);
        case 4: return Sphere(x, y, sx, sy);
        default: return Corner(x, y, sx, sy);
        }
    }

private:
    // Some of these are float values widened to double, others are full doubles. Exchanging one
    // for the other shifts the sources slightly and can change a blended byte.
    static constexpr double kDegree = double(kDegToRad);
    static constexpr double kTwoPiF = double(kTwoPi);
    static constexpr double kHalfPiF = double(kHalfPi);
    static constexpr double kThreePiF = 9.42477813561494;
    static constexpr double kInvTwoPi = 0.15915493667125702;
    static constexpr double kInvPi = 0.3183098861837907;
    static constexpr double kTwoOverPi = 0.6366197723675814;
    static constexpr double kQuarterPeriod = double(1.3110287f);

    // The angle of (x, y), counted from 0 up to a full turn: (-1, 1) gives -45 + 180 = 135 degrees
    // and (1, -1) gives -45 + 360 = 315. With x = 0 there is no quotient, so the angle is 270 or
    // 90 degrees; the origin gets 90.
    static double Arg(double x, double y)
    {
        if (x == 0.0)
            return y < 0.0 ? double(kThreeHalfPi) : kHalfPiF;
        double t = std::atan(y / x);
        if (x < 0.0)
            t += kPiD;
        else if (y < 0.0)
            t += kTwoPiF;
        return t;
    }

    static bool Trunc(double v, int64_t& out)
    {
        // Written so that a value that is not a number fails as well; converting it, or one beyond
        // the int64_t range, would be undefined. What passes is cut towards zero, so -1.5 becomes
        // -1.
        if (!(std::fabs(v) < 1.0e15))
            return false;
        out = int64_t(v);
        return true;
    }

    bool PowerTangent(double x, double y, double& sx, double& sy) const
    {
        const double u = zoom_ * (x / rx_), v = zoom_ * (y / ry_);
        // Strength plus one is enough here: the strengths 1 and -2 used with this class give 2 and
        // 3, well below where MutateWinding slows down.
        const double e3 = a_ + 1.0;
        // The angle is multiplied by e3 but the radius is raised only to half of it: a strength of
        // 1 doubles the angle and keeps the radius.
        const double rho = std::pow(std::sqrt(u * u + v * v), e3 / 2.0);
        const double psi = Arg(x, y) * e3;
        const double re = rho * std::cos(psi), im = -rho * std::sin(psi);
        const double sr = std::sin(re), cr = std::cos(re), sh = std::sinh(im), ch = std::cosh(im);
        const double n = cr * cr * ch * ch + sr * sr * sh * sh;
        // Where the divisor is 0 the map has a pole; a large number stands in for the quotient and
        // throws the source far off instead of dividing by zero.
        const double w = n > 0.0 ? 1.0 / n : 9999999.0;
        // A first shift of 0 means no scaling, not a division by zero.
        const double h = kPiD * q1_ != 0.0 ? 1.0 / (kPiD * q1_) : 1.0;
        const double u1 = (sr * cr * (ch * ch + sh * sh) * w + kPiD * q2_) * h;
        const double u2 = (sh * ch * (cr * cr - sr * sr) * w + kPiD * q2_) * h;
        // Turned by the angle in units of the half sizes and only then scaled to pixels, so a
        // picture that is not square is turned as if it were.
        const double c = std::cos(theta_), s = std::sin(theta_);
        sx = cx_ + rx_ * (u1 * c + u2 * s);
        sy = cy_ + ry_ * (u2 * c - u1 * s);
        return true;
    }

    bool Sphere(double x, double y, double& sx, double& sy) const
    {
        // The pixel is read as longitude and latitude: at zoom 1 the half width spans half a turn
        // and the half height a quarter.
        const double lambda = x * kPiD / (zoom_ * rx_), mu = y * kHalfPiF / (zoom_ * ry_);
        const double x0 = std::cos(mu) * std::cos(lambda), y0 = std::cos(mu) * std::sin(lambda), z0 = std::sin(mu);
        const double c1 = std::cos(kPiD * q1_), s1 = std::sin(kPiD * q1_);
        const double c2 = std::cos(kPiD * q2_), s2 = std::sin(kPiD * q2_);
        const double c = std::cos(theta_), s = std::sin(theta_);
        // Three turns of the point on the unit sphere, by the second shift, the angle and the
        // first shift. Turns about different axes do not commute, so the order is part of the map.
        const double x1 = c2 * x0 + s2 * z0, z1 = c2 * z0 - s2 * x0;
        const double y2 = c * y0 - s * z1, z2 = c * z1 + s * y0;
        const double x3 = c1 * x1 + s1 * y2, y3 = c1 * y2 - s1 * x1;
        // The absolute value mirrors the picture about longitude pi. At strength 1, longitude 0
        // reads the right edge, pi the left edge and 2 pi the right edge again, so no seam
        // appears.
        sx = (cx_ - rx_) + std::fabs((1.0 - Arg(x3, y3) * kInvPi) * (a_ * 2.0 * rx_));
        sy = cy_ - a_ * ry_ * std::asin(z2) * kTwoOverPi;
        return true;
    }

    bool Corner(double x, double y, double& sx, double& sy) const
    {
        const double k = kQuarterPeriod;
        // The origin lies zoom half sizes to the right of the centre and below it, which is the
        // picture's lower right corner at zoom 1; the plane is then turned by 45 degrees.
        const double x5 = k * s_ * (x / (zoom_ * rx_) - 1.0), y5 = k * s_ * (y / (zoom_ * ry_) + 1.0);
        const double c4 = std::cos(kPiD / 4.0), s4 = std::sin(kPiD / 4.0);
        // These functions come from the tool itself, so this comparison does not check them;
        // JacobiFunctionsKeepTheirIdentities looks at such values on their own.
        const MutateTool::TJacobi j1 = t_.Jacobi(sigma_ * (c4 * x5 - s4 * y5));
        const MutateTool::TJacobi j2 = t_.Jacobi(sigma_ * (s4 * x5 + c4 * y5));
        const double d = j2.cn * j2.cn + 0.5 * j1.sn * j1.sn * j2.sn * j2.sn;
        const double px = -sigma_ * j1.cn * j2.cn / d, py = -sigma_ * j1.sn * j1.dn * j2.sn * j2.dn / d;
        const double rs = px * px + py * py;
        const double lambda = Arg(px, py) + kThreePiF - theta_ - kPiD * q2_;
        // Squared distance to latitude: 0 gives -90 degrees, 1 gives the equator and large values
        // approach 90, before the first shift is added.
        const double mu = std::asin((rs - 1.0) / (rs + 1.0)) + kPiD * q1_;
        int64_t turns, folds;
        const double span = 4.0 * rx_;
        // Fails when the division by d left no finite angle; the pixel then takes the background.
        if (!Trunc(lambda * kInvTwoPi, turns))
            return false;
        // Whole turns are dropped and the rest runs backwards over four half widths: a rest of a
        // quarter turn with a half width of 75 gives 0.75 * 300 = 225.
        const double c = (kTwoPiF - (lambda - kTwoPiF * double(turns))) * span / kTwoPiF + 0.0;
        if (!Trunc(c / span, folds))
            return false;
        // Going on with 225 and a positive strength: (225 - 150) / 2 = 37.5, and 2 * 38.5 = 77
        // columns from the left edge.
        const double fold = (sigma_ / 2.0) * (c - span * double(folds) - 2.0 * rx_);
        sx = (cx_ - rx_) + std::fabs(2.0 * (fold + 1.0));
        const double e = 2.0 * sigma_ * (1.0 - 2.0 * ry_ * kInvPi * mu);
        // A negative strength counts the rows up from the bottom edge, a positive one down from
        // the top.
        sy = s_ < 0.0 ? (cy_ + ry_) - std::fabs(e) : (cy_ - ry_) + std::fabs(e);
        return true;
    }

    // Held by reference for the Jacobi calls, so the tool must outlive this object; the other
    // values are copied once and do not follow later changes.
    const MutateTool& t_;
    int32_t variant_ = 0;
    double rx_ = 1.0, ry_ = 1.0, cx_ = 0.0, cy_ = 0.0, s_ = 1.0, sigma_ = 1.0, a_ = 1.0;
    double theta_ = 0.0, q1_ = 0.0, q2_ = 0.0, zoom_ = 1.0;
};

// The colour of the snapshot at (sx, sy) blended in double precision, or the background where the
// position is far or outside the frame's span.
std::array<uint8_t, 3> ReferenceColour(const TWarpFrame& f, double sx, double sy)
{
    const std::array<uint8_t, 3> background{f.bgBlue, f.bgGreen, f.bgRed};
    // Turned round so that a position that is not a number also takes the background. The limit
    // must come before the conversion to int32_t.
    if (!(std::fabs(sx) <= 1.0e9) || !(std::fabs(sy) <= 1.0e9))
        return background;
    const TDib& src = *f.source;
    // Cutting towards zero lets -0.5 through as column 0 with a weight of -0.5; the clamp below
    // keeps the sum in a byte.
    const int32_t i = int32_t(sx), j = int32_t(sy);
    if (double(i) < double(f.spanLeft) || double(i) > double(f.spanLastX) || double(j) < double(f.spanTop) ||
        double(j) > double(f.spanLastY) || i < 0 || j < 0 || i >= src.width || j >= src.height)
        return background;
    // In the last column or row the pixel stands in for its missing neighbour with weight 0, so
    // nothing is read beyond the edge.
    const bool right = i != f.clipLastX && i + 1 < src.width;
    const bool below = j != f.clipLastY && j + 1 < src.height;
    const double fx = right ? sx - double(i) : 0.0, fy = below ? sy - double(j) : 0.0;
    const uint8_t* p00 = src.Row(j) + int64_t(i) * 3;
    const uint8_t* p10 = right ? p00 + 3 : p00;
    const uint8_t* p01 = below ? src.Row(j + 1) + int64_t(i) * 3 : p00;
    const uint8_t* p11 = right ? p01 + 3 : p01;
    std::array<uint8_t, 3> c{};
    for (int n = 0; n < 3; ++n) {
        const double v = double(p00[n]) * (1.0 - fx) * (1.0 - fy) + double(p10[n]) * fx * (1.0 - fy) +
                         double(p01[n]) * (1.0 - fx) * fy + double(p11[n]) * fx * fy;
        // The sum is cut, not rounded: 100 and 200 at a quarter give 125, and 125.9 would give 125
        // too.
        c[size_t(n)] = uint8_t(std::clamp(int32_t(v), 0, 255));
    }
    return c;
}

class MutateKernel : public ToolCanvas {
protected:
    // A size of 40 reaches 40 pixels to each side of (60, 45): columns 20 to 99 and rows 5 to 84.
    std::unique_ptr<MutateTool> MakeTool(int16_t variant, int16_t strength)
    {
        auto t = std::make_unique<MutateTool>(engine.get(), nullptr, nullptr, MutateTool::kTypeCode);
        TToolPrms& p = t->prms;
        p.x = 60;
        p.y = 45;
        p.size = 40;
        p.size2 = 1;
        p.strength = strength;
        p.variant = variant;
        t->quality = 0;
        t->PrepareStroke();
        return t;
    }
};

TEST_F(MutateKernel, JacobiFunctionsKeepTheirIdentities)
{
    auto t = MakeTool(0, 1);
    MutateTool::TJacobi a, b;
    t->MutateCoefficients(0.0, 0.0, a, b);
    EXPECT_NEAR(a.sn, 0.0, 1e-12);
    EXPECT_NEAR(a.cn, 1.0, 1e-12);
    EXPECT_NEAR(a.dn, 1.0, 1e-12);
    for (double u : {0.3, 1.1, 1.8, 2.5, -0.7, 4.0}) {
        t->MutateCoefficients(u, -u, a, b);
        EXPECT_NEAR(a.sn * a.sn + a.cn * a.cn, 1.0, 1e-9) << u;
        // The identity for the parameter 0.5, the same 0.5 that stands in the divisor of the
        // corner view.
        EXPECT_NEAR(a.dn * a.dn + 0.5 * a.sn * a.sn, 1.0, 1e-9) << u;
        EXPECT_NEAR(b.sn, -a.sn, 1e-9) << u;  // sn is odd, cn even
        EXPECT_NEAR(b.cn, a.cn, 1e-9) << u;
    }
}

TEST_F(MutateKernel, WholePictureModeCentresOnTheTile)
{
    MakeGradient(640, 400);
    auto t = MakeTool(0, 1);
    t->prms.flagA = 1;
    ASSERT_TRUE(t->StrokeTo(60, 45));
    // The middle of the 640 x 400 tile, although the pen is at (60, 45).
    EXPECT_EQ(t->centreX, 320);
    EXPECT_EQ(t->centreY, 200);
    EXPECT_GT(ChangedPixels(), 10000);
}

TEST_F(MutateKernel, QualityByteOnlyAfterTheGuards)
{
    MakeGradient(120, 90);
    auto t = MakeTool(0, 1);
    t->quality = 1;
    // A value no render would write, so that any write shows.
    t->renderedQuality = 7;
    t->ApplyWarp();  // no first step yet
    EXPECT_EQ(t->renderedQuality, 7);

    auto away = MakeTool(0, 1);
    away->prms.x = 2000;
    away->prms.y = 2000;
    away->quality = 1;
    away->PrepareStroke();
    ASSERT_TRUE(away->StrokeTo(2000, 2000));  // the figure lies wholly outside the clip
    // Having nothing to draw still counts as a finished render, unlike the guard above that leaves
    // the 7.
    EXPECT_EQ(away->renderedQuality, 1);
    EXPECT_EQ(ChangedPixels(), 0);
}

TEST_F(MutateKernel, PlainRingsKeepTheCornersOfTheSquare)
{
    MakeGradient(120, 90);
    auto t = MakeTool(0, 2);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    ASSERT_EQ(t->kernelFlags[3], 1);
    for (int c = 0; c < 3; ++c) {
        // 39 pixels off in both directions is a distance of 55, outside the circle of 40 but
        // inside its square.
        EXPECT_EQ(WorkAt(99, 84)[c], SnapAt(99, 84)[c]);  // distance above 40 from the centre
        EXPECT_EQ(WorkAt(21, 6)[c], SnapAt(21, 6)[c]);
    }
    EXPECT_GT(ChangedPixels(), 1000);
}

TEST_F(MutateKernel, EveryStageCombinationStaysInsideThePicture)
{
    MakeGradient(90, 70);
    // 7 variants, 8 flag sets, 3 strengths and 2 wrap settings make 336 renders. Their colours are
    // not compared; each must run to its end and report its quality.
    for (int16_t variant = 0; variant <= 6; ++variant)
        for (int flags = 0; flags < 8; ++flags)
            for (int16_t strength : {-6, 1, 3})
                for (uint8_t wrap : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << variant << " " << flags << " " << strength << " " << int(wrap));
                    auto t = MakeTool(variant, strength);
                    TToolPrms& p = t->prms;
                    p.SetAt<uint8_t>(26, flags & 1);
                    p.byteD = uint8_t((flags >> 1) & 1);
                    p.SetAt<uint8_t>(27, uint8_t((flags >> 2) & 1));
                    p.byteC = 1;
                    p.byteE = uint8_t(strength > 1);
                    p.useCanvasWrap = wrap;
                    p.size2 = strength > 0 ? 1 : 60;
                    p.colourMode = 30;
                    p.SetAt<int8_t>(30, int8_t(strength * 10));
                    p.SetAt<int8_t>(31, -25);
                    t->quality = 1;
                    ASSERT_TRUE(t->StrokeTo(60, 45));
                    EXPECT_EQ(t->renderedQuality, 1);
                }
}

TEST_F(MutateKernel, SameBytesOnAnyNumberOfThreads)
{
    MakeGradient(140, 100);
    for (int16_t variant = 0; variant <= 5; ++variant) {
        SCOPED_TRACE(variant);
        ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            auto t = MakeTool(variant, -2);
            t->prms.SetAt<uint8_t>(26, 1);
            t->prms.As<TMutatePrms>().edgeFade = uint8_t(variant % 2 == 0 ? 1 : 0);  // faded columns and rows
            t->prms.byteD = 1;
            // Odd variants cover the whole picture and even ones the figure, so both kinds of row
            // run are split among the threads.
            t->prms.flagA = variant % 2;
            t->quality = 1;
            EXPECT_TRUE(t->StrokeTo(60, 45));
            return *engine->canvas->work;
        });
        EXPECT_GT(ChangedPixels(), 1000);
    }
}

// Pixels are mapped in groups along a row; a pixel's colour must not depend on where its row's
// run starts or ends.
TEST_F(MutateKernel, APixelDoesNotDependOnWhereItsRowStarts)
{
    MakeGradient(120, 90);
    for (const int16_t variant : {0, 2, 4})
        for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << " quality " << int(quality));
            auto t = MakeTool(variant, 2);
            t->prms.As<TMutatePrms>().edgeFade = uint8_t(quality);  // a fade would hide the square's rim
            t->quality = quality;
            ASSERT_TRUE(t->StrokeTo(60, 45));  // the square [20, 100) x [5, 85)
            EXPECT_GT(ChangedPixels(), 1000);
            const TDib& work = *engine->canvas->work;
            const std::vector<uint8_t> whole(work.pixels, work.pixels + work.ByteSize());
            TCanvasGeom& g = engine->canvas->Geom();
            const int32_t clipLeft = g.clipLeft;
            // The rows end at column 100, so a cut at 21 leaves 79 pixels, one at 96 leaves 4 and
            // one at 99 a single pixel. Each shifts where the groups begin.
            for (const int32_t cut : {21, 23, 27, 28, 33, 96, 99}) {  // down to runs of 4 and 1
                g.clipLeft = cut;
                t->ApplyWarp();
                int64_t differ = 0;
                for (int32_t y = 5; y < 85; ++y)
                    for (int32_t x = g.clipLeft; x < 100; ++x)
                        differ += std::memcmp(WorkAt(x, y), whole.data() + (work.Row(y) - work.pixels) + x * 3, 3) != 0;
                EXPECT_EQ(differ, 0) << "run from " << cut;
            }
            // The canvas is shared with the next round, which needs the full clip for its own
            // whole render.
            g.clipLeft = clipLeft;
        }
}

// A step with the kept first samples of earlier steps gives the bytes of the same step mapped
// anew, whatever the drag changed in between.
TEST_F(MutateKernel, KeptFirstSamplesGiveTheBytesOfAStepMappedAnew)
{
    struct TCase {
        int16_t variant;
        int flags;  // 1 spiral, 2 post-map, 4 elliptic
        bool whole;
        int16_t strength;
    };
    const TCase cases[] = {{0, 0, false, 2}, {0, 1, false, 1},  {0, 2, true, -2}, {1, 0, false, 3},
                           {1, 5, true, 1},  {2, 0, true, 1},   {2, 3, false, -1}, {2, 4, false, 2},
                           {3, 0, true, 2},  {3, 2, false, 1},  {3, 3, true, -1}, {4, 0, false, 1},
                           {4, 2, true, 1},  {4, 7, false, -2}, {5, 0, true, 1},  {5, 6, false, 2}};
    using TChange = std::function<void(MutateTool&)>;
    // The changes add up: each acts on the tool as the earlier ones left it, so the angle step
    // after the post-map runs with that stage switched over. Reordering them tests other
    // transitions.
    const std::pair<const char*, TChange> changes[] = {
        {"centre", [](MutateTool& t) { t.centreX += 7, t.centreY -= 3; }},
        {"angle", [](MutateTool& t) { t.angle = int16_t(t.angle + 25); }},
        {"second shift", [](MutateTool& t) { t.q2 = 0.2; }},
        {"first shift", [](MutateTool& t) { t.q1 = -0.3; }},
        {"centre at the edge", [](MutateTool& t) { t.centreX = 4, t.centreY = 93; }},
        {"second size", [](MutateTool& t) { t.secondSizeF = 40.0f; }},
        {"strength", [](MutateTool& t) { t.strengthD = -t.strengthD; }},
        {"post-map", [](MutateTool& t) { t.kernelFlags[1] = uint8_t(1 - t.kernelFlags[1]); }},
        {"angle after the post-map", [](MutateTool& t) { t.angle = int16_t(t.angle - 40); }},
        {"quality", [](MutateTool& t) { t.quality = 1; }},
        {"back to one sample and the centre", [](MutateTool& t) { t.quality = 0, t.centreX = 70, t.centreY = 50; }},
    };
    MakeGradient(140, 100);
    for (const TCase& c : cases) {
        auto t = MakeTool(c.variant, c.strength);
        TMutatePrms& p = t->prms.As<TMutatePrms>();
        p.spiral = uint8_t(c.flags & 1);
        p.postMap = uint8_t((c.flags >> 1) & 1);
        p.elliptic = uint8_t((c.flags >> 2) & 1);
        p.wholePicture = c.whole ? 1 : 0;
        p.edgeFade = uint8_t(c.variant % 2);
        ASSERT_TRUE(t->StrokeTo(60, 45));
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(testing::Message() << "variant " << c.variant << " flags " << c.flags << " whole " << c.whole
                                            << " strength " << c.strength << ": " << name);
            change(*t);
            // The changes touch only the integer centre; its double copy must follow before the
            // next render.
            t->centreXD = double(t->centreX);
            t->centreYD = double(t->centreY);
            t->ApplyWarp();
            // Without a cache both renders would map anew and the comparison would show nothing.
            ASSERT_NE(t->mapCache, nullptr);
            const std::vector<uint8_t> kept = quoril_test::PixelsOf(*engine->canvas->work);
            // Dropping the cache forces the second render to map every first sample again from the
            // same state.
            t->mapCache.reset();
            t->ApplyWarp();
            EXPECT_EQ(kept, quoril_test::PixelsOf(*engine->canvas->work));
            EXPECT_GT(ChangedPixels(), 500);
        }
    }
}

TEST_F(MutateKernel, KeptFirstSamplesGiveTheSameBytesOnAnyNumberOfThreads)
{
    MakeGradient(160, 120);
    for (const int16_t variant : {0, 3, 4, 5}) {
        SCOPED_TRACE(variant);
        auto t = MakeTool(variant, 1);
        t->prms.flagA = 1;
        ASSERT_TRUE(t->StrokeTo(60, 45));
        ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            // Otherwise the second run would find samples kept by the first, and the mapping step
            // would not be tested on many threads.
            t->mapCache.reset();
            t->angle = 0;
            t->ApplyWarp();  // keeps the first samples
            t->angle = 30;
            t->ApplyWarp();  // finishes them
            return *engine->canvas->work;
        });
    }
}

// Whole-picture drag steps, each over the kept samples of the steps before, against the maps
// written from their formulas.
TEST_F(MutateKernel, WholePictureStepsMatchTheMapsWrittenFromTheirFormulas)
{
    MakeGradient(150, 96);
    const TCanvasGeom& g = engine->canvas->Geom();
    for (const int16_t variant : {3, 4, 5})
        for (const int16_t strength : {1, -2}) {
            auto t = MakeTool(variant, strength);
            t->prms.flagA = 1;
            t->prms.size2 = 30;
            ASSERT_TRUE(t->StrokeTo(60, 45));
            // Angle, then first and second shift. From one step to the next only some of them
            // change, so the kept samples are finished with new values in several ways.
            const std::pair<int16_t, std::array<double, 2>> steps[] = {
                {0, {0.0, 0.0}}, {17, {0.0, 0.0}}, {17, {0.0, 0.25}}, {-40, {-0.35, 0.25}}, {200, {0.6, -0.5}}};
            for (const auto& [angle, shifts] : steps) {
                SCOPED_TRACE(testing::Message() << "variant " << variant << " strength " << strength << " angle "
                                                << angle << " shifts " << shifts[0] << " " << shifts[1]);
                t->angle = angle;
                t->q1 = shifts[0];
                t->q2 = shifts[1];
                t->ApplyWarp();
                TWarpFrame frame;
                ASSERT_TRUE(WarpFrameOf(*t, frame));
                const TReferenceMutate reference(*t, g);
                int64_t differ = 0, sourced = 0;
                for (int32_t y = 0; y < 96; ++y)
                    for (int32_t x = 0; x < 150; ++x) {
                        double sx = 0.0, sy = 0.0;
                        // Stays the background where the map answers no source.
                        std::array<uint8_t, 3> want{frame.bgBlue, frame.bgGreen, frame.bgRed};
                        if (reference.Source(x, y, sx, sy)) {
                            want = ReferenceColour(frame, sx, sy);
                            ++sourced;
                        }
                        differ += std::memcmp(WorkAt(x, y), want.data(), 3) != 0;
                    }
                EXPECT_EQ(differ, 0);
                // More than 7200 pixels must have a source, or the match could be one of plain
                // background.
                EXPECT_GT(sourced, 150 * 96 / 2);
                EXPECT_GT(ChangedPixels(), 1000);
            }
        }
}

// The math library's results pass through the clearing of the vector registers' upper halves
// unchanged: every variant and stage gives the bytes of a processor without AVX.
TEST_F(MutateKernel, ClearingTheUpperHalvesChangesNoByte)
{
    MakeGradient(96, 72);
    // Worker threads would not see the setting made below, so the render has to stay on this
    // thread.
    platform::TRowThreadLimit one(1);  // the setting is the calling thread's
    for (int16_t variant = 0; variant <= 5; ++variant)
        for (int flags = 0; flags < 8; ++flags) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << " flags " << flags);
            std::vector<uint8_t> cleared;
            for (const bool kept : {false, true}) {
                // Lives for one pass of the loop, so the setting ends before the next flag set.
                // The pass without it runs first and fills the bytes to compare with.
                std::optional<mutate_kernel::TUpperHalvesKept> keep;
                if (kept)
                    keep.emplace();
                auto t = MakeTool(variant, variant % 2 == 0 ? 2 : -1);
                TMutatePrms& p = t->prms.As<TMutatePrms>();
                p.spiral = uint8_t(flags & 1);
                p.postMap = uint8_t((flags >> 1) & 1);
                p.elliptic = uint8_t((flags >> 2) & 1);
                p.shifts[2] = 20;
                p.shifts[3] = -30;
                t->quality = 1;
                ASSERT_TRUE(t->StrokeTo(48, 36));
                EXPECT_GT(ChangedPixels(), 1000);
                if (!kept)
                    cleared = quoril_test::PixelsOf(*engine->canvas->work);
                else
                    EXPECT_EQ(quoril_test::PixelsOf(*engine->canvas->work), cleared);
            }
        }
}

TEST_F(MutateKernel, ASnapshotOfAnotherSizeNeverReplacesTheFrame)
{
    MakeGradient(120, 90);
    auto t = MakeTool(2, 1);
    ASSERT_TRUE(t->StrokeTo(60, 45));
    // The work picture stays 120 x 90 while the snapshot is now 50 x 40. Copying it over whole
    // would shrink the frame, so the render must stop first, and the quality of 7 shows that it
    // did.
    engine->canvas->snapshot = std::make_unique<TDib>();
    ASSERT_TRUE(engine->canvas->snapshot->Create(50, 40, 0, 0));
    t->renderedQuality = 7;
    t->ApplyWarp();  // as a quality render would
    EXPECT_EQ(engine->canvas->work->width, 120);
    EXPECT_EQ(engine->canvas->work->height, 90);
    EXPECT_EQ(t->renderedQuality, 7);
}

}  // namespace
