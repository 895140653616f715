#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

namespace quoril_test {

namespace {
QTemporaryDir& RunFolder()
{
    static QTemporaryDir dir;
    return dir;
}

void PointSettingsAt(const QString& base)
{
    QDir().mkpath(base + "/system");
    QDir().mkpath(base + "/user");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, base + "/system");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base + "/user");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, base + "/system");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, base + "/user");
}
}  // namespace

void IsolateSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    const QString base = RunFolder().path();
    PointSettingsAt(base + "/settings");
    qputenv("XDG_DATA_HOME", (base + "/data-home").toUtf8());
    qputenv("XDG_DATA_DIRS", (base + "/data-common").toUtf8());
    // A private home keeps the tests out of the user's own folders (pictures, config).
    QDir().mkpath(base + "/home");
    qputenv("HOME", (base + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (base + "/home/.config").toUtf8());
}

ScopedSettings::ScopedSettings() { PointSettingsAt(dir_.path()); }

ScopedSettings::~ScopedSettings() { PointSettingsAt(RunFolder().path() + "/settings"); }

QString ScopedSettings::systemFolder() const { return dir_.path() + "/system"; }
QString ScopedSettings::userFolder() const { return dir_.path() + "/user"; }

std::string DataPath(const std::string& name) { return std::string(QUORIL_TEST_DATA_DIR) + "/" + name; }

BoxAnswerer::BoxAnswerer()
{
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxes.push_back({box->windowTitle(), box->text(), int(box->buttons().size()), box->parentWidget(),
                         box->geometry()});
        box->buttons().front()->click();
    });
    timer_.start(10);
}

}  // namespace quoril_test
