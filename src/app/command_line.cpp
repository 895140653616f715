/*
 * Turns the program's arguments into a mode letter and window ids, and those into the action to
 * start. The overload that takes the daemon's window looks for whole-argument X11 switches and
 * returns at the first match; with none it falls back to the parser that joins the arguments and
 * reads one letter and one number. An id that is missing or too large comes out as 0, and
 * StartActionFor then refuses the preview.
 */
#include "app/command_line.h"

#include <cctype>

namespace {

std::string JoinArguments(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments) {
        if (!text.empty())
            text += ' ';
        text += argument;
    }
    return text;
}

// Upper-casing of the Latin-1 letters, keeping the low byte.
char UpperLatin1(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // 0xF7 is the division sign and 0xFF has no capital in Latin-1, so both stay as they are.
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
        return char(u - 0x20);
    return c;
}

uint64_t DigitsFrom(const std::string& text, size_t pos)
{
    while (pos < text.size() && !std::isdigit(static_cast<unsigned char>(text[pos])))
        ++pos;
    uint64_t value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        if (value > (UINT64_MAX - 9) / 10)
            return 0;  // no window has an id this large
        value = value * 10 + uint64_t(text[pos] - '0');
    }
    return value;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    const std::string text = JoinArguments(arguments);
    TCommandLine line;
    // Searching the joined text lets "/p 1234" and "/p:1234" both give 'P' and 1234.
    const size_t sw = text.find_first_of("/-");
    size_t digitsFrom = text.size();
    if (sw != std::string::npos) {
        digitsFrom = sw + 1;
        if (sw + 1 < text.size())
            line.mode = UpperLatin1(text[sw + 1]);
    }
    line.parentId = DigitsFrom(text, digitsFrom);
    if (line.mode == 'L')
        line.mode = 'P';
    return line;
}

uint64_t ParseWindowId(const std::string& text)
{
    size_t pos = 0;
    uint64_t base = 10;
    // A bare "0x" stays decimal and fails at the 'x', giving 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        pos = 2;
        base = 16;
    }
    if (pos >= text.size())
        return 0;
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        uint64_t digit = 0;
        if (std::isdigit(c))
            digit = uint64_t(c - '0');
        else if (base == 16 && std::isxdigit(c))
            digit = uint64_t(std::tolower(c) - 'a' + 10);
        else
            return 0;
        // Tested before multiplying, so the next line cannot wrap. "0x1F" goes 1, then 1 * 16 + 15
        // = 31.
        if (value > (UINT64_MAX - digit) / base)
            return 0;
        value = value * base + digit;
    }
    return value;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const char* xscreensaverWindow)
{
    // These must be matched before the fallback, which would read "-root" as mode 'R' and quit.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        TCommandLine line;
        if (argument == "-root" || argument == "--root") {
            line.mode = 'S';
            line.saverHostId = xscreensaverWindow ? ParseWindowId(xscreensaverWindow) : 0;
            // An unset or unreadable daemon id also selects the root window.
            line.rootWindow = line.saverHostId == 0;
            return line;
        }
        if (argument == "-window-id" || argument == "--window-id") {
            line.mode = 'P';
            line.parentId = i + 1 < arguments.size() ? ParseWindowId(arguments[i + 1]) : 0;
            return line;
        }
        if (argument == "-window" || argument == "--window") {
            line.mode = 'S';
            line.ownWindow = true;
            return line;
        }
    }
    return ParseCommandLine(arguments);
}

TStartAction StartActionFor(const TCommandLine& line)
{
    switch (line.mode) {
    case 'S':
        return TStartAction::Saver;
    case 'P':
        return line.parentId ? TStartAction::Preview : TStartAction::Quit;
    case 'C':
    case ' ':
        return TStartAction::Configure;
    default:
        return TStartAction::Quit;
    }
}
