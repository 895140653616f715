// The audio file player of the program: Qt Multimedia.
#include <QAudioOutput>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include "audio/audio_devices.h"

namespace {

// Loading runs on the backend's threads; a file that is neither ready nor refused by then
// counts as one that cannot be played.
constexpr int kLoadLimitMs = 5000;
constexpr int64_t kUnitsPerMs = 10000;

bool Loaded(QMediaPlayer::MediaStatus status)
{
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
           status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia ||
           status == QMediaPlayer::EndOfMedia;
}

bool Settled(QMediaPlayer::MediaStatus status)
{
    return Loaded(status) || status == QMediaPlayer::InvalidMedia;
}

class TQtMediaPlayer final : public TMediaPlayer {
public:
    TQtMediaPlayer() { player.setAudioOutput(&output); }

    // False when Qt has no media backend here.
    bool Available() const { return player.isAvailable(); }

    bool Render(const std::string& path) override
    {
        QEventLoop wait;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &wait,
                         [&wait](QMediaPlayer::MediaStatus status) {
                             if (Settled(status))
                                 wait.quit();
                         });
        QObject::connect(&player, &QMediaPlayer::errorOccurred, &wait, &QEventLoop::quit);
        player.setSource(QUrl::fromLocalFile(QString::fromUtf8(path.data(), qsizetype(path.size()))));
        if (!Settled(player.mediaStatus()) && player.error() == QMediaPlayer::NoError) {
            limit.start(kLoadLimitMs);
            // Input waits: a key pressed meanwhile must not act on a half-loaded panel.
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        }
        return player.error() == QMediaPlayer::NoError && Loaded(player.mediaStatus());
    }

    void Run() override { player.play(); }

    void Stop() override
    {
        // QMediaPlayer::stop() would rewind.
        if (player.playbackState() == QMediaPlayer::PlayingState)
            player.pause();
    }

    TMediaState State() override
    {
        switch (player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return TMediaState::Running;
        case QMediaPlayer::PausedState:
            return TMediaState::Paused;
        default:
            return player.error() == QMediaPlayer::NoError && Loaded(player.mediaStatus()) ? TMediaState::Paused
                                                                                          : TMediaState::None;
        }
    }

    int64_t Duration() override { return int64_t(player.duration()) * kUnitsPerMs; }

    int64_t Position() override
    {
        // At its end the player may already report the start again.
        if (player.mediaStatus() == QMediaPlayer::EndOfMedia && player.duration() > 0)
            return Duration();
        return int64_t(player.position()) * kUnitsPerMs;
    }

    void SetPosition(int64_t position) override { player.setPosition(qint64(position / kUnitsPerMs)); }

    void SetFullVolume() override { output.setVolume(1.0f); }

private:
    QMediaPlayer player;
    QAudioOutput output;
};

}  // namespace

std::unique_ptr<TMediaPlayer> MakeSystemMediaPlayer()
{
    auto player = std::make_unique<TQtMediaPlayer>();
    if (!player->Available())
        return nullptr;
    return player;
}
