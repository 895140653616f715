// ImgBox: the gallery preview of the configuration dialog. It shows a picture fitted inside
// with black bands, or the number of pictures of the gallery as "N Images".
#pragma once

#include <QImage>

#include "widgets/bx_panel.h"

class TDib;
class TQuoEngine;

// `picture` (bottom-up B, G, R rows) as a top-down image.
QImage ImageOfDib(const TDib& picture);
// `picture` fitted inside `size`, centred, with bands of `bandColour` beside it.
QImage FittedPicture(const TDib& picture, QSize size, TColourRef bandColour);

class ImgBox : public BxPanel {
    Q_OBJECT
public:
    explicit ImgBox(const TUiLook& uiLook, QWidget* parent = nullptr);

    TQuoEngine* engine = nullptr;
    TDib* picture = nullptr;  // owned by the dialog, which frees it
    int imageCount = 0;
    bool showPicture = false;

    // The text shown instead of a picture.
    QString CountText() const;
    // True when the picture is painted rather than the count.
    bool ShowsPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
