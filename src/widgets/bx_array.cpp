/*
 * Sets up a table widget as a plain list whose cells are drawn by a delegate held as a member.
 * Colours reach the screen by two paths, the table's palette for the rows and the delegate's own
 * ink and paper for the cells, and the delegate decides per cell which pair wins.
 */
#include "widgets/bx_array.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "widgets/condense_fit.h"
#include "widgets/ui_scale.h"

BxArray::BxArray(const TUiLook& uiLook, QWidget* parent) : QTableWidget(parent), cellDisplay(uiLook.font)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setFont(uiLook.font);
    cellDisplay.ink = 0;
    cellDisplay.paper = 0xABABAB;
    cellDisplay.ownColours = false;
    cellDisplay.keepHighlight = true;
    setItemDelegate(&cellDisplay);
    // The row height is one line of the delegate's font. An empty index is enough to ask for it,
    // as the height does not depend on the text.
    verticalHeader()->setDefaultSectionSize(cellDisplay.sizeHint({}, {}).height());
    SetRowColours(designPaper, designInk);
}

void BxArray::SetDesignRect(int x, int y, int width, int height)
{
    // designRect keeps the rectangle as given; only the widget's real geometry takes in the
    // parent's frame.
    designRect = QRect(x, y, width, height);
    PlaceInParent(this, designRect);
}

void BxArray::SetColours(TColourRef ink, TColourRef paper, const QFont& font, bool keepDesign)
{
    cellDisplay.font = font;
    cellDisplay.ink = ink;
    cellDisplay.paper = paper;
    cellDisplay.keepHighlight = true;
    if (!keepDesign) {
        cellDisplay.ownColours = true;
        designPaper = paper;
        designInk = ink;
    }
    // With keepDesign the rows go back to the stored design colours, which also ends the effect of
    // an earlier ShowColours on them.
    SetRowColours(designPaper, designInk);
}

void BxArray::SetRowColours(TColourRef paper, TColourRef ink)
{
    QPalette pal = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, ToQColor(paper));
        // Both papers are the same, so alternating rows look alike.
        pal.setColor(group, QPalette::AlternateBase, ToQColor(paper));
        pal.setColor(group, QPalette::Text, ToQColor(ink));
    }
    setPalette(pal);
    viewport()->update();
}

void BxArray::ShowColours(TColourRef paper, TColourRef ink)
{
    cellDisplay.paper = paper;
    cellDisplay.ink = ink;
    SetRowColours(paper, ink);
}

TColourRef BxArray::RowPaper() const { return FromQColor(palette().color(QPalette::Active, QPalette::Base)); }
TColourRef BxArray::RowInk() const { return FromQColor(palette().color(QPalette::Active, QPalette::Text)); }

void BxArray::mousePressEvent(QMouseEvent* event)
{
    // A right press does not reach the table, so it leaves the selection and the current row
    // alone.
    if (event->button() != Qt::RightButton) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    if (whenRightClick)
        whenRightClick();
    event->accept();
}

void BxArray::updateEditorGeometries()
{
    QTableWidget::updateEditorGeometries();
    for (int row = 0; row < rowCount(); ++row)
        for (int column = 0; column < columnCount(); ++column)
            if (QWidget* cell = cellWidget(row, column))
                CondenseWidgetToFit(*cell);
}
