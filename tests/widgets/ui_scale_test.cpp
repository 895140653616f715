/*
 * Pins down two widget helpers: the look built from a run mode letter, a size letter and a dark
 * flag, and the shortening of text to a pixel width. MakeUiLook returns a self-contained value, so
 * most look tests only build one and read its font, factors and colours. Where a look is pushed
 * into QApplication, the process-wide font and palette change, and a fixture saves and restores
 * them around each test. The shortening tests measure with the same font they pass in, so they
 * rely on relations between widths rather than fixed pixel counts. Fonts and their metrics need a
 * live QGuiApplication before any of this runs.
 */
#include "widgets/fit_text.h"
#include "widgets/ui_scale.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Every letter of the size table, and letters outside it, with the font height, the factors
// and a design rectangle as it comes out scaled.
TEST(UiLook, SizeTable)
{
    struct Step {
        char letter;
        int32_t fontHeight;
        float scaleX, scaleY;
        QRect scaled;  // of (10, 36, 152, 63)
    };
    // Width and height are scaled by themselves, not derived from scaled edges. The 'j' row shows
    // it: 63 * 1.375 = 86.625 gives 87, while the edges 36 and 99 would scale to 50 and 136, a
    // height of 86.
    const Step steps[] = {
        {'l', 13, float(53.0 / 44.0), float(19.0 / 16.0), {12, 43, 183, 75}},
        {'j', 15, float(61.0 / 44.0), float(11.0 / 8.0), {14, 50, 211, 87}},
        {'h', 18, float(72.0 / 44.0), float(27.0 / 16.0), {16, 61, 249, 106}},
        {'e', 22, 2.0f, float(33.0 / 16.0), {20, 74, 304, 130}},
        {'g', 26, float(105.0 / 44.0), float(19.0 / 8.0), {24, 86, 363, 150}},
        {'c', 33, 3.0f, 3.0f, {30, 108, 456, 189}},
        {'s', 44, 4.0f, 4.0f, {40, 144, 608, 252}},
        {'n', 11, 1.0f, 1.0f, {10, 36, 152, 63}},
        {'x', 11, 1.0f, 1.0f, {10, 36, 152, 63}},
        {'C', 11, 1.0f, 1.0f, {10, 36, 152, 63}},  // letters are not folded
        {'\0', 11, 1.0f, 1.0f, {10, 36, 152, 63}},
    };
    const QRect design(10, 36, 152, 63);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.letter));
        const TUiLook look = MakeUiLook('W', step.letter, true);
        // An unlisted letter takes the factors and height of 'n' but is still stored as given, so
        // 'x' stays 'x'.
        EXPECT_EQ(look.size, step.letter);
        EXPECT_EQ(look.runMode, 'W');
        EXPECT_TRUE(look.dark);
        EXPECT_EQ(look.fontHeight, step.fontHeight);
        // Exact float comparison: a change in how the factors are computed can fail here by one
        // rounding step.
        EXPECT_EQ(look.scaleX, step.scaleX);
        EXPECT_EQ(look.scaleY, step.scaleY);
        EXPECT_EQ(look.font.pixelSize(), step.fontHeight);
        EXPECT_EQ(look.font.family(), QStringLiteral("Sans Serif"));
        EXPECT_EQ(look.font.styleHint(), QFont::SansSerif);
        EXPECT_EQ(look.ScaleRect(design), step.scaled);
        EXPECT_EQ(look.FontOfHeight(step.fontHeight + 2).pixelSize(), step.fontHeight + 2);
    }
}

// A default-constructed look must equal the one made from 'W', 'n' and false, so the defaults and
// the factory have to change together.
TEST(UiLook, DefaultIsTheNormalOwnLook)
{
    const TUiLook plain;
    const TUiLook made = MakeUiLook('W', 'n', false);
    EXPECT_EQ(plain.runMode, made.runMode);
    EXPECT_EQ(plain.size, made.size);
    EXPECT_EQ(plain.dark, made.dark);
    EXPECT_EQ(plain.fontHeight, made.fontHeight);
    EXPECT_EQ(plain.scaleX, made.scaleX);
    EXPECT_EQ(plain.scaleY, made.scaleY);
    EXPECT_EQ(plain.font, made.font);
    EXPECT_EQ(plain.PaperColour(), made.PaperColour());
    EXPECT_EQ(plain.FaceColour(), made.FaceColour());
}

// Two windows of one process may look different; making a look changes nothing else.
TEST(UiLook, LooksAreIndependentOfEachOtherAndOfTheApplication)
{
    const QFont appFont = QApplication::font();
    const QPalette appPalette = QApplication::palette();
    const TUiLook small = MakeUiLook('W', 'n', false);
    const TUiLook large = MakeUiLook('S', 'c', true);
    // The small look is read only after the large one exists, so state shared between them would
    // show up here.
    EXPECT_EQ(small.fontHeight, 11);
    EXPECT_EQ(small.font.pixelSize(), 11);
    EXPECT_EQ(small.ScaleX(100), 100);
    EXPECT_EQ(small.FaceColour(), 0xABABABu);
    EXPECT_EQ(large.fontHeight, 33);
    EXPECT_EQ(large.ScaleX(100), 300);
    // The dark flag is set here, yet the face colour is the one RunModeColours expects for 'S'
    // without it.
    EXPECT_EQ(large.FaceColour(), 0xBFBFBFu);
    EXPECT_EQ(QApplication::font(), appFont);
    EXPECT_EQ(QApplication::palette(), appPalette);
}

TEST(UiLook, ScaledValuesRoundHalfUp)
{
    // Halves round up, and negative values truncate toward zero after adding 0.5.
    const TUiLook look = MakeUiLook('W', 'e', false);
    EXPECT_EQ(look.ScaleY(8), 17);     // 16.5 + 0.5
    EXPECT_EQ(look.ScaleX(-3), -5);    // -6 + 0.5 = -5.5
    EXPECT_EQ(ScaledValue(1, 0.25f), 0);
    EXPECT_EQ(ScaledValue(3, 0.5f), 2);
    // The product, 8000000000, is outside int32_t. Casting such a float to an integer is undefined
    // in C++, so the result must be clamped before the conversion.
    EXPECT_EQ(ScaledValue(2000000000, 4.0f), INT32_MAX);
    EXPECT_EQ(ScaledValue(-2000000000, 4.0f), INT32_MIN);
}

// The application's font and palette are process-wide in Qt; these tests put them back.
class ApplicationLookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedFont_ = QApplication::font();
        savedPalette_ = QApplication::palette();
    }
    // Runs even when an assertion in the test body fails, so a failed case does not leak its look
    // into later tests.
    void TearDown() override
    {
        QApplication::setFont(savedFont_);
        QApplication::setPalette(savedPalette_);
    }

private:
    QFont savedFont_;
    QPalette savedPalette_;
};

TEST_F(ApplicationLookTest, RunModeColours)
{
    struct Case {
        char mode;
        uint32_t paper, light, face;
    };
    const Case cases[] = {
        {'S', 0xD4D4D4, 0xD4D4D4, 0xBFBFBF},
        {'W', 0xABABAB, 0xABABAB, 0xABABAB},
        {'C', 0xABABAB, 0xABABAB, 0xABABAB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.mode));
        const TUiLook look = MakeUiLook(c.mode, 'n', false);
        EXPECT_EQ(look.PaperColour(), c.paper);
        EXPECT_EQ(look.LightColour(), c.light);
        EXPECT_EQ(look.FaceColour(), c.face);
        // Red is in the low byte: 0x83654D means red 0x4D, green 0x65, blue 0x83. The other
        // colours are greys and would hide a swapped byte order.
        EXPECT_EQ(look.HighlightColour(), 0x83654Du);

        ApplyUiLookToApplication(look);
        const QPalette palette = QApplication::palette();
        EXPECT_EQ(palette.color(QPalette::Window), QColorFromColourRef(c.paper));
        EXPECT_EQ(palette.color(QPalette::Base), QColorFromColourRef(c.paper));
        EXPECT_EQ(palette.color(QPalette::Light), QColorFromColourRef(c.light));
        EXPECT_EQ(palette.color(QPalette::Button), QColorFromColourRef(c.face));
        EXPECT_EQ(palette.color(QPalette::Highlight), QColor(0x4D, 0x65, 0x83));
    }
}

TEST_F(ApplicationLookTest, StandardFontFollowsTheSizeLetter)
{
    // Heights go 26, 11, 15, so each step must replace the font set by the one before, both
    // downwards and upwards.
    for (char letter : {'g', 'n', 'j'}) {
        SCOPED_TRACE(std::string(1, letter));
        const TUiLook look = MakeUiLook('W', letter, false);
        ApplyUiLookToApplication(look);
        EXPECT_EQ(QApplication::font().pixelSize(), look.fontHeight);
        EXPECT_EQ(QApplication::font().family(), QStringLiteral("Sans Serif"));
    }
}

TEST(ColourRef, BlueGreenRedOrder)
{
    EXPECT_EQ(QColorFromColourRef(0x00332211), QColor(0x11, 0x22, 0x33));
}

// ---- FitTextToWidth -----------------------------------------------------------------------

class FitText : public ::testing::Test {
protected:
    FitText() { font_.setPixelSize(11); }
    int Width(const std::string& text) const
    {
        return QFontMetrics(font_).horizontalAdvance(QString::fromUtf8(text));
    }
    std::string Fit(const std::string& text, int width) const
    {
        return FitTextToWidth(text, width, font_);
    }
    // Decoding replaces malformed bytes with U+FFFD, so a character cut in half does not survive
    // the round trip and the strings differ.
    static bool ValidUtf8(const std::string& text)
    {
        return QString::fromUtf8(text).toStdString() == text;
    }

    QFont font_{QStringLiteral("Sans Serif")};
};

TEST_F(FitText, FittingTextUnchanged)
{
    const std::string path = "/home/someone/Pictures/Holidays/2019/very long folder name";
    ASSERT_GT(Width(path), 100);
    EXPECT_EQ(Fit(path, Width(path)), path);
    EXPECT_EQ(Fit(path, Width(path) + 50), path);
    EXPECT_EQ(Fit("", 0), "");
}

TEST_F(FitText, ShortTextKeepsItsBytes)
{
    // A head that already covers the whole text leaves no tail. The dots are still added, making
    // the result wider than the input and the requested width.
    EXPECT_EQ(Fit("ab", Width("ab") - 1), "ab...");
    EXPECT_EQ(Fit("abc", 0), "abc...");
}

TEST_F(FitText, NothingFitsGivesHeadAndLastCharacter)
{
    EXPECT_EQ(Fit("abcdefghijklmnop", 1), "abc...p");
    // The three-byte head and the last character are kept whatever the width, so nothing is
    // dropped here and the result is longer than the input.
    EXPECT_EQ(Fit("abcd", 0), "abc...d");
}

TEST_F(FitText, LongestFittingTail)
{
    const std::string text = "/home/someone/Pictures/Holidays/2019/beach.jpg";
    const int width = Width(text) / 2;
    const std::string fitted = Fit(text, width);
    // Three head bytes plus three dots make the six skipped below. Stopping on a mismatch also
    // keeps substr(6) from throwing on a shorter result.
    ASSERT_EQ(fitted.substr(0, 6), "/ho...");
    const std::string tail = fitted.substr(6);
    const int room = width - Width("/ho...");
    // The tail must start beyond the head. This also keeps the index one character further back,
    // used below, from wrapping below zero.
    ASSERT_LT(tail.size(), text.size() - 3);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_LE(Width(tail), room);
    // One more character would not have fitted.
    EXPECT_GT(Width(text.substr(text.size() - tail.size() - 1)), room);
    EXPECT_LE(Width(fitted), width);
}

TEST_F(FitText, MultiByteCharactersAreNeverSplit)
{
    const std::string twoByte = "ab\xC3\xA9\xC3\xA9 \xC3\xA0 la plage \xC3\xA9";  // "abéé à la plage é"
    const std::string fourByte = "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82\xF0\x9F\x98\x83";
    for (const std::string& text : {twoByte, fourByte}) {
        // Stepping through the widths moves the cut across the text, so it gets chances to land
        // inside a multi-byte character.
        for (int width = 0; width <= Width(text); width += 3) {
            const std::string fitted = Fit(text, width);
            EXPECT_TRUE(ValidUtf8(fitted)) << "width " << width;
        }
    }
    // The head grows to the end of the character its third byte lies in.
    EXPECT_EQ(Fit(twoByte, 1), "ab\xC3\xA9...\xC3\xA9");
    EXPECT_EQ(Fit("\xC3\xA9t\xC3\xA9xyz", 1), "\xC3\xA9t...z");
    EXPECT_EQ(Fit(fourByte, 1), "\xF0\x9F\x98\x80...\xF0\x9F\x98\x83");
    // The third byte belongs to the second character, so the head grows to four bytes, the whole
    // text, and no tail follows.
    EXPECT_EQ(Fit("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9\xC3\xA9...");
}

TEST_F(FitText, QStringOverload)
{
    EXPECT_EQ(FitTextToWidth(QStringLiteral("abcdefghij"), 1, font_), QStringLiteral("abc...j"));
}

}  // namespace
