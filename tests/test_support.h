// Helpers shared by the test programs.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <string>

namespace quoril_test {

// Points both settings scopes and the data folders at a private folder for the whole run.
void IsolateSettings();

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

// Path of a file below tests/data.
std::string DataPath(const std::string& name);

}  // namespace quoril_test
