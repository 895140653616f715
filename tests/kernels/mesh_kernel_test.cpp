/*
 * Drives the web tool over small pictures and checks its strokes by their recorded state, by the
 * pixels they change and, for the irregular web, byte by byte against a second implementation.
 * MeshKernel builds a prepared tool, which a test then moves with strokes or sets up by writing
 * its state directly. ReferenceWeb works out the nodes from that same state once the tool has
 * drawn, and RunWarpKernel samples it into a separate picture that starts as the snapshot. Where a
 * render is repeated, the snapshot is first copied back into the work picture, so both renders
 * start alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "../tools/tool_fixture.h"
#include "engine/noise.h"
#include "kernel_threads.h"
#include "kernels/radial_maps.h"
#include "kernels/tool_warp_frame.h"
#include "platform/math_consts.h"
#include "tools/mesh_tool.h"

namespace {

using quoril_test::ToolCanvas;

// ---- The irregular web straight from its formulas ------------------------------------------------

// The web's nodes from the tool's state: ring i (1..rings) at i spacings (at most the radius) and
// spoke j at j turns of 2 pi / spokes, both moved by the turned noise; ring 0 is the centre.
struct ReferenceWeb {
    // The width and order of the float and double steps count here, since the result is compared
    // byte for byte: a step done in the other precision can move a node just enough to change a
    // pixel.
    explicit ReferenceWeb(const MeshTool& t)
    {
        const float width = float(t.meshSize3), density = t.meshStrengthF;
        // Width 4 and density 2 give 4 * (0.5 + 2.2) = 10.8 pixels between rings; the floor of
        // 0.01 keeps the divisions by U below finite.
        U = std::max(0.01f, width * 0.5f * 2.0f * (1.0f / density + 2.2f));
        // A web has at least three ring spacings, so a radius of 0 with U = 10.8 still gives R =
        // 32.4.
        R = std::max(t.floats[1], 3.0f * U);
        const float ringsByThree = float(int32_t(std::min(R / U / 3.0f, 1.0e6f)));
        // Width 4, density 13 and radius 90 give U = 9.108 and R / U / 3 = 3.29, cut to 3, so 3 *
        // 13 * 0.625 = 24.4 makes 24 spokes. Small webs are raised to four. The upper caps act
        // before the conversion, because a float beyond the int32_t range has no defined result.
        spokes = std::max(4, int32_t(std::min(ringsByThree * density * 0.625f, 1.0e6f)));
        // Rounded to the nearest count: 90 / 9.108 = 9.88 gives 10 rings.
        rings = int32_t(std::min(R / U + 0.5f, 1.0e5f));
        sigma = kTwoPi / float(spokes);
        cx = t.brushCx;
        cy = t.brushCy;
        angle = t.floats[0];
        lineWidth = width;
        // The spokes reach the centre where the angle's whole tens of degrees are odd: 0.3 radians
        // is 17.2 degrees, so 1 and joined; 0.05 is 2.9 degrees, so 0 and open. A negative angle
        // works too, as -11 & 1 is 1.
        joined = (int32_t(angle * 180.0f / kPi / 10.0f) & 1) != 0;
        TNoiseState n;
        n.turned = 1;
        n.gradSin = float(std::sin(double(angle)));
        n.gradCos = float(std::cos(double(angle)));
        n.permX = t.meshI;
        n.permY = t.meshJ;
        nodes.resize(size_t(rings) * size_t(spokes) * 2);
        for (int32_t i = 1; i <= rings; ++i)
            for (int32_t j = 0; j < spokes; ++j) {
                // Rounding the ring count up can put the last ring outside the web: ring 10 at
                // 91.08 is pulled back to the radius of 90.
                const float rho = std::min(R, float(i) * U);
                float a = float(j) * sigma;
                if (a > kTwoPi)
                    a -= kTwoPi;
                // Both indices step once per node and wrap from 255 to 0, so a node's noise
                // depends on its place in the sequence. The loops must run ring by ring and,
                // within a ring, spoke by spoke.
                n.permX = n.permX >= 255 ? 0 : n.permX + 1;
                n.permY = n.permY >= 255 ? 0 : n.permY + 1;
                n.x = rho / R + 3.777f;
                n.y = a * (1.0f / kTwoPi) + 4.333f;
                SimplexNoise2D(n);
                // The same noise value moves the node along the ring and outwards, scaled to 0.44
                // of the spacing in each direction. A value of 0.5 with U = 9.108 moves it 2.0
                // pixels outwards.
                const double na = double(a + n.value * 0.44f * sigma);
                const float nr = rho + n.value * 0.44f * U;
                // Angles run counter-clockwise while rows count downwards, so the sine is
                // subtracted; Sample flips dy to match.
                nodes[(size_t(i - 1) * size_t(spokes) + size_t(j)) * 2] = cx + float(std::cos(na)) * nr;
                nodes[(size_t(i - 1) * size_t(spokes) + size_t(j)) * 2 + 1] = cy - float(std::sin(na)) * nr;
            }
        // The tool keeps red, green, blue and TColour takes blue first, hence the falling indices.
        first = {t.colours[2], t.colours[1], t.colours[0]};
        second = {t.colours[5], t.colours[4], t.colours[3]};
    }

    // Ring 0 gives the centre for whatever spoke is asked. Other rings must lie in 1..rings, which
    // the callers check; the spoke may be out of range.
    void Node(int32_t i, int32_t j, float& x, float& y) const
    {
        if (i == 0) {
            x = cx;
            y = cy;
            return;
        }
        // The double remainder also handles negative spokes: with 24 spokes, -1 becomes 23 and 24
        // becomes 0, which closes the ring.
        j = ((j % spokes) + spokes) % spokes;
        x = nodes[(size_t(i - 1) * size_t(spokes) + size_t(j)) * 2];
        y = nodes[(size_t(i - 1) * size_t(spokes) + size_t(j)) * 2 + 1];
    }

    // The squared distance from p to the strand a-b where the foot of the perpendicular lies on it.
    static bool Distance(float px, float py, float ax, float ay, float bx, float by, float& d2)
    {
        const float ex = bx - ax, ey = by - ay;
        const float l2 = ex * ex + ey * ey;
        // Two nodes on the same spot make no strand; the test also turns away a length that is not
        // a number.
        if (!(l2 > 0.0f))
            return false;
        // For the strand (0, 0)-(10, 0) and the point (4, 3), t is 40 / 100 = 0.4 and the squared
        // distance 9. A t outside 0..1 means the foot lies past an end, so strands have no round
        // caps. d2 is written only when the answer is true.
        const float t = ((px - ax) * ex + (py - ay) * ey) / l2;
        if (t < 0.0f || t > 1.0f)
            return false;
        const float dx = px - (ax + t * ex), dy = py - (ay + t * ey);
        d2 = dx * dx + dy * dy;
        return true;
    }

    // A sample: within the radius, the strands from the nine nodes around it (outwards and along
    // the ring) that pass within the line's half-width colour it; the nearest sets the highlight.
    TSample Sample(float sx, float sy) const
    {
        const float dx = sx - cx, dy = cy - sy;
        const float r2 = dx * dx + dy * dy;
        if (r2 > R * R)
            return OwnSample();
        const float r = float(std::sqrt(double(r2)));
        // Lines are thickest at half the radius and thin out towards the centre and the rim: width
        // 4 gives a half-width of 2 at R / 2, and the floor of 1 applies at both ends.
        const float g = std::max(1.0f, (1.0f - std::fabs(r - R * 0.5f) * 2.0f / R) * lineWidth * 0.5f);
        const float g2 = g * g;
        // With U = 9.108 and 24 spokes, a sample at radius 25 and angle 1.0 falls in ring 2, spoke
        // 3. The noise moves nodes out of their regular places, so the neighbours on both sides
        // are tried as well.
        const int32_t ring = int32_t(r / U), spoke = int32_t(PolarAngle(dx, dy) / sigma);
        // Starting above g2 stands for "no strand found"; only distances up to g2 replace it.
        float radial = g2 + 1.0f, across = g2 + 1.0f;
        for (int32_t i = ring - 1; i <= ring + 1; ++i)
            for (int32_t j = spoke - 1; j <= spoke + 1; ++j) {
                float ax, ay, bx, by, d2;
                // An outward strand needs a ring beyond its own, so it stops at rings - 1, and it
                // starts at the centre only in a joined web. Ring -1, tried near the centre, is
                // dropped here and below.
                if (i >= 0 && i < rings && (i > 0 || joined)) {
                    Node(i, j, ax, ay);
                    Node(i + 1, j, bx, by);
                    if (Distance(sx, sy, ax, ay, bx, by, d2) && d2 <= g2)
                        radial = std::min(radial, d2);
                }
                if (i >= 1 && i <= rings) {
                    Node(i, j, ax, ay);
                    Node(i, j + 1, bx, by);
                    if (Distance(sx, sy, ax, ay, bx, by, d2) && d2 <= g2)
                        across = std::min(across, d2);
                }
            }
        const bool onRadial = radial <= g2, onRing = across <= g2;
        if (!onRadial && !onRing)
            return OwnSample();
        // On a single strand the margin runs from g2 in its middle down to 0 at its edge. Where a
        // spoke and a ring strand meet it is fixed, so the crossing is lit evenly whichever is
        // nearer.
        const float margin = onRadial && onRing ? 0.17f * g2 : g2 - (onRadial ? radial : across);
        // The first colour at the centre turns into the second, which is reached in full at R /
        // 1.21, about 0.83 of the radius.
        const float k = std::min(1.0f, r / R * 1.21f), keep = 1.0f - k;
        // The highlight is 0 in the middle and at the edge of a strand and peaks at 55 where the
        // margin is half of g2. A crossing gets sin(0.17 pi) * 55.5, cut to 28.
        const int32_t h = int32_t(float(std::sin(double(margin / g2 * kPi))) * 55.5f);
        TSample s = OwnSample();
        s.kind = TSampleKind::Colour;
        s.colour = {ClampByte(int32_t(float(first.b) * keep + float(second.b) * k) + h),
                    ClampByte(int32_t(float(first.g) * keep + float(second.g) * k) + h),
                    ClampByte(int32_t(float(first.r) * keep + float(second.r) * k) + h)};
        return s;
    }

    // The footprint: the square round the centre that holds the radius, cut to the clip.
    TFootprint Footprint(const TWarpFrame& f) const
    {
        // A radius of 32.4 gives a reach of 33; around column 150 that covers 117 to 183, the end
        // 184 being exclusive.
        const int32_t reach = int32_t(std::min(R + 0.5f, 1.0e6f)) + 1;
        const int32_t x = int32_t(cx), y = int32_t(cy);
        return ClipFootprint({x - reach, x + reach + 1, y - reach, y + reach + 1}, f.clipLeft, f.clipEnd, f.clipTop,
                             f.clipEndY);
    }

    float U = 0.0f, R = 0.0f, sigma = 0.0f, cx = 0.0f, cy = 0.0f, angle = 0.0f, lineWidth = 0.0f;
    int32_t rings = 0, spokes = 0;
    bool joined = false;
    // An x and a y for each node, ring 1 first and the spokes of a ring side by side; the centre
    // is not stored.
    std::vector<float> nodes;
    TColour first, second;
};

class MeshKernel : public ToolCanvas {
protected:
    // The mode travels in size2. PrepareStroke comes last, so that it sees the finished
    // parameters.
    std::unique_ptr<MeshTool> MakeTool(int16_t mode)
    {
        auto t = std::make_unique<MeshTool>(engine.get(), nullptr, nullptr, MeshTool::kTypeCode);
        TToolPrms& p = t->prms;
        p.x = 60;
        p.y = 45;
        p.size = 22;
        p.size2 = mode;
        p.size3 = 4;
        p.strength = 2;
        p.colour = 0x0000FF;
        p.byteC = 0;
        p.byteD = 255;
        p.SetAt<uint8_t>(24, 0);
        t->quality = 0;
        t->PrepareStroke();
        return t;
    }
};

TEST_F(MeshKernel, AWebOfRadius0IsDrawnWithThreeRingSpacings)
{
    MakePicture(120, 90, [](int32_t, int32_t) { return std::tuple<int, int, int>{90, 90, 90}; });
    auto t = MakeTool(0);
    ASSERT_TRUE(t->StrokeTo(62, 45));  // sideways: the radius stays 0
    EXPECT_EQ(t->RunLength(), 0.0f);
    // This mode spaces its rings with 1.6 where the irregular web uses 2.2.
    const float reach = 3.0f * 4.0f * (1.0f / 2.0f + 1.6f);  // 3U = 25.2
    int64_t inside = 0;
    for (int32_t y = 0; y < 90; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            // A pixel whose blue and red are both still the picture's 90 counts as not drawn.
            if (WorkAt(x, y)[0] == 90 && WorkAt(x, y)[2] == 90)
                continue;
            const float d = std::hypot(float(x) - 60.0f, float(y) - 45.0f);
            ASSERT_LE(d, reach + 0.5f) << x << "," << y;
            ++inside;
        }
    EXPECT_GT(inside, 200);
}

TEST_F(MeshKernel, HorizontalDragsTurnTheWebHalfADegreePerPixelUpToAFullTurn)
{
    MakeGradient(120, 90);
    auto t = MakeTool(0);
    t->lastX = 50;
    t->lastY = 45;
    ASSERT_TRUE(t->AdvanceMeshStroke(60, 45));
    EXPECT_NEAR(t->WebAngle(), 0.0872665f, 1e-6f);  // 5 degrees
    // Each direction is dragged far beyond the limit: 100 steps of 100 pixels would be 5000
    // degrees without the stop at one turn.
    for (int i = 0; i < 100; ++i)
        t->AdvanceMeshStroke(t->lastX + 100, 45);
    EXPECT_FLOAT_EQ(t->WebAngle(), 6.2831855f);
    for (int i = 0; i < 200; ++i)
        t->AdvanceMeshStroke(t->lastX - 100, 45);
    EXPECT_FLOAT_EQ(t->WebAngle(), -6.2831855f);
}

TEST_F(MeshKernel, APenUpPointIsRecordedWithPenState2AndStartsANewRun)
{
    MakeGradient(120, 90);
    auto t = MakeTool(2);
    ASSERT_TRUE(t->StrokeTo(70, 45));
    ASSERT_TRUE(t->StrokeTo(80, 45));
    EXPECT_GT(t->RunLength(), 15.0f);
    t->penState = 2;
    EXPECT_FALSE(t->StrokeTo(80, 60));
    ASSERT_NE(t->record, nullptr);
    const TStrokePt& last = t->record->points[t->record->count - 1];
    EXPECT_EQ(uint32_t(last.aux) >> 16, 2u);
    EXPECT_EQ(last.aux & 0xFFFF, 1);  // band modes record 1 in the low half
    EXPECT_EQ(t->penState, 3);
    ASSERT_TRUE(t->StrokeTo(80, 75));
    EXPECT_EQ(t->penState, 1);
    // Only the way from the pen-up point (80, 60) to (80, 75) counts. Carried on, the run would
    // also hold the 20 pixels drawn before.
    EXPECT_FLOAT_EQ(t->RunLength(), 15.0f);  // the run started again
}

TEST_F(MeshKernel, EveryModeDrawsTheSameBytesOnAnyNumberOfThreads)
{
    MakeGradient(160, 120);
    for (int16_t mode : {0, 1, 2, 3, 4, 5}) {
        quoril_test::ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
            // The second render must start from the same picture as the first, not from the first
            // one's web.
            engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
            auto t = MakeTool(mode);
            t->quality = 1;
            EXPECT_TRUE(t->StrokeTo(60, 75));
            EXPECT_TRUE(t->StrokeTo(75, 90));
            EXPECT_TRUE(t->StrokeTo(95, 92));
            return *engine->canvas->work;
        });
        EXPECT_GT(ChangedPixels(), 50) << mode;
    }
}

// The irregular web gives the bytes of its formulas, sample by sample over the whole footprint,
// for webs of several sizes, spoke counts, line widths and turns, cut by the picture's edges and
// by a clip, at both qualities, with one thread and many, also when it replaces a larger web of
// an earlier step.
TEST_F(MeshKernel, TheIrregularWebGivesTheBytesOfItsFormulas)
{
    struct Case {
        float cx, cy, radius, angle;
        int32_t width, density;
        int32_t clipLeft, clipEnd, clipTop, clipEndY;  // 0, 0, 0, 0: the whole picture
    };
    const Case cases[] = {
        {150.0f, 110.0f, 0.0f, 0.05f, 4, 2, 0, 0, 0, 0},       // three ring spacings, four spokes
        {150.0f, 110.0f, 90.0f, 0.3f, 4, 13, 0, 0, 0, 0},      // joined at the centre, many spokes
        {140.0f, 100.0f, 260.0f, -2.0f, 11, 9, 0, 0, 0, 0},    // wider than the picture
        {20.0f, 200.0f, 120.0f, 5.5f, 7, 6, 0, 0, 0, 0},       // cut by the left and bottom edges
        {280.0f, 15.0f, 70.0f, 1.0f, 2, 13, 0, 0, 0, 0},       // thin lines at the top right corner
        {160.0f, 120.0f, 140.0f, 2.2f, 6, 10, 37, 251, 29, 203},  // cut by a clip
        {0.0f, 0.0f, 400.0f, -6.2f, 9, 13, 0, 0, 0, 0},        // centred on the corner
    };
    MakeGradient(300, 230);
    TCanvasGeom& geom = engine->canvas->Geom();
    const int32_t clip[4] = {geom.clipLeft, geom.clipEndX, geom.clipTop, geom.clipEndY};
    // The last column and row are stored beside the exclusive ends and must stay one below them.
    auto setClip = [&](int32_t left, int32_t end, int32_t top, int32_t endY) {
        geom.clipLeft = left;
        geom.clipEndX = end;
        geom.clipLastX = end - 1;
        geom.clipTop = top;
        geom.clipEndY = endY;
        geom.clipLastY = endY - 1;
    };
    for (const Case& c : cases)
        for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(testing::Message() << "centre " << c.cx << "," << c.cy << " radius " << c.radius
                                            << " quality " << int(quality));
            if (c.clipEnd > 0)
                setClip(c.clipLeft, c.clipEnd, c.clipTop, c.clipEndY);
            else
                setClip(clip[0], clip[1], clip[2], clip[3]);
            // Writes the web's state directly, since no short stroke reaches these radii and
            // angles.
            auto place = [&](MeshTool& t, float cx, float cy, float radius, float angle) {
                t.brushCx = cx;
                t.brushCy = cy;
                t.floats[0] = angle;
                t.floats[1] = radius;
                t.meshSize3 = c.width;
                t.meshStrengthF = float(c.density);
                t.quality = quality;
                const uint8_t colours[6] = {10, 200, 60, 250, 30, 120};
                std::copy(colours, colours + 6, t.colours);
            };
            // Declared outside the lambda because the reference reads the tool of the last render.
            std::unique_ptr<MeshTool> tool;
            quoril_test::ExpectSameBytesOnAnyThreads([&]() -> const TDib& {
                engine->canvas->work->CopyFrom(*engine->canvas->snapshot);
                tool = MakeTool(1);
                // A larger web of an earlier step first: the step puts back what that one drew.
                place(*tool, 150.0f, 115.0f, 200.0f, 0.7f);
                tool->DrawMeshIrregularWeb();
                place(*tool, c.cx, c.cy, c.radius, c.angle);
                tool->DrawMeshIrregularWeb();
                return *engine->canvas->work;
            });
            // Built after the drawing, so the comparison also relies on the tool leaving its noise
            // indices meshI and meshJ as the drawing found them.
            const ReferenceWeb web(*tool);
            TWarpFrame f;
            ASSERT_TRUE(WarpFrameOf(*tool, f));
            TDib expected;
            ASSERT_TRUE(expected.CopyFrom(*engine->canvas->snapshot));
            // The frame is the tool's own except for its target, so the reference is drawn over a
            // fresh snapshot and the work picture stays as the tool left it.
            f.target = &expected;
            RunWarpKernel(f, web.Footprint(f), quality != 0, [&](float sx, float sy) { return web.Sample(sx, sy); });
            const TDib& work = *engine->canvas->work;
            int64_t differ = 0, drawn = 0;
            for (int32_t y = 0; y < work.height; ++y)
                for (int32_t x = 0; x < work.width; ++x) {
                    // The whole picture is compared, not just the footprint, so remains of the
                    // larger first web would be counted too.
                    differ += std::memcmp(work.Row(y) + x * 3, expected.Row(y) + x * 3, 3) != 0;
                    drawn += std::memcmp(expected.Row(y) + x * 3, SnapAt(x, y), 3) != 0;
                }
            EXPECT_EQ(differ, 0);
            // Two untouched pictures would also agree; this demands that the case really draws a
            // web.
            EXPECT_GT(drawn, 100);
        }
    setClip(clip[0], clip[1], clip[2], clip[3]);
}

}  // namespace
