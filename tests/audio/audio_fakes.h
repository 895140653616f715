// Players for the audio panel's tests: files and CD drives that play without sound, moved on
// by the tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_devices.h"

namespace audio_test {

constexpr int64_t kUnitsPerMs = 10000;

// What the fake file players know: the files that render, with their lengths in ms.
struct TFakeFiles {
    std::map<std::string, int64_t> lengthsMs;
    std::vector<std::string> rendered;  // every file a player was asked to load
    bool initFails = false;
    class TFakePlayer* current = nullptr;
};

class TFakePlayer final : public TMediaPlayer {
public:
    explicit TFakePlayer(TFakeFiles& files) : files(files) { files.current = this; }
    ~TFakePlayer() override
    {
        if (files.current == this)
            files.current = nullptr;
    }
    bool Render(const std::string& path) override
    {
        files.rendered.push_back(path);
        const auto it = files.lengthsMs.find(path);
        if (it == files.lengthsMs.end())
            return false;
        duration = it->second * kUnitsPerMs;
        state = TMediaState::Paused;
        return true;
    }
    void Run() override
    {
        // As Qt's player: a file at its end starts again.
        if (duration > 0 && position >= duration)
            position = 0;
        state = TMediaState::Running;
    }
    void Stop() override
    {
        if (state == TMediaState::Running)
            state = TMediaState::Paused;
    }
    TMediaState State() override { return state; }
    int64_t Duration() override { return duration; }
    int64_t Position() override { return position; }
    void SetPosition(int64_t p) override { position = p; }
    void SetFullVolume() override { fullVolume = true; }

    // The file plays to its end by itself.
    void ReachEnd()
    {
        position = duration;
        state = TMediaState::Paused;
    }

    TFakeFiles& files;
    int64_t duration = 0;
    int64_t position = 0;
    TMediaState state = TMediaState::None;
    bool fullVolume = false;
};

struct TFakeTrack {
    uint32_t start;
    uint32_t length;
};

// One disc in one drive.
struct TFakeDisc {
    std::string name;  // empty: the drive does not tell
    std::vector<TFakeTrack> tracks;
    uint32_t position = 0;
    TCdMode mode = TCdMode::Stop;
    std::vector<uint32_t> seeks;
    int plays = 0;
};

class TFakeCdDevice final : public TCdDevice {
public:
    explicit TFakeCdDevice(TFakeDisc& disc) : disc(disc) {}
    std::string ProductName() override { return disc.name; }
    uint32_t TrackCount() override { return uint32_t(disc.tracks.size()); }
    uint32_t TrackStart(uint32_t t) override { return Valid(t) ? disc.tracks[t - 1].start : 0; }
    uint32_t TrackLength(uint32_t t) override { return Valid(t) ? disc.tracks[t - 1].length : 0; }
    uint32_t Position() override { return disc.position; }
    TCdMode Mode() override { return disc.mode; }
    void Seek(uint32_t p) override
    {
        disc.seeks.push_back(p);
        disc.position = p;
        disc.mode = TCdMode::Stop;
    }
    void Play() override
    {
        ++disc.plays;
        disc.mode = TCdMode::Play;
    }
    void Stop() override { disc.mode = TCdMode::Stop; }

private:
    bool Valid(uint32_t t) const { return t >= 1 && t <= disc.tracks.size(); }
    TFakeDisc& disc;
};

struct TFakeDrive {
    std::string name;
    bool holdsAudio = false;
    bool opens = true;
    TFakeDisc disc;
};

class TFakeCdDrives final : public TCdDrives {
public:
    std::vector<std::string> Drives() override
    {
        std::vector<std::string> names;
        for (const TFakeDrive& d : drives)
            names.push_back(d.name);
        return names;
    }
    bool HoldsAudioTracks(const std::string& name) override
    {
        searched.push_back(name);
        const TFakeDrive* d = Find(name);
        return d && d->holdsAudio;
    }
    std::unique_ptr<TCdDevice> Open(const std::string& name) override
    {
        TFakeDrive* d = Find(name);
        if (!d || !d->opens)
            return nullptr;
        return std::make_unique<TFakeCdDevice>(d->disc);
    }
    TFakeDrive* Find(const std::string& name)
    {
        for (TFakeDrive& d : drives) {
            if (d.name == name)
                return &d;
        }
        return nullptr;
    }

    std::vector<TFakeDrive> drives;
    std::vector<std::string> searched;
};

// An audio disc of `count` tracks of 60 s each, the first starting at 2 s.
inline TFakeDisc AudioDisc(int count, const std::string& name = "Fake Disc")
{
    TFakeDisc disc;
    disc.name = name;
    for (int i = 0; i < count; ++i)
        disc.tracks.push_back({2000u + uint32_t(i) * 60000u, 60000u});
    return disc;
}

}  // namespace audio_test
