#include "platform/native_window.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QSize>

namespace {

// Without an X server (the tests run offscreen) nothing can be asked, and no window is reported
// as existing: the preview then keeps to what Qt itself knows.
TEST(NativeWindow, NoWindowSystemAnswersNothing)
{
    EXPECT_FALSE(platform::CanQueryNativeWindows());
    EXPECT_FALSE(platform::QueryNativeWindow(0x1200007).has_value());
    EXPECT_FALSE(platform::QueryNativeWindow(0).has_value());
}

TEST(NativeWindow, ScreenshotAreaIsThePartTheWindowCovers)
{
    const QSize screen(1280, 800);
    const struct {
        const char* what;
        QSize shot;
        QRect window;
        QRect area;
    } cases[] = {
        {"a full-screen window", screen, QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)},
        {"a preview inside the screen", screen, QRect(400, 300, 320, 200), QRect(400, 300, 320, 200)},
        {"a window over the left edge", screen, QRect(-20, 10, 100, 50), QRect(0, 10, 80, 50)},
        {"a window over the bottom right corner", screen, QRect(1200, 750, 200, 100), QRect(1200, 750, 80, 50)},
        {"a window larger than the screen", screen, QRect(-5, -5, 2000, 2000), QRect(0, 0, 1280, 800)},
        {"a window beside the screen", screen, QRect(1280, 0, 100, 100), QRect()},
        {"a window of no size", screen, QRect(10, 10, 0, 0), QRect()},
        {"an empty screenshot", QSize(0, 0), QRect(0, 0, 100, 100), QRect()},
        // No picture the program opens is larger (2^27 pixels): the window's picture is as large as
        // the window, however little of it the screenshot covers.
        {"a huge screenshot", QSize(65535, 65535), QRect(0, 0, 65535, 65535), QRect()},
        {"a huge window on a screen's screenshot", screen, QRect(0, 0, 65535, 65535), QRect()},
        {"a huge screenshot, a window of a screen's size on it", QSize(65535, 65535),
         QRect(100, 100, 3840, 2160), QRect(100, 100, 3840, 2160)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::ScreenshotAreaUnder(c.shot, c.window), c.area);
    }
}

TEST(NativeWindow, NoScreenshotOfNoWindow)
{
    EXPECT_TRUE(platform::ReadHostScreenshot(0x1200007).isNull());
    EXPECT_TRUE(platform::ReadHostScreenshot(0).isNull());
}

}  // namespace
