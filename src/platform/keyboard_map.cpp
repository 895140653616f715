#include "platform/keyboard_map.h"

#include <QAbstractNativeEventFilter>
#include <QChar>
#include <QCoreApplication>
#include <array>
#include <cstring>
#include <xkbcommon/xkbcommon.h>

#ifdef QUORIL_HAVE_XCB
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "platform/native_window.h"
#endif

namespace platform {

namespace {

// The X key state: the eight real modifiers in the low byte, the layout group in bits 13 and 14.
constexpr uint32_t kShiftMask = 0x01;
constexpr uint32_t kControlMask = 0x04;
constexpr uint32_t kMod1Mask = 0x08;  // Alt
constexpr uint32_t kMod4Mask = 0x40;  // Super
constexpr uint32_t kRealModifiers = 0xff;
constexpr int kGroupShift = 13;
constexpr uint32_t kGroupBits = 0x3;

// The keypad's keysyms, NumLock's and the keypad arrows' alike.
constexpr uint32_t kFirstKeypadSym = 0xff80;  // KP_Space
constexpr uint32_t kLastKeypadSym = 0xffbd;   // KP_Equal
constexpr uint32_t kFirstKeypadDigit = 0xffb0;
constexpr uint32_t kLastKeypadDigit = 0xffb9;

struct TKeysymRow {
    uint32_t keysym;
    int qtKey;
};

// The keys whose Qt names differ from their keysyms' (letters, digits and other characters are
// computed from the character they type).
constexpr std::array<TKeysymRow, 67> kNamedKeysyms{{
    {0xff08, Qt::Key_Backspace}, {0xff09, Qt::Key_Tab},      {0xfe20, Qt::Key_Backtab},  {0xff0d, Qt::Key_Return},
    {0xff13, Qt::Key_Pause},     {0xff14, Qt::Key_ScrollLock}, {0xff15, Qt::Key_SysReq}, {0xff1b, Qt::Key_Escape},
    {0xff50, Qt::Key_Home},      {0xff51, Qt::Key_Left},     {0xff52, Qt::Key_Up},       {0xff53, Qt::Key_Right},
    {0xff54, Qt::Key_Down},      {0xff55, Qt::Key_PageUp},   {0xff56, Qt::Key_PageDown}, {0xff57, Qt::Key_End},
    {0xff61, Qt::Key_Print},     {0xff63, Qt::Key_Insert},   {0xff67, Qt::Key_Menu},     {0xff6b, Qt::Key_Cancel},
    {0xff7f, Qt::Key_NumLock},   {0xffe5, Qt::Key_CapsLock}, {0xffff, Qt::Key_Delete},   {0x0020, Qt::Key_Space},
    {0xffbe, Qt::Key_F1},        {0xffbf, Qt::Key_F2},       {0xffc0, Qt::Key_F3},       {0xffc1, Qt::Key_F4},
    {0xffc2, Qt::Key_F5},        {0xffc3, Qt::Key_F6},       {0xffc4, Qt::Key_F7},       {0xffc5, Qt::Key_F8},
    {0xffc6, Qt::Key_F9},        {0xffc7, Qt::Key_F10},      {0xffc8, Qt::Key_F11},      {0xffc9, Qt::Key_F12},
    {0xffe1, Qt::Key_Shift},     {0xffe2, Qt::Key_Shift},    {0xffe3, Qt::Key_Control},  {0xffe4, Qt::Key_Control},
    {0xffe7, Qt::Key_Meta},      {0xffe8, Qt::Key_Meta},     {0xffe9, Qt::Key_Alt},      {0xffea, Qt::Key_Alt},
    {0xffeb, Qt::Key_Meta},      {0xffec, Qt::Key_Meta},     {0xfe03, Qt::Key_AltGr},
    // The keypad: its arrows and editing keys (NumLock off) are the main ones'.
    {0xff8d, Qt::Key_Enter},     {0xff95, Qt::Key_Home},     {0xff96, Qt::Key_Left},     {0xff97, Qt::Key_Up},
    {0xff98, Qt::Key_Right},     {0xff99, Qt::Key_Down},     {0xff9a, Qt::Key_PageUp},   {0xff9b, Qt::Key_PageDown},
    {0xff9c, Qt::Key_End},       {0xff9d, Qt::Key_Clear},    {0xff9e, Qt::Key_Insert},   {0xff9f, Qt::Key_Delete},
    {0xffaa, Qt::Key_Asterisk},  {0xffab, Qt::Key_Plus},     {0xffac, Qt::Key_Comma},    {0xffad, Qt::Key_Minus},
    {0xffae, Qt::Key_Period},    {0xffaf, Qt::Key_Slash},    {0xff80, Qt::Key_Space},    {0xff89, Qt::Key_Tab},
}};

// The letter keys by their place on the keyboard (the key's name in the map), for a layout of
// another script with no Latin layout beside it.
struct TLetterPlace {
    const char* name;
    char letter;
};
constexpr std::array<TLetterPlace, 26> kLetterPlaces{{
    {"AD01", 'Q'}, {"AD02", 'W'}, {"AD03", 'E'}, {"AD04", 'R'}, {"AD05", 'T'}, {"AD06", 'Y'}, {"AD07", 'U'},
    {"AD08", 'I'}, {"AD09", 'O'}, {"AD10", 'P'}, {"AC01", 'A'}, {"AC02", 'S'}, {"AC03", 'D'}, {"AC04", 'F'},
    {"AC05", 'G'}, {"AC06", 'H'}, {"AC07", 'J'}, {"AC08", 'K'}, {"AC09", 'L'}, {"AB01", 'Z'}, {"AB02", 'X'},
    {"AB03", 'C'}, {"AB04", 'V'}, {"AB05", 'B'}, {"AB06", 'N'}, {"AB07", 'M'},
}};

bool IsKeypadSym(uint32_t keysym) { return keysym >= kFirstKeypadSym && keysym <= kLastKeypadSym; }

// The Qt key of a Latin letter's keysym (either case); Qt::Key_unknown for any other keysym.
int LatinLetterKey(uint32_t keysym)
{
    if (keysym >= 'a' && keysym <= 'z')
        return int(keysym - 'a' + Qt::Key_A);
    if (keysym >= 'A' && keysym <= 'Z')
        return int(keysym);
    return Qt::Key_unknown;
}

// A letter of a script other than Latin (Cyrillic, Greek, ...).
bool IsLetterOfOtherScript(uint32_t keysym)
{
    const char32_t ucs = xkb_keysym_to_utf32(keysym);
    if (ucs == 0 || !QChar::isLetter(ucs))
        return false;
    const QChar::Script script = QChar::script(ucs);
    return script != QChar::Script_Latin && script != QChar::Script_Common && script != QChar::Script_Inherited;
}

Qt::KeyboardModifiers ModifiersOf(uint32_t state, uint32_t keysym)
{
    Qt::KeyboardModifiers modifiers;
    if (state & kShiftMask)
        modifiers |= Qt::ShiftModifier;
    if (state & kControlMask)
        modifiers |= Qt::ControlModifier;
    if (state & kMod1Mask)
        modifiers |= Qt::AltModifier;
    if (state & kMod4Mask)
        modifiers |= Qt::MetaModifier;
    if (IsKeypadSym(keysym))
        modifiers |= Qt::KeypadModifier;
    return modifiers;
}

}  // namespace

int QtKeyOfKeysym(uint32_t keysym)
{
    for (const TKeysymRow& row : kNamedKeysyms) {
        if (row.keysym == keysym)
            return row.qtKey;
    }
    if (keysym >= kFirstKeypadDigit && keysym <= kLastKeypadDigit)
        return int(Qt::Key_0 + (keysym - kFirstKeypadDigit));
    // A key that types a character is named by that character, upper case.
    const char32_t ucs = xkb_keysym_to_utf32(keysym);
    if (ucs < 0x20 || ucs == 0x7f)
        return Qt::Key_unknown;
    const char32_t upper = QChar::toUpper(ucs);
    return int(upper);
}

// Learns from the application's connection when the server's keyboard map changes.
class TKeyboardMap::TServerWatch : public QAbstractNativeEventFilter {
public:
    TServerWatch(TKeyboardMap& map, uint8_t xkbFirstEvent) : map_(map), xkbFirstEvent_(xkbFirstEvent)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~TServerWatch() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

private:
    TKeyboardMap& map_;
    uint8_t xkbFirstEvent_;
};

TKeyboardMap::TKeyboardMap(xkb_context* context, xkb_keymap* keymap)
    : context_(context), keymap_(keymap), state_(xkb_state_new(keymap))
{
}

TKeyboardMap::~TKeyboardMap()
{
    watch_.reset();
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::unique_ptr<TKeyboardMap> TKeyboardMap::FromLayouts(const std::string& layouts)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);  // an unknown layout is an answer
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layouts.c_str();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<TKeyboardMap>(new TKeyboardMap(context, keymap));
}

#ifdef QUORIL_HAVE_XCB
namespace {

// The map of the server's core keyboard, over the application's connection.
xkb_keymap* ServerKeymap(xkb_context* context, xcb_connection_t* connection)
{
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return nullptr;
    return xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

// The XKB events that say the map is new: a new keyboard, or a changed map.
constexpr uint8_t kXkbNewKeyboardNotify = 0;
constexpr uint8_t kXkbMapNotify = 1;

}  // namespace

std::unique_ptr<TKeyboardMap> TKeyboardMap::FromServer()
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return nullptr;
    uint8_t xkbFirstEvent = 0;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbFirstEvent, nullptr))
        return nullptr;
    xkb_context* context =
        xkb_context_new(xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return nullptr;
    xkb_keymap* keymap = ServerKeymap(context, connection);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    std::unique_ptr<TKeyboardMap> map(new TKeyboardMap(context, keymap));
    map->watch_ = std::make_unique<TServerWatch>(*map, xkbFirstEvent);
    return map;
}

void TKeyboardMap::ReloadFromServer()
{
    stale_ = false;
    xcb_connection_t* connection = X11Connection();
    xkb_keymap* keymap = connection ? ServerKeymap(context_, connection) : nullptr;
    if (!keymap)
        return;  // the last map read stays
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = xkb_state_new(keymap_);
}

bool TKeyboardMap::TServerWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != QByteArrayLiteral("xcb_generic_event_t") || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    // The second byte of an XKB event names its kind.
    if ((type == xkbFirstEvent_ && (event->pad0 == kXkbNewKeyboardNotify || event->pad0 == kXkbMapNotify)) ||
        type == XCB_MAPPING_NOTIFY)
        map_.stale_ = true;
    return false;  // the application reads the event as well
}
#else
std::unique_ptr<TKeyboardMap> TKeyboardMap::FromServer() { return nullptr; }

void TKeyboardMap::ReloadFromServer() { stale_ = false; }

bool TKeyboardMap::TServerWatch::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }
#endif

xkb_keymap* TKeyboardMap::Keymap()
{
    if (stale_)
        ReloadFromServer();
    return keymap_;
}

uint32_t TKeyboardMap::SymbolOf(uint32_t keycode, uint32_t state)
{
    if (!Keymap() || !state_)
        return 0;
    const xkb_layout_index_t group = (state >> kGroupShift) & kGroupBits;
    xkb_state_update_mask(state_, state & kRealModifiers, 0, 0, 0, 0, group);
    return xkb_state_key_get_one_sym(state_, keycode);
}

int TKeyboardMap::LatinLetterOfKey(uint32_t keycode) const
{
    // A layout of the map that gives the key a Latin letter names it, as the user's keyboard does.
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, keycode);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) == 1) {
            if (const int letter = LatinLetterKey(syms[0]); letter != Qt::Key_unknown)
                return letter;
        }
    }
    const char* name = xkb_keymap_key_get_name(keymap_, keycode);
    if (!name)
        return Qt::Key_unknown;
    for (const TLetterPlace& place : kLetterPlaces) {
        if (std::strcmp(place.name, name) == 0)
            return int(place.letter);
    }
    return Qt::Key_unknown;
}

TKeyRead TKeyboardMap::Read(uint32_t keycode, uint32_t state)
{
    TKeyRead read;
    read.ctrl = (state & kControlMask) != 0;
    const uint32_t keysym = SymbolOf(keycode, state);
    read.keypad = IsKeypadSym(keysym);
    read.key = IsLetterOfOtherScript(keysym) ? LatinLetterOfKey(keycode) : QtKeyOfKeysym(keysym);
    return read;
}

TKeyTyped TKeyboardMap::Typed(uint32_t keycode, uint32_t state)
{
    TKeyTyped typed;
    typed.keysym = SymbolOf(keycode, state);
    typed.key = QtKeyOfKeysym(typed.keysym);
    typed.modifiers = ModifiersOf(state, typed.keysym);
    if (state_) {
        char utf8[64] = {};
        if (xkb_state_key_get_utf8(state_, keycode, utf8, sizeof utf8) > 0)
            typed.text = QString::fromUtf8(utf8);
    }
    return typed;
}

}  // namespace platform
