#include "platform/native_window.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSysInfo>
#include <array>
#include <cstdlib>

#ifdef QUORIL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {

struct TKeysymRow {
    uint32_t keysym;
    int qtKey;
};

// The keys whose Qt names differ from their keysyms' (Latin letters and digits are computed).
constexpr std::array<TKeysymRow, 39> kNamedKeysyms{{
    {0xff08, Qt::Key_Backspace}, {0xff09, Qt::Key_Tab},     {0xff0d, Qt::Key_Return},  {0xff13, Qt::Key_Pause},
    {0xff1b, Qt::Key_Escape},    {0xff50, Qt::Key_Home},    {0xff51, Qt::Key_Left},    {0xff52, Qt::Key_Up},
    {0xff53, Qt::Key_Right},     {0xff54, Qt::Key_Down},    {0xff55, Qt::Key_PageUp},  {0xff56, Qt::Key_PageDown},
    {0xff57, Qt::Key_End},       {0xff63, Qt::Key_Insert},  {0xff8d, Qt::Key_Enter},   {0xffff, Qt::Key_Delete},
    {0xffbe, Qt::Key_F1},        {0xffbf, Qt::Key_F2},      {0xffc0, Qt::Key_F3},      {0xffc1, Qt::Key_F4},
    {0xffc2, Qt::Key_F5},        {0xffc3, Qt::Key_F6},      {0xffc4, Qt::Key_F7},      {0xffc5, Qt::Key_F8},
    {0xffc6, Qt::Key_F9},        {0xffc7, Qt::Key_F10},     {0xffc8, Qt::Key_F11},     {0xffc9, Qt::Key_F12},
    {0xffe1, Qt::Key_Shift},     {0xffe2, Qt::Key_Shift},   {0xffe3, Qt::Key_Control}, {0xffe4, Qt::Key_Control},
    {0xffe9, Qt::Key_Alt},       {0xffea, Qt::Key_Alt},     {0xffeb, Qt::Key_Meta},    {0xffec, Qt::Key_Meta},
    {0x0020, Qt::Key_Space},     {0x002f, Qt::Key_Slash},   {0xff67, Qt::Key_Menu},
}};

}  // namespace

int QtKeyOfKeysym(uint32_t keysym)
{
    // Latin-1 letters and digits: upper case letters are the Qt keys, lower case ones fold to them.
    if (keysym >= 'a' && keysym <= 'z')
        return int(keysym - 'a' + Qt::Key_A);
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9'))
        return int(keysym);
    for (const TKeysymRow& row : kNamedKeysyms) {
        if (row.keysym == keysym)
            return row.qtKey;
    }
    return Qt::Key_unknown;
}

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

TScreenInputHold::TScreenInputHold(TKeyPressed keyPressed, TClicked clicked)
    : keyPressed_(std::move(keyPressed)), clicked_(std::move(clicked))
{
    xcb_connection_t* connection = Connection();
    root_ = uint32_t(RootWindowId());
    if (!connection || root_ == 0)
        return;
    ReadKeyboardMapping();
    // Both grabs are asked at once and answered together: one round trip.
    const auto keyboardCookie = xcb_grab_keyboard(connection, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC);
    const auto pointerCookie = xcb_grab_pointer(connection, 0, root_, XCB_EVENT_MASK_BUTTON_PRESS,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                XCB_CURRENT_TIME);
    xcb_grab_keyboard_reply_t* keyboard = xcb_grab_keyboard_reply(connection, keyboardCookie, nullptr);
    xcb_grab_pointer_reply_t* pointer = xcb_grab_pointer_reply(connection, pointerCookie, nullptr);
    keyboardHeld_ = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    pointerHeld_ = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(keyboard);
    std::free(pointer);
    if (keyboardHeld_ || pointerHeld_)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

TScreenInputHold::~TScreenInputHold()
{
    if (!keyboardHeld_ && !pointerHeld_)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (xcb_connection_t* connection = Connection()) {
        if (keyboardHeld_)
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        if (pointerHeld_)
            xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

void TScreenInputHold::ReadKeyboardMapping()
{
    xcb_connection_t* connection = Connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = int(setup->max_keycode) - int(setup->min_keycode) + 1;
    if (count <= 0)
        return;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (!mapping)
        return;
    const int perKeycode = mapping->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping);
    const xcb_keysym_t* all = xcb_get_keyboard_mapping_keysyms(mapping);
    if (perKeycode > 0 && length >= perKeycode * count) {
        firstKeycode_ = setup->min_keycode;
        keysymsPerKeycode_ = uint8_t(perKeycode);
        keysyms_.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            keysyms_[size_t(i)] = all[i * perKeycode];
    }
    std::free(mapping);
}

int TScreenInputHold::QtKeyOfKeycode(uint8_t keycode) const
{
    const int index = int(keycode) - int(firstKeycode_);
    if (index < 0 || index >= int(keysyms_.size()))
        return Qt::Key_unknown;
    return QtKeyOfKeysym(keysyms_[size_t(index)]);
}

bool TScreenInputHold::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != QByteArrayLiteral("xcb_generic_event_t") || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (!keyboardHeld_ || key->event != root_)
            return false;
        // The receiver may end the hold (and this object) while it answers: nothing of it is
        // touched after the call.
        const TKeyPressed pressed = keyPressed_;
        if (pressed)
            pressed(QtKeyOfKeycode(key->detail), (key->state & XCB_MOD_MASK_CONTROL) != 0);
        return true;
    }
    case XCB_BUTTON_PRESS: {
        const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
        if (!pointerHeld_ || button->event != root_)
            return false;
        // Buttons 4 to 7 are the wheel's turns, which Qt makes no click of either.
        constexpr std::array<Qt::MouseButton, 4> kButtons{
            {Qt::NoButton, Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}};
        const TClicked clicked = clicked_;
        if (clicked && button->detail >= 1 && button->detail < kButtons.size())
            clicked(kButtons[button->detail]);
        return true;
    }
    default:
        return false;
    }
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

TScreenInputHold::TScreenInputHold(TKeyPressed keyPressed, TClicked clicked)
    : keyPressed_(std::move(keyPressed)), clicked_(std::move(clicked))
{
}

TScreenInputHold::~TScreenInputHold() = default;

bool TScreenInputHold::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }
#endif

}  // namespace platform
