// When something was last drawn on the screen.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <cstdint>

namespace platform {

// While alive, notes every drawing on the screen's root window and what lies on it (X Damage), so
// that a program that takes its window away to read the desktop can wait until what lay under the
// window has been drawn again: a program under it that repaints slowly draws for a while, and a
// read before it is done shows the window's background (black) where it has not drawn yet.
// Watches nothing where the window system cannot be asked or has no Damage extension.
class TScreenDrawing : public QAbstractNativeEventFilter {
public:
    TScreenDrawing();
    ~TScreenDrawing() override;
    TScreenDrawing(const TScreenDrawing&) = delete;
    TScreenDrawing& operator=(const TScreenDrawing&) = delete;

    bool Watching() const { return damage_ != 0; }
    // Milliseconds since something was last drawn (since the watch began when nothing was).
    int64_t QuietMs() const { return sinceDrawn_.elapsed(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    uint32_t damage_ = 0;
    uint8_t notifyEvent_ = 0;  // the extension's DamageNotify event code on this connection
    QElapsedTimer sinceDrawn_;
};

}  // namespace platform
