#include "widgets/bx_panel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <memory>

#include "widgets/bx_array.h"
#include "widgets/bx_button.h"
#include "widgets/bx_drop.h"
#include "widgets/bx_edit_no.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"
#include "widgets/ui_scale.h"

namespace {

constexpr TColourRef kSchemeInk = 0x000000;
constexpr TColourRef kSchemePaper = 0xABABAB;
constexpr int kTitleBaseHeight = 11;

// The direct children, in child order.
QList<QWidget*> DirectChildren(QWidget* panel)
{
    return panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

TColourRef SystemColour(QPalette::ColorRole role) { return FromQColor(QApplication::palette().color(role)); }

// Sends a copy of a mouse or wheel event to the owner, coordinates unchanged.
template <typename Event>
void ForwardTo(QWidget* owner, const Event* event)
{
    const std::unique_ptr<Event> copy(event->clone());
    QCoreApplication::sendEvent(owner, copy.get());
}

int LineHeight(const QFont& font)
{
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent() + metrics.leading();
}


}  // namespace

BxPanel::BxPanel(const TUiLook& uiLook, QWidget* parent) : QWidget(parent), uiLook_(uiLook)
{
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    setMouseTracking(true);
}

void BxPanel::SetDesignRect(int x, int y, int width, int height, bool place)
{
    designRect = QRect(x, y, width, height);
    if (place)
        PlaceInParent(this, designRect);
}

void BxPanel::SetPaper(TColourRef colour, bool keepAsDesign)
{
    paper = colour;
    if (keepAsDesign)
        designPaper = colour;
    update();
}

void BxPanel::SetFrame(TBxFrame frame)
{
    frame_ = frame;
    update();
}

void BxPanel::paintEvent(QPaintEvent*)
{
    // Children paint themselves; a transparent panel leaves its parent's background.
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    QPainter painter(this);
    if (opaque)
        painter.fillRect(rect(), ToQColor(paper));
    PaintBxFrame(painter, rect(), frame_, palette());
}

void BxPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (owner != nullptr) {
        ForwardTo(owner, event);
        return;
    }
    // Over the saver, whose own pointer is empty, the arrow comes back above a panel.
    setCursor(Qt::ArrowCursor);
}

void BxPanel::wheelEvent(QWheelEvent* event)
{
    if (owner != nullptr)
        ForwardTo(owner, event);
    // Without an owner the turn stops here rather than scrolling whatever lies below.
    event->accept();
}

void BxPanel::RestyleChildren()
{
    paper = designPaper;
    for (QWidget* child : DirectChildren(this)) {
        if (auto* button = qobject_cast<BxButton*>(child)) {
            button->ApplyButtonStyle();
            button->spareColour = 0;
            button->pressedFace = 0x2C2C6F;
            button->hotFace = 0x654221;
            button->ApplyRunModeStyle();
        } else if (auto* edit = qobject_cast<BxEditNo*>(child)) {
            edit->ApplyEditLook();
        } else if (auto* text = qobject_cast<BxText*>(child)) {
            text->SetInk(text->designInk);
            // A label without paper keeps whatever transparency it has.
            if (text->paperOn)
                text->SetPaper(text->designPaper, false);
        } else if (auto* opt = qobject_cast<BxOpt*>(child)) {
            opt->ink = opt->designInk;
            opt->update();
        } else if (auto* drop = qobject_cast<BxDrop*>(child)) {
            drop->SetFrame(TBxFrame::Inset);
            for (BxDisplay* display : {&drop->valueDisplay, &drop->listDisplay}) {
                display->ink = display->designInk;
                display->paper = display->designPaper;
                display->ownColours = true;
            }
            drop->update();
        } else if (auto* array = qobject_cast<BxArray*>(child)) {
            array->ShowColours(array->designPaper, array->designInk);
        }
    }
    update();
}

void BxPanel::ApplySysColours(TColourRef paperColour)
{
    paper = paperColour;
    const TColourRef labelInk = SystemColour(QPalette::WindowText);
    for (QWidget* child : DirectChildren(this)) {
        if (auto* button = qobject_cast<BxButton*>(child)) {
            button->ApplySysButtonStyle();
        } else if (auto* edit = qobject_cast<BxEditNo*>(child)) {
            edit->ApplyDefaultLook();
        } else if (auto* text = qobject_cast<BxText*>(child)) {
            text->SetInk(labelInk);
            if (text->paperOn)
                text->SetPaper(SystemColour(QPalette::Window), false);
            else
                text->SetTransparent(true);
        } else if (auto* opt = qobject_cast<BxOpt*>(child)) {
            opt->ink = labelInk;
            opt->update();
        } else if (auto* drop = qobject_cast<BxDrop*>(child)) {
            drop->SetFrame(TBxFrame::Inset);
            drop->valueDisplay.ownColours = false;
            drop->listDisplay.ownColours = false;
            drop->update();
        } else if (auto* array = qobject_cast<BxArray*>(child)) {
            array->ShowColours(SystemColour(QPalette::Window), SystemColour(QPalette::Text));
        }
    }
    update();
}

void BxPanel::ApplySchemeColours(TColourRef paperColour)
{
    paper = paperColour;
    for (QWidget* child : DirectChildren(this)) {
        if (auto* button = qobject_cast<BxButton*>(child)) {
            button->ApplySchemeButtonStyle();
        } else if (auto* edit = qobject_cast<BxEditNo*>(child)) {
            edit->ApplyDefaultLook();
        } else if (auto* text = qobject_cast<BxText*>(child)) {
            text->SetInk(kSchemeInk);
            if (text->paperOn)
                text->SetPaper(kSchemePaper, false);
            else
                text->SetTransparent(true);
        } else if (auto* opt = qobject_cast<BxOpt*>(child)) {
            opt->ink = kSchemeInk;
            opt->update();
        } else if (auto* drop = qobject_cast<BxDrop*>(child)) {
            drop->SetFrame(TBxFrame::Inset);
            for (BxDisplay* display : {&drop->valueDisplay, &drop->listDisplay}) {
                display->ink = kSchemeInk;
                display->paper = kSchemePaper;
                display->ownColours = true;
            }
            drop->update();
        } else if (auto* array = qobject_cast<BxArray*>(child)) {
            array->ShowColours(kSchemePaper, kSchemeInk);
        }
    }
    update();
}

void BxPanel::Rescale(bool self)
{
    if (self)
        PlaceInParent(this, uiLook_.ScaleRect(designRect));
    const QFont& font = uiLook_.font;
    const int lineHeight = LineHeight(font);
    for (QWidget* child : DirectChildren(this)) {
        if (auto* button = qobject_cast<BxButton*>(child)) {
            PlaceInParent(button, uiLook_.ScaleRect(button->designRect));
            button->setFont(uiLook_.FontOfHeight(uiLook_.fontHeight + button->fontStep));
        } else if (auto* edit = qobject_cast<BxEditNo*>(child)) {
            PlaceInParent(edit, uiLook_.ScaleRect(edit->designRect));
            edit->setFont(font);
        } else if (auto* text = qobject_cast<BxText*>(child)) {
            PlaceInParent(text, uiLook_.ScaleRect(text->designRect));
            text->setFont(uiLook_.FontOfHeight(uiLook_.fontHeight + text->fontStep));
        } else if (auto* opt = qobject_cast<BxOpt*>(child)) {
            PlaceInParent(opt, uiLook_.ScaleRect(opt->designRect));
            opt->setFont(font);
        } else if (auto* drop = qobject_cast<BxDrop*>(child)) {
            PlaceInParent(drop, uiLook_.ScaleRect(drop->designRect));
            drop->valueDisplay.font = font;
            drop->listDisplay.font = font;
            drop->setFont(font);
        } else if (auto* slider = qobject_cast<BxSlider*>(child)) {
            PlaceInParent(slider, uiLook_.ScaleRect(slider->designRect));
        } else if (auto* array = qobject_cast<BxArray*>(child)) {
            PlaceInParent(array, uiLook_.ScaleRect(array->designRect));
            array->cellDisplay.font = font;
            array->verticalHeader()->setDefaultSectionSize(lineHeight);
            array->horizontalHeader()->setFont(font);
        }
        child->update();
    }
    update();
}

BxTitleBox::BxTitleBox(const TUiLook& uiLook, QWidget* parent)
    : BxPanel(uiLook, parent), title(new BxText(uiLook, this))
{}

QFont BxTitleBox::TitleFont(int height) const
{
    QFont font = UiLook().font;
    font.setBold(titleStyle == 1 || titleStyle == 3);
    font.setUnderline(titleStyle == 2);
    font.setPixelSize(height);
    return font;
}

void BxTitleBox::SetTitle(const QString& text, TColourRef paperColour, TColourRef inkColour,
                          int frameCode, int fontCode)
{
    int align = 0;
    if (frameCode > 99) {
        align = frameCode / 100;
        frameCode %= 100;
    }
    int sizeStep = 0;
    titleStyle = fontCode;
    if (fontCode > 99) {
        sizeStep = fontCode / 100;
        titleStyle = fontCode % 100;
    }
    const QFont font = TitleFont(kTitleBaseHeight + sizeStep);
    if (sizeStep > 0)
        title->fontStep = sizeStep;

    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text) + 6;
    const int height = metrics.height() + 1 + (frameCode > 3 ? 2 : 0);
    const int boxWidth = designRect.width();
    const int x = align == 1 ? 0 : align == 2 ? boxWidth - width : (boxWidth - width) / 2;
    title->SetDesignRect(x, 0, width, height);

    title->SetPaper(paperColour, true);
    title->SetDesignInk(inkColour);
    title->setFont(font);
    title->SetAlign(3);
    switch (frameCode) {
    case 1: title->SetFrame(TBxFrame::ThinInset); break;
    case 2: title->SetFrame(TBxFrame::ThinOutset); break;
    case 3: title->SetFrame(TBxFrame::EditField); break;
    case 4: title->SetFrame(TBxFrame::Outset); break;
    case 5: title->SetFrame(TBxFrame::Inset); break;
    case 6: title->SetFrame(TBxFrame::Separators); break;
    default: break;
    }
    title->setText(text);
}

void BxTitleBox::Rescale(bool self)
{
    BxPanel::Rescale(self);
    title->setFont(TitleFont(UiLook().fontHeight + title->fontStep));
}
