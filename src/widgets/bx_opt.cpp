#include "widgets/bx_opt.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>

#include "widgets/ui_scale.h"

namespace {

constexpr int kMarkDesignSize = 13;
constexpr int kLabelGap = 4;

}  // namespace

BxOpt::BxOpt(const TUiLook& uiLook, QWidget* parent) : QCheckBox(parent), markScale_(uiLook.scaleX)
{
    setFocusPolicy(Qt::NoFocus);
    setFont(uiLook.font);
}

BxOpt::BxOpt(const TUiLook& uiLook, const QString& text, QWidget* parent) : BxOpt(uiLook, parent)
{
    setText(text);
}

void BxOpt::SetDesignRect(int x, int y, int width, int height)
{
    designRect = QRect(x, y, width, height);
    PlaceInParent(this, designRect);
}

void BxOpt::SetDesignInk(TColourRef colour)
{
    ink = colour;
    designInk = colour;
    update();
}

int BxOpt::MarkSize() const { return ScaledValue(kMarkDesignSize, markScale_); }

void BxOpt::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!transparentBack)
        painter.fillRect(rect(), ToQColor(paper));

    const int mark = MarkSize();
    const QString label = text();
    const QFontMetrics metrics(font());
    const QSize textSize = label.isEmpty() ? QSize() : metrics.size(Qt::TextSingleLine, label);
    const int ty = (height() - textSize.height()) / 2;
    const QPoint markAt = label.isEmpty()
        ? QPoint((width() - mark) / 2, (height() - mark) / 2)
        : QPoint(0, ty + (textSize.height() - mark) / 2);

    // The check box's own mark, drawn at the size of the UI scale.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = QRect(markAt, QSize(mark, mark));
    option.state &= ~QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);

    if (label.isEmpty())
        return;
    const QColor textColour = isEnabled() ? ToQColor(ink)
                                          : QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    painter.setPen(textColour);
    painter.setFont(font());
    painter.drawText(QRect(mark + kLabelGap, ty, textSize.width(), textSize.height()),
                     Qt::AlignLeft | Qt::TextSingleLine, label);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = QRect(QPoint(mark + 2, ty - 1), QPoint(mark + 5 + textSize.width(), ty + textSize.height() + 1))
                         .intersected(rect());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
