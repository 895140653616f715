// A small X11 client for the end-to-end tests: paints a known picture as the root window's
// background, and checks what the screen shows against it.
//
//   x11_root_probe paint                 the picture becomes the root background
//   x11_root_probe match <percent>       exit 0 when a full-screen window is mapped, no other
//                                        top-level window is, and at least <percent> of the
//                                        screen's pixels are within 12 levels of the picture
//   x11_root_probe desktop <percent>     as match, but positions or colours may differ, in many
//                                        different colours (no flat fill): at least <percent> of the
//                                        pixels carry one of the picture's two blue levels (tiles,
//                                        maps move them), or the checker's borders stand where they
//                                        were (an effect recoloured the frame)
//   x11_root_probe windows               prints the mapped top-level windows and their sizes
//   x11_root_probe checksum              prints a checksum of the screen's pixels
//   x11_root_probe press-escape          presses Escape on the keyboard (XTest): it goes wherever
//                                        the X server puts a real key, focus or grab
//   x11_root_probe press-keys <keycode> [<after-ms> <keycode>]...
//                                        presses and releases each key the same way, each the given
//                                        milliseconds after the one before; prints "<time> <keycode>"
//                                        as each is sent
//   x11_root_probe move-pointer <dx> <dy>
//                                        moves the pointer by dx, dy at once (XTest)
//   x11_root_probe button <n> down|up|click [<x> <y>]
//                                        presses pointer button n, lets it go, or both (XTest);
//                                        with x, y the pointer first jumps there
//   x11_root_probe grab-input [<id>]     takes the keyboard and the pointer, as another program
//                                        would, and lets them go at once; exit 0 when it got both,
//                                        else 1. With an id, first prints whether that window was
//                                        "mapped", "unmapped" or "gone" as both were asked; then
//                                        "keyboard" and "pointer", each with "taken" or why not
//   x11_root_probe screen-size           prints the screen's size, WxH
//   x11_root_probe host <w> <h>          makes a w x h black window, as a saver daemon does, prints
//                                        its id and keeps it until killed
//   x11_root_probe shot-host <x> <y> <w> <h>
//                                        as host, at x, y, with the desktop as a saver daemon pictures
//                                        it: a pixmap of the screen's size holding the picture of
//                                        paint, named in the window's _SCREENSAVER_SCREENSHOT
//   x11_root_probe window <id>           prints the number of colours and a checksum of a window
//   x11_root_probe place <id>            prints "x y", where the window's top-left corner lies on
//                                        the root (inside a window manager's frame, too)
//   x11_root_probe above <id> <other> [<limit-ms>]
//                                        prints "above" and exits 0 when the window's frame (or the
//                                        window, unframed) lies above the other's among the root's
//                                        children, else "below" and 1; with a limit, waits until it
//                                        does, looking again at each change of the root's children
//   x11_root_probe panel-rect            prints "x y w h" of the audio panel at the bottom right of
//                                        the screen (its paper is black), or fails when none shows
//   x11_root_probe wait-area <x> <y> <w> <h> panel|drawn|gone <limit-ms>
//                                        looks at the area every 2 ms until it shows the panel
//                                        (half of it black), until something was drawn over what it
//                                        showed at the start (half of its pixels changed), or until
//                                        that is gone (at most 5% of its pixels as they were); prints
//                                        "ready" after the first look, then the moment the area
//                                        was seen so (CLOCK_REALTIME microseconds), or fails
//                                        after limit-ms
//
// The modes below block on the X server's events instead of looking again and again, so a moment
// of any length is seen. Each selects its events, then prints "ready": what happens on the screen
// after that line cannot be missed. Times are CLOCK_REALTIME microseconds, taken as each event is
// read from the server.
//   x11_root_probe watch                 prints the maps, unmaps and destroys of top-level windows
//                                        until killed, a line each: "<time> map <id> <w>x<h> <pid>"
//                                        (pid of the program connected as the window's maker, from
//                                        the X-Resource extension, else from _NET_WM_PID; 0 when
//                                        neither tells), "<time> unmap <id>", "<time> destroy <id>"
//                                        (only for windows whose map it printed), and the keyboard
//                                        focus coming to and leaving those: "<time> focus-in <id>",
//                                        "<time> focus-out <id>". A window that a window manager
//                                        takes into a frame is reported as itself, besides its frame.
//                                        For each line on its standard input it prints "synced" once
//                                        everything the server sent before is printed; it goes on
//                                        when its standard input ends
//   x11_root_probe blink <w> <h>         maps a w x h window and destroys it at once, prints its id
//                                        once the server has done both and stays connected until
//                                        killed (or the server ends): the watcher still has to name
//                                        its program
//   x11_root_probe listen                maps a full-screen input-only window (nothing on the screen
//                                        changes) with the pointer over it, as the program a saver
//                                        lies over; prints "ready", then "<time> key <keycode>" or
//                                        "<time> button <button>" for each key or button that
//                                        reaches it. For each line on its standard input it prints
//                                        "synced" once everything the server sent before is printed;
//                                        it ends with its standard input
//   x11_root_probe focus                 maps a small window at the bottom right of the screen, as a
//                                        program the user types into beside the saver, and gives it
//                                        the keyboard focus once it shows (under a window manager,
//                                        once it is framed); prints "ready" once it has it, then
//                                        "<time> focus-out" each time the focus moves away from it,
//                                        "<time> focus-in" each time it comes back (a grab and its
//                                        end move no focus: they print nothing) and "<time> key
//                                        <keycode>" for each key that reaches it. Answers its
//                                        standard input as listen does, and ends with it
//   x11_root_probe slow-desktop <band-ms>
//                                        maps a full-screen window with a black background, as a
//                                        desktop program that repaints slowly: each time it is
//                                        uncovered it paints the picture of paint again ten rows at a
//                                        time, band-ms apart; prints "ready" once it is first drawn,
//                                        then "<time> drawn" each time it is whole again, until killed
//   x11_root_probe wait-desktop <percent> <limit-ms>
//                                        until desktop <percent> holds for a frame drawn by the
//                                        full-screen window since it was last mapped; prints
//                                        "<time> <checksum>" of that frame, or fails after limit-ms
//                                        (then it says how often the screen was drawn meanwhile)
//   x11_root_probe wait-change <checksum>|first <away-ms> <limit-ms>
//                                        until the full-screen window, alone on the screen, draws a
//                                        frame whose checksum differs from <checksum> (or, with
//                                        "first", from the first frame it draws); prints
//                                        "<time> <checksum>", or fails after limit-ms, or when no
//                                        top-level window has been mapped for away-ms (exit 4)
//   x11_root_probe wait-panel <limit-ms>
//                                        as panel-rect, looking again at each drawing on the screen
//                                        until the panel shows; prints "x y w h", or fails after
//                                        limit-ms
//   x11_root_probe wait-match above|below <percent> <limit-ms>
//                                        until the full-screen window, alone on the screen, draws a
//                                        frame that match <percent> passes (above), or fails (below);
//                                        prints "<time> <percent matched>", or fails after limit-ms
//   x11_root_probe wait-part <id> <percent> <limit-ms>
//                                        until the window draws a frame made from the part of the
//                                        picture it covers on the screen: at least <percent> of its
//                                        pixels in that part's colours, spread as the part spreads
//                                        them; prints "<time> <checksum>", or fails after limit-ms, or
//                                        when the window is destroyed (exit 4)
//   x11_root_probe wait-wm <limit-ms>    until a window manager runs, or fails after limit-ms
//   x11_root_probe move <id> <x> <y> <limit-ms>
//                                        asks for the window at x, y as its program does when the user
//                                        moves it, and waits until it stands there (a window manager
//                                        moves its frame instead: the frame's corner or the window's
//                                        own at x, y); prints "x y" of the window's place on the
//                                        root, or fails after limit-ms
//   x11_root_probe wait-repeats <id> <count> <limit-ms>
//                                        until the window, whose every picture starts from the same
//                                        frame and only gains strokes after, has started count new
//                                        pictures: parts of it show again what they showed before,
//                                        after something else; prints "<time> repeat <n>" for each,
//                                        or fails after limit-ms (then it says how many it saw), or
//                                        when the window is destroyed (exit 4)
//   x11_root_probe wait-window <id> <colours> <limit-ms>
//                                        until the window shows at least <colours> colours and then
//                                        something else; prints "<time> <checksum>", or fails
//                                        after limit-ms, or when the window is destroyed (exit 4)
#include <xcb/damage.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

constexpr int kTolerance = 12;
constexpr int kChecker = 80;  // side of the picture's checker squares
constexpr uint8_t kEscapeKeycode = 9;  // Escape in the usual evdev keymap of Xvfb
constexpr long kFirstKeycode = 8;     // the protocol's smallest

struct TRgb {
    int r, g, b;
};

// Smooth gradients with a coarse checker: any shift, flat fill or blank frame shows.
TRgb Expected(int x, int y, int w, int h)
{
    const int checker = ((x / kChecker) + (y / kChecker)) % 2;
    return {x * 255 / (w - 1), y * 255 / (h - 1), checker ? 220 : 40};
}

struct TX {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    bool Open()
    {
        c = xcb_connect(nullptr, nullptr);
        if (!c || xcb_connection_has_error(c))
            return false;
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        return screen && screen->root_depth == 24;
    }
    ~TX()
    {
        if (c)
            xcb_disconnect(c);
    }
};

// The server has handled every request sent before.
bool Sync(TX& x)
{
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
    std::free(reply);
    return reply != nullptr;
}

xcb_atom_t Atom(TX& x, const char* name)
{
    auto* reply = xcb_intern_atom_reply(x.c, xcb_intern_atom(x.c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// A pixmap of the screen's size holding the picture.
xcb_pixmap_t PicturePixmap(TX& x)
{
    const int w = x.screen->width_in_pixels;
    const int h = x.screen->height_in_pixels;
    const xcb_pixmap_t pixmap = xcb_generate_id(x.c);
    xcb_create_pixmap(x.c, 24, pixmap, x.screen->root, uint16_t(w), uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(x.c);
    xcb_create_gc(x.c, gc, pixmap, 0, nullptr);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w; ++i) {
            const TRgb e = Expected(i, y, w, h);
            row[size_t(i)] = uint32_t(e.r << 16 | e.g << 8 | e.b);
        }
        xcb_put_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(w), 1, 0, int16_t(y), 0, 24,
                      uint32_t(w * 4), reinterpret_cast<const uint8_t*>(row.data()));
    }
    xcb_free_gc(x.c, gc);
    return pixmap;
}

int Paint(TX& x)
{
    const xcb_pixmap_t pixmap = PicturePixmap(x);
    xcb_change_window_attributes(x.c, x.screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(x.c, 0, x.screen->root, 0, 0, 0, 0);
    xcb_free_pixmap(x.c, pixmap);  // the root keeps its background
    return Sync(x) ? 0 : 3;
}

struct TWindowInfo {
    xcb_window_t id;
    int w, h;
};

std::vector<TWindowInfo> MappedTopLevels(TX& x)
{
    std::vector<TWindowInfo> out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.screen->root), nullptr);
    if (!tree)
        return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto* attr = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, children[i]), nullptr);
        auto* geom = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, children[i]), nullptr);
        if (attr && geom && attr->map_state == XCB_MAP_STATE_VIEWABLE && attr->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            out.push_back({children[i], geom->width, geom->height});
        std::free(attr);
        std::free(geom);
    }
    std::free(tree);
    return out;
}

bool FullScreenAlone(TX& x)
{
    const auto windows = MappedTopLevels(x);
    if (windows.size() != 1)
        return false;
    return windows[0].w == x.screen->width_in_pixels && windows[0].h == x.screen->height_in_pixels;
}

// The 0x00RRGGBB pixels of a rectangle of a window (or the screen), in one request.
bool GrabRect(TX& x, xcb_drawable_t drawable, int left, int top, int w, int h, uint32_t* out)
{
    auto* image = xcb_get_image_reply(x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(left),
                                                            int16_t(top), uint16_t(w), uint16_t(h), ~0u),
                                      nullptr);
    if (!image)
        return false;
    const bool whole = xcb_get_image_data_length(image) >= w * h * 4;
    if (whole)
        std::memcpy(out, xcb_get_image_data(image), size_t(w) * size_t(h) * 4);
    std::free(image);
    return whole;
}

// A whole window's (or the screen's) pixels, grabbed a band at a time.
bool GrabDrawable(TX& x, xcb_drawable_t drawable, int w, int h, std::vector<uint32_t>& pixels)
{
    pixels.assign(size_t(w) * size_t(h), 0);
    constexpr int kBand = 64;
    for (int y = 0; y < h; y += kBand) {
        if (!GrabRect(x, drawable, 0, y, w, std::min(kBand, h - y), &pixels[size_t(y) * size_t(w)]))
            return false;
    }
    return true;
}

// A rectangle of the screen.
bool GrabArea(TX& x, int left, int top, int w, int h, std::vector<uint32_t>& pixels)
{
    pixels.assign(size_t(w) * size_t(h), 0);
    return GrabRect(x, x.screen->root, left, top, w, h, pixels.data());
}

bool GrabScreen(TX& x, std::vector<uint32_t>& pixels)
{
    return GrabDrawable(x, x.screen->root, x.screen->width_in_pixels, x.screen->height_in_pixels, pixels);
}

uint64_t ChecksumOf(const std::vector<uint32_t>& pixels)
{
    uint64_t sum = 1469598103934665603ull;
    for (uint32_t p : pixels)
        sum = (sum ^ (p & 0xFFFFFF)) * 1099511628211ull;
    return sum;
}

int DistinctColours(const std::vector<uint32_t>& pixels)
{
    std::vector<bool> seen(1 << 15, false);
    int distinct = 0;
    for (uint32_t p : pixels) {
        const uint32_t key = (p >> 19 & 31) << 10 | (p >> 11 & 31) << 5 | (p >> 3 & 31);
        if (!seen[key]) {
            seen[key] = true;
            ++distinct;
        }
    }
    return distinct;
}

// A black window as a saver daemon makes one, with the desktop as it pictured it when `screenshot`
// is set: the picture, at the screen's size, in the window's _SCREENSAVER_SCREENSHOT. Prints its id
// once it is mapped and keeps it until killed.
int Host(TX& x, int left, int top, int w, int h, bool screenshot)
{
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF || std::abs(left) > 0x7FFF || std::abs(top) > 0x7FFF)
        return 64;
    const xcb_window_t id = xcb_generate_id(x.c);
    const uint32_t values[] = {x.screen->black_pixel};
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, id, x.screen->root, int16_t(left), int16_t(top), uint16_t(w),
                      uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen->root_visual, XCB_CW_BACK_PIXEL, values);
    if (screenshot) {
        const xcb_pixmap_t pixmap = PicturePixmap(x);  // kept while the window is
        xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, id, Atom(x, "_SCREENSAVER_SCREENSHOT"), XCB_ATOM_PIXMAP, 32,
                            1, &pixmap);
    }
    xcb_map_window(x.c, id);
    if (!Sync(x))
        return 3;
    std::printf("%u\n", id);
    std::fflush(stdout);
    for (;;)
        pause();
}

int Window(TX& x, xcb_window_t id)
{
    auto* geom = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr);
    if (!geom)
        return 2;
    const int w = geom->width;
    const int h = geom->height;
    std::free(geom);
    std::vector<uint32_t> pixels;
    if (!GrabDrawable(x, id, w, h, pixels))
        return 3;
    std::printf("%d %016llx\n", DistinctColours(pixels), static_cast<unsigned long long>(ChecksumOf(pixels)));
    return 0;
}

bool Close(uint32_t p, const TRgb& e)
{
    return std::abs(int(p >> 16 & 255) - e.r) <= kTolerance && std::abs(int(p >> 8 & 255) - e.g) <= kTolerance &&
           std::abs(int(p & 255) - e.b) <= kTolerance;
}

// The share of a screen's pixels, in percent, within the tolerance of the picture's.
double MatchPercent(const std::vector<uint32_t>& pixels, int w, int h)
{
    int64_t close = 0;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i)
            close += Close(pixels[size_t(y) * size_t(w) + size_t(i)], Expected(i, y, w, h));
    return 100.0 * double(close) / double(int64_t(w) * h);
}

int Match(TX& x, double percent)
{
    if (!FullScreenAlone(x))
        return 2;
    std::vector<uint32_t> pixels;
    if (!GrabScreen(x, pixels))
        return 3;
    if (!FullScreenAlone(x))
        return 2;
    const double got = MatchPercent(pixels, x.screen->width_in_pixels, x.screen->height_in_pixels);
    std::printf("%.2f\n", got);
    return got >= percent ? 0 : 1;
}

// How much sharper the picture's checker borders are than the rest of the screen: the mean colour
// step across the borders over the mean step elsewhere. Colours may all have changed (an effect that
// recolours the whole frame), but a frame still made from the picture keeps its borders.
double CheckerBorderSharpness(const std::vector<uint32_t>& pixels, int w, int h)
{
    const auto step = [&](size_t a, size_t b) {
        const uint32_t p = pixels[a], q = pixels[b];
        return std::abs(int(p >> 16 & 255) - int(q >> 16 & 255)) + std::abs(int(p >> 8 & 255) - int(q >> 8 & 255)) +
               std::abs(int(p & 255) - int(q & 255));
    };
    double onBorder = 0, elsewhere = 0;
    int64_t borderSteps = 0, otherSteps = 0;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            const size_t at = size_t(y) * size_t(w) + size_t(i);
            if (i > 0) {
                (i % kChecker == 0 ? onBorder : elsewhere) += step(at, at - 1);
                ++(i % kChecker == 0 ? borderSteps : otherSteps);
            }
            if (y > 0) {
                (y % kChecker == 0 ? onBorder : elsewhere) += step(at, at - size_t(w));
                ++(y % kChecker == 0 ? borderSteps : otherSteps);
            }
        }
    if (borderSteps == 0 || otherSteps == 0)
        return 0;
    return (onBorder / double(borderSteps)) / (elsewhere / double(otherSteps) + 1.0);
}

// Whether a screen shows the picture as a frame made from it: see the desktop mode.
bool ShowsDesktop(const std::vector<uint32_t>& pixels, int w, int h, double percent, bool print)
{
    int64_t fromPicture = 0;
    for (uint32_t p : pixels) {
        const int b = int(p & 255);
        fromPicture += std::abs(b - 40) <= kTolerance || std::abs(b - 220) <= kTolerance;
    }
    const int distinct = DistinctColours(pixels);
    const double sharpness = CheckerBorderSharpness(pixels, w, h);
    constexpr int kMinColours = 200;
    constexpr double kMinSharpness = 3.0;  // the plain picture scores far above, a flat or unrelated frame near 0 or 1
    const double got = 100.0 * double(fromPicture) / double(pixels.size());
    if (print)
        std::printf("%.2f %d %.2f\n", got, distinct, sharpness);
    return (got >= percent || sharpness >= kMinSharpness) && distinct >= kMinColours;
}

int Desktop(TX& x, double percent)
{
    if (!FullScreenAlone(x))
        return 2;
    std::vector<uint32_t> pixels;
    if (!GrabScreen(x, pixels) || !FullScreenAlone(x))
        return 3;
    return ShowsDesktop(pixels, x.screen->width_in_pixels, x.screen->height_in_pixels, percent, true) ? 0 : 1;
}

bool Black(uint32_t p) { return (p & 0xFFFFFF) == 0; }

struct TRect {
    int left, top, w, h;
};

enum class EPanel { Shown, None, Unreadable };

// The audio panel's paper is black and its controls keep a margin to its right and bottom edges:
// from the bottom-right corner, the column just left of the right edge is black up to the panel's
// top, and the row just above the bottom edge black up to its left.
EPanel FindPanel(TX& x, TRect& panel)
{
    const int w = x.screen->width_in_pixels;
    const int h = x.screen->height_in_pixels;
    std::vector<uint32_t> column, row;
    if (!GrabArea(x, w - 2, 0, 1, h, column) || !GrabArea(x, 0, h - 2, w, 1, row))
        return EPanel::Unreadable;
    int top = h - 2;
    while (top > 0 && Black(column[size_t(top - 1)]))
        --top;
    int left = w - 2;
    while (left > 0 && Black(row[size_t(left - 1)]))
        --left;
    constexpr int kSmallest = 40;  // the panel at its smallest is 432 x 62
    if (!Black(column[size_t(h - 2)]) || w - left < kSmallest || h - top < kSmallest)
        return EPanel::None;
    panel = {left, top, w - left, h - top};
    return EPanel::Shown;
}

void PrintRect(const TRect& rect)
{
    std::printf("%d %d %d %d\n", rect.left, rect.top, rect.w, rect.h);
    std::fflush(stdout);
}

int PanelRect(TX& x)
{
    TRect panel{};
    switch (FindPanel(x, panel)) {
    case EPanel::Shown:
        PrintRect(panel);
        return 0;
    case EPanel::None:
        return 1;
    case EPanel::Unreadable:
        break;
    }
    return 3;
}

int64_t RealtimeMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int WaitArea(TX& x, int left, int top, int w, int h, const std::string& until, int limitMs)
{
    if (w <= 0 || h <= 0 || (until != "panel" && until != "drawn" && until != "gone"))
        return 64;
    std::vector<uint32_t> first, now;
    if (!GrabArea(x, left, top, w, h, first))
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    const int64_t end = RealtimeMicroseconds() + int64_t(limitMs) * 1000;
    const int64_t count = int64_t(w) * h;
    for (;;) {
        if (!GrabArea(x, left, top, w, h, now))
            return 3;
        const int64_t seen = RealtimeMicroseconds();
        int64_t matching = 0;
        if (until == "panel") {
            for (uint32_t p : now)
                matching += Black(p);
        } else {
            for (size_t i = 0; i < now.size(); ++i)
                matching += (now[i] & 0xFFFFFF) == (first[i] & 0xFFFFFF);
        }
        const bool seenSo = until == "panel"   ? matching * 2 >= count
                            : until == "drawn" ? matching * 2 <= count
                                               : matching * 20 <= count;
        if (seenSo) {
            std::printf("%lld\n", static_cast<long long>(seen));
            return 0;
        }
        if (seen >= end) {
            std::printf("timeout\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}


// ---- waiting on events ---------------------------------------------------------------------------

void PrintReady()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

// The next event, blocking until one comes or the deadline (CLOCK_REALTIME microseconds) passes;
// null at the deadline or when the connection broke (then *broken is set).
xcb_generic_event_t* NextEvent(TX& x, int64_t deadline, bool* broken)
{
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(x.c))
            return event;
        if (xcb_connection_has_error(x.c)) {
            *broken = true;
            return nullptr;
        }
        const int64_t left = deadline - RealtimeMicroseconds();
        if (left <= 0)
            return nullptr;
        pollfd fd{xcb_get_file_descriptor(x.c), POLLIN, 0};
        poll(&fd, 1, int(std::min<int64_t>(left / 1000 + 1, 1000)));
    }
}

int EventType(const xcb_generic_event_t* event) { return event->response_type & 0x7F; }
bool Synthetic(const xcb_generic_event_t* event) { return (event->response_type & 0x80) != 0; }

// Prints every event already here; false when the connection broke.
template <class TPrint>
bool PrintSoFar(TX& x, const TPrint& print)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(x.c)) {
        print(event);
        std::free(event);
    }
    std::fflush(stdout);
    return !xcb_connection_has_error(x.c);
}

// Prints the events as they come. For each line on the standard input, prints "synced" once
// everything the server sent before is printed. Returns when the standard input ends, unless told
// to go on (then only when the server goes).
template <class TPrint>
int PrintUntilInputEnds(TX& x, const TPrint& print, bool endWithInput = true)
{
    pollfd fds[] = {{xcb_get_file_descriptor(x.c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    nfds_t watched = 2;
    for (;;) {
        if (!PrintSoFar(x, print))
            return 3;
        if (poll(fds, watched, -1) < 0)
            continue;
        if (watched < 2 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char asked[256];
        const ssize_t got = read(STDIN_FILENO, asked, sizeof(asked));
        // Whatever the server sent before it answers a request made now is here after the answer.
        if (!Sync(x) || !PrintSoFar(x, print))
            return 3;
        if (got <= 0 && endWithInput)
            return 0;
        if (got <= 0) {
            watched = 1;
            continue;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (asked[i] == '\n')
                std::printf("synced\n");
        }
        std::fflush(stdout);
    }
}

bool SelectSubstructure(TX& x)
{
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    return !xcb_request_check(x.c, xcb_change_window_attributes_checked(x.c, x.screen->root, XCB_CW_EVENT_MASK, &mask));
}

// Reports every change to a drawable's pixels as one event, again after each Subtract: drawing
// between two looks is never lost, and a burst of drawing wakes the reader once.
struct TDamage {
    uint8_t firstEvent = 0;
    xcb_damage_damage_t id = 0;
    bool Watch(TX& x, xcb_drawable_t drawable)
    {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.c, &xcb_damage_id);
        if (!ext || !ext->present)
            return false;
        std::free(xcb_damage_query_version_reply(x.c, xcb_damage_query_version(x.c, 1, 1), nullptr));
        firstEvent = ext->first_event;
        id = xcb_generate_id(x.c);
        return !xcb_request_check(
            x.c, xcb_damage_create_checked(x.c, id, drawable, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
    }
    bool Is(const xcb_generic_event_t* event) const { return EventType(event) == firstEvent + XCB_DAMAGE_NOTIFY; }
    // Sent at once: a look that makes no request of its own would leave it in the buffer, and no
    // drawing would be reported again.
    void Subtract(TX& x) const
    {
        xcb_damage_subtract(x.c, id, XCB_NONE, XCB_NONE);
        xcb_flush(x.c);
    }
};

uint32_t WindowPid(TX& x, xcb_atom_t pidAtom, xcb_window_t id)
{
    if (pidAtom == XCB_NONE)
        return 0;
    auto* reply = xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, id, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    uint32_t pid = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&pid, xcb_get_property_value(reply), 4);
    std::free(reply);
    return pid;
}

// The pid of the program whose connection made the window, from the X-Resource extension: the
// server finds the client from the id's client bits, so this holds after the window is destroyed
// as long as its program is still connected (a property read then finds no window). Else the
// window's _NET_WM_PID; 0 when neither tells.
struct TPrograms {
    bool resources = false;
    xcb_atom_t pidAtom = XCB_NONE;
    void Open(TX& x)
    {
        pidAtom = Atom(x, "_NET_WM_PID");
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.c, &xcb_res_id);
        if (!ext || !ext->present)
            return;
        // Client ids came with version 1.2.
        auto* version = xcb_res_query_version_reply(x.c, xcb_res_query_version(x.c, 1, 2), nullptr);
        resources = version && (version->server_major > 1 || version->server_minor >= 2);
        std::free(version);
    }
    uint32_t Of(TX& x, xcb_window_t id) const
    {
        const uint32_t pid = resources ? ClientPid(x, id) : 0;
        return pid != 0 ? pid : WindowPid(x, pidAtom, id);
    }

private:
    // What the request asks of a client: its resource id and the kinds of id wanted.
    template <class TRequest>
    struct TAskOf;
    template <class TReturn, class TConnection, class TCount, class TAsk>
    struct TAskOf<TReturn (*)(TConnection, TCount, TAsk)> {
        using type = std::remove_const_t<std::remove_pointer_t<TAsk>>;
    };
    using TClientAsk = TAskOf<decltype(&xcb_res_query_client_ids)>::type;

    static uint32_t ClientPid(TX& x, xcb_window_t id)
    {
        const TClientAsk pidOfClient{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        auto* reply = xcb_res_query_client_ids_reply(x.c, xcb_res_query_client_ids(x.c, 1, &pidOfClient), nullptr);
        if (!reply)
            return 0;
        const uint32_t pid = PidIn(reply);
        std::free(reply);
        return pid;
    }
    // Walks the reply's values within the bytes the server sent, whatever lengths they claim.
    static uint32_t PidIn(const xcb_res_query_client_ids_reply_t* reply)
    {
        const auto* at = reinterpret_cast<const uint8_t*>(reply + 1);
        const uint8_t* end = reinterpret_cast<const uint8_t*>(reply) + sizeof(*reply) + size_t(reply->length) * 4;
        for (uint32_t i = 0; i < reply->num_ids; ++i) {
            xcb_res_client_id_value_t value;
            if (size_t(end - at) < sizeof(value))
                return 0;
            std::memcpy(&value, at, sizeof(value));
            at += sizeof(value);
            if (value.length > size_t(end - at))
                return 0;
            const auto& [asked, length] = value;
            uint32_t pid = 0;
            if ((asked.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && length >= sizeof(pid)) {
                std::memcpy(&pid, at, sizeof(pid));
                return pid;
            }
            at += value.length;
        }
        return 0;
    }
};

// A window's size and class at its map. The size comes from its creation and configuration, as
// the events told: by the time the map is read the window may be gone, and the server no longer
// knows it. Only a window made before the watch began is measured now. A window already gone
// counts as drawable: only input-only windows, which show nothing, are left out.
struct TShape {
    int w = 0, h = 0;
    bool inputOnly = false;
};
TShape ShapeAtMap(TX& x, const std::map<xcb_window_t, TShape>& sizes, xcb_window_t id)
{
    const auto attrCookie = xcb_get_window_attributes(x.c, id);
    TShape shape;
    if (const auto known = sizes.find(id); known != sizes.end()) {
        shape = known->second;
    } else if (auto* geom = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr)) {
        shape.w = geom->width;
        shape.h = geom->height;
        std::free(geom);
    }
    auto* attr = xcb_get_window_attributes_reply(x.c, attrCookie, nullptr);
    shape.inputOnly = attr && attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    std::free(attr);
    return shape;
}

// Whether a focus event tells that the focus itself came to the window or left it. A grab and its
// end send focus events too, but the focus stays where it was; the pointer's events only say where
// the keys would go with the focus on the pointer's root; a focus moving between a window and one
// inside it does not come or go.
bool FocusMoved(const xcb_generic_event_t* event)
{
    const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
    return (e->mode == XCB_NOTIFY_MODE_NORMAL || e->mode == XCB_NOTIFY_MODE_WHILE_GRABBED) &&
           e->detail != XCB_NOTIFY_DETAIL_POINTER && e->detail != XCB_NOTIFY_DETAIL_INFERIOR;
}

// What the watch reports, a line each.
struct TWatchReport {
    TX& x;
    TPrograms programs;
    std::map<xcb_window_t, TShape> sizes;
    std::set<xcb_window_t> reported;  // whose map was printed and who is still there
    std::set<xcb_window_t> shown;     // of those, the ones mapped now
    void Map(int64_t at, xcb_window_t id, const TShape& shape)
    {
        if (shape.inputOnly || shown.count(id))
            return;
        reported.insert(id);
        shown.insert(id);
        std::printf("%lld map 0x%x %dx%d %u\n", static_cast<long long>(at), id, shape.w, shape.h, programs.Of(x, id));
    }
    void Unmap(int64_t at, xcb_window_t id)
    {
        if (shown.erase(id))
            std::printf("%lld unmap 0x%x\n", static_cast<long long>(at), id);
    }
    void Destroy(int64_t at, xcb_window_t id)
    {
        shown.erase(id);
        if (reported.erase(id))
            std::printf("%lld destroy 0x%x\n", static_cast<long long>(at), id);
        sizes.erase(id);
    }
    void Focus(int64_t at, const xcb_generic_event_t* event)
    {
        const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        if (reported.count(e->event) && FocusMoved(event))
            std::printf("%lld %s 0x%x\n", static_cast<long long>(at),
                        EventType(event) == XCB_FOCUS_IN ? "focus-in" : "focus-out", e->event);
    }
};

// A window that a window manager took into a frame of its own: its maps and unmaps no longer reach
// the root, and it is followed on its own.
void FollowFramed(TX& x, TWatchReport& report, xcb_window_t id, int64_t at)
{
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(x.c, id, XCB_CW_EVENT_MASK, &mask);
    // Mapped before the selection took hold: its map event went by unseen.
    auto* attr = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, id), nullptr);
    const bool mapped = attr && attr->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attr);
    if (mapped)
        report.Map(at, id, ShapeAtMap(x, {}, id));
    // Given the focus before the selection took hold (a manager that frames, maps and focuses the
    // window at once): its focus-in went by unseen too. Any later move of the focus is an event.
    auto* focus = xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
    if (focus && focus->focus == id && report.shown.count(id))
        std::printf("%lld focus-in 0x%x\n", static_cast<long long>(at), id);
    std::free(focus);
}

int Watch(TX& x)
{
    TWatchReport report{x, {}, {}, {}, {}};
    report.programs.Open(x);
    if (!SelectSubstructure(x) || !Sync(x))
        return 3;
    PrintReady();
    const xcb_window_t root = x.screen->root;
    std::set<xcb_window_t> framed;  // windows inside a window manager's frame now
    const auto reportEvent = [&](const xcb_generic_event_t* event) {
        const int64_t at = RealtimeMicroseconds();
        const int type = EventType(event);
        // Events of a window itself (a framed one) name it as their event window, those of the
        // root's children the root.
        const auto ofItself = [&](xcb_window_t eventWindow, xcb_window_t window) {
            return eventWindow == window && framed.count(window) != 0;
        };
        if (type == XCB_CREATE_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            report.sizes[e->window] = {e->width, e->height, false};
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (e->event == root || ofItself(e->event, e->window))
                report.sizes[e->window] = {e->width, e->height, false};
        } else if (type == XCB_REPARENT_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            if (e->parent == root) {
                framed.erase(e->window);
            } else if (framed.insert(e->window).second) {
                FollowFramed(x, report, e->window, at);
            }
        } else if (type == XCB_MAP_NOTIFY && !Synthetic(event)) {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (e->event == root || ofItself(e->event, e->window)) {
                report.Map(at, e->window, ShapeAtMap(x, report.sizes, e->window));
                if (e->event == root) {
                    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
                    xcb_change_window_attributes(x.c, e->window, XCB_CW_EVENT_MASK, &mask);
                }
            }
        } else if (type == XCB_UNMAP_NOTIFY && !Synthetic(event)) {
            const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (e->event == root || ofItself(e->event, e->window))
                report.Unmap(at, e->window);
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (e->event == root || e->event == e->window) {
                framed.erase(e->window);
                report.Destroy(at, e->window);
            }
        } else if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
            report.Focus(at, event);
        }
    };
    return PrintUntilInputEnds(x, reportEvent, false);
}

enum class EVerdict { Wait, Done, Fail };

// What the events since "ready" told: whether something was drawn after the last map or unmap of a
// top-level window (right after a map, the screen still shows what was under the window until its
// program draws), and whether the watched window was destroyed.
struct TSeen {
    bool drawnSinceMap = false;
    bool destroyed = false;
};

// Runs `look` once after "ready" and again after every burst of events, until it says Done or
// Fail or the deadline passes. The damage is subtracted before each look, so whatever is drawn
// after a look wakes the next one.
template <class TLook>
int WaitOnEvents(TX& x, TDamage& damage, xcb_window_t destroyWatch, int limitMs, TLook look)
{
    if (!SelectSubstructure(x) || !Sync(x))
        return 3;
    if (destroyWatch != XCB_NONE) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (xcb_request_check(
                x.c, xcb_change_window_attributes_checked(x.c, destroyWatch, XCB_CW_EVENT_MASK, &mask)))
            return 4;
    }
    PrintReady();
    const int64_t end = RealtimeMicroseconds() + int64_t(limitMs) * 1000;
    TSeen seen;
    int64_t deadline = end;
    int bursts = 0, drawnBursts = 0;  // told at a timeout: whether the screen was drawn at all
    for (;;) {
        damage.Subtract(x);
        const EVerdict verdict = look(seen, deadline);
        if (verdict == EVerdict::Done)
            return 0;
        if (verdict == EVerdict::Fail)
            return seen.destroyed ? 4 : 1;
        deadline = std::min(deadline, end);
        bool broken = false;
        xcb_generic_event_t* event = NextEvent(x, deadline, &broken);
        if (!event) {
            if (broken)
                return 3;
            std::printf("%s after %d bursts of events, %d with drawing\n", deadline < end ? "gone" : "timeout", bursts,
                        drawnBursts);
            return deadline < end ? 4 : 1;
        }
        // The whole burst that is already here, in order.
        ++bursts;
        bool drawnNow = false;
        do {
            const int type = EventType(event);
            if (damage.Is(event)) {
                seen.drawnSinceMap = true;
                drawnNow = true;
            } else if ((type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY) && !Synthetic(event)) {
                seen.drawnSinceMap = false;
            } else if (type == XCB_DESTROY_NOTIFY &&
                       reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == destroyWatch) {
                seen.destroyed = true;
            }
            std::free(event);
        } while ((event = xcb_poll_for_event(x.c)));
        drawnBursts += drawnNow;
        deadline = end;
    }
}

// The screen's checksum while a full-screen window alone covers it, or nothing.
std::optional<uint64_t> FullScreenChecksum(TX& x, std::vector<uint32_t>& pixels)
{
    if (!FullScreenAlone(x) || !GrabScreen(x, pixels) || !FullScreenAlone(x))
        return std::nullopt;
    return ChecksumOf(pixels);
}

void PrintMoment(uint64_t checksum)
{
    std::printf("%lld %016llx\n", static_cast<long long>(RealtimeMicroseconds()),
                static_cast<unsigned long long>(checksum));
    std::fflush(stdout);
}

int WaitDesktop(TX& x, double percent, int limitMs)
{
    TDamage damage;
    if (!damage.Watch(x, x.screen->root))
        return 3;
    std::vector<uint32_t> pixels;
    return WaitOnEvents(x, damage, XCB_NONE, limitMs, [&](const TSeen& seen, int64_t&) {
        if (!seen.drawnSinceMap)
            return EVerdict::Wait;
        const std::optional<uint64_t> checksum = FullScreenChecksum(x, pixels);
        if (!checksum ||
            !ShowsDesktop(pixels, x.screen->width_in_pixels, x.screen->height_in_pixels, percent, false))
            return EVerdict::Wait;
        PrintMoment(*checksum);
        return EVerdict::Done;
    });
}

int WaitMatch(TX& x, const std::string& how, double percent, int limitMs)
{
    if (how != "above" && how != "below")
        return 64;
    TDamage damage;
    if (!damage.Watch(x, x.screen->root))
        return 3;
    std::vector<uint32_t> pixels;
    return WaitOnEvents(x, damage, XCB_NONE, limitMs, [&](const TSeen& seen, int64_t&) {
        if (!seen.drawnSinceMap || !FullScreenChecksum(x, pixels))
            return EVerdict::Wait;
        const double got = MatchPercent(pixels, x.screen->width_in_pixels, x.screen->height_in_pixels);
        if ((how == "above") != (got >= percent))
            return EVerdict::Wait;
        std::printf("%lld %.2f\n", static_cast<long long>(RealtimeMicroseconds()), got);
        return EVerdict::Done;
    });
}

// Whether a window at `where` on the screen shows a frame made from the part of the picture it
// covers: at least `percent` of its pixels in the colours of that part, spread over them as the part
// spreads its colours (tiles and maps move pixels about, tools push them, but keep them), in many
// colours. The whole screen's picture squeezed into the window has colours of every part; a flat
// frame with a few strokes on it, none of the spread.
bool ShowsPart(const std::vector<uint32_t>& pixels, const TRect& where, int screenW, int screenH, double percent)
{
    constexpr int kBands = 8;                   // of each gradient across the part
    constexpr double kLeastBandShare = 0.25;    // of the share each band has in the picture itself
    constexpr int kMinColours = 200;
    const TRgb low = Expected(where.left, where.top, screenW, screenH);
    const TRgb high = Expected(where.left + where.w - 1, where.top + where.h - 1, screenW, screenH);
    const auto band = [](int v, int from, int to) {
        return std::clamp((v - from) * kBands / std::max(1, to - from + 1), 0, kBands - 1);
    };
    const auto within = [](int v, int from, int to) { return v >= from - kTolerance && v <= to + kTolerance; };
    std::array<int64_t, kBands> reds{}, greens{};
    int64_t inPart = 0;
    for (uint32_t p : pixels) {
        const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
        if (!within(r, low.r, high.r) || !within(g, low.g, high.g) ||
            (std::abs(b - 40) > kTolerance && std::abs(b - 220) > kTolerance))
            continue;
        ++inPart;
        ++reds[size_t(band(r, low.r, high.r))];
        ++greens[size_t(band(g, low.g, high.g))];
    }
    const double leastInBand = kLeastBandShare * double(pixels.size()) / kBands;
    for (int i = 0; i < kBands; ++i)
        if (double(reds[size_t(i)]) < leastInBand || double(greens[size_t(i)]) < leastInBand)
            return false;
    return 100.0 * double(inPart) >= percent * double(pixels.size()) && DistinctColours(pixels) >= kMinColours;
}

int WaitPart(TX& x, xcb_window_t id, double percent, int limitMs)
{
    TDamage damage;
    if (!damage.Watch(x, id))
        return 4;
    std::vector<uint32_t> pixels;
    return WaitOnEvents(x, damage, id, limitMs, [&](const TSeen& seen, int64_t&) {
        if (seen.destroyed)
            return EVerdict::Fail;
        auto* geom = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr);
        auto* place = xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, id, x.screen->root, 0, 0),
                                                      nullptr);
        const bool grabbed = geom && place && GrabDrawable(x, id, geom->width, geom->height, pixels);
        const TRect where{place ? place->dst_x : 0, place ? place->dst_y : 0, geom ? geom->width : 0,
                          geom ? geom->height : 0};
        std::free(geom);
        std::free(place);
        if (!grabbed ||
            !ShowsPart(pixels, where, x.screen->width_in_pixels, x.screen->height_in_pixels, percent))
            return EVerdict::Wait;
        PrintMoment(ChecksumOf(pixels));
        return EVerdict::Done;
    });
}

int WaitChange(TX& x, const std::string& from, int awayMs, int limitMs)
{
    std::optional<uint64_t> reference;
    if (from != "first")
        reference = std::strtoull(from.c_str(), nullptr, 16);
    TDamage damage;
    if (!damage.Watch(x, x.screen->root))
        return 3;
    std::vector<uint32_t> pixels;
    int64_t awaySince = 0;  // since when no top-level window is mapped; 0 while one is
    return WaitOnEvents(x, damage, XCB_NONE, limitMs, [&](const TSeen& seen, int64_t& deadline) {
        if (MappedTopLevels(x).empty()) {
            if (awaySince == 0)
                awaySince = RealtimeMicroseconds();
            deadline = awaySince + int64_t(awayMs) * 1000;
            return EVerdict::Wait;
        }
        awaySince = 0;
        if (!seen.drawnSinceMap)
            return EVerdict::Wait;
        const std::optional<uint64_t> checksum = FullScreenChecksum(x, pixels);
        if (!checksum)
            return EVerdict::Wait;
        if (!reference) {
            reference = checksum;
            return EVerdict::Wait;
        }
        if (*checksum == *reference)
            return EVerdict::Wait;
        PrintMoment(*checksum);
        return EVerdict::Done;
    });
}

int WaitWindow(TX& x, xcb_window_t id, int colours, int limitMs)
{
    TDamage damage;
    if (!damage.Watch(x, id))
        return 4;
    std::optional<uint64_t> reference;
    std::vector<uint32_t> pixels;
    return WaitOnEvents(x, damage, id, limitMs, [&](const TSeen& seen, int64_t&) {
        if (seen.destroyed)
            return EVerdict::Fail;
        auto* geom = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr);
        const bool grabbed = geom && GrabDrawable(x, id, geom->width, geom->height, pixels);
        std::free(geom);
        if (!grabbed)
            return EVerdict::Wait;
        const uint64_t checksum = ChecksumOf(pixels);
        if (!reference) {
            if (DistinctColours(pixels) >= colours)
                reference = checksum;
            return EVerdict::Wait;
        }
        if (checksum == *reference)
            return EVerdict::Wait;
        PrintMoment(checksum);
        return EVerdict::Done;
    });
}

// Counts the new pictures of a window whose every picture starts from the same frame and whose
// actions only ever add to a picture: the times parts of the window show again what they showed
// there before, after having shown something else. The whole first frame shows for a few
// milliseconds only (the first strokes follow at once) and a busy machine misses it; the parts that
// the first strokes have not reached yet keep showing it. Parts that come back in looks one after the
// other count once: the window may be drawn in more than one go. A look after each burst of drawing
// sees what the window shows then.
int WaitRepeats(TX& x, xcb_window_t id, int count, int limitMs)
{
    constexpr int kTiles = 8;  // parts across and down
    if (count <= 0)
        return 64;
    TDamage damage;
    if (!damage.Watch(x, id))
        return 4;
    std::vector<std::set<uint64_t>> shown(kTiles * kTiles);
    std::vector<uint64_t> last(kTiles * kTiles, 0);
    int repeats = 0, looks = 0;
    bool returning = false;  // the last look that saw a change saw parts come back
    std::vector<uint32_t> pixels;
    const int result = WaitOnEvents(x, damage, id, limitMs, [&](const TSeen& seen, int64_t&) {
        if (seen.destroyed)
            return EVerdict::Fail;
        auto* geom = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr);
        const int w = geom ? geom->width : 0, h = geom ? geom->height : 0;
        const bool grabbed = geom && GrabDrawable(x, id, w, h, pixels);
        std::free(geom);
        if (!grabbed)
            return EVerdict::Wait;
        ++looks;
        int changed = 0, back = 0;
        for (int ty = 0; ty < kTiles; ++ty)
            for (int tx = 0; tx < kTiles; ++tx) {
                uint64_t sum = 1469598103934665603ull;
                for (int y = ty * h / kTiles; y < (ty + 1) * h / kTiles; ++y)
                    for (int i = tx * w / kTiles; i < (tx + 1) * w / kTiles; ++i)
                        sum = (sum ^ (pixels[size_t(y) * size_t(w) + size_t(i)] & 0xFFFFFF)) * 1099511628211ull;
                const size_t t = size_t(ty * kTiles + tx);
                if (sum == last[t])
                    continue;
                last[t] = sum;
                ++changed;
                if (!shown[t].insert(sum).second)
                    ++back;
            }
        if (changed == 0)
            return EVerdict::Wait;
        const bool wasReturning = returning;
        returning = back > 0;
        if (!returning || wasReturning)
            return EVerdict::Wait;
        ++repeats;
        std::printf("%lld repeat %d\n", static_cast<long long>(RealtimeMicroseconds()), repeats);
        std::fflush(stdout);
        return repeats >= count ? EVerdict::Done : EVerdict::Wait;
    });
    if (result != 0)
        std::printf("%d repeats in %d looks\n", repeats, looks);
    return result;
}

int WaitPanel(TX& x, int limitMs)
{
    TDamage damage;
    if (!damage.Watch(x, x.screen->root))
        return 3;
    TRect panel{};
    return WaitOnEvents(x, damage, XCB_NONE, limitMs, [&](const TSeen&, int64_t&) {
        switch (FindPanel(x, panel)) {
        case EPanel::Shown:
            PrintRect(panel);
            return EVerdict::Done;
        case EPanel::None:
            return EVerdict::Wait;
        case EPanel::Unreadable:
            break;
        }
        return EVerdict::Fail;
    });
}

// Until a window manager runs: it names its check window on the root.
int WaitWindowManager(TX& x, int limitMs)
{
    const xcb_atom_t check = Atom(x, "_NET_SUPPORTING_WM_CHECK");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x.c, x.screen->root, XCB_CW_EVENT_MASK, &mask);
    const int64_t deadline = RealtimeMicroseconds() + int64_t(limitMs) * 1000;
    for (;;) {
        auto* reply = xcb_get_property_reply(
            x.c, xcb_get_property(x.c, 0, x.screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool running = reply && xcb_get_property_value_length(reply) >= 4;
        std::free(reply);
        if (running)
            return 0;
        bool broken = false;
        xcb_generic_event_t* event = NextEvent(x, deadline, &broken);
        if (!event)
            return broken ? 3 : 1;
        std::free(event);
    }
}

// ---- windows under a window manager ---------------------------------------------------------------

// The root's child that holds the window: its window manager's frame, or itself when unframed.
xcb_window_t TopLevelOf(TX& x, xcb_window_t id)
{
    for (;;) {
        auto* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, id), nullptr);
        if (!tree)
            return XCB_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == x.screen->root || parent == XCB_NONE)
            return id;
        id = parent;
    }
}

struct TPlace {
    int x, y;
    bool operator==(const TPlace&) const = default;
};

// Where the window's top-left corner lies on the root.
std::optional<TPlace> PlaceOf(TX& x, xcb_window_t id)
{
    auto* reply =
        xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, id, x.screen->root, 0, 0), nullptr);
    if (!reply)
        return std::nullopt;
    const TPlace place{reply->dst_x, reply->dst_y};
    std::free(reply);
    return place;
}

int Place(TX& x, xcb_window_t id)
{
    const std::optional<TPlace> place = PlaceOf(x, id);
    if (!place)
        return 4;
    std::printf("%d %d\n", place->x, place->y);
    return 0;
}

// Asks for the window at (left, top), as its program does when the user drags it by a handle of
// its own, and waits until it stands there: a window manager moves its frame instead, and puts either
// the frame's corner or the window's own at that place (the ICCCM's reference point depends on the
// gravity it reads).
int Move(TX& x, xcb_window_t id, int left, int top, int limitMs)
{
    if (std::abs(left) > 0x7FFF || std::abs(top) > 0x7FFF)
        return 64;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (!SelectSubstructure(x) ||
        xcb_request_check(x.c, xcb_change_window_attributes_checked(x.c, id, XCB_CW_EVENT_MASK, &mask)))
        return 4;
    const uint32_t values[] = {uint32_t(int32_t(left)), uint32_t(int32_t(top))};
    xcb_configure_window(x.c, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(x.c);
    const TPlace wanted{left, top};
    const int64_t deadline = RealtimeMicroseconds() + int64_t(limitMs) * 1000;
    std::optional<TPlace> place;
    for (;;) {
        // The frame first: a place read after it is the window's inside that frame.
        auto* frame = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, TopLevelOf(x, id)), nullptr);
        place = PlaceOf(x, id);
        const bool there = frame && place && (*place == wanted || (frame->x == left && frame->y == top));
        std::free(frame);
        if (!place || !frame)
            return 4;
        if (there)
            break;
        bool broken = false;
        xcb_generic_event_t* event = NextEvent(x, deadline, &broken);
        if (!event) {
            std::printf("%d %d\n", place->x, place->y);
            return broken ? 3 : 1;
        }
        std::free(event);
        while ((event = xcb_poll_for_event(x.c)))
            std::free(event);
    }
    std::printf("%d %d\n", place->x, place->y);
    return 0;
}

// Whether the window's frame lies above the other's among the root's children (bottom to top in
// the server's answer); with a limit, waits until it does, looking again at each change of them.
int Above(TX& x, xcb_window_t id, xcb_window_t other, std::optional<int> limitMs)
{
    if (limitMs && !SelectSubstructure(x))
        return 3;
    const int64_t deadline = RealtimeMicroseconds() + int64_t(limitMs.value_or(0)) * 1000;
    for (;;) {
        const xcb_window_t top = TopLevelOf(x, id), otherTop = TopLevelOf(x, other);
        auto* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.screen->root), nullptr);
        if (top == XCB_NONE || otherTop == XCB_NONE || !tree) {
            std::free(tree);
            return 4;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const xcb_window_t* end = children + xcb_query_tree_children_length(tree);
        const bool above = std::find(children, end, top) > std::find(children, end, otherTop);
        std::free(tree);
        if (above) {
            std::printf("above\n");
            return 0;
        }
        bool broken = false;
        xcb_generic_event_t* event = limitMs ? NextEvent(x, deadline, &broken) : nullptr;
        if (!event) {
            std::printf("below\n");
            return broken ? 3 : 1;
        }
        std::free(event);
        while ((event = xcb_poll_for_event(x.c)))
            std::free(event);
    }
}

int Windows(TX& x)
{
    for (const TWindowInfo& info : MappedTopLevels(x))
        std::printf("0x%x %dx%d\n", info.id, info.w, info.h);
    return 0;
}

int Checksum(TX& x)
{
    std::vector<uint32_t> pixels;
    if (!GrabScreen(x, pixels))
        return 3;
    std::printf("%016llx\n", static_cast<unsigned long long>(ChecksumOf(pixels)));
    return 0;
}

// A real key press and release, as the keyboard would make them; the server has handled both
// when this returns (leaving right after a flush may lose them).
bool PressKey(TX& x, uint8_t keycode)
{
    for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
        xcb_test_fake_input(x.c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return Sync(x);
}

int PressEscape(TX& x) { return PressKey(x, kEscapeKeycode) ? 0 : 3; }

// keycode [after-ms keycode]...: the gaps count from one key's sending to the next one's, as a
// typist's would.
int PressKeys(TX& x, const std::vector<std::string>& args)
{
    constexpr int kLongestGapMs = 60000;
    if (args.empty() || args.size() % 2 == 0)
        return 64;
    std::vector<uint8_t> keycodes;
    std::vector<int> gapsMs{0};
    for (size_t i = 0; i < args.size(); ++i) {
        const long value = std::strtol(args[i].c_str(), nullptr, 10);
        if (i % 2 == 0) {
            if (value < kFirstKeycode || value > 255)
                return 64;
            keycodes.push_back(uint8_t(value));
        } else {
            if (value < 0 || value > kLongestGapMs)
                return 64;
            gapsMs.push_back(int(value));
        }
    }
    auto sent = std::chrono::steady_clock::now();
    for (size_t i = 0; i < keycodes.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_until(sent + std::chrono::milliseconds(gapsMs[i]));
        sent = std::chrono::steady_clock::now();
        const int64_t at = RealtimeMicroseconds();
        if (!PressKey(x, keycodes[i]))
            return 3;
        std::printf("%lld %d\n", static_cast<long long>(at), keycodes[i]);
        std::fflush(stdout);
    }
    return 0;
}

// dx dy: the pointer moves by that much at once, as a hand's push does.
int MovePointer(TX& x, const std::vector<std::string>& args)
{
    constexpr long kLongestMove = 0x7FFF;
    if (args.size() != 2)
        return 64;
    const long dx = std::strtol(args[0].c_str(), nullptr, 10);
    const long dy = std::strtol(args[1].c_str(), nullptr, 10);
    if (std::labs(dx) > kLongestMove || std::labs(dy) > kLongestMove)
        return 64;
    constexpr uint8_t kRelative = 1;
    xcb_test_fake_input(x.c, XCB_MOTION_NOTIFY, kRelative, XCB_CURRENT_TIME, XCB_NONE, int16_t(dx), int16_t(dy), 0);
    return Sync(x) ? 0 : 3;
}

// n down|up|click [x y]: a button of the pointer goes down, comes up, or both, as a hand's would;
// with x, y the pointer first jumps there, so that the press lands where it is meant to.
int Button(TX& x, const std::vector<std::string>& args)
{
    constexpr long kLastButton = 255;
    if (args.size() != 2 && args.size() != 4)
        return 64;
    const long button = std::strtol(args[0].c_str(), nullptr, 10);
    const std::string& how = args[1];
    if (button < 1 || button > kLastButton || (how != "down" && how != "up" && how != "click"))
        return 64;
    if (args.size() == 4) {
        const long px = std::strtol(args[2].c_str(), nullptr, 10);
        const long py = std::strtol(args[3].c_str(), nullptr, 10);
        if (px < 0 || py < 0 || px >= x.screen->width_in_pixels || py >= x.screen->height_in_pixels)
            return 64;
        constexpr uint8_t kAbsolute = 0;
        xcb_test_fake_input(x.c, XCB_MOTION_NOTIFY, kAbsolute, XCB_CURRENT_TIME, x.screen->root, int16_t(px),
                            int16_t(py), 0);
    }
    if (how != "up")
        xcb_test_fake_input(x.c, XCB_BUTTON_PRESS, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (how != "down")
        xcb_test_fake_input(x.c, XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return Sync(x) ? 0 : 3;
}

constexpr int kNoAnswer = -1;

const char* GrabOutcome(int status)
{
    switch (status) {
    case XCB_GRAB_STATUS_SUCCESS:
        return "taken";
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
        return "held by another program";
    case XCB_GRAB_STATUS_INVALID_TIME:
        return "refused: invalid time";
    case XCB_GRAB_STATUS_NOT_VIEWABLE:
        return "refused: the root is not viewable";
    case XCB_GRAB_STATUS_FROZEN:
        return "frozen by another program's grab";
    case kNoAnswer:
        return "no answer";
    default:
        return "refused";
    }
}

// Whether another program holds the input: a grab of ours would then fail. The window's state is
// asked right behind the grabs, and the server answers one connection's requests in order: what it
// says held when the grabs were made, unless the window came and went in between.
int GrabInput(TX& x, xcb_window_t window)
{
    const xcb_window_t root = x.screen->root;
    const auto keyboardCookie =
        xcb_grab_keyboard(x.c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const auto pointerCookie = xcb_grab_pointer(x.c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    const char* shown = nullptr;
    if (window != XCB_NONE) {
        auto* state = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, window), nullptr);
        shown = !state ? "gone" : state->map_state == XCB_MAP_STATE_UNMAPPED ? "unmapped" : "mapped";
        std::free(state);
    }
    auto* keyboard = xcb_grab_keyboard_reply(x.c, keyboardCookie, nullptr);
    auto* pointer = xcb_grab_pointer_reply(x.c, pointerCookie, nullptr);
    const int keyboardStatus = keyboard ? keyboard->status : kNoAnswer;
    const int pointerStatus = pointer ? pointer->status : kNoAnswer;
    std::free(keyboard);
    std::free(pointer);
    // Let go before the end: a key the test sends next must not come to this program.
    if (keyboardStatus == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_keyboard(x.c, XCB_CURRENT_TIME);
    if (pointerStatus == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_pointer(x.c, XCB_CURRENT_TIME);
    if (!Sync(x))
        return 3;
    if (shown)
        std::printf("%s\n", shown);
    std::printf("keyboard %s\npointer %s\n", GrabOutcome(keyboardStatus), GrabOutcome(pointerStatus));
    return keyboardStatus == XCB_GRAB_STATUS_SUCCESS && pointerStatus == XCB_GRAB_STATUS_SUCCESS ? 0 : 1;
}

int ScreenSize(TX& x)
{
    std::printf("%dx%d\n", x.screen->width_in_pixels, x.screen->height_in_pixels);
    return 0;
}

// A window that is gone before anyone reads its map, with its _NET_WM_PID set as a toolkit's are.
int Blink(TX& x, int w, int h)
{
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF)
        return 64;
    const xcb_window_t id = xcb_generate_id(x.c);
    const uint32_t values[] = {x.screen->black_pixel};
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, id, x.screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, id, Atom(x, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(x.c, id);
    xcb_destroy_window(x.c, id);
    if (!Sync(x))
        return 3;
    std::printf("0x%x\n", id);
    std::fflush(stdout);
    // Connected until killed, or until the server goes.
    while (xcb_generic_event_t* event = xcb_wait_for_event(x.c))
        std::free(event);
    return 0;
}

// ---- input that reaches the program under the saver ----------------------------------------------

void PrintInput(const xcb_generic_event_t* event)
{
    const int type = EventType(event);
    const int64_t at = RealtimeMicroseconds();
    if (type == XCB_KEY_PRESS)
        std::printf("%lld key %d\n", static_cast<long long>(at),
                    reinterpret_cast<const xcb_key_press_event_t*>(event)->detail);
    else if (type == XCB_BUTTON_PRESS)
        std::printf("%lld button %d\n", static_cast<long long>(at),
                    reinterpret_cast<const xcb_button_press_event_t*>(event)->detail);
}

// With the focus on the root (as it reverts when the focused window goes), a key reaches the
// window under the pointer: this one, wherever the pointer is, unless a window lies above it.
bool MapListener(TX& x)
{
    const xcb_window_t id = xcb_generate_id(x.c);
    const uint16_t w = x.screen->width_in_pixels;
    const uint16_t h = x.screen->height_in_pixels;
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS;
    if (xcb_request_check(x.c, xcb_create_window_checked(x.c, 0, id, x.screen->root, 0, 0, w, h, 0,
                                                         XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                         XCB_CW_EVENT_MASK, &mask)))
        return false;
    xcb_map_window(x.c, id);
    xcb_warp_pointer(x.c, XCB_NONE, id, 0, 0, 0, 0, int16_t(w / 2), int16_t(h / 2));
    return Sync(x);
}

int Listen(TX& x)
{
    if (!MapListener(x))
        return 3;
    PrintReady();
    return PrintUntilInputEnds(x, PrintInput);
}

// ---- the keyboard focus of a program beside the saver --------------------------------------------

void PrintFocus(const xcb_generic_event_t* event)
{
    const int type = EventType(event);
    if (type == XCB_KEY_PRESS) {
        PrintInput(event);
        return;
    }
    if ((type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT) || !FocusMoved(event))
        return;
    std::printf("%lld %s\n", static_cast<long long>(RealtimeMicroseconds()),
                type == XCB_FOCUS_IN ? "focus-in" : "focus-out");
}

int Focus(TX& x)
{
    constexpr int kSide = 120, kMargin = 16;
    const int w = x.screen->width_in_pixels, h = x.screen->height_in_pixels;
    if (w < kSide + kMargin || h < kSide + kMargin)
        return 64;
    const xcb_window_t id = xcb_generate_id(x.c);
    const uint32_t values[] = {x.screen->white_pixel, XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                          XCB_EVENT_MASK_KEY_PRESS};
    if (xcb_request_check(x.c, xcb_create_window_checked(x.c, XCB_COPY_FROM_PARENT, id, x.screen->root,
                                                         int16_t(w - kSide - kMargin), int16_t(h - kSide - kMargin),
                                                         kSide, kSide, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                         x.screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                                                         values)))
        return 3;
    xcb_map_window(x.c, id);
    xcb_flush(x.c);
    // Under a window manager the window shows once the manager has framed it, and only a shown
    // window takes the focus.
    const int64_t deadline = RealtimeMicroseconds() + 10'000'000;
    bool focused = false;
    while (!focused) {
        bool broken = false;
        xcb_generic_event_t* event = NextEvent(x, deadline, &broken);
        if (!event)
            return 3;
        if (EventType(event) == XCB_MAP_NOTIFY && !Synthetic(event)) {
            xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
            xcb_flush(x.c);
        }
        focused = EventType(event) == XCB_FOCUS_IN && FocusMoved(event);
        std::free(event);
    }
    PrintReady();
    return PrintUntilInputEnds(x, PrintFocus);
}

}  // namespace

// ---- a desktop program that repaints slowly ------------------------------------------------------

// Paints the picture into the window a band of rows at a time, `bandMs` apart, as a program busy
// with its drawing does.
bool PaintSlowly(TX& x, xcb_window_t window, xcb_gcontext_t gc, int bandMs)
{
    constexpr int kBandRows = 10;
    const int w = x.screen->width_in_pixels, h = x.screen->height_in_pixels;
    std::vector<uint32_t> band(size_t(w) * kBandRows);
    for (int top = 0; top < h; top += kBandRows) {
        const int rows = std::min(kBandRows, h - top);
        for (int y = 0; y < rows; ++y)
            for (int i = 0; i < w; ++i) {
                const TRgb e = Expected(i, top + y, w, h);
                band[size_t(y) * size_t(w) + size_t(i)] = uint32_t(e.r << 16 | e.g << 8 | e.b);
            }
        xcb_put_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(w), uint16_t(rows), 0, int16_t(top), 0, 24,
                      uint32_t(w * rows * 4), reinterpret_cast<const uint8_t*>(band.data()));
        if (!Sync(x))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(bandMs));
    }
    return true;
}

// A full-screen window with a black background under the windows mapped after it, painting the
// picture slowly each time it is uncovered; prints "<time> drawn" when the picture is whole again.
int SlowDesktop(TX& x, int bandMs)
{
    const xcb_window_t id = xcb_generate_id(x.c);
    const uint32_t values[] = {x.screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
    if (xcb_request_check(x.c, xcb_create_window_checked(x.c, XCB_COPY_FROM_PARENT, id, x.screen->root, 0, 0,
                                                         x.screen->width_in_pixels, x.screen->height_in_pixels, 0,
                                                         XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen->root_visual,
                                                         XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                                                             XCB_CW_EVENT_MASK,
                                                         values)))
        return 3;
    const xcb_gcontext_t gc = xcb_generate_id(x.c);
    xcb_create_gc(x.c, gc, id, 0, nullptr);
    xcb_map_window(x.c, id);
    if (!Sync(x))
        return 3;
    bool ready = false;
    while (xcb_generic_event_t* event = xcb_wait_for_event(x.c)) {
        // The last of a series of exposures: the window is uncovered, all of it is drawn anew.
        const bool exposed = EventType(event) == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(event)->count == 0;
        std::free(event);
        if (!exposed)
            continue;
        if (!PaintSlowly(x, id, gc, bandMs))
            return 3;
        if (!ready) {
            PrintReady();
            ready = true;
            continue;
        }
        std::printf("%lld drawn\n", static_cast<long long>(RealtimeMicroseconds()));
        std::fflush(stdout);
    }
    return 3;
}

int main(int argc, char** argv)
{
    TX x;
    if (argc < 2 || !x.Open()) {
        std::fprintf(stderr, "usage: x11_root_probe paint|match <percent>|desktop <percent>|windows|checksum|press-escape|press-keys <keycode> [<after-ms> <keycode>]...|move-pointer <dx> <dy>|button <n> down|up|click [<x> <y>]|grab-input [<id>]|screen-size|host <w> <h>|shot-host <x> <y> <w> <h>|blink <w> <h>|listen|focus|slow-desktop <band-ms>|window <id>|panel-rect|wait-area <x> <y> <w> <h> panel|drawn|gone <limit-ms>|watch|wait-desktop <percent> <limit-ms>|wait-change <checksum>|first <away-ms> <limit-ms>|wait-panel <limit-ms>|wait-match above|below <percent> <limit-ms>|wait-part <id> <percent> <limit-ms>|wait-wm <limit-ms>|wait-window <id> <colours> <limit-ms>|wait-repeats <id> <count> <limit-ms>|place <id>|move <id> <x> <y> <limit-ms>|above <id> <other> [<limit-ms>] (24-bit X display)\n");
        return 64;
    }
    const std::string what = argv[1];
    if (what == "paint")
        return Paint(x);
    if (what == "match" && argc > 2)
        return Match(x, std::atof(argv[2]));
    if (what == "desktop" && argc > 2)
        return Desktop(x, std::atof(argv[2]));
    if (what == "windows")
        return Windows(x);
    if (what == "checksum")
        return Checksum(x);
    if (what == "press-escape")
        return PressEscape(x);
    if (what == "press-keys" && argc > 2)
        return PressKeys(x, std::vector<std::string>(argv + 2, argv + argc));
    if (what == "move-pointer" && argc > 2)
        return MovePointer(x, std::vector<std::string>(argv + 2, argv + argc));
    if (what == "button" && argc > 3)
        return Button(x, std::vector<std::string>(argv + 2, argv + argc));
    if (what == "grab-input")
        return GrabInput(x, argc > 2 ? xcb_window_t(std::strtoul(argv[2], nullptr, 0)) : XCB_NONE);
    if (what == "screen-size")
        return ScreenSize(x);
    if (what == "blink" && argc > 3)
        return Blink(x, std::atoi(argv[2]), std::atoi(argv[3]));
    if (what == "listen")
        return Listen(x);
    if (what == "focus")
        return Focus(x);
    if (what == "slow-desktop" && argc > 2)
        return SlowDesktop(x, std::atoi(argv[2]));
    if (what == "host" && argc > 3)
        return Host(x, 20, 20, std::atoi(argv[2]), std::atoi(argv[3]), false);
    if (what == "shot-host" && argc > 5)
        return Host(x, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), true);
    if (what == "window" && argc > 2)
        return Window(x, xcb_window_t(std::strtoul(argv[2], nullptr, 0)));
    if (what == "panel-rect")
        return PanelRect(x);
    if (what == "wait-area" && argc > 7)
        return WaitArea(x, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6],
                        std::atoi(argv[7]));
    if (what == "watch")
        return Watch(x);
    if (what == "wait-desktop" && argc > 3)
        return WaitDesktop(x, std::atof(argv[2]), std::atoi(argv[3]));
    if (what == "wait-change" && argc > 4)
        return WaitChange(x, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (what == "wait-panel" && argc > 2)
        return WaitPanel(x, std::atoi(argv[2]));
    if (what == "wait-wm" && argc > 2)
        return WaitWindowManager(x, std::atoi(argv[2]));
    if (what == "wait-match" && argc > 4)
        return WaitMatch(x, argv[2], std::atof(argv[3]), std::atoi(argv[4]));
    if (what == "wait-part" && argc > 4)
        return WaitPart(x, xcb_window_t(std::strtoul(argv[2], nullptr, 0)), std::atof(argv[3]), std::atoi(argv[4]));
    if (what == "wait-repeats" && argc > 4)
        return WaitRepeats(x, xcb_window_t(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]), std::atoi(argv[4]));
    if (what == "place" && argc > 2)
        return Place(x, xcb_window_t(std::strtoul(argv[2], nullptr, 0)));
    if (what == "move" && argc > 5)
        return Move(x, xcb_window_t(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]), std::atoi(argv[4]),
                    std::atoi(argv[5]));
    if (what == "above" && argc > 3)
        return Above(x, xcb_window_t(std::strtoul(argv[2], nullptr, 0)), xcb_window_t(std::strtoul(argv[3], nullptr, 0)),
                     argc > 4 ? std::optional<int>(std::atoi(argv[4])) : std::nullopt);
    if (what == "wait-window" && argc > 4)
        return WaitWindow(x, xcb_window_t(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]), std::atoi(argv[4]));
    return 64;
}
