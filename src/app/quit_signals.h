// Ending the program on SIGTERM and SIGINT the way Escape ends it.
#pragma once

#include <QObject>

class QSocketNotifier;

// While alive, SIGTERM and SIGINT make the application's event loop quit: the windows close and
// their destructors write and close the settings and the Sequon library as on a normal exit,
// instead of the process dying mid-write. The signal handler only writes a byte to a pipe; the
// quit happens on the GUI thread.
class TQuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit TQuitOnSignals(QObject* parent = nullptr);
    ~TQuitOnSignals() override;

    bool Installed() const { return notifier_ != nullptr; }
    // A signal came. Quitting ends the event loops running at the time only: a message box that
    // was open then returns, and a loop started after it would run on.
    bool QuitAsked() const { return signalled_; }

signals:
    void Signalled(int signalNumber);

private:
    void ReadSignal();

    QSocketNotifier* notifier_ = nullptr;
    bool signalled_ = false;
};
