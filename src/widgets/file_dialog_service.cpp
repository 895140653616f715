/*
 * Each call runs one modal dialog that lives on the stack for that call, and hands the caller's
 * arguments through to it. The three file dialogs write their results back only after acceptance,
 * so a cancel leaves the caller's values alone.
 */
#include "widgets/file_dialog_service.h"

#include "widgets/file_dialogs.h"
#include "widgets/sel_dir_dlg.h"

namespace BrxImgUt {

bool TQtFileDialogs::OpenImages(QWidget* owner, TImgUtil* util, std::string& file,
                                std::vector<std::string>& fileList, const std::string& title,
                                const std::string& folder, char kind, bool multiple)
{
    // Needs a non-null `util`: the constructor turns its metadata reading off, and the destructor
    // turns it on again and saves a changed preview choice.
    TOpImgDlg dlg(owner, util);
    // Must precede Run, which sizes the preview panel from this font.
    dlg.uiFont = uiFont_;
    if (!dlg.Run(file, title, folder, kind, multiple))
        return false;
    // Also empties the caller's old list after a single selection.
    fileList = dlg.fileList;
    return true;
}

bool TQtFileDialogs::OpenFiles(QWidget* owner, TImgUtil* util, std::string& file,
                               std::vector<std::string>& fileList, const std::string& title,
                               const std::string& folder, const std::string& filterName,
                               const std::string& patterns, bool multiple)
{
    TOpFileDlg dlg(owner, util);
    dlg.uiFont = uiFont_;
    if (!dlg.Run(file, title, folder, filterName, patterns, multiple))
        return false;
    fileList = dlg.fileList;
    return true;
}

bool TQtFileDialogs::SaveFile(QWidget* owner, TImgUtil* util, std::string& file,
                              const std::string& title, const std::string& folder,
                              const std::string& filterName, const std::string& patterns,
                              const std::string& defaultExt)
{
    // Run cuts its argument to the bare name on failure, "/a/b.png" becoming "b.png", so it works
    // on a copy.
    std::string chosen = file;
    TSvFileDlg dlg(owner, util);
    dlg.uiFont = uiFont_;
    if (!dlg.Run(chosen, title, folder, filterName, patterns, defaultExt))
        return false;
    file = chosen;
    return true;
}

bool TQtFileDialogs::SelectDir(QWidget* owner, TImgUtil* util, std::string& folder,
                               const std::string& title, bool showCheck, bool* includeSubDirs)
{
    TSelDirDlg dlg(owner, util);
    dlg.uiFont = uiFont_;
    return dlg.Run(folder, title, showCheck, includeSubDirs);
}

bool TQtFileDialogs::ChooseFont(QWidget* owner, TFontChoice& font, uint32_t flags)
{
    // The fields change only on acceptance; `charset` and `flags` have no effect.
    return ChooseFontDlg(owner, font.face, font.points, font.weight, font.italic, font.charset, flags);
}

}  // namespace BrxImgUt
