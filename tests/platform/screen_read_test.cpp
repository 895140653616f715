// Reading the screen over a connection of its own, from a thread that is not the application's, and
// the desktop an X11 saver daemon pictured for a saver's window. e2e.screen_read runs these on an X
// server whose root window shows the end-to-end probe's picture; without an X server nothing can be
// read.
#include "platform/native_window.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>
#include <functional>
#include <future>
#include <vector>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define QUORIL_TEST_XCB 1
#endif

namespace {

constexpr int kChecker = 80;  // side of the probe picture's checker squares

// The probe's picture: smooth gradients with a coarse checker (tests/e2e/x11_root_probe.cpp).
QRgb ProbePixel(int x, int y, const QSize& screen)
{
    const bool light = ((x / kChecker) + (y / kChecker)) % 2 != 0;
    return qRgb(x * 255 / (screen.width() - 1), y * 255 / (screen.height() - 1), light ? 220 : 40);
}

QImage ReadOnAnotherThread(const QRect& area)
{
    return std::async(std::launch::async, [area] { return platform::ReadScreenArea(area); }).get();
}

// The screen's size when the probe painted it (e2e.screen_read), else an empty size.
QSize PaintedScreen()
{
    const QList<QByteArray> size = qgetenv("QUORIL_PROBE_SCREEN").split('x');
    return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
}

TEST(ScreenRead, ReadsAreasOfTheRootWindowExactly)
{
    const QSize screen = PaintedScreen();
    if (screen.isEmpty())
        GTEST_SKIP() << "needs the probe's picture on an X server (e2e.screen_read)";
    const struct {
        const char* what;
        QRect area;
        bool read;
    } cases[] = {
        {"the whole screen", QRect(QPoint(0, 0), screen), true},
        {"across a checker corner", QRect(kChecker - 5, kChecker - 7, 13, 11), true},
        {"the last pixel", QRect(screen.width() - 1, screen.height() - 1, 1, 1), true},
        {"past the right edge", QRect(screen.width() - 10, 0, 11, 10), false},
        {"left of the screen", QRect(-1, 0, 10, 10), false},
        {"nothing", QRect(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage read = ReadOnAnotherThread(c.area);
        ASSERT_EQ(!read.isNull(), c.read);
        if (!c.read)
            continue;
        ASSERT_EQ(read.size(), c.area.size());
        int wrong = 0;
        for (int y = 0; y < read.height(); ++y)
            for (int x = 0; x < read.width(); ++x)
                wrong += read.pixel(x, y) != ProbePixel(c.area.x() + x, c.area.y() + y, screen);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ScreenRead, NothingIsReadWithoutAnXServer)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "an X server may answer here";
    EXPECT_TRUE(ReadOnAnotherThread(QRect(0, 0, 16, 16)).isNull());
}

#ifdef QUORIL_TEST_XCB

// A daemon's side of the screenshot: pixmaps, windows and the property naming a pixmap, made over a
// connection of the test's own.
class HostScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PaintedScreen().isEmpty())
            GTEST_SKIP() << "needs an X server (e2e.screen_read)";
        c_ = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c_));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        ASSERT_EQ(screen_->root_depth, 24);
        const char name[] = "_SCREENSAVER_SCREENSHOT";
        auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof(name) - 1, name), nullptr);
        ASSERT_NE(atom, nullptr);
        property_ = atom->atom;
        std::free(atom);
    }
    void TearDown() override
    {
        if (c_)
            xcb_disconnect(c_);
    }

    static uint32_t Pattern(int x, int y) { return uint32_t(x * 3 + y * 1000 + ((x ^ y) & 7)) & 0xFFFFFF; }

    // A pixmap of `depth` holding the pattern (a depth other than 24 holds nothing readable).
    xcb_pixmap_t Pixmap(int w, int h, uint8_t depth = 24)
    {
        const xcb_pixmap_t id = xcb_generate_id(c_);
        xcb_create_pixmap(c_, depth, id, screen_->root, uint16_t(w), uint16_t(h));
        if (depth != 24)
            return id;
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, id, 0, nullptr);
        std::vector<uint32_t> row(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                row[size_t(x)] = Pattern(x, y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc, uint16_t(w), 1, 0, int16_t(y), 0, 24,
                          uint32_t(w * 4), reinterpret_cast<const uint8_t*>(row.data()));
        }
        xcb_free_gc(c_, gc);
        return id;
    }
    xcb_window_t Window(const QRect& rect, xcb_window_t parent = XCB_NONE)
    {
        const xcb_window_t id = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, parent ? parent : screen_->root, int16_t(rect.x()),
                          int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        return id;
    }
    void Name(xcb_window_t window, xcb_atom_t type, uint8_t format, uint32_t items, const void* data)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property_, type, format, items, data);
    }
    void Name(xcb_window_t window, xcb_pixmap_t pixmap) { Name(window, XCB_ATOM_PIXMAP, 32, 1, &pixmap); }
    // Everything asked is done before another connection reads.
    void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    QImage Read(xcb_window_t window)
    {
        Sync();
        return std::async(std::launch::async, [window] { return platform::ReadHostScreenshot(window); }).get();
    }
    // How many pixels of `read`, the picture of a window at `window`, differ from what it must show:
    // the pattern of a screenshot of size `shot` at its own places, black where that does not reach.
    static int Wrong(const QImage& read, const QRect& window, const QSize& shot)
    {
        int wrong = 0;
        for (int y = 0; y < read.height(); ++y)
            for (int x = 0; x < read.width(); ++x) {
                const QPoint at = window.topLeft() + QPoint(x, y);
                const uint32_t want = QRect(QPoint(0, 0), shot).contains(at) ? Pattern(at.x(), at.y()) : 0;
                wrong += (read.pixel(x, y) & 0xFFFFFF) != want;
            }
        return wrong;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t property_ = XCB_NONE;
};

TEST_F(HostScreenshot, EachPixelOfTheScreenshotLiesAtItsPlaceInTheWindow)
{
    const QSize size(screen_->width_in_pixels, screen_->height_in_pixels);
    const xcb_pixmap_t shot = Pixmap(size.width(), size.height());
    const xcb_window_t parent = Window(QRect(30, 20, 200, 150));
    const QRect overCorner(size.width() - 20, size.height() - 10, 50, 40);
    const struct {
        const char* what;
        xcb_window_t window;
        QRect onScreen;
    } cases[] = {
        {"a full-screen window", Window(QRect(QPoint(0, 0), size)), QRect(QPoint(0, 0), size)},
        {"a preview inside the screen", Window(QRect(100, 60, 50, 40)), QRect(100, 60, 50, 40)},
        {"a window over the top left corner", Window(QRect(-10, -8, 40, 30)), QRect(-10, -8, 40, 30)},
        {"a window over the bottom right corner", Window(overCorner), overCorner},
        {"a window inside another", Window(QRect(5, 7, 60, 50), parent), QRect(35, 27, 60, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Name(c.window, shot);
        const QImage read = Read(c.window);
        ASSERT_EQ(read.size(), c.onScreen.size());
        EXPECT_EQ(Wrong(read, c.onScreen, size), 0);
    }
}

// A screenshot smaller than the window is not blown up to it: the window shows black beyond it.
TEST_F(HostScreenshot, ASmallerScreenshotIsNotStretchedOverTheWindow)
{
    const QSize size(screen_->width_in_pixels, screen_->height_in_pixels);
    const QSize half(size.width() / 2, size.height() / 2);
    const struct {
        const char* what;
        QRect window;
        QSize shot;
    } cases[] = {
        {"a preview over the screenshot's corner", QRect(100, 60, 50, 40), QSize(120, 80)},
        {"a full-screen window over a half-size screenshot", QRect(QPoint(0, 0), size), half},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const xcb_window_t window = Window(c.window);
        Name(window, Pixmap(c.shot.width(), c.shot.height()));
        const QImage read = Read(window);
        ASSERT_EQ(read.size(), c.window.size());
        EXPECT_EQ(Wrong(read, c.window, c.shot), 0);
    }
}

// A window without the daemon's screenshot, or with something else under its name: nothing is read.
TEST_F(HostScreenshot, NothingButTheDaemonsPixmapIsRead)
{
    const xcb_pixmap_t shot = Pixmap(64, 64);
    const xcb_pixmap_t gone = Pixmap(64, 64);
    xcb_free_pixmap(c_, gone);
    const uint32_t noItems = 0;
    const struct {
        const char* what;
        std::function<void(xcb_window_t)> name;
    } cases[] = {
        {"no property", [](xcb_window_t) {}},
        {"a number, not a pixmap", [&](xcb_window_t w) { Name(w, XCB_ATOM_CARDINAL, 32, 1, &shot); }},
        {"bytes, not a pixmap id", [&](xcb_window_t w) { Name(w, XCB_ATOM_PIXMAP, 8, 4, &shot); }},
        {"no item", [&](xcb_window_t w) { Name(w, XCB_ATOM_PIXMAP, 32, 0, &noItems); }},
        {"no pixmap", [&](xcb_window_t w) { Name(w, XCB_ATOM_PIXMAP, 32, 1, &noItems); }},
        {"a pixmap that is gone", [&](xcb_window_t w) { Name(w, gone); }},
        {"a bitmap", [&](xcb_window_t w) { Name(w, Pixmap(64, 64, 1)); }},
        {"a pixmap beside the window", [&](xcb_window_t w) { Name(w, Pixmap(8, 8)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const xcb_window_t window = Window(QRect(10, 10, 32, 32));
        c.name(window);
        EXPECT_TRUE(Read(window).isNull());
    }
    // The same window with the daemon's own form is read.
    const xcb_window_t window = Window(QRect(10, 10, 32, 32));
    Name(window, shot);
    EXPECT_EQ(Read(window).size(), QSize(32, 32));
}

#endif

}  // namespace
