// Questions to the file system and bounded string copies, used throughout the program.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// True when at least one entry matches the path; the last path element may hold the wildcards
// * and ? (matched without regard to ASCII case). A folder counts as a match.
bool FileExists(const std::string& path);
// True when the path exists and is a folder.
bool DirExists(const std::string& path);
// True when the path exists at all.
bool PathExists(const std::string& path);

// Bounded copy of a zero-terminated string into a buffer of `size` bytes (or `count` UTF-16
// units). A source that does not fit, with its terminator, leaves the destination empty.
void CopyStrSafe(const char* source, char* dest, size_t size);
void CopyWStrSafe(const char16_t* source, char16_t* dest, size_t count);

}  // namespace platform
