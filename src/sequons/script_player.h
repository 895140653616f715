// TScriptPlayer: replays a loaded script one frame tick at a time.
//
// A script is loaded whole into memory (older layouts are upgraded first and the upgraded file
// is written back), so that every read of a step's payload, point or event during playback is a
// checked read of bytes in hand; its view track is kept in a temporary file of the process's
// private temporary folder. The saver window asks the player for the next event code and carries
// it out; tools and effects read the recorded blocks, points and events and the scales here in
// their ScriptStep.
#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/eff_records.h"
#include "engine/tool_prms.h"
#include "platform/message.h"
#include "sequons/script_format.h"

class QFile;
class TQuoEngine;

using script::TImageStepBlock;
using script::TMaskStepBlock;
using script::TScrOpts;
using script::TScriptHeader;
using script::TScriptStep;
using script::TViewStepBlock;
using script::TWanderRec;
using script::kUnusedBlockSize;

class TScriptPlayer {
public:
    static constexpr int kSlots = 3;
    static constexpr int kLoadSlot = 0;
    // The largest script read into memory; larger files are refused.
    static constexpr int64_t kMaxScriptBytes = int64_t(256) << 20;

    explicit TScriptPlayer(TQuoEngine* engine);
    ~TScriptPlayer();
    TScriptPlayer(const TScriptPlayer&) = delete;
    TScriptPlayer& operator=(const TScriptPlayer&) = delete;

    // Reads "ScrOpts" (the defaults unless it holds exactly 74 bytes) and resets the player.
    void LoadScrOpts();
    // Loads a script into the load slot; true when it is ready to play.
    bool LoadScript(const std::string& path);
    // The player's part of starting playback: rewinds the chosen slot and its track; false when
    // there is nothing to play.
    bool StartPlayback();

    // The next event code of the playing script; false once the script has ended.
    bool NextScriptStep(int16_t& code);
    // Finds the next group of events that start in the same frame within the replayed range.
    bool LocateEventBurst();
    // Hands out the next event of the located group into `event`.
    bool ReadNextEvent();
    // Scales from the recorded picture to the effect area of the given size and place.
    void MapScriptCoords(int32_t width, int32_t height, int32_t left, int32_t top);
    // Applies the view block's offsets, tile size and rotation to the canvas, scaled to the
    // picture shown now.
    void ApplyWanderState();

    // Local date and time as digits for temporary file names.
    static std::string MakeTimeStamp();
    static std::string MakeTimeStamp(int year, int month, int day, int hour, int minute, int second);

    // What tests and the saver look at.
    const std::string& SlotPath(int slot) const { return slots_[size_t(slot)].path; }
    const TScriptHeader& Header(int slot) const { return slots_[size_t(slot)].header; }
    const std::vector<TScriptStep>& Steps(int slot) const { return slots_[size_t(slot)].steps; }
    int32_t TrackCount(int slot) const { return slots_[size_t(slot)].trackCount; }
    const std::string& TrackFileName(int slot) const { return slots_[size_t(slot)].trackName; }
    // The picture path of the last picture step and the stencil of the last mask step.
    const std::string& PicturePath() const { return picturePaths[size_t(playSlot)]; }
    const std::string& MaskPath() const { return maskPaths[size_t(playSlot)]; }

    TQuoEngine* engine = nullptr;
    // Where the player's failures are told: the engine's messages, or the player's own record
    // without an engine.
    platform::TMessageSink messages;
    uint8_t loaded = 0;
    int32_t areaLeft = 0, areaTop = 0;
    int32_t recLeft = 0, recTop = 0;
    int32_t stepInterval = 0;
    float scaleX = 1.0f, scaleY = 1.0f, scaleSize = 1.0f;
    uint8_t runActive = 0;
    uint8_t runDone = 0;
    uint8_t burstPending = 0;
    int16_t runCode = 0;
    int32_t runLength = 0;
    int32_t runIndex = 0;
    int32_t rangeFirst = 0, rangeEnd = 0;
    int32_t eventCount = 0;
    int32_t eventIndex = 0;
    int64_t firstEventPos = 0;
    TScrOpts opts;
    uint8_t openedForUpdate = 0;
    TScriptStep step;
    int32_t stepIndex = 0;
    int32_t playSlot = kLoadSlot;
    TImageStepBlock picture;
    std::array<std::string, kSlots> picturePaths;
    TToolPrms toolBlock;
    TStrokePt point;
    TEffPrms effectBlock;
    TEffEvent event;
    TViewStepBlock view;
    TWanderRec trackRec;
    uint8_t trackPlaying = 0, trackReverse = 0, trackHold = 0;
    // trackRec holds a record read for the segment being played: until then the view stays
    // where the view step put it.
    uint8_t trackRecRead = 0;
    int32_t burstFrame = -1;
    int32_t burstSize = 0;
    int32_t burstIndex = 0;
    int64_t burstPos = 0;
    int32_t trackEnd = 0, trackIndex = 0;
    int32_t trackLeft = -1, trackTop = 0;
    int32_t trackRecLeft = 0, trackRecTop = 0;
    float trackScaleX = 1.0f, trackScaleY = 1.0f;
    std::array<uint8_t, kUnusedBlockSize> block7000{};
    TMaskStepBlock mask;
    std::array<std::string, kSlots> maskPaths;
    std::array<uint8_t, kUnusedBlockSize> block3000{};

private:
    struct TSlot {
        std::string path;
        QByteArray data;  // the whole script; empty when none is loaded
        bool open = false;
        TScriptHeader header;
        std::vector<TScriptStep> steps;
        int32_t rangeStart = 0, rangeStop = 0;
        uint8_t rewind = 1;
        std::string trackName;  // the name the track file was made under; it is gone from the folder
        std::unique_ptr<QFile> trackFile;
        int32_t trackCount = 0;
        int64_t trackBase = 0;
    };

    void Reset();
    void ClearSlot(TSlot& slot);
    bool ReadScript(TSlot& slot, const std::string& userCopy);
    bool UpgradeAndStore(TSlot& slot, int32_t version, const std::string& userCopy);
    bool OpenWanderTempFile(TSlot& slot);
    bool CopyTrack(TSlot& slot);
    bool ReadStepPayload(TSlot& slot);
    bool ReadAt(const TSlot& slot, int64_t pos, void* out, int64_t size) const;
    bool ReadTrackRecord(TSlot& slot, int64_t index);
    void StepTrack(TSlot& slot, bool& trackTick);
    bool StartToolRun(TSlot& slot, int16_t& code);
    bool StartEffectRun(int16_t& code);
    void StartViewStep(TSlot& slot);
    void ChooseRange();
    TSlot& PlaySlot() { return slots_[size_t(playSlot)]; }

    std::array<TSlot, kSlots> slots_;
    int64_t pointPos_ = 0;  // next point of the tool run
};
