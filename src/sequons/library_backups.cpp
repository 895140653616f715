/*
 * Keeps three older generations of a library by finishing a new copy under a temporary name first
 * and then shifting the existing files with renames that are reversed if one fails.
 */
#include "sequons/library_backups.h"

#include <iterator>

#include "sequons/library_file.h"
#include "sequons/library_format.h"

namespace seqlib {

namespace {

// A checked rename of a file that may be missing; records what was moved so it can be undone.
struct TMove {
    std::string from, to;
    bool done = false;
};

bool MoveIfPresent(TMove& move)
{
    // A missing file counts as success but leaves `done` false, so Undo does not touch it;
    // rotation thus works with fewer than three backups.
    if (!IsRegularFile(move.from))
        return true;
    move.done = RenameFile(move.from, move.to);
    return move.done;
}

void Undo(TMove& move)
{
    if (move.done)
        RenameFile(move.to, move.from);
    move.done = false;
}

}  // namespace

std::string BackupPath(const std::string& libraryPath, char generation)
{
    return WithoutExtension(libraryPath) + generation + kLibraryExt;
}

bool RotateBackups(const std::string& libraryPath, platform::TFreeSpace* space)
{
    const std::string x = BackupPath(libraryPath, 'x');
    const std::string y = BackupPath(libraryPath, 'y');
    const std::string z = BackupPath(libraryPath, 'z');

    TLibFile copy(space);
    TLibFile library;
    if (!library.Open(libraryPath, false, LockMode::None))
        return false;
    const std::string newX = NewTempFileBeside(x, copy, library.Mode());
    if (newX.empty())
        return false;
    const bool copied = CopyContents(library, copy) && copy.Sync();
    copy.Close();
    library.Close();
    if (!copied) {
        RemoveFile(newX);
        return false;
    }

    const std::string oldZ = z + ".old";
    // Each move frees the name that the next one fills, so this order must stay.
    TMove moves[] = {{z, oldZ}, {y, z}, {x, y}, {newX, x}};
    for (size_t i = 0; i < std::size(moves); ++i) {
        if (!MoveIfPresent(moves[i])) {
            // Undone latest first, so that each name is free again: a failure at i = 2 moves z
            // back to y, then the old z back to z.
            for (size_t k = i; k-- > 0;)
                Undo(moves[k]);
            RemoveFile(newX);
            return false;
        }
    }
    RemoveFile(oldZ);
    return IsRegularFile(x);
}

void RemoveDeadBackupCopies(const std::string& libraryPath)
{
    for (const char generation : {'x', 'y', 'z'})
        RemoveDeadTempFiles(BackupPath(libraryPath, generation));
}

}  // namespace seqlib
