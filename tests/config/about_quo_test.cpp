/*
 * Drives the about dialog and its colour-cycling picture box without waiting for a timer. The
 * first test checks the arithmetic alone: a tick number becomes three channel offsets, and a
 * channel value with its offset is folded into a narrow band. Two fixture tests then swap a
 * six-pixel row into the box, start it, and call CycleColours by hand so that tick counts are
 * exact. The rest look at the dialog's own picture, its link and its Return key.
 */
#include "config/about_quo.h"

#include <QTest>
#include <QUrl>
#include <vector>

#include "config_fixture.h"
#include "engine/dib.h"
#include "widgets/bx_button.h"

namespace {

using config_test::ConfigFixture;

// Ticks count from 1 and a phase lasts 128 of them, so tick 258 is phase (258 - 1) / 128 = 2 at
// position 1. A new phase passes the steps on by one channel: blue takes 8, then 2, then 4.
TEST(AboutCycle, OffsetsStepThroughThreePhases)
{
    const std::array<int, 3> steps{8, 2, 4};
    struct {
        int tick;
        int blue, green, red;
    } cases[] = {
        {1, 0, 0, 0},        // a run starts at position 0
        {2, 8, 2, 4},        // the first tick of a fresh run
        {129, 0, 0, 0},      // phase 1 starts
        {130, 2, 4, 8},
        {258, 4, 8, 2},      // phase 2, position 1
        {384, 253, 251, 254},  // phase 2, position 127: 508 % 255, 1016 % 255, 254
    };
    for (const auto& c : cases) {
        const TCycleOffsets o = AboutCycleOffsets(c.tick, 128, steps);
        EXPECT_EQ(o.blue, c.blue) << c.tick;
        EXPECT_EQ(o.green, c.green) << c.tick;
        EXPECT_EQ(o.red, c.red) << c.tick;
    }
    // Every folded channel lies in 17..144.
    for (int value : {0, 100, 127, 128, 200, 255})
        for (int offset : {0, 8, 127, 253, 255}) {
            const int folded = AboutFoldChannel(value, offset);
            EXPECT_GE(folded, 17);
            EXPECT_LE(folded, 144);
        }
    EXPECT_EQ(AboutFoldChannel(100, 8), 125);
    EXPECT_EQ(AboutFoldChannel(255, 255), 17);
}

class AboutTest : public ConfigFixture {};

// A picture of one row: blue 29, 30, 45, 60, 61, 200 (green and red 100).
void FillRow(TDib& picture)
{
    // 29 and 61 lie just outside the range that must not cycle; 30 and 60 are its two ends.
    const uint8_t blues[] = {29, 30, 45, 60, 61, 200};
    ASSERT_TRUE(picture.Create(6, 1, 0, 0));
    for (int x = 0; x < 6; ++x) {
        picture.Row(0)[3 * x] = blues[x];
        picture.Row(0)[3 * x + 1] = 100;
        picture.Row(0)[3 * x + 2] = 100;
    }
}

TEST_F(AboutTest, CyclingSkipsBlue30To60AndRestoresThePictureAfter384Ticks)
{
    TAboutQuo about(engine.get(), TUiLook());
    ALImgBox& box = *about.picBox;
    // The box holds a raw pointer, so the old picture is freed by hand before the new one replaces
    // it.
    delete box.picture;
    box.picture = new TDib();
    FillRow(*box.picture);
    std::vector<uint8_t> original(box.picture->Row(0), box.picture->Row(0) + 18);

    box.ToggleAnimation();
    ASSERT_TRUE(box.running);
    ASSERT_NE(box.pristine, nullptr);
    box.CycleColours();
    // This pointer is read until the end of the test, so cycling has to write into the same
    // buffer.
    const uint8_t* row = box.picture->Row(0);
    // Blue 29 after the first tick: blue + 8, green + 2, red + 4, folded.
    EXPECT_EQ(row[0], AboutFoldChannel(29, 8));
    EXPECT_EQ(row[1], AboutFoldChannel(100, 2));
    EXPECT_EQ(row[2], AboutFoldChannel(100, 4));
    EXPECT_EQ(row[15], AboutFoldChannel(200, 8));
    EXPECT_EQ(row[12], AboutFoldChannel(61, 8));
    // Pixels 1 to 3 hold blue 30, 45 and 60 and must keep all three bytes on every tick.
    for (int tick = 2; tick <= 383; ++tick) {
        box.CycleColours();
        for (int x : {1, 2, 3})
            ASSERT_EQ(std::vector<uint8_t>(row + 3 * x, row + 3 * x + 3),
                      std::vector<uint8_t>(original.begin() + 3 * x, original.begin() + 3 * x + 3))
                << tick;
        ASSERT_TRUE(box.running) << tick;
    }
    box.CycleColours();  // the 384th tick ends the run
    EXPECT_FALSE(box.running);
    EXPECT_EQ(box.ticksRun, 0);
    // Blue 200 is above the fold's ceiling of 144, so folding with offset 0 could not bring it
    // back; the original bytes must return.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 18), original);
}

TEST_F(AboutTest, ASecondClickFreezesTheColoursAndAThirdGoesOn)
{
    TAboutQuo about(engine.get(), TUiLook());
    ALImgBox& box = *about.picBox;
    delete box.picture;
    box.picture = new TDib();
    FillRow(*box.picture);
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_TRUE(box.running);
    EXPECT_TRUE(box.ticker.isActive());
    box.CycleColours();
    box.CycleColours();
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(box.running);
    EXPECT_FALSE(box.ticker.isActive());
    const uint8_t frozen = box.picture->Row(0)[0];
    box.CycleColours();  // a stray tick does nothing while stopped
    EXPECT_EQ(box.picture->Row(0)[0], frozen);
    EXPECT_NE(frozen, 29);
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_TRUE(box.running);
    // The counter starts at 1, so two ticks leave it at 3. The stray tick was not counted, and the
    // third click resumed the run instead of restarting it.
    EXPECT_EQ(box.cycleTick, 3);
    EXPECT_EQ(box.ticksRun, 2);
}

TEST_F(AboutTest, ThePictureComesFromTheProgramWithPlentyOfCyclingColours)
{
    TAboutQuo about(engine.get(), TUiLook());
    ASSERT_NE(about.picBox->picture, nullptr);
    const TDib& picture = *about.picBox->picture;
    EXPECT_GE(picture.width, 100);
    EXPECT_GE(picture.height, 100);
    int64_t cycling = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t blue = picture.Row(y)[3 * x];
            cycling += (blue < 30 || blue > 60) ? 1 : 0;
        }
    EXPECT_GT(cycling, int64_t(picture.width) * picture.height * 3 / 4);
    EXPECT_EQ(about.size(), QSize(292, 201));
}

TEST_F(AboutTest, LinkOpensTheWebPageAndEnterCloses)
{
    TAboutQuo about(engine.get(), TUiLook());
    std::vector<QUrl> opened;
    // Replaced before the click, so the address is recorded here and no browser starts.
    about.urlOpener = [&](const QUrl& url) { opened.push_back(url); };
    about.linkButton->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened.front().isValid());
    EXPECT_FALSE(about.linkButton->text().isEmpty());
    // Without this the last check would pass by itself, as a dialog never shown is not visible.
    about.show();
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
}

}  // namespace
