// A saver window in full-screen mode over a fresh settings folder, with pictures made on disk
// by the tests and no desktop capture.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "config/auto_cfg.h"
#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "platform/message.h"
#include "saver/quo_scr.h"
#include "test_support.h"

namespace saver_test {

// Saves a w x h picture whose neighbouring pixels differ in every channel, so that every tool and
// effect shows, as `path` (its format by the extension).
inline void SavePatternPicture(const std::string& path, int w, int h)
{
    QImage picture(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixelColor(x, y, QColor((x * 7 + y * 3) % 256, (x * y / 5) % 256, (x * 13 ^ y * 5) % 256));
    EXPECT_TRUE(picture.save(QString::fromStdString(path)));
}

class SaverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<TQuoScr>('S', 0, 0, messageMode);
        window->Run().SetDesktopGrabber([]() { return QImage(); });
        window->Run().Engine().ctx->messages.Take();  // the missing configuration file
        // Display layers are chosen by their own percentages; keep them out of the way.
        TRunConfig& cfg = window->Run().Config();
        cfg.opts.tilingOn = 0;
        cfg.opts.mappingOn = 0;
        cfg.opts.maskingOn = 0;
        cfg.opts.imageSource = 'G';
        cfg.opts.imageOrder = 'S';
    }

    void TearDown() override
    {
        window.reset();
    }

    // The run the window carries.
    TQuoRun& Run() { return window->Run(); }

    // The engine's random draws.
    void SeedRandom(uint64_t seed) { Run().Engine().ctx->random.Seed(seed); }
    void ScriptRandom(std::vector<int> values) { Run().Engine().ctx->random.Script(std::move(values)); }

    // A BMP picture of w x h in the test's folder, filled with one colour.
    std::string MakePicture(const std::string& name, int w, int h, QColor colour = QColor(200, 40, 20))
    {
        QImage picture(w, h, QImage::Format_RGB888);
        picture.fill(colour);
        const std::string path = folder.path().toStdString() + "/" + name;
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
        return path;
    }

    // Shows the window and waits for its first paint and the start of the run.
    void ShowAndStart(int w = 160, int h = 120)
    {
        window->resize(w, h);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->started != 0; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Run().Engine().runActive != 0; }, 5000));
    }

    void SendKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(window.get(), &press);
        EXPECT_TRUE(press.isAccepted());
    }

    // Hands every configuration dialog of key C that comes while `closer` runs, also one that
    // comes late, to `answer`.
    static void AnswerDialogs(QTimer& closer, std::function<void(TAutoCfg&)> answer)
    {
        QObject::connect(&closer, &QTimer::timeout, [answer = std::move(answer)] {
            if (auto* dialog = qobject_cast<TAutoCfg*>(QApplication::activeModalWidget()))
                answer(*dialog);
        });
        closer.start(10);
    }

    void MovePointerTo(QPoint p)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(window->mapToGlobal(p)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &move);
    }

    // How the window's messages go: recorded, unless a fixture shows them (and answers the boxes).
    platform::TMessageMode messageMode = platform::TMessageMode::Record;
    quoril_test::ScopedSettings settings;
    QTemporaryDir folder;
    std::unique_ptr<TQuoScr> window;
};

}  // namespace saver_test
