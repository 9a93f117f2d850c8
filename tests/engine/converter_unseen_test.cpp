// Pictures the output's lower frame rate drops and that no other picture refers to are not
// decoded. That must never change what is written: the ffmpeg tool, given the task's own
// command line, makes the very same pictures. The sources cover the ways such pictures come:
// H.264 with B-pyramids (MP4), plain B-frames, and start codes in MPEG-TS.
#include "converter_support.h"

#include "unseen_frames.h"

#include <QTemporaryDir>

using namespace convtest;

namespace {

struct UnseenCase
{
    const char *name;
    const char *container;
    const char *x264; // -x264-params of the source
    const char *rate; // of the output
};

class ConverterUnseenTest : public ::testing::TestWithParam<UnseenCase>
{
protected:
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.path() + "/" + name; }

    QString Source(const UnseenCase &c)
    {
        return fixtures::MakeClip(dir.path(),
                                  QString("s.") + c.container,
                                  "320x240",
                                  2.0,
                                  2,
                                  30,
                                  48000,
                                  { "-c:v", "libx264", "-preset", "veryfast", "-x264-params", c.x264 });
    }

    static QStringList Md5s(const QString &file)
    {
        QString out;
        fixtures::Run(
            "ffmpeg",
            { "-nostdin", "-loglevel", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-" },
            &out);
        QStringList lines;
        for (const QString &line : out.split('\n'))
            if (!line.startsWith('#') && !line.trimmed().isEmpty())
                lines << line.section(',', -1).trimmed();
        return lines;
    }
};

// The judge itself, on the source's real packets: some pictures are left undecoded, else the
// conversion test below proves nothing.
TEST_P(ConverterUnseenTest, SomePicturesAreJudgedUnseen)
{
    const UnseenCase c = GetParam();
    const QString src = Source(c);
    av::InputPtr in;
    ASSERT_EQ(av::OpenInput(src.toStdString(), {}, in), 0);
    const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(v, 0);
    const AVStream *st = in->streams[v];
    const int64_t start = av_rescale_q(
        in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time, AV_TIME_BASE_Q, st->time_base);
    conv::UnseenFrames unseen;
    unseen.Setup(st, AVRational { QString(c.rate).toInt(), 1 });
    av::PacketPtr pkt(av_packet_alloc());
    int packets = 0, skipped = 0;
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == v) {
            ++packets;
            skipped += unseen.Skip(pkt.get(), start);
        }
        av_packet_unref(pkt.get());
    }
    EXPECT_EQ(packets, 60);
    EXPECT_GT(skipped, 0);
    // Never more than the frame rate drops: 60 pictures to 2 s at the output's rate.
    EXPECT_LE(skipped, 60 - 2 * QString(c.rate).toInt());

    // At the source's own rate (or above) nothing is dropped, so nothing is left out.
    conv::UnseenFrames same;
    same.Setup(st, AVRational { 30, 1 });
    ASSERT_EQ(avformat_seek_file(in.get(), -1, INT64_MIN, 0, 0, 0), 0);
    int skippedSame = 0;
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == v)
            skippedSame += same.Skip(pkt.get(), start);
        av_packet_unref(pkt.get());
    }
    EXPECT_EQ(skippedSame, 0);
}

TEST_P(ConverterUnseenTest, PicturesAreTheSameAsTheFfmpegTools)
{
    const UnseenCase c = GetParam();
    const QString src = Source(c);
    auto conv = detail::MakeConverter();
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("ours.3gp"));
    o.VideoCodec = "mpeg4";
    o.FrameSizeText = "320x240";
    o.FrameRateText = c.rate;
    o.VideoBitrate = 400000;
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    QStringList args;
    for (const auto &a : conv->CommandLine(0))
        args << QString::fromStdString(a);
    args.last() = Path("theirs.3gp");
    QString err;
    ASSERT_EQ(fixtures::Run("ffmpeg", args, nullptr, &err), 0) << err.toStdString();
    RecordingListener l;
    conv->SetListener(&l);
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    conv->Stop(true);
    ASSERT_TRUE(l.Terminations().front().finished) << l.Terminations().front().errorText;

    const QStringList ours = Md5s(Path("ours.3gp"));
    const QStringList theirs = Md5s(Path("theirs.3gp"));
    ASSERT_FALSE(ours.isEmpty());
    EXPECT_EQ(ours.size(), theirs.size()) << "frame count";
    EXPECT_EQ(ours, theirs) << "the decoded pictures differ";
}

INSTANTIATE_TEST_SUITE_P(
    Sources,
    ConverterUnseenTest,
    ::testing::Values(UnseenCase { "mp4_pyramid_15", "mp4", "bframes=3:b-pyramid=normal", "15" },
                      UnseenCase { "mp4_pyramid_25", "mp4", "bframes=3:b-pyramid=normal", "25" },
                      UnseenCase { "mp4_plain_b_12", "mp4", "bframes=2:b-pyramid=none", "12" },
                      UnseenCase { "ts_pyramid_15", "ts", "bframes=3:b-pyramid=normal", "15" }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
