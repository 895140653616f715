/*
 * Runs the load, new and save commands on a temporary TRunConfig, passing it between the file and
 * the dialog's controls through the hooks. The dialog's path changes only after a load or save has
 * succeeded.
 */
#include "engine/cfg_file_commands.h"

#include "engine/engine.h"
#include "engine/run_config.h"
#include "platform/data_folders.h"
#include "platform/message.h"

namespace {
constexpr const char* kNewCfgName = "NewQuoConfig.pfg";
}

void LoadCfgFile(TQuoEngine& engine, std::string& dialogPath, const TCfgFileHooks& hooks)
{
    const TFileDlgRequest request{"Load Configuration File", platform::FolderOf(dialogPath), "",
                                  "Quoril Configuration Files [.quo]", "*.quo"};
    std::string chosen;
    if (!hooks.openFile || !hooks.openFile(chosen, request) || chosen.empty())
        return;
    TRunConfig config(engine);
    if (!LoadRunConfig(config, chosen))
        return;
    dialogPath = chosen;
    if (hooks.loadControls)
        hooks.loadControls(config);
}

void NewCfgFile(TQuoEngine& engine, const std::string& dialogPath, const TCfgFileHooks& hooks)
{
    TRunConfig config(engine);
    // No separator is added here, so FolderOf has to return the folder with its trailing one. The
    // proposed path goes only into the record; dialogPath stays and no file is written.
    config.cfgPath = platform::FolderOf(dialogPath) + kNewCfgName;
    if (hooks.loadControls)
        hooks.loadControls(config);
}

void SaveCfgFileAs(TQuoEngine& engine, std::string& dialogPath, const TCfgFileHooks& hooks)
{
    const TFileDlgRequest request{"Save Configuration File", platform::FolderOf(dialogPath), "quo",
                                  "Quoril Configuration File [.quo]", "*.quo"};
    std::string chosen;
    if (!hooks.saveFile || !hooks.saveFile(chosen, request) || chosen.empty()) {
        engine.ctx->messages.Show("File not saved! (either canceled or an error occurred)");
        return;
    }
    TRunConfig config(engine);
    // The controls are read only after a file was chosen, so a cancelled dialog leaves them
    // untouched.
    if (hooks.storeControls)
        hooks.storeControls(config);
    // A failed save returns before the path and its label change, so both still name the earlier
    // file.
    if (!SaveRunConfig(config, chosen))
        return;
    dialogPath = chosen;
    if (hooks.showCfgFile)
        hooks.showCfgFile(dialogPath);
}
