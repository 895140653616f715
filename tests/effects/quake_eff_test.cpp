// The Quake effect: its preset patterns, the ageing and drift of the bumps, the slope
// displacement, the repeat of whole-picture bumps and the guards on stored fields.
#include "effects/quake_eff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <memory>
#include <vector>

#include "effect_fixture.h"
#include "effects/quo_eff.h"
#include "engine/class_blocks.h"
#include "platform/message.h"
#include "platform/parallel_rows.h"

namespace {

using effect_test::EffectFixture;
using effect_test::SamePixels;

// Places bumps by hand or through a preset, steps or renders them, and compares the work frame
// with the snapshot, with another render, or with heights computed here from the formulas.
// BeginRun comes before Place, whose PlaceStep derives the stored event's strength, phase and
// sizes. RenderFrame, RenderFine and AnimateStep then draw from those records, so a test can
// damage or silence a bump by rewriting its record between calls. Several effects draw into the
// same work frame, which is why it is set back to the snapshot before a comparison that must not
// see earlier drawing.
constexpr int kW = 64;
constexpr int kH = 48;

// Gives the tests a frame of 64 x 48, small enough to check pixel by pixel. Tests that need a
// picture inside a larger frame call MakeFrame again before they create an effect.
class QuakeTest : public EffectFixture {
protected:
    void SetUp() override
    {
        MakeFrame(kW, kH);
    }

    // Returns an effect with no run and a field of its own, but every effect made here draws into
    // the fixture's one work frame.
    std::unique_ptr<QuakeEff> NewQuake() { return std::make_unique<QuakeEff>(&engine, nullptr, nullptr); }

    // Places an event of the given shape directly, bypassing the parameter draws.
    static void Place(QuakeEff& quake, int x, int y, int shape, int width, float height, int amp,
                      bool local, char kind = 'd')
    {
        // Zeroed first, so the drift and the fields not set below start at 0. A test that wants a
        // moving bump has to write the drift into the stored record afterwards.
        TQuakeEvent e{};
        e.kind = kind;
        e.x = int16_t(x);
        e.y = int16_t(y);
        e.shape = int16_t(shape);
        e.width = int16_t(width);
        e.drawnHeight = height;
        e.amplitude = int16_t(amp);
        // Gives a phaseStep of -0.3 in the stored event, the value the ageing test counts with.
        e.phaseSpeed = 30.0f;
        e.localFlag = local ? 1.0f : 0.0f;
        StoreEvent(quake.Event, e);
        quake.PlaceStep();
    }

    // Returns a copy by value; a change to it reaches the run only through StoreEvent.
    static TQuakeEvent EventOf(const QuakeEff& quake, int i) { return EventAs<TQuakeEvent>(quake.Run->events[i]); }
};

// The cells are an eighth of the frame in from its sides and a quarter apart: sx is 8 and sy is 6.
// Odd rows run left to right at x = 8, 24, 40, 56; even rows run back at 55, 39, 23, 7. The rows
// lie at y = 6, 18, 30 and 42, and an event follows every 22 frames.
TEST_F(QuakeTest, GridPatternPlacesSixteenEventsPerGridInSerpentineOrder)
{
    auto quake = NewQuake();
    quake->ChoosePreset(2, false, 0, 0, 0);
    ASSERT_NE(quake->Run, nullptr);
    // Moves the end of the run far out, because the seventeenth event is due only after 16
    // intervals of 22 frames and the loop requires every StepRun before it to report that the run
    // goes on.
    quake->EndFrame = 30000;
    while (quake->Run->count < 17)
        ASSERT_FALSE(quake->StepRun());
    const int sx = kW / 8;
    const int sy = kH / 8;
    for (int i = 0; i < 16; ++i) {
        const int row = i / 4 + 1;
        const int col = i % 4;
        const int step = (2 * col + 1) * sx;
        const TQuakeEvent e = EventOf(*quake, i);
        EXPECT_EQ(e.x, row % 2 ? step : kW - 1 - step) << i;
        EXPECT_EQ(e.y, (2 * row - 1) * sy) << i;
        EXPECT_EQ(e.width, kW / 4) << i;
        EXPECT_EQ(e.localFlag, 0.0f) << i;
        EXPECT_EQ(e.startFrame, 22 * i) << i;
    }
    // The seventeenth event starts a new grid at its first cell.
    EXPECT_EQ(EventOf(*quake, 16).x, sx);
    EXPECT_EQ(EventOf(*quake, 16).y, sy);
    // The row counts from 1 and the column from 0, so after the first cell of the new grid the
    // next one is row 1, column 1.
    EXPECT_EQ(quake->GridRow, 1);
    EXPECT_EQ(quake->GridCol, 1);
}

// The cone starts at 100 x 20 / 4 = 500 with phase 1. The first step leaves it alone; the second
// multiplies the strength by Factor and adds -0.3 to the phase, giving 0.7. The height drawn,
// currentAmp, is the product of the two.
TEST_F(QuakeTest, PlacedEventStartsAtFullStrengthAndAgesFromTheNextFrame)
{
    auto quake = NewQuake();
    quake->BeginRun(true);
    Place(*quake, 30, 20, 2, 20, 20.0f, 100, true);
    // strength = amplitude x width x 1/4 for the cone
    EXPECT_FLOAT_EQ(EventOf(*quake, 0).strength, 100.0f * 20.0f * 0.25f);
    EXPECT_FLOAT_EQ(EventOf(*quake, 0).phase, 1.0f);
    EXPECT_FLOAT_EQ(EventOf(*quake, 0).phaseStep, -0.3f);
    EXPECT_FALSE(quake->AnimateStep());
    EXPECT_FLOAT_EQ(EventOf(*quake, 0).strength, 500.0f);  // placed at this frame: not aged
    EXPECT_FALSE(quake->AnimateStep());
    EXPECT_FLOAT_EQ(EventOf(*quake, 0).strength, 500.0f * quake->Factor);
    EXPECT_FLOAT_EQ(EventOf(*quake, 0).phase, 0.7f);
    EXPECT_FLOAT_EQ(EventOf(*quake, 0).currentAmp, 500.0f * quake->Factor * 0.7f);
}

// A strength just under 2 is set to exactly 0 and nothing is left alive, so AnimateStep returns
// true, keeps the frame counter where it was and leaves the picture as the snapshot.
TEST_F(QuakeTest, StrengthBelowTwoKillsTheEventAndStopsTheFrameCounter)
{
    auto quake = NewQuake();
    quake->BeginRun(true);
    Place(*quake, 30, 20, 0, 20, 20.0f, 100, true);
    quake->Run->events[0].Strength = 1.99f;
    const int16_t frame = quake->Prms.Frame;
    EXPECT_TRUE(quake->AnimateStep());
    EXPECT_EQ(quake->Run->events[0].Strength, 0.0f);
    EXPECT_EQ(quake->Prms.Frame, frame);
    EXPECT_TRUE(SamePixels(work(), snapshot()));
}

// The first step does not move the new bump. In the second, x goes from 2 to -3 and is held at 0,
// y from 45 to 49 and is held at 47, and both drifts change sign so that the next step leads back
// inside.
TEST_F(QuakeTest, DriftBouncesAtTheClipRectangle)
{
    auto quake = NewQuake();
    quake->BeginRun(true);
    Place(*quake, 2, kH - 3, 0, 10, 10.0f, 100, true);
    TQuakeEvent e = EventOf(*quake, 0);
    e.driftXF = -5.0f;
    e.driftYF = 4.0f;
    // Written into the record after placing, since Place leaves the drift at 0.
    StoreEvent(quake->Run->events[0], e);
    quake->AnimateStep();
    quake->AnimateStep();
    e = EventOf(*quake, 0);
    EXPECT_EQ(e.curX, 0);
    EXPECT_EQ(e.curY, kH - 1);
    EXPECT_EQ(e.driftXF, 5.0f);
    EXPECT_EQ(e.driftYF, -4.0f);
}

TEST_F(QuakeTest, FlatFieldAndEqualNeighboursLeaveThePictureAlone)
{
    auto quake = NewQuake();
    quake->BeginRun(true);
    Place(*quake, 30, 20, 0, 20, 20.0f, 100, true);
    // The strength keeps its placed value, so the bump still counts as live. All its heights are
    // 0, neighbouring cells are equal, and both renders have to take every pixel from its own
    // place.
    quake->Run->events[0].SetAt<float>(52, 0.0f);  // a live bump at the zero of its swing
    quake->RenderFrame();
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    quake->RenderFine();
    EXPECT_TRUE(SamePixels(work(), snapshot()));
}

TEST_F(QuakeTest, LocalBumpTouchesOnlyItsBoxAndWholePictureBumpCoversTheFrame)
{
    for (const int shape : {0, 1, 2}) {
        auto quake = NewQuake();
        quake->BeginRun(true);
        // Half of 16 x 12 puts the box at columns 24 to 39 and rows 18 to 29. A pixel's slope is
        // taken against its right and lower neighbours, so column 23 and row 17 may change as
        // well, but nothing past column 39 or row 29.
        Place(*quake, 32, 24, shape, 16, 12.0f, 400, true);
        quake->RenderFrame();
        int changed = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) == 0)
                    continue;
                ++changed;
                // The box is x - 8 .. x + 7 by y - 6 .. y + 5; its slopes reach one cell before it.
                EXPECT_TRUE(x >= 32 - 9 && x <= 32 + 7 && y >= 24 - 7 && y <= 24 + 5)
                    << "shape " << shape << " at " << x << "," << y;
            }
        EXPECT_GT(changed, 10) << shape;
        quake->ReleaseBuffers();

        work().CopyFrom(snapshot());
        auto whole = NewQuake();
        whole->BeginRun(true);
        Place(*whole, 32, 24, shape, 16, 12.0f, 400, false);
        whole->RenderFrame();
        // Repeats reach the corners far outside the box.
        bool corner = false;
        // The bump's own box starts at column 24 and row 18, so a change within the first eight
        // rows and columns can only come from a repeat.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                corner = corner || std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) != 0;
        EXPECT_TRUE(corner) << shape;
        whole->ReleaseBuffers();
        work().CopyFrom(snapshot());
    }
}

// A whole-picture bump whose repeat width was damaged to 0 or below still repeats (by one
// column at the least) instead of stepping by nothing, and the frame changes.
TEST_F(QuakeTest, WholePictureRepeatWidthOfZeroStillDraws)
{
    for (const int16_t damaged : {int16_t(0), int16_t(-5)}) {
        SCOPED_TRACE(damaged);
        work().CopyFrom(snapshot());
        auto quake = NewQuake();
        quake->BeginRun(true);
        Place(*quake, 20, 20, 0, 0, 12.0f, 400, false);
        // A width of 0 is raised to 2 when the box size is derived. The raw width stays in the
        // event as the repeat distance, and that is the field damaged next.
        EXPECT_EQ(EventOf(*quake, 0).widthF, 2.0f);
        TQuakeEvent e = EventOf(*quake, 0);
        e.width = damaged;
        StoreEvent(quake->Run->events[0], e);
        quake->RenderFrame();
        EXPECT_FALSE(SamePixels(work(), snapshot()));
        // Far from the bump's own box, the repeats still reach the corners.
        bool corner = false;
        // The last four rows and columns lie some 40 columns and 24 rows from the bump at (20,
        // 20), whose box is only two columns wide.
        for (int y = kH - 4; y < kH; ++y)
            for (int x = kW - 4; x < kW; ++x)
                corner = corner || std::memcmp(work().Row(y) + 3 * x, snapshot().Row(y) + 3 * x, 3) != 0;
        EXPECT_TRUE(corner);
        quake->ReleaseBuffers();
    }
}

// The height field of one bump straight from its formulas: the cone, the bell and the cosine
// bump, and the repeats of a whole-picture bump with alternating signs.
std::vector<int64_t> BumpField(const TQuakeEvent& e, int w, int h)
{
    // Row by row, w cells to a row. Contributions are added up in signed 64-bit integers, as
    // repeats may overlap and cancel.
    std::vector<int64_t> field(size_t(w) * size_t(h), 0);
    const double a = e.currentAmp;
    const double widthF = e.widthF, heightF = e.height;
    const double hx = widthF / 2.0, hy = heightF / 2.0;
    // Halves round up: a width of 3 gives hx = 1.5 and rx = 2.
    const int rx = int(std::floor(hx + 0.5)), ry = int(std::floor(hy + 0.5));
    // An event of kind 'p' is local whatever its flag says; other kinds repeat unless the flag is
    // set.
    const bool whole = e.kind != 'p' && e.localFlag < 0.5f;
    const double pi = std::numbers::pi;
    // The box is one cell shorter below and to the right of the centre: height 12 covers -6 to +5.
    for (int row = e.curY - ry; row <= e.curY + ry - 1; ++row)
        for (int col = e.curX - rx; col <= e.curX + rx - 1; ++col) {
            const double dx = std::abs(col - e.curX), dy = std::abs(row - e.curY);
            // Drops cells that the rounding above took in beyond the true half size. With width 3
            // the offsets run from -2 to 1, and -2 lies outside 1.5.
            if (dx > hx || dy > hy)
                continue;
            const double rho = std::sqrt(dx * dx + dy * dy);
            double v = 0.0;
            if (e.shape == 2) {  // the rectangular cone
                // t is the distance from the centre to the rectangle's border along the line
                // through this cell. With hx = 8, hy = 6 and offsets 3 and 4 that line leaves
                // through the horizontal side, so t = 5 x 6 / 4 = 7.5. The height is then a x (2.5
                // / 7.5) squared, or a / 9. A row offset of 0 is taken apart to avoid dividing by
                // it; a column offset of 0 always takes the first quotient, which does not use dx
                // as divisor.
                double t = 0.0;
                if (dy == 0.0)
                    t = hx;
                else
                    t = hx / hy > dx / dy ? rho * hy / dy : rho * hx / dx;
                const double r = dy == 0.0 ? dx : rho;
                // Falls from a at the centre, where r is 0, to 0 on the border, where r equals t.
                v = a * ((t - r) / t) * ((t - r) / t);
            } else if (e.shape == 1) {  // the elliptic bell
                const bool widthMajor = hx >= hy;
                const double major = std::max(hx, hy), minor = std::min(hx, hy);
                const double ecc = std::sqrt(major * major - minor * minor) / major;
                // Comes to the squared ratio of the half axes, minor to major: 8 and 6 give 36 /
                // 64 = 0.5625.
                const double k = 1.0 - ecc * ecc;
                // The angle of the cell seen from the centre. Straight above or below, the
                // quotient would divide by 0, so the right angle is given directly.
                const double u = dx == 0.0 ? pi / 2.0 : std::atan(dy / dx);
                const double c = std::cos(u), s = std::sin(u);
                // Stretches the minor direction until the ellipse becomes a circle with the major
                // half axis as radius. With half axes 8 and 6, the cell at offsets 0 and 6 gets 6
                // / 0.75 = 8, which is the rim.
                const double radius = widthMajor ? rho * std::sqrt(k * c * c + s * s) / std::sqrt(k)
                                                 : rho * std::sqrt(k * s * s + c * c) / std::sqrt(k);
                // Scaled so that the cosine reaches 0 at the major half axis: the width or height
                // used here is twice that axis, which makes the argument there half of pi.
                const double kx = pi / (widthMajor ? widthF : heightF);
                v = radius < major ? a * std::cos(kx * radius) * std::cos(kx * radius) : 0.0;
            } else {  // the cosine bump
                // A local bump squares the product, so its centre stands at +a and it flattens out
                // towards the box edge. A whole-picture bump keeps the first power and is -a at
                // the centre; since a cosine changes sign after one box width, the alternating
                // repeats carry it on as one continuous wave.
                const double c = -std::cos(pi / heightF * dy) * std::cos(pi / widthF * dx);
                v = whole ? a * c : a * c * c;
            }
            // The cast cuts towards zero, so adding a half with the value's sign rounds halves
            // away from zero: 2.5 becomes 3 and -2.5 becomes -3.
            const int64_t rounded = int64_t(v < 0.0 ? v - 0.5 : v + 0.5);
            if (!whole) {
                if (col >= 0 && col < w && row >= 0 && row < h)
                    field[size_t(row) * size_t(w) + size_t(col)] += rounded;
                continue;
            }
            const int periodX = e.width, periodY = int(heightF);
            // Goes far more periods out than the frame needs and skips the cells that fall
            // outside, which keeps the range free of any rounding argument.
            for (int j = -w; j <= w; ++j)
                for (int i = -h; i <= h; ++i) {
                    const int64_t c = col + int64_t(j) * periodX, r = row + int64_t(i) * periodY;
                    if (c < 0 || c >= w || r < 0 || r >= h)
                        continue;
                    // Signs alternate like a chessboard over the repeats. An odd negative sum
                    // leaves -1, not 1, as remainder, so the test is against 0.
                    const int64_t sign = ((j + i) % 2 == 0) ? 1 : -1;
                    field[size_t(r) * size_t(w) + size_t(c)] += sign * rounded;
                }
        }
    return field;
}

// The frame render moves each pixel by the field's slope shifted right by 3; with blue and
// green counting the column and row, the colour tells where every pixel was taken from.
TEST_F(QuakeTest, BumpShapesAndRepeatsMoveThePixelsTheirFormulasGive)
{
    // The largest values, 63 x 4 = 252 and 47 x 5 = 235, still fit a byte, so dividing by 4 and 5
    // gives the source column and row back without ambiguity.
    effect_test::FillRamp(snapshot(), 4, 5);
    struct Case {
        int shape;
        int width;
        float height;
        bool local;
    };
    for (const Case c : {Case{0, 16, 12.0f, true}, Case{1, 16, 12.0f, true}, Case{1, 12, 20.0f, true},
                         Case{2, 16, 12.0f, true}, Case{0, 16, 12.0f, false}, Case{1, 16, 12.0f, false},
                         Case{2, 14, 10.0f, false}}) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " " << c.width << " x " << c.height
                                        << (c.local ? " local" : " whole picture"));
        work().CopyFrom(snapshot());
        auto quake = NewQuake();
        quake->BeginRun(true);
        // With both edge options off the sources are expected to stop at the frame's border, which
        // the clamps below reproduce.
        quake->EdgeX = quake->EdgeY = false;
        Place(*quake, 30, 22, c.shape, c.width, c.height, 400, c.local);
        quake->RenderFrame();
        // Read after placing, because the formulas work on the derived amplitude and sizes in the
        // stored event.
        const std::vector<int64_t> field = BumpField(EventOf(*quake, 0), kW, kH);
        auto at = [&](int x, int y) { return field[size_t(y) * kW + size_t(x)]; };
        int exact = 0, moved = 0, far = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int64_t here = at(x, y);
                // The last column and row have no further neighbour and are compared with
                // themselves, so their slope in that direction is 0.
                const int64_t right = at(std::min(x + 1, kW - 1), y), below = at(x, std::min(y + 1, kH - 1));
                // The shift rounds down, not towards zero: a drop of 20 to the right takes the
                // pixel two columns from the left, a rise of 20 gives -3 and takes it three
                // columns from the right.
                const int sx = std::clamp(int(x - ((here - right) >> 3)), 0, kW - 1);
                const int sy = std::clamp(int(y - ((here - below) >> 3)), 0, kH - 1);
                const uint8_t* got = work().Row(y) + 3 * x;
                const int gotX = got[0] / 4, gotY = got[1] / 5;
                exact += gotX == sx && gotY == sy ? 1 : 0;
                moved += sx != x || sy != y ? 1 : 0;
                // A contribution rounded the other way moves a slope by at most a pixel.
                far += std::abs(gotX - sx) > 1 || std::abs(gotY - sy) > 1 ? 1 : 0;
            }
        EXPECT_EQ(far, 0);
        // Of the 3072 pixels at least 3041 must match exactly; the rest may be one pixel off
        // through rounding.
        EXPECT_GE(exact, kW * kH * 99 / 100);
        EXPECT_GT(moved, c.local ? 30 : 600);
        quake->ReleaseBuffers();
    }
}

TEST_F(QuakeTest, StoredFieldsThatAreNoNumbersPlaceNothingAndHugeOnesAreClamped)
{
    auto quake = NewQuake();
    quake->BeginRun(true);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Neither a height that is no number nor, below, an infinite phase speed may add a record, so
    // the count stays 0.
    Place(*quake, 20, 20, 0, 40, nan, 400, false);
    TQuakeEvent e{};
    e.kind = 'd';
    e.drawnHeight = 30.0f;
    e.phaseSpeed = inf;
    e.width = 20;
    StoreEvent(quake->Event, e);
    quake->PlaceStep();
    EXPECT_EQ(quake->Run->count, 0);

    Place(*quake, 20, 20, 1, 32767, 3.0e38f, 32767, false);
    ASSERT_EQ(quake->Run->count, 1);
    // Both sizes are limited by twice the frame's width, 128, the height included.
    EXPECT_EQ(EventOf(*quake, 0).height, 2.0f * kW);
    EXPECT_EQ(EventOf(*quake, 0).widthF, 2.0f * kW);
    // A replayed record whose derived fields are damaged draws what it can.
    TQuakeEvent bad = EventOf(*quake, 0);
    // The renders from here on have no expected picture; they have to get through an infinite or
    // huge amplitude and impossible box sizes without failing.
    bad.currentAmp = inf;
    StoreEvent(quake->Run->events[0], bad);
    quake->RenderFrame();
    bad.currentAmp = 3.0e38f;
    bad.widthF = nan;
    StoreEvent(quake->Run->events[0], bad);
    quake->RenderFine();
    bad.widthF = 1.0e30f;
    bad.height = -1.0e30f;
    StoreEvent(quake->Run->events[0], bad);
    quake->RenderFrame();
    quake->RenderFine();
}

// The field is kept from frame to frame: a frame after a busier one must be the frame a new
// effect draws from the remaining event alone, whether that event is local or covers the picture.
TEST_F(QuakeTest, FrameAfterABusierOneOwesItNothing)
{
    MakeFrame(kW, kH, 5, 4, 50, 38, 0);
    // Events 0 and 2 cover the whole picture, 1 and 3 are local. The kept indices 0, 1 and 3 thus
    // leave one of the first sort and two of the second.
    auto placeAll = [](QuakeEff& quake) {
        Place(quake, 20, 15, 0, 18, 14.0f, 300, false);
        Place(quake, 40, 30, 1, 30, 22.0f, -500, true);
        Place(quake, 10, 40, 2, 24, 31.0f, 700, false, 'd');
        Place(quake, 50, 5, 0, 12, 40.0f, 600, true);
    };
    for (const bool fine : {false, true}) {
        for (const int kept : {0, 1, 3}) {
            SCOPED_TRACE(::testing::Message() << (fine ? "fine" : "whole pixels") << ", event " << kept << " left");
            auto render = [fine](QuakeEff& quake) {
                if (fine)
                    quake.RenderFine();
                else
                    quake.RenderFrame();
            };
            work().CopyFrom(snapshot());
            auto alone = NewQuake();
            alone->BeginRun(true);
            placeAll(*alone);
            for (int i = 0; i < 4; ++i) {
                if (i != kept) {
                    TQuakeEvent e = EventOf(*alone, i);
                    // A strength of 0 takes the event out of the render while its record keeps its
                    // place, so the indices stay valid.
                    e.strength = 0.0f;
                    StoreEvent(alone->Run->events[i], e);
                }
            }
            render(*alone);
            TDib expected;
            expected.CopyFrom(work());
            EXPECT_FALSE(SamePixels(expected, snapshot()));

            work().CopyFrom(snapshot());
            auto quake = NewQuake();
            quake->BeginRun(true);
            placeAll(*quake);
            // Fills this effect's field with all four bumps before three of them are silenced.
            render(*quake);
            for (int i = 0; i < 4; ++i) {
                if (i != kept) {
                    TQuakeEvent e = EventOf(*quake, i);
                    e.strength = 0.0f;
                    StoreEvent(quake->Run->events[i], e);
                }
            }
            // Clears the frame but not the effect's field, so a difference from the expected frame
            // can only come from heights left over in the field.
            work().CopyFrom(snapshot());
            render(*quake);
            EXPECT_TRUE(SamePixels(work(), expected));
        }
    }
}

TEST_F(QuakeTest, OneAndManyThreadsGiveTheSameBytes)
{
    MakeFrame(kW, kH, 5, 4, 50, 38, 0);
    for (const bool fine : {false, true}) {
        TDib frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            // Declared inside the pass, so that it is in force for the whole of that pass's
            // render.
            platform::TRowThreadLimit limit(pass == 0 ? 1 : 8);
            work().CopyFrom(snapshot());
            auto quake = NewQuake();
            quake->BeginRun(true);
            Place(*quake, 20, 15, 0, 18, 14.0f, 300, false);
            Place(*quake, 40, 30, 1, 30, 22.0f, -500, true);
            Place(*quake, 10, 40, 2, 24, 31.0f, 700, false, 'd');
            Place(*quake, 50, 5, 1, 12, 40.0f, 600, false);
            if (fine)
                quake->RenderFine();
            else
                quake->RenderFrame();
            frames[pass].CopyFrom(work());
            // Without this, two passes that drew nothing would count as agreement.
            EXPECT_FALSE(SamePixels(work(), snapshot()));
        }
        EXPECT_TRUE(SamePixels(frames[0], frames[1])) << "fine " << fine;
    }
}

// A whole-picture bump shares its row patterns between rows a repeat height apart (negated in
// odd periods). Rendered that way and with every row gathered on its own, the frames must agree:
// repeats shorter and taller than the frame, periods wider than a row, boxes past the edges,
// both signs, each shape, and bumps stacked on one another.
TEST_F(QuakeTest, SharedRowPatternsGiveTheBytesOfRowsGatheredOneByOne)
{
    MakeFrame(kW, kH, 5, 4, 50, 38, 0);
    struct TCase {
        const char* name;
        int x, y, shape, width;
        float height;
        int amp;
    };
    const TCase cases[] = {
        {"short cones", 20, 15, 2, 18, 7.0f, 700},
        {"short bells, negative", 33, 30, 1, 10, 9.0f, -650},
        {"cosines a third of the frame", 12, 40, 0, 22, 16.0f, 500},
        {"period wider than the row", 30, 10, 0, 50, 11.0f, 600},
        {"box above and left of the frame", 2, 1, 2, 20, 12.0f, 800},
        {"box below and right of the frame", 62, 46, 1, 18, 10.0f, 900},
        {"taller than the frame", 25, 20, 0, 16, 60.0f, 700},
        {"odd one-cell repeat", 40, 20, 2, 3, 3.0f, 900},
    };
    // Draws the given bumps with a fresh effect and returns a copy of the frame, as the next call
    // overwrites the work frame. A maxCells of 0 leaves no room for shared patterns and so forces
    // row by row gathering; 1 << 24 leaves ample room for sharing.
    auto render = [&](const std::vector<const TCase*>& placed, int64_t maxCells, int threads) {
        auto frame = std::make_unique<TDib>();
        platform::TRowThreadLimit limit(threads);
        work().CopyFrom(snapshot());
        auto quake = NewQuake();
        // Set before the first render, so both frames are built under the same limit.
        quake->MaxPatternCells = maxCells;
        quake->BeginRun(true);
        for (const TCase* c : placed)
            Place(*quake, c->x, c->y, c->shape, c->width, c->height, c->amp, false);
        // Two frames: the second builds over the field the first left.
        quake->RenderFrame();
        quake->AnimateStep();
        frame->CopyFrom(work());
        return frame;
    };
    std::vector<const TCase*> all;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the address of the array's element, which lives to the end of the test, for the
        // stacked run after the loop.
        all.push_back(&c);
        const auto rowByRow = render({&c}, 0, 1);
        EXPECT_FALSE(SamePixels(*rowByRow, snapshot()));
        EXPECT_TRUE(SamePixels(*render({&c}, int64_t(1) << 24, 1), *rowByRow));
        EXPECT_TRUE(SamePixels(*render({&c}, int64_t(1) << 24, 8), *rowByRow));
    }
    SCOPED_TRACE("all stacked");
    // The reference for the stack is itself gathered on eight threads, so the comparisons cross
    // the thread count as well as the method.
    const auto rowByRow = render(all, 0, 8);
    EXPECT_TRUE(SamePixels(*render(all, int64_t(1) << 24, 1), *rowByRow));
    EXPECT_TRUE(SamePixels(*render(all, int64_t(1) << 24, 8), *rowByRow));
}

TEST_F(QuakeTest, FailedFieldShowsTheMessageAndLeavesTheSnapshot)
{
    auto quake = NewQuake();
    quake->BeginRun(true);
    Place(*quake, 30, 20, 0, 20, 20.0f, 400, false);
    // Far below the 64 x 48 = 3072 cells of the frame, so the field cannot be had and the step has
    // to do without it: snapshot shown, one message, and false returned because the run has not
    // ended.
    quake->MaxHeightCells = 10;
    EXPECT_FALSE(quake->AnimateStep());
    EXPECT_TRUE(SamePixels(work(), snapshot()));
    const auto messages = engine.ctx->messages.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Quake memory alloc failure!");
    EXPECT_EQ(quake->Prms.Frame, 1);  // the run goes on
}

// The plain frame is saved before the quality render redraws the work frame. SetQuality records
// the finer render in LastQuality, leaves CurQuality at 0, and refuses once the buffers are
// released.
TEST_F(QuakeTest, QualityRenderAndReplayRedrawTheLastFrame)
{
    auto quake = NewQuake();
    quake->ChoosePreset(3, false, 0, 0, 0);
    for (int i = 0; i < 25; ++i)
        quake->StepRun();
    TDib last;
    last.CopyFrom(work());
    EXPECT_EQ(quake->LastQuality, 0);
    ASSERT_TRUE(quake->SetQuality(false, 1, 1));
    EXPECT_EQ(quake->LastQuality, 2);
    EXPECT_EQ(quake->CurQuality, 0);
    EXPECT_TRUE(quake->SetQuality(false, 1, 9));
    // A copy of the run, taken before ReleaseBuffers so that the replay does not depend on what
    // the first effect still holds.
    const TEffRunRec recorded(*quake->Run);
    quake->ReleaseBuffers();
    EXPECT_FALSE(quake->SetQuality(false, 1, 1));

    work().CopyFrom(snapshot());
    auto replay = NewQuake();
    // Keeps the replay at the plain quality in which the saved frame was drawn; a finer render
    // could not be expected to match it byte for byte.
    replay->Quality[1] = 0;
    replay->ReplayRecord(&recorded);
    EXPECT_TRUE(SamePixels(work(), last));
    EXPECT_EQ(replay->Run, nullptr);
}

TEST_F(QuakeTest, FreeRunsPlaceTrailsAndEnd)
{
    auto quake = NewQuake();
    int calls = 0;
    // The limit on calls makes a run that never ends fail here instead of looping for ever.
    while (!quake->StepRun())
        ASSERT_LT(++calls, 400);
    EXPECT_GE(quake->Prms.Frame, 88);
    EXPECT_GT(quake->Run->count, 1);
}

}  // namespace
