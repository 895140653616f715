/*
 * Answers whether paths exist and copies strings into fixed buffers, whole or not at all. The
 * existence checks pass an error code to std::filesystem, so an error there reads as a no.
 * FileExists asks for the literal path first, and only when that fails and the last element holds
 * a wildcard does it go through the folder's entries.
 */
#include "platform/file_paths.h"

#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool HasWildcard(std::string_view name)
{
    return name.find_first_of("*?") != std::string_view::npos;
}

// Matches `name` against a pattern of * (any run) and ? (any one byte), ignoring ASCII case.
bool WildcardMatch(std::string_view pattern, std::string_view name)
{
    // Only the latest * is remembered: on a mismatch it swallows one more byte and matching
    // resumes after it. For "*ab" against "aab", b fails on the second a, the star takes the first
    // a, and "ab" then matches.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool AnyEntryMatches(const std::string& folder, std::string_view pattern)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder.empty() ? std::string(".") : folder,
                                                error);
    if (error)
        return false;
    for (const auto& entry : entries) {
        if (WildcardMatch(pattern, entry.path().filename().native()))
            return true;
    }
    return false;
}

}  // namespace

// ---- file system -------------------------------------------------------------------------

bool FileExists(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code error;
    // Linux names may hold * and ? themselves, so the literal name is asked first.
    if (std::filesystem::exists(path, error))
        return true;
    const size_t slash = path.find_last_of('/');
    // The folder keeps its slash, so its length is also where the name starts; without a slash it
    // is empty and the current folder is searched.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string_view name = std::string_view(path).substr(folder.size());
    // Wildcards are expanded in the last element only; one in the folder part ends the search.
    if (!HasWildcard(name) || HasWildcard(folder))
        return false;
    return AnyEntryMatches(folder, name);
}

bool DirExists(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool PathExists(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// ---- bounded copies ----------------------------------------------------------------------

void CopyStrSafe(const char* source, char* dest, size_t size)
{
    if (dest == nullptr || size == 0)
        return;
    // Emptying dest first leaves it a valid string on each early return below.
    dest[0] = '\0';
    if (source == nullptr)
        return;
    // At most size bytes are read, so a source without a terminator is not overrun. With size 4,
    // "abc" fits and "abcd" gives length 4 and is refused.
    const size_t length = strnlen(source, size);
    if (length >= size)
        return;
    std::memcpy(dest, source, length + 1);
}

void CopyWStrSafe(const char16_t* source, char16_t* dest, size_t count)
{
    if (dest == nullptr || count == 0)
        return;
    dest[0] = u'\0';
    if (source == nullptr)
        return;
    size_t length = 0;
    while (length < count && source[length] != u'\0')
        ++length;
    if (length >= count)
        return;
    // The count is in UTF-16 units, while memcpy takes bytes; the extra unit is the terminator.
    std::memcpy(dest, source, (length + 1) * sizeof(char16_t));
}

}  // namespace platform
