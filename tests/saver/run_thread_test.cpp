// The run on a thread of its own: the window shows its frames and takes keys while a step runs,
// and a closing key ends the saver without waiting for the step.
#include <QBackingStore>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "audio/aud_play.h"
#include "audio/audio_fakes.h"
#include "config/auto_cfg.h"
#include "widgets/bx_button.h"
#include "engine/dib.h"
#include "platform/parallel_rows.h"
#include "saver/present.h"
#include "saver_fixture.h"

namespace {

using audio_test::TFakeCdDrives;
using audio_test::TFakeFiles;
using audio_test::TFakePlayer;
using saver_test::SaverFixture;

class RunThreadTest : public SaverFixture {
protected:
    void SetUp() override
    {
        SaverFixture::SetUp();
        Run().Config().galleryPaths = {MakePicture("still.bmp", 160, 120)};
        Run().Config().galleryCount = 1;
    }

    void ShowOnOwnThread()
    {
        window->RunOnOwnThread();
        window->resize(160, 120);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->armed != 0; }, 5000));
    }

    // Whether the frame timer runs, looked at on the run's thread behind the work queued there now.
    bool TimerAfterQueuedWork()
    {
        auto active = std::make_shared<std::atomic<int>>(-1);
        Run().Post([this, active] { *active = Run().FrameTimerActive() ? 1 : 0; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return *active >= 0; }, 10000));
        return *active == 1;
    }

    // The desktop as the picture source, read by a grab that presses C at its first read and gives
    // the screen only once the dialog has come up (`dialogSeen`); every read gives a screen of the
    // colour `screen` answers.
    void ReadScreenPressingCFirst(std::atomic<int>& grabs, std::shared_future<void> dialogSeen,
                                  std::function<QColor()> screen)
    {
        TRunConfig& cfg = Run().Config();
        cfg.galleryPaths.clear();
        cfg.galleryCount = 0;
        Run().SetDesktopGrabber([this, &grabs, dialogSeen, screen = std::move(screen)] {
            if (++grabs == 1) {
                QMetaObject::invokeMethod(window.get(), [this] { SendKey(Qt::Key_C); }, Qt::QueuedConnection);
                dialogSeen.wait_for(std::chrono::seconds(20));
            }
            QImage image(160, 120, QImage::Format_RGB32);
            image.fill(screen());
            return image;
        }, true);
    }
};

TEST_F(RunThreadTest, FramesArriveFromTheRunAndTheRunEnds)
{
    ShowOnOwnThread();
    const int64_t first = window->presentedPixels;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->presentedPixels > first + 160 * 120; }, 10000));
    EXPECT_TRUE(window->EndRun(10000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(Run().HasOwnThread());
}

// The timer is looked at on the run's thread, behind the key's work: seen from the window's
// thread it also stops for a moment whenever the next action restarts it.
TEST_F(RunThreadTest, SpaceReachesTheRunOnItsThread)
{
    ShowOnOwnThread();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run().FramesOn(); }, 5000));
    SendKey(Qt::Key_Space);
    EXPECT_FALSE(TimerAfterQueuedWork());
    SendKey(Qt::Key_Space);
    EXPECT_TRUE(TimerAfterQueuedWork());
    EXPECT_TRUE(window->EndRun(10000));
}

// A new picture turns the frames off until its first action starts them again, and a desktop
// capture makes that step long: Space pressed in the middle of it pauses the run the step leaves,
// and the next press resumes it. No press does nothing.
TEST_F(RunThreadTest, SpaceDuringANewPictureStepPausesTheRunItLeaves)
{
    TRunConfig& cfg = Run().Config();
    cfg.galleryPaths.clear();
    cfg.galleryCount = 0;
    std::promise<void> letGo;
    const std::shared_future<void> released = letGo.get_future().share();
    std::atomic<bool> reading{false};
    QImage desktop(160, 120, QImage::Format_RGB32);
    desktop.fill(Qt::darkCyan);
    Run().SetDesktopGrabber([&] {
        reading = true;
        released.wait_for(std::chrono::seconds(20));
        return desktop;
    }, true);
    ShowOnOwnThread();
    const bool inStep = QTest::qWaitFor([&] { return reading.load(); }, 20000);
    EXPECT_FALSE(Run().FramesOn());
    SendKey(Qt::Key_Space);
    letGo.set_value();
    ASSERT_TRUE(inStep);
    EXPECT_FALSE(TimerAfterQueuedWork());
    EXPECT_FALSE(Run().FramesOn());
    EXPECT_EQ(Run().Engine().timerRunning, 0);
    EXPECT_EQ(Run().Engine().runActive, 1);
    SendKey(Qt::Key_Space);
    EXPECT_TRUE(TimerAfterQueuedWork());
    EXPECT_EQ(window->closeRequests, 0);
    EXPECT_TRUE(window->EndRun(10000));
}

// Desktop reads that wait at the gate until the test lets them through, counted.
class TGatedReads {
public:
    QImage Read()
    {
        std::unique_lock guard(lock_);
        ++reads_;
        changed_.notify_all();
        changed_.wait_for(guard, std::chrono::seconds(20), [this] { return reads_ <= allowed_; });
        QImage desktop(160, 120, QImage::Format_RGB32);
        desktop.fill(Qt::darkCyan);
        return desktop;
    }
    // Lets the reads through up to the count-th in all.
    void Allow(int count)
    {
        const std::lock_guard guard(lock_);
        allowed_ = count;
        changed_.notify_all();
    }
    // Waits on the window's thread: the read asks the window to leave first.
    bool WaitFor(int count)
    {
        return QTest::qWaitFor([&] { return Reads() >= count; }, 20000);
    }
    int Reads()
    {
        const std::lock_guard guard(lock_);
        return reads_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int reads_ = 0;
    int allowed_ = 0;
};

// How a key held down comes: as the X server repeats it (presses alone, or a release and a press
// at one moment), or as Qt's key events that say they repeat.
enum class TRepeatStyle { PressesAlone, ReleaseAndPress, QtEvents };

class HeldKeyTest : public RunThreadTest, public ::testing::WithParamInterface<TRepeatStyle> {
protected:
    static constexpr uint32_t kRightKeycode = 114;
    static constexpr uint32_t kRepeatMs = 33;

    void PressRight(bool repeat)
    {
        time_ += repeat ? kRepeatMs : 100;
        if (GetParam() == TRepeatStyle::QtEvents) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
            QApplication::sendEvent(window.get(), &press);
            return;
        }
        if (repeat && GetParam() == TRepeatStyle::ReleaseAndPress)
            window->RawKeyReleased(kRightKeycode, time_);
        window->RawKeyPressed(kRightKeycode, 0, time_);
    }
    void LetGoOfRight()
    {
        time_ += 10;
        if (GetParam() != TRepeatStyle::QtEvents)
            window->RawKeyReleased(kRightKeycode, time_);
    }
    void HoldRight(int repeats)
    {
        for (int i = 0; i < repeats; ++i)
            PressRight(true);
    }

    uint32_t time_ = 1000;
};

// A key held down repeats far faster than a new picture comes: its repeats while its press waits
// for the run are part of that press, so that once it is let go at most the step in hand and one
// more run. Presses of their own all count, however quick.
TEST_P(HeldKeyTest, StepsAsTheRunStepsAndStopsWhenLetGo)
{
    window->SetKeyboardMap(platform::TKeyboardMap::FromLayouts("us"));
    TRunConfig& cfg = Run().Config();
    cfg.galleryPaths.clear();
    cfg.galleryCount = 0;
    TGatedReads desktop;
    Run().SetDesktopGrabber([&desktop] { return desktop.Read(); }, true);
    ShowOnOwnThread();
    ASSERT_TRUE(desktop.WaitFor(1));  // the first picture holds the run

    PressRight(false);
    HoldRight(20);  // all while the press waits: one step
    desktop.Allow(2);
    ASSERT_TRUE(desktop.WaitFor(2));  // that step reads a picture of its own
    HoldRight(20);  // the step is in hand: one more
    LetGoOfRight();
    desktop.Allow(100);
    TimerAfterQueuedWork();  // everything handed to the run before is done
    EXPECT_EQ(desktop.Reads(), 3);

    // Two presses of their own, the second while the first one's step reads: two steps.
    desktop.Allow(3);
    PressRight(false);
    LetGoOfRight();
    ASSERT_TRUE(desktop.WaitFor(4));
    PressRight(false);
    LetGoOfRight();
    desktop.Allow(100);
    TimerAfterQueuedWork();
    EXPECT_EQ(desktop.Reads(), 5);
    EXPECT_EQ(window->closeRequests, 0);
    EXPECT_TRUE(window->EndRun(10000));
}

INSTANTIATE_TEST_SUITE_P(Styles, HeldKeyTest,
                         ::testing::Values(TRepeatStyle::PressesAlone, TRepeatStyle::ReleaseAndPress,
                                           TRepeatStyle::QtEvents),
                         [](const auto& info) {
                             switch (info.param) {
                             case TRepeatStyle::PressesAlone: return std::string("PressesAlone");
                             case TRepeatStyle::ReleaseAndPress: return std::string("ReleaseAndPress");
                             case TRepeatStyle::QtEvents: return std::string("QtEvents");
                             }
                             return std::string();
                         });

// A step that would take seconds, made of many short row loops as the slow tools' stamps are:
// Escape hides the window at once and the run ends at the next loop, long before the step would.
TEST_F(RunThreadTest, EscapeDuringASlowStepEndsWellBeforeTheStep)
{
    constexpr int kLoops = 600;
    constexpr auto kRowTime = std::chrono::milliseconds(10);  // a loop takes about this long
    std::atomic<bool> inStep{false};
    std::atomic<int> loopsRun{0};
    Run().SetStepHook([&] {
        inStep = true;
        for (int i = 0; i < kLoops; ++i) {
            platform::ParallelRows(0, 4, [&](int32_t, int32_t) { std::this_thread::sleep_for(kRowTime); }, 1);
            if (!platform::RowStopRequested())
                ++loopsRun;
        }
    });
    ShowOnOwnThread();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inStep.load(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loopsRun > 0; }, 10000));  // Escape comes in the middle of the step

    QElapsedTimer ending;
    ending.start();
    SendKey(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->closeRequests, 1);
    EXPECT_TRUE(window->EndRun(30000));
    // The whole step would have taken kLoops x 10 ms = 6 s.
    EXPECT_LT(ending.elapsed(), 3000);
    EXPECT_LT(loopsRun.load(), kLoops);
}

// A step that runs until the test lets it go (or a long time has passed).
class HeldStep {
public:
    void operator()()
    {
        if (!active)
            return;
        inStep = true;
        QElapsedTimer waited;
        waited.start();
        while (!released && waited.elapsed() < kLongestMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inStep = false;
    }
    static constexpr int kLongestMs = 20000;
    std::atomic<bool> active{true};
    std::atomic<bool> inStep{false};
    std::atomic<bool> released{false};
};

// Keys that show something answer while a step still runs: the configuration dialog comes up over
// it, and the run takes what the dialog edited once the step is over.
TEST_F(RunThreadTest, KeyCShowsTheDialogWhileAStepRuns)
{
    auto step = std::make_shared<HeldStep>();
    Run().SetStepHook([step] { (*step)(); });
    ShowOnOwnThread();
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->inStep.load(); }, 10000));

    bool shownDuringStep = false;
    bool heldWhileShown = false;
    int dialogs = 0;
    QTimer closer;
    AnswerDialogs(closer, [&](TAutoCfg& dialog) {
        ++dialogs;
        shownDuringStep = step->inStep && !step->released;
        heldWhileShown = Run().FramesHeld();
        dialog.Config()->audioDir = "/edited/in/the/dialog";
        dialog.CloseCancel();
    });
    SendKey(Qt::Key_C);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs > 0; }, 3000));
    step->released = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Run().FramesHeld(); }, 10000));
    closer.stop();

    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(shownDuringStep);
    EXPECT_TRUE(heldWhileShown);
    bool adopted = false;
    Run().Post([&] { adopted = Run().Config().audioDir == "/edited/in/the/dialog"; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return adopted; }, 10000));
    EXPECT_TRUE(window->EndRun(10000));
}

// A key held down as key C's dialog opens, let go while the dialog has the keyboard: the saver never
// sees the release, and yet a press after the dialog is a press of its own. Two presses, two steps,
// while the first still waits for the run.
TEST_F(RunThreadTest, AKeyLetGoInKeyCsDialogIsNotHeldAfterIt)
{
    constexpr uint32_t kRightKeycode = 114;
    window->SetKeyboardMap(platform::TKeyboardMap::FromLayouts("us"));
    // No picture comes but the keys' (a revert counts as one too).
    Run().Config().opts.actionsPerImage = 1000;
    Run().Config().opts.actionsPerRevert = 1000;
    auto step = std::make_shared<HeldStep>();
    step->active = false;
    Run().SetStepHook([step] { (*step)(); });
    ShowOnOwnThread();
    const auto pictures = [this] {
        auto counted = std::make_shared<std::atomic<int>>(-1);
        Run().Post([this, counted] { *counted = Run().Engine().canvas->Geom().pictureCounter; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return *counted >= 0; }, 10000));
        return counted->load();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run().FramesOn(); }, 10000));  // the first picture is in
    const int before = pictures();
    step->active = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->inStep.load(); }, 10000));

    window->RawKeyPressed(kRightKeycode, 0, 1000);
    window->RawKeyPressed(kRightKeycode, 0, 1600);  // held: part of the press
    QTimer closer;
    AnswerDialogs(closer, [](TAutoCfg& dialog) { dialog.CloseCancel(); });
    SendKey(Qt::Key_C);  // Right is let go in the dialog
    closer.stop();
    window->RawKeyPressed(kRightKeycode, 0, 3000);
    window->RawKeyReleased(kRightKeycode, 3050);
    step->active = false;
    step->released = true;
    EXPECT_EQ(pictures() - before, 2);
    EXPECT_EQ(window->closeRequests, 0);
    EXPECT_TRUE(window->EndRun(10000));
}

// Save in the dialog over the saver: the run's next action draws from what was saved, and the file
// the saver reads next time is the one saved (the dialog works on an engine of its own).
TEST_F(RunThreadTest, SaveInKeyCsDialogReachesTheRunsNextAction)
{
    const auto weighedCodes = [](const TQuoEngine& engine) {
        std::set<int32_t> codes;
        for (int i = 0; i < engine.codeCount; ++i)
            if (engine.weights[size_t(i)] > 0)
                codes.insert(engine.codes[size_t(i)]);
        return codes;
    };
    const auto enablingOnly = [&](std::set<int32_t> enabled) {
        TRunConfig record = Run().ConfigCopy();
        record.actionEntries.clear();
        for (int i = 0; i < Run().Engine().codeCount; ++i) {
            const int32_t code = Run().Engine().codes[size_t(i)];
            record.actionEntries.push_back(MakeWeightEntry(code, enabled.count(code) ? 1 : 0, 1));
        }
        return record;
    };
    TRunConfig& cfg = Run().Config();
    cfg.actionEntries = enablingOnly({2606}).actionEntries;
    ComputeWeights(cfg);
    ShowOnOwnThread();
    ASSERT_EQ(weighedCodes(Run().Engine()), (std::set<int32_t>{2606}));

    const std::string saved = folder.path().toStdString() + "/drop-and-wave.quo";
    const TRunConfig dropAndWave = enablingOnly({2020, 2040});
    int dialogs = 0;
    QTimer closer;
    AnswerDialogs(closer, [&](TAutoCfg& dialog) {
        ++dialogs;
        dialog.LoadControls(dropAndWave);  // as Load does with the file it read
        dialog.cfgFilePath = saved;
        dialog.SaveAndClose();
    });
    SendKey(Qt::Key_C);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs > 0 && !Run().FramesHeld(); }, 10000));
    closer.stop();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(saved)));

    std::set<int32_t> weighed;
    std::set<int32_t> drawn;
    std::string cfgPath;
    std::atomic<bool> looked{false};
    Run().Post([&] {
        weighed = weighedCodes(Run().Engine());
        for (int draw = 0; draw < 50; ++draw)
            drawn.insert(Run().DrawWeightedCode());
        cfgPath = Run().Engine().cfgPath;
        looked = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked.load(); }, 10000));
    EXPECT_EQ(weighed, (std::set<int32_t>{2020, 2040}));
    EXPECT_EQ(drawn, (std::set<int32_t>{2020, 2040}));
    EXPECT_EQ(cfgPath, saved);
    EXPECT_TRUE(window->EndRun(10000));
}

// The audio panel, once made, shows and hides at once with M and Enter whatever the run does.
TEST_F(RunThreadTest, AudioPanelKeysAnswerWhileAStepRuns)
{
    TFakeFiles files;
    window->audioDevices.makePlayer = [&files] { return std::unique_ptr<TMediaPlayer>(new TFakePlayer(files)); };
    window->audioDevices.cdDrives = std::make_shared<TFakeCdDrives>();
    auto step = std::make_shared<HeldStep>();
    step->active = false;
    Run().SetStepHook([step] { (*step)(); });
    ShowOnOwnThread();
    SendKey(Qt::Key_M);  // the first time the panel is made with the run's state
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->AudioPanel() && window->AudioPanel()->isVisible(); }, 10000));
    step->active = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->inStep.load(); }, 10000));

    SendKey(Qt::Key_M);
    EXPECT_FALSE(window->AudioPanel()->isVisible());
    SendKey(Qt::Key_M);
    EXPECT_TRUE(window->AudioPanel()->isVisible());
    SendKey(Qt::Key_Return);
    EXPECT_FALSE(window->AudioPanel()->isVisible());
    EXPECT_TRUE(step->inStep && !step->released);
    EXPECT_EQ(window->closeRequests, 0);
    step->released = true;
    EXPECT_TRUE(window->EndRun(10000));
    window.reset();  // its panel's player reads the fake files
}

// The first key that needs the audio panel makes it and shows it at once, whatever step the run
// is in.
struct TPanelKey {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
};

class FirstAudioKey : public RunThreadTest, public ::testing::WithParamInterface<TPanelKey> {};

TEST_P(FirstAudioKey, MakesAndShowsThePanelWhileAStepRuns)
{
    TFakeFiles files;
    window->audioDevices.makePlayer = [&files] { return std::unique_ptr<TMediaPlayer>(new TFakePlayer(files)); };
    window->audioDevices.cdDrives = std::make_shared<TFakeCdDrives>();
    auto step = std::make_shared<HeldStep>();
    Run().SetStepHook([step] { (*step)(); });
    ShowOnOwnThread();
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->inStep.load(); }, 10000));

    SendKey(GetParam().key, GetParam().modifiers);
    ASSERT_NE(window->AudioPanel(), nullptr);
    EXPECT_TRUE(window->AudioPanel()->isVisible());
    EXPECT_TRUE(step->inStep && !step->released);
    step->released = true;
    EXPECT_TRUE(window->EndRun(10000));
    window.reset();  // its panel's player reads the fake files
}

INSTANTIATE_TEST_SUITE_P(Keys, FirstAudioKey,
                         ::testing::Values(TPanelKey{"M", Qt::Key_M, Qt::NoModifier},
                                           TPanelKey{"CtrlRight", Qt::Key_Right, Qt::ControlModifier},
                                           TPanelKey{"CtrlLeft", Qt::Key_Left, Qt::ControlModifier},
                                           TPanelKey{"CtrlDown", Qt::Key_Down, Qt::ControlModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ways the shown audio panel leaves: the keys M and Enter, and its own M button.
enum class THiding { KeyM, Enter, OwnButton };

// The area the audio panel leaves shows the frame under it again at once, while the run is in the
// middle of a step and paints nothing: the window has it.
class PanelLeaving : public RunThreadTest, public ::testing::WithParamInterface<THiding> {
protected:
    void SetUp() override
    {
        RunThreadTest::SetUp();
        Run().Config().galleryPaths = {MakePicture("still.bmp", 640, 400)};
        window->audioDevices.makePlayer = [this] { return std::unique_ptr<TMediaPlayer>(new TFakePlayer(files)); };
        window->audioDevices.cdDrives = std::make_shared<TFakeCdDrives>();
    }

    void TearDown() override
    {
        window.reset();  // its panel's player reads the fake files
        RunThreadTest::TearDown();
    }

    // Whether the window's backing store shows the run's last frame everywhere inside `area`. Only
    // while the run waits in a step: it writes nothing then.
    bool ShowsFrame(const QRect& area) const
    {
        const TDib* frame = window->Run().ShownFrame();
        if (!frame)
            return false;
        QImage want;
        CopyForPresent(*frame, window->width(), window->height(), want);
        const QImage& store = *static_cast<const QImage*>(window->backingStore()->paintDevice());
        const QRect inside = area & window->rect() & want.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if ((store.pixel(x, y) & 0xFFFFFFu) != (want.pixel(x, y) & 0xFFFFFFu))
                    return false;
        return !inside.isEmpty();
    }

    TFakeFiles files;
};

TEST_P(PanelLeaving, ShowsTheFrameUnderItWhileAStepRuns)
{
    auto step = std::make_shared<HeldStep>();
    Run().SetStepHook([step] { (*step)(); });
    window->RunOnOwnThread();
    SendKey(Qt::Key_M);  // before the run starts, which shows the panel with the window
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->AudioPanel() != nullptr; }, 10000));
    window->resize(640, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->inStep.load(); }, 10000));
    ASSERT_EQ(window->backingStore()->paintDevice()->devType(), QInternal::Image);
    TAudPlay& panel = *window->AudioPanel();
    const QRect area = panel.geometry();
    // The run has shown its frame beside the panel, and the panel lies over it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsFrame(QRect(0, 0, 64, 64)) && !ShowsFrame(area); }, 10000));

    switch (GetParam()) {
    case THiding::KeyM:
        SendKey(Qt::Key_M);
        break;
    case THiding::Enter:
        SendKey(Qt::Key_Return);
        break;
    case THiding::OwnButton:
        QTest::mouseClick(panel.hideButton, Qt::LeftButton);
        break;
    }
    EXPECT_TRUE(panel.isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsFrame(area); }, 5000));
    EXPECT_TRUE(step->inStep && !step->released);
    EXPECT_EQ(window->closeRequests, 0);

    // Shown again over the frame the window holds, and hidden once more.
    SendKey(Qt::Key_M);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ShowsFrame(area); }, 5000));
    SendKey(Qt::Key_M);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsFrame(area); }, 5000));
    EXPECT_TRUE(step->inStep && !step->released);
    step->released = true;
    EXPECT_TRUE(window->EndRun(10000));
}

INSTANTIATE_TEST_SUITE_P(Ways, PanelLeaving, ::testing::Values(THiding::KeyM, THiding::Enter, THiding::OwnButton),
                         [](const auto& info) {
                             switch (info.param) {
                             case THiding::KeyM:
                                 return std::string("KeyM");
                             case THiding::Enter:
                                 return std::string("Enter");
                             case THiding::OwnButton:
                                 return std::string("OwnButton");
                             }
                             return std::string();
                         });

// The window leaves the screen for a desktop capture on its own event loop: a loop that is told to
// end while the window is away ends at once, as the saver's main loop does for a signal, instead
// of after the wait for the window to be gone.
TEST_F(RunThreadTest, TheEventLoopEndsWhileTheWindowIsAwayForACapture)
{
    TRunConfig& cfg = Run().Config();
    cfg.galleryPaths.clear();
    cfg.galleryCount = 0;
    std::atomic<int> grabs{0};
    QImage desktop(160, 120, QImage::Format_RGB32);
    desktop.fill(Qt::darkCyan);
    Run().SetDesktopGrabber([&] {
        ++grabs;
        return desktop;
    }, true);
    window->RunOnOwnThread();
    window->resize(160, 120);
    window->show();

    QEventLoop loop;
    QElapsedTimer sinceAway;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Once armed, the window leaves the screen only for the capture.
        if (!sinceAway.isValid() && window->armed && !window->isVisible()) {
            sinceAway.start();
            loop.exit(0);
        }
    });
    watch.start(1);
    QTimer::singleShot(20000, &loop, [&] { loop.exit(1); });
    ASSERT_EQ(loop.exec(), 0);
    const qint64 afterExit = sinceAway.elapsed();
    watch.stop();
    EXPECT_LT(afterExit, TQuoScr::kCaptureHideMs);
    EXPECT_EQ(grabs.load(), 0);
    // The capture then completes as before: the window comes back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grabs.load() == 1 && window->isVisible(); }, 10000));
    EXPECT_TRUE(window->EndRun(10000));
}

// A capture the run asks for while the configuration dialog is open waits until the dialog is
// closed: the screen read would show the dialog, and the saver would take the keyboard from it
// (an Escape meant for the dialog ended the saver). Then the window leaves as for any capture.
TEST_F(RunThreadTest, ACaptureWaitsForTheConfigurationDialogToClose)
{
    ShowOnOwnThread();
    constexpr int kWatchMs = TQuoScr::kCaptureHideMs + 300;
    std::future<bool> capture;  // the run's side of a capture, asked for from another thread
    QElapsedTimer sinceHeld;
    bool stayedWhileOpen = false;
    bool waitedWhileOpen = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TAutoCfg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!capture.valid()) {
            capture = std::async(std::launch::async, [&] { return window->LeaveScreenForCapture(); });
            return;
        }
        // However late the asking thread comes, the window is watched from the moment the
        // request reached it.
        if (!sinceHeld.isValid() && window->CaptureWaitsForDialog())
            sinceHeld.start();
        if (!sinceHeld.isValid() || sinceHeld.elapsed() < kWatchMs)
            return;
        stayedWhileOpen = window->isVisible();
        waitedWhileOpen = capture.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        closer.stop();
        dialog->CloseCancel();
    });
    closer.start(10);
    SendKey(Qt::Key_C);
    ASSERT_TRUE(capture.valid());
    EXPECT_TRUE(stayedWhileOpen);
    EXPECT_TRUE(waitedWhileOpen);
    EXPECT_FALSE(window->isVisible());  // away for the capture once the dialog is gone
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                10000));
    EXPECT_TRUE(capture.get());
    window->ReturnAfterCapture();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->EndRun(10000));
}

// Key C pressed while the window is away for a capture opens the dialog over the uncovered
// desktop, where the screen read may take it in: the desktop picture never shows the dialog. The
// window comes back under the dialog, and once the dialog has closed it leaves again and the
// screen is read anew.
TEST_F(RunThreadTest, TheDesktopPictureIsReadAgainWhenTheDialogCameUpDuringTheCapture)
{
    std::atomic<int> grabs{0};
    std::atomic<int> readsShowingTheDialog{0};
    std::atomic<bool> dialogOnScreen{false};
    std::promise<void> dialogCameUp;
    ReadScreenPressingCFirst(grabs, dialogCameUp.get_future().share(), [&] {
        const bool showsDialog = dialogOnScreen.load();
        readsShowingTheDialog += showsDialog ? 1 : 0;
        return QColor(showsDialog ? Qt::gray : Qt::darkCyan);
    });

    QTimer closer;
    bool dialogUp = false;
    bool backUnderTheDialog = false;
    AnswerDialogs(closer, [&](TAutoCfg& dialog) {
        if (!dialogUp) {
            dialogUp = true;
            dialogOnScreen = true;
            dialogCameUp.set_value();
            return;
        }
        if (!window->isVisible())
            return;  // the read under the dialog is still under way
        backUnderTheDialog = true;
        closer.stop();
        dialogOnScreen = false;
        dialog.CloseCancel();
    });
    window->RunOnOwnThread();
    window->resize(160, 120);
    window->show();
    const bool readAgain = QTest::qWaitFor([&] { return grabs.load() == 2 && window->isVisible(); }, 20000);
    if (!dialogUp)
        dialogCameUp.set_value();  // no read may wait for a dialog that never came
    ASSERT_TRUE(dialogUp);
    EXPECT_TRUE(backUnderTheDialog);
    EXPECT_TRUE(readAgain);
    EXPECT_EQ(readsShowingTheDialog.load(), 1);
    ASSERT_TRUE(window->EndRun(10000));
    EXPECT_EQ(grabs.load(), 2);
    const TDib* picture = Run().Engine().canvas->source.get();
    ASSERT_NE(picture, nullptr);
    const QColor desktop(Qt::darkCyan);
    EXPECT_EQ(picture->Row(60)[80 * 3 + 0], desktop.blue());
    EXPECT_EQ(picture->Row(60)[80 * 3 + 1], desktop.green());
    EXPECT_EQ(picture->Row(60)[80 * 3 + 2], desktop.red());
}

// The saver ends while the second read of a capture waits for key C's dialog to close: the run
// learns it as the wait ends and reads the screen no more, so it ends at once instead of after a
// read of the whole screen and the storing of its picture. A signal begins the ending while the
// dialog is still open (its loop then ends, and the program waits for the run); a closing path
// may also end the run from inside the dialog's loop.
enum class TEnding { SignalThenDialogCloses, EndRunInDialog };

class EndWhileTheReadWaits : public RunThreadTest, public ::testing::WithParamInterface<TEnding> {};

TEST_P(EndWhileTheReadWaits, ReadsNothingMore)
{
    std::atomic<int> grabs{0};
    std::promise<void> dialogCameUp;
    ReadScreenPressingCFirst(grabs, dialogCameUp.get_future().share(), [] { return QColor(Qt::gray); });

    QTimer closer;
    bool dialogUp = false;
    bool signalled = false;
    std::optional<bool> ended;
    AnswerDialogs(closer, [&](TAutoCfg& dialog) {
        if (!dialogUp) {
            dialogUp = true;
            dialogCameUp.set_value();
            return;
        }
        if (!window->CaptureWaitsForDialog())
            return;
        closer.stop();
        if (GetParam() == TEnding::SignalThenDialogCloses) {
            window->BeginEnding();
            dialog.CloseCancel();
            signalled = true;
        } else {
            ended = window->EndRun(10000);
            dialog.CloseCancel();
        }
    });
    window->RunOnOwnThread();
    window->resize(160, 120);
    window->show();
    if (GetParam() == TEnding::SignalThenDialogCloses) {
        const bool closed =
            QTest::qWaitFor([&] { return signalled && QApplication::activeModalWidget() == nullptr; }, 20000);
        // The dialog gone, the window does not leave for the read that waited for it.
        EXPECT_TRUE(closed);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->CaptureWaitsForDialog());
        if (closed)
            ended = window->EndRun(10000);
    }
    const bool done = QTest::qWaitFor([&] { return ended.has_value(); }, 20000);
    if (!dialogUp)
        dialogCameUp.set_value();  // no read may wait for a dialog that never came
    ASSERT_TRUE(done);
    EXPECT_TRUE(*ended);
    EXPECT_FALSE(Run().HasOwnThread());
    EXPECT_EQ(grabs.load(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->HoldsInput());
}

INSTANTIATE_TEST_SUITE_P(Ways, EndWhileTheReadWaits,
                         ::testing::Values(TEnding::SignalThenDialogCloses, TEnding::EndRunInDialog),
                         [](const auto& info) {
                             return std::string(info.param == TEnding::SignalThenDialogCloses ? "SignalThenDialogCloses"
                                                                                               : "EndRunInDialog");
                         });

// The saver's messages shown as to a user, every box answered and kept; a step that has something
// to tell as the saver ends.
class RunThreadEndingTest : public RunThreadTest {
protected:
    RunThreadEndingTest() { messageMode = platform::TMessageMode::Show; }

    void SetUp() override
    {
        RunThreadTest::SetUp();
        user.boxes.clear();  // the missing configuration file
        Run().SetStepHook([this] {
            if (inStep.exchange(true))
                return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!tell && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Run().Engine().ctx->messages.Show("Memory alloc failure");
            told = true;
        });
        ShowOnOwnThread();
        ASSERT_TRUE(QTest::qWaitFor([&] { return inStep.load(); }, 10000));
    }

    quoril_test::BoxAnswerer user;
    std::atomic<bool> inStep{false};
    std::atomic<bool> tell{false};
    std::atomic<bool> told{false};
};

// Escape begins the ending: what the step tells from then on, while the window still runs its
// events, opens no box over the hidden window; it goes to standard error.
TEST_F(RunThreadEndingTest, NoBoxOpensAfterAClosingKey)
{
    testing::internal::CaptureStderr();
    SendKey(Qt::Key_Escape);
    tell = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.load(); }, 10000));
    EXPECT_TRUE(window->EndRun(10000));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_NE(errors.find("Quoril: Memory alloc failure\n"), std::string::npos) << errors;
}

// The ending waits for the run and answers its calls meanwhile: a box the step asks for then
// would keep the process waiting for a user. None opens; the run ends.
TEST_F(RunThreadEndingTest, NoBoxOpensWhileTheEndingWaitsForTheRun)
{
    testing::internal::CaptureStderr();
    tell = true;
    EXPECT_TRUE(window->EndRun(10000));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(told);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_NE(errors.find("Quoril: Memory alloc failure\n"), std::string::npos) << errors;
}

// A frame's pixels in a number, row by row (the frame's padding left out).
uint64_t FrameHash(const TDib* frame)
{
    uint64_t hash = 1469598103934665603ull;
    if (!frame || !frame->HasPixels())
        return 0;
    for (int32_t y = 0; y < frame->height; ++y) {
        const uint8_t* row = frame->pixels + int64_t(y) * frame->stride;
        for (int32_t i = 0; i < frame->width * 3; ++i)
            hash = (hash ^ row[i]) * 1099511628211ull;
    }
    return hash;
}

// The frames of `ticks` ticks of a run with this seed over `picture`, ticked by the test with a
// clock of its own as the frame harness does; `ownThread`: each tick runs on the run's thread.
std::vector<uint64_t> TickedFrames(const std::string& picture, uint64_t seed, bool ownThread, int ticks)
{
    TQuoScr window('S', 0, seed);
    TQuoRun& run = window.Run();
    run.SetDesktopGrabber([]() { return QImage(); });
    TRunConfig& cfg = run.Config();
    cfg.opts.imageSource = 'G';
    cfg.opts.imageOrder = 'S';
    cfg.galleryPaths = {picture};
    cfg.galleryCount = 1;
    uint32_t now = 1000;
    run.Engine().ctx->tickSource = [&now] { return now; };
    // The run's own timer never fires within the test: the test is the clock.
    run.Engine().frameInterval = run.Engine().defaultFrameInterval = 1000000;
    if (ownThread)
        window.RunOnOwnThread();
    window.resize(160, 120);
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.armed != 0; }, 5000));
    // The first paint starts the run; ticks count from there in both ways.
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.Engine().runActive != 0; }, 5000));
    std::vector<uint64_t> frames;
    for (int i = 0; i < ticks; ++i) {
        std::atomic<bool> ticked{false};
        uint64_t hash = 0;
        run.Post([&] {
            run.frameTimer_.stop();
            now += 100;
            run.FrameTick();
            run.frameTimer_.stop();
            hash = FrameHash(run.ShownFrame());
            ticked = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticked.load(); }, 20000));
        frames.push_back(hash);
    }
    EXPECT_TRUE(window.EndRun(20000));
    return frames;
}

}  // namespace

TEST_F(RunThreadTest, TheRunOnItsOwnThreadDrawsTheSameFrames)
{
    QImage picture(120, 90, QImage::Format_RGB888);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 120, 90);
    sky.setColorAt(0, QColor(30, 90, 200));
    sky.setColorAt(1, QColor(240, 180, 60));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(200, 30, 90));
    painter.drawEllipse(QPoint(60, 45), 25, 20);
    painter.end();
    const std::string path = folder.path().toStdString() + "/busy.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    for (const uint64_t seed : {3u, 11u}) {
        const std::vector<uint64_t> here = TickedFrames(path, seed, false, 40);
        const std::vector<uint64_t> own = TickedFrames(path, seed, true, 40);
        EXPECT_EQ(here, own) << "seed " << seed;
        EXPECT_GT(std::set<uint64_t>(here.begin(), here.end()).size(), 1u) << "seed " << seed;
    }
}
