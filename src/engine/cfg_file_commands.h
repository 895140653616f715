// The "Load", "New" and "Save As" commands of the configuration dialog's configuration file
// group. They work on temporary records; the dialog lends its file dialogs and its controls
// through the hooks below, which it fills when it is built. An unset file dialog counts as
// cancelled; unset control hooks do nothing.
#pragma once

#include <functional>
#include <string>

class TQuoEngine;
struct TRunConfig;

// What a file dialog is asked to show.
struct TFileDlgRequest {
    std::string title;
    std::string folder;      // initial folder
    std::string defaultExt;  // save dialogs only, without the dot
    std::string filterName;
    std::string patterns;
};

struct TCfgFileHooks {
    // Runs the open or save file dialog; true with `path` set when the user confirmed.
    std::function<bool(std::string& path, const TFileDlgRequest& request)> openFile;
    std::function<bool(std::string& path, const TFileDlgRequest& request)> saveFile;
    // Copies a record into the dialog's controls, or the controls into a record.
    std::function<void(const TRunConfig& config)> loadControls;
    std::function<void(TRunConfig& config)> storeControls;
    // Shows the configuration file path in the dialog's label (shortened to fit there).
    std::function<void(const std::string& path)> showCfgFile;
};

// `dialogPath` is the dialog's current configuration file path; each command may change it.
void LoadCfgFile(TQuoEngine& engine, std::string& dialogPath, const TCfgFileHooks& hooks);
void NewCfgFile(TQuoEngine& engine, const std::string& dialogPath, const TCfgFileHooks& hooks);
void SaveCfgFileAs(TQuoEngine& engine, std::string& dialogPath, const TCfgFileHooks& hooks);
