#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace quoril_test {

namespace {
QTemporaryDir& RunFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// A file-type database as the framework reads it: the compiled cache or the lists it is made of.
bool HoldsFileTypes(const QString& folder)
{
    return QFileInfo(folder + "/mime.cache").isFile() ||
           !QDir(folder + "/packages").entryList({"*.xml"}, QDir::Files).isEmpty();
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
    // The machine's file types stay known (the file dialogs name them) while its data folders
    // are out of sight.
    QStringList dataFolders{base + "/data-common"};
    const QStringList fileTypes = MachineFileTypeFolders();
    for (qsizetype i = 1; i < fileTypes.size(); ++i)
        dataFolders << base + "/data-common-" + QString::number(i);
    for (qsizetype i = 0; i < dataFolders.size(); ++i) {
        // A folder or link that fails leaves the file types unknown: the dialogs' tests say so.
        const bool made = QDir().mkpath(dataFolders[i]);
        if (!made || (i < fileTypes.size() && !QFile::link(fileTypes[i], dataFolders[i] + "/mime")))
            std::fprintf(stderr, "The tests' data folder %s was not made\n", qPrintable(dataFolders[i]));
    }
    qputenv("XDG_DATA_HOME", (base + "/data-home").toUtf8());
    qputenv("XDG_DATA_DIRS", dataFolders.join(':').toUtf8());
    // A private home keeps the tests out of the user's own folders (pictures, config).
    QDir().mkpath(base + "/home");
    qputenv("HOME", (base + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (base + "/home/.config").toUtf8());
}

QStringList MachineFileTypeFolders()
{
    // XDG_DATA_DIRS may name an install prefix's folder alone, which hides the system's database:
    // its folders as the XDG base directories have them by default are looked in after it.
    QStringList places = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "mime",
                                                   QStandardPaths::LocateDirectory);
    places << "/usr/local/share/mime" << "/usr/share/mime";
    QStringList found;
    for (const QString& place : places) {
        const QString folder = QFileInfo(place).canonicalFilePath();
        if (!folder.isEmpty() && HoldsFileTypes(folder) && !found.contains(folder))
            found << folder;
    }
    return found;
}

ScopedSettings::ScopedSettings() { PointSettingsAt(dir_.path()); }

ScopedSettings::~ScopedSettings() { PointSettingsAt(RunFolder().path() + "/settings"); }

QString ScopedSettings::systemFolder() const { return dir_.path() + "/system"; }
QString ScopedSettings::userFolder() const { return dir_.path() + "/user"; }

std::string NumberedName(const std::string& before, int number, const std::string& after)
{
    std::string name = before;
    name += std::to_string(number);
    name += after;
    return name;
}

std::string DataPath(const std::string& name) { return std::string(QUORIL_TEST_DATA_DIR) + "/" + name; }

QString ShippedHelpSection(const QString& id)
{
    QFile file(QStringLiteral(QUORIL_SHIPPED_DATA_DIR "/QuorilHelp.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString document = QString::fromUtf8(file.readAll());
    const QRegularExpression heading(QStringLiteral("<h([1-6]) id=\"%1\">").arg(QRegularExpression::escape(id)));
    const QRegularExpressionMatch start = heading.match(document);
    if (!start.hasMatch())
        return {};
    const QRegularExpression next(QStringLiteral("<h[1-%1][ >]").arg(start.captured(1)));
    const qsizetype end = document.indexOf(next, start.capturedEnd());
    return document.mid(start.capturedStart(), end < 0 ? -1 : end - start.capturedStart()).simplified();
}

void ExpectNothingWrongInOwnProcess(const std::function<std::string()>& check)
{
    // The process is started anew rather than forked: the test programs run threads of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string wrong = check();
            std::fprintf(stderr, "%s\n", wrong.c_str());
            std::exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

std::string EntriesOf(const QString& folder)
{
    std::string names;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        names += name.toStdString() + "; ";
    return names;
}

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
