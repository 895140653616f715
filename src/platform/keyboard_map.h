// The keyboard's map: what a press of a key means, read the same way wherever the press comes
// from (a window's own key event, or a key held for a program whose window is away).
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform {

// A key press as a program's key table reads it. Letters are read by key, not by the symbol a
// layout of another script gives them: the key that types "r" on a Latin layout is Key_R under a
// Cyrillic one too.
struct TKeyRead {
    int key = Qt::Key_unknown;  // a Qt::Key
    bool keypad = false;        // the key lies on the keypad (NumLock decides between its symbols)
    bool ctrl = false;          // Control was held
};

// A key press as a widget receives it, to hand it on to one that should have had it.
struct TKeyTyped {
    int key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QString text;
    uint32_t keysym = 0;
};

// The Qt key of an X keysym; Qt::Key_unknown for a keysym without one.
int QtKeyOfKeysym(uint32_t keysym);

class TKeyboardMap {
public:
    // The map of the X server the application is connected to, kept up to date when the server's
    // map changes; null where there is none (not X11).
    static std::unique_ptr<TKeyboardMap> FromServer();
    // A map of the named layouts ("us", "us,ru", "de") over the keycodes an X server with evdev
    // uses; null when the layouts are unknown.
    static std::unique_ptr<TKeyboardMap> FromLayouts(const std::string& layouts);
    ~TKeyboardMap();
    TKeyboardMap(const TKeyboardMap&) = delete;
    TKeyboardMap& operator=(const TKeyboardMap&) = delete;

    // A press of the X key `keycode` with the X key state `state` (modifier bits, and the layout
    // group in bits 13 and 14).
    TKeyRead Read(uint32_t keycode, uint32_t state);
    TKeyTyped Typed(uint32_t keycode, uint32_t state);

private:
    class TServerWatch;
    TKeyboardMap(xkb_context* context, xkb_keymap* keymap);
    // The server's map changed: it is read again at the next press.
    void ReloadFromServer();
    xkb_keymap* Keymap();
    // The keysym of the key in the state's group and level.
    uint32_t SymbolOf(uint32_t keycode, uint32_t state);
    // The Latin letter of a key whose symbol is a letter of another script: from another layout
    // of the map, else from the key's place on the keyboard; Qt::Key_unknown when it has none.
    int LatinLetterOfKey(uint32_t keycode) const;

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    bool stale_ = false;
    std::unique_ptr<TServerWatch> watch_;
};

}  // namespace platform
