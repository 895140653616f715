// BxArray: a list of rows without header or grid, painted by its BxDisplay, with a right-click
// event.
#pragma once

#include <QRect>
#include <QTableWidget>
#include <functional>

#include "widgets/bx_display.h"

class TUiLook;

class BxArray : public QTableWidget {
    Q_OBJECT
public:
    // Black text on grey rows.
    explicit BxArray(const TUiLook& uiLook, QWidget* parent = nullptr);

    void SetDesignRect(int x, int y, int width, int height);
    QRect DesignRect() const { return designRect; }
    // Cell font and colours; unless `keepDesign` they become the design colours and the cells
    // use them as their own.
    void SetColours(TColourRef ink, TColourRef paper, const QFont& font, bool keepDesign);
    // Paper and ink of the odd and even rows.
    void SetRowColours(TColourRef paper, TColourRef ink);
    // The rows and the cells painted in their own colours both take this paper and ink, so
    // that a restyled list shows them whatever colours its owner gave the cells.
    void ShowColours(TColourRef paper, TColourRef ink);
    TColourRef RowPaper() const;
    TColourRef RowInk() const;

    QRect designRect;
    TColourRef designPaper = 0xABABAB;
    TColourRef designInk = 0;
    BxDisplay cellDisplay;
    std::function<void()> whenRightClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Places the cells' widgets, then fits their texts to the width each has got.
    void updateEditorGeometries() override;
};
