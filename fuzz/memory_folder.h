// A private temporary folder for a fuzz target, on a memory file system where there is one: every
// input is written to a file, and a disk would spend more on that than the target on the input.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace fuzz_folder {

inline QString MemoryFolderTemplate()
{
    const QDir shm(QStringLiteral("/dev/shm"));
    return shm.exists() ? shm.filePath(QStringLiteral("quoril-fuzz-XXXXXX")) : QString();
}

inline QTemporaryDir MakeTemporaryFolder()
{
    const QString memory = MemoryFolderTemplate();
    return memory.isEmpty() ? QTemporaryDir() : QTemporaryDir(memory);
}

}  // namespace fuzz_folder
