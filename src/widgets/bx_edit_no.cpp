#include "widgets/bx_edit_no.h"

#include <QApplication>
#include <QKeyEvent>

#include "widgets/ui_scale.h"

BxEditNo::BxEditNo(const TUiLook& uiLook, QWidget* parent) : QLineEdit(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFont(uiLook.font);
    SetInk(ink, noBackground);
}

void BxEditNo::SetDesignRect(int x, int y, int width, int height)
{
    designRect = QRect(x, y, width, height);
    PlaceInParent(this, designRect);
}

void BxEditNo::SetInk(TColourRef colour, bool withoutBackground)
{
    ink = colour;
    editLook = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        editLook.setColor(group, QPalette::Text, ToQColor(colour));
    noBackground = withoutBackground;
    GiveLook(editLook, noBackground);
    // Marked transparent, as the own look always starts.
    transparent_ = true;
    update();
}

void BxEditNo::ApplyEditLook()
{
    GiveLook(editLook, noBackground);
    transparent_ = noBackground;
    update();
}

void BxEditNo::ApplyDefaultLook()
{
    GiveLook(QApplication::palette(), false);
    transparent_ = false;
    update();
}

void BxEditNo::GiveLook(const QPalette& look, bool withoutBackground)
{
    QPalette pal = look;
    if (withoutBackground) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, QPalette::Base, Qt::transparent);
    }
    setPalette(pal);
    setAttribute(Qt::WA_NoSystemBackground, withoutBackground);
}

std::optional<int32_t> BxEditNo::Value() const
{
    bool ok = false;
    const qlonglong value = text().trimmed().toLongLong(&ok);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return int32_t(value);
}

void BxEditNo::SetValue(std::optional<int32_t> value)
{
    setText(value ? QString::number(*value) : QString());
}

bool BxEditNo::TakesKey(int key, const QString& text)
{
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Tab:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
    case Qt::Key_Minus:
        return true;
    default:
        break;
    }
    return key >= Qt::Key_0 && key <= Qt::Key_9 && text.size() == 1 && text[0].isDigit();
}

void BxEditNo::keyPressEvent(QKeyEvent* event)
{
    // Modified keys (copy, paste, select all) are as foreign to the field as letters.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::NoModifier || !TakesKey(event->key(), event->text())) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

