// Shortening a folder or file name to a label's width: the start of the text, "..." and as
// much of its end as fits.
#pragma once

#include <QFont>
#include <QString>
#include <string>

// `text` is UTF-8. A text that fits `width` pixels in `font` comes back unchanged. Otherwise
// the result is its first three bytes, "..." and the longest end of the text that fits the rest
// of the width (at least the last character). Cuts never split a UTF-8 character: the head
// grows to the end of the character its third byte belongs to.
std::string FitTextToWidth(const std::string& text, int width, const QFont& font);
QString FitTextToWidth(const QString& text, int width, const QFont& font);
