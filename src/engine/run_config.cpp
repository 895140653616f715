/*
 * Loads and saves the run configuration and derives from it the weights that choose what runs.
 * LoadRunConfig starts from defaults, lets ReadBody take the file in its fixed order, upgrades
 * older options and looks for paths that have moved; a damaged file is rolled back to defaults.
 * SaveRunConfig builds the same sequence in memory through WriteBody and commits it as a whole.
 * Both finish with ComputeWeights once the file has been dealt with, because the weights in the
 * engine and the configuration are derived and not stored.
 */
#include "engine/run_config.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/engine.h"
#include "platform/data_folders.h"
#include "platform/fatal.h"
#include "platform/file_paths.h"
#include "platform/message.h"
#include "platform/whole_file.h"

namespace {

constexpr int kStringPiece = 259;  // counted strings are read in pieces of at most this many bytes
constexpr int kVersionDigitsFrom = 6, kVersionDigitsTo = 10;  // header bytes holding the version

// Values are stored as their bytes in memory, so the layout of a type read or written here is part
// of the file format. A short read counts as a failure.
template <class T>
bool ReadValue(QIODevice& file, T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return file.read(reinterpret_cast<char*>(&value), qint64(sizeof value)) == qint64(sizeof value);
}

template <class T>
bool WriteValue(QIODevice& file, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return file.write(reinterpret_cast<const char*>(&value), qint64(sizeof value)) == qint64(sizeof value);
}

QString FileName(const std::string& path) { return QString::fromUtf8(path.data(), qsizetype(path.size())); }

bool Exists(const std::string& path, bool folder)
{
    return folder ? platform::DirExists(path) : platform::FileExists(path);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The decimal digits among header bytes 6 to 10, in order, as one number.
int VersionOf(const std::array<char, kCfgHeaderSize>& header)
{
    // Characters other than digits are skipped, so "2.6" in these bytes gives 26; no digits at all
    // give 0.
    int version = 0;
    for (int i = kVersionDigitsFrom; i <= kVersionDigitsTo; ++i)
        if (header[size_t(i)] >= '0' && header[size_t(i)] <= '9')
            version = version * 10 + (header[size_t(i)] - '0');
    return version;
}

// Older files lack the options added since; they get what those versions introduced.
void UpgradeRunOpts(TRunOptsBlock& o, int version)
{
    // The steps are separate tests, not alternatives, so a file gets each one it predates: version
    // 18 keeps its mask options but receives the tiling, sequon and mapping values, while version
    // 16 receives all four groups.
    if (version < 17) {
        o.maskingOn = 1;
        o.maskShapes[0] = o.maskShapes[1] = o.maskShapes[2] = o.maskShapes[3] = 1;
        o.maskShapes[4] = 0;
        o.randomMaskBackground = 1;
        o.randomMaskStencils = 1;
        o.maskPercent = 50;
        o.maskBackground = 2;
        o.maskMode = 0;
    }
    if (version < 20)
        o.tilingPercent = 11;
    if (version < 21) {
        o.sequonsOn = 1;
        o.sequonWeight = 2;
    }
    if (version < 26) {
        o.mappingOn = 1;
        o.mappingPercent = 22;
    }
}

// Files of the first version carry no script list and predate the action frequencies.
void SetFirstVersionActions(TRunOptsBlock& o)
{
    o.randomActionsOn = 1;
    o.scriptsOn = 0;
    o.sequonWeight = 2;
    o.randomWeight = 6;
    o.scriptWeight = 2;
    o.scriptOrder = 0;
}

void UseAllWanderPatterns(TRunConfig& c)
{
    // The count is bounded because later code uses it to index the fixed array of codes.
    const TSharedCtx& ctx = *c.engine->ctx;
    c.wanderCount = std::clamp(ctx.wanderCount, 0, TRunConfig::kMaxWander);
    c.wanderCodes = ctx.wanderCodes;
}

void ReadWanderList(TRunConfig& c, QIODevice& file, int version)
{
    if (version >= kCfgWanderSince) {
        c.opts.randomRotations = 1;
        c.opts.wanderSeconds = 8;
        int32_t count = 0;
        // An unreadable or impossible count is taken as an empty list, which selects all patterns
        // below.
        if (!ReadValue(file, count) || count < 0 || count > TRunConfig::kMaxWander)
            count = 0;
        for (int32_t i = 0; i < count; ++i) {
            int32_t code = 0;
            // A failed read leaves the 0 from SetDefaults in place. The cut is noticed later, when
            // ReadPathList finds no count.
            if (ReadValue(file, code))
                c.wanderCodes[size_t(i)] = code;
        }
        c.wanderCount = count;
    }
    if (c.wanderCount == 0 || version < kCfgWanderSince)
        UseAllWanderPatterns(c);
}

// Applied on reading and again in ComputeWeights, so a negative weight counts as 0 and cannot
// lower a total.
int32_t BoundedWeight(int32_t weight) { return std::clamp(weight, 0, TRunConfig::kMaxWeight); }

bool IsActionCode(int32_t code) { return code >= 1000 && code <= 2999; }
bool IsMapCode(int32_t code) { return code >= 7000 && code <= 7999; }

// False when the entries are cut short.
bool ReadEntries(TRunConfig& c, QIODevice& file)
{
    int32_t count = 0;
    // A missing count is not reported here; the gallery list that follows then fails to read and
    // marks the file as invalid.
    if (!ReadValue(file, count))
        return true;
    if (count <= 0 || count >= TRunConfig::kActionCapacity + c.MapCapacity() + 2)
        return true;
    for (int32_t i = 0; i < count; ++i) {
        TWeightEntry entry;
        if (!ReadValue(file, entry))
            return false;
        entry.weight = BoundedWeight(entry.weight);
        if (IsActionCode(entry.code)) {
            // Entries beyond the capacity are still read, so that the stream stays in step with
            // the data after them.
            if (int(c.actionEntries.size()) < TRunConfig::kActionCapacity)
                c.actionEntries.push_back(entry);
        } else if (IsMapCode(entry.code)) {
            // Map entries from the file only update those that ResetMapEntries made. Codes the
            // engine does not offer are dropped, and the list keeps the engine's order.
            for (TWeightEntry& known : c.mapEntries)
                if (known.code == entry.code)
                    known = entry;
        }
    }
    return true;
}

// Reads a list of counted paths, each repaired when it moved; false when cut short.
bool ReadPathList(TRunConfig& c, QIODevice& file, std::vector<std::string>& list, const std::string& path,
                  bool& repaired)
{
    int32_t count = 0;
    if (!ReadValue(file, count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        std::string entry;
        if (!ReadString(*c.engine, entry, file))
            return false;
        // The |= runs FindFile for every entry, where || would stop searching after the first
        // repair. A path that is found nowhere is kept as it was stored.
        repaired |= FindFile(*c.engine, entry, path, false);
        list.push_back(std::move(entry));
    }
    return true;
}

// Everything after the header; false when the file is too old or cut short.
bool ReadBody(TRunConfig& c, QIODevice& file, const std::string& path, bool& repaired)
{
    std::array<char, kCfgHeaderSize> header{};
    if (!ReadValue(file, header))
        return false;
    const int version = VersionOf(header);
    if (version < kCfgOldestVersion)
        return false;

    TRunOptsBlock block;
    if (!ReadValue(file, block))
        return false;
    c.opts = block;
    UpgradeRunOpts(c.opts, version);
    ReadWanderList(c, file, version);
    if (!ReadEntries(c, file))
        return false;

    const bool galleryRead = ReadPathList(c, file, c.galleryPaths, path, repaired);
    // Set before the result is tested, so the count matches the list even when reading stopped
    // halfway.
    c.galleryCount = int32_t(c.galleryPaths.size());
    if (!galleryRead)
        return false;

    std::string folder;
    if (!ReadString(*c.engine, folder, file))
        return false;
    repaired |= FindFile(*c.engine, folder, path, true);
    // The file list and position belong to the previous folder and are dropped when it changes;
    // loading a configuration with the same folder keeps the place reached.
    if (folder != c.imageDir) {
        c.imageDir = folder;
        c.folderFiles.clear();
        c.folderPos = 0;
    }
    if (!ReadString(*c.engine, c.audioDir, file))
        return false;
    repaired |= FindFile(*c.engine, c.audioDir, path, true);

    if (version >= kCfgScriptsSince)
        return ReadPathList(c, file, c.scriptPaths, path, repaired);
    // Runs after UpgradeRunOpts, so these values win over what that step set.
    SetFirstVersionActions(c.opts);
    return true;
}

bool WriteEntries(QIODevice& file, const std::vector<TWeightEntry>& entries)
{
    for (const TWeightEntry& entry : entries)
        if (!WriteValue(file, entry))
            return false;
    return true;
}

bool WritePathList(const TQuoEngine& engine, QIODevice& file, const std::vector<std::string>& list)
{
    if (!WriteValue(file, int32_t(list.size())))
        return false;
    for (const std::string& entry : list)
        if (!WriteString(engine, file, entry))
            return false;
    return true;
}

// Must write in the order ReadBody reads. The engine's version text takes the header's place, so
// the file is marked with the current version and not the one it was loaded from.
bool WriteBody(TRunConfig& c, QIODevice& file)
{
    const TQuoEngine& e = *c.engine;
    const int32_t wanderCount = std::clamp(c.wanderCount, 0, TRunConfig::kMaxWander);
    // One count covers both lists, which are written back to back; ReadEntries separates them
    // again by the range of their codes.
    const auto entryCount = int32_t(c.actionEntries.size() + c.mapEntries.size());
    c.galleryCount = int32_t(c.galleryPaths.size());
    c.scriptCount = int32_t(c.scriptPaths.size());

    if (!WriteValue(file, e.versionText) || !WriteValue(file, c.opts) || !WriteValue(file, wanderCount))
        return false;
    for (int32_t i = 0; i < wanderCount; ++i)
        if (!WriteValue(file, c.wanderCodes[size_t(i)]))
            return false;
    if (!WriteValue(file, entryCount) || !WriteEntries(file, c.actionEntries) || !WriteEntries(file, c.mapEntries))
        return false;
    return WritePathList(e, file, c.galleryPaths) && WriteString(e, file, c.imageDir) &&
           WriteString(e, file, c.audioDir) && WritePathList(e, file, c.scriptPaths);
}

// The path without trailing separators, split at its last separator into folder part and name.
struct TPathSplit {
    std::string folder;
    std::string name;
    bool hasFolder = false;
};

// "/art/a.bmp" gives "/art" and "a.bmp". "/art" gives an empty folder with hasFolder true, which
// tells it from the bare name "art", where hasFolder is false.
TPathSplit SplitLast(std::string path)
{
    while (path.size() > 1 && IsSeparator(path.back()))
        path.pop_back();
    size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1]))
        --cut;
    if (cut == 0)
        return {std::string(), path, false};
    return {path.substr(0, cut - 1), path.substr(cut), true};
}

}  // namespace

// The engine's table must be installed first: SetDefaults makes the map entries from
// engine->mapCodes, and an empty table leaves none for a file to update.
TRunConfig::TRunConfig(TQuoEngine& owner) : engine(&owner)
{
    try {
        actionEntries.reserve(size_t(kActionCapacity));
        mapEntries.reserve(size_t(std::max(owner.MapCount(), 0)));
    } catch (const std::bad_alloc&) {
        platform::ExitOutOfMemory();
    }
    SetDefaults();
}

int32_t TRunConfig::MapCapacity() const { return engine->MapCount(); }

void TRunConfig::ResetMapEntries()
{
    mapEntries.clear();
    for (const int16_t code : engine->mapCodes)
        mapEntries.push_back(MakeWeightEntry(code, 1, 1));
}

// Leaves imageDir, folderFiles, folderPos and cfgPath alone, and the computed weights too, so
// ComputeWeights has to follow.
void TRunConfig::SetDefaults()
{
    opts = kDefaultRunOpts;
    wanderCount = 0;
    wanderCodes.fill(0);
    actionEntries.clear();
    ResetMapEntries();
    scriptPaths.clear();
    galleryPaths.clear();
    galleryCount = 0;
    scriptCount = 0;
    audioDir.clear();
}

bool LoadRunConfig(TRunConfig& c, const std::string& path)
{
    c.SetDefaults();
    if (!platform::FileExists(path)) {
        c.engine->ctx->messages.Show(path + " not found! - Using default config");
        c.SetDefaults();
        ComputeWeights(c);
        return false;
    }

    // A damaged file must leave nothing of itself behind, the picture folder included.
    const std::string keptImageDir = c.imageDir;
    const std::vector<std::string> keptFolderFiles = c.folderFiles;
    const int32_t keptFolderPos = c.folderPos;

    bool valid = false;
    bool repaired = false;
    QFile file(FileName(path));
    if (file.open(QIODevice::ReadOnly)) {
        valid = ReadBody(c, file, path, repaired);
        file.close();
        // Remembered as soon as the file opens, even if its content proves invalid.
        c.cfgPath = path;
    }
    std::sort(c.galleryPaths.begin(), c.galleryPaths.end());
    std::sort(c.scriptPaths.begin(), c.scriptPaths.end());

    // Also reached when the file exists but cannot be opened. Defaults come first and the kept
    // folder state after them, since ReadBody may already have switched folders.
    if (!valid) {
        c.engine->ctx->messages.Show(path + " is invalid!");
        c.SetDefaults();
        c.imageDir = keptImageDir;
        c.folderFiles = keptFolderFiles;
        c.folderPos = keptFolderPos;
    } else if (repaired) {
        // Saving may move the file to the user folder and change the path it is given, so it gets
        // a copy. The load still succeeds if this save fails.
        std::string samePath = path;
        SaveRunConfig(c, samePath);
    }
    ComputeWeights(c);
    return valid;
}

// `path` is both input and output: where the place asked for cannot be opened, the same file name
// in the user folder is tried, and the caller's path is changed if that works.
bool SaveRunConfig(TRunConfig& c, std::string& path)
{
    // A new file renamed over the old one: a failed write, a full disk included, never leaves
    // half a configuration or an empty one in place of the user's.
    platform::TWholeFileWriter file(c.freeSpace);
    bool opened = file.Open(path);
    if (!opened) {
        const std::string& userFolder = c.engine->userFolder;
        const std::string moved = platform::JoinPath(userFolder, platform::NameOf(path));
        // When the path already points into the user folder there is no second place to try.
        if (moved != path) {
            QDir().mkpath(FileName(userFolder));
            opened = file.Open(moved);
            if (opened)
                path = moved;
        }
    }
    if (!opened) {
        c.engine->ctx->messages.Show(path + " Save failure! - Access denied");
        return false;
    }

    c.cfgPath = path;
    QByteArray bytes;
    QBuffer body(&bytes);
    body.open(QIODevice::WriteOnly);
    // The chain stops at the first failure, so Commit is reached only after the complete body was
    // built and accepted by the writer.
    const bool written = WriteBody(c, body) && file.Write(bytes) && file.Commit();
    if (!written)
        file.Cancel();
    ComputeWeights(c);
    if (!written)
        c.engine->ctx->messages.Show("Save failure!");
    return written;
}

// Must run after any change to the entries, options or script list. It fills the engine's weights
// in the order of its codes, then the map total, the weights for the kind of action, and the
// enabled shapes.
void ComputeWeights(TRunConfig& c)
{
    TQuoEngine& e = *c.engine;
    e.weightTotal = 0;
    for (int i = 0; i < e.codeCount && i < TQuoEngine::kMaxCodes; ++i) {
        // A code without an entry counts 1, and the first matching entry decides. Three codes with
        // weight 5 enabled, weight 3 disabled and no entry get 5, 0 and 1, a total of 6.
        int32_t weight = 1;
        for (const TWeightEntry& entry : c.actionEntries)
            if (entry.code == e.codes[size_t(i)]) {
                weight = entry.enabled ? BoundedWeight(entry.weight) : 0;
                break;
            }
        e.weights[size_t(i)] = weight;
        e.weightTotal += weight;
    }

    c.mapWeightTotal = 0;
    for (const TWeightEntry& entry : c.mapEntries)
        if (entry.enabled)
            c.mapWeightTotal += BoundedWeight(entry.weight);

    c.scriptCount = int32_t(c.scriptPaths.size());
    const TRunOptsBlock& o = c.opts;
    // Scripts take part only when there is at least one to run.
    const bool scriptsUsable = o.scriptsOn && c.scriptCount > 0;
    auto& w = c.actionWeights;
    w = {};
    // Random actions also step in when they are switched off but neither scripts nor sequons are
    // available, so that something can run.
    if (o.randomActionsOn || !(scriptsUsable || o.sequonsOn)) {
        w.random = o.randomWeight;
        w.randomPlusSequon = w.total = w.random;
    }
    if (o.sequonsOn) {
        w.sequon = o.sequonWeight;
        // The sums are running bounds for one draw. Weights of 6, 2 and 2 give random 6,
        // randomPlusSequon 8 and total 10.
        w.randomPlusSequon = w.total = w.random + w.sequon;
    }
    if (scriptsUsable) {
        w.script = o.scriptWeight;
        w.total += w.script;
    }
    // All the weights taking part may be 0; a total of 1 leaves a valid range to draw from.
    if (w.total == 0)
        w.random = w.randomPlusSequon = w.total = 1;

    // Maps a slot of maskShapes to its shape code, where the last slot is 100 and not 4. Slots 1,
    // 0, 1, 0, 1 give the codes 0, 2, 100 and a count of 3. The unused tail holds 0, itself a
    // shape code, so readers must stop at shapeCount.
    static constexpr std::array<int16_t, TRunConfig::kShapeSlots> kShapeCodes{0, 1, 2, 3, 100};
    constexpr int16_t kOval = 1;
    c.enabledShapes.fill(0);
    c.shapeCount = 0;
    for (size_t i = 0; i < kShapeCodes.size(); ++i)
        if (o.maskShapes[i])
            c.enabledShapes[size_t(c.shapeCount++)] = kShapeCodes[i];
    if (c.shapeCount == 0)
        c.enabledShapes[size_t(c.shapeCount++)] = kOval;
}

bool ReadString(const TQuoEngine&, std::string& out, QIODevice& file)
{
    out.clear();
    int32_t length = 0;
    if (!ReadValue(file, length))
        return false;
    char piece[kStringPiece];
    // A length of 300 is read as 259 and then 41 bytes. Going piece by piece, a huge length in a
    // damaged file fails at the first short read instead of allocating that much; a negative
    // length gives an empty string.
    for (int32_t left = length; left > 0;) {
        const int32_t size = std::min(left, kStringPiece);
        if (file.read(piece, size) != size)
            return false;
        out.append(piece, strnlen(piece, size_t(size)));  // a zero byte cuts its piece
        left -= size;
    }
    return true;
}

bool WriteString(const TQuoEngine&, QIODevice& file, const std::string& text)
{
    const auto length = int32_t(text.size());
    if (!WriteValue(file, length))
        return false;
    return file.write(text.data(), length) == length;
}

// True means that `path` was changed, which is what marks a configuration as repaired. An empty
// path, one that still exists and one found nowhere all give false. The places are tried in order,
// and the first hit wins.
bool FindFile(const TQuoEngine& engine, std::string& path, const std::string& cfgPath, bool folder)
{
    if (path.empty() || Exists(path, folder))
        return false;
    std::vector<std::string> places{engine.userFolder, engine.commonFolder};
    if (!cfgPath.empty())
        places.push_back(platform::FolderOf(cfgPath));
    places.push_back(platform::ProgramFolder());
    for (const std::string& place : places)
        if (FindFileIn(engine, path, place, folder))
            return true;
    return false;
}

bool FindFileIn(const TQuoEngine&, std::string& path, const std::string& searchFolder, bool folder)
{
    TPathSplit split = SplitLast(path);
    // A bare name has no folder that could have moved, so it is not searched for.
    if (!split.hasFolder || split.name.empty())
        return false;
    std::string tail = split.name;
    // Tries ever longer tails of the old path. "D:/art/pics/a.bmp" is looked up as "a.bmp",
    // "pics/a.bmp" and "art/pics/a.bmp", then the search ends because "D:" has no folder part.
    // `path` changes only on a hit.
    for (;;) {
        const std::string candidate = platform::JoinPath(searchFolder, tail);
        if (Exists(candidate, folder)) {
            path = candidate;
            return true;
        }
        split = SplitLast(split.folder);
        if (split.folder.empty() || split.name.empty())
            return false;
        tail = split.name + "/" + tail;
    }
}
