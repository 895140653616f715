// BxDrop: a drop-down list whose closed value and rows are painted by BxDisplay.
#pragma once

#include <QComboBox>
#include <QRect>

#include "widgets/bx_display.h"

class TUiLook;

class BxDrop : public QComboBox {
    Q_OBJECT
public:
    // No keyboard focus; both displays keep the list's highlight and use its colours.
    explicit BxDrop(const TUiLook& uiLook, QWidget* parent = nullptr);

    void SetDesignRect(int x, int y, int width, int height);
    QRect DesignRect() const { return designRect; }
    // Appends (key, text) and gives the list display to the row whose index equals the key
    // (callers use the keys 0, 1, 2, ... in order).
    void AddItem(int key, const QString& text);
    // Both displays take these colours as their own and as the design ones.
    void SetColours(TColourRef ink, TColourRef paper, const QFont& font);
    void SetFrame(TBxFrame frame);
    TBxFrame Frame() const { return frame_; }
    // The key of the row shown, or -1.
    int Key() const;

    QRect designRect;
    BxDisplay valueDisplay;
    BxDisplay listDisplay;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBxFrame frame_ = TBxFrame::None;
};
