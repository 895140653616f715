// Telling a key's auto-repeat from a press of its own.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>

namespace platform {

// The X server repeats a key held down either as presses alone (when the client asked for
// detectable auto-repeat) or as a release and a press at the same moment. A key whose release
// was never seen (it went to another program) counts as held until it is let go.
class TKeyRepeats {
public:
    // Whether the press of the X key `keycode` at the server's `time` repeats the key held down.
    bool Pressed(uint32_t keycode, uint32_t time);
    void Released(uint32_t keycode, uint32_t time);

private:
    struct TRelease {
        uint32_t keycode;
        uint32_t time;
    };
    static constexpr uint32_t kKeycodes = 256;  // X keycodes are one byte
    std::bitset<kKeycodes> down_;
    std::optional<TRelease> lastRelease_;
};

}  // namespace platform
