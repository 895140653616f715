// The bench programs run the engine over a folder of their own: the user's settings, Sequon
// library and data stay out of what they read and write.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

inline void UsePrivateHome(const QString& home)
{
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_DATA_DIRS", (home + "/common").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + "/user");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, home + "/system");
}
