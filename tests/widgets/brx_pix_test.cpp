/*
 * Checks the table of built-in pictures: the index a name maps to, the size and edges of the size
 * variants, and the pixels of the special pictures. BrxPix::Get takes either a name or an index.
 */
#include "widgets/brx_pix.h"

#include <gtest/gtest.h>

namespace {

// True when no pixel is partly transparent. An empty image also passes, so callers compare the
// size first.
bool HardEdged(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            if (a != 0 && a != 255)
                return false;
        }
    return true;
}

TEST(BrxPix, SixtyThreeNamedPicturesInListOrder)
{
    // Ten names have six size variants stored together, so a group starts every 6 places from 1 to
    // 55; with QuoIcon before them and emptycur and Trans after, that makes 1 + 60 + 2 = 63.
    EXPECT_EQ(BrxPixGet("QuoIcon"), 0);
    EXPECT_EQ(BrxPixGet("rightRnBRB"), 1);
    EXPECT_EQ(BrxPixGet("rightRnBRBG"), 6);
    EXPECT_EQ(BrxPixGet("leftRnBRB"), 7);
    EXPECT_EQ(BrxPixGet("VidPlyOf"), 13);
    EXPECT_EQ(BrxPixGet("VidPlyOn"), 19);
    EXPECT_EQ(BrxPixGet("VidStop"), 25);
    EXPECT_EQ(BrxPixGet("VidReset"), 31);
    EXPECT_EQ(BrxPixGet("leftRnBGY"), 37);
    EXPECT_EQ(BrxPixGet("rightRnBGY"), 43);
    EXPECT_EQ(BrxPixGet("ArrLfGr"), 49);
    EXPECT_EQ(BrxPixGet("ArrRtGr"), 55);
    EXPECT_EQ(BrxPixGet("ArrRtGrG"), 60);
    EXPECT_EQ(BrxPixGet("emptycur"), 61);
    EXPECT_EQ(BrxPixGet("Trans"), 62);
    // Names are case-sensitive, and an unknown one gives -1. Get returns a null image for that
    // index, as it does for 63, one past the end.
    EXPECT_EQ(BrxPixGet("trans"), -1);
    EXPECT_EQ(BrxPixGet("Nothing"), -1);
    EXPECT_TRUE(BrxPix::Get(63).isNull());
    EXPECT_TRUE(BrxPix::Get(-1).isNull());
}

TEST(BrxPix, SizesAndEdgesBySuffix)
{
    struct Case {
        const char* suffix;
        int square, arrowW, arrowH;
        bool hard;
    };
    const Case cases[] = {{"", 16, 16, 9, true},  {"L", 19, 20, 11, true}, {"J", 22, 23, 13, true},
                          {"H", 27, 27, 15, false}, {"E", 33, 33, 18, false}, {"G", 38, 38, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        const QImage stop = BrxPix::Get(std::string("VidReset") + c.suffix);
        EXPECT_EQ(stop.size(), QSize(c.square, c.square));
        const QImage arrow = BrxPix::Get(std::string("ArrLfGr") + c.suffix);
        EXPECT_EQ(arrow.size(), QSize(c.arrowW, c.arrowH));
        if (c.hard) {
            EXPECT_TRUE(HardEdged(stop));
            EXPECT_TRUE(HardEdged(arrow));
        } else {
            EXPECT_FALSE(HardEdged(stop));
        }
    }
}

TEST(BrxPix, PointerAndIcon)
{
    const QImage cursor = BrxPix::Get("emptycur");
    // Stops the test on a wrong size, since the loop below reads pixels up to (31, 31).
    ASSERT_EQ(cursor.size(), QSize(32, 32));
    EXPECT_EQ(BrxPix::HotSpot(61), QPoint(15, 14));
    int visible = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(cursor.pixel(x, y)) != 0) {
                ++visible;
                EXPECT_EQ(qAlpha(cursor.pixel(x, y)), 24);
                EXPECT_EQ(qRed(cursor.pixel(x, y)), 9);
            }
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(BrxPix::Get("QuoIcon").size(), QSize(32, 32));
    EXPECT_EQ(BrxPix::HotSpot(0), QPoint(16, 15));
    const QImage trans = BrxPix::Get("Trans");
    EXPECT_EQ(trans.size(), QSize(4, 4));
    EXPECT_EQ(qAlpha(trans.pixel(2, 2)), 0);
}

}  // namespace
