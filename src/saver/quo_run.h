// TQuoRun: one run of the saver, without a window.
//
// It owns the engine, the run configuration, the current tool or effect and the script player,
// and carries the whole run: the frame clock and the choice of the next action (frame_loop.cpp),
// the factory of tools and effects (factory.cpp), the picture list and loading
// (picture_loading.cpp), script playback (script_calls.cpp), and fitting the picture into the
// view and composing the frame to show (window_fit.cpp). What it needs of the window goes
// through TRunView.
#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/engine_parts.h"
#include "platform/message.h"
#include "saver/complex_map.h"
#include "saver/saver_host.h"

class QThread;
class TCanvas;
class TQuoEff;
class TQuoEngine;
class TQuoTool;
class TRunView;
class TScriptPlayer;
struct TRunConfig;

// Frame interval in ms of a speed code: 1 slow to 4 fast; any other code counts as 3.
int32_t FrameIntervalForSpeed(int32_t speedCode);

class TQuoRun : public TSaverHost {
public:
    // Picture index values that are no index.
    static constexpr int32_t kChooseStartIndex = 99999999;  // choose a start index first
    static constexpr int32_t kBeginAtFirst = 99999990;      // the next sequential step gives 0

    // `seed` starts the engine's random draws: the same seed gives the same run.
    // `lookNamed` learns the interface look the options name, as soon as they are read.
    // `messages`: shown to the user or recorded (see TSharedCtx).
    TQuoRun(TRunView& view, uint64_t seed, TUiScaleHook lookNamed = nullptr,
            platform::TMessageMode messages = platform::TMessageMode::Record);
    ~TQuoRun() override;
    TQuoRun(const TQuoRun&) = delete;
    TQuoRun& operator=(const TQuoRun&) = delete;

    // The view goes away: the frames stop, the tool or effect lets go and the run ends (with
    // its audio). Nothing is painted any more.
    void Shutdown();

    // The run's own thread. From here on the frame timer fires there and everything the run does
    // runs there: the view hands work over with Post and answers the run's calls on its own
    // thread, so that input never waits for a step.
    void RunOnOwnThread();
    bool HasOwnThread() const { return ownThread_ != nullptr; }
    // Runs `work` where the run works: at once without an own thread or when called there, else
    // queued behind what the run is doing. Work arriving after a stop request is dropped.
    void Post(std::function<void()> work);
    // Runs `work` on the run's thread after what is queued there now, never at once.
    void PostLater(std::function<void()> work);
    // Asks the run to end, from any thread: no new frame starts, and a step under way stops at
    // its next band of rows with its result thrown away (nothing of it is kept).
    void RequestStop() { stopRequested_ = true; }
    bool StopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
    // Shuts the run down on its own thread and ends the thread, waiting at most `withinMs` and
    // calling `whileWaiting` between short waits (the view answers calls the run makes while it
    // ends). False when the thread is still busy at the end: the run can then only be abandoned.
    // Without an own thread the run shuts down at once.
    bool EndOwnThread(int32_t withinMs, const std::function<void()>& whileWaiting);

    // TSaverHost
    TQuoEngine& Engine() override { return *engine_; }
    TRunConfig& Config() override { return *config_; }
    void RepaintNow() override;
    void StartTimer() override;
    void StopTimer() override;
    TDib* ShownFrame() override { return shownFrame; }
    void ReleaseActionBuffers() override;

    TQuoTool* CurrentTool() const { return tool_.get(); }
    TQuoEff* CurrentEffect() const { return effect_.get(); }
    // The script player; EnsureScriptPlayer makes it on first need.
    TScriptPlayer* ScriptPlayer() const { return scriptPlayer_.get(); }
    TScriptPlayer& EnsureScriptPlayer();
    bool FrameTimerActive() const { return frameTimer_.isActive(); }
    // Whether the frames run (StartTimer without a StopTimer since); any thread may ask.
    bool FramesOn() const { return framesOn_.load(std::memory_order_relaxed); }
    // While held, from any thread, no frame tick starts (a step under way runs to its end): the
    // animation stands still while the window shows a dialog of its own.
    void HoldFrames(bool held) { framesHeld_ = held; }
    bool FramesHeld() const { return framesHeld_.load(std::memory_order_relaxed); }
    // A copy of the run configuration, from any thread: what a dialog over the running saver
    // edits while the run goes on. AdoptConfig (on the run's thread) takes the edited copy back,
    // with the paths the dialog's engine kept, and derives the draws from it as a save does.
    TRunConfig ConfigCopy() const;
    struct TDialogPaths {
        std::string cfgPath;        // the configuration file the saver reads at its next start
        std::string scriptsFolder;  // where the next dialog's Add looks for scripts
    };
    void AdoptConfig(const TRunConfig& edited, const TDialogPaths& paths);
    // The desktop capture is under way: the view is away from the screen.
    bool Capturing() const { return capturing_; }

    // 10: tens digit 0; 11: tens digit 1; any other kind flips the units digit.
    void SetEffectsArea(int kind);

    // Frame loop.
    void FrameTick();
    void ToggleRun();
    void NextAction();
    void RenderFinalQuality(bool stop);
    // The current action stops moving: no frame in progress, the frame timer stopped and the
    // default frame interval back.
    void StopFrames();
    // The unfinished action is dropped and the next one starts.
    void SkipCurrent();
    // The next action starts at once, on a new picture (or a script).
    void NewPictureNow();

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

    // Places the source picture into the work image at the view's size.
    void FitToWindow();
    // Places a changed picture now when no paint has placed it yet, so that the next action
    // starts from the picture and not from the frame it replaces.
    void PlacePendingPicture();
    // Whether the next frame fits the picture into the view anew (the view's size changed, or
    // a new picture waits to be placed).
    bool FitPending() const;
    // The frame a paint of the view shows: the picture fitted at the view's size (when it must
    // be placed first, only a visible view places it) and the display layers composed over the
    // work image. False when there is nothing to paint; `shown` null: paint the background.
    bool PrepareFrame(TDib*& shown);

    // Runs at the start of every step of a tool or effect (tests make a step slow with it).
    void SetStepHook(std::function<void()> hook) { stepHook_ = std::move(hook); }

    // The desktop capture: a grabber that tests may replace (null: the view's own); a null image
    // is no capture. `capturable` says whether the platform can read the screen at all: a failed
    // capture is then tried again at the next picture, otherwise capturing stops for the run.
    void SetDesktopGrabber(std::function<QImage()> grabber, bool capturable = false);

    // Run state.
    QTimer frameTimer_;  // the frame clock (a frame harness stops it and ticks itself)
    TDib* shownFrame = nullptr;  // not owned
    int32_t windowWidth = 0;     // the view's size the frame is fitted to
    int32_t windowHeight = 0;
    int32_t lastCode = 0;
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

private:
    void FrameTimerFired();
    // Runs timer work on the timer's thread: the view may start or stop the frames while the run
    // waits for it on its own thread.
    void OnTimerThread(std::function<void()> work);
    // A message box opened while the frames run has its own event loop: the frame timer holds
    // still until the box is closed, so that no frame is drawn from inside it. Answers whether
    // the timer is held.
    bool HoldWhileModal();
    // Composes the display layers over the work image; answers the picture to show.
    TDib* ComposeFrame();
    // Work that must not run inside a paint runs right after it.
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
    void RenderEffectFinal(bool stop);
    void RenderToolFinal(bool stop);
    void StartPicked(int32_t code, bool useSequon);

    // Pictures.
    void EnsureFolderList();
    int32_t SourceListCount() const;
    std::string SourcePathAt(int32_t index) const;
    void CaptureDesktop();
    QImage ReadDesktop();

    // A draw from the engine's generator.
    int Random(int n) const;

    TRunView& view_;
    std::unique_ptr<TQuoEngine> engine_;
    std::unique_ptr<TRunConfig> config_;
    std::unique_ptr<TQuoTool> tool_;
    std::unique_ptr<TQuoEff> effect_;
    std::unique_ptr<TScriptPlayer> scriptPlayer_;
    QObject queue_;  // the context of work queued to run after a paint; it dies with the run
    bool closing_ = false;
    bool capturing_ = false;         // the view is away for the desktop capture
    bool noDesktopCapture_ = false;  // the platform cannot capture: later pictures do not hide again
    bool failureQueued_ = false;
    TMapBuild mapBuild_;  // a complex map being computed over several frames
    std::function<QImage()> desktopGrab_;  // see SetDesktopGrabber
    bool desktopCapturable_ = false;
    std::function<void()> stepHook_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> framesOn_{false};
    std::atomic<bool> framesHeld_{false};
    // Only the run's thread writes the configuration, under this lock; other threads copy it.
    mutable std::mutex configLock_;
    std::unique_ptr<QThread> ownThread_;
    bool endPosted_ = false;  // the own thread was asked to end
};
