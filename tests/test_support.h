// Helpers shared by the test programs.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quoril_test {

// The exit code of a test program that had nothing to run here (CTest counts it as skipped).
inline constexpr int kSkippedRun = 77;

// Points both settings scopes and the data folders at a private folder for the whole run; the
// machine's file-type database stays in sight there (the file dialogs name the files' types).
void IsolateSettings();

// The folders of the machine's file-type database (its "mime" data folders), first to last;
// empty where the machine has none.
QStringList MachineFileTypeFolders();

// A fresh, empty settings folder for one test; both scopes start without files.
class ScopedSettings {
public:
    ScopedSettings();
    ~ScopedSettings();
    QString systemFolder() const;
    QString userFolder() const;

private:
    QTemporaryDir dir_;
};

// A name with a number in it, as "p3.bmp". (Written out, `"p" + std::to_string(3)` makes GCC 12
// warn of an overlapping copy in an optimised build, wrongly.)
std::string NumberedName(const std::string& before, int number, const std::string& after = std::string());

// Path of a file below tests/data.
std::string DataPath(const std::string& name);

// The section of the help shipped with the program that starts at the heading with that id,
// up to the next heading of its level or above, its white space collapsed; empty when there is
// none.
QString ShippedHelpSection(const QString& id);

// Runs `check` in a process of its own, started anew for the running test, and fails the test
// with what `check` returns unless that is empty. For what lasts as long as the process, such as
// the end of its private temporary folder.
void ExpectNothingWrongInOwnProcess(const std::function<std::string()>& check);

// The names in a folder, hidden ones too, each followed by "; "; empty for an empty folder.
std::string EntriesOf(const QString& folder);

// While it lives, answers every message box that opens (from the event loop the box runs) and
// keeps its title, text, owner and place, so that code showing boxes can be tested without a
// user.
class BoxAnswerer {
public:
    BoxAnswerer();
    struct Box {
        QString title;
        QString text;
        int buttons = 0;
        const QWidget* owner = nullptr;  // the box's parent
        QRect geometry;
    };
    std::vector<Box> boxes;

private:
    QTimer timer_;
};

}  // namespace quoril_test
