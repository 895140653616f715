// The configuration dialog's own lists and folders while it is open: the gallery, the image and
// audio folders, the script list, the slider values, the tabs and the configuration file group.
#include <algorithm>
#include <span>

#include "config/add_from_dir.h"
#include "config/auto_cfg.h"
#include "config/cfg_widgets.h"
#include "engine/cfg_file_commands.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/run_config.h"
#include "imgutil/img_util.h"
#include "platform/data_folders.h"
#include "widgets/bx_array.h"
#include "widgets/bx_button.h"
#include "widgets/bx_panel.h"
#include "widgets/bx_slider.h"
#include "widgets/bx_text.h"
#include "widgets/file_dialog_service.h"
#include "widgets/fit_text.h"
#include "widgets/img_box.h"
#include "widgets/ui_scale.h"

namespace {

constexpr int kTextRoom = 4;  // pixels kept free beside a fitted path

bool Holds(const std::vector<std::string>& paths, const std::string& path)
{
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

std::string WithoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// Where a file dialog asked for `folder` starts. A folder of the program's own data that the
// install lacks (one of `defaults`) gives no folder: the dialog then starts in its own place,
// the user's pictures or home, not in the nearest folder above, the program's data folder with
// none of the user's files. Any other folder goes as it is, even one the user chose and that is
// gone since: the dialog opens the nearest folder above it that exists.
std::string DialogStart(const std::string& folder, std::span<const std::string> defaults)
{
    if (BrxImgUt::DirExists(folder))
        return folder;
    const std::string asked = WithoutTrailingSeparators(folder);
    for (const std::string& ownFolder : defaults)
        if (asked == WithoutTrailingSeparators(ownFolder))
            return {};
    return folder;
}

}  // namespace

void TAutoCfg::RefillPathList(BxArray& list, std::vector<std::string>& paths)
{
    list.setRowCount(0);
    std::sort(paths.begin(), paths.end());
    const int width = list.viewport()->width() - kTextRoom;
    for (const std::string& path : paths)
        AppendRow(list, ToQ(FitTextToWidth(path, width, uiLook.font)));
}

void TAutoCfg::ShowPreviewCount()
{
    preview->imageCount = int(galleryFiles.size());
    preview->showPicture = false;
    preview->update();
}

void TAutoCfg::ShowFolder(BxText& label, const std::string& path)
{
    label.setText(ToQ(FitTextToWidth(path, label.width() - kTextRoom, uiLook.font)));
}

void TAutoCfg::ShowSliderValue(BxSlider* slider, BxText* label)
{
    label->setText(QString::number(slider->value()));
}

void TAutoCfg::MarkTab(BxButton& button, bool shown)
{
    // The shown page's tab stands out, the others lie flat.
    button.SetSelected(shown);
    button.SetFrame(shown ? TBxFrame::Outset : TBxFrame::ThinInset);
    button.tabFlag = shown ? 1 : 0;
}

void TAutoCfg::SelectTab(int index)
{
    const int count = int(std::min(tabButtons.size(), tabPages.size()));
    if (index < 0 || index == curTab || index >= count)
        return;
    MarkTab(*tabButtons[size_t(index)], true);
    MarkTab(*tabButtons[size_t(curTab)], false);
    tabPages[size_t(index)]->show();
    tabPages[size_t(curTab)]->hide();
    curTab = index;
}

// ---- folders -----------------------------------------------------------------------------------

void TAutoCfg::SelectDir(std::string& folder, BxText& label, const char* title)
{
    // The dialog's own "Inc Sub Dirs" boxes keep the sub-folder choice.
    std::string chosen = folder;
    if (fileDialogs->SelectDir(this, engine->imgUtil, chosen, title, false, nullptr)) {
        folder = chosen;
        ShowFolder(label, folder);
    }
    activateWindow();
}

void TAutoCfg::SelectImageDir() { SelectDir(imageDir, *imageDirLabel, "Image Directory"); }

void TAutoCfg::SelectAudioDir() { SelectDir(audioDir, *audioDirLabel, "Audio Directory"); }

// ---- the gallery -------------------------------------------------------------------------------

void TAutoCfg::AddGalleryFiles()
{
    std::string file;
    std::vector<std::string> chosen;
    const std::string shippedImages[] = {engine->commonFolder + "Images"};
    const std::string start = DialogStart(imageDlgDir, shippedImages);
    if (!fileDialogs->OpenImages(this, engine->imgUtil, file, chosen, "Select Image File", start, 'i', true))
        return;
    if (chosen.empty()) {
        if (file.empty())
            return;
        if (!Holds(galleryFiles, file)) {
            galleryFiles.push_back(file);
            imageDlgDir = platform::FolderOf(file);
        }
    } else {
        for (const std::string& path : chosen)
            if (!Holds(galleryFiles, path))
                galleryFiles.push_back(path);
        imageDlgDir = platform::FolderOf(chosen.front());
    }
    RefillPathList(*galleryList, galleryFiles);
    ShowPreviewCount();
}

void TAutoCfg::AddGalleryDir()
{
    TAddFromDir dialog(engine, &galleryFiles, fileDialogs, uiLook, this);
    dialog.setWindowFlag(Qt::Tool, true);
    if (runModal(dialog) == TAddFromDir::kAdded) {
        RefillPathList(*galleryList, galleryFiles);
        ShowPreviewCount();
    }
    activateWindow();
}

void TAutoCfg::RemoveSelected(BxArray& list, std::vector<std::string>& paths)
{
    if (!AnyRowSelected(list))
        return;
    // From the last row up, so that the rows still to visit keep their numbers.
    for (int row = list.rowCount() - 1; row >= 0; --row) {
        if (RowSelected(list, row) && size_t(row) < paths.size()) {
            paths.erase(paths.begin() + row);
            list.removeRow(row);
        }
    }
}

void TAutoCfg::RemoveGalleryFiles()
{
    if (!AnyRowSelected(*galleryList))
        return;
    RemoveSelected(*galleryList, galleryFiles);
    ShowPreviewCount();
}

void TAutoCfg::PreviewGalleryImage()
{
    preview->showPicture = false;
    const int row = galleryList->currentRow();
    if (row >= 0 && size_t(row) < galleryFiles.size()) {
        const std::string& path = galleryFiles[size_t(row)];
        if (path != lastPreviewPath) {
            lastPreviewPath = path;
            BrxImgUt::TImgUtil* util = engine->imgUtil;
            if (util && BrxImgUt::FileExists(path)) {
                util->LoadImageFile(preview->picture, path, previewSize.width(), previewSize.height(), false);
                if (preview->picture)
                    preview->picture->SetBrush(0x000000);
            }
        }
        preview->showPicture = true;
    }
    preview->repaint();
}

// ---- scripts -----------------------------------------------------------------------------------

void TAutoCfg::AddScripts()
{
    // The folder of the scripts added last; at first the shipped Scripts folder, else the user's
    // own, else the one beside the program. When none exists the dialog picks its own start.
    std::string& folder = engine->scriptsFolder;
    const std::string scriptFolders[] = {engine->commonFolder + "Scripts", engine->userFolder + "Scripts",
                                         platform::JoinPath(platform::ProgramFolder(), "Scripts")};
    if (!BrxImgUt::DirExists(folder)) {
        for (const std::string& candidate : scriptFolders)
            if (BrxImgUt::DirExists(candidate)) {
                folder = candidate;
                break;
            }
    }
    const std::string start = DialogStart(folder, scriptFolders);
    std::string file;
    std::vector<std::string> chosen;
    if (!fileDialogs->OpenFiles(this, engine->imgUtil, file, chosen, "Select Scripts", start,
                                "Quoril Script Files [.qrs]", "*.qrs", true))
        return;
    if (chosen.empty()) {
        if (file.empty())
            return;
        if (!Holds(scriptFiles, file))
            scriptFiles.push_back(file);
        folder = platform::FolderOf(file);
    } else {
        for (const std::string& path : chosen)
            if (!Holds(scriptFiles, path))
                scriptFiles.push_back(path);
        folder = platform::FolderOf(chosen.front());
    }
    RefillPathList(*scriptList, scriptFiles);
}

void TAutoCfg::RemoveScripts() { RemoveSelected(*scriptList, scriptFiles); }

// ---- the configuration file group --------------------------------------------------------------

TCfgFileHooks TAutoCfg::CfgFileHooks()
{
    TCfgFileHooks hooks;
    hooks.openFile = [this](std::string& path, const TFileDlgRequest& r) {
        std::string file;
        std::vector<std::string> list;
        if (!fileDialogs->OpenFiles(this, engine->imgUtil, file, list, r.title, r.folder, r.filterName,
                                    r.patterns, false))
            return false;
        path = file;
        return true;
    };
    hooks.saveFile = [this](std::string& path, const TFileDlgRequest& r) {
        return fileDialogs->SaveFile(this, engine->imgUtil, path, r.title, r.folder, r.filterName, r.patterns,
                                     r.defaultExt);
    };
    hooks.loadControls = [this](const TRunConfig& record) { LoadControls(record); };
    hooks.storeControls = [this](TRunConfig& record) { StoreControls(record); };
    hooks.showCfgFile = [this](const std::string& path) { ShowFolder(*cfgFileLabel, path); };
    return hooks;
}

void TAutoCfg::LoadCfgFile() { ::LoadCfgFile(*engine, cfgFilePath, CfgFileHooks()); }

void TAutoCfg::NewCfgFile() { ::NewCfgFile(*engine, cfgFilePath, CfgFileHooks()); }

void TAutoCfg::SaveCfgFileAs() { ::SaveCfgFileAs(*engine, cfgFilePath, CfgFileHooks()); }
