// Telling a key's auto-repeat from a press of its own.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>

namespace platform {

// X keycodes are one byte.
inline constexpr uint32_t kKeycodes = 256;
using TKeysDown = std::bitset<kKeycodes>;

// The X server repeats a key held down either as presses alone (when the client asked for
// detectable auto-repeat) or as a release and a press at the same moment. A key whose release
// was never seen (it went to another window) counts as held until it is let go, or until KeepHeld
// learns that it was.
class TKeyRepeats {
public:
    // Whether the press of the X key `keycode` at the server's `time` repeats the key held down.
    bool Pressed(uint32_t keycode, uint32_t time);
    void Released(uint32_t keycode, uint32_t time);
    // Another window had the keyboard for a while, and got the releases meanwhile: of the keys
    // held, only those in `down` still are.
    void KeepHeld(const TKeysDown& down);

private:
    struct TRelease {
        uint32_t keycode;
        uint32_t time;
    };
    TKeysDown down_;
    std::optional<TRelease> lastRelease_;
};

}  // namespace platform
