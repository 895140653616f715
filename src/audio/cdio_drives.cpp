// The CD drives of the system through libcdio; the drive plays the disc itself.
#include <cdio/cdio.h>
#include <cdio/audio.h>
#include <cdio/mmc.h>

#include <string>

#include "audio/audio_devices.h"

namespace {

constexpr uint32_t kFramesPerSecond = 75;  // CD sectors per second of audio

// The 64-bit product is formed before the division, which rounds down: 100 frames give 100000 / 75
// = 1333 ms. Zero and negative counts give 0, so a failed count cannot turn into a huge unsigned
// time.
uint32_t FramesToMs(int64_t frames)
{
    if (frames <= 0)
        return 0;
    return uint32_t(frames * 1000 / kFramesPerSecond);
}

lba_t MsToFrames(uint32_t ms) { return lba_t(int64_t(ms) * kFramesPerSecond / 1000); }

// Strips spaces only, from both ends, because drives pad their identification fields with them. A
// text of nothing but spaces becomes empty.
std::string Trimmed(const char* text)
{
    std::string s(text);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    return s;
}

// Owns the handle and remembers where a disc that is not playing stands. Seek and Stop only set
// that position; Play hands it to the drive.
class TCdioDevice final : public TCdDevice {
public:
    explicit TCdioDevice(CdIo_t* handle) : cdio(handle) {}
    ~TCdioDevice() override
    {
        // The drive plays by itself, so it has to be stopped while the handle still exists.
        cdio_audio_stop(cdio);
        cdio_destroy(cdio);
    }

    std::string ProductName() override
    {
        cdio_hwinfo_t info{};
        if (!cdio_get_hwinfo(cdio, &info))
            return {};
        std::string name = Trimmed(info.psz_vendor);
        const std::string model = Trimmed(info.psz_model);
        if (!name.empty() && !model.empty())
            name += ' ';
        return name + model;
    }

    uint32_t TrackCount() override
    {
        const track_t count = cdio_get_num_tracks(cdio);
        // With a count of 0, Valid refuses every track, so starts and lengths become 0 too.
        return count == CDIO_INVALID_TRACK ? 0 : count;
    }

    uint32_t TrackStart(uint32_t track) override
    {
        if (!Valid(track))
            return 0;
        // Block addresses count from the same origin as the absolute address in Position, so the
        // two can be subtracted. A track at block 150 starts at 2000 ms.
        const lba_t lba = cdio_get_track_lba(cdio, DiscTrack(track));
        return lba == CDIO_INVALID_LBA ? 0 : FramesToMs(lba);
    }

    uint32_t TrackLength(uint32_t track) override
    {
        return Valid(track) ? FramesToMs(cdio_get_track_sec_count(cdio, DiscTrack(track))) : 0;
    }

    uint32_t Position() override
    {
        cdio_subchannel_t sub{};
        // The drive's own address counts only while it plays or is paused; otherwise the
        // remembered position answers.
        if (Active(sub))
            return FramesToMs(cdio_msf_to_lba(&sub.abs_addr));
        return held;
    }

    TCdMode Mode() override
    {
        cdio_subchannel_t sub{};
        // An unreadable state counts as stopped, as do the statuses that reach the default below,
        // such as a completed play.
        if (cdio_audio_read_subchannel(cdio, &sub) != DRIVER_OP_SUCCESS)
            return TCdMode::Stop;
        switch (sub.audio_status) {
        case CDIO_MMC_READ_SUB_ST_PLAY:
            return TCdMode::Play;
        case CDIO_MMC_READ_SUB_ST_PAUSED:
            return TCdMode::Pause;
        case CDIO_MMC_READ_SUB_ST_ERROR:
            return TCdMode::Other;
        default:
            return TCdMode::Stop;
        }
    }

    void Seek(uint32_t position) override
    {
        // A seek ends a play, as the drive's own seek does.
        cdio_audio_stop(cdio);
        // Nothing starts here: a caller that wants the sound to go on must call Play afterwards.
        held = position;
    }

    void Play() override
    {
        // The lead-out follows the last track, so its address serves as the end. Without it
        // nothing is played.
        const lba_t end = cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK);
        if (end == CDIO_INVALID_LBA)
            return;
        msf_t from{};
        msf_t to{};
        cdio_lba_to_msf(MsToFrames(held), &from);
        cdio_lba_to_msf(end, &to);
        cdio_audio_play_msf(cdio, &from, &to);
    }

    void Stop() override
    {
        // Read before the stop: afterwards the drive is no longer active and Position would return
        // the old value.
        held = Position();
        cdio_audio_stop(cdio);
    }

private:
    bool Valid(uint32_t track) { return track >= 1 && track <= TrackCount(); }
    // Callers count tracks from 1, but a disc may begin at a higher number: with a first track of
    // 5, track 3 is disc track 7.
    track_t DiscTrack(uint32_t track) { return track_t(cdio_get_first_track_num(cdio) + track - 1); }
    bool Active(cdio_subchannel_t& sub)
    {
        return cdio_audio_read_subchannel(cdio, &sub) == DRIVER_OP_SUCCESS &&
               (sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY || sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED);
    }

    CdIo_t* cdio;
    uint32_t held = 0;  // where a stopped disc goes on
};

class TCdioDrives final : public TCdDrives {
public:
    std::vector<std::string> Drives() override
    {
        std::vector<std::string> drives;
        char** list = cdio_get_devices(DRIVER_DEVICE);
        // The names are copied into strings before the list is freed; a null list gives no drives.
        for (char** entry = list; entry && *entry; ++entry)
            drives.emplace_back(*entry);
        if (list)
            cdio_free_device_list(list);
        return drives;
    }

    bool HoldsAudioTracks(const std::string& drive) override
    {
        CdIo_t* cdio = cdio_open(drive.c_str(), DRIVER_DEVICE);
        if (!cdio)
            return false;
        bool audio = false;
        const track_t first = cdio_get_first_track_num(cdio);
        const track_t count = cdio_get_num_tracks(cdio);
        if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK) {
            // One audio track is enough, so a disc that mixes data and audio counts as well.
            for (track_t t = 0; t < count && !audio; ++t)
                audio = cdio_get_track_format(cdio, track_t(first + t)) == TRACK_FORMAT_AUDIO;
        }
        cdio_destroy(cdio);
        return audio;
    }

    std::unique_ptr<TCdDevice> Open(const std::string& drive) override
    {
        CdIo_t* cdio = cdio_open(drive.c_str(), DRIVER_DEVICE);
        if (!cdio)
            return nullptr;
        // The new device takes over the handle and destroys it.
        return std::make_unique<TCdioDevice>(cdio);
    }
};

}  // namespace

std::shared_ptr<TCdDrives> MakeSystemCdDrives() { return std::make_shared<TCdioDrives>(); }
