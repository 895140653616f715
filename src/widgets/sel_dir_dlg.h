// TSelDirDlg: the folder chooser. Qt's own file dialog showing folders only, with "Select" as
// its button, a panel that shows the folder "Select" will return, an optional "Include
// Sub-Directories" check box, and "Clear Selected Directory", which ends the dialog with an
// empty folder.
#pragma once

#include <string>

#include "widgets/file_dialogs.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace BrxImgUt {

class TSelDirDlg {
public:
    TSelDirDlg(QWidget* owner, TImgUtil* util, TModalRunner runner = RunModal);

    // `folder` is the starting folder in (one that is gone starts where DialogStartFolder says,
    // home when nothing is nearer) and, after "Select", the chosen one out (empty after
    // "Clear Selected Directory"); a cancel leaves it unchanged. With `showCheck` the caller's
    // `includeSubDirs` is shown and updated; without it, it is neither read nor written.
    // True when the dialog ended with "Select" or the clear button.
    bool Run(std::string& folder, const std::string& title, bool showCheck, bool* includeSubDirs);

    // The folder "Select" returns now.
    const std::string& Selection() const { return selection; }
    bool Cleared() const { return cleared; }

    // Takes `candidate` as the selection when it is an existing folder, and shows it.
    void SelDirUpdate(const std::string& candidate);
    // The clear button: empty selection, and the dialog ends with OK.
    void Clear();

    // Font of the added panel's controls: the UI font of the owner's look.
    QFont uiFont;

private:
    QWidget* MakePanel();
    void ShowSelection();

    TImgUtil* util;
    QWidget* owner;
    TModalRunner runner;
    QDialog* dialog = nullptr;
    std::string selection;
    bool showCheck = false;
    bool cleared = false;
    bool* includeSubDirs = nullptr;
    QLabel* shown_ = nullptr;
    QCheckBox* subDirsBox_ = nullptr;
};

}  // namespace BrxImgUt
