#include "platform/message.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "platform/program_names.h"

namespace platform {

namespace {
std::vector<std::string>& Recorded()
{
    static std::vector<std::string> messages;
    return messages;
}

int& NonInteractiveOverride()
{
    static int value = -1;  // -1: follow the environment
    return value;
}

QString Paragraphs(std::string_view text)
{
    QString body = QString::fromUtf8(text.data(), qsizetype(text.size()));
    body.replace('&', "\n\n");
    return body;
}
}  // namespace

bool IsNonInteractive()
{
    if (NonInteractiveOverride() >= 0)
        return NonInteractiveOverride() != 0;
    return qEnvironmentVariableIntValue("QUORIL_NONINTERACTIVE") != 0 || !qobject_cast<QApplication*>(QCoreApplication::instance());
}

void SetNonInteractive(bool on) { NonInteractiveOverride() = on ? 1 : 0; }

void ShowMessage(std::string_view text)
{
    if (IsNonInteractive()) {
        Recorded().emplace_back(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(ProgramNames().program), Paragraphs(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::vector<std::string> TakeRecordedMessages()
{
    std::vector<std::string> taken;
    taken.swap(Recorded());
    return taken;
}

}  // namespace platform
