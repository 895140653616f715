// BxOpt: a check box of the program's dialogs with its own ink and optional paper.
#pragma once

#include <QCheckBox>
#include <QRect>

#include "widgets/bx_common.h"

class TUiLook;

class BxOpt : public QCheckBox {
    Q_OBJECT
public:
    // No keyboard focus; light grey ink over the parent's background.
    explicit BxOpt(const TUiLook& uiLook, QWidget* parent = nullptr);
    BxOpt(const TUiLook& uiLook, const QString& text, QWidget* parent);

    void SetDesignRect(int x, int y, int width, int height);
    QRect DesignRect() const { return designRect; }
    // Ink in force and the one restyling returns to.
    void SetDesignInk(TColourRef colour);
    // Size of the check mark for the UI scale.
    int MarkSize() const;

    QRect designRect;
    TColourRef ink = kBxInk;
    TColourRef designInk = kBxInk;
    TColourRef paper = 0;
    bool transparentBack = true;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float markScale_;  // the look's x factor
};
