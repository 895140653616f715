// TQuoEngine: the program's state apart from its windows.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/class_blocks.h"
#include "engine/noise.h"
#include "engine/options_format.h"
#include "engine/shared_ctx.h"
#include "platform/help.h"
#include "platform/program_names.h"

#include "engine/engine_parts.h"

class QWidget;
class TCanvas;

class TQuoEngine {
public:
    static constexpr int kMaxCodes = 44;
    static constexpr int kSpectrumCount = 360;

    // Ends the process with exit code 1 when no first canvas can be made. `parts` (none for an
    // engine on its own) must outlive the engine. `messageMode`: see TSharedCtx.
    TQuoEngine(QWidget* owner, uint8_t saverFlag, TEngineParts* parts = nullptr,
               platform::TMessageMode messageMode = platform::TMessageMode::Record);
    virtual ~TQuoEngine();
    TQuoEngine(const TQuoEngine&) = delete;
    TQuoEngine& operator=(const TQuoEngine&) = delete;

    void InitDataFolders();
    // Shows one topic of the help; a new topic replaces the one shown before. When the help
    // cannot be shown the engine's messages say why.
    platform::THelpResult ShowHelpTopic(const std::string& topic);
    // Reads the settings, the table of tools and effects and opens the Sequon library.
    void LoadOptions();
    // Makes a new canvas (a copy of `from` when given) and makes it the current one.
    TCanvas* NewCanvas(TCanvas* from);

    // links
    std::unique_ptr<TSharedCtx> ctx;
    TCanvas* canvas = nullptr;
    TEngineParts* parts = nullptr;
    BrxImgUt::TImgUtil* imgUtil = nullptr;  // lent by the parts

    // identity
    std::array<char, 12> versionText{};
    int16_t version = 0;

    // paths, each folder ending with "/"
    std::string cfgPath;
    std::string regKeyPath;
    std::string commonFolder;
    std::string userFolder;
    std::string tempFolder;  // empty: the process's private temporary folder, made on first need
    std::string libraryPath;
    std::string imageFolder;
    std::string imageFolder2;
    std::string helpPath;
    std::string scriptsFolder;
    std::string videoOptsFile;
    std::string videoFolder;
    std::string stencilFile;
    std::string stencilFolder;

    // run flags
    uint8_t tiling = 0;
    uint8_t wandering = 0;
    // The audio panel clears it on the window's thread while its file dialogs are open.
    std::atomic<uint8_t> saverFlag = 0;
    uint8_t timerRunning = 0;
    uint8_t runActive = 0;
    // A frame interval below this is none the frame timer can keep (it raises anything shorter),
    // and 0 would stop the saver's clock: stored intervals below it are ignored.
    static constexpr int32_t kMinFrameInterval = 10;
    int32_t frameInterval = 100;
    int32_t defaultFrameInterval = 100;

    // help
    bool helpInitialised = false;
    std::string openHelpTopic;  // the topic shown last; empty when none
    platform::TUrlOpener urlOpener;  // opens help pages; empty: the desktop's opener (tests give their own)

    // tables read from the QUOEFFS table (the wander pattern count and codes are in the
    // shared context)
    int32_t codeCount = 0;  // tools and effects, at most kMaxCodes
    std::array<int32_t, kMaxCodes> codes{};
    std::vector<std::string> codeNames;        // codeCount names
    std::vector<std::string> wanderNames;      // one per wander pattern code
    std::vector<int16_t> mapCodes;             // map functions 7001..7066
    std::vector<std::string> mapNames;
    int32_t MapCount() const { return int32_t(mapCodes.size()); }
    // Index of a tool or effect code in the table; -1 when it is not there.
    int CodeIndex(int32_t code) const;

    // weights of the weighted draw, one per code, set from the run configuration
    std::array<int32_t, kMaxCodes> weights{};
    int32_t weightTotal = 0;

    // spectrum colours (R, G, B per entry), built on first use by the effects
    std::vector<uint8_t> spectrum;
    int32_t spectrumCount = kSpectrumCount;

    // Sequon library
    TSeqLibrary* seqLibrary = nullptr;  // lent by the parts once they opened it
    int32_t loadedLibRow = -1;
    uint8_t stopFlag = 0;
    uint8_t scriptPlaying = 0;

    // masks
    uint8_t maskOn = 0;
    TMaskOptsRec maskOpts = DefaultMaskOpts(0);  // the "MaskOpts" block; seeds every new canvas

    // per-class parameter blocks ("StylPrms" ... "CratPrms", in the order of kClassBlocks) and
    // the colour presets the classes pick from
    std::array<TClassBlock, kClassBlockCount> classBlocks{};
    std::array<std::array<int32_t, 3>, 24> colourTriples{};
    // The bytes of one block, exactly its size; an index outside the table gives an empty span.
    std::span<uint8_t> ClassBlockBytes(int index);
    std::span<const uint8_t> ClassBlockBytes(int index) const;

    // inputs and results of the noise routines
    TNoiseState noise;
};

// The help document shipped with the program's data, in the machine-wide data folder.
inline constexpr const char* kHelpFileName = "QuorilHelp.html";

// A help topic and the section (the anchor) of the help document that answers it.
struct THelpTopic {
    const char* topic;
    const char* anchor;
};
// Every topic the program asks for.
std::span<const THelpTopic> HelpTopics();
// The section for a topic; empty for one the table does not know.
std::string HelpAnchor(const std::string& topic);

// The names the program's start hands to the platform.
inline const platform::TProgramNames kProgramNames{"Brindlex", "Quoril", "QuorilSS"};
// Where the saver and dialogs keep the name of their settings.
inline constexpr const char* kRegKeyPath = "software\\Brindlex\\Quoril";
inline constexpr const char* kImgUtilSubkey = "Brindlex\\Quoril";
