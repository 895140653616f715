// What the window system says of a window that another program owns (the preview's host).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

struct NativeWindowState {
    bool viewable = false;  // mapped, and all its ancestors too
    QRect geometry;         // relative to its parent
};

// The state of the native window `id`; nullopt when the window does not exist (any more), or
// when the window system cannot be asked (not X11).
std::optional<NativeWindowState> QueryNativeWindow(uint64_t id);

// The root window of the first screen; 0 when the window system cannot be asked (not X11).
uint64_t RootWindowId();

// Whether QueryNativeWindow can answer at all in this session.
bool CanQueryNativeWindows();

// The pixels of `area` of the screen's root window (in the window system's pixels), read over a
// connection of its own to the server that $DISPLAY names, so that any thread may read while the
// application's thread goes on with its events. A null image where no X server answers, the area
// does not lie on the screen, or the screen's pixels are not 24-bit colours in 32-bit words.
QImage ReadScreenArea(const QRect& area);

// The Qt key (Qt::Key) of an X11 keysym; Qt::Key_unknown for a keysym without one.
int QtKeyOfKeysym(uint32_t keysym);

// While alive, every key pressed and every mouse button clicked anywhere on the screen comes to
// this program (X11 grabs of the keyboard and the pointer), also while none of its windows is
// shown: a full-screen program that leaves the screen for a moment keeps the user's input
// instead of handing it to the desktop underneath. Presses are handed on as Qt keys, on the
// thread of the application's event loop; the wheel turns nothing. Holds nothing where the window system cannot be asked
// or where another program holds the input already.
class TScreenInputHold : public QAbstractNativeEventFilter {
public:
    using TKeyPressed = std::function<void(int qtKey, bool ctrl)>;
    using TClicked = std::function<void(Qt::MouseButton button)>;
    TScreenInputHold(TKeyPressed keyPressed, TClicked clicked);
    ~TScreenInputHold() override;
    TScreenInputHold(const TScreenInputHold&) = delete;
    TScreenInputHold& operator=(const TScreenInputHold&) = delete;

    bool HoldsKeyboard() const { return keyboardHeld_; }
    bool HoldsPointer() const { return pointerHeld_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void ReadKeyboardMapping();
    int QtKeyOfKeycode(uint8_t keycode) const;

    TKeyPressed keyPressed_;
    TClicked clicked_;
    uint32_t root_ = 0;
    bool keyboardHeld_ = false;
    bool pointerHeld_ = false;
    uint8_t firstKeycode_ = 0;
    uint8_t keysymsPerKeycode_ = 0;
    std::vector<uint32_t> keysyms_;  // the first keysym column of each keycode from firstKeycode_
};

}  // namespace platform
