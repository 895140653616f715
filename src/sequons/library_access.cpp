// Sharing the library with other running programs: the file is opened for each operation, held
// shared for a read and alone for a write, and whatever another program changed meanwhile is
// read again before this one uses its rows.
#include "engine/engine.h"
#include "platform/message.h"
#include "sequons/sequon_library.h"

using namespace seqlib;

namespace {
constexpr char kCannotSave[] = "Custom Sequon could not be saved!&Close any other Quorils running.";
}  // namespace

bool TSeqLibrary::EnsureOpen()
{
    // Between operations the file is closed; a library that another program held through the
    // last attempts is opened again here too, rather than left closed for the rest of the run.
    if (!file_.IsOpen() && (!inUse_ || !ReopenForReading()))
        return false;
    if (repairPending_) {
        repairPending_ = false;
        Rebuild(1);
    }
    return file_.IsOpen();
}

bool TSeqLibrary::Acquire(bool writable, LockMode lock)
{
    file_.Close();
    if (!file_.Open(openPath_, writable, lock))
        return false;
    if (file_.Stamp() != seen_)
        Refresh();
    return true;
}

void TSeqLibrary::Refresh()
{
    // The offsets and names held here may point anywhere in the file as it is now.
    ForgetIndexes();
    SetCurrentRow(-1);
    TSeqLibHeader header;
    std::array<TSeqLibRow, kRows> fileRows = rows_;
    if (!file_.Read(0, header) || header.rowCount != kRowCount || !ReadRowTable(fileRows)) {
        repairPending_ = true;  // nothing is written on these rows; the next access repairs
        return;
    }
    header_ = header;
    // The chains are the file's; the class settings are this program's while it has unwritten
    // changes of them.
    for (int i = 0; i < CodeCount(); ++i) {
        TSeqLibRow& row = rows_[size_t(i)];
        if (indexDirty_) {
            row.entryCount = fileRows[size_t(i)].entryCount;
            row.firstEntry = fileRows[size_t(i)].firstEntry;
        } else {
            row = fileRows[size_t(i)];
        }
    }
    seen_ = file_.Stamp();
}

bool TSeqLibrary::ReopenForWriting()
{
    if (Acquire(true, LockMode::Exclusive))
        return true;
    ReopenForReading();
    return false;
}

bool TSeqLibrary::ReopenForReading() { return Acquire(false, LockMode::Shared); }

bool TSeqLibrary::Refused()
{
    engine_.ctx->messages.Show(kCannotSave);
    if (mergeRunning_)
        mergeWriteRefused_ = true;
    return false;
}
