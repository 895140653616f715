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
