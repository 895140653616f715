#include "widgets/fit_text.h"
#include "widgets/ui_scale.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// SetUiScale changes application-wide state; every test here puts it back.
class UiScaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedFont_ = QApplication::font();
        savedPalette_ = QApplication::palette();
    }
    void TearDown() override
    {
        SetUiScale('W', 'n', false);
        QApplication::setFont(savedFont_);
        QApplication::setPalette(savedPalette_);
    }

private:
    QFont savedFont_;
    QPalette savedPalette_;
};

TEST_F(UiScaleTest, SizeTable)
{
    struct Step {
        char letter;
        int32_t fontHeight;
        float scaleX, scaleY;
    };
    const Step steps[] = {
        {'l', 13, float(53.0 / 44.0), float(19.0 / 16.0)},
        {'j', 15, float(61.0 / 44.0), float(11.0 / 8.0)},
        {'h', 18, float(72.0 / 44.0), float(27.0 / 16.0)},
        {'e', 22, 2.0f, float(33.0 / 16.0)},
        {'g', 26, float(105.0 / 44.0), float(19.0 / 8.0)},
        {'c', 33, 3.0f, 3.0f},
        {'s', 44, 4.0f, 4.0f},
        {'n', 11, 1.0f, 1.0f},
        {'x', 11, 1.0f, 1.0f},
        {'C', 11, 1.0f, 1.0f},  // letters are not folded
        {'\0', 11, 1.0f, 1.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.letter));
        SetUiScale('W', step.letter, true);
        EXPECT_EQ(UiSize, step.letter);
        EXPECT_EQ(UiRunMode, 'W');
        EXPECT_TRUE(UiDark);
        EXPECT_EQ(UiFontHeight, step.fontHeight);
        EXPECT_EQ(UiScaleX, step.scaleX);
        EXPECT_EQ(UiScaleY, step.scaleY);
        EXPECT_EQ(UiFont.pixelSize(), step.fontHeight);
        EXPECT_EQ(QApplication::font().pixelSize(), step.fontHeight);
    }
}

TEST_F(UiScaleTest, DesignRectangles)
{
    const QRect design(10, 36, 152, 63);
    SetUiScale('W', 'c', false);
    EXPECT_EQ(ScaleRect(design), QRect(30, 108, 456, 189));
    SetUiScale('W', 'h', false);
    EXPECT_EQ(ScaleRect(design), QRect(16, 61, 249, 106));
    SetUiScale('W', 'n', false);
    EXPECT_EQ(ScaleRect(design), design);

    // Halves round up, and negative values truncate toward zero after adding 0.5.
    SetUiScale('W', 'e', false);
    EXPECT_EQ(ScaleY(8), 17);     // 16.5 + 0.5
    EXPECT_EQ(ScaleX(-3), -5);    // -6 + 0.5 = -5.5
    EXPECT_EQ(ScaledValue(1, 0.25f), 0);
    EXPECT_EQ(ScaledValue(3, 0.5f), 2);
    EXPECT_EQ(ScaledValue(2000000000, 4.0f), INT32_MAX);
}

TEST_F(UiScaleTest, RunModeColours)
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
        SetUiScale(c.mode, 'n', false);
        EXPECT_EQ(UiPaperColour(), c.paper);
        EXPECT_EQ(UiLightColour(), c.light);
        EXPECT_EQ(UiFaceColour(), c.face);
        EXPECT_EQ(UiHighlightColour(), 0x83654Du);

        const QPalette palette = QApplication::palette();
        EXPECT_EQ(palette.color(QPalette::Window), QColorFromColourRef(c.paper));
        EXPECT_EQ(palette.color(QPalette::Base), QColorFromColourRef(c.paper));
        EXPECT_EQ(palette.color(QPalette::Light), QColorFromColourRef(c.light));
        EXPECT_EQ(palette.color(QPalette::Button), QColorFromColourRef(c.face));
        EXPECT_EQ(palette.color(QPalette::Highlight), QColor(0x4D, 0x65, 0x83));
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
    EXPECT_EQ(Fit("ab", Width("ab") - 1), "ab...");
    EXPECT_EQ(Fit("abc", 0), "abc...");
}

TEST_F(FitText, NothingFitsGivesHeadAndLastCharacter)
{
    EXPECT_EQ(Fit("abcdefghijklmnop", 1), "abc...p");
    EXPECT_EQ(Fit("abcd", 0), "abc...d");
}

TEST_F(FitText, LongestFittingTail)
{
    const std::string text = "/home/someone/Pictures/Holidays/2019/beach.jpg";
    const int width = Width(text) / 2;
    const std::string fitted = Fit(text, width);
    ASSERT_EQ(fitted.substr(0, 6), "/ho...");
    const std::string tail = fitted.substr(6);
    const int room = width - Width("/ho...");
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
        for (int width = 0; width <= Width(text); width += 3) {
            const std::string fitted = Fit(text, width);
            EXPECT_TRUE(ValidUtf8(fitted)) << "width " << width;
        }
    }
    // The head grows to the end of the character its third byte lies in.
    EXPECT_EQ(Fit(twoByte, 1), "ab\xC3\xA9...\xC3\xA9");
    EXPECT_EQ(Fit("\xC3\xA9t\xC3\xA9xyz", 1), "\xC3\xA9t...z");
    EXPECT_EQ(Fit(fourByte, 1), "\xF0\x9F\x98\x80...\xF0\x9F\x98\x83");
    EXPECT_EQ(Fit("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9\xC3\xA9...");
}

TEST_F(FitText, QStringOverload)
{
    EXPECT_EQ(FitTextToWidth(QStringLiteral("abcdefghij"), 1, font_), QStringLiteral("abc...j"));
}

}  // namespace
