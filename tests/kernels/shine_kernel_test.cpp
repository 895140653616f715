/*
 * Checks the shine tool's tables, brightness mask, tent blur and drawn steps, partly against slow
 * reference code written out here. The fixture's Start begins a stroke; a test may then override
 * tool state, call BuildShineTables, and let ApplyWarp draw from the canvas's snapshot into its
 * work image. BlurShineMask fills the mask levels of a chosen rectangle. TentBlurReference
 * recomputes the blur from plain levels, whereas StepReference takes the tool's own mask, ramp and
 * colour tables as given and recomputes the pixels, so the two stages are verified apart. Mask
 * rows run bottom up, unlike picture coordinates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "../tools/tool_fixture.h"
#include "stamp_test_support.h"
#include "engine/shared_ctx.h"
#include "kernels/sample_average.h"
#include "platform/parallel_rows.h"
#include "tools/shine_tool.h"

namespace {

using quoril_test::ToolCanvas;

// Owns one ShineTool on the base fixture's engine. Tests reach into the tool's fields directly, so
// state set after Start replaces what the stroke's preparation left there.
class ShineKernel : public ToolCanvas {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the tool is constructed on the engine it
        // provides.
        ToolCanvas::SetUp();
        tool = std::make_unique<ShineTool>(engine.get(), nullptr, nullptr, ShineTool::kTypeCode);
    }

    // The picture placed at (50, 30), 60 x 50, inside the frame.
    void InsetPicture()
    {
        // The ends are exclusive and must agree with start plus size: 50 + 60 = 110 and 30 + 50 =
        // 80. RebuildGeometry then derives the other bounds, after which the span follows the
        // picture (spanLeft 50) while the clip still follows the frame (clipLeft 0).
        TCanvasGeom& g = engine->canvas->Geom();
        g.picLeft = 50;
        g.picWidth = 60;
        g.picEndX = 110;
        g.picTop = 30;
        g.picHeight = 50;
        g.picEndY = 80;
        engine->canvas->RebuildGeometry();
    }

    // A picture whose colours change at every pixel in all three channels.
    void MakeBusyPicture(int32_t w, int32_t h)
    {
        MakePicture(w, h, [](int32_t x, int32_t y) {
            const int v = (x * 37 + y * 11 + (x ^ y) * 3) % 256;
            return std::tuple<int, int, int>{v, (x * 7 + y * 53) % 256, 255 - v};
        });
    }

    // A figure of half side 30 around (40, 30), p percent of the effect, no fade.
    void Start(int16_t variant, int16_t amount, int16_t blur)
    {
        // The centre is set before SetParams, the remaining fields after it, so that PrepareStroke
        // sees exactly the values written here. The blur radius travels in strength and the share
        // of the effect in size2.
        tool->prms.x = 40;
        tool->prms.y = 30;
        tool->SetParams(false);
        TToolPrms& p = tool->prms;
        p.variant = variant;
        p.size = 30;
        p.size2 = amount;
        p.size3 = 1;
        p.strength = blur;
        p.flagA = 0;
        p.byteC = 0;  // no border fade
        p.byteD = 5;
        p.SetAt<uint8_t>(24, 2);
        p.SetAt<uint8_t>(25, 100);
        p.byteE = 0;
        tool->dragMode = 0;
        tool->PrepareStroke();
        // This already draws one complete step. A failed assertion leaves Start only, not the test
        // that called it, so tests that need the mask check it themselves.
        ASSERT_TRUE(tool->StrokeTo(40, 30));
    }

    // Keeps a plain pointer to the engine; as a member of the derived class it is destroyed before
    // the members of the base.
    std::unique_ptr<ShineTool> tool;
};

// The rise reaches 2 x 127 = 254, and the next entry is held at 255 instead of 256. From there it
// falls by two, 253 at 129 and 255 - 2 x 126 = 3 at 254. The last entry is 0, although another
// step of two would give 1.
TEST_F(ShineKernel, RampStepOneOfKindZeroRisesByTwoAndFallsBack)
{
    MakeGradient(80, 60);
    tool->shineSize3 = 1;
    tool->BuildColourRamp(0);
    EXPECT_EQ(tool->ramp[0], 0);
    EXPECT_EQ(tool->ramp[127], 254);
    EXPECT_EQ(tool->ramp[128], 255);
    EXPECT_EQ(tool->ramp[129], 253);
    EXPECT_EQ(tool->ramp[254], 3);
    EXPECT_EQ(tool->ramp[255], 0);
    tool->shineSize3 = 0;  // raised to 1 and written back; kind 1 steps by 1
    tool->BuildColourRamp(1);
    EXPECT_EQ(tool->shineSize3, 1);
    EXPECT_EQ(tool->ramp[254], 254);
    EXPECT_EQ(tool->ramp[255], 255);
}

TEST_F(ShineKernel, ColourTablesRunFromTheStartThroughTheMiddleToTheEndColour)
{
    MakeGradient(80, 60);
    // The middle colour sits at index 128, so each half spans 128 steps. The end colour itself
    // would need index 256, which is why the last entry stops one short of 255.
    tool->baseColour = 0x000000;
    tool->secondColour = 0x808080;
    tool->complement = 0xFFFFFF;
    tool->BuildColourRamp(0);
    EXPECT_EQ(tool->redTable[0], 0);
    EXPECT_EQ(tool->redTable[64], 64);
    EXPECT_EQ(tool->redTable[128], 128);
    EXPECT_EQ(tool->blueTable[255], 254);  // 128 + 127 x 127/128, rounded
}

TEST_F(ShineKernel, WithoutBlurTheMaskIsThePlainBrightness)
{
    MakePicture(80, 60, [](int32_t x, int32_t y) {
        return x == 40 && y == 30 ? std::tuple<int, int, int>{90, 120, 150} : std::tuple<int, int, int>{0, 0, 0};
    });
    const auto levelAt = [&](int32_t x, int32_t y) {
        const TImgMask& m = *tool->shineMask;
        // Levels are stored bottom up: picture row 30 of 60 is level row 29. The mask is looked up
        // through the tool at each call, so the lambda can be defined before Start and stays valid
        // across both strokes.
        return m.levels[int64_t(59 - y) * 80 + x];
    };
    Start(0, 100, 0);
    ASSERT_NE(tool->shineMask, nullptr);
    EXPECT_EQ(levelAt(40, 30), 120);
    EXPECT_EQ(levelAt(41, 30), 0);

    Start(0, 100, 3);  // a tent of radius 3: weight 16 of 256 in the middle
    EXPECT_EQ(tool->blurRadius, 3);
    // Along one axis the weights are 4, 3, 2, 1 outwards from the middle, over a sum of 16. The
    // centre gives 120 x 4 / 16 = 30, then 30 x 4 / 16 = 7. The diagonal neighbour gives 22, then
    // 4, and a pixel four away is out of reach.
    EXPECT_EQ(levelAt(40, 30), 120 * 16 / 256);
    EXPECT_EQ(levelAt(41, 31), 120 * 9 / 256);
    EXPECT_EQ(levelAt(44, 30), 0);
}

// The tent blur taken anew at every position: weights a + 1 - |k| over the 2a + 1 neighbours of
// a line mirrored at its ends, divided by (a + 1)^2; rows first, then columns.
std::vector<uint8_t> TentBlurReference(const std::vector<uint8_t>& in, int32_t w, int32_t h, int32_t a)
{
    // The end element is not repeated: -1 becomes 1 and last + 1 becomes last - 1. One reflection
    // suffices only while the reach is at most last, so callers must limit the radius to side - 1.
    const auto mirrored = [](int32_t j, int32_t last) { return j < 0 ? -j : (j > last ? 2 * last - j : j); };
    const auto tent = [&](const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, bool down) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int32_t sum = 0;
                for (int32_t k = -a; k <= a; ++k) {
                    const int32_t sx = down ? x : mirrored(x + k, w - 1), sy = down ? mirrored(y + k, h - 1) : y;
                    sum += (a + 1 - std::abs(k)) * src[size_t(sy) * size_t(w) + size_t(sx)];
                }
                // The division drops the fraction in both passes, and the first pass is stored in
                // bytes. The order of the passes and this double rounding are therefore part of
                // the expected result; one combined two-dimensional sum could differ.
                dst[size_t(y) * size_t(w) + size_t(x)] = uint8_t(sum / ((a + 1) * (a + 1)));
            }
    };
    std::vector<uint8_t> across(in.size()), out(in.size());
    tent(in, across, false);
    tent(across, out, true);
    return out;
}

TEST_F(ShineKernel, TheBlurredMaskIsTheTentTakenAtEveryPosition)
{
    // Sizes where the reach is the whole line (radius = side - 1), odd and tiny sides, and bands of
    // rows shorter and longer than the reach.
    const struct {
        // Radii beyond the shorter side minus one get cut: 2 x 2 with radius 5 blurs with 1, and
        // 40 x 3 with radius 9 blurs with 2.
        int32_t w, h, radius;
    } cases[] = {{80, 60, 1}, {80, 60, 3}, {80, 60, 22}, {2, 2, 5}, {3, 40, 2}, {40, 3, 9}, {23, 23, 22}, {200, 150, 11}};
    for (const auto& c : cases) {
        MakePicture(c.w, c.h, [](int32_t x, int32_t y) {
            const int v = (x * 97 + y * 57 + (x * y) % 31 * 13) % 256;  // rough, every level reached
            return std::tuple<int, int, int>{v, 255 - v, (v * 7) % 256};
        });
        Start(0, 100, 0);
        ASSERT_NE(tool->shineMask, nullptr);
        const TImgMask& mask = *tool->shineMask;
        // Copied while the mask is still unblurred; shineMask goes on to hold blurred levels in
        // the loop below, but the reference needs the plain ones.
        const std::vector<uint8_t> plain(mask.levels, mask.levels + size_t(c.w) * size_t(c.h));
        const int32_t a = std::min({c.radius, c.w - 1, c.h - 1});
        const std::vector<uint8_t> expected = TentBlurReference(plain, c.w, c.h, a);
        for (int32_t threads : {1, 8}) {
            platform::TRowThreadLimit limit(threads);
            tool->tableStrength = int16_t(c.radius);
            // The radius is read from tableStrength, so that must be set first. Rebuilding for
            // each thread count also makes the second run start from plain levels instead of
            // blurring the first result again.
            tool->BuildShineTables();
            tool->BlurShineMask(0, c.w, 0, c.h);
            ASSERT_NE(tool->shineMask, nullptr);
            EXPECT_EQ(tool->blurRadius, a);
            const TImgMask& blurred = *tool->shineMask;
            const std::vector<uint8_t> got(blurred.levels, blurred.levels + size_t(c.w) * size_t(c.h));
            EXPECT_EQ(got, expected) << c.w << "x" << c.h << " radius " << c.radius << " threads " << threads;
        }
    }
}

TEST_F(ShineKernel, ABlurredRectangleHasTheLevelsOfTheWholeBlur)
{
    constexpr int32_t kW = 90, kH = 70;
    MakePicture(kW, kH, [](int32_t x, int32_t y) {
        const int v = (x * 53 + y * 29 + (x * y) % 17 * 11) % 256;
        return std::tuple<int, int, int>{v, v / 2, 255 - v};
    });
    Start(0, 100, 0);
    ASSERT_NE(tool->shineMask, nullptr);
    const std::vector<uint8_t> plain(tool->shineMask->levels, tool->shineMask->levels + kW * kH);
    // Rectangles at every edge and corner, one row or column wide, and inside.
    const struct {
        // End and endY are exclusive. The last box reaches past the picture on all four sides and
        // must act as the whole picture.
        int32_t left, end, top, endY;
    } boxes[] = {{0, kW, 0, 1}, {0, 1, 0, kH}, {kW - 1, kW, kH - 1, kH}, {30, 31, 20, 50}, {10, 60, 40, 41},
                 {0, 7, 63, 70}, {85, 90, 0, 9}, {20, 70, 15, 55}, {-5, 200, -3, 300}};
    for (const int32_t radius : {1, 6, 22}) {
        const std::vector<uint8_t> whole = TentBlurReference(plain, kW, kH, radius);
        for (const auto& b : boxes) {
            tool->tableStrength = int16_t(radius);
            tool->BuildShineTables();
            // The filler is written after the tables are built, so a correct result also shows
            // that the blur takes its input from somewhere other than levels, which here is purely
            // its output.
            std::fill_n(tool->shineMask->levels, kW * kH, uint8_t(0xA5));  // what a rectangle must not keep
            tool->BlurShineMask(b.left, b.end, b.top, b.endY);
            // Picture row y is level row kH - 1 - y.
            int64_t wrong = 0;
            for (int32_t y = std::max(b.top, 0); y < std::min(b.endY, kH); ++y)
                for (int32_t x = std::max(b.left, 0); x < std::min(b.end, kW); ++x) {
                    // For the box with rows 63 to 69, picture row 63 is level row 70 - 1 - 63 = 6
                    // and row 69 is level row 0. Swapping top and bottom here would compare levels
                    // that were not asked for.
                    const size_t i = size_t(kH - 1 - y) * kW + size_t(x);
                    wrong += tool->shineMask->levels[i] != whole[i];
                }
            EXPECT_EQ(wrong, 0) << "radius " << radius << " box " << b.left << ".." << b.end << " x " << b.top << ".."
                                << b.endY;
        }
    }
}

// A step blurs only the levels it can read: it draws what it draws over a mask blurred whole.
TEST_F(ShineKernel, AStepReadsOnlyLevelsItBlurred)
{
    constexpr int32_t kW = 120, kH = 90;
    MakeBusyPicture(kW, kH);
    const struct {
        int16_t variant, offset, blur;
        bool whole;
    } looks[] = {{0, 1, 2, false}, {0, 10, 9, false}, {3, 10, 4, false}, {2, 7, 22, false}, {5, 10, 1, false},
                 {11, 4, 3, false}, {8, 10, 5, true}, {3, 10, 6, true}};
    const std::pair<int32_t, int32_t> centres[] = {{60, 45}, {0, 0}, {kW - 1, kH - 1}, {3, 80}, {115, 8}, {60, 1}};
    // The picture fills the frame, or sits inside it: then neighbours in the margin reflect at
    // the picture's edges, far from the step's square.
    for (const bool inset : {false, true})
    for (const auto& look : looks)
        for (const auto& [cx, cy] : centres)
            for (const uint8_t quality : {uint8_t(0), uint8_t(1)}) {
                // Nothing in these loops sets the geometry back, so the pass with the picture
                // filling the frame has to come before the inset one.
                if (inset) {
                    InsetPicture();
                    ASSERT_EQ(engine->canvas->Geom().spanLeft, 50);
                    ASSERT_EQ(engine->canvas->Geom().clipLeft, 0);
                }
                // Start writes its own size, centre and offset and draws with them, hence the
                // overrides below come after it. BuildShineTables then makes the tables anew for
                // the step under test.
                Start(look.variant, 80, look.blur);
                tool->prms.As<TShinePrms>().wholePicture = look.whole ? 1 : 0;
                tool->prms.size = 20;
                tool->byte24 = look.offset;
                tool->quality = quality;
                tool->centreX = cx;
                tool->centreY = cy;
                tool->BuildShineTables();
                std::fill_n(tool->shineMask->levels, kW * kH, uint8_t(0x5A));  // not blurred: must not show
                tool->ApplyWarp();
                const TDib& work = *engine->canvas->work;
                // A copy is needed because the second ApplyWarp draws into the same work image.
                // That second step finds the whole mask blurred, so a difference means the first
                // one read a level holding the filler.
                const std::vector<uint8_t> lazy(work.pixels, work.pixels + work.ByteSize());
                tool->BuildShineTables();
                tool->BlurShineMask(0, kW, 0, kH);
                tool->ApplyWarp();
                EXPECT_TRUE(lazy == std::vector<uint8_t>(work.pixels, work.pixels + work.ByteSize()))
                    << "variant " << look.variant << " offset " << look.offset << " centre " << cx << "," << cy
                    << " quality " << int(quality) << (look.whole ? " whole" : "") << (inset ? " inset" : "");
                EXPECT_GT(ChangedPixels(), 100);
            }
}

// One step straight from the formulas: every pixel of the square (or of the whole tile) is
// looked at through one sample on itself, or with quality through five and, where those differ,
// nine. A sample reads its own level and those of two neighbours k pixels back (relief variants)
// or ahead, reflected once at the picture's edge and held in the clip, each a bilinear blend of
// four levels, and the picture there; the rest of the frame is the snapshot.
std::vector<uint8_t> StepReference(const ShineTool& t, const TQuoEngine& engine)
{
    const TCanvas& canvas = *engine.canvas;
    const TSharedCtx& ctx = *engine.ctx;
    const TDib& snap = *canvas.snapshot;
    const TCanvasGeom& g = canvas.Geom();
    const TImgMask& mask = *t.shineMask;
    // Starting from the snapshot leaves pixels outside the drawn rectangle as they were, and gives
    // the fade its background.
    std::vector<uint8_t> out(snap.pixels, snap.pixels + snap.ByteSize());
    const TShinePrms& p = t.prms.As<TShinePrms>();
    const int v = p.variant;
    const int32_t k = t.byte24;
    // Variants 0, 1 and 6 to 11 add light and shade to the picture; 2 to 5 draw from the
    // differences between levels.
    const bool relief = v < 2 || v > 5;
    const float P = t.secondSizeF / 100.0f;
    // From 99.5 percent on, the share counts as full and the mix is skipped altogether, so no
    // rounding from it enters the result.
    const bool blend = t.secondSizeF < 99.5f;
    const int32_t m = mask.meanLevel, lo = std::max(0, m - 28);
    // The slope across the band below the mean: a mean of 120 gives lo = 92 and 1 / 28. A mean of
    // 0 leaves a band of no width, and the 1 avoids dividing by zero.
    const float sm = m - lo < 1 ? 1.0f : 1.0f / float(m - lo);
    const float gain = float(t.byte19);
    // A wider offset weakens both kinds. With gain 10 and mean 128, relief has G = 3 at offset 1
    // and 0.3 at offset 10. A brighter mean strengthens relief but weakens the edge variants,
    // through m / 128 against 2 - m / 128.
    const float G = relief ? (1.0f - float(k - 1) / 10.0f) * gain * 0.3f * float(m) / 128.0f
                           : (15.0f / float(k + 1) + (v == 3 || v == 4 ? 1.0f : (v == 5 ? 0.2f : 0.025f))) * gain *
                                 0.00196f * (2.0f - float(m) / 128.0f);
    int32_t cx = t.centreX, cy = t.centreY, R = p.size;
    // Left and top are included, end and endY are not: half side 30 around 40 covers columns 10 to
    // 69.
    int32_t left = cx - R, end = cx + R, top = cy - R, endY = cy + R;
    if (p.wholePicture != 0) {
        left = g.tileLeft;
        end = std::min(g.tileEndX, g.tileLeft + g.tileWidth);
        top = g.tileTop;
        endY = std::min(g.tileEndY, g.tileTop + g.tileHeight);
        cx = g.tileLeft + g.tileWidth / 2;
        cy = g.tileTop + g.tileHeight / 2;
        R = std::min(g.tileWidth / 2, g.tileHeight / 2);
    }
    // Only the bounds are cut to the clip. cx, cy and R stay as they are, so the fade near the
    // frame's edge is still measured from the true centre.
    left = std::max(left, g.clipLeft);
    end = std::min(end, g.clipEndX);
    top = std::max(top, g.clipTop);
    endY = std::min(endY, g.clipEndY);
    using TRgb = std::array<int32_t, 3>;
    const auto neighbour = [&](float i, float first, float last, int32_t clipFirst, int32_t clipLast) {
        // With a span of 0 to 79 and an offset of 3, relief at 1 goes to -2 and back to 2, while
        // an edge variant at 78 goes to 81 and back to 77. In a narrow span one reflection can
        // overshoot: with last 3, 13 becomes -7, and the clamp holds it at the clip's first
        // position.
        float n = relief ? i - float(k) : i + float(k);
        if (n < first)
            n = 2.0f * first - n;
        else if (n > last)
            n = 2.0f * last - n;
        return std::clamp(n, float(clipFirst), float(clipLast));
    };
    // Bilinear level; a neighbour past the clip's last column or row, or the picture's, is left out.
    const auto levelAt = [&](float x, float y) {
        const auto at = [&](int32_t i, int32_t j) { return float(mask.levels[int64_t(mask.height - 1 - j) * mask.width + i]); };
        const int32_t i = std::clamp(int32_t(x), 0, mask.width - 1), j = std::clamp(int32_t(y), 0, mask.height - 1);
        const bool right = i != g.clipLastX && i + 1 < mask.width, below = j != g.clipLastY && j + 1 < mask.height;
        const float fx = right ? x - float(i) : 0.0f, fy = below ? y - float(j) : 0.0f;
        // A neighbour that is left out has fx or fy at 0, so its term has no weight whichever
        // value stands in for it. The conditions matter for the index, since they keep at() from
        // being called beyond the mask.
        const float level = at(i, j) * (1.0f - fx) * (1.0f - fy) + (right ? at(i + 1, j) : 0.0f) * fx * (1.0f - fy) +
                            (below ? at(i, j + 1) : at(i, j)) * (1.0f - fx) * fy +
                            (right && below ? at(i + 1, j + 1) : 0.0f) * fx * fy;
        return std::clamp(int32_t(level), 0, 255);
    };
    // Bilinear picture colour; the background colour off the clip rectangle.
    const auto colourAt = [&](float x, float y) {
        const int32_t i = int32_t(x), j = int32_t(y);
        if (i < g.clipLeft || i > g.clipLastX || j < g.clipTop || j > g.clipLastY)
            return TRgb{ctx.bgBlue, ctx.bgGreen, ctx.bgRed};
        const bool right = i != g.clipLastX && i + 1 < snap.width, below = j != g.clipLastY && j + 1 < snap.height;
        const float fx = right ? x - float(i) : 0.0f, fy = below ? y - float(j) : 0.0f;
        TRgb c;
        for (int ch = 0; ch < 3; ++ch) {
            const auto at = [&](int32_t a, int32_t b) { return float(snap.Row(b)[a * 3 + ch]); };
            const int32_t i1 = right ? i + 1 : i, j1 = below ? j + 1 : j;
            c[ch] = std::clamp(int32_t(at(i, j) * (1.0f - fx) * (1.0f - fy) + at(i1, j) * fx * (1.0f - fy) +
                                       at(i, j1) * (1.0f - fx) * fy + at(i1, j1) * fx * fy),
                               0, 255);
        }
        return c;
    };
    const auto normalise = [](TRgb c) {
        // Too bright a colour is scaled as a whole, which keeps the proportions of its channels,
        // and negatives are cut afterwards: {510, 255, -10} becomes {255, 127, 0}.
        const int32_t most = std::max({c[0], c[1], c[2]});
        for (int32_t& e : c) {
            if (most > 255)
                e = int32_t(float(e) * (255.0f / float(most)));
            e = std::max(e, 0);
        }
        return c;
    };
    const auto mix = [&](const TRgb& a, const TRgb& b) {
        TRgb c;
        for (int ch = 0; ch < 3; ++ch)
            c[ch] = int32_t(float(a[ch]) * (1.0f - P) + float(b[ch]) * P);
        return c;
    };
    // Blue, green, red, matching the byte order of a pixel, so that ch indexes tables and picture
    // alike.
    const uint8_t* tables[3] = {t.blueTable.data(), t.greenTable.data(), t.redTable.data()};
    const bool fading = t.fade != 0 && t.fadeWidth > 0;
    const auto share = [&](int32_t d) {
        const int32_t inside = R - d;
        // A quarter sine over the rim: with width 10, a pixel 5 inside the border gets about 0.71
        // and one on the border 0. An empty result means the pixel is far enough in to need no
        // fade, which is kept distinct from a factor of 1.
        return inside < t.fadeWidth ? std::optional<float>(float(std::sin(double(float(inside) * (kHalfPi / float(t.fadeWidth))))))
                                    : std::nullopt;
    };
    // The colour of the sample at (sx, sy) and its fade (1 where it has none).
    const auto sample = [&](float sx, float sy, std::optional<float>& fade) {
        // A sample may fall beside its pixel. The untouched colour S and the fade come from the
        // nearest whole pixel, held inside the drawn rectangle, while levels and neighbour colours
        // use the exact position.
        const int32_t px = std::clamp(int32_t(std::floor(sx + 0.5f)), left, end - 1);
        const int32_t py = std::clamp(int32_t(std::floor(sy + 0.5f)), top, endY - 1);
        const TRgb S = colourAt(float(px), float(py));
        sx = int32_t(sx) < g.clipLeft ? float(g.clipLeft) : sx;
        sy = int32_t(sy) < g.clipTop ? float(g.clipTop) : sy;
        const float x1 = neighbour(sx, g.spanF[0], g.spanF[1], g.clipLeft, g.clipLastX);
        const float y2 = neighbour(sy, g.spanF[2], g.spanF[3], g.clipTop, g.clipLastY);
        const int32_t h0 = levelAt(sx, sy), h1 = levelAt(x1, sy), h2 = levelAt(sx, y2);
        const TRgb c0 = colourAt(sx, sy), c1 = colourAt(x1, sy), c2 = colourAt(sx, y2);
        TRgb c;
        if (relief) {
            // Positive where the pixel is brighter than its neighbours. Levels 100, 90 and 95 give
            // 15, and with G = 0.5 a lift of 8; the cast cuts toward zero, so -15 gives -7.
            const int32_t lift = int32_t(float(2 * h0 - h1 - h2) * G + 0.5f);
            const auto lifted = normalise({S[0] + lift, S[1] + lift, S[2] + lift});
            TRgb look;
            if (v == 11) {
                // Above the mean the lifted colour stays, below lo it turns black, and between
                // them S is scaled in a straight line: with mean 120 and lo 92, level 106 keeps
                // half of it.
                for (int ch = 0; ch < 3; ++ch)
                    look[ch] = h0 > m ? lifted[ch] : (h0 < lo ? 0 : int32_t(float(S[ch]) * float(h0 - lo) * sm));
            } else {
                // Deepening multiplies the shadows alone, by the whole part of the gain: lift -3
                // with gain 5 becomes -15, while positive lifts pass unchanged.
                const int32_t deep = p.deepen != 0 && lift < 0 ? int32_t(gain) * lift : lift;
                for (int ch = 0; ch < 3; ++ch)
                    look[ch] = tables[ch][t.ramp[v >= 7 && v <= 10 ? c0[ch] : h0]] + deep;
                look = normalise(look);
            }
            // Relief mixes with the lifted colour, not with S, so the relief remains even at a
            // share of 0. The edge variants below mix with S and vanish there.
            c = blend ? mix(lifted, look) : look;
        } else {
            TRgb look;
            const uint8_t i = t.ramp[h0];
            if (v == 2) {
                const float d1 = float(h0 - h1), d2 = float(h0 - h2);
                // The length of the level difference: 3 across and 4 down count as 5. On a flat
                // area it is 0 and the colour turns black.
                const float F = float(std::sqrt(double(d1 * d1 + d2 * d2))) * G;
                for (int ch = 0; ch < 3; ++ch)
                    look[ch] = int32_t(float(tables[ch][i]) * F);
            } else if (v == 3 || v == 4) {
                const float F = float(std::abs(h0 - h1) + std::abs(h0 - h2)) * G;
                for (int ch = 0; ch < 3; ++ch)
                    look[v == 3 ? ch : 2 - ch] =
                        int32_t(float(std::abs(c1[ch] - c0[ch]) + std::abs(c2[ch] - c0[ch])) * F);
            } else {
                const float F = float(std::abs(2 * h0 - h1 - h2)) * G;
                for (int ch = 0; ch < 3; ++ch) {
                    const int32_t a = tables[ch][i], b = c0[ch];
                    // The distance between table colour and picture is weighted by the room on
                    // that side, and the constant below is 1 / 255. Table 55 against picture 155
                    // gives 100 x 200 / 255, so 78; the reverse gives 100 x 155 / 255, so 61.
                    const float u = a < b ? float((b - a) * (255 - a)) : float((a - b) * a);
                    look[ch] = int32_t(double(int32_t(u * 0.003921569f + 0.5f)) * double(F) + 0.5);
                }
            }
            look = normalise(look);
            c = blend ? mix(S, look) : look;
        }
        // The same optional is passed for each sample of a pixel, so an earlier value must be
        // cleared; the last sample taken decides the fade. In a corner both shares apply and are
        // multiplied, so 0.71 and 0.71 leave about a half.
        fade.reset();
        if (fading) {
            const auto across = share(std::abs(px - cx)), down = share(std::abs(py - cy));
            if (across || down)
                fade = across ? *across * down.value_or(1.0f) : *down;
        }
        return TColour{c[0], c[1], c[2]};
    };
    for (int32_t y = top; y < endY; ++y)
        for (int32_t x = left; x < end; ++x) {
            TSampleAverage average(t.quality != 0, ctx.colourThreshold);
            std::optional<float> fade;
            for (int n = 0; n < (t.quality != 0 ? 9 : 1); ++n)
                if (average.Add(sample(float(x) + ctx.subX[size_t(n)], float(y) + ctx.subY[size_t(n)], fade), n))
                    break;
            TColour c = average.Mean(ctx.recip.data());
            // The offset is taken from the snapshot's own Row, so the reference needs no
            // assumption about the order in which rows are stored.
            uint8_t* q = out.data() + (snap.Row(y) - snap.pixels) + x * 3;
            // q still holds the snapshot's bytes here, because each pixel is written once, after
            // its fade.
            if (fade)
                c = FadeColour(c, TColour{q[0], q[1], q[2]}, *fade);
            q[0] = uint8_t(c.b);
            q[1] = uint8_t(c.g);
            q[2] = uint8_t(c.r);
        }
    return out;
}

TEST_F(ShineKernel, StepsAreTheirFormulasOnEveryPixel)
{
    constexpr int32_t kW = 120, kH = 90;
    MakeBusyPicture(kW, kH);
    const struct {
        int16_t offset, blur, amount;
        uint8_t deepen, quality;
        bool whole, fade;
    } looks[] = {{3, 2, 70, 0, 0, true, false},  {1, 0, 100, 1, 0, false, true}, {10, 5, 40, 1, 0, false, true},
                 {7, 9, 100, 0, 0, true, false}, {4, 3, 85, 1, 0, false, false}, {5, 4, 60, 0, 1, false, true},
                 {2, 6, 100, 1, 1, true, false}};
    const std::pair<int32_t, int32_t> centres[] = {{60, 45}, {4, 86}, {117, 2}};
    // The picture fills the frame, or sits inside it: then neighbours reflect at the picture's
    // edges and are held in the frame.
    for (const bool inset : {false, true})
        for (int16_t variant = 0; variant <= 11; ++variant)
            for (const auto& look : looks)
                for (const auto& [cx, cy] : centres) {
                    if (look.quality != 0 && cx != centres[0].first)
                        continue;  // nine samples a pixel: one centre is enough
                    if (inset)
                        InsetPicture();
                    Start(variant, look.amount, look.blur);
                    tool->prms.As<TShinePrms>().wholePicture = look.whole ? 1 : 0;
                    tool->prms.As<TShinePrms>().deepen = look.deepen;
                    tool->prms.size = 25;
                    tool->byte24 = look.offset;
                    tool->byte19 = int16_t(4 + variant);
                    tool->fade = look.fade ? 1 : 0;
                    tool->quality = look.quality;
                    tool->centreX = cx;
                    tool->centreY = cy;
                    tool->BuildShineTables();
                    const std::string what = "variant " + std::to_string(variant) + " offset " +
                                             std::to_string(look.offset) + " centre " + std::to_string(cx) + "," +
                                             std::to_string(cy) + (look.whole ? " whole" : "") + (inset ? " inset" : "") +
                                             " quality " + std::to_string(look.quality);
                    // A step, then steps that change only the effect's share (the look kept from the
                    // step before serves them), then the gain too, then the snapshot.
                    for (int step = 0; step < (look.quality != 0 ? 2 : 4); ++step) {
                        // Either change crosses the 99.5 percent limit: 100 drops to 60 and starts
                        // mixing, the others rise to 100 and stop. A look kept from the previous
                        // step must serve both paths.
                        if (step == 1)
                            tool->secondSizeF = look.amount == 100 ? 60.0f : 100.0f;
                        if (step == 2) {
                            tool->secondSizeF = 35.0f;
                            tool->byte19 = int16_t(tool->byte19 + 3);
                        }
                        if (step == 3) {
                            TCanvas& canvas = *engine->canvas;
                            for (int32_t y = 0; y < kH; ++y)
                                canvas.snapshot->Row(y)[(y * 7 % kW) * 3] ^= 0x55;
                            // The pixels were changed in place, one blue byte in each row, so the
                            // canvas has to be told; otherwise looks kept from the old snapshot
                            // would have no reason to be dropped.
                            canvas.SnapshotChanged();
                        }
                        std::vector<uint8_t> runs[2];
                        for (const int threads : {1, 8}) {
                            platform::TRowThreadLimit limit(threads);
                            tool->ApplyWarp();
                            runs[threads == 1 ? 0 : 1] = quoril_test::WorkBytes(*engine);
                        }
                        // StepReference may read any level, whereas a step need only have blurred
                        // those within its reach. Blurring the whole mask comes after both runs,
                        // so the tool had to find its own levels first.
                        tool->BlurShineMask(0, kW, 0, kH);
                        const std::vector<uint8_t> expected = StepReference(*tool, *engine);
                        EXPECT_TRUE(runs[0] == expected) << what << " step " << step;
                        EXPECT_TRUE(runs[1] == runs[0]) << what << " step " << step << " threads";
                    }
                }
}

TEST_F(ShineKernel, TheFullEffectOnAFlatPictureShowsTheTableColourOfItsLevel)
{
    MakePicture(80, 60, [](int32_t, int32_t) { return std::tuple<int, int, int>{90, 100, 110}; });
    Start(0, 100, 2);
    // The mean of 90, 100 and 110 is 100, and blurring a flat mask leaves it so. All level
    // differences are 0, hence no lift is added to the table colour.
    const uint8_t index = tool->ramp[100];
    const uint8_t* px = WorkAt(40, 30);
    EXPECT_EQ(px[0], tool->blueTable[index]);
    EXPECT_EQ(px[1], tool->greenTable[index]);
    EXPECT_EQ(px[2], tool->redTable[index]);
    // Outside the square the picture stays.
    EXPECT_EQ(WorkAt(75, 5)[0], 90);

    // None of the effect: the snapshot with only the relief shift, here 0.
    tool->secondSizeF = 0.0f;
    tool->ApplyWarp();
    EXPECT_EQ(ChangedPixels(), 0);
    // Edge variants on a flat picture are black at the full effect.
    Start(2, 100, 2);
    EXPECT_EQ(WorkAt(40, 30)[1], 0);
}

TEST_F(ShineKernel, VariantElevenBlacksTheShadowsBelowTheMeanBand)
{
    // Half the columns at 20 and half at 220 give a mean of 120 and a lower limit of 92. Level 20
    // lies below that and 220 above the mean. Both probes, at 20 and 60, are inside the square and
    // away from the step at 40.
    MakePicture(80, 60, [](int32_t x, int32_t) {
        const int v = x < 40 ? 20 : 220;
        return std::tuple<int, int, int>{v, v, v};
    });
    Start(11, 100, 0);
    const uint8_t* dark = WorkAt(20, 30);
    EXPECT_EQ(dark[0] + dark[1] + dark[2], 0);
    const uint8_t* bright = WorkAt(60, 30);
    EXPECT_EQ(bright[1], 220);  // above the mean and flat: kept
}

TEST_F(ShineKernel, NeighboursStayInsideAPictureNarrowerThanTheirReach)
{
    MakeGradient(4, 60);
    for (int16_t variant : {0, 3, 5, 11}) {
        Start(variant, 100, 0);
        tool->byte24 = 10;
        tool->ApplyWarp();
        EXPECT_EQ(tool->renderedQuality, tool->quality);
    }
}

TEST_F(ShineKernel, EveryVariantGivesTheSameBytesForAnyThreadCount)
{
    MakeGradient(120, 90);
    for (int16_t variant = 0; variant <= 11; ++variant) {
        // Run afresh before each drawing, so that both thread counts begin from the same state.
        // Fade and quality follow Start, which prepares the stroke without a border fade.
        const auto reset = [&] {
            Start(variant, 70, 2);
            tool->fade = 1;
            tool->quality = 1;
        };
        const auto draw = [&] { tool->ApplyWarp(); };
        EXPECT_TRUE(quoril_test::SameBytesForAnyThreadCount(*engine, reset, draw)) << variant;
        EXPECT_GT(ChangedPixels(), 100) << variant;
    }
}

}  // namespace
