// TQuoEngine::LoadOptions: the settings of both scopes, the QUOEFFS table and the library.
#include "engine/options_import.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <cstring>
#include <optional>

#include "engine/class_blocks.h"
#include "engine/engine.h"
#include "engine/quoeffs.h"
#include "platform/data_folders.h"
#include "platform/file_paths.h"
#include "platform/registry.h"

namespace {

constexpr size_t kKeyBufferSize = 260;
constexpr int32_t kBackground = 0x00242424;
constexpr int16_t kSaverMapCode = 7011;
constexpr uint8_t kSaverMapSampling = 2;

// Work-area steps from large to small: a side pair and its letter.
struct TSizeStep {
    int width, height;
    char letter;
};
// The order matters: UiSizeLetterFor takes the first step that fits, so a smaller step placed
// earlier would hide the larger ones.
constexpr std::array<TSizeStep, 5> kSizeSteps{{
    {2192, 1296, 'g'}, {1834, 1128, 'e'}, {1503, 928, 'h'}, {1274, 760, 'j'}, {1107, 660, 'l'},
}};

// What the two scopes supplied, before defaults and upgrades.
struct TImported {
    // An empty optional selects the defaults. A filled one is copied with memcpy at the full
    // record size, which is why the readers ask for that exact size.
    std::optional<QByteArray> quoOpts;
    std::optional<QByteArray> maskOpts;
    std::array<std::optional<QByteArray>, kClassBlockCount> classBlocks;
    // Shared by both scopes: once a saver configuration is found, neither scope reads QuoFile over
    // it.
    bool saverCfgFound = false;
};

bool Exists(const std::string& path, bool folder)
{
    return folder ? platform::DirExists(path) : platform::FileExists(path);
}

// A value that is present replaces the field, which is emptied when its file or folder is missing.
void ReadOrEmpty(const RegKey& key, const char* name, std::string& field, bool folder)
{
    // An absent value leaves the field alone, so what the machine scope supplied survives a user
    // scope that says nothing. A present value with a missing target wipes it, and SetDefaultPaths
    // can then fill the gap.
    if (auto value = key.String(name)) {
        field = *value;
        if (!Exists(field, folder))
            field.clear();
    }
}

// A value replaces the field only when its file or folder exists.
bool ReadIfExists(const RegKey& key, const char* name, std::string& field, bool folder)
{
    auto value = key.String(name);
    if (!value || !Exists(*value, folder))
        return false;
    field = *value;
    return true;
}

// Runs before ReadUserScope, whose values then override these. When the key does not open, the
// fields and the import stay as they were.
void ReadMachineScope(TQuoEngine& e, const std::string& keyPath, TImported& in)
{
    RegKey key(RegScope::System, keyPath);
    if (!key.Opens())
        return;
    in.quoOpts = key.BinaryOfSize("QuoOpts", int(sizeof(TQuoOptsRec)));
    if (e.saverFlag) {
        if (auto value = key.String("QuoSSCfg")) {
            e.cfgPath = *value;
            // A saver configuration whose file is missing is dropped, and the flag stays false so
            // that QuoFile gets its turn below.
            in.saverCfgFound = platform::FileExists(e.cfgPath);
            if (!in.saverCfgFound)
                e.cfgPath.clear();
        }
        ReadIfExists(key, "SSHlpFil", e.helpPath, false);
    }
    if (!in.saverCfgFound)
        ReadOrEmpty(key, "QuoFile", e.cfgPath, false);
    ReadOrEmpty(key, "OpenDir", e.imageFolder, true);
    e.imageFolder2 = e.imageFolder;
    ReadOrEmpty(key, "VidOptFl", e.videoOptsFile, false);
}

void ReadUserScope(TQuoEngine& e, const std::string& keyPath, TImported& in)
{
    RegKey key(RegScope::User, keyPath);
    if (!key.Opens())
        return;
    // The user's block alone decides, even when the machine supplied one.
    in.quoOpts = key.BinaryOfSize("QuoOpts", int(sizeof(TQuoOptsRec)));
    if (e.saverFlag) {
        // Unlike the machine scope, a missing file here keeps the path already found, and the flag
        // is only ever raised, not lowered.
        if (ReadIfExists(key, "QuoSSCfg", e.cfgPath, false))
            in.saverCfgFound = true;
        ReadIfExists(key, "SSHlpFil", e.helpPath, false);
    }
    if (!in.saverCfgFound)
        ReadIfExists(key, "QuoFile", e.cfgPath, false);
    ReadOrEmpty(key, "OpenDir", e.imageFolder, true);
    e.imageFolder2 = e.imageFolder;
    // SeqCstFl is a fallback: it is read only when QuoLibFl is absent or names a missing file,
    // since both cases leave libraryPath empty.
    ReadOrEmpty(key, "QuoLibFl", e.libraryPath, false);
    if (e.libraryPath.empty())
        ReadOrEmpty(key, "SeqCstFl", e.libraryPath, false);
    ReadOrEmpty(key, "VidOptFl", e.videoOptsFile, false);
    ReadOrEmpty(key, "VidDir", e.videoFolder, true);
    in.maskOpts = key.BinaryOfSize("MaskOpts", int(sizeof(TMaskOptsRec)));
    ReadOrEmpty(key, "MaskFile", e.stencilFile, false);
    for (size_t i = 0; i < kClassBlocks.size(); ++i)
        in.classBlocks[i] = key.BinaryOfSize(kClassBlocks[i].valueName, kClassBlocks[i].Size());
}

// Yields the final options: the stored block upgraded to this engine, or the defaults with the
// desktop's size letter. The version field keeps its stored value, or 0 for the defaults, because
// ApplyClassBlocks still needs it.
TQuoOptsRec ImportedQuoOpts(const TQuoEngine& e, const TImported& in)
{
    TQuoOptsRec opts = kDefaultQuoOpts;
    if (in.quoOpts) {
        std::memcpy(&opts, in.quoOpts->constData(), sizeof opts);
        UpgradeQuoOpts(opts, e.saverFlag != 0, e.version);
    } else {
        opts.uiSize = DesktopSizeLetter();
    }
    // These two are forced whatever was stored; 10 has tens digit 1 and units digit 0, so margins
    // are refreshed and effects are not confined to the picture.
    opts.effectsArea = 10;
    opts.mirrorMargins = 1;
    // Out-of-range codes fall back to the default instead of the nearest end: 0 and 9 both become
    // 3.
    if (opts.speedCode < 1 || opts.speedCode > 4)
        opts.speedCode = 3;
    return opts;
}

void ApplyQuoOpts(TQuoEngine& e, const TQuoOptsRec& opts)
{
    if (e.parts)
        e.parts->ApplyUiScale(opts.uiStyle, opts.uiSize, opts.darkFlag != 0);
    // Red lies in the lowest byte, so 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
    const auto colour = uint32_t(opts.bgColour);
    e.ctx->bgRed = uint8_t(colour);
    e.ctx->bgGreen = uint8_t(colour >> 8);
    e.ctx->bgBlue = uint8_t(colour >> 16);
    e.ctx->speedCode = opts.speedCode;
    e.ctx->effectsArea = uint8_t(opts.effectsArea);
    e.ctx->quoOpts = QuoOptsToBytes(opts);
}

// Fills only the paths the import left empty; the scripts and stencil folders are always derived
// from commonFolder.
void SetDefaultPaths(TQuoEngine& e)
{
    if (e.cfgPath.empty())
        e.cfgPath = platform::JoinPath(e.commonFolder, "Quoril.quo");
    e.scriptsFolder = platform::JoinPath(e.commonFolder, "Scripts");
    if (e.libraryPath.empty())
        e.libraryPath = platform::JoinPath(e.userFolder, "QuoLib.qlb");
    if (e.videoFolder.empty())
        e.videoFolder = platform::JoinPath(e.commonFolder, "Video");
    // Has to follow the videoFolder default, because the file is placed inside that folder.
    if (e.videoOptsFile.empty())
        e.videoOptsFile = platform::JoinPath(e.videoFolder, "VidOpts.qvo");
    e.stencilFolder = platform::JoinPath(e.commonFolder, "Stencils");
    // Without a help file of the user's or the machine's choice, the help shipped with the
    // program's data: a help button that opens nothing would leave the user guessing.
    if (e.helpPath.empty())
        e.helpPath = platform::JoinPath(e.commonFolder, kHelpFileName);
}

void ApplyMaskOpts(TQuoEngine& e, const TImported& in)
{
    if (!in.maskOpts) {
        e.maskOpts = DefaultMaskOpts(e.version);
        return;
    }
    std::memcpy(&e.maskOpts, in.maskOpts->constData(), sizeof e.maskOpts);
    // Blocks written before version 18 get both flags switched on, whatever their bytes hold. The
    // block's own version decides here, not that of QuoOpts.
    if (e.maskOpts.version < 18) {
        e.maskOpts.meanThreshold = 1;
        e.maskOpts.captureUnmasked = 1;
    }
}

// Each block starts from its defaults or its stored bytes, never a mix, and only stored bytes are
// upgraded. optsVersion comes from the QuoOpts record; when that record is absent it is 0, so
// every upgrade with a positive belowVersion is applied to the stored blocks.
void ApplyClassBlocks(TQuoEngine& e, const TImported& in, int16_t optsVersion)
{
    for (size_t i = 0; i < kClassBlocks.size(); ++i) {
        const TClassBlockDef& def = kClassBlocks[i];
        e.classBlocks[i] = TClassBlock{};
        const std::span<uint8_t> block = e.ClassBlockBytes(int(i));
        if (!in.classBlocks[i]) {
            std::memcpy(block.data(), def.defaults.data(), block.size());
            continue;
        }
        std::memcpy(block.data(), in.classBlocks[i]->constData(), block.size());
        for (const TClassBlockUpgrade& up : kClassBlockUpgrades)
            if (up.valueName == def.valueName && optsVersion < up.belowVersion)
                std::memcpy(block.data() + up.offset, up.bytes.data(), up.count);
    }
}

}  // namespace

// Both sides must be strictly larger than the step's. A 1920 x 1040 area fails 'g' on width and
// 'e' on height (1040 is not above 1128), then passes 'h'. An area of exactly 1107 x 660 passes
// none and gets 'n'.
char UiSizeLetterFor(int width, int height)
{
    for (const TSizeStep& step : kSizeSteps)
        if (width > step.width && height > step.height)
            return step.letter;
    return 'n';
}

char DesktopSizeLetter()
{
    // Without a GUI application object there are no screens to ask, so the answer is 0, meaning no
    // letter; a missing primary screen gives the same.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const QRect area = screen->availableGeometry();
    return UiSizeLetterFor(area.width(), area.height());
}

// The steps are cumulative: a block of version 20 passes through every test whose bound is above
// 20, and one of version 25 only through those for 26 and 27. opts.version itself is left
// unchanged for later callers.
void UpgradeQuoOpts(TQuoOptsRec& opts, bool saverFlag, int16_t engineVersion)
{
    const int16_t v = opts.version;
    // A block from a newer program also loses its look settings, though the other version steps
    // leave it alone.
    if (v < 14 || v > engineVersion) {
        opts.uiStyle = 'W';
        opts.keep18 = 0;
        opts.bgColour = kBackground;
        opts.keep19 = 1;
    }
    if (v < 15)
        opts.darkFlag = 0;
    if (v < 17)
        opts.uiSize = 'n';
    if (v < 19) {
        opts.keep22 = 0;
        opts.keep23 = 0;
    }
    if (v < 21)
        opts.keep24 = 1;
    if (v < 23) {
        opts.effectsArea = 10;
        opts.mirrorMargins = 1;
    }
    // The saver always gets these map settings, even from a current block. With mapRefresh equal
    // to mapSampling, the running picture takes one sample per pixel.
    if (v < 26 || opts.mapSampling == 0 || saverFlag) {
        opts.mapCode = kSaverMapCode;
        opts.mapSampling = kSaverMapSampling;
        opts.mapRefresh = kSaverMapSampling;
    }
    if (v < 27)
        opts.interruptRender = 1;
    if (opts.uiStyle == 'L')
        opts.uiStyle = 'W';
}

// Order matters throughout: paths are cleared, the machine scope is read, the user scope overrides
// it, and only then are defaults filled in. cfgPath is not cleared, nor is helpPath outside the
// saver, so an earlier value stays unless a setting replaces it.
void TQuoEngine::LoadOptions()
{
    imageFolder.clear();
    imageFolder2.clear();
    videoOptsFile.clear();
    videoFolder.clear();
    stencilFile.clear();
    stencilFolder.clear();
    libraryPath.clear();
    if (saverFlag)
        helpPath.clear();

    char keyBuffer[kKeyBufferSize];
    platform::CopyStrSafe(regKeyPath.c_str(), keyBuffer, sizeof keyBuffer);
    const std::string keyPath = keyBuffer;

    TImported in;
    ReadMachineScope(*this, keyPath, in);
    ReadUserScope(*this, keyPath, in);

    const TQuoOptsRec opts = ImportedQuoOpts(*this, in);
    ApplyQuoOpts(*this, opts);
    SetDefaultPaths(*this);
    ApplyMaskOpts(*this, in);
    // Takes the version from opts, so it must come after ImportedQuoOpts.
    ApplyClassBlocks(*this, in, opts.version);
    colourTriples = kColourTriples;

    TQuoEffsTable table;
    ParseQuoEffs(QuoEffsResourceText(), table);
    InstallQuoEffs(*this, table);

    // Comes after SetDefaultPaths, so libraryPath is already settled; an engine without parts
    // skips the library.
    if (parts)
        parts->OpenSequonLibrary(*this);
}
