// The run as the host of a history replay: the final-quality render of a stroke that
// has already released its buffers draws the history again in improved quality.
#include "engine/engine.h"
#include "saver/quo_run.h"
#include "saver/script_calls.h"
#include "tools/history_replay.h"

namespace {

class TRunReplayHost : public THistoryReplayHost {
public:
    explicit TRunReplayHost(TQuoRun& run) : run_(run) {}

    TQuoEngine& Engine() override { return run_.Engine(); }
    void ReleaseCurrent() override { run_.ReleaseCurrent(false, true, false); }
    bool RevertReloads() const override { return run_.revertReload != 0; }
    void RefitPicture() override
    {
        run_.refitPending = 1;
        run_.FitToWindow();
    }
    void RepaintNow() override { run_.RepaintNow(); }

private:
    TQuoRun& run_;
};

}  // namespace

void ReplayHistoryKeep(TQuoRun& run)
{
    TRunReplayHost host(run);
    ReplayHistory(host, true);
}

void ReplayHistoryFresh(TQuoRun& run)
{
    TRunReplayHost host(run);
    ReplayHistory(host, false);
}
