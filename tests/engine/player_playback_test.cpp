// The preview player against real files made at test time; sound goes to SDL's dummy driver.
#include "internal.h"
#include "support/media_fixtures.h"

#include <QFile>
#include <QSize>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

using namespace trelvane;
using namespace std::chrono_literals;

namespace {

// Records what the player reports, from whichever thread it comes.
class Recorder : public PlayerListener, public VideoSink
{
public:
    void OnFileOpen(int64_t duration, int w, int h) override
    {
        std::lock_guard lock(m);
        opened = true;
        this->duration = duration;
        width = w;
        height = h;
        cond.notify_all();
    }
    void OnPosition(int64_t p) override
    {
        std::lock_guard lock(m);
        positions.push_back(p);
        ++eventsAfterStop;
        cond.notify_all();
    }
    void OnState(PlayerState s) override
    {
        std::lock_guard lock(m);
        states.push_back(s);
        cond.notify_all();
    }
    void FrameSize(int vw, int vh, double aspect, int &w, int &h) override
    {
        std::lock_guard lock(m);
        videoSizes.insert({ vw, vh });
        if (wantWidth > 0) {
            w = wantWidth;
            h = wantHeight;
        } else {
            VideoSink::FrameSize(vw, vh, aspect, w, h);
        }
    }
    void PresentFrame(const Bitmap &frame) override
    {
        std::lock_guard lock(m);
        ++frames;
        ++eventsAfterStop;
        lastFrame = frame;
        cond.notify_all();
    }
    void ClearDisplay() override { }

    template<typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(m);
        return cond.wait_for(lock, timeout, pred);
    }
    bool Has(PlayerState s) { return std::find(states.begin(), states.end(), s) != states.end(); }
    int64_t LastPosition()
    {
        std::lock_guard lock(m);
        return positions.empty() ? -1 : positions.back();
    }

    std::mutex m;
    std::condition_variable cond;
    bool opened = false;
    int64_t duration = 0;
    int width = 0, height = 0;
    std::vector<int64_t> positions;
    std::vector<PlayerState> states;
    int frames = 0;
    int eventsAfterStop = 0;
    int wantWidth = 0, wantHeight = 0;
    std::set<std::pair<int, int>> videoSizes; // the decoded sizes the player asked about
    Bitmap lastFrame;
};

class PlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(dir.isValid());
        av = fixtures::MakeClip(dir.path(), "av.mp4", "160x120", 1.0, 2);
        audioOnly = fixtures::MakeClip(dir.path(), "tone.wav", "", 1.0, 1);
        // One second of red, then one of blue: the picture shows where a seek landed.
        redBlue = dir.path() + "/redblue.mkv";
        fixtures::Ffmpeg({ "-f",
                           "lavfi",
                           "-i",
                           "color=c=red:s=64x48:r=25:d=1",
                           "-f",
                           "lavfi",
                           "-i",
                           "color=c=blue:s=64x48:r=25:d=1",
                           "-filter_complex",
                           "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p",
                           "-c:v",
                           "libx264",
                           "-g",
                           "10",
                           redBlue });
    }
    void SetUp() override
    {
        player = detail::MakePlayer();
        ASSERT_NE(player, nullptr);
        player->SetListener(&rec);
    }
    void TearDown() override { player.reset(); }

    // A second player plays `file` from its start to its end. Whatever a player that kept
    // playing alongside would have shown, it has shown by then, however slow the machine is:
    // the deadline after which "nothing moved" proves something.
    static void PlayThroughOnAnotherPlayer(const QString &file)
    {
        Recorder other;
        std::unique_ptr<TFFPlayer> second = detail::MakePlayer();
        ASSERT_NE(second, nullptr);
        second->SetListener(&other);
        ASSERT_TRUE(second->Open(file.toStdString(), &other, false)) << second->LastError();
        ASSERT_TRUE(other.WaitFor([&] { return other.Has(PlayerState::End); }, 60s));
        second->Stop(true);
    }

    static inline QTemporaryDir dir;
    static inline QString av, audioOnly, redBlue;
    Recorder rec;
    std::unique_ptr<TFFPlayer> player;
};

// Average colour of a picture as (r, g, b).
std::array<int, 3> Average(const Bitmap &b)
{
    long sum[3] = { 0, 0, 0 };
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += b.row(y)[x * 3 + c];
    long n = std::max(1, b.width * b.height);
    return { int(sum[0] / n), int(sum[1] / n), int(sum[2] / n) };
}

TEST_F(PlayerTest, BrokenOrMissingFilesFailWithAReason)
{
    QTemporaryDir tmp;
    QFile junk(tmp.path() + "/junk.mp4");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    for (const QString &path : { junk.fileName(), tmp.path() + "/missing.avi" }) {
        EXPECT_FALSE(player->Open(path.toStdString(), &rec, false)) << path.toStdString();
        EXPECT_FALSE(player->LastError().empty());
        EXPECT_EQ(player->VideoStreamIndex(), -1);
        EXPECT_EQ(player->AudioStreamIndex(), -1);
        EXPECT_TRUE(player->IsPaused());
        Bitmap frame;
        EXPECT_FALSE(player->CurrentFrame(frame));
        EXPECT_EQ(frame.width, 0);
    }
    EXPECT_FALSE(rec.opened);
}

TEST_F(PlayerTest, OpenedPausedShowsTheFirstPictureAndWaits)
{
    ASSERT_TRUE(player->Open(av.toStdString(), &rec, true)) << player->LastError();
    EXPECT_TRUE(rec.opened); // during Open
    EXPECT_NEAR(rec.duration, 1000000, 100000);
    EXPECT_EQ(rec.width, 160);
    EXPECT_EQ(rec.height, 120);
    EXPECT_GE(player->VideoStreamIndex(), 0);
    EXPECT_GE(player->AudioStreamIndex(), 0);
    EXPECT_EQ(player->FileName(), av.toStdString());
    ASSERT_TRUE(rec.WaitFor([&] { return rec.frames >= 1; }));
    EXPECT_TRUE(player->IsPaused());
    // The same file played through beside it: a player that ignored the pause would have
    // shown its pictures meanwhile.
    PlayThroughOnAnotherPlayer(av);
    {
        std::lock_guard lock(rec.m);
        EXPECT_EQ(rec.frames, 1) << "a paused player must not move on";
        EXPECT_FALSE(rec.Has(PlayerState::End));
        EXPECT_FALSE(rec.Has(PlayerState::Play));
    }
    Bitmap frame;
    ASSERT_TRUE(player->CurrentFrame(frame));
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 120);
}

// A phone's clip turned by its display matrix plays upright: the size reported and the
// pictures presented (the snapshot's too) are the upright ones.
TEST_F(PlayerTest, TurnedClipPlaysUpright)
{
    const struct
    {
        int rotation;
        bool mirrored;
    } cases[] = { { 90, false }, { 180, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation);
        const QString file = fixtures::MakeOrientedClip(
            dir.path(), QString("turned_%1.mp4").arg(c.rotation), c.rotation, c.mirrored,
            "320x180", 0.4);
        Recorder r;
        player->SetListener(&r);
        ASSERT_TRUE(player->Open(file.toStdString(), &r, true)) << player->LastError();
        const QSize shown = c.rotation == 90 ? QSize(180, 320) : QSize(320, 180);
        EXPECT_EQ(QSize(r.width, r.height), shown);
        ASSERT_TRUE(r.WaitFor([&] { return r.frames >= 1; }));
        Bitmap frame;
        ASSERT_TRUE(player->CurrentFrame(frame));
        EXPECT_EQ(QSize(frame.width, frame.height), shown);
        EXPECT_EQ(fixtures::MarkerCornersOfRgb(frame.pixels.data(), frame.width, frame.height,
                                               frame.stride),
                  fixtures::ExpectedMarkerCorners(c.rotation, c.mirrored));
        player->Stop(true);
        player->SetListener(&rec);
    }
}

TEST_F(PlayerTest, PlaysToTheEndWithRisingPositions)
{
    for (const QString &file : { av, audioOnly }) {
        SCOPED_TRACE(file.toStdString());
        Recorder r;
        player->SetListener(&r);
        ASSERT_TRUE(player->Open(file.toStdString(), &r, false)) << player->LastError();
        ASSERT_TRUE(r.WaitFor([&] { return r.Has(PlayerState::End); }));
        player->Stop(true);
        std::lock_guard lock(r.m);
        EXPECT_TRUE(r.Has(PlayerState::Play));
        ASSERT_GE(r.positions.size(), 3u);
        EXPECT_TRUE(std::is_sorted(r.positions.begin(), r.positions.end()));
        EXPECT_GE(r.positions.back(), 800000);
        EXPECT_LE(r.positions.back(), r.duration);
    }
    EXPECT_EQ(player->VideoStreamIndex(), -1);
}

// A recording whose sound goes from stereo 48 kHz to mono 44.1 kHz and whose picture changes
// size half-way, as a TV recording across a programme change: two MPEG-TS segments made one
// after the other and joined byte by byte. The player follows every change to the end.
TEST_F(PlayerTest, FollowsSoundAndPictureChangesMidStream)
{
    const QString seg1 = dir.path() + "/seg1.ts";
    const QString seg2 = dir.path() + "/seg2.ts";
    const QString joined = dir.path() + "/changing.ts";
    // The second segment's clock goes on where the first one's stopped, as a recording's does.
    auto segment = [](const QString &size, int rate, const QString &layout, double offset,
                      const QString &out) {
        fixtures::Ffmpeg({ "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=1",
                           "-f", "lavfi", "-i",
                           QString("sine=frequency=440:sample_rate=%1:duration=1,"
                                   "aformat=channel_layouts=%2")
                               .arg(rate)
                               .arg(layout),
                           "-c:v", "mpeg2video", "-pix_fmt", "yuv420p", "-c:a", "mp2",
                           "-output_ts_offset", QString::number(offset), "-f", "mpegts", out });
    };
    segment("160x120", 48000, "stereo", 0, seg1);
    segment("96x72", 44100, "mono", 1, seg2);
    QFile out(joined);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (const QString &seg : { seg1, seg2 }) {
        QFile in(seg);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        out.write(in.readAll());
    }
    out.close();

    ASSERT_TRUE(player->Open(joined.toStdString(), &rec, false)) << player->LastError();
    ASSERT_GE(player->AudioStreamIndex(), 0);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.Has(PlayerState::End); }, 60s));
    player->Stop(true);
    std::lock_guard lock(rec.m);
    EXPECT_GE(rec.positions.back(), 1500000) << "played into the second part";
    EXPECT_TRUE(rec.videoSizes.count({ 160, 120 }));
    EXPECT_TRUE(rec.videoSizes.count({ 96, 72 }));
}

TEST_F(PlayerTest, AudioOnlyFileHasNoPicture)
{
    ASSERT_TRUE(player->Open(audioOnly.toStdString(), &rec, false)) << player->LastError();
    EXPECT_EQ(player->VideoStreamIndex(), -1);
    EXPECT_GE(player->AudioStreamIndex(), 0);
    EXPECT_EQ(rec.width, 0);
    Bitmap frame;
    EXPECT_FALSE(player->CurrentFrame(frame));
    EXPECT_EQ(frame.width, 0);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.positions.size() >= 2; }));
}

TEST_F(PlayerTest, SeekWhilePausedShowsThePictureThere)
{
    ASSERT_TRUE(player->Open(redBlue.toStdString(), &rec, true)) << player->LastError();
    struct Case
    {
        int64_t target;
        bool blue;
        int64_t expectMin, expectMax;
    };
    const Case cases[] = {
        { 1500000, true, 1400000, 1600000 },
        { 200000, false, 100000, 300000 },
        { 99000000, true, 1800000, 2000000 }, // limited to the file's length
        { -5, false, 0, 100000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        size_t before;
        {
            std::lock_guard lock(rec.m);
            before = rec.positions.size();
        }
        ASSERT_TRUE(player->Seek(c.target, 0));
        ASSERT_TRUE(rec.WaitFor([&] { return rec.positions.size() > before; }));
        int64_t p = rec.LastPosition();
        EXPECT_GE(p, c.expectMin);
        EXPECT_LE(p, c.expectMax);
        EXPECT_TRUE(player->IsPaused());
        Bitmap frame;
        ASSERT_TRUE(player->CurrentFrame(frame));
        auto rgb = Average(frame);
        if (c.blue) {
            EXPECT_GT(rgb[2], 200);
            EXPECT_LT(rgb[0], 60);
        } else {
            EXPECT_GT(rgb[0], 200);
            EXPECT_LT(rgb[2], 60);
        }
    }
}

TEST_F(PlayerTest, SinkSizeScalesPicturesButNotTheCurrentFrame)
{
    rec.wantWidth = 100;
    rec.wantHeight = 50;
    ASSERT_TRUE(player->Open(av.toStdString(), &rec, true));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.frames >= 1; }));
    {
        std::lock_guard lock(rec.m);
        EXPECT_EQ(rec.lastFrame.width, 100);
        EXPECT_EQ(rec.lastFrame.height, 50);
        EXPECT_EQ(rec.lastFrame.stride, 300);
    }
    EXPECT_EQ(player->ScreenWidth(), 100);
    EXPECT_EQ(player->ScreenHeight(), 50);
    Bitmap frame;
    ASSERT_TRUE(player->CurrentFrame(frame));
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 120);
}

TEST_F(PlayerTest, PauseResumeAndStopReportTheirStates)
{
    ASSERT_TRUE(player->Open(av.toStdString(), &rec, false));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.positions.size() >= 1; }));
    player->Pause();
    EXPECT_TRUE(player->IsPaused());
    player->Pause(); // nothing when already paused
    size_t reportsAtPause = 0;
    int64_t pausedAt = 0;
    {
        std::lock_guard lock(rec.m);
        reportsAtPause = rec.positions.size();
        pausedAt = rec.positions.back();
    }
    // A picture already on its way when the pause came may still be shown (one report, one
    // frame on at most); a player that kept playing would report every frame and reach the
    // end while the same file plays through from its start on another player.
    PlayThroughOnAnotherPlayer(av);
    {
        std::lock_guard lock(rec.m);
        EXPECT_FALSE(rec.Has(PlayerState::End)) << "played on to the end while paused";
        EXPECT_LE(rec.positions.size() - reportsAtPause, 1u);
        for (size_t i = reportsAtPause; i < rec.positions.size(); ++i)
            EXPECT_LE(rec.positions[i], pausedAt + 40000) << "moved on while paused";
    }
    player->Resume();
    EXPECT_FALSE(player->IsPaused());
    player->Resume(); // nothing when already playing
    player->Stop(true);
    std::lock_guard lock(rec.m);
    const std::vector<PlayerState> expected
        = { PlayerState::Play, PlayerState::Pause, PlayerState::Resume, PlayerState::Stop };
    std::vector<PlayerState> got;
    for (PlayerState s : rec.states)
        if (s != PlayerState::End)
            got.push_back(s);
    EXPECT_EQ(got, expected);
}

TEST_F(PlayerTest, StopNeverDeadlocksAndSilencesTheOldFile)
{
    // Stop while playing, paused, right after opening, with and without waiting.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(player->Open((i % 3 ? av : redBlue).toStdString(), &rec, i % 2 == 0));
        if (i % 4 == 1)
            rec.WaitFor([&] { return rec.positions.size() > 0; }, 2s);
        if (i % 4 == 2)
            player->Seek(500000, 0);
        player->Stop(i % 2 == 0);
        {
            std::lock_guard lock(rec.m);
            rec.eventsAfterStop = 0;
        }
        EXPECT_EQ(player->VideoStreamIndex(), -1);
        EXPECT_TRUE(player->IsPaused());
    }
    // Sessions stopped without waiting close on threads of their own; stopping once more with
    // waiting joins them all, so every event they could still send has been sent by now.
    player->Stop(true);
    std::lock_guard lock(rec.m);
    EXPECT_EQ(rec.eventsAfterStop, 0);
}

TEST_F(PlayerTest, EndThenSeekToStartRestsPaused)
{
    ASSERT_TRUE(player->Open(av.toStdString(), &rec, false));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.Has(PlayerState::End); }));
    player->Seek(0, 0);
    player->Pause();
    ASSERT_TRUE(
        rec.WaitFor([&] { return !rec.positions.empty() && rec.positions.back() < 100000; }));
    EXPECT_TRUE(player->IsPaused());
    // Playing again from the start reaches the end a second time.
    {
        std::lock_guard lock(rec.m);
        rec.states.clear();
    }
    player->Resume();
    ASSERT_TRUE(rec.WaitFor([&] { return rec.Has(PlayerState::End); }));
}

TEST_F(PlayerTest, VolumeAndMuteAreKeptAcrossFiles)
{
    EXPECT_EQ(player->AudioVolume(), 128);
    player->SetAudioVolume(200);
    EXPECT_EQ(player->AudioVolume(), 128);
    player->SetAudioVolume(-3);
    EXPECT_EQ(player->AudioVolume(), 0);
    player->SetAudioVolume(64);
    player->SetMute(true);
    ASSERT_TRUE(player->Open(av.toStdString(), &rec, true));
    player->Stop(true);
    EXPECT_EQ(player->AudioVolume(), 64);
    EXPECT_TRUE(player->Mute());
}

} // namespace
