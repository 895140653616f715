#include "saver/quo_scr.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "audio/aud_play.h"
#include "config/auto_cfg.h"
#include "engine/engine.h"
#include "engine/options_format.h"
#include "engine/run_config.h"
#include "platform/native_window.h"
#include "saver/masks.h"
#include "saver/tiles.h"
#include "saver/wander.h"
#include "widgets/brx_pix.h"

namespace {

struct TPointerSizeRow {
    char letter;
    int32_t limit;
};
constexpr std::array<TPointerSizeRow, 6> kPointerSizes{
    {{'c', 96}, {'s', 96}, {'e', 64}, {'g', 64}, {'h', 48}, {'j', 48}}};
constexpr int32_t kPlainPointerLimit = 32;

// The key map of the full-screen saver, tested in this order; a key that is not here closes.
enum class TKeyAction {
    Nothing,
    PauseResume,
    Enter,
    NextPicture,
    PreviousPicture,
    SingleStep,
    NewPicture,
    Close,
    Tiling,
    TileCentering,
    Wander,
    Mapping,
    Revert,
    FinalRender,
    Skip,
    AudioPanel,
    ConfigDialog,
    Mask,
};

struct TKeyRow {
    int key;
    TKeyAction action;
    bool audioWithCtrl;  // with Ctrl held the key drives the audio panel instead
    bool mainOnly;       // the keypad's key of the same name is another key
};

// The keypad's arrows (NumLock off) and Enter are the main ones; its divide key is not the '/' key.
constexpr std::array<TKeyRow, 21> kSaverKeys{{
    {Qt::Key_Control, TKeyAction::Nothing, false, false},
    {Qt::Key_Space, TKeyAction::PauseResume, false, false},
    {Qt::Key_Pause, TKeyAction::PauseResume, false, false},
    {Qt::Key_Return, TKeyAction::Enter, false, false},
    {Qt::Key_Enter, TKeyAction::Enter, false, false},
    {Qt::Key_Right, TKeyAction::NextPicture, true, false},
    {Qt::Key_Left, TKeyAction::PreviousPicture, true, false},
    {Qt::Key_Up, TKeyAction::SingleStep, false, false},
    {Qt::Key_Down, TKeyAction::NewPicture, true, false},
    {Qt::Key_Escape, TKeyAction::Close, false, false},
    {Qt::Key_F9, TKeyAction::Tiling, false, false},
    {Qt::Key_F10, TKeyAction::TileCentering, false, false},
    {Qt::Key_F11, TKeyAction::Wander, false, false},
    {Qt::Key_F12, TKeyAction::Mapping, false, false},
    {Qt::Key_X, TKeyAction::Close, false, false},
    {Qt::Key_R, TKeyAction::Revert, false, false},
    {Qt::Key_K, TKeyAction::FinalRender, false, false},
    {Qt::Key_J, TKeyAction::Skip, false, false},
    {Qt::Key_M, TKeyAction::AudioPanel, false, false},
    {Qt::Key_C, TKeyAction::ConfigDialog, false, false},
    {Qt::Key_Slash, TKeyAction::Mask, false, true},
}};

const TKeyRow* FindKey(const platform::TKeyRead& read)
{
    for (const TKeyRow& row : kSaverKeys) {
        if (row.key == read.key)
            return row.mainOnly && read.keypad ? nullptr : &row;
    }
    return nullptr;
}

}  // namespace

int32_t PointerLimitForSize(char sizeLetter)
{
    for (const TPointerSizeRow& row : kPointerSizes) {
        if (row.letter == sizeLetter)
            return row.limit;
    }
    return kPlainPointerLimit;
}

TQuoScr::TQuoScr(char mode, uint64_t parentId, uint64_t seed, platform::TMessageMode messages,
                 std::function<void(const TUiLook&)> lookChosen)
    : mode_(mode)
{
    // The preview, or the saver drawn into an X11 saver daemon's window, lives inside its host.
    hostId = (mode_ == 'P' || mode_ == 'S') ? parentId : 0;
    setWindowTitle(QStringLiteral("Quoril"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    attached = 0;
    if (Embedded()) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        AttachPreview();
    } else {
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    }

    // The options import names the look before any panel of the window is built.
    run_ = std::make_unique<TQuoRun>(*this, seed, LookChoosingHook(uiLook_, std::move(lookChosen)), messages);
    panelShuffle_ = run_->Engine().ctx->random;
    // A box over a window inside another program's window would lie beside that program's.
    if (!Embedded())
        messageOwner_.emplace(run_->Engine().ctx->messages, this);
    const TQuoOptsRec opts = QuoOptsFromBytes(run_->Engine().ctx->quoOpts);
    pointerLimitX = pointerLimitY = PointerLimitForSize(opts.uiSize);
    // Key C opens the configuration dialog over the saver at once.
    if (mode_ == 'S') {
        LoadConfigDialogFonts(uiLook_);
        keyboardMap_ = platform::TKeyboardMap::FromServer();
    }

    if (Embedded()) {
        connect(&hostWatch_, &QTimer::timeout, this, &TQuoScr::WatchHost);
        hostWatch_.start(kHostWatchMs);
    }
    awayCheck_.setInterval(kCaptureCheckMs);
    connect(&awayCheck_, &QTimer::timeout, this, &TQuoScr::CheckAway);
    if (Embedded())
        startDesktop_ = DesktopBeforeFirstDraw();
}

void TQuoScr::ShowSaver(bool ownWindow)
{
    ownWindow_ = ownWindow && !Embedded();
    if (!ownWindow_) {
        // Without a frame to take away, a window manager that maps the window before it makes it
        // full screen (fluxbox) shows no frame for that moment, at every return from a capture.
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
        showFullScreen();
        return;
    }
    // A window among the user's others: the one the user raises lies above it.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    startDesktop_ = DesktopBeforeFirstDraw();
    show();
}

TQuoScr::~TQuoScr()
{
    closing_ = true;
    FinishAway(false);
    EndRunThread(INT_MAX);  // stops the run's audio while the panel is there
    DeleteAudioPanel();     // it plays for the run's engine
    messageOwner_.reset();
    run_.reset();
}

// ---- the run on its own thread -----------------------------------------------------------------

void TQuoScr::RunOnOwnThread() { run_->RunOnOwnThread(); }

bool TQuoScr::EndRun(int32_t withinMs)
{
    BeginEnding();
    hide();
    return EndRunThread(withinMs);
}

void TQuoScr::BeginEnding()
{
    // First: waiting for the run answers its calls, a box it asked for among them.
    CloseMessages();
    ending_ = true;
    hostWatch_.stop();
    // A run waiting for the window to leave the screen for a capture waits no longer, and learns
    // that it ends before it reads the screen.
    run_->RequestStop();
    FinishAway(false);
    inputHold_.reset();
}

void TQuoScr::CloseMessages() { run_->Engine().ctx->messages.Close(); }

bool TQuoScr::EndRunThread(int32_t withinMs)
{
    // The run may be waiting for the window right now: its calls are answered while it ends.
    return run_->EndOwnThread(withinMs, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}

template <class TWork>
auto TQuoScr::ForRun(TWork work, decltype(work()) ending) const -> decltype(work())
{
    if (QThread::currentThread() == thread())
        return work();
    auto answer = ending;
    QMetaObject::invokeMethod(const_cast<TQuoScr*>(this), [&] {
        if (ending_)
            return;
        ++heldDepth_;
        answer = work();
        --heldDepth_;
    }, Qt::BlockingQueuedConnection);
    return answer;
}

void TQuoScr::ForRun(const std::function<void()>& work) const
{
    ForRun([&work] {
        work();
        return true;
    }, false);
}

void TQuoScr::ToRun(std::function<void()> work) { run_->Post(std::move(work)); }

void TQuoScr::ToWindow(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, [this, work = std::move(work)] {
            if (!ending_)
                work();
        }, Qt::QueuedConnection);
}

void TQuoScr::AskRunToRepaint()
{
    if (repaintAsked_ || ending_)
        return;
    repaintAsked_ = true;
    ToRun([this] { run_->RepaintNow(); });
}

void TQuoScr::AttachPreview()
{
    if (!Embedded())
        return;
    winId();  // makes the native window
    if (!host_)
        host_ = QWindow::fromWinId(WId(hostId));
    if (!host_ || !windowHandle())
        return;
    windowHandle()->setParent(host_);
    const QRect hostRect = HostGeometry();
    setGeometry(0, 0, hostRect.width(), hostRect.height());
    hostPos = hostRect.topLeft();
    attached = 1;
}

QRect TQuoScr::HostGeometry() const
{
    // Qt knows nothing of a foreign window's geometry; the window system does.
    if (const auto native = platform::QueryNativeWindow(hostId))
        return native->geometry;
    return host_ ? host_->geometry() : QRect();
}

void TQuoScr::WatchHost()
{
    if (closing_ || !platform::CanQueryNativeWindows() || platform::QueryNativeWindow(hostId))
        return;
    hostWatch_.stop();
    CloseWindow();
}

bool TQuoScr::HostGone() const
{
    if (!platform::CanQueryNativeWindows())
        return false;
    const auto native = platform::QueryNativeWindow(hostId);
    return !native || !native->viewable;
}

int32_t TQuoScr::ViewWidth() const
{
    return ForRun([this] { return int32_t(width()); }, int32_t(width()));
}

int32_t TQuoScr::ViewHeight() const
{
    return ForRun([this] { return int32_t(height()); }, int32_t(height()));
}

bool TQuoScr::ViewVisible() const
{
    return ForRun([this] { return isVisible(); }, false);
}

bool TQuoScr::InPaint() const
{
    // A run on its own thread is never inside a paint of the window.
    return QThread::currentThread() == thread() && inPaint_;
}

void TQuoScr::ViewLayout()
{
    ForRun([this] { Layout(); });
}

void TQuoScr::RepaintView()
{
    if (run_->HasOwnThread() && QThread::currentThread() != thread()) {
        RepaintFromRun();
        return;
    }
    ForRun([this] {
        repaintAsked_ = false;
        if (closing_)
            return;
        if (!inPaint_)
            RepaintChanged();
        else if (run_->HasOwnThread())
            AskRunToRepaint();
        else
            AfterPaint([this] { RepaintChanged(); });
    });
}

void TQuoScr::RepaintFromRun()
{
    if (composing_) {
        // Composing asked for another frame (a map drawn in steps): it comes right after this one.
        run_->PostLater([this] { run_->RepaintNow(); });
        return;
    }
    composing_ = true;
    const bool refit = run_->FitPending();
    TDib* shown = nullptr;
    const bool ready = run_->PrepareFrame(shown);
    composing_ = false;
    ForRun([this, ready, refit] {
        repaintAsked_ = false;
        if (closing_)
            return;
        composed_ = ready ? TComposed::Frame : TComposed::Nothing;
        composedRefit_ = refit;
        // A picture fitted anew was written behind the back of what the window knows it shows.
        RepaintAsked(refit ? QRegion(rect()) : ChangedRegion());
        composed_ = TComposed::None;
    });
}

void TQuoScr::RepaintChanged() { RepaintAsked(ChangedRegion()); }

void TQuoScr::RepaintAsked(const QRegion& asked)
{
    ownRepaint_ = asked;
    repaint(asked);
    ownRepaint_.reset();
}

void TQuoScr::AfterPaint(std::function<void()> work)
{
    QTimer::singleShot(0, this, std::move(work));
}

// ---- keys --------------------------------------------------------------------------------------

bool TQuoScr::event(QEvent* event)
{
    // Tab and Backtab would move the focus before they reach the key handler.
    if (mode_ == 'S' && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

bool TQuoScr::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    // On X11 the saver reads its keys from the key map itself, as it does for keys held while the
    // window is away: Qt's key names follow the layout's symbols, so that the R key of a Cyrillic
    // layout would come as a Cyrillic letter.
    if (mode_ == 'S' && keyboardMap_) {
        if (const auto key = platform::KeyEventOf(eventType, message)) {
            if (!key->pressed) {
                RawKeyReleased(key->keycode, key->time);
                return QWidget::nativeEvent(eventType, message, result);
            }
            RawKeyPressed(key->keycode, key->state, key->time);
            return true;
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void TQuoScr::keyPressEvent(QKeyEvent* event)
{
    if (mode_ != 'S') {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    TSaverKey key;
    key.read.key = event->key();
    key.read.keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    key.read.ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    key.id = uint32_t(event->key());
    key.autoRepeat = event->isAutoRepeat();
    HandleSaverKey(key);
}

void TQuoScr::RawKeyPressed(uint32_t keycode, uint32_t state, uint32_t time)
{
    const bool autoRepeat = keyRepeats_.Pressed(keycode, time);
    if (mode_ != 'S')
        return;
    if (QWidget* dialog = DialogOverSaver()) {
        HandKeyToDialog(*dialog, keycode, state);
        return;
    }
    TSaverKey key;
    key.read = keyboardMap_ ? keyboardMap_->Read(keycode, state) : platform::TKeyRead{};
    key.id = keycode;
    key.autoRepeat = autoRepeat;
    HandleSaverKey(key);
}

void TQuoScr::RawKeyReleased(uint32_t keycode, uint32_t time) { keyRepeats_.Released(keycode, time); }

QWidget* TQuoScr::DialogOverSaver() const
{
    if (configDialog_)
        return configDialog_;
    return QApplication::activeModalWidget();
}

void TQuoScr::HandKeyToDialog(QWidget& dialog, uint32_t keycode, uint32_t state)
{
    if (!keyboardMap_)
        return;
    const platform::TKeyTyped typed = keyboardMap_->Typed(keycode, state);
    QPointer<QWidget> target = dialog.focusWidget();
    if (!target)
        target = &dialog;
    QKeyEvent press(QEvent::KeyPress, typed.key, typed.modifiers, keycode, typed.keysym, state, typed.text);
    QApplication::sendEvent(target, &press);
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, typed.key, typed.modifiers, keycode, typed.keysym, state, typed.text);
    QApplication::sendEvent(target, &release);
}

void TQuoScr::KeyToRun(const TSaverKey& key, std::function<void()> work)
{
    if (key.autoRepeat) {
        const auto earlier = keysForRun_.find(key.id);
        if (earlier != keysForRun_.end()) {
            if (const auto waiting = earlier->second.lock(); waiting && *waiting)
                return;
        }
    }
    auto waiting = std::make_shared<std::atomic<bool>>(true);
    keysForRun_[key.id] = waiting;
    ToRun([waiting, work = std::move(work)] {
        *waiting = false;
        work();
    });
}

void TQuoScr::HandleSaverKey(const TSaverKey& key)
{
    const TKeyRow* row = FindKey(key.read);
    if (!row) {
        CloseIfArmed();
        return;
    }
    if (key.read.ctrl && row->audioWithCtrl) {
        AudioKey(key.read.key);
        return;
    }
    switch (row->action) {
    case TKeyAction::Nothing:
        break;
    case TKeyAction::PauseResume:
        PauseOrResume(key);
        break;
    case TKeyAction::Enter:
        if (AudioPanelShown())
            ToggleAudioPanel();
        else
            CloseIfArmed();
        break;
    case TKeyAction::NextPicture:
        KeyToRun(key, [this] {
            run_->StepImage(1);
            run_->NextAction();
        });
        break;
    case TKeyAction::PreviousPicture:
        KeyToRun(key, [this] {
            run_->StepImage(2);
            run_->NextAction();
        });
        break;
    case TKeyAction::SingleStep:
        KeyToRun(key, [this] {
            run_->StopTimer();
            run_->FrameTick();
        });
        break;
    case TKeyAction::NewPicture:
        KeyToRun(key, [this] { run_->NewPictureNow(); });
        break;
    case TKeyAction::Close:
        CloseIfArmed();
        break;
    case TKeyAction::Tiling:
        KeyToRun(key, [this] { ToggleTiling(*run_); });
        break;
    case TKeyAction::TileCentering:
        KeyToRun(key, [this] { ToggleTileCentering(*run_); });
        break;
    case TKeyAction::Wander:
        KeyToRun(key, [this] { ToggleWander(*run_); });
        break;
    case TKeyAction::Mapping:
        KeyToRun(key, [this] { ToggleMapping(*run_, true); });
        break;
    case TKeyAction::Revert:
        KeyToRun(key, [this] {
            run_->RevertImage();
            run_->NextAction();
        });
        break;
    case TKeyAction::FinalRender:
        KeyToRun(key, [this] {
            run_->RenderFinalQuality(true);
            run_->NextAction();
        });
        break;
    case TKeyAction::Skip:
        KeyToRun(key, [this] { run_->SkipCurrent(); });
        break;
    case TKeyAction::AudioPanel:
        ToggleAudioPanel();
        break;
    case TKeyAction::ConfigDialog:
        RunConfigDialog();
        break;
    case TKeyAction::Mask:
        KeyToRun(key, [this] { ToggleMask(*run_); });
        break;
    }
}


void TQuoScr::RunConfigDialog()
{
    // The dialog comes up at once, whatever step the run is in: it edits a copy of the run's
    // configuration with an engine of its own (the run's engine is the run's thread's), and the
    // animation stands still from the run's next frame until the run has taken the edited copy.
    run_->HoldFrames(true);
    TRunConfig edited = run_->ConfigCopy();
    TQuoRun::TDialogPaths paths;
    if (awayForCapture_)
        dialogOverCapture_ = true;
    {
        TAutoCfg dialog(nullptr, &edited, this, uiLook_, nullptr, run_->Engine().ctx->messages.Mode());
        // Until the dialog has the keyboard, keys typed for it come to the saver's window, or to
        // the saver's hold while the window is away for a capture: they are the dialog's.
        configDialog_ = &dialog;
        dialog.exec();
        configDialog_ = nullptr;
        ForgetKeysLetGoElsewhere();
        paths = {dialog.Engine()->cfgPath, dialog.Engine()->scriptsFolder};
    }
    if (std::shared_ptr<TCaptureAway> away = std::move(awayAfterDialog_))
        BeginAway(away);
    if (audioPanel_)
        audioPanel_->SetConfiguredAudio(ConfiguredAudioOf(edited));
    ToRun([this, edited, paths] {
        run_->AdoptConfig(edited, paths);
        run_->HoldFrames(false);
    });
}

// ---- pointer and closing -----------------------------------------------------------------------

QPoint TQuoScr::PointerNow() const
{
    return mapFromGlobal(QCursor::pos());
}

bool TQuoScr::PointerMovedAway(const QPoint& p) const
{
    return std::abs(p.x() - pointerOrigin.x()) > pointerThreshold ||
           std::abs(p.y() - pointerOrigin.y()) > pointerThreshold;
}


void TQuoScr::InstallBlankPointer()
{
    const int index = BrxPixGet("emptycur");
    pointerImage = BrxPix::Get(index);
    pointerHotSpot = BrxPix::HotSpot(index);
}

void TQuoScr::PointerMovedTo(const QPoint& where)
{
    if (!AudioPanelShown() && PointerMovedAway(where))
        CloseIfArmed();
}

void TQuoScr::ClickedAt(Qt::MouseButton button, const QPoint& where)
{
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    if (AudioPanelShown() && InsideAudioPanel(where))
        return;
    CloseIfArmed();
}

void TQuoScr::mouseMoveEvent(QMouseEvent* event)
{
    if (mode_ != 'S')
        return;
    if (AudioPanelShown()) {
        pointerImage = QImage();
        SetPointerImage();
        return;
    }
    PointerMovedTo(event->position().toPoint());
    if (audioPanel_)
        return;
    if (pointerImage.isNull()) {
        InstallBlankPointer();
        SetPointerImage();
    }
}

void TQuoScr::mousePressEvent(QMouseEvent* event)
{
    if (mode_ != 'S')
        return;
    ClickedAt(event->button(), event->position().toPoint());
}

void TQuoScr::SetPointerImage()
{
    if (pointerImage.isNull()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    QImage picture = pointerImage;
    QPoint hot = pointerHotSpot;
    if (pointerLimitX > kPlainPointerLimit) {
        const float s = picture.width() > 0 ? float(pointerLimitX) / float(picture.width()) : 1.0f;
        picture = picture.scaled(pointerLimitX, pointerLimitY, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        hot = QPoint(int(float(hot.x()) * s + 0.5f), int(float(hot.y()) * s + 0.5f));
    }
    setCursor(QCursor(QPixmap::fromImage(picture), hot.x(), hot.y()));
}

void TQuoScr::CloseIfArmed()
{
    if (armed)
        CloseWindow();
}

void TQuoScr::CloseWindow()
{
    ++closeRequests;
    closeAsked_ = true;
    inputHold_.reset();
    // Until the event loop ends it still runs what the run asked of the window.
    CloseMessages();
    // A step under way stops at its next band: the window goes now, the run right after it.
    if (run_->HasOwnThread())
        run_->RequestStop();
    // A window inside another program's window, or one away from the screen for a capture:
    // closing it is not the last shown window of this program closing, so the run loop is ended
    // here.
    const bool quitHere = Embedded() || !isVisible();
    close();
    if (quitHere)
        QCoreApplication::quit();
}

// ---- layout ------------------------------------------------------------------------------------

void TQuoScr::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The backing store is made anew at the new size, without the frame.
    storeHoldsFrame_ = false;
    underPanel_.Forget();
    Layout();
}

void TQuoScr::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window's buttons are followed where Qt hands them out (see FollowPanelButtons).
    if (QWindow* native = windowHandle(); native && mode_ == 'S')
        native->installEventFilter(this);
    // Without a window manager the full-screen state is not applied: cover the screen ourselves.
    if (mode_ == 'S' && isFullScreen()) {
        if (QScreen* where = screen(); where && geometry() != where->geometry())
            setGeometry(where->geometry());
    }
}

void TQuoScr::Layout()
{
    if (run_) {
        const int32_t w = width();
        const int32_t h = height();
        const auto fit = [this, w, h] {
            run_->windowWidth = w;
            run_->windowHeight = h;
        };
        if (RunHeld())
            fit();
        else
            ToRun(fit);
    }
    PlaceAudioPanel();
    attached = 0;  // a preview re-attaches at the next tick or paint
}


// ---- what the run asks of the window -----------------------------------------------------------

bool TQuoScr::KeepPreview()
{
    return ForRun([this] {
        if (!Embedded())
            return true;
        if (!attached)
            AttachPreview();
        CheckPreviewHost();
        return !closing_;
    }, false);
}

bool TQuoScr::ModalMessageOpen(std::function<void()> closed)
{
    return ForRun([this, &closed] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return false;
        connect(box, &QDialog::finished, this, std::move(closed), Qt::SingleShotConnection);
        return true;
    }, false);
}

struct TQuoScr::TCaptureAway {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool left = false;
    QEventLoop* sameThreadWait = nullptr;  // the window's thread waits here when the run has no thread

    void Finish(bool wasLeft)
    {
        {
            const std::lock_guard guard(lock);
            if (done)
                return;
            done = true;
            left = wasLeft;
        }
        finished.notify_all();
        if (sameThreadWait)
            sameThreadWait->quit();
    }
    bool Wait()
    {
        std::unique_lock guard(lock);
        finished.wait(guard, [this] { return done; });
        return left;
    }
    bool Done()
    {
        const std::lock_guard guard(lock);
        return done;
    }
};

bool TQuoScr::LeaveScreenForCapture()
{
    auto away = std::make_shared<TCaptureAway>();
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, away] { BeginAway(away); }, Qt::QueuedConnection);
        return away->Wait();
    }
    // A run without a thread of its own (tests, the frame harness): the window's thread waits,
    // running all but input, which would reach the run in the middle of its capture.
    QEventLoop wait;
    away->sameThreadWait = &wait;
    BeginAway(away);
    if (!away->Done())
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    away->sameThreadWait = nullptr;
    away->Finish(false);  // an event loop ended from outside (the application quits)
    return away->Wait();
}

void TQuoScr::BeginAway(const std::shared_ptr<TCaptureAway>& away)
{
    // A window inside another program's window stays where it is: hiding it loses it for good on
    // X11 (the daemon's own window already hides the desktop anyway). So does a window of its own.
    if (ending_ || closing_ || closeAsked_ || away_ || !isVisible() || ReadsDesktopOnce()) {
        away->Finish(false);
        return;
    }
    if (configDialog_) {
        awayAfterDialog_ = away;
        return;
    }
    away_ = away;
    awayForCapture_ = true;
    dialogOverCapture_ = false;
    // Whatever a window manager makes of the window meanwhile (it may never have taken it for a
    // full-screen one), the saver holds the input until it is back and has the keyboard again.
    HoldInputWhileAway();
    pointerWhenLeft_ = PointerNow();
    drawnUnder_ = std::make_unique<platform::TScreenDrawing>();
    hide();
    awaySince_.start();
    awayCheck_.start();
}

void TQuoScr::CheckAway()
{
    // The window must be gone from the screen, not only asked to go, and what lay under it drawn
    // again: the grab waits for the X server to have unmapped it, and for the programs it uncovered
    // to have repainted (a slow one draws for a while, and the read would show black where it has
    // not drawn yet).
    const qint64 waited = awaySince_.elapsed();
    if (waited < kCaptureHideMs || (waited < kCaptureUnmapLimitMs && StillOnScreen()) ||
        (waited < kCaptureSettleLimitMs && StillDrawnUnder()))
        return;
    FinishAway(true);
}

bool TQuoScr::StillDrawnUnder() const
{
    return drawnUnder_ && drawnUnder_->Watching() && drawnUnder_->QuietMs() < kCaptureQuietMs;
}

void TQuoScr::FinishAway(bool left)
{
    awayCheck_.stop();
    drawnUnder_.reset();
    if (const std::shared_ptr<TCaptureAway> away = std::move(away_))
        away->Finish(left);
    if (const std::shared_ptr<TCaptureAway> away = std::move(awayAfterDialog_))
        away->Finish(left);
}

void TQuoScr::HoldInputWhileAway()
{
    // The saver keeps the keyboard and the pointer: a key, a click or a move meant for it does
    // not reach the desktop it uncovers, and counts as if the window were there. (One hold at a
    // time: the old one's release would end the new grab.)
    inputHold_.reset();
    platform::TScreenInputHold::THandlers handlers;
    handlers.key = [this](const platform::TRawKey& key) {
        if (key.pressed)
            RawKeyPressed(key.keycode, key.state, key.time);
        else
            RawKeyReleased(key.keycode, key.time);
    };
    handlers.button = [this](Qt::MouseButton button, bool pressed, QPoint where) {
        HeldButton(button, pressed, WindowPointOfScreen(where));
    };
    handlers.moved = [this](QPoint where) { HeldPointerMove(WindowPointOfScreen(where)); };
    handlers.handedBack = [this] { HeldInputHandedBack(platform::ButtonsDownNow().value_or(panelButtons_)); };
    inputHold_ = std::make_unique<platform::TScreenInputHold>(std::move(handlers));
}

QPoint TQuoScr::WindowPointOfScreen(const QPoint& screenPixel) const
{
    const QScreen* where = CaptureScreen();
    const qreal ratio = where ? where->devicePixelRatio() : 1.0;
    return mapFromGlobal(QPoint(qRound(screenPixel.x() / ratio), qRound(screenPixel.y() / ratio)));
}

void TQuoScr::HeldButton(Qt::MouseButton button, bool pressed, const QPoint& where)
{
    // The saver's window lies under a modal dialog, which takes no click from here.
    if (mode_ != 'S' || DialogOverSaver())
        return;
    // A press on the shown panel, and the release of a button pressed there, are the panel's, as
    // they would be with the window shown; any other press follows the window's rules.
    const bool panels = pressed ? AudioPanelShown() && InsideAudioPanel(where) : (panelButtons_ & button) != 0;
    if (panels) {
        HandHeldButtonToWindow(button, pressed, where);
    } else if (pressed) {
        panelButtons_.setFlag(button, false);
        ClickedAt(button, where);
    }
}

void TQuoScr::HeldInputHandedBack(Qt::MouseButtons stillDown)
{
    // A button let go while the hold had the pointer, where no release reached us, is not down.
    panelButtons_ &= stillDown;
}

void TQuoScr::HandHeldButtonToWindow(Qt::MouseButton button, bool pressed, const QPoint& where)
{
    // Given to the window's native window, the event goes where Qt sends the window's own: a press
    // to the widget under it, a release to the widget its press went to, also when the other half
    // of the click comes from the window system once the window is back.
    QWindow* native = windowHandle();
    if (!native)
        return;
    const Qt::MouseButtons down = pressed ? panelButtons_ | button : panelButtons_ & ~Qt::MouseButtons(button);
    QMouseEvent event(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(where),
                      QPointF(where), QPointF(mapToGlobal(where)), button, down, Qt::NoModifier);
    QApplication::sendEvent(native, &event);
}

void TQuoScr::FollowPanelButtons(const QEvent& event)
{
    const auto& mouse = static_cast<const QMouseEvent&>(event);
    const bool onPanel = event.type() == QEvent::MouseButtonPress && AudioPanelShown() &&
                         InsideAudioPanel(mouse.position().toPoint());
    panelButtons_.setFlag(mouse.button(), onPanel);
}

void TQuoScr::LetGoOfPanelButtons()
{
    // Outside every child of the window: the release reaches the widget its press went to, which
    // takes it as a click dragged off it.
    const QPoint nowhere(-1, -1);
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        if (panelButtons_ & button)
            HandHeldButtonToWindow(button, false, nowhere);
    }
    panelButtons_ = Qt::NoButton;
}

void TQuoScr::ForgetKeysLetGoElsewhere()
{
    // Where the server cannot be asked, no key counts as held: a press after the dialog is a
    // press of its own.
    keyRepeats_.KeepHeld(platform::KeysDownNow().value_or(platform::TKeysDown()));
}

void TQuoScr::HeldPointerMove(const QPoint& where)
{
    if (mode_ == 'S' && !DialogOverSaver())
        PointerMovedTo(where);
}

void TQuoScr::EndHoldAfterCapture()
{
    if (inputHold_)
        inputHold_->EndOnceFocused();
    // A pointer that moved while the window was away has moved (also where the hold did not
    // report it). Moving it to use the dialog opened meanwhile ends nothing.
    if (DialogOverSaver() || closeAsked_)
        return;
    if (const QPoint now = PointerNow(); now != pointerWhenLeft_)
        PointerMovedTo(now);
}

void TQuoScr::ReturnAfterCapture()
{
    ForRun([this] {
        awayForCapture_ = false;
        if (!closeAsked_) {
            showFullScreen();
            // The keyboard went with the window: without a window manager to hand it back, keys
            // would no longer reach the saver, or the dialog opened over it meanwhile.
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                dialog->raise();
                dialog->activateWindow();
            } else {
                activateWindow();
            }
        }
        EndHoldAfterCapture();
    });
}

bool TQuoScr::StillOnScreen() const
{
    const auto state = platform::QueryNativeWindow(uint64_t(winId()));
    return state && state->viewable;
}

QImage TQuoScr::DesktopBeforeFirstDraw() const
{
    // An X11 saver daemon pictured the desktop before it blanked the screen.
    if (Embedded()) {
        QImage desktop = platform::ReadHostScreenshot(hostId);
        if (!desktop.isNull())
            return desktop;
    }
    // Another host hides the desktop behind its own window, if at all: the screen as it is now,
    // before the saver draws on it, is the nearest to a desktop there is.
    return platform::ReadScreenArea(CaptureAreaOnX11());
}

QImage TQuoScr::GrabScreen()
{
    // A window that stays on the screen would read the host or its own frames: every desktop
    // picture is the one read before it first drew.
    const auto readOnce = [this]() -> std::optional<QImage> {
        if (ReadsDesktopOnce())
            return startDesktop_;
        return std::nullopt;
    };
    if (const std::optional<QImage> once = ForRun(readOnce, std::optional<QImage>(QImage())))
        return *once;
    // On X11 the run reads the screen itself, over a connection of its own: the first read of a
    // large screen takes a few hundred milliseconds, and a key pressed meanwhile ends the saver at
    // once instead of after it.
    const QRect nativeArea = ForRun([this] { return CaptureAreaOnX11(); }, QRect());
    if (QThread::currentThread() != thread() && !nativeArea.isEmpty()) {
        QImage read = platform::ReadScreenArea(nativeArea);
        if (!read.isNull())
            return read;
    }
    return ForRun([this] {
        QScreen* where = CaptureScreen();
        return where ? where->grabWindow(0).toImage() : QImage();
    }, QImage());
}

bool TQuoScr::OwnWindowShownWhileAway()
{
    return dialogOverCapture_.exchange(false);
}

QScreen* TQuoScr::CaptureScreen() const
{
    QScreen* where = screen();
    return where ? where : QGuiApplication::primaryScreen();
}

QRect TQuoScr::CaptureAreaOnX11() const
{
    QScreen* where = CaptureScreen();
    if (!where || !platform::CanQueryNativeWindows())
        return {};
    const qreal ratio = where->devicePixelRatio();
    const QRect area = where->geometry();
    return QRect(QPoint(qRound(area.x() * ratio), qRound(area.y() * ratio)),
                 QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)));
}

bool TQuoScr::ScreenCapturable() const
{
    // Only X11 lets a program read the screen; Wayland never gives a picture, whatever the moment.
    return ForRun([] { return QGuiApplication::platformName() == QLatin1String("xcb"); }, false);
}
