#include "platform/message.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "platform/program_names.h"

namespace platform {

namespace {
QString Paragraphs(std::string_view text)
{
    QString body = QString::fromUtf8(text.data(), qsizetype(text.size()));
    body.replace('&', "\n\n");
    return body;
}

// A message nobody will answer any more still leaves a trace, one line of it.
void ToStandardError(std::string_view text)
{
    std::string line = ProgramNames().program + ": " + std::string(text) + "\n";
    std::replace(line.begin(), line.end(), '&', ' ');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

TMessageMode SessionMessageMode()
{
    const bool noUser = qEnvironmentVariableIntValue("QUORIL_NONINTERACTIVE") != 0 ||
                        !qobject_cast<QApplication*>(QCoreApplication::instance());
    return noUser ? TMessageMode::Record : TMessageMode::Show;
}

void TMessages::Show(std::string_view text)
{
    if (mode_ == TMessageMode::Record) {
        const std::lock_guard lock(recordLock_);
        recorded_.emplace_back(text);
        return;
    }
    if (closed_) {
        ToStandardError(text);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // A box belongs to the GUI thread; the caller waits for the answer as it would for its own.
        // Closed before the call comes to run, it goes to standard error from there.
        const std::string copy(text);
        QMetaObject::invokeMethod(app, [this, &copy] { Show(copy); }, Qt::BlockingQueuedConnection);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(ProgramNames().program), Paragraphs(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::vector<std::string> TMessages::Take()
{
    std::vector<std::string> taken;
    const std::lock_guard lock(recordLock_);
    taken.swap(recorded_);
    return taken;
}

}  // namespace platform
