#include "app/quit_signals.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The signal reaches the event loop as a quit, on the GUI thread, and the loop's owner goes on to
// its normal end; after the guard is gone the default disposition is back.
TEST(QuitSignals, TermAndIntEndTheEventLoop)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        TQuitOnSignals quit;
        ASSERT_TRUE(quit.Installed());
        EXPECT_FALSE(quit.QuitAsked());
        int received = 0;
        QObject::connect(&quit, &TQuitOnSignals::Signalled, [&](int n) { received = n; });
        QTimer::singleShot(0, [signalNumber] { std::raise(signalNumber); });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&watchdog, &QTimer::timeout, [&] { timedOut = true; QCoreApplication::exit(3); });
        watchdog.start(5000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(received, signalNumber);
        EXPECT_TRUE(quit.QuitAsked());  // for a loop that starts after the signal
    }
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
