// What every Bx widget shares: colours as 0x00BBGGRR words, the design rectangle kept by each
// widget, and placing a widget inside its parent's frame.
#pragma once

#include <QColor>
#include <QMargins>
#include <QRect>
#include <cstdint>

class QPainter;
class QPalette;
class QWidget;

using TColourRef = uint32_t;  // 0x00BBGGRR, as the look tables keep colours

inline constexpr TColourRef kBxInk = 0xC0C0C0;  // light grey text of the own look

QColor ToQColor(TColourRef colour);
TColourRef FromQColor(const QColor& colour);

// Places `widget` at `rect` given relative to its parent's area inside the frame: a Bx panel
// with a frame moves its children in by the frame's width.
void PlaceInParent(QWidget* widget, const QRect& rect);

// Moves the window `dialog` so that it is centred over the owner's window, as far as it can be
// while it lies wholly on the owner's screen (a dialog larger than the screen keeps its top left
// corner on it). Nothing happens without an owner.
void CentreOver(QWidget* dialog, QWidget* owner);

// The frames a panel or label can carry.
enum class TBxFrame {
    None,
    ThinInset,
    ThinOutset,
    EditField,
    Outset,
    Inset,
    Separators,  // separator lines on the left, bottom and right sides
    OutsetAroundInset,  // an inset frame with an outset one added outside it
};

// The frame's width on each side.
QMargins BxFrameMargins(TBxFrame frame);
void PaintBxFrame(QPainter& painter, const QRect& rect, TBxFrame frame, const QPalette& palette);
