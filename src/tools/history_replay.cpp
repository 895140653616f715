#include "tools/history_replay.h"

#include "effects/eff_factory.h"
#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/engine.h"
#include "tools/tool_factory.h"

namespace {

constexpr int16_t kSharpenCode = 5005;
constexpr int32_t kFirstEffectCode = 2000;
constexpr int32_t kFirstOtherCode = 5000;

}  // namespace

// ADAPTER: the effects have no factory of their own yet; until they do, the replay makes the
// effect classes it knows itself. Replace this body with the effects' factory once it exists.
void ReplayHistoryStep(THistoryReplayHost& host, int16_t code, THistRecPtr record, bool improvedQuality)
{
    if (!record)
        return;
    TQuoEngine& engine = host.Engine();
    // The kind decides how the record is read; a code that does not match it is not replayed.
    if (code < kFirstEffectCode) {
        if (record->kind != kHistStroke)
            return;
        std::unique_ptr<TQuoTool> tool = MakeTool(&engine, nullptr, host.Player(), code);
        if (!tool)
            return;
        if (improvedQuality)
            tool->replayQuality = 1;
        tool->ReplayRecord(static_cast<TStrokeRec*>(record.get()));
        record.reset();
        tool.reset();
    } else if (code < kFirstOtherCode) {
        if (record->kind != kHistEffRun)
            return;
        std::unique_ptr<TQuoEff> effect = MakeEffect(&engine, nullptr, host.Player(), code);
        if (!effect)
            return;
        effect->ReplayRecord(static_cast<const TEffRunRec*>(record.get()));
        record.reset();
        effect.reset();
    }
}

void ReplayHistory(THistoryReplayHost& host, bool keep)
{
    TQuoEngine& engine = host.Engine();
    TCanvas* canvas = engine.canvas;
    if (!canvas || !canvas->geom)
        return;
    TCanvasGeom& geom = canvas->Geom();
    if (geom.HistoryCount() == 0)
        return;
    if (!keep)
        host.ReleaseCurrent();

    // The newest tool stroke or effect run.
    int32_t c = -1;
    for (int32_t i = geom.HistoryCount() - 1; i >= 0; --i) {
        const THistRec* rec = geom.HistoryAt(i);
        if (rec && rec->kind < kFirstOtherCode) {
            c = i;
            break;
        }
    }
    if (c < 0)
        return;
    if (!canvas->backup && !(c == 0 && canvas->original))
        return;

    const int16_t code = geom.HistoryAt(c)->code;
    // Sharpenings after it were made on the stroke's result; the replay makes them void.
    for (int32_t i = geom.HistoryCount() - 1; i > c; --i) {
        const THistRec* rec = geom.HistoryAt(i);
        if (rec && rec->code == kSharpenCode)
            geom.DeleteHistoryAt(i);
    }
    THistRecPtr replayed = geom.TakeHistoryAt(c);

    if (canvas->backup) {
        if (!canvas->work)
            canvas->work = std::make_unique<TDib>();
        canvas->work->CopyFrom(*canvas->backup);
    } else if (canvas->original && !host.RevertReloads()) {
        if (!canvas->work)
            canvas->work = std::make_unique<TDib>();
        canvas->work->CopyFrom(*canvas->original);
    } else {
        host.RefitPicture();
    }
    if (canvas->work) {
        if (!canvas->snapshot)
            canvas->snapshot = std::make_unique<TDib>();
        canvas->snapshot->CopyFrom(*canvas->work);
        canvas->SnapshotChanged();
    }

    const int32_t before = geom.HistoryCount();
    ReplayHistoryStep(host, code, std::move(replayed), keep);
    // The replay appended its fresh record at the end; it takes the replayed record's place,
    // before the picture, mask, map and display records that followed it.
    if (geom.HistoryCount() > before)
        geom.InsertHistoryAt(c, geom.TakeHistoryAt(geom.HistoryCount() - 1));

    geom.freshPicture = 0;
    host.RepaintNow();
}
