// A cropped task converted for real: a source with a known red rectangle on blue, cropped to
// that rectangle, must give an output that shows the rectangle alone, fitted into the profile's
// frame with the bars the aspect rule asks for. Checked with ffprobe and decoded pixels.
#include "convert/options_builder.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "trelvane/engine.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int kW = 320, kH = 240; // source and profile frame
// The red rectangle: 160 x 60 at (80, 90).
constexpr int kRedLeft = 80, kRedTop = 90, kRedRight = 240, kRedBottom = 150;

class EndListener : public trelvane::ConverterListener
{
public:
    void OnTerminate(const trelvane::TerminateReport &r) override
    {
        std::lock_guard lock(m_mutex);
        if (r.taskIndex >= 0)
            m_report = r;
        else
            m_final = true;
        m_cv.notify_all();
    }
    bool WaitFinal(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [this] { return m_final; });
    }
    trelvane::TerminateReport report()
    {
        std::lock_guard lock(m_mutex);
        return m_report;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_final = false;
    trelvane::TerminateReport m_report;
};

// The crop the options carry to the engine (typed margins, no "crop..." text).
void ExpectCrop(const TOutputOptions &o, int top, int bottom, int left, int right)
{
    EXPECT_EQ(o.CropTop, top);
    EXPECT_EQ(o.CropBottom, bottom);
    EXPECT_EQ(o.CropLeft, left);
    EXPECT_EQ(o.CropRight, right);
    EXPECT_EQ(o.ExtraOptions, "");
}

class CropConvert : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        ASSERT_TRUE(EngineHost::EnsureLoaded()) << EngineHost::LastError().toStdString();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_out = m_dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(m_out));
        m_source = m_dir.filePath("box.mkv");
        // Lossless, so that the only colours are the two the test looks for.
        fixtures::Ffmpeg({ "-f",
                           "lavfi",
                           "-i",
                           QStringLiteral("color=c=blue:s=%1x%2:r=25:d=1").arg(kW).arg(kH),
                           "-vf",
                           QStringLiteral("drawbox=x=%1:y=%2:w=%3:h=%4:color=red:t=fill")
                               .arg(kRedLeft)
                               .arg(kRedTop)
                               .arg(kRedRight - kRedLeft)
                               .arg(kRedBottom - kRedTop),
                           "-pix_fmt",
                           "yuv444p",
                           "-c:v",
                           "ffv1",
                           m_source });
    }

    // The task as adding the file and applying a 320 x 240 MP4 profile leave it.
    TTree Task() const
    {
        TTree t;
        t.TaskId = 3;
        t.SourcePath = t.NameSource = m_source;
        t.NameText = "box.mkv";
        t.Duration = 1'000'000;
        t.HasVideo = true;
        t.SourceWidth = kW;
        t.SourceHeight = kH;
        t.ProfileText = "MP4 Video";
        t.StateText = "Ready";
        t.Extension = ".mp4";
        t.Width = kW;
        t.Height = kH;
        t.AspectRatio = "Auto";
        t.Video_Bitrate = 3'000'000;
        t.Frame_Rate = 25;
        t.VideoEncoder = "mpeg4";
        t.Volume = -1;
        return t;
    }

    // Builds the options as a run does and converts; returns the output file.
    QString Convert(TTree &t, QStringList *notes = nullptr)
    {
        BuildContext ctx;
        ctx.outputDir = m_out;
        ctx.mergeDir = m_dir.filePath("Merge");
        ctx.notes = notes;
        std::unique_ptr<trelvane::TFFmpegVCL> engine = EngineHost::Get()->CreateConverter();
        EndListener listener;
        engine->SetListener(&listener);
        const int task = AddInput(*engine, -1, BuildInputOptions(t, ClipMode::Accuracy), true);
        EXPECT_GE(task, 0) << engine->LastError();
        std::optional<TOutputOptions> out = BuildOutputOptions(t, ctx);
        EXPECT_TRUE(out.has_value());
        if (task < 0 || !out)
            return {};
        m_lastOptions = *out;
        RunLists lists;
        EXPECT_TRUE(SetOutput(*engine, task, *out, t, false, lists)) << engine->LastError();
        m_lastCommand.clear();
        for (const std::string &arg : engine->CommandLine(task))
            m_lastCommand << QString::fromStdString(arg);
        EXPECT_TRUE(engine->StartTask(1));
        EXPECT_TRUE(listener.WaitFinal(std::chrono::seconds(300)));
        engine->Stop(true);
        engine->SetListener(nullptr);
        const trelvane::TerminateReport r = listener.report();
        EXPECT_TRUE(r.finished && !r.failed) << r.errorText;
        return QString::fromStdString(out->OutputFile);
    }

    // The frame at 0.5 s as RGB24, decoded by the ffmpeg tool.
    static QByteArray Frame(const QString &file)
    {
        QProcess p;
        p.start("ffmpeg",
                { "-nostdin",
                  "-loglevel",
                  "error",
                  "-ss",
                  "0.5",
                  "-i",
                  file,
                  "-frames:v",
                  "1",
                  "-f",
                  "rawvideo",
                  "-pix_fmt",
                  "rgb24",
                  "-" });
        p.waitForFinished(60000);
        return p.readAllStandardOutput();
    }

    enum class Colour { Red, Blue, Black, Other };
    static Colour At(const QByteArray &rgb, int x, int y)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(rgb.constData()) + (y * kW + x) * 3;
        const int r = p[0], g = p[1], b = p[2];
        if (r > 180 && g < 80 && b < 80)
            return Colour::Red;
        if (b > 180 && r < 80 && g < 80)
            return Colour::Blue;
        if (r < 40 && g < 40 && b < 40)
            return Colour::Black;
        return Colour::Other;
    }

    // Counts the pixels of rows [top, bottom) that are not of the colour.
    static int Others(const QByteArray &rgb, int top, int bottom, Colour c)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < kW; ++x)
                n += At(rgb, x, y) != c;
        return n;
    }

    void ExpectSize(const QString &file)
    {
        const QJsonObject v = fixtures::FirstStream(fixtures::Probe(file), "video");
        EXPECT_EQ(v.value("width").toInt(), kW);
        EXPECT_EQ(v.value("height").toInt(), kH);
    }

    QTemporaryDir m_dir;
    QString m_out, m_source;
    TOutputOptions m_lastOptions;
    QStringList m_lastCommand; // the engine's own account of the plan it runs
};

} // namespace

// The red rectangle is 160 x 60 (8:3): fitted into 320 x 240 it is 320 x 120 with 60-pixel bars
// above and below, and nothing of the blue around it shows.
TEST_F(CropConvert, OutputShowsExactlyTheKeptRectangle)
{
    TTree t = Task();
    t.CropOn = true;
    t.CropLeft = kRedLeft;
    t.CropRight = kRedRight;
    t.CropTop = kRedTop;
    t.CropBottom = kRedBottom;
    QStringList notes;
    const QString out = Convert(t, &notes);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_TRUE(notes.isEmpty()) << notes.join('\n').toStdString();
    ExpectCrop(m_lastOptions, 90, 90, 80, 80);
    EXPECT_EQ(m_lastOptions.FrameSizeText, "320x120");
    EXPECT_EQ(m_lastOptions.PadTop, 60);
    EXPECT_EQ(m_lastOptions.PadBottom, 60);
    ExpectSize(out);

    const QByteArray rgb = Frame(out);
    ASSERT_EQ(rgb.size(), kW * kH * 3);
    // Bars (a pixel's margin for the encoder's chroma at the border).
    EXPECT_EQ(Others(rgb, 0, 58, Colour::Black), 0);
    EXPECT_EQ(Others(rgb, 182, kH, Colour::Black), 0);
    // The picture: red from edge to edge.
    EXPECT_EQ(Others(rgb, 62, 178, Colour::Red), 0);
    EXPECT_EQ(At(rgb, 0, 120), Colour::Red);
    EXPECT_EQ(At(rgb, kW - 1, 120), Colour::Red);
}

// Odd edges one pixel outside the red rectangle on every side: made even inward, they keep the
// red alone (rounding outward would bring blue in at the sides), and the log says so.
TEST_F(CropConvert, OddEdgesAreMadeEvenInward)
{
    TTree t = Task();
    t.CropOn = true;
    t.CropLeft = kRedLeft - 1;
    t.CropRight = kRedRight + 1;
    t.CropTop = kRedTop - 1;
    t.CropBottom = kRedBottom + 1;
    QStringList notes;
    const QString out = Convert(t, &notes);
    ASSERT_FALSE(out.isEmpty());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.front(),
              "box.mkv: crop 79,89,241,151 (162 X 62) becomes 80,90,240,150 (160 X 60), made even "
              "inward for the encoder");
    ExpectCrop(m_lastOptions, 90, 90, 80, 80);
    ExpectSize(out);
    const QByteArray rgb = Frame(out);
    ASSERT_EQ(rgb.size(), kW * kH * 3);
    EXPECT_EQ(Others(rgb, 62, 178, Colour::Red), 0);
    for (int x : { 0, 1, 2, kW - 3, kW - 2, kW - 1 })
        EXPECT_EQ(At(rgb, x, 120), Colour::Red) << x;
}

// Unchecking the "Crop" node (CropOn off) converts the whole picture again; so does a rectangle
// that keeps nothing, which never reaches the engine as crop options.
TEST_F(CropConvert, WithoutACropTheWholePictureIsConverted)
{
    struct Case
    {
        const char *what;
        bool cropOn;
        int left, right, top, bottom;
        int notes;
    };
    const Case cases[] = {
        { "crop switched off", false, kRedLeft, kRedRight, kRedTop, kRedBottom, 0 },
        { "nothing kept", true, 100, 100, kRedTop, kRedBottom, 1 },
    };
    for (const Case &c : cases) {
        TTree t = Task();
        t.CropOn = c.cropOn;
        t.CropLeft = c.left;
        t.CropRight = c.right;
        t.CropTop = c.top;
        t.CropBottom = c.bottom;
        QStringList notes;
        const QString out = Convert(t, &notes);
        ASSERT_FALSE(out.isEmpty()) << c.what;
        EXPECT_EQ(notes.size(), c.notes) << c.what;
        EXPECT_EQ(m_lastOptions.ExtraOptions, "") << c.what;
        ExpectSize(out);
        const QByteArray rgb = Frame(out);
        ASSERT_EQ(rgb.size(), kW * kH * 3) << c.what;
        EXPECT_EQ(At(rgb, 10, 10), Colour::Blue) << c.what;
        EXPECT_EQ(At(rgb, 160, 120), Colour::Red) << c.what;
        EXPECT_EQ(At(rgb, 160, 60), Colour::Blue) << c.what;
    }
}

// A source of odd size (321 x 241) cropped to 1,1,320,240: the edges are made even once, by the
// engine's own rule, so the note names the size the engine keeps (318 x 238) and the engine's
// plan cuts exactly that (before, the engine rounded the far margins once more: 317 x 237).
TEST_F(CropConvert, OddSourceKeepsWhatTheNoteSays)
{
    const QString odd = m_dir.filePath("odd.mkv");
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "testsrc=size=321x241:rate=25:duration=0.4", "-pix_fmt",
                       "yuv444p", "-c:v", "ffv1", odd });
    TTree t = Task();
    t.SourcePath = t.NameSource = odd;
    t.NameText = "odd.mkv";
    t.Duration = 400'000;
    t.SourceWidth = 321;
    t.SourceHeight = 241;
    t.CropOn = true;
    t.CropLeft = 1;
    t.CropTop = 1;
    t.CropRight = 320;
    t.CropBottom = 240;
    QStringList notes;
    const QString out = Convert(t, &notes);
    ASSERT_FALSE(out.isEmpty());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.front(),
              "odd.mkv: crop 1,1,320,240 (319 X 239) becomes 2,2,320,240 (318 X 238), made even "
              "inward for the encoder");
    ExpectCrop(m_lastOptions, 2, 1, 2, 1);
    const QString filters = m_lastCommand.join(' ');
    EXPECT_TRUE(filters.contains("crop=w=iw-3:h=ih-3:x=2:y=2")) << filters.toStdString();
    ExpectSize(out);
}
