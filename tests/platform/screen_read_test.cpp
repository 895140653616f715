// Reading the screen over a connection of its own, from a thread that is not the application's.
// e2e.screen_read runs these on an X server whose root window shows the end-to-end probe's
// picture; without an X server nothing can be read.
#include "platform/native_window.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <future>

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

}  // namespace
