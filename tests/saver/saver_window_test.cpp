// The saver window's keys, pointer, closing rules, frame interval and effects area.
#include <QCursor>
#include <QMessageBox>
#include <QTimer>

#include "config/auto_cfg.h"
#include "engine/options_format.h"
#include "platform/keyboard_map.h"
#include "platform/registry.h"
#include "saver_fixture.h"
#include "widgets/bx_button.h"

namespace {

using saver_test::SaverFixture;

class SaverWindowTest : public SaverFixture {
protected:
    void SetUp() override
    {
        SaverFixture::SetUp();
        // A picture that never loads keeps tools and effects from starting.
        Run().Config().galleryPaths = {folder.path().toStdString() + "/missing.bmp"};
    }
};

TEST_F(SaverWindowTest, KeysBeforeTheFirstPaintCloseNothing)
{
    ASSERT_EQ(window->started, 0);
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_X), int(Qt::Key_Return), int(Qt::Key_A), int(Qt::Key_Shift),
                    int(Qt::Key_F1), int(Qt::Key_Tab)})
        SendKey(key);
    EXPECT_EQ(window->closeRequests, 0);
    EXPECT_EQ(window->armed, 0);
}

TEST_F(SaverWindowTest, FirstPaintArmsAndStartsTheRun)
{
    ShowAndStart();
    EXPECT_EQ(window->armed, 1);
    EXPECT_EQ(window->pointerThreshold, 22);
    EXPECT_FALSE(window->pointerImage.isNull());  // the blank pointer of full-screen mode
    EXPECT_TRUE(Run().FrameTimerActive());
    EXPECT_EQ(Run().Engine().ctx->frameWidth, 160);
    EXPECT_EQ(Run().Engine().ctx->frameHeight, 120);
}

// A message box opened while the frames run has its own event loop: no frame may be drawn from
// inside it, and the frames go on once it is closed.
TEST_F(SaverWindowTest, MessageBoxHoldsTheFrameTimerUntilItCloses)
{
    ShowAndStart();
    ASSERT_TRUE(Run().FrameTimerActive());
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Quoril"), QStringLiteral("held"), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Run().FrameTimerActive(); }, 3000));
    QTest::qWait(3 * Run().Engine().frameInterval);
    EXPECT_FALSE(Run().FrameTimerActive());
    box.done(0);
    EXPECT_TRUE(Run().FrameTimerActive());
}

TEST_F(SaverWindowTest, ClosingKeysAfterTheFirstPaint)
{
    // Esc, X, Enter without an audio panel, and keys outside the map close; Ctrl does not.
    const int closing[] = {Qt::Key_Escape, Qt::Key_X, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Shift,
                           Qt::Key_Alt,    Qt::Key_F1, Qt::Key_F8,     Qt::Key_A,     Qt::Key_Tab};
    ShowAndStart();
    for (int key : closing) {
        window->closeRequests = 0;
        SendKey(key);
        EXPECT_EQ(window->closeRequests, 1) << "key " << key;
    }
    window->closeRequests = 0;
    SendKey(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(window->closeRequests, 0);
}

TEST_F(SaverWindowTest, SpacePausesAndResumesTheFrameTimer)
{
    ShowAndStart();
    ASSERT_TRUE(Run().FrameTimerActive());
    SendKey(Qt::Key_Space);
    EXPECT_FALSE(Run().FrameTimerActive());
    EXPECT_EQ(Run().Engine().timerRunning, 0);
    SendKey(Qt::Key_Pause);
    EXPECT_TRUE(Run().FrameTimerActive());
    EXPECT_EQ(window->closeRequests, 0);
}

TEST_F(SaverWindowTest, UpRunsOneTick)
{
    ShowAndStart();
    // With nothing in progress the tick goes on to the next action, which tries a picture.
    const int32_t counter = Run().Engine().canvas->Geom().pictureCounter;
    SendKey(Qt::Key_Up);
    EXPECT_GT(Run().Engine().canvas->Geom().pictureCounter, counter);
    EXPECT_EQ(window->closeRequests, 0);
}

TEST_F(SaverWindowTest, DownAsksForANewPictureAtOnce)
{
    ShowAndStart();
    const int32_t counter = Run().Engine().canvas->Geom().pictureCounter;
    Run().actionsOnPicture = 3;
    SendKey(Qt::Key_Down);
    EXPECT_GT(Run().Engine().canvas->Geom().pictureCounter, counter);
    EXPECT_EQ(window->closeRequests, 0);
}

TEST_F(SaverWindowTest, PointerMayMove22PixelsButNot23)
{
    ShowAndStart();
    const QPoint origin = window->pointerOrigin;
    const QPoint staying[] = {{22, 0}, {-22, 0}, {0, 22}, {0, -22}, {22, -22}};
    for (QPoint d : staying)
        MovePointerTo(origin + d);
    EXPECT_EQ(window->closeRequests, 0);
    MovePointerTo(origin + QPoint(0, 23));
    EXPECT_EQ(window->closeRequests, 1);
    window->closeRequests = 0;
    MovePointerTo(origin + QPoint(-23, 0));
    EXPECT_EQ(window->closeRequests, 1);
}

// Input the window holds while it is away for a desktop capture follows the window's own rules.
TEST_F(SaverWindowTest, HeldPointerMovesAndClicksFollowTheWindowsRules)
{
    ShowAndStart();
    const QPoint origin = window->pointerOrigin;
    for (QPoint d : {QPoint(22, 0), QPoint(-22, 22), QPoint(0, -22)})
        window->HeldPointerMove(origin + d);
    window->HeldButton(Qt::MiddleButton, true, QPoint(5, 5));
    window->HeldButton(Qt::LeftButton, false, QPoint(5, 5));  // a button let go closes nothing
    EXPECT_EQ(window->closeRequests, 0);
    window->HeldPointerMove(origin + QPoint(0, 23));
    EXPECT_EQ(window->closeRequests, 1);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        window->closeRequests = 0;
        window->HeldButton(button, true, QPoint(5, 5));
        EXPECT_EQ(window->closeRequests, 1) << button;
    }
}

// The window is away for a capture and the pointer moves on: once the window is back, a move of
// more than the threshold ends the saver as it would have with the window there, also without the
// hold's reports.
class PointerMovedWhileAway : public SaverWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(PointerMovedWhileAway, EndsTheSaverOnceTheWindowIsBack)
{
    const int moved = GetParam();
    Run().Config().galleryPaths.clear();
    Run().Config().galleryCount = 0;
    int grabs = 0;
    Run().SetDesktopGrabber([&] {
        ++grabs;
        QCursor::setPos(window->mapToGlobal(window->pointerOrigin + QPoint(0, moved)));
        QImage desktop(160, 120, QImage::Format_RGB32);
        desktop.fill(Qt::darkCyan);
        return desktop;
    }, true);
    // Full screen from the start, as the saver runs: the window comes back where it was.
    window->ShowSaver(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Run().Engine().runActive != 0; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grabs > 0 && (window->isVisible() || window->closeRequests > 0); },
                                10000));
    EXPECT_EQ(window->closeRequests, moved > TQuoScr::kPointerThreshold ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Distances, PointerMovedWhileAway, ::testing::Values(22, 100));

// How the saver was started decides what a desktop picture does to its window, whatever a window
// manager made of the window meanwhile (icewm never takes it for a full-screen one): full screen,
// it leaves the screen for each read and comes back full screen; in a window of its own, it stays
// on the screen as the user placed it, among the user's other windows.
struct TStartedAs {
    const char* name;
    bool ownWindow;
};
void PrintTo(const TStartedAs& c, std::ostream* out) { *out << c.name; }

class SaverStartedAs : public SaverWindowTest, public ::testing::WithParamInterface<TStartedAs> {};

TEST_P(SaverStartedAs, DecidesWhetherTheWindowLeavesForADesktopPicture)
{
    const bool ownWindow = GetParam().ownWindow;
    Run().Config().galleryPaths.clear();
    Run().Config().galleryCount = 0;
    std::vector<bool> shownAtReads;
    Run().SetDesktopGrabber([&] {
        shownAtReads.push_back(window->isVisible());
        QImage desktop(160, 120, QImage::Format_RGB32);
        desktop.fill(Qt::darkCyan);
        return desktop;
    }, true);
    window->ShowSaver(ownWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownAtReads.empty() && window->isVisible(); }, 10000));
    EXPECT_EQ(window->isFullScreen(), !ownWindow);
    EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), !ownWindow);

    window->setWindowState(Qt::WindowNoState);
    SendKey(Qt::Key_Down);  // a new picture at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAtReads.size() >= 2 && window->isVisible(); }, 10000));
    for (size_t i = 0; i < shownAtReads.size(); ++i)
        EXPECT_EQ(shownAtReads[i], ownWindow) << "read " << i;
    // The window system tells the state it gave the window a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen() == !ownWindow; }, 2000));
    EXPECT_EQ(window->closeRequests, 0);
}

INSTANTIATE_TEST_SUITE_P(Starts, SaverStartedAs,
                         ::testing::Values(TStartedAs{"FullScreen", false}, TStartedAs{"OwnWindow", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys read from the X server go through the keyboard's map, on the window and in the hold
// alike: letters by key under any layout, the keypad's arrows as the main ones, its divide key
// as any other key.
struct TMappedKey {
    const char* name;
    const char* layouts;
    uint32_t keycode;
    uint32_t state;
    bool closes;
};
void PrintTo(const TMappedKey& k, std::ostream* out) { *out << k.name; }

class SaverMappedKeys : public SaverWindowTest, public ::testing::WithParamInterface<TMappedKey> {};

TEST_P(SaverMappedKeys, CloseWhereTheKeyTableSays)
{
    window->SetKeyboardMap(platform::TKeyboardMap::FromLayouts(GetParam().layouts));
    ShowAndStart();
    window->RawKeyPressed(GetParam().keycode, GetParam().state);
    EXPECT_EQ(window->closeRequests, GetParam().closes ? 1 : 0);
}

constexpr uint32_t kNumLock = 0x10;
INSTANTIATE_TEST_SUITE_P(Keys, SaverMappedKeys,
                         ::testing::Values(TMappedKey{"CyrillicR", "ru", 27, 0, false},
                                           TMappedKey{"CyrillicK", "ru", 45, 0, false},
                                           TMappedKey{"CyrillicJ", "ru", 44, 0, false},
                                           TMappedKey{"CyrillicX", "ru", 53, 0, true},
                                           TMappedKey{"CyrillicOnBracket", "ru", 34, 0, true},
                                           TMappedKey{"SecondGroupR", "us,ru", 27, 1u << 13, false},
                                           TMappedKey{"KeypadUp", "us", 80, 0, false},
                                           TMappedKey{"KeypadEight", "us", 80, kNumLock, true},
                                           TMappedKey{"KeypadRight", "us", 85, 0, false},
                                           TMappedKey{"Slash", "us", 61, 0, false},
                                           TMappedKey{"KeypadDivide", "us", 106, 0, true},
                                           TMappedKey{"KeypadEnter", "us", 104, 0, true},
                                           TMappedKey{"Escape", "ru", 9, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaverWindowTest, KeypadUpWithNumLockOffRunsOneTick)
{
    window->SetKeyboardMap(platform::TKeyboardMap::FromLayouts("us"));
    ShowAndStart();
    const int32_t counter = Run().Engine().canvas->Geom().pictureCounter;
    window->RawKeyPressed(80, 0);
    EXPECT_GT(Run().Engine().canvas->Geom().pictureCounter, counter);
    EXPECT_EQ(window->closeRequests, 0);
}

TEST_F(SaverWindowTest, TheSlashKeyTogglesTheMaskAndTheKeypadDivideCloses)
{
    window->SetKeyboardMap(platform::TKeyboardMap::FromLayouts("us"));
    ShowAndStart();
    const uint8_t mask = Run().Engine().maskOn;
    window->RawKeyPressed(61, 0);
    EXPECT_NE(Run().Engine().maskOn, mask);
    EXPECT_EQ(window->closeRequests, 0);
    window->RawKeyPressed(106, 0);
    EXPECT_EQ(window->closeRequests, 1);
}

// Keys typed right after C come to the saver's window, or to its hold while the window is away,
// until the dialog has the keyboard: they are the dialog's (a C among them opens no second one).
TEST_F(SaverWindowTest, KeysReadWhileKeyCsDialogOpensAreTheDialogs)
{
    window->SetKeyboardMap(platform::TKeyboardMap::FromLayouts("us"));
    ShowAndStart();
    bool handedOn = false;
    bool closedByTest = false;
    QTimer closer;
    AnswerDialogs(closer, [&](TAutoCfg& dialog) {
        if (!handedOn) {
            handedOn = true;
            window->RawKeyPressed(54, 0);  // C
            window->RawKeyPressed(9, 0);   // Escape
            return;
        }
        closedByTest = true;
        dialog.CloseCancel();
    });
    SendKey(Qt::Key_C);  // returns once the dialog is closed
    closer.stop();
    EXPECT_TRUE(handedOn);
    EXPECT_FALSE(closedByTest);
    EXPECT_EQ(window->closeRequests, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The help gives the same distance, at every interface size, and each way along either axis; it
// says that the audio player's own hide button leaves the place the pointer is measured from.
TEST(SaverHelp, TellsHowFarThePointerMayMove)
{
    const QString section = quoril_test::ShippedHelpSection(QStringLiteral("pointer"));
    EXPECT_TRUE(section.contains(
        QStringLiteral("more than %1 pixels to the left, right, above or below").arg(TQuoScr::kPointerThreshold)))
        << section.toStdString();
    EXPECT_FALSE(section.contains(QStringLiteral("across or down")));
    EXPECT_TRUE(section.contains(QStringLiteral(
        "The player's own <b>M</b> button hides it too, but leaves the place the pointer is measured from as it was")));
}

// The help's K does not promise a final render that the skip option or the tool or effect leaves
// out.
TEST(SaverHelp, TellsWhenKDrawsInImprovedQuality)
{
    const QString keys = quoril_test::ShippedHelpSection(QStringLiteral("saver-keys"));
    const qsizetype at = keys.indexOf(QStringLiteral("<td><kbd>K</kbd></td>"));
    ASSERT_GE(at, 0);
    const QString row = keys.mid(at, keys.indexOf(QStringLiteral("</tr>"), at) - at);
    EXPECT_TRUE(row.contains(QStringLiteral("If the tool or effect has a finer drawing"))) << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("unless <b>Skip Final Improved Quality Renders</b> is ticked")));
    EXPECT_FALSE(row.contains(QStringLiteral("by drawing its result at full quality")));
}

TEST_F(SaverWindowTest, PointerMovesBeforeTheFirstPaintCloseNothing)
{
    MovePointerTo(QPoint(500, 500));
    EXPECT_EQ(window->closeRequests, 0);
}

TEST_F(SaverWindowTest, ClicksCloseButNotTheMiddleButton)
{
    ShowAndStart();
    QTest::mouseClick(window.get(), Qt::MiddleButton, Qt::NoModifier, window->pointerOrigin);
    EXPECT_EQ(window->closeRequests, 0);
    QTest::mouseClick(window.get(), Qt::RightButton, Qt::NoModifier, window->pointerOrigin);
    EXPECT_GE(window->closeRequests, 1);
}

TEST_F(SaverWindowTest, EnterWithoutAudioPanelCloses)
{
    ShowAndStart();
    SendKey(Qt::Key_Return);
    EXPECT_EQ(window->closeRequests, 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SaverWindowTest, EffectsAreaFlipsUnitsOrSetsTens)
{
    TSharedCtx& ctx = *Run().Engine().ctx;
    struct Case {
        uint8_t before;
        int kind;
        uint8_t after;
    };
    const Case cases[] = {{10, 1, 11}, {11, 1, 10}, {11, 10, 1}, {1, 11, 11}, {0, 11, 10}, {1, 5, 0}};
    for (const Case& c : cases) {
        ctx.effectsArea = c.before;
        Run().SetEffectsArea(c.kind);
        EXPECT_EQ(ctx.effectsArea, c.after) << int(c.before) << " kind " << c.kind;
        EXPECT_EQ(uint8_t(QuoOptsFromBytes(ctx.quoOpts).effectsArea), c.after);
    }
}

TEST(SaverSettings, SpeedCodesGiveTheFrameIntervals)
{
    EXPECT_EQ(FrameIntervalForSpeed(1), 200);
    EXPECT_EQ(FrameIntervalForSpeed(2), 150);
    EXPECT_EQ(FrameIntervalForSpeed(3), 100);
    EXPECT_EQ(FrameIntervalForSpeed(4), 50);
    EXPECT_EQ(FrameIntervalForSpeed(0), 100);
    EXPECT_EQ(FrameIntervalForSpeed(7), 100);
}

TEST(SaverSettings, PointerLimitsBySizeLetter)
{
    EXPECT_EQ(PointerLimitForSize('c'), 96);
    EXPECT_EQ(PointerLimitForSize('s'), 96);
    EXPECT_EQ(PointerLimitForSize('e'), 64);
    EXPECT_EQ(PointerLimitForSize('g'), 64);
    EXPECT_EQ(PointerLimitForSize('h'), 48);
    EXPECT_EQ(PointerLimitForSize('j'), 48);
    EXPECT_EQ(PointerLimitForSize('n'), 32);
    EXPECT_EQ(PointerLimitForSize('l'), 32);
}

// The start decides once whether the user sees boxes; each window's engine keeps its own record,
// so one window never sees what another had to say.
TEST(SaverMessages, TheWindowShowsOrRecordsAsItsStartSays)
{
    quoril_test::ScopedSettings settings;  // no configuration file anywhere
    quoril_test::BoxAnswerer user;
    TQuoScr shown('S', 0, 0, platform::TMessageMode::Show);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].title, "Quoril");
    EXPECT_NE(user.boxes[0].text.indexOf("not found! - Using default config"), -1);
    EXPECT_TRUE(shown.Run().Engine().ctx->messages.Take().empty());

    TQuoScr recorded('S', 0);
    EXPECT_EQ(user.boxes.size(), 1u);
    const auto said = recorded.Run().Engine().ctx->messages.Take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("not found! - Using default config"), std::string::npos);
    EXPECT_TRUE(shown.Run().Engine().ctx->messages.Take().empty());
}

// What the run has to tell opens over the saver window once it is shown; with key C's dialog open,
// what the dialog asks for (its help here) opens over the dialog, and over the window again once
// the dialog is closed.
TEST(SaverMessages, BoxesOpenOverTheWindowOrTheDialogOfKeyC)
{
    quoril_test::ScopedSettings settings;  // no configuration file anywhere
    quoril_test::BoxAnswerer user;
    TQuoScr window('S', 0, 0, platform::TMessageMode::Show);
    window.Run().SetDesktopGrabber([]() { return QImage(); });
    window.Run().Config().galleryPaths = {"missing.bmp"};  // nothing starts
    window.Run().Engine().helpPath = "missing.html";
    window.resize(160, 120);
    window.show();
    platform::TMessages& messages = window.Run().Engine().ctx->messages;
    messages.Show("Map build failure!");
    const QWidget* dialog = nullptr;
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<TAutoCfg*>(QApplication::activeModalWidget());
        if (!shown)
            return;
        dialog = shown;
        shown->helpButton->click();
        shown->CloseCancel();
    });
    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier);
    QApplication::sendEvent(&window, &key);
    messages.Show("Map build failure!");

    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(user.boxes.size(), 4u);
    EXPECT_NE(user.boxes[0].text.indexOf("not found! - Using default config"), -1);
    EXPECT_EQ(user.boxes[0].owner, nullptr);  // the window was not shown yet
    EXPECT_EQ(user.boxes[1].owner, &window);
    EXPECT_NE(user.boxes[2].text.indexOf("No help can be shown"), -1);
    EXPECT_EQ(user.boxes[2].owner, dialog);
    EXPECT_EQ(user.boxes[3].owner, &window);
}

TEST(SaverSettings, StoredSpeedCodeSetsBothFrameIntervals)
{
    for (int32_t speed : {1, 2, 3, 4}) {
        quoril_test::ScopedSettings settings;
        TQuoOptsRec opts = kDefaultQuoOpts;
        opts.speedCode = speed;
        opts.version = 31;
        opts.uiSize = 'n';
        {
            RegKey key(RegScope::User, kRegKeyPath);
            key.SetBinary("QuoOpts", &opts, int(sizeof opts));
            ASSERT_TRUE(key.Sync());
        }
        TQuoScr window('S', 0);
        window.Run().Engine().ctx->messages.Take();
        EXPECT_EQ(window.Run().Engine().frameInterval, FrameIntervalForSpeed(speed));
        EXPECT_EQ(window.Run().Engine().defaultFrameInterval, FrameIntervalForSpeed(speed));
    }
}

}  // namespace
