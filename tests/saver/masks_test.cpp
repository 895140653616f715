/*
 * Exercises how a mask is made and composed over a frame: levels from drawn shapes, stencil files
 * or pictures, then a frame mixed with a background by those levels. A test usually fills the
 * levels with the fixture's Shape or with SetMaskImage, sets the mask options on the canvas
 * geometry, calls ApplyMask and reads the result from the canvas's masked frame. The levels, the
 * geometry and the pictures on the canvas are shared state that one ApplyMask leaves for the next,
 * and several tests depend on that. Later tests drive the host-level commands through the fake
 * host's counters and the history, and the last ones compare thread counts and the row composer
 * with a plain loop.
 */
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "display_host_fake.h"
#include "platform/parallel_rows.h"
#include "engine/img_mask.h"
#include "platform/message.h"
#include "saver/mask_rows.h"
#include "saver/masks.h"

namespace {

using namespace display_test;

constexpr int16_t kShapeCircleForTest = 0;

// The level rows are stored bottom up, so the row is flipped to let callers use the same top-down
// x and y as PixelAt. In a mask 100 high, y = 0 reads level row 99 and y = 99 reads row 0.
int LevelAt(const TImgMask& mask, int32_t x, int32_t y) { return mask.LevelRow(mask.height - 1 - y)[x]; }

class MaskTest : public DisplayTest {
protected:
    // The base SetUp goes first, since it seeds the engine's random draws. After it no picture
    // mask is active and the mask settings are known: shape 0, black, mode 0, no stencil, contrast
    // 100, not inverted, threshold 128. SettingsRequestARebuildOnlyWhenTheyChange repeats exactly
    // these values to show that equal settings change nothing, so alter both together.
    void SetUp() override
    {
        DisplayTest::SetUp();
        TCanvasGeom& g = Canvas().Geom();
        g.pictureMask = 0;
        g.SetMaskParams(0, 0, 0x000000, 0, "", 100, 0, 128);
    }
    TCanvasGeom& Geom() { return Canvas().Geom(); }
    const TImgMask& Levels() { return *Geom().maskLevels; }
    // Rebuilds the levels as a 200 x 100 shape mask. The current stencil path is passed on
    // unchanged, so a test sets Geom().stencilFile before it calls this. A failed ASSERT here
    // returns from this helper alone, not from the test that called it.
    void Shape(int16_t shape, int16_t mode)
    {
        Geom().SetMaskParams(0, shape, 0x000000, mode, Geom().stencilFile, 100, 0, 128);
        BuildMaskShape(Canvas(), 200, 100);
        ASSERT_TRUE(Geom().maskLevels);
        ASSERT_EQ(Levels().width, 200);
        ASSERT_EQ(Levels().height, 100);
    }
};

TEST_F(MaskTest, CircleHasRadius49AboutTheFrameCentre)
{
    Shape(0, 0);
    // Drawing the shape answers the rebuild request, and the levels still count as a shape's, not
    // as a picture's.
    EXPECT_EQ(Geom().maskRebuild, 0);
    EXPECT_EQ(Geom().pictureMask, 0);
    EXPECT_EQ(LevelAt(Levels(), 100, 50), 255);
    // Well inside the radius on every side, well outside beyond it.
    for (auto [dx, dy] : {std::pair{45, 0}, {-45, 0}, {0, 45}, {0, -45}, {30, 30}, {-30, -30}})
        EXPECT_EQ(LevelAt(Levels(), 100 + dx, 50 + dy), 255) << dx << "," << dy;
    // The diagonal points lie 37 * sqrt(2), about 52.3, from the centre, and the inner ones 30 *
    // sqrt(2), about 42.4. Nothing is checked close to radius 49, so the exact rounding of the
    // edge is left open.
    for (auto [dx, dy] : {std::pair{53, 0}, {-53, 0}, {37, 37}, {-37, 37}})
        EXPECT_EQ(LevelAt(Levels(), 100 + dx, 50 + dy), 0) << dx << "," << dy;
    EXPECT_EQ(LevelAt(Levels(), 5, 50), 0);
    EXPECT_EQ(LevelAt(Levels(), 195, 95), 0);
}

TEST_F(MaskTest, HexagonAndDiamondCorners)
{
    Shape(3, 0);  // hexagon with d = 49: (1,50) (50,1) (150,1) (199,50) (150,99) (50,99)
    EXPECT_EQ(LevelAt(Levels(), 100, 50), 255);
    EXPECT_EQ(LevelAt(Levels(), 10, 50), 255);
    EXPECT_EQ(LevelAt(Levels(), 100, 5), 255);
    EXPECT_EQ(LevelAt(Levels(), 60, 10), 255);
    // The upper left edge runs from (1,50) to (50,1), where x + y = 51: this point has 35 and lies
    // outside, while (60,10) above has 70. The lower right edge has x + y = 249, and (175,90) with
    // 265 is beyond it.
    EXPECT_EQ(LevelAt(Levels(), 25, 10), 0);   // beyond the upper left edge
    EXPECT_EQ(LevelAt(Levels(), 175, 90), 0);  // beyond the lower right edge
    EXPECT_EQ(LevelAt(Levels(), 0, 50), 0);

    Shape(2, 0);  // diamond (1,50) (100,1) (199,50) (100,99)
    EXPECT_EQ(LevelAt(Levels(), 100, 50), 255);
    EXPECT_EQ(LevelAt(Levels(), 100, 5), 255);
    // The same point is inside the hexagon. The diamond's edge from (1,50) to (100,1) is at y of
    // about 20.8 for x = 60, so y = 10 lies above it.
    EXPECT_EQ(LevelAt(Levels(), 60, 10), 0);
    EXPECT_EQ(LevelAt(Levels(), 20, 50), 255);
}

TEST_F(MaskTest, BlendModeLetsAThirtyFourthOfTheFrameThroughOutsideTheShape)
{
    // Mode 1 blends by level / 255, so an outside level of 34 lets about 13 percent of the frame
    // through.
    Shape(0, 1);
    EXPECT_EQ(LevelAt(Levels(), 5, 5), kBlendOutsideLevel);
    EXPECT_EQ(LevelAt(Levels(), 100, 50), 255);
    // Along the middle row the outside level gives way to the outline (0) before the inside.
    int x = 0;
    // Stopping at the centre column keeps the walk finite when there is no outline. The check
    // after it then fails, as it does when the outside level passes straight into the inside.
    while (x < 100 && LevelAt(Levels(), x, 50) == kBlendOutsideLevel)
        ++x;
    EXPECT_EQ(LevelAt(Levels(), x, 50), 0) << "outline at column " << x;

    // Composed over the black mask colour: 34/255 of the frame outside, all of it inside.
    Canvas().work = MakeFilled(200, 100, 200, 100, 50);
    ApplyMask(Canvas(), *Canvas().work);
    ASSERT_TRUE(Canvas().maskedFrame);
    const float a = float(kBlendOutsideLevel) / 255.0f;
    // Mirrors the composition's float arithmetic and its cut towards zero. With level 34 the
    // channels 200, 100 and 50 become 26, 13 and 6; rounding to nearest would give 27 and 7 for
    // the first and last.
    const auto through = [&](int v) { return int(float(v) * a + 0.0f * (1.0f - a)); };
    EXPECT_EQ(PixelAt(*Canvas().maskedFrame, 5, 5), (Bgr{through(200), through(100), through(50)}));
    EXPECT_EQ(PixelAt(*Canvas().maskedFrame, 100, 50), (Bgr{200, 100, 50}));
    EXPECT_EQ(PixelAt(*Canvas().maskedFrame, x, 50), (Bgr{0, 0, 0}));
}

// Every level blends frame and background by its own weight, also where the background
// picture changes from pixel to pixel.
TEST_F(MaskTest, BlendWeighsFrameAndBackgroundByEveryLevel)
{
    // Column x holds level x, so a single row covers all 256 weights.
    auto levels = std::make_unique<TDib>();
    ASSERT_TRUE(levels->Create(256, 4, 0, 0));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            uint8_t* p = levels->Row(y) + 3 * x;
            p[0] = p[1] = p[2] = uint8_t(x);
        }
    SetMaskImage(Canvas(), levels.get(), kMaskSourceFirst, false);
    Geom().pictureMaskMode = 1;
    // Contrast 100 leaves the levels as they are, which lets the expected values below be worked
    // out from LevelAt directly.
    Geom().pictureContrast = 100;
    Geom().maskBgMode = 1;
    Canvas().original = MakeGradient(256, 4);
    const auto frame = MakeFilled(256, 4, 250, 7, 128);
    ApplyMask(Canvas(), *frame);
    const TDib& out = *Canvas().maskedFrame;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            // The expected byte uses the same float expression and cut as the composition, as
            // another rounding could differ by one. At x = 128 the weight is about 0.502, and blue
            // is 250 * 0.502 + 128 * 0.498 = 189.2, stored as 189.
            const float a = float(LevelAt(Levels(), x, y)) / 255.0f;
            const Bgr f = PixelAt(*frame, x, y);
            const Bgr b = PixelAt(*Canvas().original, x, y);
            const auto mix = [a](int fv, int bv) { return int(uint8_t(float(fv) * a + float(bv) * (1.0f - a))); };
            ASSERT_EQ(PixelAt(out, x, y), (Bgr{mix(f.b, b.b), mix(f.g, b.g), mix(f.r, b.r)})) << x << "," << y;
        }
    // The loop takes its weights from the levels themselves, so wrong levels could still agree
    // with it. These two checks pin the ends of the ramp.
    EXPECT_EQ(LevelAt(Levels(), 0, 0), 0);
    EXPECT_EQ(LevelAt(Levels(), 255, 0), 255);
}

TEST_F(MaskTest, OnOffThresholdSplitsAt128)
{
    // A picture mask whose left half is level 127 and right half 128.
    auto picture = MakeFilled(200, 100, 127, 127, 127);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 100; x < 200; ++x)
            std::fill_n(picture->Row(y) + 3 * x, 3, uint8_t(128));
    SetMaskImage(Canvas(), picture.get(), kMaskSourceFirst, false);
    Geom().pictureMaskMode = 0;
    Geom().pictureContrast = 100;
    Geom().pictureThreshold = 128;
    Geom().maskBgMode = 0;
    Geom().maskColour = 0x00123456;  // R 0x56, G 0x34, B 0x12

    Canvas().work = MakeGradient(200, 100);
    ApplyMask(Canvas(), *Canvas().work);
    const TDib& out = *Canvas().maskedFrame;
    // Level 127 is below the threshold and shows the mask colour; column 99 is the last one of
    // that half.
    EXPECT_EQ(PixelAt(out, 20, 30), (Bgr{0x12, 0x34, 0x56}));
    EXPECT_EQ(PixelAt(out, 99, 99), (Bgr{0x12, 0x34, 0x56}));
    // The threshold itself belongs to the frame: level 128 passes, from column 100 on.
    EXPECT_EQ(PixelAt(out, 100, 0), PixelAt(*Canvas().work, 100, 0));
    EXPECT_EQ(PixelAt(out, 150, 70), PixelAt(*Canvas().work, 150, 70));
}

TEST_F(MaskTest, ASmallerBackgroundComposesOnlyItsOverlap)
{
    auto zero = MakeFilled(200, 100, 0, 0, 0);
    SetMaskImage(Canvas(), zero.get(), kMaskSourceFirst, false);  // every level 0: all background
    Geom().pictureMaskMode = 0;
    Geom().pictureContrast = 100;
    Geom().pictureThreshold = 128;
    Geom().maskBgMode = 1;
    // The background covers columns 0 to 99 and rows 0 to 49, aligned at the top left corner.
    // Beyond it there is nothing to compose with, so the frame's pixel stays although its level is
    // 0.
    Canvas().original = MakeFilled(100, 50, 9, 8, 7);
    Canvas().work = MakeGradient(200, 100);

    ApplyMask(Canvas(), *Canvas().work);
    const TDib& out = *Canvas().maskedFrame;
    EXPECT_EQ(PixelAt(out, 0, 0), (Bgr{9, 8, 7}));
    EXPECT_EQ(PixelAt(out, 99, 49), (Bgr{9, 8, 7}));
    // One step past the overlap to the right, and in the next check one step below it.
    EXPECT_EQ(PixelAt(out, 100, 49), PixelAt(*Canvas().work, 100, 49));
    EXPECT_EQ(PixelAt(out, 99, 50), PixelAt(*Canvas().work, 99, 50));
    EXPECT_EQ(PixelAt(out, 199, 99), PixelAt(*Canvas().work, 199, 99));
}

// The masked frame is kept from frame to frame: nothing of an earlier frame may show through,
// whether a pixel is composed, lies beyond a smaller background, or the mask does not fit.
TEST_F(MaskTest, AKeptMaskedFrameShowsNothingOfTheFrameBefore)
{
    struct TCase {
        int16_t mode;        // 0 on/off, 1 blend
        int16_t background;  // 0 the mask colour, 1 the (smaller) original
        bool levelsFit;
    };
    const TCase cases[] = {{0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 1, true}, {1, 1, false}};
    // A picture mask of another size, rescaled to the frame: every level written, in steps.
    const auto smallPictureMask = [this] {
        // Marked as a picture mask, the levels are rescaled to the frame by ApplyMask. As a shape
        // mask they would be drawn anew at the frame's size, and the small levels would be lost.
        Geom().pictureMask = 1;
        TImgMask& levels = *Geom().maskLevels;
        ASSERT_TRUE(levels.Resize(30, 30));
        // 37 is odd, so the products modulo 256 go through all 256 values before they repeat; the
        // 900 levels therefore include whole frame, whole background and everything between.
        for (int32_t i = 0; i < 30 * 30; ++i)
            levels.levels[i] = uint8_t(i * 37);
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " background " << c.background << " fit " << c.levelsFit);
        Shape(kShapeCircleForTest, c.mode);
        Geom().maskBgMode = c.background;
        Canvas().original = MakeFilled(120, 70, 9, 8, 7);
        if (!c.levelsFit)
            smallPictureMask();
        const auto earlier = MakeFilled(200, 100, 201, 202, 203);
        const auto frame = MakeGradient(200, 100);
        // Both calls write into the same masked frame. Any pixel the second one skips would keep
        // 201, 202, 203 or a mix with it, and would differ from the copy composed below into a
        // newly made picture.
        ApplyMask(Canvas(), *earlier);
        ApplyMask(Canvas(), *frame);
        TDib kept;
        ASSERT_TRUE(kept.CopyFrom(*Canvas().maskedFrame));
        Canvas().maskedFrame.reset();
        // The first ApplyMask has already rescaled the levels to 200 x 100. The small ones are put
        // back so that the fresh composition starts from the same input.
        if (!c.levelsFit)
            smallPictureMask();
        ApplyMask(Canvas(), *frame);
        const TDib& fresh = *Canvas().maskedFrame;
        ASSERT_EQ(kept.ByteSize(), fresh.ByteSize());
        EXPECT_EQ(0, std::memcmp(kept.pixels, fresh.pixels, size_t(kept.ByteSize())));
        if (c.background == 1) {  // beyond the smaller background: the frame's own pixel
            EXPECT_EQ(PixelAt(kept, 199, 99), PixelAt(*frame, 199, 99));
        }
        // Lets the next case begin with a shape mask again.
        Geom().pictureMask = 0;
    }
}

// Levels in runs of every kind (whole frame, whole background, mixed, single columns) compose
// pixel for pixel as the one-pixel rule says, over a colour or a picture, also where the
// background ends before the frame and where the frame is composed in place.
TEST_F(MaskTest, RunsOfLevelsComposeAsEveryPixelAlone)
{
    constexpr int32_t kW = 97, kH = 23;
    auto levels = MakeFilled(kW, kH, 0, 0, 0);
    uint32_t seed = 12345;
    // A fixed seed gives the same levels and frames in each run; the upper bits are used because
    // the low bits of such a generator repeat after few steps.
    const auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 16; };
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW;) {
            const uint32_t pick = next() % 4;
            // A quarter of the runs is whole background, a quarter whole frame, and the rest takes
            // any level.
            const uint8_t v = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(next() % 256);
            // Runs are 1 to 9 pixels long and are cut at the end of the row, so none continues
            // into the next one.
            for (int32_t run = int32_t(next() % 9) + 1; run > 0 && x < kW; --run, ++x)
                std::fill_n(levels->Row(y) + 3 * x, 3, v);
        }
    SetMaskImage(Canvas(), levels.get(), kMaskSourceFirst, false);
    Geom().pictureContrast = 100;
    Geom().pictureThreshold = 128;
    Geom().maskColour = 0x00A0B0C0;
    struct TCase {
        int16_t mode;        // 0 on/off, 1 blend
        int16_t background;  // 0 the mask colour, 1 the original
        int32_t backWidth;
        bool inPlace;
    };
    // The widths 40 and 61 end the background inside the 97 columns, once by the threshold and
    // once blended. The last two cases read and write the same picture.
    const TCase cases[] = {{0, 0, kW, false}, {1, 0, kW, false}, {0, 1, kW, false}, {1, 1, kW, false},
                           {0, 1, 40, false}, {1, 1, 61, false}, {0, 1, kW, true},  {1, 0, kW, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " background " << c.background
                                          << " width " << c.backWidth << " in place " << c.inPlace);
        Geom().pictureMaskMode = c.mode;
        Geom().maskBgMode = c.background;
        Canvas().original = MakeGradient(c.backWidth, kH);
        auto frame = MakeFilled(kW, kH, 0, 0, 0);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t i = 0; i < 3 * kW; ++i)
                frame->Row(y)[i] = uint8_t(next());
        // Composing in place overwrites the frame, so the expected pixels need a copy taken
        // beforehand.
        TDib before;
        ASSERT_TRUE(before.CopyFrom(*frame));
        if (c.inPlace) {
            // Once moved, the frame is the canvas's own masked frame, making source and target one
            // picture.
            Canvas().maskedFrame = std::move(frame);
            ApplyMask(Canvas(), *Canvas().maskedFrame);
        } else {
            ApplyMask(Canvas(), *frame);
        }
        const TDib& out = *Canvas().maskedFrame;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const Bgr f = PixelAt(before, x, y);
                // The mask colour has no edge and reaches every column; a background picture
                // composes only as far as it is wide.
                const bool composed = c.background == 0 || x < c.backWidth;
                const Bgr b = c.background == 0 ? Bgr{0xA0, 0xB0, 0xC0}
                              : composed        ? PixelAt(*Canvas().original, x, y)
                                                : f;
                const int level = LevelAt(Levels(), x, y);
                Bgr want = f;
                if (composed && c.mode == 0) {
                    // 128 repeats the pictureThreshold set above; change both together.
                    want = level >= 128 ? f : b;
                } else if (composed) {
                    const float a = float(level) / 255.0f;
                    const auto mix = [a](int fv, int bv) { return int(uint8_t(float(fv) * a + float(bv) * (1.0f - a))); };
                    want = Bgr{mix(f.b, b.b), mix(f.g, b.g), mix(f.r, b.r)};
                }
                ASSERT_EQ(PixelAt(out, x, y), want) << x << "," << y << " level " << level;
            }
    }
}

TEST_F(MaskTest, BackgroundFallsBackFromLastSetToOriginalToWork)
{
    auto zero = MakeFilled(20, 10, 0, 0, 0);
    // With all levels 0 the result is purely the background, so the pixel value tells which
    // picture was chosen.
    SetMaskImage(Canvas(), zero.get(), kMaskSourceFirst, false);
    Geom().pictureMaskMode = 0;
    Geom().pictureContrast = 100;
    Geom().pictureThreshold = 128;
    Geom().maskBgMode = 2;
    auto frame = MakeGradient(20, 10);
    Canvas().work = MakeFilled(20, 10, 1, 1, 1);
    // The frame handed in is a gradient, while the work image is filled with 1: the last fallback
    // is the canvas's work image, not the frame being composed.
    ApplyMask(Canvas(), *frame);
    EXPECT_EQ(PixelAt(*Canvas().maskedFrame, 3, 3), (Bgr{1, 1, 1}));
    Canvas().original = MakeFilled(20, 10, 2, 2, 2);
    ApplyMask(Canvas(), *frame);
    EXPECT_EQ(PixelAt(*Canvas().maskedFrame, 3, 3), (Bgr{2, 2, 2}));
    Canvas().maskBackground = MakeFilled(20, 10, 3, 3, 3);
    ApplyMask(Canvas(), *frame);
    EXPECT_EQ(PixelAt(*Canvas().maskedFrame, 3, 3), (Bgr{3, 3, 3}));
}

TEST_F(MaskTest, ContrastIsAppliedToTheLevelsBeforeTheTest)
{
    Shape(0, 1);
    Geom().shapeContrast = 200;  // the outside level 34 stretches below 0: background only
    Canvas().work = MakeFilled(200, 100, 200, 100, 50);
    ApplyMask(Canvas(), *Canvas().work);
    // Without the stretch this pixel would be 26, 13, 6, as in the blend test; black shows that
    // the level reached 0.
    EXPECT_EQ(PixelAt(*Canvas().maskedFrame, 5, 5), (Bgr{0, 0, 0}));
    EXPECT_EQ(PixelAt(*Canvas().maskedFrame, 100, 50), (Bgr{200, 100, 50}));
}

TEST_F(MaskTest, ShapeMasksFollowTheFrameSizeAndPictureMasksAreRescaled)
{
    Canvas().work = MakeGradient(200, 100);
    ApplyMask(Canvas(), *Canvas().work);
    ASSERT_EQ(Levels().width, 200);
    auto bigger = MakeGradient(300, 120);
    // A shape mask of the wrong size is drawn again for the new frame, so its centre moves to
    // (150, 60).
    ApplyMask(Canvas(), *bigger);
    EXPECT_EQ(Levels().width, 300);
    EXPECT_EQ(Levels().height, 120);
    EXPECT_EQ(LevelAt(Levels(), 150, 60), 255);

    auto white = MakeFilled(50, 25, 255, 255, 255);
    SetMaskImage(Canvas(), white.get(), kMaskSourceFirst, false);
    // The 50 x 25 picture mask is stretched to 300 x 120 and stays a picture mask. As it is white
    // all over, the corners must read 255 whichever way the rescaling interpolates.
    ApplyMask(Canvas(), *bigger);
    EXPECT_EQ(Geom().pictureMask, 1);
    EXPECT_EQ(Levels().width, 300);
    EXPECT_EQ(LevelAt(Levels(), 0, 0), 255);
    EXPECT_EQ(LevelAt(Levels(), 299, 119), 255);
}

// A shape that cannot be drawn (its picture would be too large to make) leaves no levels behind
// that nothing wrote: the frame shows without mask.
TEST_F(MaskTest, AShapeThatCannotBeDrawnLeavesNoLevels)
{
    // Levels have to exist first, or finding none afterwards would prove nothing.
    Shape(kShapeCircleForTest, 0);
    Geom().maskRebuild = 1;
    BuildMaskShape(Canvas(), 30000, 30000);  // 2.7 GB of pixels: more than a picture may hold
    EXPECT_FALSE(Geom().maskLevels);
    // The request is cleared on failure too, so it does not stay pending.
    EXPECT_EQ(Geom().maskRebuild, 0);
}

TEST_F(MaskTest, StencilShapesDrawTheirPictureOrTheOval)
{
    Geom().stencilFile = "";
    Shape(100, 0);  // no stencil file: the oval (1, 1)..(199, 99)
    EXPECT_EQ(LevelAt(Levels(), 100, 50), 255);
    // The circle has level 0 at this point, so 255 tells the oval from it.
    EXPECT_EQ(LevelAt(Levels(), 5, 50), 255);
    EXPECT_EQ(LevelAt(Levels(), 3, 3), 0);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage stencil(40, 20, QImage::Format_RGB888);
    stencil.fill(Qt::black);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            stencil.setPixelColor(x, y, Qt::white);
    const std::string path = dir.filePath("stencil.bmp").toStdString();
    ASSERT_TRUE(stencil.save(QString::fromStdString(path), "BMP"));
    Geom().stencilFile = path;
    // The 40 x 20 picture grows five times in each direction, which moves the edge between white
    // and black from column 20 to column 100.
    Shape(100, 0);  // stretched over the whole mask: white left half, black right half
    EXPECT_EQ(LevelAt(Levels(), 3, 3), 255);
    EXPECT_EQ(LevelAt(Levels(), 60, 90), 255);
    EXPECT_EQ(LevelAt(Levels(), 150, 50), 0);
    EXPECT_EQ(LevelAt(Levels(), 196, 3), 0);

    Geom().stencilFile = dir.filePath("missing.bmp").toStdString();
    // A file that cannot be found gives the oval as well. Level 0 at (3,3), where the stencil
    // before was white, shows that the earlier picture is not used again.
    Shape(101, 0);
    EXPECT_EQ(LevelAt(Levels(), 3, 3), 0);
    EXPECT_EQ(LevelAt(Levels(), 5, 50), 255);
}

TEST_F(MaskTest, InvertedShapeSwapsInsideAndOutside)
{
    // The seventh argument asks for the inversion. Shape() passes 0 there, so this test sets the
    // parameters and builds the mask itself.
    Geom().SetMaskParams(0, 0, 0, 0, "", 100, 1, 128);
    BuildMaskShape(Canvas(), 200, 100);
    EXPECT_EQ(LevelAt(Levels(), 100, 50), 0);
    EXPECT_EQ(LevelAt(Levels(), 5, 5), 255);
}

TEST_F(MaskTest, MaskCodesKeepThePictureAsSourceOrBackground)
{
    auto dark = MakeFilled(40, 20, 10, 10, 10);
    auto light = MakeFilled(40, 20, 250, 250, 250);
    const int16_t modeBefore = Geom().maskBgMode;

    // As a source the picture gives the levels, here inverted to 245, and leaves the background
    // picture and its mode alone.
    SetMaskImage(Canvas(), dark.get(), kMaskSourceInverted, false);  // 6656
    EXPECT_EQ(Canvas().maskSrcCode, 6656);
    ASSERT_TRUE(Canvas().maskSrcGeom);
    EXPECT_NE(Canvas().maskSrcStamp, 0u);
    EXPECT_FALSE(Canvas().maskBackground);
    EXPECT_EQ(Geom().maskBgMode, modeBefore);
    EXPECT_EQ(Geom().pictureMask, 1);
    EXPECT_EQ(LevelAt(Levels(), 0, 0), 255 - 10);

    // This code stores the picture as background and switches the mode to 2, while the levels and
    // the kept source remain those of the dark picture.
    SetMaskImage(Canvas(), light.get(), kMaskBackgroundOnly, false);  // 6666: background only
    ASSERT_TRUE(Canvas().maskBackground);
    EXPECT_EQ(PixelAt(*Canvas().maskBackground, 0, 0), (Bgr{250, 250, 250}));
    EXPECT_EQ(Canvas().maskBgCode, 6666);
    EXPECT_EQ(Geom().maskBgMode, 2);
    EXPECT_EQ(LevelAt(Levels(), 0, 0), 255 - 10);  // the levels stay
    EXPECT_EQ(Canvas().maskSrcCode, 6656);

    // Here the picture becomes the background and also gives the levels, not inverted (250). The
    // earlier source is forgotten: its geometry, code and stamp are all cleared.
    SetMaskImage(Canvas(), light.get(), 6700, false);  // drops the mask source
    EXPECT_EQ(Canvas().maskBgCode, 6700);
    EXPECT_FALSE(Canvas().maskSrcGeom);
    EXPECT_EQ(Canvas().maskSrcCode, 0);
    EXPECT_EQ(Canvas().maskSrcStamp, 0u);
    EXPECT_EQ(LevelAt(Levels(), 0, 0), 250);
    ASSERT_TRUE(Canvas().maskBgGeom);

    // A background code above 6666 is lowered to 6666 when a new source arrives, so 6700 does not
    // survive here.
    SetMaskImage(Canvas(), dark.get(), 6655, false);  // a new source caps the background code
    EXPECT_EQ(Canvas().maskBgCode, 6666);
    EXPECT_EQ(Canvas().maskSrcCode, 6655);

    // Inverted, 250 becomes level 5. The last argument sets the threshold to the mean of the
    // levels, which is also 5 for an even picture.
    SetMaskImage(Canvas(), light.get(), kMaskBackgroundInverted, true);  // 6668, mean threshold
    EXPECT_EQ(LevelAt(Levels(), 0, 0), 5);
    EXPECT_EQ(Geom().pictureThreshold, 5);

    const int32_t code = Canvas().maskBgCode;
    // Without a picture the background code stays as it was.
    SetMaskImage(Canvas(), nullptr, 6651, false);
    EXPECT_EQ(Canvas().maskBgCode, code);
}

TEST_F(MaskTest, SettingsRequestARebuildOnlyWhenTheyChange)
{
    // SetUp may have left a request pending; it is cleared by hand so that the checks below see
    // what SetMaskParams does.
    Geom().maskRebuild = 0;
    EXPECT_FALSE(Geom().SetMaskParams(0, 0, 0, 0, "", 100, 0, 128));
    EXPECT_EQ(Geom().maskRebuild, 0);
    EXPECT_TRUE(Geom().SetMaskParams(0, 0, 0, 0, "", 100, 0, 127));
    EXPECT_EQ(Geom().maskRebuild, 1);

    // The rebuild replaces a picture mask's levels with the shape once it is asked for.
    auto white = MakeFilled(200, 100, 255, 255, 255);
    SetMaskImage(Canvas(), white.get(), kMaskSourceFirst, false);
    EXPECT_EQ(Geom().maskRebuild, 0);
    // The shape changes from 0 to 1, yet no rebuild is requested while a picture mask is active.
    // Otherwise ApplyMask would replace the picture's levels with the new shape.
    Geom().SetMaskParams(0, 1, 0, 0, "", 100, 0, 127);
    EXPECT_EQ(Geom().maskRebuild, 0);
    Canvas().work = MakeGradient(200, 100);
    ApplyMask(Canvas(), *Canvas().work);
    EXPECT_EQ(LevelAt(Levels(), 0, 0), 255);  // still the picture mask
}

TEST_F(MaskTest, ToggleMaskRecordsAndRepaints)
{
    // The switch is kept both in the engine and in the canvas geometry, and the two must agree.
    // Each toggle adds code 6000 to the history and repaints once, whether it turns the mask on or
    // off.
    ToggleMask(*host);
    EXPECT_EQ(host->engine.maskOn, 1);
    EXPECT_EQ(Geom().maskOn, 1);
    ToggleMask(*host);
    EXPECT_EQ(Geom().maskOn, 0);
    EXPECT_EQ(HistoryCodes(Canvas()), (std::vector<int32_t>{6000, 6000}));
    EXPECT_EQ(host->repaints, 2);
}

TEST_F(MaskTest, MaskFromImageTakesTheUnmaskedFrameAndRestoresTheMask)
{
    // The work image and the masked frame differ, so the captured pixel tells which of them was
    // taken.
    Canvas().work = MakeGradient(40, 20);
    Canvas().maskedFrame = MakeFilled(40, 20, 1, 2, 3);
    host->engine.maskOn = 1;
    Geom().maskOn = 1;
    host->engine.maskOpts.captureUnmasked = 1;
    host->engine.maskOpts.meanThreshold = 0;
    // A value chosen to show that the command puts the default interval back.
    host->engine.frameInterval = 37;

    MaskFromImage(*host, 6700, true);
    EXPECT_EQ(host->timerStops, 1);
    EXPECT_EQ(host->releases, 1);
    EXPECT_EQ(host->engine.frameInterval, host->engine.defaultFrameInterval);
    ASSERT_TRUE(Canvas().maskBackground);
    EXPECT_EQ(PixelAt(*Canvas().maskBackground, 7, 5), PixelAt(*Canvas().work, 7, 5));
    EXPECT_EQ(host->engine.maskOpts.bgMode, 2);
    EXPECT_EQ(Geom().maskOn, 1);
    // The command's own code comes first and 6000 after it. With false as the last argument, as in
    // the next test, 6000 is not recorded.
    EXPECT_EQ(HistoryCodes(Canvas()), (std::vector<int32_t>{6700, 6000}));
    EXPECT_GE(host->repaints, 1);
}

TEST_F(MaskTest, MaskFromImageTakesTheMaskedOrTiledFrame)
{
    Canvas().work = MakeGradient(40, 20);
    Canvas().maskedFrame = MakeFilled(40, 20, 1, 2, 3);
    Canvas().tiledFrame = MakeFilled(40, 20, 4, 5, 6);
    host->engine.maskOn = 1;
    Geom().maskOn = 1;
    host->engine.maskOpts.captureUnmasked = 0;
    host->maskCapture = 0;
    MaskFromImage(*host, 6660, false);
    EXPECT_EQ(PixelAt(*Canvas().maskBackground, 0, 0), (Bgr{1, 2, 3}));
    EXPECT_EQ(HistoryCodes(Canvas()), (std::vector<int32_t>{6660}));

    // Leaves just the codes of the second call to compare.
    Geom().ClearHistory();
    host->engine.maskOn = 0;
    Geom().maskOn = 0;
    // With the mask off and tiling on, the tiled frame is the source. Code 8000 then precedes the
    // command's own, and the mask ends up switched on.
    host->engine.tiling = 1;
    MaskFromImage(*host, 6660, true);
    EXPECT_EQ(PixelAt(*Canvas().maskBackground, 0, 0), (Bgr{4, 5, 6}));
    EXPECT_EQ(HistoryCodes(Canvas()), (std::vector<int32_t>{8000, 6660, 6000}));
    EXPECT_EQ(host->engine.maskOn, 1);
}

// Mask rows are composed on every core: one thread and many give the same bytes.
TEST_F(MaskTest, OneThreadAndManyGiveTheSameMaskedFrame)
{
    for (int16_t mode : {int16_t(0), int16_t(1)}) {
        Shape(3, mode);
        // The thread limit holds until the lambda returns. The bytes are copied out because the
        // next call composes into the canvas's masked frame again.
        auto compose = [&](int32_t threads) {
            platform::TRowThreadLimit limit(threads);
            Canvas().work = MakeGradient(200, 100);
            ApplyMask(Canvas(), *Canvas().work);
            const TDib& masked = *Canvas().maskedFrame;
            return std::vector<uint8_t>(masked.pixels, masked.pixels + masked.ByteSize());
        };
        EXPECT_TRUE(compose(1) == compose(8)) << mode;
    }
}

// The composition of a row in lanes gives the bytes of a pixel-by-pixel one: runs of one level from
// one pixel to a few vectors long (so that vectors end anywhere in a run and in a pixel), levels
// of the whole frame, the whole background and between, with a background picture and with the
// mask colour, blended and by the threshold, into another row and in place.
TEST(MaskRows, LanesGiveTheBytesOfOneByOne)
{
    constexpr int32_t kWidth = 517;
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<uint8_t> level(kWidth), frame(3 * kWidth), background(3 * kWidth);
    for (int32_t x = 0; x < kWidth;) {
        const int32_t run = 1 + int32_t(next() % 70);
        const uint32_t pick = next() % 4;
        const uint8_t v = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(next());
        for (int32_t i = 0; i < run && x < kWidth; ++i)
            level[size_t(x++)] = v;
    }
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = uint8_t(next());
        background[i] = uint8_t(next());
    }
    saver::TMaskRows rows{};
    rows.colour = {17, 200, 93};
    for (int v = 0; v < 256; ++v) {
        // The table inverts the levels, so a composer that skipped it would fail: level 127
        // becomes 128 and shows the frame, level 128 becomes 127 and shows the background.
        rows.stretch[size_t(v)] = uint8_t(255 - v);
        // Both weight tables are indexed by the stretched level, not by the raw one.
        rows.weight[size_t(v)] = float(v) / 255.0f;
        rows.backWeight[size_t(v)] = 1.0f - rows.weight[size_t(v)];
    }
    rows.threshold = 128;
    rows.width = kWidth - 5;  // the overlap ends before the row
    for (bool blend : {false, true})
        for (bool withBackground : {false, true})
            for (bool inPlace : {false, true}) {
                std::vector<uint8_t> expected(frame);
                for (int32_t x = 0; x < rows.width; ++x) {
                    // The reference rule, one pixel at a time. Blending level 204 gives v = 51 and
                    // weights 0.2 and 0.8: a frame byte of 100 over colour 17 is 33.6, stored as
                    // 33. Levels 0 and 255 copy one side unchanged.
                    const uint8_t v = rows.stretch[level[size_t(x)]];
                    for (int c = 0; c < 3; ++c) {
                        const size_t at = 3 * size_t(x) + size_t(c);
                        const uint8_t back = withBackground ? background[at] : rows.colour[size_t(c)];
                        if (!blend)
                            expected[at] = v >= rows.threshold ? frame[at] : back;
                        else if (v != 0 && v != 255)
                            expected[at] = uint8_t(float(frame[at]) * rows.weight[v] + float(back) * rows.backWeight[v]);
                        else
                            expected[at] = v == 255 ? frame[at] : back;
                    }
                }
                // The target starts as a copy of the frame, so the five pixels past column 511
                // must come out untouched. The original frame is never written, which keeps it
                // valid for the expected bytes when composing in place.
                std::vector<uint8_t> out(frame);
                std::vector<uint8_t> source(frame);
                // A null background selects the mask colour from rows.
                saver::ComposeMaskRow(rows, blend, level.data(), inPlace ? out.data() : source.data(),
                                      withBackground ? background.data() : nullptr, out.data());
                EXPECT_TRUE(out == expected) << blend << withBackground << inPlace;
            }
}

}  // namespace
