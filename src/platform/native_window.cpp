#include "platform/native_window.h"

#include <QGuiApplication>
#include <cstdlib>

#ifdef QUORIL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform {

#ifdef QUORIL_HAVE_XCB
namespace {
xcb_connection_t* Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
}  // namespace

bool CanQueryNativeWindows() { return Connection() != nullptr; }

std::optional<NativeWindowState> QueryNativeWindow(uint64_t id)
{
    xcb_connection_t* connection = Connection();
    if (!connection || id == 0 || id > UINT32_MAX)
        return std::nullopt;
    const xcb_window_t window = xcb_window_t(id);
    const auto geometryCookie = xcb_get_geometry(connection, window);
    const auto attributesCookie = xcb_get_window_attributes(connection, window);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
    std::optional<NativeWindowState> state;
    if (geometry && attributes) {
        state = NativeWindowState{attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                                  QRect(geometry->x, geometry->y, geometry->width, geometry->height)};
    }
    std::free(geometry);
    std::free(attributes);
    return state;
}

uint64_t RootWindowId()
{
    xcb_connection_t* connection = Connection();
    if (!connection)
        return 0;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? uint64_t(screens.data->root) : 0;
}
#else
bool CanQueryNativeWindows() { return false; }

uint64_t RootWindowId() { return 0; }

std::optional<NativeWindowState> QueryNativeWindow(uint64_t) { return std::nullopt; }
#endif

}  // namespace platform
