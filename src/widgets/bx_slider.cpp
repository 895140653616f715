#include "widgets/bx_slider.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

#include "widgets/bx_common.h"

BxSlider::BxSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void BxSlider::SetDesignRect(int x, int y, int width, int height)
{
    designRect = QRect(x, y, width, height);
    PlaceInParent(this, designRect);
}

void BxSlider::keyPressEvent(QKeyEvent* event)
{
    if (keysOff || !isEnabled()) {
        event->ignore();
        return;
    }
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -singleStep();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = singleStep();
        break;
    default:
        event->ignore();
        return;
    }
    // setValue clamps to the range and reports only a real change.
    const int64_t wanted = int64_t(value()) + step;
    setValue(int(std::clamp<int64_t>(wanted, minimum(), maximum())));
    event->accept();
}

void BxSlider::wheelEvent(QWheelEvent* event)
{
    if (owner == nullptr) {
        QSlider::wheelEvent(event);
        return;
    }
    const std::unique_ptr<QWheelEvent> copy(event->clone());
    QCoreApplication::sendEvent(owner, copy.get());
    event->accept();
}
