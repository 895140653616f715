// Quoril Screensaver: starts the saver full screen (/s), inside a preview host (/p <id>) or the
// configuration dialog (/c or no switch).
#include <QApplication>
#include <QFont>
#include <QPalette>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/quit_signals.h"
#include "config/auto_cfg.h"
#include "engine/engine.h"
#include "platform/data_folders.h"
#include "platform/message.h"
#include "platform/native_window.h"
#include "saver/quo_scr.h"
#include "widgets/ui_scale.h"

namespace {

constexpr int kStdFontHeight = 11;
// How long an ending saver waits for the run's step to stop at its next band.
constexpr int32_t kRunEndWaitMs = 60;
const QColor kPaper(0xAB, 0xAB, 0xAB);

void SetLook(QApplication& app)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kStdFontHeight);
    app.setFont(font);
    QPalette palette = app.palette();
    palette.setColor(QPalette::Base, kPaper);
    palette.setColor(QPalette::Light, kPaper);
    app.setPalette(palette);
}

std::vector<std::string> ArgumentsAfterProgram(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

// The native window the saver or preview draws into; 0 for a window of its own.
uint64_t HostWindowFor(const TCommandLine& line)
{
    if (line.mode == 'P')
        return line.parentId;
    if (line.rootWindow)
        return platform::RootWindowId();
    return line.saverHostId;
}

}  // namespace

int main(int argc, char** argv)
{
    const TCommandLine line = ParseCommandLine(ArgumentsAfterProgram(argc, argv), std::getenv("XSCREENSAVER_WINDOW"));
    const TStartAction action = StartActionFor(line);
    if (action == TStartAction::Quit)
        return 0;

    QApplication app(argc, argv);
    platform::TProgramNames names = kProgramNames;
    names.dataBesideProgram = true;
    platform::SetProgramNames(names);
    QApplication::setOrganizationName(QString::fromStdString(kProgramNames.organisation));
    QApplication::setApplicationName(QString::fromStdString(kProgramNames.program));
    SetLook(app);
    // A daemon or a user ending the program with a signal gets the same orderly end as Escape.
    TQuitOnSignals quitOnSignals;

    // A host window that does not exist (any more) leaves nothing to draw into: the X server is
    // asked before any window is made.
    const uint64_t host = action == TStartAction::Configure ? 0 : HostWindowFor(line);
    if (host != 0 && platform::CanQueryNativeWindows() && !platform::QueryNativeWindow(host))
        return 0;
    // Every run draws its own sequence of tools, effects and pictures.
    const uint64_t seed = uint64_t(std::random_device{}()) << 32 ^
                          uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());

    // A box waits for a user: only a run with one shows them.
    const platform::TMessageMode messages = platform::SessionMessageMode();

    // The application's standard font and palette follow the look the options choose; the
    // dialog or the saver window names it while it reads them, before a message or a widget
    // of theirs shows.
    if (action == TStartAction::Configure) {
        auto dialog = std::make_unique<TAutoCfg>(nullptr, nullptr, nullptr, TUiLook(), &ApplyUiLookToApplication, messages);
        dialog->exec();
        return 0;
    }

    auto window = std::make_unique<TQuoScr>(line.mode, host, seed, messages, &ApplyUiLookToApplication);
    // A signal begins the ending as a closing key does: no box opens from then on, and the run
    // stops while the window's thread unwinds what it was in (key C's dialog, say).
    QObject::connect(&quitOnSignals, &TQuitOnSignals::Signalled, window.get(),
                     [shown = window.get()] { shown->BeginEnding(); });
    window->RunOnOwnThread();
    // A signal that came while the window was being made (a first run's "not found" box open)
    // closed the box only: the saver ends without showing itself.
    if (!quitOnSignals.QuitAsked()) {
        if (action == TStartAction::Saver && !window->Embedded())
            window->ShowSaver(line.ownWindow);
        else
            window->show();
        app.exec();
    }
    // The run is told to stop and its step stops at the next band, so that a library write under
    // way completes; a step that does not stop in time is abandoned with the process. Nothing
    // else is left to write: the Sequon library is opened for one operation at a time, the script
    // player's track files have no names, and the audio ends with the process. Tearing the
    // application down would keep the user waiting for nothing.
    window->EndRun(kRunEndWaitMs);
    // No destructor runs from here on: the private temporary folder goes now, and a step that
    // was abandoned makes no new one.
    platform::RemoveTempFolder();
    std::fflush(nullptr);
    std::_Exit(0);
}
