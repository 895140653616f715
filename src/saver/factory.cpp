// The factory of tools and effects: a type code becomes the current tool or effect, the weighted
// draw chooses the next code, and the current objects are stopped and released.
#include <array>
#include <memory>

#include "effects/eff_factory.h"
#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "saver/quo_run.h"
#include "saver/script_calls.h"
#include "tools/quo_tool.h"
#include "tools/tool_factory.h"

namespace {

// Codes below this value go to MakeTool and codes from it on to MakeEffect, so 1999 is a tool and
// 2000 an effect. CreateToolOrEffect and StartPicked both split on it and must agree.
constexpr int32_t kFirstEffectCode = 2000;

// Copies the work image into `target`, making the picture first when missing.
void CopyWorkInto(std::unique_ptr<TDib>& target, const TDib& work)
{
    if (!target)
        target = std::make_unique<TDib>();
    target->CopyFrom(work);
}

}  // namespace

// Leaves at most one of tool_ and effect_ alive for a new code, because both are reset before
// either is made. Asked for the code it already holds, it keeps the object and only releases its
// buffers.
void TQuoRun::CreateToolOrEffect(int32_t code, bool stopScript)
{
    if (stopScript && engine_->scriptPlaying)
        ToggleScript(*this);
    bool keep = false;
    // A matching lastCode is not enough: ReleaseCurrent may have destroyed the object and left
    // lastCode as it was. The live object's own type code must agree too, or the object is made
    // anew.
    if (code == lastCode) {
        if (tool_)
            keep = int32_t(tool_->prms.typeCode) == code;
        else if (effect_)
            keep = int32_t(effect_->Prms.TypeCode) == code;
    }
    inProgress = 0;
    // Passing false leaves the timer alone and lets a tool through although inProgress has just
    // been cleared. The render has to come before the buffers are released below.
    if (keep)
        RenderFinalQuality(false);
    engine_->frameInterval = engine_->defaultFrameInterval;
    if (effect_) {
        effect_->ReleaseBuffers();
        if (!keep)
            effect_.reset();
    }
    if (tool_) {
        tool_->ReleaseBuffers();
        if (!keep)
            tool_.reset();
    }
    if (keep)
        return;

    lastCode = code;
    // An unknown code leaves neither a tool nor an effect.
    if (code < kFirstEffectCode)
        tool_ = MakeTool(engine_.get(), nullptr, scriptPlayer_.get(), code);
    else
        effect_ = MakeEffect(engine_.get(), nullptr, scriptPlayer_.get(), code);
}

// Adds up the weights until the sum passes a random number below their total. Weights 3, 0 and 5
// total 8: a draw of 2 takes the first code, while a draw of 3 passes over the first two and takes
// the third.
int32_t TQuoRun::DrawWeightedCode()
{
    const TQuoEngine& engine = *engine_;
    const int count = std::min<int>(engine.codeCount, TQuoEngine::kMaxCodes);

    // A class that works on earlier strokes (Wipe) has nothing to work on on a nearly fresh picture:
    // the first such class sits this draw out.
    int heldIndex = -1;
    if (engine.canvas && engine.weightTotal != 0) {
        const int32_t history = engine.canvas->Geom().HistoryCount();
        for (int i = 0; i < count; ++i) {
            const TToolTraits* traits = ToolClassInfo(engine.codes[size_t(i)]);
            if (traits && history < traits->minHistory) {
                heldIndex = i;
                break;
            }
        }
    }
    const auto weightOf = [&](int i) { return i == heldIndex ? 0 : engine.weights[size_t(i)]; };
    // The held weight must leave the total as well, or a high draw would match no entry and fall
    // back to the first code. Weights 3, 4 and 5 with the second held total 8, and the running
    // sums are 3, 3 and 8.
    const int32_t total = heldIndex >= 0 ? engine.weightTotal - engine.weights[size_t(heldIndex)] : engine.weightTotal;

    // Stands when no weight is left to draw on; an empty list gives 0.
    int32_t code = count > 0 ? engine.codes[0] : 0;
    if (total > 0) {
        const int r = Random(total);
        int32_t sum = 0;
        for (int i = 0; i < count; ++i) {
            sum += weightOf(i);
            if (sum > r) {
                code = engine.codes[size_t(i)];
                break;
            }
        }
    }
    return code;
}

void TQuoRun::PickToolOrEffect(int32_t code, bool repeat, bool useSequon)
{
    TCanvas* canvas = engine_->canvas;
    if (!canvas)
        return;
    if (!canvas->source) {
        EnsureFolderList();
        if (pictureIndex == kChooseStartIndex) {
            const int32_t count = SourceListCount();
            pictureIndex = count < 1 ? 0 : Random(count);
        }
        LoadNextImage();
        if (!canvas->source)
            return;
    }
    // Finishes the previous action while its object still exists, since CreateToolOrEffect may
    // reset it. This can stop the timer, which is why StartTimer ends the method.
    RenderFinalQuality(true);
    if (repeat && code == 0)
        code = lastCode;
    if (code == 0)
        code = DrawWeightedCode();
    CreateToolOrEffect(code, true);
    StartPicked(code, useSequon);
    RepaintNow();
    // A code whose class this build lacks made nothing: the next tick takes the next action.
    inProgress = (tool_ || effect_) ? 1 : 0;
    StartTimer();
}

// Needs a canvas, and CreateToolOrEffect called with the same code beforehand.
void TQuoRun::StartPicked(int32_t code, bool useSequon)
{
    TCanvas& canvas = *engine_->canvas;
    const bool random = engine_->runActive != 0;
    if (code >= kFirstEffectCode) {
        if (!effect_)
            return;
        if (canvas.work)
            canvas.SnapshotImage(*canvas.work, true);
        if (useSequon) {
            effect_->ChoosePreset(0, random, 0, 0, 0);
        } else {
            // Without a preset an effect takes its first step here, whereas a tool only plans its
            // stroke and first steps on a later tick.
            effect_->PresetRun = false;
            effect_->StepRun();
        }
        return;
    }
    if (!tool_)
        return;
    if (canvas.work) {
        CopyWorkInto(canvas.snapshot, *canvas.work);
        CopyWorkInto(canvas.backup, *canvas.work);
        canvas.SnapshotChanged();
    }
    if (useSequon) {
        tool_->ChoosePreset(0, random, false, 0, 0);
    } else {
        tool_->presetMode = 0;
        tool_->PlanStroke();
    }
}

// With `destroy` false the object survives without its buffers, so CreateToolOrEffect can reuse it
// for the same code. The final render happens only if the timer is left running and the object is
// kept.
void TQuoRun::ReleaseCurrent(bool destroy, bool stopTimer, bool finalRender)
{
    inProgress = 0;
    if (stopTimer)
        StopTimer();
    else if (finalRender && !destroy)
        RenderFinalQuality(false);
    engine_->frameInterval = engine_->defaultFrameInterval;
    if (effect_) {
        effect_->ReleaseBuffers();
        if (destroy)
            effect_.reset();
    }
    if (tool_) {
        tool_->ReleaseBuffers();
        if (destroy)
            tool_.reset();
    }
}

void TQuoRun::ReleaseActionBuffers()
{
    if (effect_)
        effect_->ReleaseBuffers();
    if (tool_)
        tool_->ReleaseBuffers();
}
