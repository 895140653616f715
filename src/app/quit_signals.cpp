#include "app/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end of the pipe is the one thing a signal handler may touch; it is set once, before
// the handlers are installed, and cleared after they are removed.
volatile sig_atomic_t signalWriteFd = -1;

void OnQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = signalWriteFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

int pipeFds[2] = {-1, -1};

}  // namespace

TQuitOnSignals::TQuitOnSignals(QObject* parent) : QObject(parent)
{
    if (signalWriteFd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0)
        return;
    signalWriteFd = pipeFds[1];
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TQuitOnSignals::ReadSignal);
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

TQuitOnSignals::~TQuitOnSignals()
{
    if (!notifier_)
        return;
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signalWriteFd = -1;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void TQuitOnSignals::ReadSignal()
{
    unsigned char byte = 0;
    while (::read(pipeFds[0], &byte, 1) == 1) {
        signalled_ = true;
        emit Signalled(byte);
        // exit(), not quit(): quit() asks the windows to close first, and a window may refuse.
        QCoreApplication::exit(0);
    }
}
