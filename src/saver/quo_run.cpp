/*
 * Owns the engine and config of a saver run, paces its frames with a timer and carries it from
 * construction to an orderly end. Work reaches the run through the event loop of queue_, which
 * lives together with the frame timer either on the creating thread or, after RunOnOwnThread, on a
 * thread of its own. Ending goes through that same loop: EndOwnThread posts Shutdown there, takes
 * the objects back and waits for the thread. The config is copied and replaced under configLock_.
 */
#include "saver/quo_run.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <array>
#include <climits>

#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/options_format.h"
#include "engine/run_config.h"
#include "platform/message.h"
#include "platform/parallel_rows.h"
#include "saver/masks.h"
#include "saver/run_view.h"
#include "saver/tiles.h"
#include "saver/wander.h"
#include "sequons/engine_with_parts.h"
#include "sequons/script_player.h"
#include "tools/quo_tool.h"

namespace {

struct TSpeedRow {
    int32_t code;
    int32_t intervalMs;
};
constexpr std::array<TSpeedRow, 4> kSpeeds{{{1, 200}, {2, 150}, {3, 100}, {4, 50}}};
constexpr int32_t kDefaultSpeedInterval = 100;
constexpr int32_t kEndPollMs = 2;  // how long an ending waits before it answers the run's calls

// The run's thread: its pixel loops stop at the next band once the run is asked to stop.
class TRunThread : public QThread {
public:
    explicit TRunThread(const std::atomic<bool>& stop) : stop_(stop) { setObjectName(QStringLiteral("quoril-run")); }

protected:
    void run() override
    {
        platform::LowerThisThreadsPriority();
        platform::TRowStopScope stopScope(stop_);
        exec();
    }

private:
    // Refers to the run's own flag, so the run must outlive this thread; its destructor waits for
    // the thread first.
    const std::atomic<bool>& stop_;
};

}  // namespace

// Code 2 gives 150 ms; a code outside the table, such as 0 or 9, falls back to 100 ms.
int32_t FrameIntervalForSpeed(int32_t speedCode)
{
    for (const TSpeedRow& row : kSpeeds) {
        if (row.code == speedCode)
            return row.intervalMs;
    }
    return kDefaultSpeedInterval;
}

TQuoRun::TQuoRun(TRunView& view, uint64_t seed, TUiScaleHook lookNamed, platform::TMessageMode messages)
    : view_(view)
{
    engine_ = std::make_unique<TEngineWithParts>(nullptr, 1, std::move(lookNamed), messages);
    engine_->ctx->random.Seed(seed);
    config_ = std::make_unique<TRunConfig>(*engine_);
    LoadRunConfig(*config_, engine_->cfgPath);

    const TQuoOptsRec opts = QuoOptsFromBytes(engine_->ctx->quoOpts);
    engine_->ctx->mirrorMargins = opts.mirrorMargins;
    if (engine_->canvas)
        engine_->canvas->Geom().mapCode = opts.mapCode;

    const int32_t interval = FrameIntervalForSpeed(engine_->ctx->speedCode);
    engine_->frameInterval = interval;
    engine_->defaultFrameInterval = interval;

    frameTimer_.setTimerType(Qt::PreciseTimer);
    // With queue_ as the context the lambda runs on queue_'s thread, so timer and queue have to
    // change threads together.
    QObject::connect(&frameTimer_, &QTimer::timeout, &queue_, [this] { FrameTimerFired(); });
    // Tools and effects refresh the mirrored margins through the display layers.
    engine_->ctx->marginFiller = &FillMirroredMargins;
    SetDesktopGrabber(nullptr);
}

TQuoRun::~TQuoRun()
{
    EndOwnThread(INT32_MAX, nullptr);
    scriptPlayer_.reset();  // its track files close with it
    shownFrame = nullptr;
    // Goes before the engine, which the config points to.
    config_.reset();
    engine_.reset();
}

void TQuoRun::Shutdown()
{
    if (closing_)
        return;
    // Set first: a repeated call returns at once, and RepaintNow no longer reaches the view during
    // the teardown.
    closing_ = true;
    StopFrames();
    if (effect_) {
        effect_->ReleaseBuffers();
        effect_.reset();
    }
    if (tool_) {
        tool_->ReleaseBuffers();
        tool_.reset();
    }
    if (engine_->runActive)
        ToggleRun();
}

void TQuoRun::RunOnOwnThread()
{
    if (ownThread_)
        return;
    ownThread_ = std::make_unique<TRunThread>(stopRequested_);
    frameTimer_.moveToThread(ownThread_.get());
    queue_.moveToThread(ownThread_.get());
    ownThread_->start();
}

// The stop is checked when the work's turn comes, so work queued before a stop is dropped too. On
// queue_'s thread, or without an own thread, the work runs before Post returns.
void TQuoRun::Post(std::function<void()> work)
{
    auto guarded = [this, work = std::move(work)] {
        if (!StopRequested())
            work();
    };
    if (!ownThread_ || QThread::currentThread() == queue_.thread())
        guarded();
    else
        QMetaObject::invokeMethod(&queue_, std::move(guarded), Qt::QueuedConnection);
}

// Queues even from queue_'s own thread, so the work starts only after the current event has
// returned.
void TQuoRun::PostLater(std::function<void()> work)
{
    QMetaObject::invokeMethod(&queue_, [this, work = std::move(work)] {
        if (!StopRequested())
            work();
    }, Qt::QueuedConnection);
}

// False means the time ran out and the thread still runs; a later call then resumes waiting
// without posting the end again. The time is checked after each 2 ms wait, so even a limit of 0
// waits once.
bool TQuoRun::EndOwnThread(int32_t withinMs, const std::function<void()>& whileWaiting)
{
    if (!ownThread_) {
        Shutdown();
        return true;
    }
    RequestStop();
    QThread* caller = QThread::currentThread();
    if (!endPosted_) {
        endPosted_ = true;
        // Posted directly rather than through Post, whose guard would drop it now that a stop is
        // requested.
        QMetaObject::invokeMethod(&queue_, [this, caller] {
            Shutdown();
            // The run's objects come back to the thread that ends it, which also destroys them.
            frameTimer_.moveToThread(caller);
            // Qt lets an object be pushed away only from the thread it lives in, so this must
            // happen here, before the loop quits.
            queue_.moveToThread(caller);
            QThread::currentThread()->quit();
        }, Qt::QueuedConnection);
    }
    QElapsedTimer waited;
    waited.start();
    while (!ownThread_->wait(QDeadlineTimer(kEndPollMs))) {
        if (waited.elapsed() >= withinMs)
            return false;
        if (whileWaiting)
            whileWaiting();
    }
    ownThread_.reset();
    return true;
}

// Unlike Post it does not check for a stop, so timer work still runs during an ending. Qt timers
// may be started and stopped only from their own thread.
void TQuoRun::OnTimerThread(std::function<void()> work)
{
    if (QThread::currentThread() == frameTimer_.thread())
        work();
    else
        QMetaObject::invokeMethod(&frameTimer_, std::move(work), Qt::QueuedConnection);
}

int TQuoRun::Random(int n) const { return engine_->ctx->random(n); }

TRunConfig TQuoRun::ConfigCopy() const
{
    const std::lock_guard guard(configLock_);
    return *config_;
}

void TQuoRun::AdoptConfig(const TRunConfig& edited, const TDialogPaths& paths)
{
    const std::lock_guard guard(configLock_);
    // The run may have listed the folder while the dialog was open: that list holds while the
    // folder stays the one it lists.
    std::vector<std::string> listed = std::move(config_->folderFiles);
    // Compared before the assignment below overwrites the old folder. A list that `edited` brings
    // itself wins over the saved one.
    const bool sameFolder = edited.imageDir == config_->imageDir &&
                            edited.opts.imageSubDirs == config_->opts.imageSubDirs;
    *config_ = edited;
    // The assignment also copied the engine pointer of `edited`; it must name this run's engine
    // again.
    config_->engine = engine_.get();
    if (sameFolder && config_->folderFiles.empty())
        config_->folderFiles = std::move(listed);
    // The dialog's save derived the draw weights into its own engine; the next action draws
    // from this one's.
    ComputeWeights(*config_);
    engine_->cfgPath = paths.cfgPath;
    engine_->scriptsFolder = paths.scriptsFolder;
}

void TQuoRun::RepaintNow()
{
    if (!closing_)
        view_.RepaintView();
}

void TQuoRun::AfterPaint(std::function<void()> work)
{
    QTimer::singleShot(0, &queue_, [this, work = std::move(work)] {
        if (!StopRequested())
            work();
    });
}

void TQuoRun::ShowFailureAfterPaint(const char* text)
{
    if (failureQueued_)
        return;
    // One message at a time: failures reported until Show has returned are dropped.
    failureQueued_ = true;
    // Copied, because the caller's text may be gone when the work runs.
    const std::string message = text;
    AfterPaint([this, message] {
        engine_->ctx->messages.Show(message);
        failureQueued_ = false;
    });
}

// Frames stop before the buffers they draw with are released. An action not in progress is left as
// it is, and the next one simply follows.
void TQuoRun::SkipCurrent()
{
    TCanvas* canvas = engine_->canvas;
    if (effect_) {
        if (inProgress) {
            StopFrames();
            effect_->ReleaseBuffers();
            if (canvas && canvas->snapshot && canvas->work)
                canvas->work->CopyFrom(*canvas->snapshot);  // the unfinished frame is dropped
            else if (canvas)
                canvas->Geom().freshPicture = 1;
            RepaintNow();
        }
    } else if (tool_ && inProgress) {
        StopFrames();
        if (canvas)
            canvas->Geom().freshPicture = 0;
        tool_->ReleaseBuffers();
        RepaintNow();
    }
    NextAction();
}

// The area is two decimal digits: kinds 10 and 11 set the tens to 0 or 1, any other kind toggles
// the units. From 11, kind 10 gives 1, while kind 0 gives 10.
void TQuoRun::SetEffectsArea(int kind)
{
    TSharedCtx& ctx = *engine_->ctx;
    int units = ctx.effectsArea % 10;
    int tens = (ctx.effectsArea / 10) % 10;
    if (kind == 10)
        tens = 0;
    else if (kind == 11)
        tens = 1;
    else
        units = units == 0 ? 1 : 0;
    ctx.effectsArea = uint8_t(10 * tens + units);
    // Rewrites one field of the option bytes, so they agree with ctx.effectsArea and keep the
    // other options.
    TQuoOptsRec opts = QuoOptsFromBytes(ctx.quoOpts);
    opts.effectsArea = char(ctx.effectsArea);
    ctx.quoOpts = QuoOptsToBytes(opts);
    if (TCanvas* canvas = engine_->canvas) {
        canvas->RebuildGeometry();
        if (engine_->wandering)
            StartWander(*canvas, canvas->wanderState[kWanderCode], 0);
    }
}
