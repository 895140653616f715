// BxText: a label of the program's dialogs. Text is always shown as plain text (file and folder
// names come from outside and are never read as markup).
#pragma once

#include <QLabel>
#include <QRect>

#include "widgets/bx_common.h"

class TUiLook;

class BxText : public QLabel {
    Q_OBJECT
public:
    // A transparent label with the own look's light grey ink in the UI font.
    explicit BxText(const TUiLook& uiLook, QWidget* parent = nullptr);
    BxText(const TUiLook& uiLook, const QString& text, QWidget* parent);

    void SetDesignRect(int x, int y, int width, int height);
    QRect DesignRect() const { return designRect; }

    // Opaque from now on with this paper; restyling returns to it only with `keepAsDesign`.
    void SetPaper(TColourRef colour, bool keepAsDesign);
    // Text colour in force (the disabled look keeps the system's).
    void SetInk(TColourRef colour);
    TColourRef Ink() const;
    // Sets the ink in force and the one restyling returns to.
    void SetDesignInk(TColourRef colour);
    void SetTransparent(bool on);
    bool IsTransparent() const { return transparent_; }
    // 1 left, 2 right, 3 centred; always centred vertically.
    void SetAlign(int code);
    void SetFrame(TBxFrame frame);
    TBxFrame Frame() const { return frame_; }

    QRect designRect;
    int fontStep = 0;       // added to the UI font height
    bool paperOn = false;   // a paper was set: restyling keeps the label opaque
    TColourRef designInk = kBxInk;
    TColourRef paper = 0;
    TColourRef designPaper = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool transparent_ = true;
    TBxFrame frame_ = TBxFrame::None;
};
