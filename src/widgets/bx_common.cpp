/*
 * Holds helpers shared by the Bx widgets: colour words to and from QColor, placing of children and
 * dialogs, and frames. The frame code comes in two halves that must agree: BxFrameMargins tells
 * how much room a frame takes, and PaintBxFrame draws within that width on each side.
 */
#include "widgets/bx_common.h"

#include <QWidget>

#include "widgets/bx_panel.h"
#include "widgets/ui_scale.h"

QColor ToQColor(TColourRef colour) { return QColorFromColourRef(colour); }

TColourRef FromQColor(const QColor& colour)
{
    // Red goes into the lowest byte, so red 0x1E, green 0x4F and blue 0xD8 give 0x00D84F1E; alpha
    // is dropped.
    return TColourRef(colour.red()) | (TColourRef(colour.green()) << 8) | (TColourRef(colour.blue()) << 16);
}

void PlaceInParent(QWidget* widget, const QRect& rect)
{
    const auto* panel = qobject_cast<const BxPanel*>(widget->parentWidget());
    const QMargins inset = panel != nullptr ? panel->FrameMargins() : QMargins();
    // The rectangle is moved, not shrunk: with margins of 2, a child at (10, 20) lands at (12, 22)
    // in its full size. Without a panel as parent the margins are zero.
    widget->setGeometry(rect.translated(inset.left(), inset.top()));
}

#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <algorithm>

void CentreOver(QWidget* dialog, QWidget* owner)
{
    if (dialog == nullptr || owner == nullptr)
        return;
    const QRect area = owner->window()->frameGeometry();
    QRect placed(QPoint(), dialog->frameGeometry().size());
    placed.moveCenter(area.center());
    if (const QScreen* screen = owner->window()->screen()) {
        const QRect desk = screen->availableGeometry();
        // QRect::right() is the last pixel, hence the + 1. max is applied last so that the left
        // edge wins: on a desk from 0 to 1919, a dialog 2000 wide gets at most -80 from min, then
        // 0 from max.
        placed.moveLeft(std::max(desk.left(), std::min(placed.left(), desk.right() + 1 - placed.width())));
        placed.moveTop(std::max(desk.top(), std::min(placed.top(), desk.bottom() + 1 - placed.height())));
    }
    dialog->move(placed.topLeft());
}

QMargins BxFrameMargins(TBxFrame frame)
{
    switch (frame) {
    case TBxFrame::None:
        return {};
    case TBxFrame::ThinInset:
    case TBxFrame::ThinOutset:
    case TBxFrame::EditField:
        return {1, 1, 1, 1};
    case TBxFrame::Outset:
    case TBxFrame::Inset:
        return {2, 2, 2, 2};
    case TBxFrame::Separators:
        // The top is 0 because this frame draws no line along it.
        return {2, 0, 2, 2};
    case TBxFrame::OutsetAroundInset:
        return {4, 4, 4, 4};
    }
    return {};
}

namespace {

// One ring of a bevel: `topLeft` on the top and left edges, `bottomRight` on the others.
void Bevel(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    // Painted after the top and left edges, so the top right and bottom left corners take this
    // colour.
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

}  // namespace

void PaintBxFrame(QPainter& p, const QRect& r, TBxFrame frame, const QPalette& palette)
{
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor deep = palette.color(QPalette::Shadow);
    const QColor light = palette.color(QPalette::Light);
    const QColor mid = palette.color(QPalette::Mid);
    switch (frame) {
    case TBxFrame::None:
        return;
    case TBxFrame::ThinInset:
        Bevel(p, r, shadow, light);
        return;
    case TBxFrame::ThinOutset:
        Bevel(p, r, light, shadow);
        return;
    case TBxFrame::EditField:
        Bevel(p, r, mid, mid);
        return;
    case TBxFrame::Outset:
        Bevel(p, r, light, deep);
        Bevel(p, r.adjusted(1, 1, -1, -1), mid, shadow);
        return;
    case TBxFrame::Inset:
        Bevel(p, r, shadow, light);
        Bevel(p, r.adjusted(1, 1, -1, -1), deep, mid);
        return;
    case TBxFrame::Separators:
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), shadow);
        p.fillRect(QRect(r.left() + 1, r.top(), 1, r.height() - 1), light);
        // The fills overlap at the corners and the later one shows, so their order shapes the
        // joins.
        p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 1), shadow);
        p.fillRect(QRect(r.left() + 1, r.bottom(), r.width() - 1, 1), light);
        p.fillRect(QRect(r.right() - 1, r.top(), 1, r.height() - 1), shadow);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), light);
        return;
    case TBxFrame::OutsetAroundInset:
        PaintBxFrame(p, r, TBxFrame::Outset, palette);
        // The inner frame starts 2 pixels in, where the outset's two rings end; together they fill
        // the 4 of BxFrameMargins.
        PaintBxFrame(p, r.adjusted(2, 2, -2, -2), TBxFrame::Inset, palette);
        return;
    }
}
