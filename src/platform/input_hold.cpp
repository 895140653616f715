#include "platform/input_hold.h"

#include <QByteArray>
#include <QCoreApplication>
#include <array>
#include <cstdlib>

#include "platform/native_window.h"

#ifdef QUORIL_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#endif

namespace platform {

#ifdef QUORIL_HAVE_XCB
namespace {

// X buttons 4 to 7 are the wheel's turns, which Qt makes no click of either.
constexpr std::array<Qt::MouseButton, 10> kButtons{{Qt::NoButton, Qt::LeftButton, Qt::MiddleButton,
                                                    Qt::RightButton, Qt::NoButton, Qt::NoButton, Qt::NoButton,
                                                    Qt::NoButton, Qt::BackButton, Qt::ForwardButton}};

Qt::MouseButton ButtonOf(uint32_t detail) { return detail < kButtons.size() ? kButtons[detail] : Qt::NoButton; }

constexpr uint32_t kPointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                    XCB_EVENT_MASK_POINTER_MOTION;
constexpr uint32_t kXi2PointerEvents = XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS |
                                       XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_MOTION;

// An XInput 2 position: 16.16 fixed point.
int32_t WholePixels(xcb_input_fp1616_t position) { return position >> 16; }

}  // namespace

TScreenInputHold::TScreenInputHold(THandlers handlers) : handlers_(std::move(handlers))
{
    xcb_connection_t* connection = X11Connection();
    root_ = uint32_t(RootWindowId());
    if (!connection || root_ == 0)
        return;
    // Input that would go to a window of this program goes there (owner events); the rest is
    // reported on the root.
    const auto keyboardCookie =
        xcb_grab_keyboard(connection, 1, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    pointerHeld_ = GrabPointer(connection);
    xcb_grab_keyboard_reply_t* keyboard = xcb_grab_keyboard_reply(connection, keyboardCookie, nullptr);
    keyboardHeld_ = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(keyboard);
    if (keyboardHeld_ || pointerHeld_)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

TScreenInputHold::~TScreenInputHold() { Release(); }

bool TScreenInputHold::GrabPointer(xcb_connection_t* connection)
{
    // A button pressed on a window of this program holds the pointer for it in the kind of grab
    // the program's input uses, and the server hands the pointer over only to a grab of the same
    // kind: with XInput 2 (as Qt reads the pointer where the server has it) a grab of the
    // client's pointer device takes it, so that the button's release comes here once the window
    // has left. A core grab would fail until the button is let go, and the release be lost.
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (xinput && xinput->present) {
        xcb_input_xi_get_client_pointer_reply_t* client = xcb_input_xi_get_client_pointer_reply(
            connection, xcb_input_xi_get_client_pointer(connection, XCB_NONE), nullptr);
        const xcb_input_device_id_t device = client ? client->deviceid : 0;
        std::free(client);
        if (device != 0) {
            xcb_input_xi_grab_device_reply_t* grab = xcb_input_xi_grab_device_reply(
                connection,
                xcb_input_xi_grab_device(connection, root_, XCB_CURRENT_TIME, XCB_NONE, device,
                                         XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 1, 1,
                                         &kXi2PointerEvents),
                nullptr);
            const bool held = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
            std::free(grab);
            if (held) {
                xinputOpcode_ = xinput->major_opcode;
                pointerDevice_ = device;
                return true;
            }
        }
    }
    xcb_grab_pointer_reply_t* grab = xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 1, root_, kPointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                         XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool held = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(grab);
    return held;
}

void TScreenInputHold::Release()
{
    if (!keyboardHeld_ && !pointerHeld_)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (xcb_connection_t* connection = X11Connection()) {
        if (keyboardHeld_)
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        if (pointerHeld_ && pointerDevice_ != 0)
            xcb_input_xi_ungrab_device(connection, XCB_CURRENT_TIME, pointerDevice_);
        else if (pointerHeld_)
            xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
    keyboardHeld_ = false;
    pointerHeld_ = false;
}

void TScreenInputHold::HandBack()
{
    Release();
    // The handler may end the hold (and this object): nothing of it is touched after the call.
    if (const auto handedBack = handlers_.handedBack)
        handedBack();
}

void TScreenInputHold::ReportButton(uint32_t detail, bool pressed, QPoint where)
{
    const Qt::MouseButton which = ButtonOf(detail);
    if (const auto clicked = handlers_.button; clicked && which != Qt::NoButton)
        clicked(which, pressed, where);
}

void TScreenInputHold::ReportMove(QPoint where)
{
    if (const auto moved = handlers_.moved)
        moved(where);
}

void TScreenInputHold::EndOnceFocused()
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || (!keyboardHeld_ && !pointerHeld_))
        return;
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool ours = focus && OwnNativeWindow(focus->focus);
    std::free(focus);
    if (ours)
        HandBack();
    else
        endOnFocus_ = true;
}

bool TScreenInputHold::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != QByteArrayLiteral("xcb_generic_event_t") || !message)
        return false;
    // A handler may end the hold (and this object) while it answers: nothing of it is touched
    // after the call.
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        if (!keyboardHeld_ || static_cast<const xcb_key_press_event_t*>(message)->event != root_)
            return false;
        const auto key = KeyEventOf(eventType, message);
        if (const auto handler = handlers_.key; key && handler)
            handler(*key);
        return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto* button = static_cast<const xcb_button_press_event_t*>(message);
        if (!pointerHeld_ || button->event != root_)
            return false;
        ReportButton(button->detail, (event->response_type & 0x7f) == XCB_BUTTON_PRESS,
                     QPoint(button->root_x, button->root_y));
        return true;
    }
    case XCB_MOTION_NOTIFY: {
        const auto* motion = static_cast<const xcb_motion_notify_event_t*>(message);
        if (!pointerHeld_ || motion->event != root_)
            return false;
        ReportMove(QPoint(motion->root_x, motion->root_y));
        return true;
    }
    case XCB_GE_GENERIC: {
        const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
        if (!pointerHeld_ || pointerDevice_ == 0 || generic->extension != xinputOpcode_)
            return false;
        const uint16_t type = generic->event_type;
        if (type != XCB_INPUT_BUTTON_PRESS && type != XCB_INPUT_BUTTON_RELEASE && type != XCB_INPUT_MOTION)
            return false;
        const auto* pointer = static_cast<const xcb_input_button_press_event_t*>(message);
        if (pointer->event != root_)
            return false;
        const QPoint where(WholePixels(pointer->root_x), WholePixels(pointer->root_y));
        if (type == XCB_INPUT_MOTION)
            ReportMove(where);
        else
            ReportButton(pointer->detail, type == XCB_INPUT_BUTTON_PRESS, where);
        return true;
    }
    case XCB_FOCUS_IN: {
        // A window of this program has the keyboard again: it gets its input the usual way.
        const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
        if (endOnFocus_ && focus->detail != XCB_NOTIFY_DETAIL_POINTER && OwnNativeWindow(focus->event))
            HandBack();
        return false;
    }
    default:
        return false;
    }
}
#else
TScreenInputHold::TScreenInputHold(THandlers handlers) : handlers_(std::move(handlers)) {}

TScreenInputHold::~TScreenInputHold() = default;

void TScreenInputHold::Release() {}

void TScreenInputHold::HandBack() {}

void TScreenInputHold::ReportButton(uint32_t, bool, QPoint) {}

void TScreenInputHold::ReportMove(QPoint) {}

void TScreenInputHold::EndOnceFocused() {}

bool TScreenInputHold::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }
#endif

}  // namespace platform
