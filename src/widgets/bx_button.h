// BxButton: a push button painted by the program in one of its button looks (own dark look,
// system colours, colour scheme), with a picture from BrxPix and a right-click event.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QRect>
#include <array>
#include <functional>

#include "widgets/bx_common.h"
#include "widgets/ui_scale.h"

// One face of a button: a picture when it has one (the transparent "Trans" shows nothing),
// else a colour.
struct TBxFace {
    TColourRef colour = 0;
    QImage picture;
    bool IsPicture() const { return !picture.isNull(); }
};

enum TBxButtonState { kBxNormal = 0, kBxHot = 1, kBxPressed = 2, kBxDisabled = 3 };

// A button style: a face and a text colour per state; `edge` marks looks built from the flat
// edge-button style (the dark-flag variants), which frame their faces differently.
struct TButtonLook {
    bool edge = false;
    std::array<TBxFace, 4> face;
    std::array<TColourRef, 4> text{};
};

// The two starting styles, from the face colour of the look: the normal one and the flat
// edge-button one that the dark flag chooses.
TButtonLook NormalButtonStyle(const TUiLook& uiLook);
TButtonLook EdgeButtonStyle(const TUiLook& uiLook);

class BxButton : public QPushButton {
    Q_OBJECT
public:
    // No keyboard focus and never a default button; the own look is built at once. The button
    // keeps `uiLook` for its font, looks and pictures.
    explicit BxButton(const TUiLook& uiLook, QWidget* parent = nullptr);
    BxButton(const TUiLook& uiLook, const QString& text, QWidget* parent);

    void SetDesignRect(int x, int y, int width, int height);
    QRect DesignRect() const { return designRect; }
    // Stores the four colours, then applies the look of the run mode.
    void SetColours(TColourRef inkColour, TColourRef spare, TColourRef pressed, TColourRef hot);
    // Stores the flag, then applies the look of the run mode.
    void SetSelected(bool on);
    // The BrxPix picture of that name in the variant for the UI size; an unknown name leaves
    // the button as it is.
    void SetImage(const std::string& name);

    // The looks, rebuilt from the colour fields and `selected`:
    void ApplyButtonStyle();        // own look (run mode 'W' and any other letter)
    void ApplySysButtonStyle();     // system colours ('S')
    void ApplySchemeButtonStyle();  // colour scheme ('C')
    // The look of the run mode in force.
    void ApplyRunModeStyle();

    const TButtonLook& Look() const { return look; }
    const TUiLook& UiLook() const { return uiLook_; }
    // The state the button is painted in now.
    TBxButtonState State() const;
    // What shows through a transparent face: the paper of the nearest opaque panel below.
    TColourRef BackdropColour() const;
    // The text colour of a state as painted: the look's, unless the face is transparent and
    // that colour would not read on the backdrop (the scheme look's black over a dark panel);
    // then the button's own ink, or black or white when that does not read either.
    TColourRef TextColour(TBxButtonState state) const;
    // A frame drawn over the face's edge (the tab buttons carry one); none by default.
    void SetFrame(TBxFrame frame);
    TBxFrame Frame() const { return frame_; }

    int tabFlag = 0;  // free for the owner (tab buttons keep their selected state here)
    QRect designRect;
    int fontStep = 0;
    bool selected = false;
    TColourRef ink = kBxInk;
    TColourRef spareColour = 0;  // kept for the owner, shown by no look
    TColourRef pressedFace = 0x2C2C65;
    TColourRef hotFace = 0x654221;
    TColourRef sysPressedFace = 0x3838BC;
    TButtonLook look;
    std::function<void()> whenRightClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void SetLook(const TButtonLook& newLook);

    TUiLook uiLook_;
    TBxFrame frame_ = TBxFrame::None;
};
