// How long the configuration dialog takes to come up: key C opens it over the running saver,
// so its construction is time the user waits for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include "config/auto_cfg.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "private_home.h"
#include "sequons/engine_with_parts.h"
#include "widgets/ui_scale.h"

namespace {

void ShowUntilExposed(QWidget& widget)
{
    constexpr int kWaitLimitMs = 5000;
    widget.show();
    QElapsedTimer waited;
    waited.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && waited.elapsed() < kWaitLimitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
}

// Builds the dialog as key C does (a copy of the running configuration, an engine of its own)
// and, with `show` set, puts it on screen: on a display server (QT_QPA_PLATFORM=xcb) that is
// until the server has it exposed.
void RunConfigDialog(benchmark::State& state, bool show)
{
    const char size = char(state.range(0));
    QTemporaryDir home;
    UsePrivateHome(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "config_dialog_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TEngineWithParts runEngine(nullptr, 1);
    const TRunConfig running(runEngine);
    const TUiLook look = MakeUiLook('W', size, true);
    for (auto _ : state) {
        TRunConfig edited = running;
        TAutoCfg dialog(nullptr, &edited, nullptr, look, nullptr, platform::TMessageMode::Record);
        if (show)
            ShowUntilExposed(dialog);
        benchmark::DoNotOptimize(dialog.Config());
    }
}

void BM_ConfigDialogBuild(benchmark::State& state) { RunConfigDialog(state, false); }
void BM_ConfigDialogShow(benchmark::State& state) { RunConfigDialog(state, true); }
BENCHMARK(BM_ConfigDialogBuild)->ArgName("size")->Arg('n')->Arg('j')->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigDialogShow)->ArgName("size")->Arg('n')->Arg('j')->Unit(benchmark::kMillisecond);

}  // namespace
