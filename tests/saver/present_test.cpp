#include <gtest/gtest.h>

#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <vector>

#include "display_host_fake.h"
#include "platform/parallel_rows.h"
#include "saver/present.h"
#include "saver/present_rows.h"

namespace {

using namespace display_test;

// The frame's top row is the picture's top row, each pixel keeps its colour, and only the asked
// rectangle is handed over.
TEST(Present, TopDownThirtyTwoBitCopyOfTheAskedRectangle)
{
    auto frame = MakeGradient(37, 23);
    QImage out;
    CopyForPresent(*frame, 30, 20, out);
    ASSERT_EQ(out.size(), QSize(30, 20));
    ASSERT_EQ(out.format(), QImage::Format_RGB32);
    for (int32_t y : {0, 7, 19})
        for (int32_t x : {0, 13, 29}) {
            const Bgr p = PixelAt(*frame, x, y);
            EXPECT_EQ(out.pixel(x, y), qRgb(p.r, p.g, p.b)) << x << "," << y;
        }
}

TEST(Present, SizesAreClampedAndAnEmptyAskGivesNothing)
{
    auto frame = MakeFilled(8, 6, 1, 2, 3);
    QImage out;
    CopyForPresent(*frame, 50, 50, out);
    EXPECT_EQ(out.size(), QSize(8, 6));
    EXPECT_EQ(out.pixel(7, 5), qRgb(3, 2, 1));
    CopyForPresent(*frame, 0, 6, out);
    EXPECT_TRUE(out.isNull());
    CopyForPresent(*frame, 8, -3, out);
    EXPECT_TRUE(out.isNull());
}

TEST(Present, OneThreadAndManyGiveTheSameBytes)
{
    auto frame = MakeGradient(301, 211);
    QImage one, many;
    {
        platform::TRowThreadLimit limit(1);
        CopyForPresent(*frame, 301, 211, one);
    }
    CopyForPresent(*frame, 301, 211, many);
    EXPECT_EQ(one, many);
}

// Every row length through the wide conversion and its tail gives each pixel its colour, opaque.
TEST(Present, EveryRowLengthKeepsEveryPixel)
{
    for (int32_t w = 1; w <= 40; ++w) {
        auto frame = MakeGradient(w, 3);
        QImage out;
        CopyForPresent(*frame, w, 3, out);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const Bgr p = PixelAt(*frame, x, y);
                ASSERT_EQ(out.pixel(x, y), qRgb(p.r, p.g, p.b)) << w << ": " << x << "," << y;
            }
    }
}

constexpr QRgb kCanary = 0xFF123456u;

// The lanes' conversions give the bytes of one pixel at a time for every row length up to three
// of the widest vectors and every alignment of the output, and write nothing past the row.
TEST(Present, LanesGiveTheBytesOfOnePixelAtATime)
{
    constexpr int32_t kLongest = 3 * 64 + 5;
    constexpr int32_t kGuard = 16;
    std::vector<uint8_t> bgr(size_t(kLongest) * 3);
    for (size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = uint8_t(i * 7 + 3);
    using TCopy = void (*)(const uint8_t*, uint32_t*, int32_t);
    for (const TCopy copy : {TCopy(saver::CopyRowToRgb32), TCopy(saver::CopyRowToRgb32Streamed)}) {
        for (int32_t shift = 0; shift < 16; ++shift) {
            for (int32_t w = 0; w <= kLongest; ++w) {
                alignas(64) uint32_t got[kLongest + 2 * kGuard + 16];
                uint32_t want[kLongest + 2 * kGuard + 16];
                std::fill(std::begin(got), std::end(got), kCanary);
                std::fill(std::begin(want), std::end(want), kCanary);
                copy(bgr.data(), got + shift + kGuard, w);
                saver::CopyRowToRgb32OneByOne(bgr.data(), want + shift + kGuard, w);
                saver::FinishStreamedStores();
                ASSERT_EQ(std::memcmp(got, want, sizeof(got)), 0) << "width " << w << ", shift " << shift;
            }
        }
    }
}

// A painter on a filled 32-bit picture, the frame drawn by PresentFrame.
struct PresentCase {
    QImage::Format format;
    QTransform transform;
    bool clip;
    bool direct;
};

// The frame lands at the painter's origin, in the target's pixels, the same by either way; the
// direct way only where the painter would have copied the pixels as they are.
TEST(Present, PresentFrameDrawsAtThePaintersOrigin)
{
    auto frame = MakeGradient(37, 23);
    const PresentCase cases[] = {
        {QImage::Format_RGB32, QTransform(), false, true},
        {QImage::Format_ARGB32_Premultiplied, QTransform::fromTranslate(5, 3), false, true},
        {QImage::Format_RGB32, QTransform::fromTranslate(-4, 30), false, true},  // partly outside
        {QImage::Format_RGB32, QTransform::fromTranslate(2.5, 1), false, false},
        {QImage::Format_RGB32, QTransform::fromScale(1, -1) * QTransform::fromTranslate(0, 40), false, false},
        {QImage::Format_RGB32, QTransform(), true, false},
        {QImage::Format_RGB888, QTransform::fromTranslate(5, 3), false, false},
    };
    for (const PresentCase& c : cases) {
        QImage target(50, 40, c.format);
        target.fill(kCanary);
        QImage want = target.convertToFormat(QImage::Format_RGB32);
        QImage cache;
        bool direct = false;
        {
            QPainter painter(&target);
            painter.setTransform(c.transform);
            if (c.clip)
                painter.setClipRect(QRect(0, 0, 10, 10));
            direct = PresentFrame(painter, *frame, 30, 20, cache);
        }
        {
            QImage copy;
            CopyForPresent(*frame, 30, 20, copy);
            QPainter painter(&want);
            painter.setTransform(c.transform);
            if (c.clip)
                painter.setClipRect(QRect(0, 0, 10, 10));
            painter.drawImage(QPoint(0, 0), copy);
        }
        EXPECT_EQ(direct, c.direct) << c.transform.dx() << "," << c.transform.dy();
        EXPECT_EQ(target.convertToFormat(QImage::Format_RGB32), want) << c.transform.dx() << "," << c.transform.dy();
    }
}

// The direct way writes inside the paint's own region only: the rest of a backing store may
// hold what other widgets painted.
TEST(Present, PresentFrameKeepsOutsideThePaintRegion)
{
    auto frame = MakeGradient(40, 30);
    QImage target(40, 30, QImage::Format_RGB32);
    target.fill(kCanary);
    const QRegion region = QRegion(QRect(2, 3, 10, 5)) + QRegion(QRect(20, 10, 8, 15));
    QImage cache;
    {
        QPainter painter(&target);
        painter.paintEngine()->setSystemClip(region);
        EXPECT_TRUE(PresentFrame(painter, *frame, 40, 30, cache));
    }
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const Bgr p = PixelAt(*frame, x, y);
            const QRgb want = region.contains(QPoint(x, y)) ? qRgb(p.r, p.g, p.b) : kCanary;
            ASSERT_EQ(target.pixel(x, y), want) << x << "," << y;
        }
}

// A region of many small rectangles (the blocks a map drew again) is converted in one pass over
// its rows: each of its pixels, nothing else, and the same bytes on one thread and on many.
TEST(Present, PresentFrameConvertsARegionOfManyRectangles)
{
    auto frame = MakeGradient(701, 331);
    QRegion region;
    for (int32_t y = 0, i = 0; y < 331; y += 13)
        for (int32_t x = 0; x < 701; x += 17, ++i)
            if (i % 3 == 0)
                region += QRect(x, y, std::min(17, 701 - x), std::min(13, 331 - y));
    const QRegion only = region - QRegion(40, 40, 100, 60);  // and only part of it asked for,
    // still more pixels than one thread converts alone
    auto present = [&](int32_t threads) {
        platform::TRowThreadLimit limit(threads);
        QImage target(701, 331, QImage::Format_RGB32);
        target.fill(kCanary);
        QImage cache;
        int64_t converted = -1;
        QPainter painter(&target);
        painter.paintEngine()->setSystemClip(region);
        EXPECT_TRUE(PresentFrame(painter, *frame, 701, 331, cache, &only, &converted));
        painter.end();
        int64_t area = 0;
        for (const QRect& r : only)
            area += int64_t(r.width()) * r.height();
        EXPECT_EQ(converted, area);
        return target;
    };
    const QImage one = present(1), many = present(8);
    EXPECT_EQ(one, many);
    for (int32_t y = 0; y < 331; ++y)
        for (int32_t x = 0; x < 701; ++x) {
            const Bgr p = PixelAt(*frame, x, y);
            const QRgb want = only.contains(QPoint(x, y)) ? qRgb(p.r, p.g, p.b) : kCanary;
            ASSERT_EQ(many.pixel(x, y), want) << x << "," << y;
        }
}

// A frame too large for the cache to keep goes out past it: every pixel still lands in place,
// with its neighbours outside untouched, whatever the alignment of the rows in the target.
TEST(Present, AFrameLargerThanTheCacheKeepsEveryPixelAtEveryRowAlignment)
{
    constexpr int32_t kW = 2064, kH = 2040;  // 16.8 MB at 32 bits
    constexpr int32_t kShifts = 16;          // a pixel is 4 bytes; the cache line 64
    auto frame = MakeGradient(kW, kH);
    std::vector<QRgb> want(size_t(kW) * kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const Bgr p = PixelAt(*frame, x, y);
            want[size_t(y) * kW + size_t(x)] = qRgb(p.r, p.g, p.b);
        }
    QImage target(kW + kShifts, kH, QImage::Format_RGB32);
    for (int32_t shift = 0; shift < kShifts; ++shift) {
        target.fill(kCanary);
        QImage cache;
        {
            QPainter painter(&target);
            painter.translate(shift, 0);
            ASSERT_TRUE(PresentFrame(painter, *frame, kW, kH, cache));
        }
        for (int32_t y = 0; y < kH; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(target.constScanLine(y));
            ASSERT_EQ(std::memcmp(row + shift, &want[size_t(y) * kW], size_t(kW) * 4), 0) << shift << ": row " << y;
            if (shift > 0) {
                ASSERT_EQ(row[shift - 1], kCanary) << shift << ": row " << y;
            }
            if (shift + 1 < kShifts) {
                ASSERT_EQ(row[shift + kW], kCanary) << shift << ": row " << y;
            }
        }
    }
}

// In a real window the frame reaches the backing store the window system shows.
TEST(Present, AWindowShowsTheFrame)
{
    auto frame = MakeGradient(64, 48);
    struct Window : QWidget {
        const TDib* frame = nullptr;
        QImage cache;
        int direct = 0;
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            direct += PresentFrame(painter, *frame, 64, 48, cache) ? 1 : 0;
        }
    } window;
    window.frame = frame.get();
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    window.resize(64, 48);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    ASSERT_NE(window.backingStore(), nullptr);
    QPaintDevice* device = window.backingStore()->paintDevice();
    ASSERT_NE(device, nullptr);
    if (device->devType() != QInternal::Image)
        GTEST_SKIP() << "this platform's backing store is not a picture in memory";
    const QImage& shown = *static_cast<QImage*>(device);
    EXPECT_GT(window.direct, 0);
    for (int32_t y : {0, 20, 47})
        for (int32_t x : {0, 33, 63}) {
            const Bgr p = PixelAt(*frame, x, y);
            EXPECT_EQ(shown.pixel(x, y) & 0xFFFFFFu, qRgb(p.r, p.g, p.b) & 0xFFFFFFu) << x << "," << y;
        }
}

// The window's record of what its backing store holds: the whole window until a whole paint of a
// claimed frame, then what the frames' claims differ in plus what was not painted since.
TEST(Present, ShownTraceAsksForTheChangedPartOnly)
{
    static uint8_t work[1], snapshot[1], other[1];
    const QRect window(0, 0, 100, 80);
    auto claimOf = [&](const QRegion& differs, uint32_t stamp = 3, const uint8_t* pixels = nullptr) {
        if (!pixels)
            pixels = work;
        TFrameClaim c;
        c.work = pixels;
        c.snapshot = snapshot;
        c.snapshotStamp = stamp;
        c.width = 100;
        c.height = 80;
        c.differs = differs;
        return c;
    };
    const QRegion a(10, 10, 20, 20), b(50, 40, 10, 10);
    TShownTrace trace;
    TFrameClaim first = claimOf(a);
    EXPECT_EQ(trace.Needed(&first, window), QRegion(window));  // nothing known yet
    trace.Painted(QRegion(0, 0, 100, 40), &first, window);     // part only: still nothing known
    EXPECT_EQ(trace.Needed(&first, window), QRegion(window));
    trace.Painted(QRegion(window), &first, window);
    TFrameClaim second = claimOf(b);
    EXPECT_EQ(trace.Needed(&second, window), a + b);  // the old boxes go back, the new ones come
    trace.Painted(a + b, &second, window);
    EXPECT_EQ(trace.Needed(&second, window), b);
    // A paint that missed part of what changed leaves that part to the next one.
    TFrameClaim third = claimOf(a);
    trace.Painted(a, &third, window);
    EXPECT_EQ(trace.Needed(&third, window), a + b);
    // Other pictures, another stamp, no claim or another window size: the whole window.
    TFrameClaim stamped = claimOf(a, 4), moved = claimOf(a, 3, other);
    EXPECT_EQ(trace.Needed(&stamped, window), QRegion(window));
    EXPECT_EQ(trace.Needed(&moved, window), QRegion(window));
    EXPECT_EQ(trace.Needed(nullptr, window), QRegion(window));
    EXPECT_EQ(trace.Needed(&third, QRect(0, 0, 90, 80)), QRegion(0, 0, 90, 80));
    // A paint of a frame without a claim forgets everything.
    trace.Painted(QRegion(window), nullptr, window);
    EXPECT_EQ(trace.Needed(&third, window), QRegion(window));
    // Distrusted pictures are not taken again until they change.
    trace.Painted(QRegion(window), &third, window);
    trace.Distrust(third);
    EXPECT_EQ(trace.Needed(&third, window), QRegion(window));
    trace.Painted(QRegion(window), &third, window);
    EXPECT_EQ(trace.Needed(&third, window), QRegion(window));
    trace.Painted(QRegion(window), &stamped, window);
    EXPECT_EQ(trace.Needed(&stamped, window), a);
}

// A picture that is its own reference (the mapped frame): each drawing names what it changed
// since the one before, and a repaint asks for that plus what was left unpainted; a drawing
// skipped, or one that does not say, asks for the whole window.
TEST(Present, ShownTraceFollowsAPictureDrawnAgainInPart)
{
    static uint8_t mapped[1];
    const QRect window(0, 0, 100, 80);
    auto drawing = [&](uint32_t stamp, const QRegion* since) {
        TFrameClaim c;
        c.work = c.snapshot = mapped;
        c.snapshotStamp = stamp;
        c.width = 100;
        c.height = 80;
        c.followsPrevious = since != nullptr;
        if (since)
            c.sincePrevious = *since;
        return c;
    };
    const QRegion a(10, 10, 20, 20), b(50, 40, 10, 10), none;
    TShownTrace trace;
    const TFrameClaim first = drawing(7, nullptr);
    EXPECT_EQ(trace.Needed(&first, window), QRegion(window));
    trace.Painted(QRegion(window), &first, window);
    EXPECT_TRUE(trace.Needed(&first, window).isEmpty());
    const TFrameClaim second = drawing(8, &a);
    EXPECT_EQ(trace.Needed(&second, window), a);
    trace.Painted(a - QRegion(10, 10, 5, 5), &second, window);  // a paint that missed a corner
    const TFrameClaim third = drawing(9, &b);
    EXPECT_EQ(trace.Needed(&third, window), b + QRegion(10, 10, 5, 5));
    trace.Painted(trace.Needed(&third, window), &third, window);
    const TFrameClaim unchanged = drawing(10, &none);
    EXPECT_TRUE(trace.Needed(&unchanged, window).isEmpty());
    trace.Painted(QRegion(), &unchanged, window);
    // A drawing left out, one that does not say what it changed, or another picture: everything.
    const TFrameClaim skipped = drawing(12, &a), unknown = drawing(11, nullptr);
    TFrameClaim moved = drawing(11, &a);
    moved.work = nullptr;
    EXPECT_EQ(trace.Needed(&skipped, window), QRegion(window));
    EXPECT_EQ(trace.Needed(&unknown, window), QRegion(window));
    EXPECT_EQ(trace.Needed(&moved, window), QRegion(window));
    const TFrameClaim next = drawing(11, &a);
    EXPECT_EQ(trace.Needed(&next, window), a);
    // Painting a drawing that follows on no known one in part leaves nothing known.
    trace.Painted(QRegion(window), &unknown, window);
    EXPECT_EQ(trace.Needed(&skipped, window), a);
    const TFrameClaim later = drawing(13, &b);
    trace.Painted(b, &later, window);
    EXPECT_EQ(trace.Needed(&later, window), QRegion(window));
}

}  // namespace
