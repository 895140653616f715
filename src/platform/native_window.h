// What the window system says of a window that another program owns (the preview's host).
#pragma once

#include <QAbstractNativeEventFilter>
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
