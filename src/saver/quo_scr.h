// TQuoScr: the screensaver window, full screen or inside the preview host.
//
// It owns the engine, the run configuration, the current tool or effect, and carries the whole
// run: the frame clock and the choice of the next action (frame_loop.cpp), the factory of tools
// and effects (factory.cpp), picture loading (picture_loading.cpp), fitting and paint (paint.cpp),
// and here its construction, keys, pointer, closing, layout and effects area.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_devices.h"
#include "platform/message.h"
#include "saver/complex_map.h"
#include "saver/saver_host.h"

class QWindow;
class TAudPlay;
class TCanvas;
class TQuoEff;
class TQuoEngine;
class TQuoTool;
class TScriptPlayer;
struct TRunConfig;

// Frame interval in ms of a speed code: 1 slow to 4 fast; any other code counts as 3.
int32_t FrameIntervalForSpeed(int32_t speedCode);
// Size limit of the pointer picture by the interface size letter.
int32_t PointerLimitForSize(char sizeLetter);

class TQuoScr : public QWidget, public TSaverHost {
    Q_OBJECT
public:
    // Picture index values that are no index.
    static constexpr int32_t kChooseStartIndex = 99999999;  // choose a start index first
    static constexpr int32_t kBeginAtFirst = 99999990;      // the next sequential step gives 0
    static constexpr int32_t kPointerThreshold = 22;        // pixels the pointer may move
    static constexpr int32_t kCaptureHideMs = 444;          // the window is gone from the screen
    static constexpr int32_t kCaptureUnmapLimitMs = 3000;   // longest wait for the X server to unmap it
    static constexpr int32_t kHostWatchMs = 250;            // how often the preview asks for its host

    // mode 'S' the saver, 'P' the preview. With a native window `parentId` the window lives
    // inside it (always for the preview; for the saver when an X11 saver daemon gives its
    // window), else the saver is a window of its own. `seed` starts the engine's random draws:
    // the same seed gives the same run. `messages`: shown to the user or recorded (see TSharedCtx).
    TQuoScr(char mode, uint64_t parentId, uint64_t seed = 0, platform::TMessageMode messages = platform::TMessageMode::Record);
    ~TQuoScr() override;

    // TSaverHost
    TQuoEngine& Engine() override { return *engine_; }
    TRunConfig& Config() override { return *config_; }
    void RepaintNow() override;
    void StartTimer() override;
    void StopTimer() override;
    TDib* ShownFrame() override { return shownFrame; }
    void ReleaseActionBuffers() override;

    char Mode() const { return mode_; }
    bool Embedded() const { return hostId != 0; }
    TQuoTool* CurrentTool() const { return tool_.get(); }
    TQuoEff* CurrentEffect() const { return effect_.get(); }
    // The script player; EnsureScriptPlayer makes it on first need.
    TScriptPlayer* ScriptPlayer() const { return scriptPlayer_.get(); }
    TScriptPlayer& EnsureScriptPlayer();
    bool FrameTimerActive() const { return frameTimer_.isActive(); }

    // Makes the window a child of the preview host once it exists.
    void AttachPreview();
    void ToggleAudioPanel();
    TAudPlay* AudioPanel() const { return audioPanel_; }
    // 10: tens digit 0; 11: tens digit 1; any other kind flips the units digit.
    void SetEffectsArea(int kind);
    void SetPointerImage();

    // Frame loop.
    void FrameTick();
    void ToggleRun();
    void NextAction();
    void RenderFinalQuality(bool stop);

    // Factory.
    void CreateToolOrEffect(int32_t code, bool stopScript);
    void PickToolOrEffect(int32_t code, bool repeat, bool useSequon);
    void ReleaseCurrent(bool destroy, bool stopTimer, bool finalRender);
    // The weighted draw over the engine's codes (Wipe left out while the history is short).
    int32_t DrawWeightedCode();

    // Pictures.
    void LoadNextImage();
    void LoadImagePath(const std::string& path);
    // 1 next, 2 previous, 3 start again from a new start index, 4 only reset the start index.
    void StepImage(int kind);
    void RevertImage();
    void AfterImageChange();

    // Places the source picture into the work image at the window's size.
    void FitToWindow();
    // Places a changed picture now when no paint has placed it yet, so that the next action
    // starts from the picture and not from the frame it replaces.
    void PlacePendingPicture();

    // Window state.
    uint64_t hostId = 0;  // the native window the saver lives in; 0 for a window of its own
    QTimer frameTimer_;
    QTimer hostWatch_;  // the preview ends when its host window is destroyed, shown or not
    TDib* shownFrame = nullptr;  // not owned
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    int32_t pointerLimitX = 32;
    int32_t pointerLimitY = 32;
    QImage pointerImage;  // empty: the arrow
    QPoint pointerHotSpot;
    int32_t lastCode = 0;
    int32_t pointerThreshold = kPointerThreshold;
    QPoint hostPos;
    QPoint pointerOrigin;
    uint8_t attached = 0;
    uint8_t started = 0;
    uint8_t armed = 0;
    uint8_t refitPending = 0;
    uint8_t centrePicture = 1;
    uint8_t revertReload = 0;
    uint8_t inProgress = 0;
    uint8_t scriptChosen = 0;
    int32_t actionsBeforeRevert = 0;
    int32_t actionsSinceRevert = 0;
    int32_t actionsPerPicture = 0;
    int32_t actionsOnPicture = 0;
    int32_t pictureIndex = kChooseStartIndex;
    int32_t scriptIndex = kChooseStartIndex;
    char lastKind = ' ';

    // Number of times the window asked to close (tests watch it).
    int closeRequests = 0;
    // The players the audio panel is made with (tests give their own).
    TAudioDevices audioDevices;

    // The desktop capture: a grabber that tests may replace (null: the screen's own); a null image
    // is no capture. `capturable` says whether the platform can read the screen at all: a failed
    // capture is then tried again at the next picture, otherwise capturing stops for the run.
    void SetDesktopGrabber(std::function<QImage(TQuoScr&)> grabber, bool capturable = false);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout();
    void Paint();
    // Composes the display layers over the work image; answers the picture to show.
    TDib* ComposeFrame();
    void CheckPreviewHost();
    // Ends the preview once its host window no longer exists, even before it was ever exposed.
    void WatchHost();
    // The preview host's geometry, and whether it is gone or hidden.
    QRect HostGeometry() const;
    bool HostGone() const;
    void FrameTimerFired();
    // A message box opened while the frames run has its own event loop: the frame timer holds
    // still until the box is closed, so that no frame is drawn from inside it. Answers whether
    // the timer is held.
    bool HoldWhileModal();
    // The current action stops moving: no frame in progress, the frame timer stopped and the
    // default frame interval back.
    void StopFrames();

    // Keys of the full-screen saver.
    void HandleSaverKey(int key, bool ctrl);
    void PauseOrResume();
    void AudioKey(int key);
    // The audio panel, hidden, bound to the configured audio folder.
    void MakeAudioPanel();
    void DeleteAudioPanel();
    void PlaceAudioPanel();
    void SkipCurrent();
    void RunConfigDialog();
    void InstallBlankPointer();

    // Closing.
    void CloseIfArmed();
    void CloseWindow();
    bool AudioPanelShown() const;
    bool InsideAudioPanel(const QPoint& p) const;
    bool PointerMovedAway(const QPoint& p) const;
    QPoint PointerNow() const;

    // Work that must not run inside a paint event runs right after it.
    void AfterPaint(std::function<void()> work);
    void ShowFailureAfterPaint(const char* text);

    // Next action pieces.
    void RandomMaskRefresh();
    bool TryScript();
    void ChooseDisplayLayers(bool afterNewPicture);
    void ChooseTiling();
    void ChooseMapping(bool afterNewPicture);
    void ChooseMask();
    void ChooseEffectsArea();
    void NextToolOrEffect();
    void StartRunAudio();
    void StopRunAudio();
    void RenderEffectFinal(bool stop);
    void RenderToolFinal(bool stop);
    void StartPicked(int32_t code, bool useSequon);

    // Pictures.
    void EnsureFolderList();
    int32_t SourceListCount() const;
    std::string SourcePathAt(int32_t index) const;
    void CaptureDesktop();
    bool GrabDesktopInto(TCanvas& canvas);

    // A draw from the engine's generator.
    int Random(int n) const;

    char mode_;
    std::unique_ptr<TQuoEngine> engine_;
    std::unique_ptr<TRunConfig> config_;
    std::unique_ptr<TQuoTool> tool_;
    std::unique_ptr<TQuoEff> effect_;
    TAudPlay* audioPanel_ = nullptr;  // a child, made on first need
    std::unique_ptr<TScriptPlayer> scriptPlayer_;
    QWindow* host_ = nullptr;                // the preview host, made from its native id
    QImage presentImage_;                    // the shown frame in the window system's layout
    bool inPaint_ = false;
    bool closing_ = false;
    bool capturing_ = false;      // the window is hidden for the desktop capture
    bool noDesktopCapture_ = false;  // the platform cannot capture: later pictures do not hide again
    bool failureQueued_ = false;
    TMapBuild mapBuild_;  // a complex map being computed over several frames
    std::function<QImage(TQuoScr&)> desktopGrab_;  // see SetDesktopGrabber
    bool desktopCapturable_ = false;
};
