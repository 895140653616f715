#include "platform/help.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "platform/data_folders.h"

namespace platform {

namespace {
std::function<bool(const QUrl&)>& Opener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

bool Open(const QString& file)
{
    const QUrl url = QUrl::fromLocalFile(file);
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(url);
}
}  // namespace

bool OpenHelpTopic(const std::string& helpFile, const std::string& topic)
{
    const QString page = QString::fromStdString(JoinPath(FolderOf(helpFile) + "html", NameOf(topic)));
    if (!topic.empty() && QFileInfo(page).isFile())
        return Open(page);
    const QString file = QString::fromStdString(helpFile);
    if (QFileInfo(file).isFile())
        return Open(file);
    return false;
}

void SetUrlOpener(std::function<bool(const QUrl&)> opener) { Opener() = std::move(opener); }

}  // namespace platform
