#include "widgets/condense_fit.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

#include "widgets/bx_button.h"
#include "widgets/bx_common.h"
#include "widgets/bx_drop.h"
#include "widgets/bx_opt.h"
#include "widgets/bx_text.h"

namespace {

constexpr int kNarrowestStretch = 50;

int TextWidth(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

void Condense(QWidget& widget, const QString& text, int room)
{
    QFont font = widget.font();
    font.setStretch(QFont::AnyStretch);
    const int width = TextWidth(font, text);
    if (text.isEmpty() || room <= 0 || width <= room) {
        widget.setFont(font);
        return;
    }
    int stretch = std::max(kNarrowestStretch, 100 * room / width);
    font.setStretch(stretch);
    while (stretch > kNarrowestStretch && TextWidth(font, text) > room)
        font.setStretch(--stretch);
    widget.setFont(font);
}

// Room for the value's text when the framework's own combo box paints it (the system look):
// its edit field, less the pixel it keeps free on each side.
int FrameworkTextRoom(const BxDrop& drop)
{
    QStyleOptionComboBox option;
    option.initFrom(&drop);
    option.editable = drop.isEditable();
    option.frame = drop.hasFrame();
    const QRect field = drop.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &drop);
    return field.width() - 4;
}

// Room for the value's text when the drop list paints it in its own colours.
int OwnTextRoom(const BxDrop& drop)
{
    const QMargins frame = BxFrameMargins(drop.Frame());
    const int inner = drop.height() - frame.top() - frame.bottom();
    return drop.width() - frame.left() - frame.right() - std::max(12, inner) - 4;
}

// The widest entry decides; the value and the rows use the same font, and so does the widget,
// whose font the framework paints the value in when the list shows the system colours.
void CondenseDrop(BxDrop& drop)
{
    QString widest;
    int widestWidth = -1;
    for (int i = 0; i < drop.count(); ++i) {
        const int width = TextWidth(drop.valueDisplay.font, drop.itemText(i));
        if (width > widestWidth) {
            widestWidth = width;
            widest = drop.itemText(i);
        }
    }
    const int room = drop.valueDisplay.ownColours ? OwnTextRoom(drop) : FrameworkTextRoom(drop);
    QWidget probe;
    probe.setFont(drop.valueDisplay.font);
    Condense(probe, widest, room);
    drop.valueDisplay.font = probe.font();
    drop.listDisplay.font = probe.font();
    drop.setFont(probe.font());
    drop.update();
}

bool InTableCell(const QWidget& widget, const QWidget* root)
{
    for (const QWidget* w = &widget; w && w != root; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        const auto* view = parent ? qobject_cast<const QAbstractItemView*>(parent->parentWidget()) : nullptr;
        if (view && view->viewport() == parent)
            return true;
    }
    return false;
}

}  // namespace

void CondenseWidgetToFit(QWidget& widget)
{
    constexpr int kLabelGap = 4, kButtonMargin = 6, kTextMargin = 2;
    if (auto* text = qobject_cast<BxText*>(&widget))
        Condense(*text, text->text(), text->contentsRect().width() - kTextMargin);
    else if (auto* opt = qobject_cast<BxOpt*>(&widget))
        Condense(*opt, opt->text(), opt->width() - opt->MarkSize() - kLabelGap);
    else if (auto* button = qobject_cast<BxButton*>(&widget))
        Condense(*button, button->text(), button->width() - kButtonMargin);
    else if (auto* drop = qobject_cast<BxDrop*>(&widget))
        CondenseDrop(*drop);
}

void CondenseToFit(QWidget* root)
{
    for (QWidget* w : root->findChildren<QWidget*>())
        if (!InTableCell(*w, root))
            CondenseWidgetToFit(*w);
}

