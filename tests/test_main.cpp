// Shared entry point of every test program: a headless application, settings in a
// private folder, and message boxes recorded instead of shown.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/lanes/lanes.h"
#include "platform/program_names.h"
#include "test_support.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QUORIL_NONINTERACTIVE", "1");
    // The program's own names (every layer's tests run under them, the platform's too).
    platform::SetProgramNames({"Brindlex", "Quoril", "QuorilSS"});
    // A run of the vector loops' checks on one target alone (QUORIL_LANES=AVX2, EMU128, ...); the
    // run is skipped where this build or this processor cannot run that target.
    if (const QByteArray lanes = qgetenv("QUORIL_LANES"); !lanes.isEmpty()) {
        if (!platform::lanes::UseOnlyTarget(lanes.toStdString())) {
            std::printf("No %s lanes here: skipped.\n", lanes.constData());
            return quoril_test::kSkippedRun;
        }
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    quoril_test::IsolateSettings();
    return RUN_ALL_TESTS();
}
