// What the fuzz targets that need an engine share: a headless application and settings, data
// folders and temporary files in a private folder (on a memory file system where there is one),
// so that no input touches the user's files and file work costs little.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "memory_folder.h"
#include "platform/program_names.h"

namespace fuzz_world {

// A campaign's deep run (QUORIL_FUZZ_DEEP set and not 0) runs the classes at length.
inline bool DeepRun()
{
    const char* text = std::getenv("QUORIL_FUZZ_DEEP");
    return text && *text && *text != '0';
}

class TFuzzWorld {
public:
    TFuzzWorld() : dir_(fuzz_folder::MakeTemporaryFolder())
    {
        platform::SetProgramNames(kProgramNames);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QUORIL_NONINTERACTIVE", "1");
        if (!QCoreApplication::instance())
            app_ = std::make_unique<QGuiApplication>(argc_, argv_);
        const QString base = dir_.path();
        qputenv("XDG_DATA_HOME", (base + "/data-home").toUtf8());
        qputenv("XDG_DATA_DIRS", (base + "/data-common").toUtf8());
        qputenv("TMPDIR", (base + "/tmp").toUtf8());
        QDir().mkpath(base + "/tmp");
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::SystemScope, base + "/settings-system");
            QSettings::setPath(format, QSettings::UserScope, base + "/settings-user");
        }
    }

    std::string Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)).toStdString(); }

    // An empty folder for one input, with an empty "common" folder inside; ends in "/".
    std::string FreshFolder(const char* name) const
    {
        QDir folder(dir_.path() + "/" + name);
        folder.removeRecursively();
        QDir().mkpath(folder.path() + "/common");
        return folder.path().toStdString() + "/";
    }

private:
    int argc_ = 1;
    char name_[5] = "fuzz";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
    QTemporaryDir dir_;
};

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

}  // namespace fuzz_world
