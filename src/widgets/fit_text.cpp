/*
 * Shortens a UTF-8 text to a pixel width by joining a short head, three dots and the longest tail
 * that still fits. Cut positions are byte offsets moved to character boundaries before use, so
 * each measured or returned piece holds whole characters. The QString overload converts and runs
 * the same code.
 */
#include "widgets/fit_text.h"

#include <QFontMetrics>

namespace {

constexpr size_t kHeadBytes = 3;
constexpr const char* kEllipsis = "...";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first character boundary at or after `pos`.
size_t BoundaryFrom(const std::string& text, size_t pos)
{
    while (pos < text.size() && IsContinuationByte(text[pos]))
        ++pos;
    return pos;
}

// The start of the character that ends the text.
size_t LastCharacterStart(const std::string& text)
{
    // Needs a text that is not empty, or the subtraction wraps; FitTextToWidth calls it only when
    // bytes remain after the head.
    size_t pos = text.size() - 1;
    while (pos > 0 && IsContinuationByte(text[pos]))
        --pos;
    return pos;
}

int WidthOf(const QFontMetrics& metrics, const std::string& text, size_t from = 0)
{
    return metrics.horizontalAdvance(
        QString::fromUtf8(text.data() + from, qsizetype(text.size() - from)));
}

}  // namespace

std::string FitTextToWidth(const std::string& text, int width, const QFont& font)
{
    const QFontMetrics metrics(font);
    if (WidthOf(metrics, text) <= width)
        return text;

    const size_t headEnd = BoundaryFrom(text, kHeadBytes < text.size() ? kHeadBytes : text.size());
    const std::string prefix = text.substr(0, headEnd) + kEllipsis;
    if (headEnd >= text.size())
        return prefix;

    const int room = width - WidthOf(metrics, prefix);
    const size_t lastStart = LastCharacterStart(text);
    // Tails start at character boundaries; the last character is taken even when too wide.
    size_t tailStart = headEnd;
    // With "abcdefgh" and room for two characters the tail starts at byte 3 and moves to 6, giving
    // "abc...gh". A negative room stops at the last character.
    while (tailStart < lastStart && WidthOf(metrics, text, tailStart) > room)
        tailStart = BoundaryFrom(text, tailStart + 1);
    return prefix + text.substr(tailStart);
}

QString FitTextToWidth(const QString& text, int width, const QFont& font)
{
    return QString::fromStdString(FitTextToWidth(text.toStdString(), width, font));
}
