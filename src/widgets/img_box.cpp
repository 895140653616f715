/*
 * Converts bottom-up pictures to Qt images and paints a panel that shows either a fitted picture
 * or a count. Each paint asks ShowsPicture anew and, when it says yes, scales the picture into a
 * temporary buffer of the widget's size, so nothing is cached between paints. A left click clears
 * showPicture, which brings the count back.
 */
#include "widgets/img_box.h"

#include <QMouseEvent>
#include <QPainter>

#include "engine/dib.h"
#include "imgutil/draw_image_fit.h"
#include "widgets/ui_scale.h"

namespace {

constexpr TColourRef kCountInk = 0x8DABBF;

}  // namespace

QImage ImageOfDib(const TDib& picture)
{
    if (!picture.HasPixels() || picture.width <= 0 || picture.height <= 0)
        return {};
    // The view borrows the picture's rows without copying. The mirrored copy owns its pixels,
    // which FittedPicture relies on: its target is gone when the image is used.
    const QImage view(picture.pixels, picture.width, picture.height, picture.stride, QImage::Format_BGR888);
    // Rows lie bottom-up; mirrored() makes the top-down copy.
    return view.mirrored(false, true);
}

QImage FittedPicture(const TDib& picture, QSize size, TColourRef bandColour)
{
    TDib target;
    if (size.isEmpty() || !target.Create(size.width(), size.height(), 0, 0))
        return {};
    // The whole target is filled first; what the picture does not cover stays as the bands.
    target.SetBrush(bandColour);
    target.Fill();
    BrxImgUt::TBox box{0, 0, size.width(), size.height()};
    BrxImgUt::DrawImageFit(target, &picture, box, true, BrxImgUt::kFitInside, false, true,
                           BrxImgUt::kMirrorNone);
    return ImageOfDib(target);
}

ImgBox::ImgBox(const TUiLook& uiLook, QWidget* parent) : BxPanel(uiLook, parent) {}

QString ImgBox::CountText() const { return QString::number(imageCount) + QStringLiteral(" Images"); }

bool ImgBox::ShowsPicture() const
{
    return picture != nullptr && showPicture && engine != nullptr && picture->HasPixels();
}

void ImgBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (ShowsPicture()) {
        painter.drawImage(QPoint(0, 0), FittedPicture(*picture, size(), 0x000000));
        return;
    }
    painter.fillRect(rect(), ToQColor(designPaper));
    painter.setFont(UiLook().font);
    painter.setPen(ToQColor(kCountInk));
    painter.drawText(rect(), Qt::AlignCenter, CountText());
}

void ImgBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        BxPanel::mousePressEvent(event);
        return;
    }
    showPicture = false;
    update();
}
