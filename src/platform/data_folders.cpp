/*
 * Works out the program's folders from Qt's standard locations and the names in ProgramNames(),
 * and joins and splits paths as plain text. Data and program folders pass through WithSlash, so a
 * file name can be appended directly. CommonDataFolders keeps only folders that exist, while
 * CommonDataFolder may fall back to one that does not. The temporary folder is state shared under
 * one mutex: TempFolder makes it on demand until RemoveTempFolder ends that for the rest of the
 * process.
 */
#include "platform/data_folders.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

std::string ProgramDataFolder()
{
    const std::string& name = ProgramNames().dataFolder;
    // An empty name stays empty, as WithSlash would turn it into "/"; CommonDataFolders relies on
    // this to stop early.
    return name.empty() ? std::string() : WithSlash(name);
}

std::string DataLocation(bool common)
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    if (locations.isEmpty())
        return WithSlash(ProgramFolder()) + ProgramDataFolder();
    // Qt lists the user's writable location first; with a single location both choices are the
    // same folder.
    const QString base = common ? locations.last() : locations.first();
    return WithSlash(base.toStdString()) + ProgramDataFolder();
}

// Where machine-wide data may lie, in the order it is looked for.
QStringList MachineDataPlaces()
{
    QStringList places = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // The standard locations include the user's own folder, which must not be read as machine-wide
    // data too.
    places.removeAll(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (ProgramNames().dataBesideProgram) {
        const QString program = QString::fromStdString(ProgramFolder());
        // A program in /opt/x/bin/ gives /opt/x/share and /opt/x/bin/share, as cleanPath resolves
        // ".." and doubled slashes.
        places << QDir::cleanPath(program + "/../share") << QDir::cleanPath(program + "/share");
    }
    return places;
}
}  // namespace

std::vector<std::string> CommonDataFolders()
{
    std::vector<std::string> folders;
    const std::string name = ProgramDataFolder();
    if (name.empty())
        return folders;
    for (const QString& place : MachineDataPlaces()) {
        const std::string folder = WithSlash(place.toStdString()) + name;
        // A place listed twice is kept once, at its first position, so the reading order holds.
        if (QFileInfo(QString::fromStdString(folder)).isDir()
            && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

std::string CommonDataFolder()
{
    const std::vector<std::string> folders = CommonDataFolders();
    return folders.empty() ? DataLocation(true) : folders.front();
}

std::string UserDataFolder() { return DataLocation(false); }

std::string PicturesFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        return {};
    std::string path = folder.toStdString();
    // Stopping at one character keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ProgramFolder()
{
    // applicationDirPath needs the application object; until it exists the current folder stands
    // in, so the answer can change afterwards.
    if (!QCoreApplication::instance())
        return WithSlash(QDir::currentPath().toStdString());
    return WithSlash(QCoreApplication::applicationDirPath().toStdString());
}

namespace {
// The process's one private temporary folder; the run's thread and the window's may both ask.
struct TPrivateTemp {
    std::mutex lock;
    std::unique_ptr<QTemporaryDir> dir;
    // The ending has removed it: the process is about to go, and a step the run's thread is still
    // in would leave a new folder behind.
    bool removed = false;
};

TPrivateTemp& PrivateTemp()
{
    static TPrivateTemp temp;
    return temp;
}
}  // namespace

std::string TempFolder()
{
    TPrivateTemp& temp = PrivateTemp();
    const std::lock_guard guard(temp.lock);
    if (temp.removed)
        return {};
    // Also made anew when an earlier attempt failed or the folder has vanished from disk since.
    if (!temp.dir || !temp.dir->isValid() || !QDir(temp.dir->path()).exists())
        temp.dir = std::make_unique<QTemporaryDir>(
            QDir::tempPath() + "/" + QString::fromStdString(ProgramNames().program).toLower() + "-XXXXXX");
    if (!temp.dir->isValid())
        return WithSlash(UserDataFolder());
    return WithSlash(temp.dir->path().toStdString());
}

void RemoveTempFolder()
{
    TPrivateTemp& temp = PrivateTemp();
    // Under the lock, a concurrent TempFolder call either finishes first and loses its folder
    // here, or comes later and gets an empty path.
    const std::lock_guard guard(temp.lock);
    temp.dir.reset();  // QTemporaryDir removes the folder and its files
    temp.removed = true;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // Without a folder the name stays relative instead of becoming "/name".
    if (folder.empty())
        return name;
    if (folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

std::string FolderOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    // The separator stays with the folder, so FolderOf plus NameOf gives back the path: "a/b.txt"
    // splits into "a/" and "b.txt".
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string NameOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace platform
