#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::vector<std::string> args;
    char mode;
    uint64_t parent;
    TStartAction action;
};

TEST(CommandLine, SwitchesAndWindowNumbers)
{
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
        SCOPED_TRACE(joined);
        const TCommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.parentId, c.parent);
        EXPECT_EQ(StartActionFor(line), c.action);
    }
}

// The program's own path is never searched: an install path with a "-" in it would otherwise
// be read as the switch.
TEST(CommandLine, ProgramPathIsNotSearched)
{
    const TCommandLine line = ParseCommandLine({"/s"});
    EXPECT_EQ(line.mode, 'S');
    const TCommandLine none = ParseCommandLine({});
    EXPECT_EQ(StartActionFor(none), TStartAction::Configure);
}

TEST(CommandLine, HugeWindowNumberCountsAsNone)
{
    const TCommandLine line = ParseCommandLine({"/p", "99999999999999999999999"});
    EXPECT_EQ(line.parentId, 0u);
    EXPECT_EQ(StartActionFor(line), TStartAction::Quit);
}

}  // namespace
