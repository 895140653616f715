#include "platform/message.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <iterator>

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

// The one-button box, over its owner when it has one. A dialog centres over its owner's whole
// window: a panel inside a full-screen window would see its boxes in the middle of the screen.
class TMessageBox : public QMessageBox {
public:
    TMessageBox(std::string_view text, QWidget* owner)
        : QMessageBox(QMessageBox::NoIcon, QString::fromStdString(ProgramNames().program), Paragraphs(text),
                      QMessageBox::Ok, owner)
    {
        setTextFormat(Qt::PlainText);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);  // sizes the box to its text and places it
        if (QWidget* owner = parentWidget())
            CentreOn(*owner);
    }

private:
    void CentreOn(const QWidget& owner)
    {
        QRect placed = frameGeometry();  // move() places the frame
        placed.moveCenter(owner.mapToGlobal(owner.rect().center()));
        if (const QScreen* where = owner.screen()) {
            const QRect desk = where->availableGeometry();
            placed.moveLeft(std::max(desk.left(), std::min(placed.left(), desk.right() + 1 - placed.width())));
            placed.moveTop(std::max(desk.top(), std::min(placed.top(), desk.bottom() + 1 - placed.height())));
        }
        move(placed.topLeft());
    }
};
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
    TMessageBox box(text, ShownOwner());
    box.exec();
}

std::vector<std::string> TMessages::Take()
{
    std::vector<std::string> taken;
    const std::lock_guard lock(recordLock_);
    taken.swap(recorded_);
    return taken;
}

QWidget* TMessages::ShownOwner() const
{
    for (auto owner = owners_.rbegin(); owner != owners_.rend(); ++owner) {
        if (*owner && (*owner)->isVisible())
            return *owner;
    }
    return nullptr;
}

TMessageOwnerScope::TMessageOwnerScope(TMessages& messages, QWidget* owner) : messages_(messages), owner_(owner)
{
    messages_.owners_.emplace_back(owner);
}

TMessageOwnerScope::~TMessageOwnerScope()
{
    // Scopes may end in any order: each takes away its own owner, the last it added.
    std::vector<QPointer<QWidget>>& owners = messages_.owners_;
    const auto mine = std::find(owners.rbegin(), owners.rend(), owner_);
    if (mine != owners.rend())
        owners.erase(std::next(mine).base());
    std::erase_if(owners, [](const QPointer<QWidget>& owner) { return owner.isNull(); });
}

}  // namespace platform
