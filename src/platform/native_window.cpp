#include "platform/native_window.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSysInfo>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef QUORIL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {
// No window's picture larger than the largest picture the program opens.
constexpr int64_t kMostScreenshotPixels = int64_t(1) << 27;
}  // namespace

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

namespace {
constexpr uint8_t kColourDepth = 24;
constexpr uint8_t kColourAndAlphaDepth = 32;
constexpr uint8_t kBitsPerPixel = 32;
// Rows of one read request: a large screen comes in pieces of a few megabytes, not in one reply.
constexpr int kReadBandRows = 64;
const char kScreenshotProperty[] = "_SCREENSAVER_SCREENSHOT";

// Whether pixels of `depth` come as 32-bit words, blue in the lowest byte, as Format_RGB32 keeps
// them on this machine (a fourth byte of alpha is left aside).
bool WordPixels(const xcb_setup_t& setup, uint8_t depth)
{
    if ((depth != kColourDepth && depth != kColourAndAlphaDepth) ||
        setup.image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    const xcb_format_t* formats = xcb_setup_pixmap_formats(&setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(&setup); ++i)
        if (formats[i].depth == depth)
            return formats[i].bits_per_pixel == kBitsPerPixel;
    return false;
}

// The pixels of `area` of a window or pixmap whose pixels are words (see WordPixels), which the
// area must lie inside; a null image when the server does not give them all.
QImage ReadDrawableArea(xcb_connection_t* connection, xcb_drawable_t drawable, const QRect& area)
{
    QImage image(area.size(), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const size_t rowBytes = size_t(area.width()) * 4;
    for (int top = 0; top < area.height(); top += kReadBandRows) {
        const int rows = std::min(kReadBandRows, area.height() - top);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(area.x()),
                          int16_t(area.y() + top), uint16_t(area.width()), uint16_t(rows), ~0u),
            nullptr);
        if (!reply)
            return {};
        const bool whole = int64_t(xcb_get_image_data_length(reply)) >= int64_t(rowBytes) * rows;
        if (whole) {
            const uint8_t* data = xcb_get_image_data(reply);
            for (int y = 0; y < rows; ++y)
                std::memcpy(image.scanLine(top + y), data + size_t(y) * rowBytes, rowBytes);
        }
        std::free(reply);
        if (!whole)
            return {};
    }
    return image;
}

QImage ReadRootArea(xcb_connection_t* connection, int screenNumber, const QRect& area)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0 || !WordPixels(*setup, screens.data->root_depth))
        return {};
    const xcb_screen_t& screen = *screens.data;
    if (!QRect(0, 0, screen.width_in_pixels, screen.height_in_pixels).contains(area))
        return {};
    return ReadDrawableArea(connection, screen.root, area);
}

// The pixmap the window's screenshot property names, if it has one of the daemon's form: one
// pixmap id.
std::optional<xcb_pixmap_t> ScreenshotPixmap(xcb_connection_t* connection, xcb_window_t window)
{
    // Where no program ever named the property, no window has it.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(sizeof(kScreenshotProperty) - 1), kScreenshotProperty),
        nullptr);
    const xcb_atom_t name = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_ATOM_PIXMAP, 0, 1), nullptr);
    std::optional<xcb_pixmap_t> pixmap;
    if (property && property->type == XCB_ATOM_PIXMAP && property->format == 32 &&
        xcb_get_property_value_length(property) >= int(sizeof(xcb_pixmap_t))) {
        xcb_pixmap_t id = XCB_NONE;
        std::memcpy(&id, xcb_get_property_value(property), sizeof(id));
        if (id != XCB_NONE)
            pixmap = id;
    }
    std::free(property);
    return pixmap;
}

// The window's rectangle in its screen's pixels, with the screen's root window.
std::optional<QRect> WindowOnScreen(xcb_connection_t* connection, xcb_window_t window, xcb_window_t& root)
{
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry)
        return std::nullopt;
    root = geometry->root;
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (!place)
        return std::nullopt;
    const QRect rect(QPoint(place->dst_x, place->dst_y), size);
    std::free(place);
    return rect;
}

// The window's picture: `part` at `offset` in it, at its own pixels, and black where the
// screenshot does not reach (a window partly off the screen, a screenshot smaller than it).
QImage PlacedInWindow(const QImage& part, const QPoint& offset, const QSize& window)
{
    if (part.size() == window)
        return part;
    QImage placed(window, QImage::Format_RGB32);
    if (placed.isNull())
        return {};
    placed.fill(Qt::black);
    const size_t rowBytes = size_t(part.width()) * 4;
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(placed.scanLine(offset.y() + y) + size_t(offset.x()) * 4, part.constScanLine(y), rowBytes);
    return placed;
}

QImage ReadScreenshotUnder(xcb_connection_t* connection, xcb_window_t window)
{
    const std::optional<xcb_pixmap_t> pixmap = ScreenshotPixmap(connection, window);
    if (!pixmap)
        return {};
    xcb_window_t root = XCB_NONE;
    const std::optional<QRect> covered = WindowOnScreen(connection, window, root);
    // A pixmap that is gone (the daemon freed it), or that is no picture of the screen's kind.
    xcb_get_geometry_reply_t* shot = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *pixmap), nullptr);
    if (!covered || !shot || shot->root != root || !WordPixels(*xcb_get_setup(connection), shot->depth)) {
        std::free(shot);
        return {};
    }
    const QRect area = ScreenshotAreaUnder(QSize(shot->width, shot->height), *covered);
    std::free(shot);
    if (area.isEmpty())
        return {};
    const QImage part = ReadDrawableArea(connection, *pixmap, area);
    return part.isNull() ? QImage() : PlacedInWindow(part, area.topLeft() - covered->topLeft(), covered->size());
}

// Runs `read` over a connection of its own to the server that $DISPLAY names.
template <class TRead>
QImage ReadOverOwnConnection(TRead read)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    QImage image;
    if (!xcb_connection_has_error(connection))
        image = read(connection, screenNumber);
    xcb_disconnect(connection);
    return image;
}
}  // namespace

QImage ReadScreenArea(const QRect& area)
{
    if (area.isEmpty())
        return {};
    return ReadOverOwnConnection(
        [&area](xcb_connection_t* connection, int screenNumber) { return ReadRootArea(connection, screenNumber, area); });
}

QImage ReadHostScreenshot(uint64_t id)
{
    if (id == XCB_NONE || id > UINT32_MAX)
        return {};
    return ReadOverOwnConnection(
        [id](xcb_connection_t* connection, int) { return ReadScreenshotUnder(connection, xcb_window_t(id)); });
}

#else
bool CanQueryNativeWindows() { return false; }

QImage ReadScreenArea(const QRect&) { return {}; }

QImage ReadHostScreenshot(uint64_t) { return {}; }

uint64_t RootWindowId() { return 0; }

std::optional<NativeWindowState> QueryNativeWindow(uint64_t) { return std::nullopt; }

xcb_connection_t* X11Connection() { return nullptr; }

std::optional<TRawKey> KeyEventOf(const QByteArray&, const void*) { return std::nullopt; }

std::optional<TKeysDown> KeysDownNow() { return std::nullopt; }

std::optional<Qt::MouseButtons> ButtonsDownNow() { return std::nullopt; }

bool OwnNativeWindow(uint64_t) { return false; }

#endif

QRect ScreenshotAreaUnder(const QSize& screenshot, const QRect& window)
{
    // The window's picture is as large as the window, whatever part of it the screenshot covers.
    if (int64_t(window.width()) * window.height() > kMostScreenshotPixels)
        return {};
    return window & QRect(QPoint(0, 0), screenshot);
}

}  // namespace platform
