/*
 * Asks the X server for damage reports on the root window and restarts a timer from Qt's native
 * event filter as each one arrives. A damage_ of 0 means no watch: the constructor leaves it so on
 * its early returns, and the filter and destructor then do nothing. Reports count only once Qt
 * dispatches them, so a caller waiting for quiet must keep events flowing. Without XCB only the
 * timer runs.
 */
#include "platform/screen_drawing.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cstdlib>

#include "platform/native_window.h"

#ifdef QUORIL_HAVE_XCB
#include <xcb/damage.h>
#include <xcb/xcb.h>
#endif

namespace platform {

#ifdef QUORIL_HAVE_XCB
TScreenDrawing::TScreenDrawing()
{
    // Started before the early returns, so the elapsed time is valid even when nothing is watched.
    sinceDrawn_.start();
    xcb_connection_t* connection = X11Connection();
    const uint64_t root = RootWindowId();
    if (!connection || root == 0)
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present)
        return;
    // The extension must be told which version the client speaks before anything else.
    xcb_damage_query_version_reply_t* version = xcb_damage_query_version_reply(
        connection, xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr);
    if (!version)
        return;
    std::free(version);
    // The server assigns event codes at run time, so the code is an offset from the extension's
    // first one.
    notifyEvent_ = uint8_t(extension->first_event + XCB_DAMAGE_NOTIFY);
    damage_ = xcb_generate_id(connection);
    // One report each time the damage goes from nothing to something; the filter clears it again.
    const xcb_void_cookie_t created =
        xcb_damage_create_checked(connection, damage_, xcb_drawable_t(root), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    if (xcb_generic_error_t* error = xcb_request_check(connection, created)) {
        std::free(error);
        // The id names nothing on the server, so the destructor must not destroy it.
        damage_ = 0;
        return;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TScreenDrawing::~TScreenDrawing()
{
    if (damage_ == 0)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (xcb_connection_t* connection = X11Connection()) {
        xcb_damage_destroy(connection, damage_);
        xcb_flush(connection);
    }
}

bool TScreenDrawing::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != QByteArrayLiteral("xcb_generic_event_t") || !message || damage_ == 0)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client; masking it leaves the code.
    if ((event->response_type & 0x7f) != notifyEvent_)
        return false;
    const auto* notify = static_cast<const xcb_damage_notify_event_t*>(message);
    if (notify->damage != damage_)
        return false;
    sinceDrawn_.restart();
    if (xcb_connection_t* connection = X11Connection()) {
        // While damage remains, no further report comes; the flush keeps this request from waiting
        // in the output buffer.
        xcb_damage_subtract(connection, damage_, XCB_NONE, XCB_NONE);
        xcb_flush(connection);
    }
    return true;
}
#else
TScreenDrawing::TScreenDrawing() { sinceDrawn_.start(); }

TScreenDrawing::~TScreenDrawing() = default;

bool TScreenDrawing::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }
#endif

}  // namespace platform
