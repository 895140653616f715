// Drawing a picture into a rectangle: placement, cropping, borders and mirroring.
#include <gtest/gtest.h>

#include "engine/dib.h"
#include "imgutil/draw_image_fit.h"

namespace {

using BrxImgUt::DrawImageFit;
using BrxImgUt::TBox;

// Green sits in bits 8 to 15, so a painted border pixel has its middle byte at 255 and its red
// byte at 0, which is what IsBorder looks for.
constexpr uint32_t kBrush = 0x0000FF00;  // green borders

// A picture whose pixel (x, y) has blue = x mod 256 and green = y mod 256, red 255.
std::unique_ptr<TDib> Ramp(int w, int h)
{
    auto dib = std::make_unique<TDib>();
    // EXPECT is used because an ASSERT macro returns without a value and would not compile in a
    // function that returns a pointer.
    EXPECT_TRUE(dib->Create(w, h, 0, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = dib->Row(y) + 3 * x;
            px[0] = uint8_t(x);
            px[1] = uint8_t(y);
            // Full red marks a pixel as coming from the picture. Borders and the black background
            // both have red 0, so the tests read byte 2 to tell them apart.
            px[2] = 255;
        }
    return dib;
}

// The order matters: the black fill comes first, then the green brush is selected and left in
// place, because DrawImageFit gets no colour argument and borders must come from the target's own
// brush.
std::unique_ptr<TDib> Target(int w, int h)
{
    auto dib = std::make_unique<TDib>();
    EXPECT_TRUE(dib->Create(w, h, 0, 0));
    dib->SetBrush(0x00000000);
    dib->Fill();
    dib->SetBrush(kBrush);
    return dib;
}

// Pixels are three bytes in the order blue, green, red, so index 0 reads the source x and index 1
// the source y of a Ramp pixel.
const uint8_t* At(const TDib& dib, int x, int y) { return dib.Row(y) + 3 * x; }
bool IsBorder(const TDib& dib, int x, int y) { return At(dib, x, y)[1] == 255 && At(dib, x, y)[2] == 0; }
bool IsUntouched(const TDib& dib, int x, int y) { return At(dib, x, y)[0] == 0 && At(dib, x, y)[2] == 0; }

// Both shapes are 4:3 and the scale is 0.4, so no border is left and even the opposite corners
// carry picture red.
TEST(DrawImageFit, FitInsideSameAspectFillsTheBox)
{
    auto image = Ramp(400, 300);
    auto target = Target(160, 120);
    TBox box{0, 0, 160, 120};
    DrawImageFit(*target, image.get(), box, true, 1, false, true, 0);
    EXPECT_EQ(box, (TBox{0, 0, 160, 120}));
    EXPECT_EQ(At(*target, 0, 0)[2], 255);
    EXPECT_EQ(At(*target, 159, 119)[2], 255);
}

TEST(DrawImageFit, FitInsideTallPictureCentresWithBorders)
{
    auto image = Ramp(300, 400);
    auto target = Target(160, 120);
    TBox box{0, 0, 160, 120};
    DrawImageFit(*target, image.get(), box, true, 1, false, true, 0);
    // The height limits: 120 / 400 = 0.3 makes the width 90, and (160 - 90) / 2 = 35. The box is
    // rewritten to the drawn area with an exclusive right edge, so column 124 is picture and
    // column 125 is border.
    EXPECT_EQ(box, (TBox{35, 0, 125, 120}));
    EXPECT_TRUE(IsBorder(*target, 0, 60));
    EXPECT_TRUE(IsBorder(*target, 34, 60));
    EXPECT_EQ(At(*target, 35, 60)[2], 255);
    EXPECT_EQ(At(*target, 124, 60)[2], 255);
    EXPECT_TRUE(IsBorder(*target, 125, 60));
    EXPECT_TRUE(IsBorder(*target, 159, 0));
}

TEST(DrawImageFit, ActualSizeCentredSmallPicture)
{
    auto image = Ramp(100, 50);
    auto target = Target(200, 200);
    TBox box{0, 0, 200, 200};
    DrawImageFit(*target, image.get(), box, true, 0, false, false, 0);
    // Mode 0 keeps the size: (200 - 100) / 2 = 50 and (200 - 50) / 2 = 75 give the top left
    // corner.
    EXPECT_EQ(box, (TBox{50, 75, 150, 125}));
    EXPECT_EQ(At(*target, 50, 75)[0], 0);  // the picture's (0, 0)
    EXPECT_EQ(At(*target, 50, 75)[2], 255);
    EXPECT_EQ(At(*target, 149, 124)[0], 99);
    EXPECT_EQ(At(*target, 149, 124)[1], 49);
    EXPECT_TRUE(IsUntouched(*target, 49, 75));  // no borders asked
}

TEST(DrawImageFit, ActualSizeCentredLargePictureShowsItsMiddle)
{
    auto image = Ramp(300, 300);
    auto target = Target(200, 100);
    TBox box{0, 0, 200, 100};
    DrawImageFit(*target, image.get(), box, true, 0, false, false, 0);
    EXPECT_EQ(box, (TBox{0, 0, 200, 100}));
    // The part that does not fit is cut equally on both sides: (300 - 200) / 2 = 50 and (300 -
    // 100) / 2 = 100. The far corner is then 50 + 199 = 249 and 100 + 99 = 199, both below the
    // wrap at 256.
    EXPECT_EQ(At(*target, 0, 0)[0], 50);
    EXPECT_EQ(At(*target, 0, 0)[1], 100);
    EXPECT_EQ(At(*target, 199, 99)[0], 249);
    EXPECT_EQ(At(*target, 199, 99)[1], 199);
}

TEST(DrawImageFit, ActualSizeWithoutCentreStartsTopLeft)
{
    auto image = Ramp(300, 300);
    auto target = Target(200, 100);
    TBox box{0, 0, 200, 100};
    DrawImageFit(*target, image.get(), box, false, 0, false, false, 0);
    EXPECT_EQ(box, (TBox{0, 0, 200, 100}));
    EXPECT_EQ(At(*target, 0, 0)[0], 0);
    EXPECT_EQ(At(*target, 199, 99)[0], 199);
}

TEST(DrawImageFit, FillAndCropTakesTheCentredSquare)
{
    auto image = Ramp(400, 300);
    auto target = Target(100, 100);
    TBox box{0, 0, 100, 100};
    // Mode 2 covers the box: a 300 x 300 square is shrunk by 3, so one target column stands for
    // three source columns. The last three, 347 to 349, read as 91 to 93 in blue.
    DrawImageFit(*target, image.get(), box, true, 2, false, true, 0);
    EXPECT_EQ(box, (TBox{0, 0, 100, 100}));
    // The source square starts at x 50: the left column averages around x 50..52.
    EXPECT_GE(At(*target, 0, 50)[0], 50);
    EXPECT_LE(At(*target, 0, 50)[0], 53);
    // The right column averages around x 347..349 (blue bytes wrap at 256).
    EXPECT_GE(At(*target, 99, 50)[0], 90);
    EXPECT_LE(At(*target, 99, 50)[0], 94);
}

TEST(DrawImageFit, StretchAllMirroredFlipsLeftToRight)
{
    auto image = Ramp(100, 10);
    auto target = Target(100, 10);
    TBox box{0, 0, 100, 10};
    // Picture and box have the same size, so no averaging blurs the values and the mirrored
    // columns can be compared exactly. The last argument 1 flips left to right only.
    DrawImageFit(*target, image.get(), box, false, 1, true, true, 1);
    EXPECT_EQ(box, (TBox{0, 0, 100, 10}));
    EXPECT_EQ(At(*target, 0, 5)[0], 99);
    EXPECT_EQ(At(*target, 99, 5)[0], 0);
    EXPECT_EQ(At(*target, 0, 5)[1], 5);  // not flipped vertically
}

TEST(DrawImageFit, MirroredActualSizeFlipsBothWays)
{
    auto image = Ramp(20, 10);
    auto target = Target(20, 10);
    TBox box{0, 0, 20, 10};
    // With 3 the rows are flipped too, so the first target pixel is the picture's last one, (19,
    // 9).
    DrawImageFit(*target, image.get(), box, false, 0, false, false, 3);
    EXPECT_EQ(At(*target, 0, 0)[0], 19);
    EXPECT_EQ(At(*target, 0, 0)[1], 9);
}

TEST(DrawImageFit, NoImagePaintsFromTheOriginOnly)
{
    auto target = Target(50, 40);
    TBox box{10, 10, 30, 20};
    DrawImageFit(*target, nullptr, box, true, 1, false, true, 0);
    // Without a picture the box comes back unchanged, and the border colour runs from (0, 0) up to
    // the box's right and bottom edges, 30 and 20, both exclusive.
    EXPECT_EQ(box, (TBox{10, 10, 30, 20}));
    EXPECT_TRUE(IsBorder(*target, 0, 0));
    EXPECT_TRUE(IsBorder(*target, 29, 19));
    EXPECT_TRUE(IsUntouched(*target, 30, 19));
    EXPECT_TRUE(IsUntouched(*target, 29, 20));

    auto untouched = Target(50, 40);
    DrawImageFit(*untouched, nullptr, box, true, 1, false, false, 0);
    EXPECT_TRUE(IsUntouched(*untouched, 0, 0));
}

TEST(DrawImageFit, EmptyBoxDrawsNothing)
{
    auto image = Ramp(10, 10);
    auto target = Target(20, 20);
    // Left equals right, so the width is zero although the height is 10. One empty side is enough,
    // and the box is handed back as it was.
    TBox box{5, 5, 5, 15};
    DrawImageFit(*target, image.get(), box, true, 1, false, true, 0);
    EXPECT_EQ(box, (TBox{5, 5, 5, 15}));
    EXPECT_TRUE(IsUntouched(*target, 0, 0));
}

}  // namespace
