/*
 * Judges each press by a bit per held keycode and the one latest release, which any press in range
 * clears.
 */
#include "platform/key_repeats.h"

namespace platform {

bool TKeyRepeats::Pressed(uint32_t keycode, uint32_t time)
{
    if (keycode >= kKeycodes)
        return false;
    // Released at 500, a press at 500 repeats; one at 501 is new.
    const bool releasedWithIt = lastRelease_ && lastRelease_->keycode == keycode && lastRelease_->time == time;
    const bool repeat = down_[keycode] || releasedWithIt;
    down_[keycode] = true;
    lastRelease_.reset();
    return repeat;
}

void TKeyRepeats::Released(uint32_t keycode, uint32_t time)
{
    if (keycode >= kKeycodes)
        return;
    down_[keycode] = false;
    lastRelease_ = TRelease{keycode, time};
}

void TKeyRepeats::KeepHeld(const TKeysDown& down)
{
    // Only clears bits: a key in `down` not already held stays unheld.
    down_ &= down;
    lastRelease_.reset();
}

}  // namespace platform
