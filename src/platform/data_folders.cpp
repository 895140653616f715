#include "platform/data_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/program_names.h"

namespace platform {

namespace {
std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string DataLocation(bool common)
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const std::string& name = ProgramNames().dataFolder;
    const std::string folder = name.empty() ? std::string() : WithSlash(name);
    if (locations.isEmpty())
        return WithSlash(ProgramFolder()) + folder;
    const QString base = common ? locations.last() : locations.first();
    return WithSlash(base.toStdString()) + folder;
}
}  // namespace

std::string CommonDataFolder() { return DataLocation(true); }

std::string UserDataFolder() { return DataLocation(false); }

std::string PicturesFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        return {};
    std::string path = folder.toStdString();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ProgramFolder()
{
    if (!QCoreApplication::instance())
        return WithSlash(QDir::currentPath().toStdString());
    return WithSlash(QCoreApplication::applicationDirPath().toStdString());
}

std::string TempFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + "/" +
                             QString::fromStdString(ProgramNames().program).toLower() + "-XXXXXX");
    if (!dir.isValid())
        return WithSlash(UserDataFolder());
    return WithSlash(dir.path().toStdString());
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

std::string FolderOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string NameOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace platform
