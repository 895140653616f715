// Reading the saver's switch from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TCommandLine {
    char mode = ' ';         // 'S' full screen, 'P' preview, 'C' configuration, ' ' no switch, or another letter
    uint64_t parentId = 0;   // native id of the preview's host window; 0 when none was given
};

// Reads the switch from the arguments after the program's own path: the character after the
// first "/" or "-" (upper-cased; "L" counts as "P"), then the first run of decimal digits after it.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

enum class TStartAction { Saver, Preview, Configure, Quit };

// What the program opens for the given command line.
TStartAction StartActionFor(const TCommandLine& line);
