// Whether the user pressed a key or a button anywhere on the screen for a while.
#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace platform {

// While alive, notes whether the user pressed a key or a pointer button, whichever window got it
// (XInput 2's raw events reach the root whatever has the focus or a grab): a program whose window
// was away for a moment can tell whether the user went on working in another one meanwhile. A key's
// auto-repeat is no press of its own. Notes nothing where no X server answers or it has no XInput 2.
class TUserPresses {
public:
    TUserPresses();
    ~TUserPresses();
    TUserPresses(const TUserPresses&) = delete;
    TUserPresses& operator=(const TUserPresses&) = delete;

    // Whether a key or a button was pressed since the watch began, up to now.
    bool Any();

private:
    xcb_connection_t* connection_ = nullptr;  // of its own: the watch selects nothing of the program's
    uint8_t xinputOpcode_ = 0;
    bool pressed_ = false;
};

}  // namespace platform
