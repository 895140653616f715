#include "platform/key_repeats.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// One key event as the X server sends it; `repeat` is what a press must be read as.
struct TKeyStep {
    bool pressed;
    uint32_t keycode;
    uint32_t time;
    bool repeat;
};

struct TRepeatCase {
    const char* name;
    std::vector<TKeyStep> steps;
};
void PrintTo(const TRepeatCase& c, std::ostream* out) { *out << c.name; }

constexpr uint32_t kRight = 114, kLeft = 113;

TKeyStep Press(uint32_t keycode, uint32_t time, bool repeat) { return {true, keycode, time, repeat}; }
TKeyStep Release(uint32_t keycode, uint32_t time) { return {false, keycode, time, false}; }

class KeyRepeats : public ::testing::TestWithParam<TRepeatCase> {};

TEST_P(KeyRepeats, TellRepeatsFromPressesOfTheirOwn)
{
    platform::TKeyRepeats repeats;
    int step = 0;
    for (const TKeyStep& s : GetParam().steps) {
        ++step;
        if (!s.pressed) {
            repeats.Released(s.keycode, s.time);
            continue;
        }
        EXPECT_EQ(repeats.Pressed(s.keycode, s.time), s.repeat) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyRepeats,
    ::testing::Values(
        // Detectable auto-repeat: the server sends presses alone while the key is held.
        TRepeatCase{"PressesAlone",
                    {Press(kRight, 100, false), Press(kRight, 600, true), Press(kRight, 633, true),
                     Release(kRight, 650), Press(kRight, 900, false)}},
        // Classic auto-repeat: each repeat is a release and a press at the same moment.
        TRepeatCase{"ReleaseAndPressAtOneMoment",
                    {Press(kRight, 100, false), Release(kRight, 600), Press(kRight, 600, true), Release(kRight, 633),
                     Press(kRight, 633, true), Release(kRight, 700), Press(kRight, 730, false)}},
        // Two quick presses of their own, and a press of another key at the moment of a release.
        TRepeatCase{"QuickPressesOfTheirOwn",
                    {Press(kRight, 100, false), Release(kRight, 110), Press(kRight, 130, false),
                     Release(kRight, 140), Press(kLeft, 140, false), Release(kLeft, 150), Press(kRight, 150, false)}},
        // Another key pressed while one is held: each is read on its own.
        TRepeatCase{"TwoKeysHeld",
                    {Press(kRight, 100, false), Press(kLeft, 120, false), Press(kLeft, 600, true),
                     Release(kRight, 610), Press(kLeft, 633, true), Press(kRight, 640, false)}},
        // A release that went elsewhere: the key counts as held until it is let go here.
        TRepeatCase{"ReleaseNeverSeen", {Press(kRight, 100, false), Press(kRight, 5000, true)}},
        // Codes beyond the X range are never repeats.
        TRepeatCase{"CodeOutOfRange", {Press(300, 100, false), Press(300, 100, false)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Another window had the keyboard: keys still down stay held, keys let go there are not held, and
// a release seen just before is no longer paired with the next press.
TEST(KeyRepeats, KeepHeldForgetsTheKeysLetGoElsewhere)
{
    platform::TKeyRepeats repeats;
    repeats.Pressed(kRight, 100);
    repeats.Pressed(kLeft, 110);
    repeats.Pressed(kRight + 1, 120);
    repeats.Released(kRight + 1, 130);
    platform::TKeysDown down;
    down[kLeft] = true;
    repeats.KeepHeld(down);
    EXPECT_FALSE(repeats.Pressed(kRight, 2000));
    EXPECT_TRUE(repeats.Pressed(kLeft, 2010));
    EXPECT_FALSE(repeats.Pressed(kRight + 1, 130));
}

}  // namespace
