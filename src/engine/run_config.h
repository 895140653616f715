// TRunConfig: what the saver does, as set in the configuration dialog and kept in a ".quo" file
// (layout in engine/config_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/config_format.h"

class QIODevice;
class TQuoEngine;
namespace platform {
class TFreeSpace;
}

struct TRunConfig {
    static constexpr int kEntrySize = int(sizeof(TWeightEntry));
    static constexpr int kActionCapacity = 44;
    static constexpr int kMaxWander = 11;
    static constexpr int kShapeSlots = 5;
    // Weights beyond the dialog's range are cut to it, so that no sum of them can overflow.
    static constexpr int32_t kMaxWeight = 1000;

    explicit TRunConfig(TQuoEngine& engine);

    // The option block's defaults and default lists; the image folder and the path stay.
    void SetDefaults();
    // Entries of the map functions the engine knows: all enabled, weight 1, in the engine's order.
    void ResetMapEntries();

    TQuoEngine* engine;  // not owned
    std::string cfgPath;  // the file this record was last read from or written to
    platform::TFreeSpace* freeSpace = nullptr;  // tests: the disk the file is saved to; not owned
    TRunOptsBlock opts = kDefaultRunOpts;

    // tools and effects (codes 1000-2999, at most kActionCapacity) and map functions taking part
    std::vector<TWeightEntry> actionEntries;
    std::vector<TWeightEntry> mapEntries;
    int32_t MapCapacity() const;
    // enabled wander patterns (codes 8100-8999)
    int32_t wanderCount = 0;
    std::array<int32_t, kMaxWander> wanderCodes{};

    std::vector<std::string> scriptPaths;
    std::vector<std::string> galleryPaths;
    int32_t galleryCount = 0;  // the gallery's length at the last read or write
    std::string imageDir;
    std::vector<std::string> folderFiles;  // pictures found in imageDir; emptied when it changes
    int32_t folderPos = 0;                 // position in folderFiles
    std::string audioDir;

    // derived by ComputeWeights
    int32_t scriptCount = 0;
    std::array<int16_t, kShapeSlots> enabledShapes{};  // shape codes 0, 1, 2, 3, 100
    int32_t shapeCount = 0;
    struct TActionWeights {
        int32_t random = 0;
        int32_t sequon = 0;
        int32_t randomPlusSequon = 0;
        int32_t script = 0;
        int32_t total = 0;
    } actionWeights;
    int32_t mapWeightTotal = 0;
};

// Reads the file into the record; false (with the defaults in the record) when the file is
// missing, unreadable, too old or damaged; each case is reported with a message.
bool LoadRunConfig(TRunConfig& config, const std::string& path);
// Writes the record whole or not at all; a folder that cannot be written sends the file to the
// user data folder, and `path` then names it. False, with a message, when nothing was written.
bool SaveRunConfig(TRunConfig& config, std::string& path);
// Weights of the draws: the engine's per-code weights and total, the action weights, the map
// weight total and the enabled mask shapes.
void ComputeWeights(TRunConfig& config);

// Counted strings of the program's files: an int32 byte length and the bytes. A length of 0 or
// less reads as the empty string; a short read answers false.
bool ReadString(const TQuoEngine& engine, std::string& out, QIODevice& file);
bool WriteString(const TQuoEngine& engine, QIODevice& file, const std::string& text);

// Repairs a stored path whose file or folder has moved: looks for it in the user and common data
// folders, the configuration file's folder and the program's folder. True when it was replaced.
bool FindFile(const TQuoEngine& engine, std::string& path, const std::string& cfgPath, bool folder);
// Tries the search folder followed by ever longer tails of the path ("a.jpg", "Trip/a.jpg", ...),
// never its root or drive. Paths written on Windows may use "\" between names.
bool FindFileIn(const TQuoEngine& engine, std::string& path, const std::string& searchFolder, bool folder);
