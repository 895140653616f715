#include "saver/quo_scr.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWindow>

#include "engine/engine.h"

TQuoScr::TQuoScr(char mode, uint64_t parentId) : mode_(mode), parentId_(parentId)
{
    engine_ = std::make_unique<TQuoEngine>(this, 1);
    setWindowTitle(QStringLiteral("Quoril"));
    setFocusPolicy(Qt::StrongFocus);
    if (mode_ == 'P') {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        AttachPreview();
    } else {
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    }
}

TQuoScr::~TQuoScr() = default;

void TQuoScr::AttachPreview()
{
    if (attached_ || !parentId_)
        return;
    winId();  // makes the native window
    QWindow* host = QWindow::fromWinId(WId(parentId_));
    if (!host || !windowHandle())
        return;
    windowHandle()->setParent(host);
    setGeometry(0, 0, host->width(), host->height());
    attached_ = true;
}

void TQuoScr::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    close();
}

void TQuoScr::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x24, 0x24, 0x24));
}
