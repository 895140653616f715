// The program's one-button message box, and the record that stands in for it where no user can
// answer one.
#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace platform {

enum class TMessageMode : uint8_t {
    Record,  // kept for whoever asks later (tests, runs without a user); never blocks
    Show,    // a modal box titled with the program's name
};

// Show where a user can answer a box (a QApplication runs and QUORIL_NONINTERACTIVE is not set),
// Record elsewhere. The program's start asks once and hands the answer to the windows it makes.
TMessageMode SessionMessageMode();

// The messages of one owner: an engine, or a panel or dialog made without one.
class TMessages {
public:
    explicit TMessages(TMessageMode mode = TMessageMode::Record) : mode_(mode) {}
    TMessages(const TMessages&) = delete;
    TMessages& operator=(const TMessages&) = delete;

    // Shows `text` (UTF-8, plain text; an "&" starts a new paragraph) in a box with one button,
    // over the latest of its owners still shown (see TMessageOwnerScope), or records it.
    void Show(std::string_view text);
    TMessageMode Mode() const { return mode_; }
    // The recorded messages, oldest first; taking them empties the record.
    std::vector<std::string> Take();

    // No box opens any more, from any thread: the program is ending and nobody would answer it.
    // A message shown from here on, or asked for on another thread before and not yet shown,
    // goes to standard error at once. A box open now is left to the event loop it runs in.
    // Recording goes on as before.
    void Close() { closed_ = true; }

private:
    friend class TMessageOwnerScope;

    // The owner a box opens over now; none when no owner is shown.
    QWidget* ShownOwner() const;

    TMessageMode mode_;
    std::atomic<bool> closed_{false};
    // The run's thread and the window's (its panels) both record.
    std::mutex recordLock_;
    std::vector<std::string> recorded_;
    // The windows that asked to own the boxes, oldest first; the GUI thread's alone.
    std::vector<QPointer<QWidget>> owners_;
};

// While alive, the boxes of `messages` open over `owner` (centred on it, kept above it) whenever
// it is shown; the scope made last wins. A dialog or panel holds one for its lifetime, so that
// what it, or anything it asks of the engine, has to tell appears over it and, once it closes,
// over the window under it again. On the GUI thread only.
class TMessageOwnerScope {
public:
    TMessageOwnerScope(TMessages& messages, QWidget* owner);
    ~TMessageOwnerScope();
    TMessageOwnerScope(const TMessageOwnerScope&) = delete;
    TMessageOwnerScope& operator=(const TMessageOwnerScope&) = delete;

private:
    TMessages& messages_;
    QWidget* owner_;
};

// Where an object's messages go: its owner's messages when it was given them, else a record of
// its own (an object made on its own, as in tests).
class TMessageSink {
public:
    explicit TMessageSink(TMessages* owners) : messages_(owners ? owners : &own_) {}
    TMessageSink(const TMessageSink&) = delete;
    TMessageSink& operator=(const TMessageSink&) = delete;

    TMessages& operator*() const { return *messages_; }
    TMessages* operator->() const { return messages_; }

private:
    TMessages own_;
    TMessages* messages_;
};

}  // namespace platform
