#include "platform/native_window.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSysInfo>
#include <cstdlib>

#ifdef QUORIL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform {

#ifdef QUORIL_HAVE_XCB
xcb_connection_t* X11Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool CanQueryNativeWindows() { return X11Connection() != nullptr; }

std::optional<TRawKey> KeyEventOf(const QByteArray& eventType, const void* message)
{
    if (eventType != QByteArrayLiteral("xcb_generic_event_t") || !message)
        return std::nullopt;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return std::nullopt;
    // A release has the press's layout.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    return TRawKey{key->detail, key->state, key->time, type == XCB_KEY_PRESS};
}

std::optional<NativeWindowState> QueryNativeWindow(uint64_t id)
{
    xcb_connection_t* connection = X11Connection();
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
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return 0;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? uint64_t(screens.data->root) : 0;
}

std::optional<TKeysDown> KeysDownNow()
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return std::nullopt;
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!keymap)
        return std::nullopt;
    // One bit a keycode, the lowest bit of each byte first.
    TKeysDown down;
    for (uint32_t keycode = 0; keycode < kKeycodes; ++keycode)
        down[keycode] = (keymap->keys[keycode / 8] >> (keycode % 8)) & 1;
    std::free(keymap);
    return down;
}

std::optional<Qt::MouseButtons> ButtonsDownNow()
{
    xcb_connection_t* connection = X11Connection();
    const uint64_t root = RootWindowId();
    if (!connection || root == 0)
        return std::nullopt;
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, xcb_window_t(root)), nullptr);
    if (!pointer)
        return std::nullopt;
    Qt::MouseButtons down;
    down.setFlag(Qt::LeftButton, pointer->mask & XCB_KEY_BUT_MASK_BUTTON_1);
    down.setFlag(Qt::MiddleButton, pointer->mask & XCB_KEY_BUT_MASK_BUTTON_2);
    down.setFlag(Qt::RightButton, pointer->mask & XCB_KEY_BUT_MASK_BUTTON_3);
    std::free(pointer);
    return down;
}

bool OwnNativeWindow(uint64_t id)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || id == XCB_NONE || id > UINT32_MAX)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return (uint32_t(id) & ~setup->resource_id_mask) == setup->resource_id_base;
}

bool FocusOnOtherProgram()
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return false;
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!focus)
        return false;
    const uint32_t window = focus->focus;
    std::free(focus);
    return window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != RootWindowId() &&
           !OwnNativeWindow(window);
}

namespace {
constexpr uint8_t kColourDepth = 24;
constexpr uint8_t kBitsPerPixel = 32;

// Whether the screen's pixels come as 32-bit words, blue in the lowest byte, as Format_RGB32
// keeps them on this machine.
bool WordPixels(const xcb_setup_t& setup, const xcb_screen_t& screen)
{
    if (screen.root_depth != kColourDepth || setup.image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    const xcb_format_t* formats = xcb_setup_pixmap_formats(&setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(&setup); ++i)
        if (formats[i].depth == kColourDepth)
            return formats[i].bits_per_pixel == kBitsPerPixel;
    return false;
}

QImage ReadRootArea(xcb_connection_t* connection, int screenNumber, const QRect& area)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0 || !WordPixels(*setup, *screens.data))
        return {};
    const xcb_screen_t& screen = *screens.data;
    if (!QRect(0, 0, screen.width_in_pixels, screen.height_in_pixels).contains(area))
        return {};
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    if (int64_t(xcb_get_image_data_length(reply)) < int64_t(area.width()) * area.height() * 4) {
        std::free(reply);
        return {};
    }
    // The reply's rows are the picture's (the fourth byte of a word is undefined, as Format_RGB32
    // lets it be): the image keeps the reply and frees it when it goes.
    QImage image(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32,
                 [](void* owned) { std::free(owned); }, reply);
    if (image.isNull())
        std::free(reply);
    return image;
}
}  // namespace

QImage ReadScreenArea(const QRect& area)
{
    if (area.isEmpty())
        return {};
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    QImage image;
    if (!xcb_connection_has_error(connection))
        image = ReadRootArea(connection, screenNumber, area);
    xcb_disconnect(connection);
    return image;
}

#else
bool CanQueryNativeWindows() { return false; }

QImage ReadScreenArea(const QRect&) { return {}; }

uint64_t RootWindowId() { return 0; }

std::optional<NativeWindowState> QueryNativeWindow(uint64_t) { return std::nullopt; }

xcb_connection_t* X11Connection() { return nullptr; }

std::optional<TRawKey> KeyEventOf(const QByteArray&, const void*) { return std::nullopt; }

std::optional<TKeysDown> KeysDownNow() { return std::nullopt; }

std::optional<Qt::MouseButtons> ButtonsDownNow() { return std::nullopt; }

bool OwnNativeWindow(uint64_t) { return false; }

bool FocusOnOtherProgram() { return false; }
#endif

}  // namespace platform
