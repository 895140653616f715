// A real WAV file played through Qt Multimedia: loading, the length, pause keeping the
// position, and the end. Skipped where no media backend can play here.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "audio/audio_devices.h"

namespace {

constexpr int kRate = 8000;
constexpr int kSeconds = 1;
constexpr int64_t kUnitsPerMs = 10000;

void PutLe(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// One second of a 440 Hz tone, 16-bit mono PCM.
QByteArray ToneWav()
{
    const uint32_t samples = kRate * kSeconds;
    const uint32_t dataBytes = samples * 2;
    QByteArray wav("RIFF");
    PutLe(wav, 36 + dataBytes, 4);
    wav.append("WAVEfmt ");
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);  // PCM
    PutLe(wav, 1, 2);  // mono
    PutLe(wav, kRate, 4);
    PutLe(wav, kRate * 2, 4);
    PutLe(wav, 2, 2);
    PutLe(wav, 16, 2);
    wav.append("data");
    PutLe(wav, dataBytes, 4);
    for (uint32_t i = 0; i < samples; ++i) {
        const double s = std::sin(2.0 * M_PI * 440.0 * double(i) / kRate);
        PutLe(wav, uint32_t(uint16_t(int16_t(s * 8000.0))), 2);
    }
    return wav;
}

TEST(QtMediaPlayer, PlaysAGeneratedWavToItsEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/tone.wav";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray wav = ToneWav();
    ASSERT_EQ(file.write(wav), wav.size());
    file.close();

    std::unique_ptr<TMediaPlayer> player = MakeSystemMediaPlayer();
    if (!player)
        GTEST_SKIP() << "Qt Multimedia has no backend here";
    if (!player->Render(path.toStdString()))
        GTEST_SKIP() << "no media backend can load a WAV file here";
    EXPECT_EQ(player->State(), TMediaState::Paused);
    player->SetFullVolume();
    player->Run();
    const bool moving = QTest::qWaitFor([&] { return player->Position() > 0; }, 5000);
    if (!moving)
        GTEST_SKIP() << "the backend loads but cannot play (no audio output)";

    const int64_t length = player->Duration();
    EXPECT_GE(length, 900 * kUnitsPerMs);
    EXPECT_LE(length, 1100 * kUnitsPerMs);

    // Stop is a pause: the position stays where it was.
    player->Stop();
    QTest::qWait(100);
    const int64_t held = player->Position();
    EXPECT_GT(held, 0);
    EXPECT_EQ(player->State(), TMediaState::Paused);
    QTest::qWait(300);
    EXPECT_EQ(player->Position(), held);

    player->Run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->State() != TMediaState::Running; }, 5000));
    EXPECT_EQ(player->State(), TMediaState::Paused);  // still loaded at its end
    EXPECT_GE(player->Position(), length);

    // A file that is no audio is refused within the time limit.
    const QString junk = dir.path() + "/junk.wav";
    QFile bad(junk);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a sound at all");
    bad.close();
    std::unique_ptr<TMediaPlayer> other = MakeSystemMediaPlayer();
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->Render(junk.toStdString()));
    EXPECT_EQ(other->State(), TMediaState::None);
}

}  // namespace
