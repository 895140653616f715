#include "engine/engine.h"

#include <cstring>

#include "engine/canvas.h"
#include "platform/data_folders.h"
#include "platform/fatal.h"
#include "platform/help.h"

namespace {
constexpr char kVersionText[] = "Quoril03.1";
constexpr int16_t kVersion = 31;
constexpr int32_t kDefaultFrameInterval = 100;

// The topics the dialogs and the audio panel ask for, and the section of the help document
// that answers each.
constexpr THelpTopic kHelpTopics[] = {
    {"Aef600.htm", "configuration"},
    {"Aef610.htm", "add-from-directory"},
    {"Aud000.htm", "audio-panel"},
};
}  // namespace

TQuoEngine::TQuoEngine(QWidget* owner, uint8_t saver, TEngineParts* lent, platform::TMessageMode messageMode)
{
    parts = lent;
    ctx = std::make_unique<TSharedCtx>(messageMode);
    ctx->owner = owner;
    saverFlag = saver;
    imgUtil = parts ? parts->ImageUtil() : nullptr;
    std::memcpy(versionText.data(), kVersionText, sizeof kVersionText);
    version = kVersion;
    loadedLibRow = -1;
    InitDataFolders();
    helpInitialised = true;
    regKeyPath = kRegKeyPath;

    LoadOptions();

    timerRunning = 0;
    runActive = 0;
    frameInterval = kDefaultFrameInterval;
    defaultFrameInterval = kDefaultFrameInterval;
    tiling = 0;
    wandering = 0;
    maskOn = 0;

    NewCanvas(nullptr);
    if (ctx->canvases.empty())
        platform::ExitOutOfMemory();

    spectrum.clear();
    spectrumCount = kSpectrumCount;
    stopFlag = 0;
    scriptPlaying = 0;
}

TQuoEngine::~TQuoEngine()
{
    spectrum.clear();
    canvas = nullptr;
    ctx->canvases.clear();
    openHelpTopic.clear();
    helpInitialised = false;
    if (parts)
        parts->CloseSequonLibrary();
}

void TQuoEngine::InitDataFolders()
{
    commonFolder = platform::CommonDataFolder();
    userFolder = platform::UserDataFolder();
    // The private temporary folder is made when a file must go there, not for every start.
    tempFolder.clear();
}

platform::THelpResult TQuoEngine::ShowHelpTopic(const std::string& topic)
{
    // The desktop's viewer has no window of ours to close; forgetting the last topic is all
    // that is left of closing it.
    openHelpTopic.clear();
    const platform::THelpResult result = platform::OpenHelpTopic(helpPath, topic, HelpAnchor(topic), urlOpener);
    switch (result) {
    case platform::THelpResult::Opened:
        openHelpTopic = topic;
        break;
    case platform::THelpResult::NoFile:
        ctx->messages.Show((helpPath.empty() ? std::string(kHelpFileName) : helpPath) +
                           " not found! - No help can be shown");
        break;
    case platform::THelpResult::NoViewer:
        ctx->messages.Show("No program to show the help was found!&The help can be read in a web browser: " +
                           helpPath);
        break;
    }
    return result;
}

std::span<const THelpTopic> HelpTopics() { return kHelpTopics; }

std::string HelpAnchor(const std::string& topic)
{
    for (const THelpTopic& row : kHelpTopics)
        if (topic == row.topic)
            return row.anchor;
    return {};
}
