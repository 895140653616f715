// BxEditNo: a field for a whole number. It takes only digits, '-', space, Tab, Backspace, Left,
// Right and Delete; every other key (Enter and Escape among them) goes on to the dialog.
#pragma once

#include <QLineEdit>
#include <QPalette>
#include <QRect>
#include <cstdint>
#include <optional>

#include "widgets/bx_common.h"

class TUiLook;

class BxEditNo : public QLineEdit {
    Q_OBJECT
public:
    // No keyboard focus by Tab or click of its own; light grey text without background.
    explicit BxEditNo(const TUiLook& uiLook, QWidget* parent = nullptr);

    void SetDesignRect(int x, int y, int width, int height);
    QRect DesignRect() const { return designRect; }
    // Text colour of the own edit look, and whether the field paints no background.
    void SetInk(TColourRef colour, bool withoutBackground);
    // Gives the own edit look back (restyling to the design colours).
    void ApplyEditLook();
    // The system's edit look: default colours, opaque.
    void ApplyDefaultLook();
    bool IsTransparent() const { return transparent_; }

    // The number shown; empty for an empty field or text that is no number in range.
    std::optional<int32_t> Value() const;
    void SetValue(std::optional<int32_t> value);
    // Keys the field takes; all others are left to the parent.
    static bool TakesKey(int key, const QString& text);

    int32_t minimum = -2147483647;
    int32_t maximum = 2147483647;
    QRect designRect;
    TColourRef ink = kBxInk;
    bool noBackground = true;
    QPalette editLook;  // the system's edit look with `ink` as its text colour

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void GiveLook(const QPalette& look, bool withoutBackground);
    bool transparent_ = true;
};
