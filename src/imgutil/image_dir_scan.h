// The picture files of a folder, as the saver's folder source and the Add Images From Directory
// dialog list them.
#pragma once

#include <string>
#include <vector>

class TQuoEngine;

// Fills `list` with the picture files of `folder` whose extension, in any letter case, is one of
// the engine's image extensions, as names relative to the folder joined with "/"; with
// `subFolders` the sub-folders are searched too (breadth first), but a symbolic link to a
// folder is not followed. The list is sorted by byte value. An empty or missing folder gives an
// empty list.
void ScanImageDir(const TQuoEngine& engine, std::vector<std::string>& list, const std::string& folder,
                  bool subFolders);
// The same scan for the files whose lower-cased extension (dot included) is one of `lowerExts`.
void ScanDirFiles(std::vector<std::string>& list, const std::string& folder, bool subFolders,
                  const std::vector<std::string>& lowerExts);
