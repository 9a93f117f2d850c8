// The completion sound: real wave files made with ffmpeg, SDL's dummy audio output.
#include "convert/completion_sound.h"
#include "support/media_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class CompletionSoundTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
};

// Lets the event loop run for a moment.
void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int ThreadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// Play hands the sound to the device and returns: a minute of sound is still queued when it
// returns. A new sound replaces the one still playing: only the new one is queued, and the
// device closes once the short one has played, long before the minute is over.
TEST_F(CompletionSoundTest, PlaysWithoutWaitingAndANewSoundReplacesTheOld)
{
    int argc = 1;
    char name[] = "completion_sound_test";
    char *argv[] = { name, nullptr };
    QCoreApplication app(argc, argv); // the closing runs on the event loop
    // 60 s, 8 kHz, mono, 16 bit: 960000 bytes of samples.
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "sine=frequency=880:duration=60:sample_rate=8000",
                       "-ac", "1", "-c:a", "pcm_s16le", dir.filePath("long.wav") });
    // 0.2 s, 48 kHz, stereo, 16 bit: 38400 bytes.
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "sine=frequency=440:duration=0.2:sample_rate=48000",
                       "-ac", "2", "-c:a", "pcm_s16le", dir.filePath("short.wav") });
    constexpr uint32_t longBytes = 960000, shortBytes = 38400;

    const int threadsBefore = ThreadCount();
    CompletionSound sound;
    ASSERT_TRUE(sound.Play(dir.filePath("long.wav")));
    EXPECT_TRUE(sound.IsOpen());
    EXPECT_GT(sound.QueuedBytes(), longBytes / 2) << "Play waited for the sound to play";

    ASSERT_TRUE(sound.Play(dir.filePath("short.wav")));
    EXPECT_TRUE(sound.IsOpen());
    EXPECT_LE(sound.QueuedBytes(), shortBytes) << "the old sound is still queued";
    QDeadlineTimer deadline(40000); // well under the minute the old sound would take
    while (sound.IsOpen() && !deadline.hasExpired())
        Spin(50);
    EXPECT_FALSE(sound.IsOpen()) << "the device still plays the replaced sound";
    // No device of the old sound is left playing in the background either.
    while (ThreadCount() > threadsBefore && !deadline.hasExpired())
        Spin(50);
    EXPECT_EQ(ThreadCount(), threadsBefore);

    // The program's own chime plays too.
    EXPECT_TRUE(sound.Play(fixtures::ProgramDir() + "/Complete.wav"));
    EXPECT_GT(sound.QueuedBytes(), 0u);
}

// Once the chime has played, the device is closed and its sound thread is gone: nothing keeps
// playing silence in the background.
TEST_F(CompletionSoundTest, DeviceClosesWhenTheSoundHasPlayed)
{
    int argc = 1;
    char name[] = "completion_sound_test";
    char *argv[] = { name, nullptr };
    QCoreApplication app(argc, argv); // the closing runs on the event loop
    fixtures::Ffmpeg({ "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=660:duration=0.3",
                       "-ac",
                       "1",
                       dir.filePath("chime.wav") });
    const int before = ThreadCount();
    CompletionSound sound;
    for (int round = 0; round < 2; ++round) { // the second play opens a device again
        ASSERT_TRUE(sound.Play(dir.filePath("chime.wav")));
        EXPECT_TRUE(sound.IsOpen());
        EXPECT_GT(ThreadCount(), before);
        QDeadlineTimer deadline(30000);
        while (sound.IsOpen() && !deadline.hasExpired())
            Spin(50);
        EXPECT_FALSE(sound.IsOpen()) << "round " << round;
        while (ThreadCount() > before && !deadline.hasExpired())
            Spin(50);
        EXPECT_EQ(ThreadCount(), before) << "round " << round;
    }
}

TEST_F(CompletionSoundTest, MissingOrBrokenFilesAreSimplyNotPlayed)
{
    QFile junk(dir.filePath("junk.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("RIFF\x10\0\0\0WAVEnot really");
    junk.close();
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "sine=duration=0.2", dir.filePath("tone.mp3") });

    CompletionSound sound;
    for (const QString &f : { QString(),
                              dir.filePath("none.wav"),
                              dir.path(),
                              dir.filePath("junk.wav"),
                              dir.filePath("tone.mp3") })
        EXPECT_FALSE(sound.Play(f)) << f.toStdString();
    // A failure leaves the player usable.
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "sine=duration=0.2", dir.filePath("ok.wav") });
    EXPECT_TRUE(sound.Play(dir.filePath("ok.wav")));
}

} // namespace
