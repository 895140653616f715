/*
 * Draws table cells as plain text in the delegate's own font, without calling the base class's
 * paint. paint works out the ink and paper the list would use, ChooseColours replaces them with
 * the delegate's own when allowed, and PaintCell fills and writes the cell.
 */
#include "widgets/bx_display.h"

#include <QFontMetrics>
#include <QPainter>

#include "widgets/ui_scale.h"

BxDisplay::BxDisplay(const QFont& uiFont, QObject* parent) : QStyledItemDelegate(parent), font(uiFont) {}

std::pair<QColor, QColor> BxDisplay::ChooseColours(const QColor& listInk, const QColor& listPaper,
                                                   bool highlighted) const
{
    if (ownColours && !(keepHighlight && highlighted))
        return {ToQColor(ink), ToQColor(paper)};
    return {listInk, listPaper};
}

void BxDisplay::PaintCell(QPainter& painter, const QRect& cell, const QString& text,
                          const QColor& listInk, const QColor& listPaper, bool highlighted) const
{
    const auto [textInk, cellPaper] = ChooseColours(listInk, listPaper, highlighted);
    painter.fillRect(cell, cellPaper);
    const QFontMetrics metrics(font);
    // A cell at top 40, 20 high, with a font 16 high starts its text at 42. The start never goes
    // below 0, even for a cell that begins above the painter's origin.
    const int y = std::max(0, cell.top() + (cell.height() - metrics.height()) / 2);
    painter.save();
    // Text wider than the cell, or a font taller than it, is cut off here instead of running into
    // the neighbours.
    painter.setClipRect(cell);
    painter.setFont(font);
    painter.setPen(textInk);
    painter.drawText(QRect(cell.left(), y, cell.width(), cell.bottom() + 1 - y),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs, text);
    painter.restore();
}

void BxDisplay::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const
{
    // What the list proposes: highlight colours for the selected and the current row.
    const bool highlighted = (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) != 0;
    // Focus alone counts as highlighted but not as selected: such a cell gives up its own colours
    // if keepHighlight is set, yet gets the list's ordinary text and base colours.
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette& pal = option.palette;
    const QColor listInk = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor listPaper = selected ? pal.color(QPalette::Highlight)
                                      : (option.features & QStyleOptionViewItem::Alternate)
                                            ? pal.color(QPalette::AlternateBase)
                                            : pal.color(QPalette::Base);
    PaintCell(*painter, option.rect, index.data(Qt::DisplayRole).toString(), listInk, listPaper,
              highlighted);
}

QSize BxDisplay::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    (void)option;
    // Ascent, descent and leading make one line whatever the text is; BxArray relies on this for
    // its row height.
    return QSize(width + 4, metrics.ascent() + metrics.descent() + metrics.leading());
}
