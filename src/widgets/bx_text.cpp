#include "widgets/bx_text.h"

#include <QPainter>

#include "widgets/ui_scale.h"

BxText::BxText(const TUiLook& uiLook, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(uiLook.font);
    SetAlign(1);
    SetInk(kBxInk);
}

BxText::BxText(const TUiLook& uiLook, const QString& text, QWidget* parent) : BxText(uiLook, parent)
{
    setText(text);
}

void BxText::SetDesignRect(int x, int y, int width, int height)
{
    designRect = QRect(x, y, width, height);
    PlaceInParent(this, designRect);
}

void BxText::SetPaper(TColourRef colour, bool keepAsDesign)
{
    transparent_ = false;
    paperOn = true;
    paper = colour;
    if (keepAsDesign)
        designPaper = colour;
    update();
}

void BxText::SetInk(TColourRef colour)
{
    QPalette pal = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::WindowText, ToQColor(colour));
    setPalette(pal);
}

TColourRef BxText::Ink() const { return FromQColor(palette().color(QPalette::Active, QPalette::WindowText)); }

void BxText::SetDesignInk(TColourRef colour)
{
    designInk = colour;
    SetInk(colour);
}

void BxText::SetTransparent(bool on)
{
    transparent_ = on;
    update();
}

void BxText::SetAlign(int code)
{
    const Qt::Alignment horizontal = code == 2 ? Qt::AlignRight : code == 3 ? Qt::AlignHCenter : Qt::AlignLeft;
    setAlignment(horizontal | Qt::AlignVCenter);
}

void BxText::SetFrame(TBxFrame frame)
{
    frame_ = frame;
    setContentsMargins(BxFrameMargins(frame));
    update();
}

void BxText::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        if (!transparent_)
            painter.fillRect(rect(), ToQColor(paper));
        PaintBxFrame(painter, rect(), frame_, palette());
    }
    QLabel::paintEvent(event);
}
