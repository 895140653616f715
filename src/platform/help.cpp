#include "platform/help.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "platform/data_folders.h"

namespace platform {

namespace {
bool Open(const QString& file, const TUrlOpener& opener)
{
    const QUrl url = QUrl::fromLocalFile(file);
    if (opener)
        return opener(url);
    return QDesktopServices::openUrl(url);
}
}  // namespace

bool OpenHelpTopic(const std::string& helpFile, const std::string& topic, const TUrlOpener& opener)
{
    const QString page = QString::fromStdString(JoinPath(FolderOf(helpFile) + "html", NameOf(topic)));
    if (!topic.empty() && QFileInfo(page).isFile())
        return Open(page, opener);
    const QString file = QString::fromStdString(helpFile);
    if (QFileInfo(file).isFile())
        return Open(file, opener);
    return false;
}

}  // namespace platform
