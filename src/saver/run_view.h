// What the run controller needs of the window it draws into; the saver window implements it,
// tests use a small fake without any widget.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>

class TRunView {
public:
    virtual ~TRunView() = default;

    virtual int32_t ViewWidth() const = 0;
    virtual int32_t ViewHeight() const = 0;
    virtual bool ViewVisible() const = 0;
    // Paints at once; inside a paint the repaint runs right after it.
    virtual void RepaintView() = 0;
    // True while the view is painting: a picture placed now would not be shown.
    virtual bool InPaint() const = 0;
    // The view's size changed under the frame: the view places what it lays over the frame.
    virtual void ViewLayout() = 0;
    // Every frame tick asks the view whether it still stands (a preview whose host window is
    // gone closes); false: the tick draws nothing.
    virtual bool KeepPreview() = 0;

    // A message box opened while the frames run: answers whether one is open, and then calls
    // `closed` once it is closed.
    virtual bool ModalMessageOpen(std::function<void()> closed) = 0;

    // The desktop capture: the view leaves the screen so that what lies under it can be read
    // (answers whether it was on screen and left), the screen is read, the view comes back.
    virtual bool LeaveScreenForCapture() = 0;
    virtual void ReturnAfterCapture() = 0;
    virtual QImage GrabScreen() = 0;
    // Asked before the view comes back: a window of the program's own came up while the view
    // was away (key C's dialog), so the screen read may show it.
    virtual bool OwnWindowShownWhileAway() = 0;
    // Whether the platform can read the screen at all.
    virtual bool ScreenCapturable() const = 0;

    // The audio a run starts and stops (the audio panel lives with the window).
    virtual void StartRunAudio() = 0;
    virtual void StopRunAudio() = 0;
};
