// Holding the user's input for a program whose window leaves the screen for a moment.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <Qt>
#include <cstdint>
#include <functional>

#include "platform/native_window.h"

namespace platform {

// While alive, every key pressed, every mouse button and every pointer move on the screen comes
// to this program (X11 grabs of the keyboard and the pointer), also while none of its windows is
// shown: a full-screen program that leaves the screen for a moment keeps the user's input instead
// of handing it to the desktop underneath. Input that a window of this program would get anyway
// (a dialog of its own that has the keyboard, say) still goes to that window; the rest is handed
// on as it comes, on the thread of the application's event loop. The wheel turns nothing. Holds
// nothing where the window system cannot be asked or where another program holds the input
// already.
class TScreenInputHold : public QAbstractNativeEventFilter {
public:
    struct THandlers {
        // A key pressed or let go (see TKeyboardMap::Read for its code and state).
        std::function<void(const TRawKey& key)> key;
        // A button pressed or let go, and where the pointer was, in the screen's pixels.
        std::function<void(Qt::MouseButton button, bool pressed, QPoint where)> button;
        std::function<void(QPoint where)> moved;
        // The hold let go since a window of this program has the keyboard (see EndOnceFocused):
        // its windows get their input the usual way from here on.
        std::function<void()> handedBack;
    };
    explicit TScreenInputHold(THandlers handlers);
    ~TScreenInputHold() override;
    TScreenInputHold(const TScreenInputHold&) = delete;
    TScreenInputHold& operator=(const TScreenInputHold&) = delete;

    bool HoldsKeyboard() const { return keyboardHeld_; }
    bool HoldsPointer() const { return pointerHeld_; }
    // Lets go as soon as a window of this program has the keyboard (at once when one has it now):
    // until then a key goes nowhere else.
    void EndOnceFocused();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // Takes the pointer; true when it is held (see pointerDevice_).
    bool GrabPointer(xcb_connection_t* connection);
    void Release();
    void HandBack();
    void ReportButton(uint32_t detail, bool pressed, QPoint where);
    void ReportMove(QPoint where);

    THandlers handlers_;
    uint32_t root_ = 0;
    bool keyboardHeld_ = false;
    bool pointerHeld_ = false;
    bool endOnFocus_ = false;
    // The pointer device held through XInput 2, and the extension's events; 0: the core grab.
    uint16_t pointerDevice_ = 0;
    uint8_t xinputOpcode_ = 0;
};

}  // namespace platform
