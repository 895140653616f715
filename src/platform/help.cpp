/*
 * Finds the file that shows a help topic and opens it: HelpTopicUrl picks the place, and
 * OpenHelpTopic turns an empty URL or a failed opener into its result.
 */
#include "platform/help.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "platform/data_folders.h"

namespace platform {

namespace {
bool IsHtml(const QString& file)
{
    // Lower-casing lets "HTM" match as well.
    const QString suffix = QFileInfo(file).suffix().toLower();
    return suffix == QLatin1String("html") || suffix == QLatin1String("htm");
}
}  // namespace

QUrl HelpTopicUrl(const std::string& helpFile, const std::string& topic, const std::string& anchor)
{
    const QString page = QString::fromStdString(JoinPath(FolderOf(helpFile) + "html", NameOf(topic)));
    // isFile also turns down a folder of that name, so the search then falls back to the help
    // file.
    if (!topic.empty() && QFileInfo(page).isFile())
        return QUrl::fromLocalFile(page);
    const QString file = QString::fromStdString(helpFile);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    QUrl url = QUrl::fromLocalFile(file);
    // Help files of other kinds open without the section.
    if (!anchor.empty() && IsHtml(file))
        url.setFragment(QString::fromStdString(anchor));
    return url;
}

THelpResult OpenHelpTopic(const std::string& helpFile, const std::string& topic, const std::string& anchor,
                          const TUrlOpener& opener)
{
    const QUrl url = HelpTopicUrl(helpFile, topic, anchor);
    if (url.isEmpty())
        return THelpResult::NoFile;
    // An empty std::function tests false, which selects the desktop's opener.
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    return opened ? THelpResult::Opened : THelpResult::NoViewer;
}

}  // namespace platform
