// The three generations of backups beside a library: base + "x.qlb" (the library before the
// latest rebuild or merge), "y.qlb" (the one before) and "z.qlb" (the oldest), base being the
// library path without its extension.
#pragma once

#include <string>

#include "platform/whole_file.h"

namespace seqlib {

// generation 'x', 'y' or 'z'
std::string BackupPath(const std::string& libraryPath, char generation);

// Copies the library to a new "x" backup and moves the older ones down by one generation. The
// copy is made first and the renames are checked and undone on failure, so the oldest backup
// is dropped only once the new "x" is in place. False when the backups are as they were. The
// caller holds the library, so that no other program writes it during the copy.
bool RotateBackups(const std::string& libraryPath, platform::TFreeSpace* space = nullptr);
// Removes what a crash during a rotation left behind: the new copies of gone processes.
void RemoveDeadBackupCopies(const std::string& libraryPath);

}  // namespace seqlib
