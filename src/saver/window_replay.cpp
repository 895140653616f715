// The saver window as the host of a history replay: the final-quality render of a stroke that
// has already released its buffers draws the history again in improved quality.
#include "engine/engine.h"
#include "saver/quo_scr.h"
#include "saver/script_calls.h"
#include "tools/history_replay.h"

namespace {

class TWindowReplayHost : public THistoryReplayHost {
public:
    explicit TWindowReplayHost(TQuoScr& window) : window_(window) {}

    TQuoEngine& Engine() override { return window_.Engine(); }
    void ReleaseCurrent() override { window_.ReleaseCurrent(false, true, false); }
    bool RevertReloads() const override { return window_.revertReload != 0; }
    void RefitPicture() override
    {
        window_.refitPending = 1;
        window_.FitToWindow();
    }
    void RepaintNow() override { window_.RepaintNow(); }

private:
    TQuoScr& window_;
};

}  // namespace

void ReplayHistoryKeep(TQuoScr& window)
{
    TWindowReplayHost host(window);
    ReplayHistory(host, true);
}

void ReplayHistoryFresh(TQuoScr& window)
{
    TWindowReplayHost host(window);
    ReplayHistory(host, false);
}
