// The saver's one clock: the frame timer, the frame tick, starting and stopping the run, the
// final improved-quality render and the choice of what comes next.
#include <algorithm>

#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/options_format.h"
#include "engine/run_config.h"
#include "imgutil/img_util.h"
#include "saver/complex_map.h"
#include "saver/masks.h"
#include "saver/quo_run.h"
#include "saver/run_view.h"
#include "saver/script_calls.h"
#include "saver/tiles.h"
#include "saver/wander.h"
#include "tools/quo_tool.h"

namespace {

constexpr int32_t kMinTimerInterval = 10;  // the timer gives nothing shorter
// Together with kRepeatDraw this caps the chance of repeating a tool at 4 in 8, however heavy its
// weight; a weight of 1 gives 1 in 8.
constexpr int32_t kMaxRepeatWeight = 4;
constexpr int kRepeatDraw = 8;
constexpr int kMaskRefreshDraw = 18;
constexpr int kChoicesDraw = 4;  // the display layers are chosen anew one time in this many
constexpr int kMapRedrawDraw = 6;
constexpr int kPercent = 100;

// Wanted state of a setting that is 0 never, 1 always or 2 a random choice.
bool WantedBySetting(TRandom& random, uint8_t setting)
{
    return setting == 2 ? random(2) != 0 : setting != 0;
}

}  // namespace

// ---- timer -------------------------------------------------------------------------------------

void TQuoRun::StartTimer()
{
    const int32_t interval = std::max(engine_->frameInterval, kMinTimerInterval);
    // The interval is captured by value, so the lambda does not read the engine's field, which
    // other code may reset meanwhile.
    OnTimerThread([this, interval] {
        frameTimer_.stop();
        frameTimer_.setInterval(interval);
        frameTimer_.start();
    });
    engine_->timerRunning = 1;
    framesOn_ = true;
}

// Ends the stepping of the current action as well as the clock, and restores the default interval
// so that the next action does not inherit this one's.
void TQuoRun::StopFrames()
{
    inProgress = 0;
    StopTimer();
    engine_->frameInterval = engine_->defaultFrameInterval;
}

void TQuoRun::StopTimer()
{
    // Either sign is enough. HoldWhileModal halts the timer but leaves timerRunning set, and
    // unless the flag is cleared here its callback would start the frames again.
    if (frameTimer_.isActive() || engine_->timerRunning) {
        OnTimerThread([this] { frameTimer_.stop(); });
        engine_->timerRunning = 0;
    }
    framesOn_ = false;
    TCanvas* canvas = engine_->canvas;
    if (canvas && canvas->mapDrawnInRefresh && canvas->Geom().mapping) {
        // The map was drawn at refresh quality while running: draw it once more in full.
        canvas->dirty = 1;
        canvas->mapRefreshMode = 0;
        RepaintNow();
    }
}

// HoldWhileModal is asked last because it has a side effect: it stops the timer. The check of
// timerRunning drops a timeout that still arrives after StopTimer.
void TQuoRun::FrameTimerFired()
{
    if (capturing_ || closing_ || StopRequested() || FramesHeld() || HoldWhileModal())
        return;
    if (engine_->timerRunning)
        FrameTick();
}

// Pauses without ending: only the timer stops, and timerRunning stays set as the sign that frames
// are still wanted. The callback restarts the timer only if that flag still holds and the saver is
// not closing.
bool TQuoRun::HoldWhileModal()
{
    const bool held = view_.ModalMessageOpen([this] {
        OnTimerThread([this] {
            if (!closing_ && engine_->timerRunning && !frameTimer_.isActive())
                frameTimer_.start();
        });
    });
    if (held)
        frameTimer_.stop();
    return held;
}

// ---- frame tick --------------------------------------------------------------------------------

void TQuoRun::FrameTick()
{
    // One tick does one kind of work. A playing script takes the whole tick; otherwise the tiles
    // wander first and then the running action takes one step. With no run active, a visible view
    // starts one.
    TQuoEngine& engine = *engine_;
    TCanvas* canvas = engine.canvas;
    if (!view_.KeepPreview())
        return;
    // Set again on each tick, because StopTimer puts the mode back to 0 for its full drawing.
    if (canvas && canvas->Geom().mapping)
        canvas->mapRefreshMode = QuoOptsFromBytes(engine.ctx->quoOpts).mapRefresh;
    if (engine.scriptPlaying) {
        PlayScriptStep(*this);
        return;
    }

    bool wandered = false;
    if (engine.wandering && engine.tiling && canvas) {
        // Time is added up from the set interval, not measured: from 0, at an interval of 50, a
        // duration of 200 is reached on the fourth tick. A duration of 0 never runs out.
        if (wanderDuration != 0) {
            wanderElapsed += engine.frameInterval;
            if (wanderElapsed >= wanderDuration)
                PickWander(*this);
        }
        if (StepWander(*canvas))
            StartWander(*canvas, 0, 0);
        wandered = true;
    }

    if (engine.runActive) {
        // Nothing is in progress when the last pick made no object or the action was stopped, so
        // the tick goes to choosing instead of stepping.
        if (!inProgress) {
            NextAction();
            return;
        }
        bool done = false;
        if (stepHook_ && (effect_ || tool_))
            stepHook_();
        // StepRun comes first in the condition, so CannotDraw is read only after the step that may
        // have set it.
        if (effect_)
            done = effect_->StepRun() || effect_->CannotDraw;  // a run that cannot draw is over
        else if (tool_)
            done = tool_->StepStroke();
        else
            return;
        // A step cut short by a stop request drew only some of its rows: nothing follows from it.
        if (StopRequested())
            return;
        if (done) {
            RenderFinalQuality(true);
            NextAction();
        } else {
            RepaintNow();
        }
        return;
    }

    if (view_.ViewVisible())
        ToggleRun();
    if (wandered)
        RepaintNow();
}

// ---- run start and stop ------------------------------------------------------------------------

void TQuoRun::ToggleRun()
{
    TQuoEngine& engine = *engine_;
    // Stopping leaves the current tool or effect in place with its buffers; only the clock, the
    // stepping and the sound end.
    if (engine.runActive) {
        engine.runActive = 0;
        inProgress = 0;
        StopTimer();
        view_.StopRunAudio();
        return;
    }
    if (!config_)
        return;
    const TRunConfig& cfg = *config_;

    // "Within Image" leaves the units digit 1, "Full Window" 0; the random choice keeps it.
    const int units = engine.ctx->effectsArea % 10;
    if ((cfg.opts.effectsArea == 0 && units == 0) || (cfg.opts.effectsArea == 1 && units == 1))
        SetEffectsArea(1);

    view_.StartRunAudio();
    EnsureFolderList();

    if (cfg.opts.imageOrder == 'X') {
        const int32_t folderCount = int32_t(cfg.folderFiles.size());
        const int32_t galleryCount = int32_t(cfg.galleryPaths.size());
        // The gallery also serves when the folder is the chosen source but holds no files. With
        // both lists empty, pictureIndex keeps its value.
        if (cfg.opts.imageSource == 'F' && folderCount > 0)
            pictureIndex = Random(folderCount);
        else if (galleryCount > 0)
            pictureIndex = Random(galleryCount);
    } else {
        pictureIndex = kBeginAtFirst;
    }

    if (cfg.opts.scriptsOn) {
        EnsureScriptPlayer();
        const int32_t count = int32_t(cfg.scriptPaths.size());
        scriptIndex = (cfg.opts.scriptOrder != 0 || count == 0) ? kChooseStartIndex : Random(count);
    }

    lastKind = ' ';
    actionsBeforeRevert = cfg.opts.actionsPerRevert;
    actionsSinceRevert = 0;
    actionsPerPicture = cfg.opts.actionsPerImage;
    actionsOnPicture = actionsPerPicture;  // the first action takes a new picture or a script

    // The first action is taken while runActive is still 0. RandomMaskRefresh therefore does
    // nothing, StartPicked passes `random` as false, and skipFinalRenders does not apply yet.
    NextAction();
    engine.runActive = 1;
    StartTimer();
}


// ---- final improved-quality render -------------------------------------------------------------

void TQuoRun::RenderFinalQuality(bool stop)
{
    // With `stop` true a tool is rendered only while in progress, so a second call after
    // StopFrames has cleared inProgress does nothing. An effect goes through either way and makes
    // its own checks.
    if (effect_)
        RenderEffectFinal(stop);
    else if (tool_ && (inProgress || !stop))
        RenderToolFinal(stop);
}

// With `stop` true the buffers are released whether or not a render follows; with false they stay,
// and only an effect with RefineOnToggle set is rendered.
void TQuoRun::RenderEffectFinal(bool stop)
{
    TQuoEff& effect = *effect_;
    if (stop)
        StopFrames();
    if (engine_->canvas)
        engine_->canvas->Geom().freshPicture = 0;
    if (!stop && !effect.RefineOnToggle)
        return;
    // The option to skip counts only during a run, so an action ended outside one is still
    // refined. runActive is tested first because config_ may be null then; ToggleRun starts no run
    // without it.
    const bool skipped = engine_->runActive && config_->opts.skipFinalRenders;
    const bool render = effect.CanRefine && effect.Quality[3] != 0 && effect.LastQuality == 0 && !skipped;
    if (!render) {
        if (stop)
            effect.ReleaseBuffers();
        return;
    }
    effect.SetQuality(false, 1, 1);
    if (stop)
        effect.ReleaseBuffers();
    RepaintNow();
}

// Same course as RenderEffectFinal, with one more way out: when the tool can no longer redraw from
// what it holds, a stopped stroke is replayed from the history.
void TQuoRun::RenderToolFinal(bool stop)
{
    TQuoTool& tool = *tool_;
    if (stop)
        StopFrames();
    if (engine_->canvas)
        engine_->canvas->Geom().freshPicture = 0;
    if (!stop && !tool.interruptRender)
        return;
    const bool skipped = engine_->runActive && config_->opts.skipFinalRenders;
    const bool render = tool.qualityRender && tool.finalQuality != 0 && tool.renderedQuality == 0 && !skipped;
    if (!render) {
        if (stop)
            tool.ReleaseBuffers();
        return;
    }
    // The second call follows only if the first succeeded. A false result leads to the replay
    // below, which is made only when stopping.
    if (tool.SetQuality(false, tool.finalQuality, 9)) {
        tool.SetQuality(false, 1, 1);
        if (stop)
            tool.ReleaseBuffers();
        RepaintNow();
        return;
    }
    if (!stop)
        return;
    // The stroke ended by itself and has let its buffers go: draw it again from the history.
    tool.ReleaseBuffers();
    ReplayHistoryKeep(*this);
}

// ---- next action -------------------------------------------------------------------------------

void TQuoRun::NextAction()
{
    // Events handled while the window is away for a desktop capture may start the run: its first
    // action waits for the capture, whose history it would otherwise lose.
    if (capturing_ || StopRequested())
        return;
    RandomMaskRefresh();

    // A new picture or script wins over a revert when both are due. With 6 actions per picture and
    // 3 per revert, the picture is reverted after the third action and replaced after the sixth.
    // NextToolOrEffect raises both counters, and repeats do not count. Once a script was chosen,
    // the next action lands here whatever the counters say.
    if (actionsOnPicture >= actionsPerPicture || scriptChosen) {
        if (engine_->scriptPlaying)
            ToggleScript(*this);
        if (TryScript())
            return;
        scriptChosen = 0;
        LoadNextImage();
        if (StopRequested())
            return;  // a capture cut short by the ending: nothing follows from it
        actionsOnPicture = 0;
        actionsSinceRevert = 0;
        ChooseDisplayLayers(true);
    } else if (actionsSinceRevert >= actionsBeforeRevert) {
        RevertImage();
        actionsSinceRevert = 0;
        ChooseDisplayLayers(true);
    } else if (Random(kChoicesDraw) == 0) {
        ChooseDisplayLayers(false);
    }

    PlacePendingPicture();
    NextToolOrEffect();
}

// Raises the counter to its limit so that NextAction takes its first branch; that may still start
// a script instead of loading a picture.
void TQuoRun::NewPictureNow()
{
    actionsOnPicture = actionsPerPicture;
    NextAction();
}

void TQuoRun::RandomMaskRefresh()
{
    const TRunConfig& cfg = *config_;
    const bool randomBackground = cfg.opts.randomMaskBackground != 0;
    const bool randomStencils = cfg.opts.randomMaskStencils != 0;
    if (!engine_->maskOn || !(randomBackground || randomStencils))
        return;
    if (Random(kMaskRefreshDraw) != 0 || !engine_->runActive)
        return;
    maskCapture = 1;
    // With only the background option on, c stays 0 and the test below 3 passes; with both options
    // on, Random(6) falls below 3 three times in six.
    int c = 0;
    if (randomBackground && randomStencils)
        c = Random(6);
    else if (randomStencils)
        c = 3 + Random(3);
    TCanvasGeom& geom = engine_->canvas->Geom();
    if (c < 3 && geom.pictureMask) {
        // The mask is made anew from its shape at the next paint.
        geom.pictureMask = 0;
        geom.maskRebuild = 1;
    }
    maskCapture = engine_->maskOpts.captureUnmasked;
}

// Answers true only when a script was started, which then replaces the action; on false the caller
// goes on to load a picture. With randomPlusSequon 7 of a total of 10, draws 0 to 6 decline and 7
// to 9 try a script.
bool TQuoRun::TryScript()
{
    const TRunConfig& cfg = *config_;
    const TRunConfig::TActionWeights& w = cfg.actionWeights;
    const int r = w.total < 1 ? 0 : Random(w.total);
    const int32_t count = int32_t(cfg.scriptPaths.size());
    if (r < w.randomPlusSequon || count == 0)
        return false;
    int32_t index = 0;
    if (cfg.opts.scriptOrder == 0) {
        index = Random(count);
    } else {
        index = scriptIndex;
        // A negative index counts from the end before the step forward. With 5 scripts, -1 becomes
        // 4 and wraps to 0, so the list begins at its first script; 2 goes on to 3.
        if (index < 0)
            index += count;
        index = (index >= 0 && index < count - 1) ? index + 1 : 0;
    }
    // Stored before the file is tried, so that in list order a missing or unreadable script is
    // passed over next time instead of being tried again.
    scriptIndex = index;
    const std::string& path = cfg.scriptPaths[size_t(index)];
    if (!BrxImgUt::FileExists(path) || !LoadScriptFile(*this, path))
        return false;
    if (engine_->maskOn)
        ToggleMask(*this);
    scriptChosen = 1;
    lastKind = 's';
    ToggleScript(*this);
    return true;
}

// The flag is also true after a revert, not only after a new picture. It forces a new choice of
// map and lets the effects area be drawn again.
void TQuoRun::ChooseDisplayLayers(bool afterNewPicture)
{
    ChooseTiling();
    ChooseMapping(afterNewPicture);
    ChooseMask();
    if (afterNewPicture)
        ChooseEffectsArea();
}

void TQuoRun::ChooseTiling()
{
    const TRunConfig& cfg = *config_;
    if (!cfg.opts.tilingOn) {
        if (engine_->tiling)
            ToggleTiling(*this);
        return;
    }
    // Random(100) gives 0 to 99, so 25 percent means the draws 0 to 24, 0 percent never tiles and
    // 100 always does. The toggle flips the state, hence the comparison before each call.
    const bool tile = Random(kPercent) < cfg.opts.tilingPercent;
    if (tile != (engine_->tiling != 0))
        ToggleTiling(*this);
    if (!tile)
        return;
    const bool centre = WantedBySetting(engine_->ctx->random, cfg.opts.tileCentering);
    if (centre != (engine_->canvas->Geom().tileCentring != 0))
        ToggleTileCentering(*this);
    const bool wander = WantedBySetting(engine_->ctx->random, cfg.opts.tileWandering);
    if (wander != (engine_->wandering != 0))
        ToggleWander(*this);
}

void TQuoRun::ChooseMapping(bool afterNewPicture)
{
    const TRunConfig& cfg = *config_;
    // Unlike ChooseTiling, which switches tiling off when its option is off, this leaves the
    // mapping as it stands.
    if (!cfg.opts.mappingOn)
        return;
    TCanvas& canvas = *engine_->canvas;
    TCanvasGeom& geom = canvas.Geom();
    if (!(Random(kPercent) < cfg.opts.mappingPercent && cfg.mapWeightTotal > 0)) {
        if (geom.mapping)
            ToggleMapping(*this, false);
        return;
    }
    // Otherwise the current map stays, so a mere change of layers seldom changes its shape.
    if (afterNewPicture || Random(kMapRedrawDraw) == 0 || !canvas.mappedFrame) {
        // The same running sum as in DrawWeightedCode. Disabled entries are passed over, so
        // mapWeightTotal must count the enabled ones only; a draw beyond their sum leaves `chosen`
        // at 0 and the map code unchanged.
        const int r = Random(cfg.mapWeightTotal);
        int32_t sum = 0;
        int32_t chosen = 0;
        for (const TWeightEntry& entry : cfg.mapEntries) {
            if (!entry.enabled)
                continue;
            sum += entry.weight;
            if (sum > r) {
                chosen = entry.code;
                break;
            }
        }
        if (chosen != 0) {
            geom.mapCode = int16_t(chosen);
            AddHistory(canvas, nullptr, kMapToggleCode);
            // Only a map already on show needs painting here; one that is off is switched on by
            // the toggle below, after its code has been set.
            if (geom.mapping)
                RepaintNow();
        }
    }
    if (!geom.mapping)
        ToggleMapping(*this, false);
}

void TQuoRun::ChooseMask()
{
    const TRunConfig& cfg = *config_;
    if (!cfg.opts.maskingOn)
        return;
    const bool mask = Random(kPercent) < cfg.opts.maskPercent;
    if (mask != (engine_->maskOn != 0))
        ToggleMask(*this);
    TCanvas& canvas = *engine_->canvas;
    TCanvasGeom& geom = canvas.Geom();
    // A picture that already has a mask keeps it; the settings are drawn only for one without.
    if (!mask || geom.pictureMask)
        return;
    // Setting 3 draws one of the backgrounds 0 to 2, and mode 2 below draws 0 or 1; other values
    // are used as they are. With no shapes enabled the shape is 0.
    const int16_t background = int16_t(cfg.opts.maskBackground == 3 ? Random(3) : cfg.opts.maskBackground);
    const int16_t shape = cfg.shapeCount > 0 ? cfg.enabledShapes[size_t(Random(cfg.shapeCount))] : 0;
    const int16_t mode = int16_t(cfg.opts.maskMode == 2 ? Random(2) : cfg.opts.maskMode);
    // Unchanged settings add no entry to the history.
    if (background == geom.maskBgMode && shape == geom.maskShape && mode == geom.shapeMaskMode)
        return;
    const TMaskOptsRec& mo = engine_->maskOpts;
    geom.SetMaskParams(background, shape, uint32_t(mo.colour), mode, engine_->stencilFile, mo.shapeContrast,
                       mo.invert, mo.shapeThreshold);
    AddHistory(canvas, nullptr, kMaskSettingsCode);
}

void TQuoRun::ChooseEffectsArea()
{
    if (config_->opts.effectsArea != 2)
        return;
    // The units digit becomes 1 one time in two with mirrored margins and one time in four
    // without. SetEffectsArea(1) is called only when the digit differs from the one drawn.
    const int n = engine_->canvas->Geom().Picture().block.mirrorMargins ? 2 : 4;
    const int wantedUnits = Random(n) == 0 ? 1 : 0;
    if (engine_->ctx->effectsArea % 10 != wantedUnits)
        SetEffectsArea(1);
}

void TQuoRun::NextToolOrEffect()
{
    const TRunConfig::TActionWeights& w = config_->actionWeights;
    // s runs from 1 to randomPlusSequon, so with a sequon weight of 2 out of 5 the values 1 and 2
    // use a preset sequence, two times in five.
    const int s = w.randomPlusSequon > 0 ? Random(w.randomPlusSequon) + 1 : 1;
    const bool useSequon = s <= w.sequon;

    bool repeated = false;
    const TToolTraits* lastTraits = ToolClassInfo(lastCode);
    // Only a tool can be repeated: lastKind is a blank at the start of a run, 's' after a script
    // and 'e' after an effect.
    if (lastKind == 't' && !(lastTraits && lastTraits->neverRepeated)) {
        const int index = engine_->CodeIndex(lastCode);
        // A code no longer in the list has a negative index and gets weight 0, so it is never
        // repeated.
        const int32_t weight = index >= 0 ? std::min(engine_->weights[size_t(index)], kMaxRepeatWeight) : 0;
        if (Random(kRepeatDraw) < weight) {
            // A repeat is no new action.
            PickToolOrEffect(lastCode, true, useSequon);
            repeated = true;
        }
    }
    if (!repeated) {
        ++actionsSinceRevert;
        ++actionsOnPicture;
        PickToolOrEffect(0, false, useSequon);
        lastKind = effect_ ? 'e' : 't';
    }
    // PickToolOrEffect returns before starting the timer when no picture could be loaded. Starting
    // it here keeps the ticks coming, so a later one can try again.
    if (!frameTimer_.isActive())
        StartTimer();
}
