// The folders the program keeps its data in, each ending with "/".
#pragma once

#include <string>
#include <vector>

namespace platform {

// The machine-wide data folders that exist, in the order they are read: the program's data
// folder in each generic data location after the user's own (XDG_DATA_DIRS, first to last),
// then, where the program asks for it, in its own install and build folder. Each ends with "/".
// Only read: the program writes to the user's folder alone.
std::vector<std::string> CommonDataFolders();
// The first of them; when there is none, the program's data folder in the last generic data
// location (where an installation puts it).
std::string CommonDataFolder();
// Per-user data folder: the first generic data location + the program's data folder + "/".
std::string UserDataFolder();
// The user's pictures folder, without a trailing separator; empty when there is none.
std::string PicturesFolder();
// The folder of the running program.
std::string ProgramFolder();
// A private temporary folder of this process, made on the first call (nothing is made in the
// temporary folder before a file must go there). Removed with its files by RemoveTempFolder, and
// otherwise when the process ends through its destructors. Empty once RemoveTempFolder has run:
// a caller then goes without the folder, as when it cannot be made.
std::string TempFolder();
// Removes the private temporary folder with whatever is in it, if it was made, for the rest of the
// process: a program that ends without running its destructors (std::_Exit) calls it last, and a
// step that another thread is still in makes no new folder after it.
void RemoveTempFolder();

// Joins two path pieces with exactly one "/".
std::string JoinPath(const std::string& folder, const std::string& name);
// The folder part of a path with its trailing separator; "/" and "\" both separate.
std::string FolderOf(const std::string& path);
// The name part of a path; "/" and "\" both separate.
std::string NameOf(const std::string& path);

}  // namespace platform
