#include "widgets/bx_drop.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>

#include "widgets/ui_scale.h"

BxDrop::BxDrop(const TUiLook& uiLook, QWidget* parent)
    : QComboBox(parent), valueDisplay(uiLook.font), listDisplay(uiLook.font)
{
    setFocusPolicy(Qt::NoFocus);
    setFont(uiLook.font);
    for (BxDisplay* display : {&valueDisplay, &listDisplay}) {
        display->ownColours = false;
        display->keepHighlight = true;
    }
}

void BxDrop::SetDesignRect(int x, int y, int width, int height)
{
    designRect = QRect(x, y, width, height);
    PlaceInParent(this, designRect);
}

void BxDrop::AddItem(int key, const QString& text)
{
    addItem(text, key);
    // The display goes to the row numbered by the key, which is the new row only when the
    // keys run 0, 1, 2, ...
    if (key >= 0 && key < count())
        view()->setItemDelegateForRow(key, &listDisplay);
}

void BxDrop::SetColours(TColourRef ink, TColourRef paper, const QFont& font)
{
    for (BxDisplay* display : {&valueDisplay, &listDisplay}) {
        display->ink = display->designInk = ink;
        display->paper = display->designPaper = paper;
        display->font = font;
        display->ownColours = true;
    }
    valueDisplay.keepHighlight = false;
    listDisplay.keepHighlight = true;
    for (int row = 0; row < count(); ++row)
        view()->setItemDelegateForRow(row, &listDisplay);
    update();
}

void BxDrop::SetFrame(TBxFrame frame)
{
    frame_ = frame;
    update();
}

int BxDrop::Key() const
{
    const QVariant key = currentData();
    return key.isValid() ? key.toInt() : -1;
}

void BxDrop::paintEvent(QPaintEvent* event)
{
    if (!valueDisplay.ownColours) {
        QComboBox::paintEvent(event);
        return;
    }
    // The value in the display's own colours, the drop button at the right.
    QPainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect inner = rect().marginsRemoved(BxFrameMargins(frame_));
    const int buttonWidth = std::min(inner.width(), std::max(12, inner.height()));
    const QRect button(inner.right() + 1 - buttonWidth, inner.top(), buttonWidth, inner.height());
    const QRect value(inner.left(), inner.top(), inner.width() - buttonWidth, inner.height());
    valueDisplay.PaintCell(painter, value.adjusted(2, 0, 0, 0), currentText(), palette().color(QPalette::Text),
                           palette().color(QPalette::Base), false);
    painter.fillRect(value.left(), value.top(), 2, value.height(), ToQColor(valueDisplay.paper));
    const QColor paper = ToQColor(valueDisplay.paper);
    const QColor ink = ToQColor(valueDisplay.ink);
    // The button face lies a quarter of the way from the paper to the ink.
    painter.fillRect(button, QColor((3 * paper.red() + ink.red()) / 4, (3 * paper.green() + ink.green()) / 4,
                                    (3 * paper.blue() + ink.blue()) / 4));
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = button.adjusted(3, 3, -3, -3);
    arrow.palette.setColor(QPalette::ButtonText, ink);
    arrow.palette.setColor(QPalette::WindowText, ink);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
    PaintBxFrame(painter, rect(), frame_, palette());
}
