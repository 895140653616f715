// Reading the saver's switch from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TCommandLine {
    char mode = ' ';         // 'S' full screen, 'P' preview, 'C' configuration, ' ' no switch, or another letter
    uint64_t parentId = 0;   // native id of the preview's host window; 0 when none was given
    // Started by an X11 saver daemon: the saver draws into the daemon's window, or into the root
    // window when `rootWindow` is set and the daemon named none.
    uint64_t saverHostId = 0;
    bool rootWindow = false;
    bool ownWindow = false;  // the saver in a window of its own instead of full screen
};

// Reads the switch from the arguments after the program's own path: the character after the
// first "/" or "-" (upper-cased; "L" counts as "P"), then the first run of decimal digits after it.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The same, knowing the switches of the X11 saver daemons first: `-root` / `--root` (the saver
// inside the window that `xscreensaverWindow` names, decimal or 0x hexadecimal, else inside the
// root window), `-window-id <id>` (the preview inside that window) and `-window` (the saver in a
// window of its own). `xscreensaverWindow` is the daemon's environment value, or null.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const char* xscreensaverWindow);

// A window id as the X11 daemons write it: decimal, or hexadecimal after "0x"; 0 when it is no id.
uint64_t ParseWindowId(const std::string& text);

enum class TStartAction { Saver, Preview, Configure, Quit };

// What the program opens for the given command line.
TStartAction StartActionFor(const TCommandLine& line);
