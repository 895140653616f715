// What the audio panel plays through: a player for one audio file and the CD drives. The panel
// reaches the devices only through these interfaces, so that tests play without sound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BrxImgUt {
class TFileDialogs;
}

enum class TMediaState { Running, Paused, None };

// One audio file. Times are 100-nanosecond units.
class TMediaPlayer {
public:
    virtual ~TMediaPlayer() = default;
    // Loads the file and waits, up to a time limit, until it is ready or refused; false when it
    // cannot be played.
    virtual bool Render(const std::string& path) = 0;
    virtual void Run() = 0;
    // Holds playback where it is: a later Run goes on from there.
    virtual void Stop() = 0;
    // Running; Paused also after a stop or at the end of the media; None without media.
    virtual TMediaState State() = 0;
    // 0 when the length is not known (yet).
    virtual int64_t Duration() = 0;
    virtual int64_t Position() = 0;
    virtual void SetPosition(int64_t position) = 0;
    virtual void SetFullVolume() = 0;
};

enum class TCdMode { Play, Pause, Stop, Other };

// An opened CD audio device. Positions and lengths are milliseconds on the disc.
class TCdDevice {
public:
    virtual ~TCdDevice() = default;
    // Empty when the drive does not tell.
    virtual std::string ProductName() = 0;
    virtual uint32_t TrackCount() = 0;
    // 0 for a track the disc does not have.
    virtual uint32_t TrackStart(uint32_t track) = 0;
    virtual uint32_t TrackLength(uint32_t track) = 0;
    virtual uint32_t Position() = 0;
    virtual TCdMode Mode() = 0;
    virtual void Seek(uint32_t position) = 0;
    // Plays from the current position on to the end of the disc.
    virtual void Play() = 0;
    // Stops where it is.
    virtual void Stop() = 0;
};

class TCdDrives {
public:
    virtual ~TCdDrives() = default;
    // The CD drives in the order they are searched.
    virtual std::vector<std::string> Drives() = 0;
    virtual bool HoldsAudioTracks(const std::string& drive) = 0;
    // Null when the device cannot be opened.
    virtual std::unique_ptr<TCdDevice> Open(const std::string& drive) = 0;
};

// The devices a panel uses; an empty member takes the system's own.
struct TAudioDevices {
    // A fresh player for every file; a null player is an audio system that cannot start.
    std::function<std::unique_ptr<TMediaPlayer>()> makePlayer;
    std::shared_ptr<TCdDrives> cdDrives;
    BrxImgUt::TFileDialogs* dialogs = nullptr;  // not owned
};

// Qt Multimedia for files, libcdio for CDs.
std::unique_ptr<TMediaPlayer> MakeSystemMediaPlayer();
std::shared_ptr<TCdDrives> MakeSystemCdDrives();
