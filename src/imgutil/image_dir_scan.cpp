/*
 * Collects picture files under a folder as sorted relative names. ScanImageDir supplies the
 * extension list of the engine's image utility, and ScanDirFiles walks the folders with a queue.
 * Both empty the list first, so its former content is lost even when nothing can be scanned.
 */
#include "imgutil/image_dir_scan.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>

#include "engine/engine.h"
#include "imgutil/image_loading.h"
#include "imgutil/img_util.h"

namespace {

std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

bool HasExtension(const std::vector<std::string>& lowerExts, const std::string& name)
{
    const std::string ext = LowerAscii(BrxImgUt::LowerExtension(name));
    return !ext.empty() && std::find(lowerExts.begin(), lowerExts.end(), ext) != lowerExts.end();
}

}  // namespace

void ScanImageDir(const TQuoEngine& engine, std::vector<std::string>& list, const std::string& folder,
                  bool subFolders)
{
    list.clear();
    const BrxImgUt::TImgUtil* util = engine.imgUtil;
    if (util)
        ScanDirFiles(list, folder, subFolders, util->imageExts);
}

void ScanDirFiles(std::vector<std::string>& list, const std::string& folder, bool subFolders,
                  const std::vector<std::string>& lowerExts)
{
    namespace fs = std::filesystem;
    list.clear();
    if (folder.empty() || lowerExts.empty() || !BrxImgUt::DirExists(folder))
        return;

    const fs::path base(folder);
    // The empty string stands for the folder itself; file "b.png" in sub-folder "a" is listed as
    // "a/b.png".
    std::deque<std::string> queue{std::string()};
    while (!queue.empty()) {
        const std::string relative = queue.front();
        queue.pop_front();
        std::error_code ec;
        // With an error code instead of an exception, a folder that cannot be read ends only its
        // own loop and the queue goes on.
        fs::directory_iterator it(relative.empty() ? base : base / relative, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            const std::string name = entry.path().filename().string();
            const std::string path = relative.empty() ? name : relative + "/" + name;
            std::error_code kindError;
            // is_directory looks through links, so this test must precede the next one, or a link
            // to a parent folder could be walked round and round.
            if (entry.is_symlink(kindError) && entry.is_directory(kindError))
                continue;  // links to folders are not followed
            if (entry.is_directory(kindError)) {
                if (subFolders)
                    queue.push_back(path);
            } else if (HasExtension(lowerExts, name)) {
                list.push_back(path);
            }
        }
    }
    // The order in which a directory is iterated is unspecified; sorting makes the result
    // repeatable.
    std::sort(list.begin(), list.end());
}
