// BxPanel: the plain area every dialog and panel of the program is built from, and BxTitleBox,
// a panel with a title label on its top edge.
//
// A panel paints its own paper (or nothing), may carry a frame, and passes mouse moves and
// wheel turns on to an owner widget. It restyles and rescales its direct children; panels
// inside panels are left to their dialog, which calls each panel itself.
#pragma once

#include <QRect>
#include <QWidget>

#include "widgets/bx_common.h"
#include "widgets/ui_scale.h"

class BxText;

class BxPanel : public QWidget {
    Q_OBJECT
public:
    // The panel keeps `uiLook` for rescaling its children.
    explicit BxPanel(const TUiLook& uiLook, QWidget* parent = nullptr);
    const TUiLook& UiLook() const { return uiLook_; }

    // Stores the unscaled rectangle (relative to the parent's area inside its frame); the panel
    // moves there at once only when `place` is set.
    void SetDesignRect(int x, int y, int width, int height, bool place);
    QRect DesignRect() const { return designRect; }
    // The paper in force and the one restyling returns to.
    void SetPaper(TColourRef colour, bool keepAsDesign = true);
    void SetFrame(TBxFrame frame);
    TBxFrame Frame() const { return frame_; }
    QMargins FrameMargins() const { return BxFrameMargins(frame_); }

    // Restyling of the direct children (buttons, number fields, labels, check boxes, drop lists
    // and lists; anything else, nested panels included, is left alone):
    // back to the colours their owners gave them,
    virtual void RestyleChildren();
    // to the system colours of the run mode 'S',
    virtual void ApplySysColours(TColourRef paperColour);
    // to the colour scheme of the run mode 'C'.
    virtual void ApplySchemeColours(TColourRef paperColour);
    // Places the direct children at their scaled design rectangles with the UI font of the
    // panel's look; with `self` the panel itself too. Always starts from the design values.
    virtual void Rescale(bool self);

    QWidget* owner = nullptr;  // receives mouse moves and wheel turns over the panel
    QRect designRect;
    bool opaque = true;
    TColourRef paper = 0;
    TColourRef designPaper = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TUiLook uiLook_;
    TBxFrame frame_ = TBxFrame::None;
};

class BxTitleBox : public BxPanel {
    Q_OBJECT
public:
    explicit BxTitleBox(const TUiLook& uiLook, QWidget* parent = nullptr);

    // Places and styles the title label over the box's top edge.
    // frameCode: alignment digit x 100 (1 left, 2 right, other centred) + frame of the label
    //   (1 thin inset, 2 thin outset, 3 edit field, 4 outset, 5 inset, 6 separators; others
    //   keep the frame it has).
    // fontCode: size step x 100 + style (1 or 3 bold, 2 underlined).
    void SetTitle(const QString& text, TColourRef paperColour, TColourRef inkColour, int frameCode,
                  int fontCode);
    BxText& Title() { return *title; }

    void Rescale(bool self) override;

    BxText* title;        // the box's first child
    int titleStyle = 0;   // style digit of the last font code

private:
    QFont TitleFont(int height) const;
};
