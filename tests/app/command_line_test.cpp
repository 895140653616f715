/*
 * Checks how a list of arguments becomes a start action. Tables of arguments go through
 * ParseCommandLine, whose result carries the mode letter, the window numbers and the window flags,
 * and StartActionFor turns that result into what the program does. Some tables also pass the text
 * of a saver daemon's window, and one compares the switches with the shipped help text.
 * ParseWindowId is tested on its own at the end, where 0 stands for no usable number.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// One command line and what it must give; `mode` is the upper-case switch letter, or a space when
// no switch was found.
struct Case {
    std::vector<std::string> args;
    char mode;
    uint64_t parent;
    TStartAction action;
};

TEST(CommandLine, SwitchesAndWindowNumbers)
{
    // The letter decides, in either case, and what follows it in the same word is dropped or read
    // as the number: "/sfoo" is 'S', "/L77" is 'P' with window 77. A preview without a window
    // number has nowhere to draw, so "/p" and "/p 0" quit.
    const Case cases[] = {
        {{}, ' ', 0, TStartAction::Configure},
        {{"/c"}, 'C', 0, TStartAction::Configure},
        {{"/c:123"}, 'C', 123, TStartAction::Configure},
        {{"/s"}, 'S', 0, TStartAction::Saver},
        {{"/S"}, 'S', 0, TStartAction::Saver},
        {{"-S"}, 'S', 0, TStartAction::Saver},
        {{"/sfoo"}, 'S', 0, TStartAction::Saver},
        {{"/p"}, 'P', 0, TStartAction::Quit},
        {{"/p", "0"}, 'P', 0, TStartAction::Quit},
        {{"/p", "4194306"}, 'P', 4194306, TStartAction::Preview},
        {{"/l", "77"}, 'P', 77, TStartAction::Preview},
        {{"/L77"}, 'P', 77, TStartAction::Preview},
        {{"/d"}, 'D', 0, TStartAction::Quit},
        {{"/x"}, 'X', 0, TStartAction::Quit},
        {{"/"}, ' ', 0, TStartAction::Configure},
        {{"plain", "words"}, ' ', 0, TStartAction::Configure},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        // Names the failing row by its arguments; the first row shows as an empty text.
        SCOPED_TRACE(joined);
        const TCommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.parentId, c.parent);
        EXPECT_EQ(StartActionFor(line), c.action);
    }
}

// The help's "Starting Quoril" names every switch that starts something, as the user types it,
// and its examples of the rule that only the letter after the first "/" or "-" counts do what it
// says; it does not claim that every other switch ends the program.
TEST(CommandLine, TheHelpNamesEverySwitchAndWhatItDoes)
{
    const QString section = quoril_test::ShippedHelpSection(QStringLiteral("starting"));
    // Stops here on a missing section, as the last check below would pass on an empty text.
    ASSERT_FALSE(section.isEmpty());
    // `written` is matched literally with its markup, so a rewording of the help has to be
    // followed here.
    const struct {
        std::vector<std::string> args;
        const char* written;
        TStartAction action;
    } switches[] = {
        {{"/c"}, "<kbd>quoril /c</kbd>", TStartAction::Configure},
        {{}, "<kbd>quoril</kbd> alone", TStartAction::Configure},
        {{"/s"}, "<kbd>quoril /s</kbd>", TStartAction::Saver},
        {{"/p", "7"}, "<kbd>quoril /p</kbd> <i>id</i>", TStartAction::Preview},
        {{"-root"}, "<kbd>quoril -root</kbd>", TStartAction::Saver},
        {{"-window-id", "7"}, "<kbd>quoril -window-id</kbd> <i>id</i>", TStartAction::Preview},
        {{"-window"}, "<kbd>quoril -window</kbd>", TStartAction::Saver},
        {{"-sx"}, "<kbd>quoril -sx</kbd> starts the saver", TStartAction::Saver},
        {{"/l", "7"}, "<kbd>quoril /l</kbd> <i>id</i> is taken as <kbd>quoril /p</kbd> <i>id</i>", TStartAction::Preview},
        {{"/d"}, "<kbd>quoril /d</kbd>", TStartAction::Quit},
        {{"-x"}, "<kbd>quoril -x</kbd>", TStartAction::Quit},
        {{"plain"}, "a command line without any <kbd>/</kbd> or <kbd>-</kbd> opens the configuration dialog",
         TStartAction::Configure},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.written);
        // A null second argument means no daemon window, which keeps the rows independent of the
        // environment the test runs in.
        EXPECT_EQ(StartActionFor(ParseCommandLine(s.args, nullptr)), s.action);
        EXPECT_TRUE(section.contains(QString::fromUtf8(s.written)));
    }
    // The table compares actions, which would be equal even if /l lost or changed the number.
    EXPECT_EQ(ParseCommandLine({"/l", "7"}, nullptr).parentId, ParseCommandLine({"/p", "7"}, nullptr).parentId);
    EXPECT_FALSE(section.contains(QStringLiteral("Any other switch")));
}

// The program's own path is never searched: an install path with a "-" in it would otherwise
// be read as the switch.
TEST(CommandLine, ProgramPathIsNotSearched)
{
    const TCommandLine line = ParseCommandLine({"/s"});
    EXPECT_EQ(line.mode, 'S');
    // An empty list is what a start without arguments gives, and it must not count as an unknown
    // switch.
    const TCommandLine none = ParseCommandLine({});
    EXPECT_EQ(StartActionFor(none), TStartAction::Configure);
}

// A number too big for 64 bits is neither wrapped nor cut to the maximum: it becomes 0, and a
// preview of window 0 quits.
TEST(CommandLine, HugeWindowNumberCountsAsNone)
{
    const TCommandLine line = ParseCommandLine({"/p", "99999999999999999999999"});
    EXPECT_EQ(line.parentId, 0u);
    EXPECT_EQ(StartActionFor(line), TStartAction::Quit);
}

// The switches of the X11 saver daemons, with the daemon's window in the environment or not.
TEST(CommandLine, SaverDaemonSwitches)
{
    // `parent` is the window a preview draws into, `saverHost` the daemon's window for the saver;
    // no row has both.
    struct DaemonCase {
        std::vector<std::string> args;
        const char* env;
        char mode;
        uint64_t parent;
        uint64_t saverHost;
        bool root;
        bool ownWindow;
        TStartAction action;
    };
    // For -root the daemon's window is taken in hex or decimal (0x1c00007 is 29360135), and `root`
    // is set only when it is absent or unreadable. -window-id uses its own argument and ignores
    // the daemon's window. The long switches must match as whole words: "-rooted" falls back to
    // its first letter, 'R', and quits, while "-install" is passed over so that the "-root" after
    // it counts.
    const DaemonCase cases[] = {
        {{"-root"}, "0x1c00007", 'S', 0, 0x1c00007, false, false, TStartAction::Saver},
        {{"-root"}, "29360135", 'S', 0, 29360135, false, false, TStartAction::Saver},
        {{"-root"}, nullptr, 'S', 0, 0, true, false, TStartAction::Saver},
        {{"-root"}, "not a window", 'S', 0, 0, true, false, TStartAction::Saver},
        {{"--root"}, "0x2A", 'S', 0, 42, false, false, TStartAction::Saver},
        {{"-window-id", "0x2a"}, nullptr, 'P', 42, 0, false, false, TStartAction::Preview},
        {{"-window-id", "42"}, "0x99", 'P', 42, 0, false, false, TStartAction::Preview},
        {{"-window-id"}, nullptr, 'P', 0, 0, false, false, TStartAction::Quit},
        {{"-window-id", "0xzz"}, nullptr, 'P', 0, 0, false, false, TStartAction::Quit},
        {{"-window"}, nullptr, 'S', 0, 0, false, true, TStartAction::Saver},
        {{"-install", "-root"}, nullptr, 'S', 0, 0, true, false, TStartAction::Saver},
        // the program's own switches keep their meaning, unknown ones still end it
        {{"/s"}, "0x10", 'S', 0, 0, false, false, TStartAction::Saver},
        {{"-sx"}, nullptr, 'S', 0, 0, false, false, TStartAction::Saver},
        {{"/p", "77"}, nullptr, 'P', 77, 0, false, false, TStartAction::Preview},
        {{"/l", "77"}, nullptr, 'P', 77, 0, false, false, TStartAction::Preview},
        {{"-rooted"}, nullptr, 'R', 0, 0, false, false, TStartAction::Quit},
        {{"-visual", "default"}, nullptr, 'V', 0, 0, false, false, TStartAction::Quit},
    };
    for (const DaemonCase& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined + (c.env ? c.env : "(no window)"));
        // The window is handed over as an argument, so no row has to change the process
        // environment.
        const TCommandLine line = ParseCommandLine(c.args, c.env);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.parentId, c.parent);
        EXPECT_EQ(line.saverHostId, c.saverHost);
        EXPECT_EQ(line.rootWindow, c.root);
        EXPECT_EQ(line.ownWindow, c.ownWindow);
        EXPECT_EQ(StartActionFor(line), c.action);
    }
}

TEST(CommandLine, WindowIds)
{
    // The whole text must be digits of its base, so "12ab" and "-5" give 0 and not a partial
    // value. The largest 64-bit number is still accepted; one more, written in hex or in decimal,
    // gives 0.
    const std::pair<const char*, uint64_t> cases[] = {
        {"0", 0}, {"1", 1}, {"0x1c00007", 0x1c00007}, {"0X1C00007", 0x1c00007}, {"0x", 0}, {"", 0},
        {"12ab", 0}, {"-5", 0}, {"0xffffffffffffffff", UINT64_MAX}, {"0x10000000000000000", 0},
        {"18446744073709551616", 0},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(ParseWindowId(text), id) << text;
}

}  // namespace
