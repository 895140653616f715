// The saver's side of the audio panel: its keys, its place, closing around it, and the audio at
// the start and stop of a run.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QWindow>
#include <cstdlib>

#include "audio/aud_play.h"
#include "audio/audio_fakes.h"
#include "engine/random.h"
#include "saver/saver_fixture.h"
#include "widgets/bx_button.h"

namespace {

using namespace audio_test;

class SaverAudioTest : public saver_test::SaverFixture {
protected:
    void SetUp() override
    {
        SaverFixture::SetUp();
        window->audioDevices.makePlayer = [this] { return std::unique_ptr<TMediaPlayer>(new TFakePlayer(files)); };
        window->audioDevices.cdDrives = std::make_shared<TFakeCdDrives>();
        ASSERT_TRUE(music.isValid());
        for (const char* name : {"one.wav", "two.wav"}) {
            const QString path = music.path() + "/" + name;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            files.lengthsMs[path.toStdString()] = 65000;
        }
        Run().Config().audioDir = music.path().toStdString();
        Run().Config().opts.audioRandom = 0;
    }

    void TearDown() override
    {
        SaverFixture::TearDown();  // the panel goes with the window, before the files
    }

    TAudPlay& Panel() { return *window->AudioPanel(); }

    // The saver shown with its panel, counting the clicks of the panel's Random button (at
    // `random`, in the window's coordinates); `native` takes the window's own clicks.
    void ShowPanelCountingRandomClicks()
    {
        ShowAndStart(640, 400);
        SendKey(Qt::Key_M);
        QObject::connect(Panel().randomButton, &QAbstractButton::clicked, [this] { ++randomClicks; });
        random = Panel().randomButton->mapTo(window.get(), Panel().randomButton->rect().center());
        native = window->windowHandle();
        ASSERT_NE(native, nullptr);
    }
    std::string Playing() const { return files.current ? files.rendered.back() : std::string(); }

    QTemporaryDir music;
    TFakeFiles files;
    int randomClicks = 0;
    QPoint random;
    QWindow* native = nullptr;
};

TEST_F(SaverAudioTest, KeyMShowsThePanelAtTheBottomRightAndHidesIt)
{
    ShowAndStart(640, 400);
    ASSERT_EQ(window->AudioPanel(), nullptr);
    SendKey(Qt::Key_M);
    ASSERT_NE(window->AudioPanel(), nullptr);
    EXPECT_FALSE(Panel().isHidden());
    EXPECT_EQ(Panel().geometry(), QRect(window->width() - TAudPlay::kDesignWidth,
                                        window->height() - TAudPlay::kDesignHeight, TAudPlay::kDesignWidth,
                                        TAudPlay::kDesignHeight));
    EXPECT_EQ(Panel().playDir, music.path().toStdString());
    SendKey(Qt::Key_M);
    EXPECT_TRUE(Panel().isHidden());
    EXPECT_EQ(window->closeRequests, 0);

    // The panel keeps its corner when the window changes size.
    window->resize(window->width() - 40, window->height() - 100);
    EXPECT_EQ(Panel().pos(),
              QPoint(window->width() - TAudPlay::kDesignWidth, window->height() - TAudPlay::kDesignHeight));
}

// The M key hides the panel and measures the pointer from where it is then; the panel's own M
// button hides it and leaves the place the pointer is measured from, so that the next move over
// the panel's corner closes the saver.
TEST_F(SaverAudioTest, OnlyTheMKeyMeasuresThePointerAnewWhenItHidesThePanel)
{
    ShowAndStart(640, 400);
    const QPoint start = window->pointerOrigin;
    SendKey(Qt::Key_M);
    const QPoint overPanel = Panel().geometry().center();
    ASSERT_TRUE(std::abs(overPanel.x() - start.x()) > TQuoScr::kPointerThreshold ||
                std::abs(overPanel.y() - start.y()) > TQuoScr::kPointerThreshold);
    QCursor::setPos(window->mapToGlobal(overPanel));
    MovePointerTo(overPanel);
    SendKey(Qt::Key_M);
    EXPECT_EQ(window->pointerOrigin, overPanel);
    MovePointerTo(window->pointerOrigin + QPoint(TQuoScr::kPointerThreshold, -TQuoScr::kPointerThreshold));
    EXPECT_EQ(window->closeRequests, 0);

    SendKey(Qt::Key_M);
    const QPoint keptOrigin = window->pointerOrigin;
    const QPoint away = keptOrigin + QPoint(200, 0);
    QCursor::setPos(window->mapToGlobal(away));
    MovePointerTo(away);  // the shown panel keeps the saver open
    EXPECT_EQ(window->closeRequests, 0);
    Panel().hideButton->click();
    EXPECT_TRUE(Panel().isHidden());
    EXPECT_EQ(window->pointerOrigin, keptOrigin);
    MovePointerTo(away + QPoint(1, 0));
    EXPECT_EQ(window->closeRequests, 1);
}

TEST_F(SaverAudioTest, EnterHidesAShownPanelAndThenCloses)
{
    ShowAndStart(640, 400);
    SendKey(Qt::Key_M);
    SendKey(Qt::Key_Return);
    EXPECT_TRUE(Panel().isHidden());
    EXPECT_EQ(window->closeRequests, 0);
    SendKey(Qt::Key_Return);
    EXPECT_EQ(window->closeRequests, 1);
}

TEST_F(SaverAudioTest, ClickInsideTheShownPanelDoesNotClose)
{
    ShowAndStart(640, 400);
    SendKey(Qt::Key_M);
    const QPoint inside = Panel().geometry().topLeft() + QPoint(1, 1);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(window->closeRequests, 0);
    QTest::mouseClick(window.get(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(window->closeRequests, 1);
}

// A click on the shown panel while the window is away for a capture does what it does on the
// panel, and keeps the saver running; a click beside it ends the saver.
TEST_F(SaverAudioTest, AClickHeldWhileTheWindowIsAwayActsOnTheShownPanel)
{
    ShowAndStart(640, 400);
    SendKey(Qt::Key_Right, Qt::ControlModifier);
    ASSERT_EQ(Playing(), music.path().toStdString() + "/one.wav");
    const QPoint next = Panel().nextButton->mapTo(window.get(), Panel().nextButton->rect().center());
    window->HeldButton(Qt::LeftButton, true, next);
    window->HeldButton(Qt::LeftButton, false, next);
    EXPECT_EQ(Playing(), music.path().toStdString() + "/two.wav");
    EXPECT_EQ(window->closeRequests, 0);
    window->HeldButton(Qt::RightButton, true, Panel().geometry().topLeft() + QPoint(1, 1));
    window->HeldButton(Qt::RightButton, false, Panel().geometry().topLeft() + QPoint(1, 1));
    EXPECT_EQ(window->closeRequests, 0);
    window->HeldButton(Qt::LeftButton, true, QPoint(5, 5));
    EXPECT_EQ(window->closeRequests, 1);
}

// The window leaves for a capture between a click's press and its release: the press and the
// release come one from the window, the other from the hold, or both from the hold. The panel's
// button acts once, whichever side of the leave or the return each half falls on.
TEST_F(SaverAudioTest, AClickAcrossTheWindowsLeaveOrReturnActsOnceOnThePanel)
{
    struct TClickCase {
        bool pressHeld;
        bool releaseHeld;
    };
    ASSERT_NO_FATAL_FAILURE(ShowPanelCountingRandomClicks());
    for (const TClickCase c : {TClickCase{false, true}, TClickCase{true, false}, TClickCase{true, true},
                               TClickCase{false, false}}) {
        SCOPED_TRACE(::testing::Message() << "press held " << c.pressHeld << ", release held " << c.releaseHeld);
        randomClicks = 0;
        if (!c.pressHeld)
            QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, random);
        window->hide();  // away for a capture
        if (c.pressHeld)
            window->HeldButton(Qt::LeftButton, true, random);
        if (c.releaseHeld)
            window->HeldButton(Qt::LeftButton, false, random);
        window->show();  // back
        if (!c.releaseHeld)
            QTest::mouseRelease(native, Qt::LeftButton, Qt::NoModifier, random);
        // A release that comes once more acts no more.
        window->HeldButton(Qt::LeftButton, false, random);
        EXPECT_EQ(randomClicks, 1);
        EXPECT_EQ(window->closeRequests, 0);
    }
}

// A panel button held through the window's return and its next leave: the hold hands the input
// back with the button still down, and its release comes through the next capture's hold. The
// press comes from the window or from the hold; either way the button acts once.
TEST_F(SaverAudioTest, APanelButtonHeldThroughAReturnAndTheNextLeaveActsOnce)
{
    ASSERT_NO_FATAL_FAILURE(ShowPanelCountingRandomClicks());
    for (const bool pressHeld : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "press held " << pressHeld);
        randomClicks = 0;
        if (!pressHeld)
            QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, random);
        window->hide();
        if (pressHeld)
            window->HeldButton(Qt::LeftButton, true, random);
        window->show();
        window->HeldInputHandedBack(Qt::LeftButton);
        window->hide();  // the next capture, the button still down
        window->HeldButton(Qt::LeftButton, false, random);
        window->show();
        window->HeldInputHandedBack(Qt::NoButton);
        EXPECT_EQ(randomClicks, 1);
        EXPECT_FALSE(Panel().randomButton->isDown());
        EXPECT_EQ(window->closeRequests, 0);
    }
}

// A button held on the shown panel as M hides it: its release, from the window or from the hold
// of a capture, acts on nothing, and the button does not stay down. Shown again, the panel's
// buttons work as before.
TEST_F(SaverAudioTest, APanelButtonHeldAsThePanelHidesActsOnNothing)
{
    ASSERT_NO_FATAL_FAILURE(ShowPanelCountingRandomClicks());
    for (const bool releaseHeld : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "release held " << releaseHeld);
        randomClicks = 0;
        QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, random);
        ASSERT_TRUE(Panel().randomButton->isDown());
        SendKey(Qt::Key_M);
        ASSERT_TRUE(Panel().isHidden());
        // The pointer, still down, moves over the hidden button.
        QTest::mouseMove(native, random + QPoint(1, 0));
        if (releaseHeld) {
            window->hide();
            window->HeldButton(Qt::LeftButton, false, random);
            window->show();
        } else {
            QTest::mouseRelease(native, Qt::LeftButton, Qt::NoModifier, random);
        }
        EXPECT_EQ(randomClicks, 0);
        EXPECT_FALSE(Panel().randomButton->isDown());
        EXPECT_EQ(window->closeRequests, 0);
        SendKey(Qt::Key_M);
        ASSERT_FALSE(Panel().isHidden());
    }
    randomClicks = 0;
    QTest::mouseClick(native, Qt::LeftButton, Qt::NoModifier, random);
    EXPECT_EQ(randomClicks, 1);
}

// A press on the shown panel while the window is away whose release never comes: once the panel is
// hidden, a click where its button was ends the saver, at a capture as with the window shown.
TEST_F(SaverAudioTest, AClickWhereTheHiddenPanelWasEndsTheSaver)
{
    ASSERT_NO_FATAL_FAILURE(ShowPanelCountingRandomClicks());
    window->hide();
    window->HeldButton(Qt::LeftButton, true, random);
    window->show();
    SendKey(Qt::Key_M);
    ASSERT_TRUE(Panel().isHidden());
    window->hide();
    window->HeldButton(Qt::LeftButton, false, random);
    window->HeldButton(Qt::LeftButton, true, random);
    window->HeldButton(Qt::LeftButton, false, random);
    EXPECT_EQ(randomClicks, 0);
    EXPECT_EQ(window->closeRequests, 1);
}

TEST_F(SaverAudioTest, CtrlArrowsMakeThePanelAndStepThroughTheFolder)
{
    ShowAndStart(640, 400);
    SendKey(Qt::Key_Right, Qt::ControlModifier);
    ASSERT_NE(window->AudioPanel(), nullptr);
    EXPECT_FALSE(Panel().isHidden());
    EXPECT_EQ(Panel().mode, 'P');
    EXPECT_EQ(Playing(), music.path().toStdString() + "/one.wav");
    Panel().QueryPlayState();
    EXPECT_EQ(Panel().playState, 'r');

    SendKey(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Playing(), music.path().toStdString() + "/two.wav");
    SendKey(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(Playing(), music.path().toStdString() + "/one.wav");
    SendKey(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(Panel().keyPaused);
    EXPECT_EQ(window->closeRequests, 0);
}

TEST_F(SaverAudioTest, RunWithAudioPlaysTheFolderAndPausesWithTheAnimation)
{
    TRunConfig& cfg = Run().Config();
    cfg.opts.playAudio = 1;
    cfg.opts.audioSource = 'P';
    cfg.opts.showPlayer = 0;
    cfg.opts.audioLoop = 1;
    MakePicture("p.bmp", 64, 48);
    cfg.galleryPaths = {folder.path().toStdString() + "/p.bmp"};
    ShowAndStart(640, 400);
    ASSERT_NE(window->AudioPanel(), nullptr);
    EXPECT_TRUE(Panel().isHidden());
    EXPECT_TRUE(Panel().saverMode);
    EXPECT_TRUE(Panel().loop);
    Panel().QueryPlayState();
    EXPECT_EQ(Panel().playState, 'r');

    SendKey(Qt::Key_Space);
    EXPECT_FALSE(Run().FrameTimerActive());
    EXPECT_TRUE(Panel().keyPaused);
    SendKey(Qt::Key_Space);
    EXPECT_TRUE(Run().FrameTimerActive());
    Panel().QueryPlayState();
    EXPECT_EQ(Panel().playState, 'r');
    EXPECT_FALSE(Panel().keyPaused);

    Run().ToggleRun();  // the run stops, and the audio with it
    Panel().QueryPlayState();
    EXPECT_EQ(Panel().playState, 'p');
    EXPECT_TRUE(Run().Engine().ctx->messages.Take().empty());
}

// The panel's shuffle runs on the window's thread while the run draws on its own: the panel
// draws from a generator of its own, and the run's draws go on as if there were no panel.
TEST_F(SaverAudioTest, ThePanelsShuffleLeavesTheRunsDrawsAlone)
{
    Run().Config().opts.audioRandom = 1;
    ShowAndStart(640, 400);
    SendKey(Qt::Key_M);
    const TRandom before = Run().Engine().ctx->random;
    Panel().StartPlayDir();
    for (int i = 0; i < 5; ++i)
        Panel().NextTrack();
    EXPECT_EQ(Panel().mode, 'P');
    TRandom untouched = before;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Run().Engine().ctx->random(1 << 20), untouched(1 << 20)) << i;
}

// The panel steps through its folder on the window's thread while the run draws its frames on
// its own thread, and the ending takes both down (the sanitizer builds watch what they share).
TEST_F(SaverAudioTest, ThePanelPlaysBesideARunOnItsOwnThread)
{
    Run().Config().opts.audioRandom = 1;
    Run().Config().galleryPaths = {MakePicture("p.bmp", 64, 48)};
    Run().Config().galleryCount = 1;
    window->RunOnOwnThread();
    window->resize(320, 200);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->armed != 0; }, 5000));
    SendKey(Qt::Key_Right, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->AudioPanel() && !Playing().empty(); }, 10000));
    const int64_t framesBefore = window->presentedPixels;
    for (int i = 0; i < 40 || window->presentedPixels == framesBefore; ++i) {
        Panel().NextTrack();
        Panel().ToggleRandom();
        QTest::qWait(5);
        ASSERT_LT(i, 4000) << "the run draws no frame";
    }
    EXPECT_FALSE(Playing().empty());
    EXPECT_TRUE(window->EndRun(10000));
}

TEST_F(SaverAudioTest, RunWithShowPlayerShowsThePanel)
{
    TRunConfig& cfg = Run().Config();
    cfg.opts.playAudio = 1;
    cfg.opts.showPlayer = 1;
    ShowAndStart(640, 400);
    ASSERT_NE(window->AudioPanel(), nullptr);
    EXPECT_FALSE(Panel().isHidden());
}

TEST_F(SaverAudioTest, PreviewNeverMakesThePanel)
{
    window.reset();
    TQuoScr preview('P', 0);
    preview.Run().Config().opts.playAudio = 1;
    preview.Run().ToggleRun();
    EXPECT_EQ(preview.AudioPanel(), nullptr);
    preview.Run().ToggleRun();
}

}  // namespace
