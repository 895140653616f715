#include "platform/message.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include "platform/program_names.h"

namespace platform {

namespace {
QString Paragraphs(std::string_view text)
{
    QString body = QString::fromUtf8(text.data(), qsizetype(text.size()));
    body.replace('&', "\n\n");
    return body;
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
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // A box belongs to the GUI thread; the caller waits for the answer as it would for its own.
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
