// What the window system says of windows another program owns (the preview's host), of the
// screen under the saver, and of the key presses it reports.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <Qt>
#include <cstdint>
#include <optional>

#include "platform/key_repeats.h"

struct xcb_connection_t;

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

// The pixels of `area` of the screen's root window (in the window system's pixels), read over a
// connection of its own to the server that $DISPLAY names, so that any thread may read while the
// application's thread goes on with its events. A null image where no X server answers, the area
// does not lie on the screen, or the screen's pixels are not 24-bit colours in 32-bit words.
QImage ReadScreenArea(const QRect& area);

// The desktop as an X11 saver daemon pictured it for the saver in the window `id`: before it blanks
// the screen it copies the screen into a pixmap and names that pixmap in the property
// _SCREENSAVER_SCREENSHOT of the window it hands the saver (its settings tool does the same for the
// preview window). The window's picture, of its size: each pixel of the screenshot the window
// covers on the screen at its own place, black where the screenshot does not reach; read over a
// connection of its own as ReadScreenArea is. A null image where the window has no such property,
// its pixmap is gone or holds no 24-bit colours in 32-bit words, or the window covers none of it.
QImage ReadHostScreenshot(uint64_t id);
// The part of a screenshot of size `screenshot` that a window at `window` (in the screen's pixels)
// covers; empty where it covers none, or where the window has more pixels than any picture the
// program opens.
QRect ScreenshotAreaUnder(const QSize& screenshot, const QRect& window);

// The application's connection to the X server; null where it has none (not X11).
xcb_connection_t* X11Connection();

// An X key pressed or let go: the key's code, the key state (modifiers and layout group) with it
// and the server's time of it in milliseconds.
struct TRawKey {
    uint32_t keycode = 0;
    uint32_t state = 0;
    uint32_t time = 0;
    bool pressed = true;
};
// The key event a native event of the application's connection is, if it is one.
std::optional<TRawKey> KeyEventOf(const QByteArray& eventType, const void* message);

// The keys and the pointer's buttons held down right now, by the server's reckoning (whichever
// window got their presses); nullopt where the window system cannot be asked.
std::optional<TKeysDown> KeysDownNow();
std::optional<Qt::MouseButtons> ButtonsDownNow();

// Whether the native window `id` was made by this program (over the application's connection).
bool OwnNativeWindow(uint64_t id);

}  // namespace platform
