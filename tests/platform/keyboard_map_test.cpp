#include "platform/keyboard_map.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using platform::TKeyboardMap;

// X key codes of an X server with evdev, whatever the layout, and the bits of the X key state.
constexpr uint32_t kEscape = 9, kKey7 = 16, kKeyQ = 24, kKeyR = 27, kKeyY = 29, kBracketLeft = 34, kReturn = 36,
                   kControlL = 37, kKeyA = 38, kKeyJ = 44, kKeyK = 45, kKeyX = 53, kKeyC = 54, kKeyM = 58,
                   kSlash = 61, kSpace = 65, kKp8 = 80, kKp5 = 84, kKpEnter = 104, kKpDivide = 106, kPause = 127;
constexpr uint32_t kShift = 0x01, kControl = 0x04, kNumLock = 0x10;
constexpr uint32_t SecondGroup() { return 1u << 13; }

struct TReadCase {
    const char* name;
    const char* layouts;
    uint32_t keycode;
    uint32_t state;
    int key;
    bool keypad;
};
void PrintTo(const TReadCase& c, std::ostream* out) { *out << c.name; }

class KeyboardMapRead : public ::testing::TestWithParam<TReadCase> {};

// A letter key is its Latin letter under a layout of another script: the one a Latin layout of the
// map gives it, else the one of its place. The keypad gives its arrows with NumLock off and its
// digits with NumLock on, and its divide key is told from the main '/'.
TEST_P(KeyboardMapRead, ReadsTheKeyAsTheKeyTableNamesIt)
{
    const TReadCase& c = GetParam();
    const auto map = TKeyboardMap::FromLayouts(c.layouts);
    ASSERT_NE(map, nullptr) << c.layouts;
    const platform::TKeyRead read = map->Read(c.keycode, c.state);
    EXPECT_EQ(read.key, c.key) << std::hex << read.key;
    EXPECT_EQ(read.keypad, c.keypad);
    EXPECT_EQ(read.ctrl, (c.state & kControl) != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardMapRead,
    ::testing::Values(TReadCase{"LatinR", "us", kKeyR, 0, Qt::Key_R, false},
                      TReadCase{"ShiftedLetter", "us", kKeyR, kShift, Qt::Key_R, false},
                      TReadCase{"CtrlLetter", "us", kKeyC, kControl, Qt::Key_C, false},
                      TReadCase{"CyrillicR", "ru", kKeyR, 0, Qt::Key_R, false},
                      TReadCase{"CyrillicX", "ru", kKeyX, 0, Qt::Key_X, false},
                      TReadCase{"CyrillicC", "ru", kKeyC, 0, Qt::Key_C, false},
                      TReadCase{"CyrillicJ", "ru", kKeyJ, 0, Qt::Key_J, false},
                      TReadCase{"CyrillicK", "ru", kKeyK, 0, Qt::Key_K, false},
                      TReadCase{"CyrillicM", "ru", kKeyM, 0, Qt::Key_M, false},
                      TReadCase{"CyrillicShiftedR", "ru", kKeyR, kShift, Qt::Key_R, false},
                      // A Cyrillic letter on a key without a Latin letter is no letter of the table.
                      TReadCase{"CyrillicOnBracket", "ru", kBracketLeft, 0, Qt::Key_unknown, false},
                      TReadCase{"SecondGroupCyrillicR", "us,ru", kKeyR, SecondGroup(), Qt::Key_R, false},
                      TReadCase{"GreekR", "gr", kKeyR, 0, Qt::Key_R, false},
                      // The Latin layout of the map names the letter, as the keyboard shows it.
                      TReadCase{"GermanZBesideCyrillic", "de,ru", kKeyY, SecondGroup(), Qt::Key_Z, false},
                      TReadCase{"GermanZ", "de", kKeyY, 0, Qt::Key_Z, false},
                      TReadCase{"FrenchA", "fr", kKeyQ, 0, Qt::Key_A, false},
                      TReadCase{"Slash", "us", kSlash, 0, Qt::Key_Slash, false},
                      TReadCase{"GermanSlashIsShift7", "de", kKey7, kShift, Qt::Key_Slash, false},
                      TReadCase{"PeriodInRussianSlashPlace", "ru", kSlash, 0, Qt::Key_Period, false},
                      TReadCase{"KeypadDivide", "us", kKpDivide, 0, Qt::Key_Slash, true},
                      TReadCase{"KeypadUp", "us", kKp8, 0, Qt::Key_Up, true},
                      TReadCase{"KeypadUpUnderCyrillic", "ru", kKp8, 0, Qt::Key_Up, true},
                      TReadCase{"KeypadEight", "us", kKp8, kNumLock, Qt::Key_8, true},
                      TReadCase{"KeypadBegin", "us", kKp5, 0, Qt::Key_Clear, true},
                      TReadCase{"KeypadEnter", "us", kKpEnter, 0, Qt::Key_Enter, true},
                      TReadCase{"Return", "us", kReturn, 0, Qt::Key_Return, false},
                      TReadCase{"Escape", "ru", kEscape, 0, Qt::Key_Escape, false},
                      TReadCase{"Space", "ru", kSpace, 0, Qt::Key_Space, false},
                      TReadCase{"Pause", "us", kPause, 0, Qt::Key_Pause, false},
                      TReadCase{"Control", "us", kControlL, kControl, Qt::Key_Control, false},
                      TReadCase{"NoSuchKey", "us", 255, 0, Qt::Key_unknown, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Handed on to a widget, a key comes as the layout types it: its symbol, text and modifiers.
TEST(KeyboardMapTyped, GivesTheKeyAsTheLayoutTypesIt)
{
    const auto us = TKeyboardMap::FromLayouts("us");
    const auto ru = TKeyboardMap::FromLayouts("ru");
    ASSERT_NE(us, nullptr);
    ASSERT_NE(ru, nullptr);

    const platform::TKeyTyped escape = us->Typed(kEscape, 0);
    EXPECT_EQ(escape.key, Qt::Key_Escape);
    EXPECT_EQ(escape.modifiers, Qt::NoModifier);

    const platform::TKeyTyped shiftedA = us->Typed(kKeyA, kShift);
    EXPECT_EQ(shiftedA.key, Qt::Key_A);
    EXPECT_EQ(shiftedA.text, QStringLiteral("A"));
    EXPECT_EQ(shiftedA.modifiers, Qt::ShiftModifier);

    const platform::TKeyTyped eight = us->Typed(kKp8, kNumLock);
    EXPECT_EQ(eight.key, Qt::Key_8);
    EXPECT_EQ(eight.text, QStringLiteral("8"));
    EXPECT_EQ(eight.modifiers, Qt::KeypadModifier);

    // A dialog's text field gets the Cyrillic letter the user typed.
    const platform::TKeyTyped ka = ru->Typed(kKeyR, 0);
    EXPECT_EQ(ka.text, QString(QChar(0x043a)));
    EXPECT_EQ(ka.key, 0x041a);

    const platform::TKeyTyped ctrlC = us->Typed(kKeyC, kControl);
    EXPECT_EQ(ctrlC.key, Qt::Key_C);
    EXPECT_EQ(ctrlC.modifiers, Qt::ControlModifier);
}

TEST(KeyboardMap, UnknownLayoutsGiveNoMap)
{
    EXPECT_EQ(TKeyboardMap::FromLayouts("no-such-layout"), nullptr);
    // Without an X server (the tests run offscreen) there is no server's map.
    EXPECT_EQ(TKeyboardMap::FromServer(), nullptr);
}

}  // namespace
