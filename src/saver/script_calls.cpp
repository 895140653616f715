// The run's side of script playback: starting and stopping a script, and carrying out
// each event code the script player hands out on a frame tick.
#include "saver/script_calls.h"

#include <algorithm>

#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/history.h"
#include "engine/shared_ctx.h"
#include "imgutil/img_util.h"
#include "saver/masks.h"
#include "saver/quo_run.h"
#include "saver/tiles.h"
#include "saver/wander.h"
#include "sequons/script_player.h"
#include "tools/quo_tool.h"

namespace {

// The test is strictly greater: a mask step with code 6650 only sets mask parameters, while 6651
// already goes on to MaskFromImage.
constexpr int32_t kMaskFromPictureAbove = 6650;

// Half open, so neighbouring ranges can share a bound: kBlock7000First ends the mask steps and
// starts the view steps without belonging to both.
bool InRange(int32_t code, int32_t first, int32_t end) { return code >= first && code < end; }

bool HoldsPicture(const TCanvas* canvas) { return canvas && canvas->source; }

// Code 111 keeps a picture that is already there, 101 reverts it and 110 steps to another one.
// Other codes load the recorded path, and a path whose file does not exist falls back to
// StepImage(1).
void PlayPictureStep(TQuoRun& run, TScriptPlayer& player, int32_t code)
{
    TCanvas* canvas = run.Engine().canvas;
    const std::string& path = player.PicturePath();
    // Unless the options keep the saver's own, the picture is shown as it was recorded: the
    // step's display flag stands for the margins setting while its picture is placed.
    TSharedCtx& ctx = *run.Engine().ctx;
    // The margins setting is only borrowed for this step and put back on the last line, so an
    // early return added in between would leave the recorded flag in force.
    const uint8_t keptDisplay = ctx.mirrorMargins;
    if (player.opts.keepDisplay == 0)
        ctx.mirrorMargins = player.picture.displayFlag != 0 ? 1 : 0;
    switch (code) {
    case 111:
        if (!HoldsPicture(canvas))
            run.StepImage(1);
        break;
    case 101:
        run.RevertImage();
        break;
    case 110:
        run.StepImage(1);
        break;
    default:
        // Only code 100 may revert instead of loading when the recorded path is already the
        // current picture; the other codes load the same file again.
        if (code == 100 && canvas && !path.empty() && canvas->Geom().Picture().path == path)
            run.RevertImage();
        else if (BrxImgUt::FileExists(path))
            run.LoadImagePath(path);
        else
            run.StepImage(1);
        break;
    }
    // A window that did not paint meanwhile places the picture now, while the flag holds.
    run.PlacePendingPicture();
    player.ApplyWanderState();
    TQuoEngine& engine = run.Engine();
    // A wander is started here only while the tiled view is on and the player's track is both
    // playing and held.
    if (engine.tiling && player.trackPlaying && player.trackHold && engine.canvas)
        StartWander(*engine.canvas, 0, 1);
    ctx.mirrorMargins = keptDisplay;
}

// A new tool or effect step: the object of the step's class, the picture kept for it and the
// step's frame interval.
void StartStepObject(TQuoRun& run, TScriptPlayer& player, int32_t code)
{
    TQuoEngine& engine = run.Engine();
    run.CreateToolOrEffect(code, false);
    // Taken after the object is made and before the caller's ScriptStep draws, so the snapshot
    // holds the work image as it stood before this step.
    if (engine.canvas && engine.canvas->work)
        engine.canvas->SnapshotImage(*engine.canvas->work, true);
    // A recorded interval below kMinFrameInterval is ignored, not raised to it; the interval
    // already in force then stays.
    const bool takeInterval = player.runActive && player.opts.keepSaverInterval == 0 &&
                              player.stepInterval >= TQuoEngine::kMinFrameInterval;
    if (takeInterval)
        engine.frameInterval = player.stepInterval;
    // Making the object put the default interval back; a timer still ticking at the last
    // step's pace follows whichever interval holds now.
    const int32_t pace = std::max(engine.frameInterval, TQuoEngine::kMinFrameInterval);
    if (engine.timerRunning && run.frameTimer_.interval() != pace)
        run.StartTimer();
}

// 1998: the last stroke drawn again with the recorded block. False when the step goes on as a
// new tool step.
bool ReapplyLastStroke(TQuoRun& run, TScriptPlayer& player, int32_t& code)
{
    // The recorded block replaces the parameters of the newest stroke, and a fresh replay of the
    // history then draws it. The code parameter is also an output: the caller uses what is left in
    // it to make the tool.
    TCanvas* canvas = run.Engine().canvas;
    if (!canvas)
        return false;
    TCanvasGeom& g = canvas->Geom();
    THistRec* last = nullptr;
    int32_t lastIndex = -1;
    // Searched from the newest record back, skipping null records and those of kind kHistPicture
    // or above. With a stroke at index 2 and a picture record at 3, index 2 is found.
    for (int32_t i = g.HistoryCount() - 1; i >= 0; --i) {
        THistRec* rec = g.HistoryAt(i);
        if (rec && rec->kind < kHistPicture) {
            last = rec;
            lastIndex = i;
            break;
        }
    }
    // Set before the remaining checks, so that each later false return leaves the caller with the
    // class of the recorded tool instead of the reapply code.
    code = int32_t(player.toolBlock.typeCode);
    if (!last)
        return false;
    // With a backup, the last record must come from the same tool, and only a kHistStroke record
    // takes the new block. Without one, the replay needs the original picture and a record that is
    // the very first in the history.
    if (canvas->backup) {
        if (int32_t(last->code) != code)
            return false;
        if (last->kind == kHistStroke) {
            auto* stroke = static_cast<TStrokeRec*>(last);
            stroke->prms3 = player.toolBlock;
            stroke->finalBlock = 1;
        }
    } else if (!(lastIndex == 0 && canvas->original)) {
        return false;
    }
    ReplayHistoryFresh(run);
    // The caller returns straight after a successful reapply and never reaches its own timer
    // check, so the timer has to be started here.
    if (!run.Engine().timerRunning)
        run.StartTimer();
    return true;
}

void PlaySharpen(TQuoRun& run)
{
    TQuoEngine& engine = run.Engine();
    TCanvas* canvas = engine.canvas;
    if (!canvas || !canvas->work)
        return;
    // The unfinished stroke or effect is completed before its buffers go, because a final-quality
    // render after the release would have to replay the history. Sharpen then works on the
    // finished image, and its history record follows the work it stands for.
    run.inProgress = 0;
    run.RenderFinalQuality(false);
    engine.frameInterval = engine.defaultFrameInterval;
    run.ReleaseActionBuffers();
    canvas->work->Sharpen();
    AddHistory(*canvas, nullptr, script::kSharpen);
    run.RepaintNow();
}

// Parameters go first, then the mask made from the picture, then the on/off state, so the mask is
// switched on with its new settings in place.
void PlayMaskStep(TQuoRun& run, TScriptPlayer& player)
{
    TQuoEngine& engine = run.Engine();
    if (!engine.canvas)
        return;
    TCanvasGeom& g = engine.canvas->Geom();
    const script::TMaskStepBlock& m = player.mask;
    const std::string& stencil = player.MaskPath();
    // SetMaskParams is called only when at least one of the eight values differs from what the
    // geometry holds.
    const bool same = g.maskBgMode == m.backgroundMode && g.maskShape == m.shape && g.maskColour == m.colour &&
                      g.shapeMaskMode == m.mode && g.stencilFile == stencil && g.shapeContrast == m.contrast &&
                      g.shapeInvert == m.invert && g.shapeThreshold == m.threshold;
    if (!same)
        g.SetMaskParams(m.backgroundMode, m.shape, m.colour, m.mode, stencil, m.contrast, m.invert, m.threshold);
    if (m.maskCode > kMaskFromPictureAbove) {
        // Raised so that the mask is taken from the frame without the current mask. Afterwards the
        // flag goes back to the user's option, not to the value it had before.
        run.maskCapture = 1;
        // A background-only mask leaves the picture mask's own mode, contrast and threshold as
        // they were.
        if (m.maskCode != kMaskBackgroundOnly) {
            g.pictureMaskMode = m.mode;
            g.pictureContrast = m.contrast;
            g.pictureThreshold = m.threshold;
        }
        MaskFromImage(run, m.maskCode, false);
        run.maskCapture = engine.maskOpts.captureUnmasked;
    }
    // ToggleMask flips the state, so it may run only when recorded and current state differ. Both
    // sides are reduced to booleans first, since any nonzero value means on.
    if ((m.maskOn != 0) != (engine.maskOn != 0))
        ToggleMask(run);
}

// Each recorded switch is compared with the current state and toggled only on a difference, so
// playing the same view step twice does not undo it. Tiling is settled first, and the rotation is
// touched only when the step wants tiling on.
void PlayViewStep(TQuoRun& run, TScriptPlayer& player)
{
    TQuoEngine& engine = run.Engine();
    if (!engine.canvas)
        return;
    const script::TViewStepBlock& v = player.view;
    if ((v.tilingOn != 0) != (engine.tiling != 0))
        ToggleTiling(run);
    TCanvasGeom& g = engine.canvas->Geom();
    if (v.tilingOn && (v.rotation != g.viewValues[0] || v.rotationAux != g.viewValues[1]))
        engine.canvas->SetRotation(v.rotation, v.rotationAux);
    if ((v.centeringOn != 0) != (g.tileCentring != 0))
        ToggleTileCentering(run);
    if ((v.wanderOn != 0) != (engine.wandering != 0))
        ToggleWander(run);
}

// The track record of this tick moves the tiled view. A segment starts from its first record:
// on the view step's own tick none has been read yet.
bool PlayTrack(TQuoRun& run, TScriptPlayer& player)
{
    TQuoEngine& engine = run.Engine();
    if (!engine.tiling || !player.trackPlaying || !player.trackRecRead || !engine.canvas)
        return false;
    TCanvas& canvas = *engine.canvas;
    TCanvasGeom& g = canvas.Geom();
    const script::TWanderRec& r = player.trackRec;
    // The offsets are absolute positions that replace the current ones, not movements added to
    // them.
    g.centreLeft = r.imageOffsetX;
    g.centreTop = r.imageOffsetY;
    g.shiftX = r.tileOffsetX;
    g.shiftY = r.tileOffsetY;
    g.viewValues[2] = r.viewValue;
    // The fields above are written directly, so the canvas has to be told of the change here, with
    // the same two flags ShiftOffsets raises.
    canvas.dirty = 1;
    canvas.geometryRebuilt = 1;
    if (r.rotation != g.viewValues[0])
        canvas.SetRotation(r.rotation, g.viewValues[1]);
    return true;
}

// Advances the wander by one tick and repaints once by its own call on either path, even when
// nothing wanders.
void StepWandering(TQuoRun& run)
{
    TQuoEngine& engine = run.Engine();
    if (engine.tiling && engine.wandering && engine.canvas) {
        // A timed pattern counts frame intervals: with 40 ms frames and a duration of 100, the sum
        // runs 40, 80, 120 and the third tick picks another pattern. With duration 0, a new wander
        // starts when StepWander returns true.
        if (run.wanderDuration != 0) {
            run.wanderElapsed += engine.frameInterval;
            if (run.wanderElapsed >= run.wanderDuration) {
                PickWander(run);
                run.RepaintNow();
                return;
            }
        } else if (StepWander(*engine.canvas)) {
            StartWander(*engine.canvas, 0, 0);
        }
    }
    run.RepaintNow();
}

}  // namespace

// Made on the first call and reused afterwards. Until then the run has no player, which is why the
// functions below check ScriptPlayer() for null.
TScriptPlayer& TQuoRun::EnsureScriptPlayer()
{
    if (!scriptPlayer_)
        scriptPlayer_ = std::make_unique<TScriptPlayer>(engine_.get());
    return *scriptPlayer_;
}

// Loading does not start playback; ToggleScript does that.
bool LoadScriptFile(TQuoRun& run, const std::string& path)
{
    return run.EnsureScriptPlayer().LoadScript(path);
}

void ToggleScript(TQuoRun& run)
{
    TScriptPlayer* player = run.ScriptPlayer();
    if (!player)
        return;
    TQuoEngine& engine = run.Engine();
    if (engine.scriptPlaying) {
        // A running timer keeps ticking at the interval it was started with, so it is restarted
        // once the default is back. A stopped timer stays stopped.
        if (engine.frameInterval != engine.defaultFrameInterval) {
            engine.frameInterval = engine.defaultFrameInterval;
            if (engine.timerRunning)
                run.StartTimer();
        }
        engine.scriptPlaying = 0;
        return;
    }
    run.inProgress = 0;
    engine.frameInterval = engine.defaultFrameInterval;
    run.ReleaseCurrent(true, false, false);
    // The playing flag is raised only after playback has really started. On failure it stays 0,
    // though the current tool or effect has already been released.
    if (!player->StartPlayback())
        return;
    run.StartTimer();
    engine.scriptPlaying = 1;
}

// One call plays at most one step. The code's range selects the handler, then the track, the
// wander and the repaint follow for the steps that ask for a refresh.
void PlayScriptStep(TQuoRun& run)
{
    TScriptPlayer* player = run.ScriptPlayer();
    TQuoEngine& engine = run.Engine();
    int16_t code16 = 0;
    if (!player || !player->NextScriptStep(code16)) {
        // With the script playing, the toggle stops it. Without a player the toggle returns at
        // once, so the flag is cleared by hand below.
        ToggleScript(run);
        if (!player)
            engine.scriptPlaying = 0;
        return;
    }
    // Widened to 32 bits because ReapplyLastStroke writes a new code through an int32_t reference.
    int32_t code = code16;
    // Code 0 ends the tick here, with no track movement, wander step or repaint.
    if (code == 0)
        return;

    bool refresh = false;
    if (code < script::kToolFirst) {
        PlayPictureStep(run, *player, code);
    } else {
        // Every step from kToolFirst on works on a picture, so one is brought in first and the
        // view block is applied to it.
        if (!HoldsPicture(engine.canvas)) {
            run.StepImage(1);
            player->ApplyWanderState();
        }
        if (code < script::kEffectFirst) {
            bool played = false;
            if (code == script::kNextPoint) {
                if (TQuoTool* tool = run.CurrentTool())
                    tool->ScriptStep(code);
                // Set even when there is no current tool: a next point only continues a stroke and
                // must not create a tool.
                played = true;
            } else if (code == script::kReapplyBlock && ReapplyLastStroke(run, *player, code)) {
                return;
            }
            if (!played) {
                // After a failed reapply, the code here is normally the recorded block's type
                // code.
                StartStepObject(run, *player, code);
                if (TQuoTool* tool = run.CurrentTool())
                    tool->ScriptStep(code);
            }
            refresh = run.CurrentTool() != nullptr;
        } else if (code < script::kBlock3000First) {
            // These two codes act on the effect already running; making a new object would discard
            // it.
            if (code != script::kPlaceBurst && code != script::kAnimateOnly)
                StartStepObject(run, *player, code);
            if (TQuoEff* effect = run.CurrentEffect())
                effect->ScriptStep(code);
            refresh = run.CurrentEffect() != nullptr;
        } else if (code == script::kSharpen) {
            // Sharpening repaints by itself, so refresh stays false.
            PlaySharpen(run);
        } else if (InRange(code, script::kMaskFirst, script::kBlock7000First)) {
            PlayMaskStep(run, *player);
            refresh = true;
        } else if (InRange(code, script::kBlock7000First, script::kEndCode)) {
            PlayViewStep(run, *player);
        }
        // Only tool and effect steps get the final render, and only when the player reports the
        // run both active and done.
        if (code < script::kBlock3000First && refresh && player->runDone && player->runActive)
            run.RenderFinalQuality(true);
    }

    // A track movement forces the refresh even after a step that did not ask for one, such as a
    // picture step.
    if (PlayTrack(run, *player))
        refresh = true;
    if (refresh)
        StepWandering(run);
    // The next step can only come from a frame tick, so the timer must be running when this step
    // is over.
    if (!engine.timerRunning)
        run.StartTimer();
}

void ApplyWanderState(TQuoRun& run)
{
    if (TScriptPlayer* player = run.ScriptPlayer())
        player->ApplyWanderState();
}
