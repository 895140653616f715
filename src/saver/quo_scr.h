// TQuoScr: the screensaver window, full screen or inside the preview host.
//
// A thin window over the run (TQuoRun), which it owns and whose view it is: here its
// construction, keys, pointer, closing, the preview host, the audio panel (audio_calls.cpp) and
// presenting the frame the run gives (paint.cpp).
#pragma once

#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_devices.h"
#include "engine/random.h"
#include "platform/input_hold.h"
#include "platform/key_repeats.h"
#include "platform/keyboard_map.h"
#include "platform/message.h"
#include "platform/screen_drawing.h"
#include "saver/present.h"
#include "saver/quo_run.h"
#include "saver/run_view.h"
#include "widgets/ui_scale.h"

class QScreen;
class QWindow;
class TAudPlay;
class TAutoCfg;

// Size limit of the pointer picture by the interface size letter.
int32_t PointerLimitForSize(char sizeLetter);

class TQuoScr : public QWidget, public TRunView {
    Q_OBJECT
public:
    static constexpr int32_t kPointerThreshold = 22;        // pixels the pointer may move
    static constexpr int32_t kCaptureHideMs = 444;          // the window is gone from the screen
    static constexpr int32_t kCaptureUnmapLimitMs = 3000;   // longest wait for the X server to unmap it
    static constexpr int32_t kCaptureCheckMs = 10;          // how often the capture asks whether it is gone
    // What lay under the window is drawn again once nothing was drawn on the screen for this long;
    // a screen that keeps drawing (a video on the desktop) is read after the limit all the same.
    static constexpr int32_t kCaptureQuietMs = 100;
    static constexpr int32_t kCaptureSettleLimitMs = 1500;
    static constexpr int32_t kHostWatchMs = 250;            // how often the preview asks for its host

    // mode 'S' the saver, 'P' the preview. With a native window `parentId` the window lives
    // inside it (always for the preview; for the saver when an X11 saver daemon gives its
    // window), else the saver is a top-level window (see ShowSaver). `seed` starts the run's
    // random draws: the same seed gives the same run. `messages`: shown to the user or recorded
    // (see TSharedCtx). `lookChosen` (when set) learns the look the options name as soon as they
    // are read, before any message of the start-up shows.
    TQuoScr(char mode, uint64_t parentId, uint64_t seed = 0,
            platform::TMessageMode messages = platform::TMessageMode::Record,
            std::function<void(const TUiLook&)> lookChosen = nullptr);
    ~TQuoScr() override;

    TQuoRun& Run() { return *run_; }
    // Shows the saver: full screen (`/s`), or in a window of its own (`-window`). Full screen it
    // leaves the screen for each desktop picture, holding the keyboard and the pointer, and comes
    // back full screen. A window of its own never leaves: a window manager would take each return
    // for a new window, placing it anew and handing it the keyboard. Its desktop pictures are all
    // one read of the screen, made here before it first shows.
    void ShowSaver(bool ownWindow);
    // The run works on a thread of its own from here on; the window only shows its frames, takes
    // input and answers what the run asks of it (the program's own windows run this way).
    void RunOnOwnThread();
    // Ends the saver at once: the window leaves the screen, the run is told to stop and is shut
    // down on its thread, waiting at most `withinMs`. False when the run's step is still busy
    // then: the caller ends the process without it (a run keeps nothing that must be written).
    bool EndRun(int32_t withinMs);
    // The start of EndRun, for a signal that ends the saver's event loop: the run is told to
    // stop and a capture it waits for is given up at once, so that the run ends while the window's
    // thread still unwinds (key C's dialog, say); nothing is shown any more.
    void BeginEnding();
    // The saver ends (a close request, a signal, EndRun): what it or its run still has to tell
    // goes to standard error, where a box would keep the process waiting for an answer.
    void CloseMessages();
    char Mode() const { return mode_; }
    bool Embedded() const { return hostId != 0; }
    // The look the options chose for the window's panels.
    const TUiLook& UiLook() const { return uiLook_; }

    // Makes the window a child of the preview host once it exists.
    void AttachPreview();
    void ToggleAudioPanel();
    TAudPlay* AudioPanel() const { return audioPanel_; }
    void SetPointerImage();

    // Input of the full-screen saver that comes from the X server as it is: a key press on the
    // window, or input held while the window is away for a capture. Keys are read through the
    // keyboard's map, the same way from either; pointer positions are in the window's
    // coordinates.
    // `time` is the server's, which tells a key's auto-repeat from a press of its own.
    void RawKeyPressed(uint32_t keycode, uint32_t state, uint32_t time = 0);
    void RawKeyReleased(uint32_t keycode, uint32_t time);
    void HeldButton(Qt::MouseButton button, bool pressed, const QPoint& where);
    void HeldPointerMove(const QPoint& where);
    // The hold handed the input back to the window with `stillDown` held: a button pressed on the
    // shown panel and still down is let go to the panel, whether its release comes to the window
    // or through the hold of a later capture.
    void HeldInputHandedBack(Qt::MouseButtons stillDown);
    // The keyboard's map the window reads X key presses with (the X server's where there is one).
    void SetKeyboardMap(std::unique_ptr<platform::TKeyboardMap> map) { keyboardMap_ = std::move(map); }
    // Whether the window holds the user's input for itself (from leaving for a capture until it,
    // or its dialog, has the keyboard again).
    bool HoldsInput() const { return inputHold_ && (inputHold_->HoldsKeyboard() || inputHold_->HoldsPointer()); }

    // TRunView
    int32_t ViewWidth() const override;
    int32_t ViewHeight() const override;
    bool ViewVisible() const override;
    void RepaintView() override;
    bool InPaint() const override;
    void ViewLayout() override;
    bool KeepPreview() override;
    bool ModalMessageOpen(std::function<void()> closed) override;
    bool LeaveScreenForCapture() override;
    void ReturnAfterCapture() override;
    QImage GrabScreen() override;
    bool OwnWindowShownWhileAway() override;
    // A capture asked for while the configuration dialog is open is held until it closes.
    bool CaptureWaitsForDialog() const { return awayAfterDialog_ != nullptr; }
    bool ScreenCapturable() const override;
    void StartRunAudio() override;
    void StopRunAudio() override;

    // Window state.
    uint64_t hostId = 0;  // the native window the saver lives in; 0 for a window of its own
    QTimer hostWatch_;  // the preview ends when its host window is destroyed, shown or not
    int32_t pointerLimitX = 32;
    int32_t pointerLimitY = 32;
    QImage pointerImage;  // empty: the arrow
    QPoint pointerHotSpot;
    int32_t pointerThreshold = kPointerThreshold;
    QPoint hostPos;
    QPoint pointerOrigin;
    uint8_t attached = 0;
    uint8_t started = 0;
    uint8_t armed = 0;

    // Number of times the window asked to close (tests watch it).
    int closeRequests = 0;
    // Pixels of frames converted into the window so far (the harness and tests watch it).
    int64_t presentedPixels = 0;
    // The players the audio panel is made with (tests give their own).
    TAudioDevices audioDevices;

protected:
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout();
    void Paint(const QRegion& region);
    // The claim of the frame a paint now shows, where that frame is the work picture of a render
    // that knows where it differs from the snapshot; false otherwise.
    bool FrameClaim(TFrameClaim& claim) const;
    // The same of the work picture, whether or not display layers are on.
    bool WorkClaim(TFrameClaim& claim) const;
    // The part of the window that may show something else than the frame now.
    QRegion ChangedRegion() const;
    // Repaints that part; the paint converts only what of it the frame it composes changed, and
    // all else the window system asks it to paint with it (an area a panel left, say).
    void RepaintChanged();
    void RepaintAsked(const QRegion& asked);
    // A paint while the run draws: the window keeps what it shows, where a panel left shows the
    // frame that lay under it, and the run's next paint covers the whole region.
    void PaintWhileRunDraws(const QRegion& region);
    // Keeps the frame `shown` where the audio panel lies over it (while it is shown).
    void KeepFrameUnderPanel(const TDib* shown, int32_t w, int32_t h, const QColor& background);
    // The window's backing store as a picture in memory (none on a platform without one).
    const QImage* StoreImage() const;
    // The claim of the frame `shown` a paint shows: the work picture's (FrameClaim) or the
    // mapped frame's, drawn again in part by the map; false where it has none.
    bool ShownClaim(const TDib* shown, TFrameClaim& claim) const;
    bool MapClaim(TFrameClaim& claim) const;
    // Whether `painter` paints into this window's backing store (not a grab or a render elsewhere).
    bool PaintsIntoWindow(const QPainter& painter) const;
    void CheckPreviewHost();
    // Ends the preview once its host window no longer exists, even before it was ever exposed.
    void WatchHost();
    // The preview host's geometry, and whether it is gone or hidden.
    QRect HostGeometry() const;
    bool HostGone() const;
    // Whether the window system still shows the window (X11; elsewhere it cannot be asked).
    bool StillOnScreen() const;
    // The screen the desktop capture reads, and its area in the X server's pixels (empty where
    // the window system is not X11).
    QScreen* CaptureScreen() const;
    QRect CaptureAreaOnX11() const;
    // Whether the window stays on the screen through desktop captures (inside a host window, or a
    // window of its own), each of its desktop pictures the one read before it first draws.
    bool ReadsDesktopOnce() const { return Embedded() || ownWindow_; }
    // That read: the screen as a host's saver daemon pictured it for the window, else as it shows
    // now, before the saver draws on it.
    QImage DesktopBeforeFirstDraw() const;

    // Keys of the full-screen saver. `id` names the key among the presses of one source (an X
    // keycode, or Qt's key).
    struct TSaverKey {
        platform::TKeyRead read;
        uint32_t id = 0;
        bool autoRepeat = false;
    };
    void HandleSaverKey(const TSaverKey& key);
    // Hands a key's work to the run. A key held down repeats faster than the run's steps: a
    // repeat of a key whose last press the run has not taken up yet is part of that press, so
    // that a held key steps as the run steps and stops when it is let go.
    void KeyToRun(const TSaverKey& key, std::function<void()> work);
    // A dialog over the saver (key C's, or a box) blocks the saver's window: a key pressed while
    // it does not have the keyboard yet (it is opening; the window is away for a capture) is the
    // dialog's, and it gets the key as if it had come there.
    QWidget* DialogOverSaver() const;
    void HandKeyToDialog(QWidget& dialog, uint32_t keycode, uint32_t state);
    void PauseOrResume(const TSaverKey& key);
    // What the pause key does to the audio once the run has stopped its frames, or has (or has
    // not) started them again.
    void PauseAudioForKey();
    void ResumeAudioForKey(bool framesResumed);
    void AudioKey(int key);
    // The audio panel, hidden, bound to the configured audio folder.
    void MakeAudioPanel();
    void DeleteAudioPanel();
    void PlaceAudioPanel();
    void StartAudioOfRun();
    void StopAudioOfRun();
    void RunConfigDialog();
    void InstallBlankPointer();

    // The desktop capture. The window leaves the screen on its own event loop, so that keys,
    // clicks and signals are answered while it is away, and the run waits for it (on its own
    // thread) until it is gone; the keyboard and the pointer stay with the saver meanwhile.
    struct TCaptureAway;
    void BeginAway(const std::shared_ptr<TCaptureAway>& away);
    void CheckAway();
    // Whether the programs under the window that left are still drawing what it uncovered.
    bool StillDrawnUnder() const;
    void FinishAway(bool left);
    void HoldInputWhileAway();
    // The window is back from a capture: it takes its input the usual way once it (or the dialog
    // over it) has the keyboard, and a pointer that moved away meanwhile ends the saver.
    void EndHoldAfterCapture();
    // Screen pixels of the X server to the window's coordinates.
    QPoint WindowPointOfScreen(const QPoint& screenPixel) const;
    // A button held while the window is away, given to the window as if it had come there.
    void HandHeldButtonToWindow(Qt::MouseButton button, bool pressed, const QPoint& where);
    // The window's own buttons pressed and let go: which of them went to the shown audio panel.
    void FollowPanelButtons(const QEvent& event);
    // The panel hides with buttons pressed on it: they are let go where nothing is, so that their
    // releases act on nothing (a hidden panel's buttons do nothing).
    void LetGoOfPanelButtons();
    // A dialog had the keyboard: the keys let go meanwhile were let go there.
    void ForgetKeysLetGoElsewhere();

    // The pointer rules of the full-screen saver, for the window's own events and held ones alike.
    void PointerMovedTo(const QPoint& where);
    void ClickedAt(Qt::MouseButton button, const QPoint& where);

    // Closing.
    void CloseIfArmed();
    void CloseWindow();
    bool AudioPanelShown() const;
    bool InsideAudioPanel(const QPoint& p) const;
    bool PointerMovedAway(const QPoint& p) const;
    QPoint PointerNow() const;

    // Work that must not run inside a paint event runs right after it.
    void AfterPaint(std::function<void()> work);

    // Working with a run on its own thread. The run's state may be touched here only while the
    // run waits for the window (RunHeld): the run's calls into the view run on the window's
    // thread with the run held; anything else the window wants of the run is handed over.
    bool RunHeld() const { return !run_->HasOwnThread() || heldDepth_ > 0; }
    // A call of the run into the view: on the window's thread, with the run waiting for it;
    // `ending` is the answer once the saver ends.
    template <class TWork>
    auto ForRun(TWork work, decltype(work()) ending) const -> decltype(work());
    void ForRun(const std::function<void()>& work) const;
    // Work on the run's state, handed to the run (done at once without a thread of its own).
    void ToRun(std::function<void()> work);
    // Window work the run hands back, without waiting for it (done at once on the window's thread).
    void ToWindow(std::function<void()> work);
    // A paint that could not show the run's frame asks the run for a repaint.
    void AskRunToRepaint();
    // A repaint asked by a run on its own thread: the run composes the frame there, and the
    // paint only shows it.
    void RepaintFromRun();
    void StartOnFirstPaint();
    bool EndRunThread(int32_t withinMs);

    char mode_;
    TUiLook uiLook_;
    TAudPlay* audioPanel_ = nullptr;  // a child, made on first need
    QWindow* host_ = nullptr;         // the preview host, made from its native id
    QImage presentImage_;             // the shown frame in the window system's layout
    TShownTrace shownTrace_;          // what the backing store holds, for repaints of the changed part
    TCoveredFrame underPanel_;        // the frame under the audio panel
    bool storeHoldsFrame_ = false;    // the backing store holds a frame painted since the last resize
    // The shuffles of the audio panel start where the run's draws stood as the window was made.
    TRandom panelShuffle_;
    bool inPaint_ = false;
    // In RepaintChanged: the part it asked to repaint; a paint may convert less of that.
    std::optional<QRegion> ownRepaint_;
    bool closing_ = false;
    bool closeAsked_ = false;   // CloseWindow ran: nothing shows the window again
    bool ending_ = false;       // EndRun began: the run's calls are answered without doing anything
    mutable int heldDepth_ = 0;       // > 0 while the run waits for the window in a call of its own
    bool repaintAsked_ = false;  // a repaint was asked of the run and has not come yet
    bool composing_ = false;     // the run composes the frame to show (on the run's thread)
    // The frame the run composed for the paint under way: none (the paint composes it), or
    // whether there is one to show and whether the picture was fitted anew for it.
    enum class TComposed : uint8_t { None, Nothing, Frame };
    TComposed composed_ = TComposed::None;
    bool composedRefit_ = false;
    std::shared_ptr<TCaptureAway> away_;  // the capture the window is away for, if any
    // A capture asked for while the configuration dialog is open waits for the dialog to close:
    // the screen would show the dialog, and the dialog would lose the keyboard to the saver.
    TAutoCfg* configDialog_ = nullptr;  // key C's dialog while it is open
    std::shared_ptr<TCaptureAway> awayAfterDialog_;
    // From leaving for a capture until coming back: a dialog opened meanwhile may be in the
    // read, which the run then makes again once the dialog is gone.
    bool awayForCapture_ = false;
    bool ownWindow_ = false;  // see ShowSaver
    std::atomic<bool> dialogOverCapture_{false};
    QTimer awayCheck_;
    QElapsedTimer awaySince_;
    std::unique_ptr<platform::TScreenInputHold> inputHold_;  // see HoldsInput
    std::unique_ptr<platform::TScreenDrawing> drawnUnder_;    // while away for a capture
    QImage startDesktop_;  // see ReadsDesktopOnce; never changed once the window shows
    // Buttons pressed on the shown audio panel, by the window or while it was away, and not let
    // go yet: their release goes to the panel, whichever side of the window's leave or return it
    // falls on. Any press sets or clears its button anew; the panel's hiding lets go of them all,
    // and the end of the hold forgets those no longer down.
    Qt::MouseButtons panelButtons_;
    QPoint pointerWhenLeft_;             // where the pointer was as the window left for a capture
    std::unique_ptr<platform::TKeyboardMap> keyboardMap_;
    platform::TKeyRepeats keyRepeats_;
    // Per key, the last press handed to the run, until the run takes it up (or drops it).
    std::map<uint32_t, std::weak_ptr<std::atomic<bool>>> keysForRun_;
    std::unique_ptr<TQuoRun> run_;  // see ~TQuoScr for the order in which run and panel end
    // The run's boxes open over the window of its own while it is shown (ends before the run).
    std::optional<platform::TMessageOwnerScope> messageOwner_;
};
