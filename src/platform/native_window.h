// What the window system says of a window that another program owns (the preview's host).
#pragma once

#include <QRect>
#include <cstdint>
#include <optional>

namespace platform {

struct NativeWindowState {
    bool viewable = false;  // mapped, and all its ancestors too
    QRect geometry;         // relative to its parent
};

// The state of the native window `id`; nullopt when the window does not exist (any more), or
// when the window system cannot be asked (not X11).
std::optional<NativeWindowState> QueryNativeWindow(uint64_t id);

// The root window of the first screen; 0 when the window system cannot be asked (not X11).
uint64_t RootWindowId();

// Whether QueryNativeWindow can answer at all in this session.
bool CanQueryNativeWindows();

}  // namespace platform
