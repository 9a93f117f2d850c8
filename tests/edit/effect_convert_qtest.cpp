// Effects through a real run: a real task list, the batch run with its frame hook, the real
// engine and renderer. Sources and outputs are lossless RGB (PNG pictures), so the output's
// first picture, decoded by the ffmpeg tool, must equal the expected picture byte for byte:
// the rules written out pixel by pixel (tests/support/effects_reference.h) for the effects
// without random numbers, the renderer seeded as the run's for Noise and Old Film.
#include "convert/fake_desktop_actions.h"
#include "convert/ui/batch_run.h"
#include "convert/ui/convert_dialog.h"
#include "edit/effectrules.h"
#include "edit/effects/frame_effects.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/effects_reference.h"
#include "support/media_fixtures.h"
#include "support/run_support.h"
#include "tasks/ui/tasktreeview.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int kW = 96, kH = 64;
constexpr uint64_t kSeed = 2024;

TTree LosslessTask(const QString &path, qint32 id)
{
    TTree t;
    t.TaskId = id;
    t.SourcePath = path;
    t.NameText = QFileInfo(path).fileName();
    t.NameSource = path;
    t.Duration = 400'000;
    t.HasVideo = true;
    t.SourceWidth = kW;
    t.SourceHeight = kH;
    t.ProfileIndex = 0;
    t.ProfileText = "Lossless";
    t.StateText = "Ready";
    t.Extension = ".avi";
    t.Width = kW;
    t.Height = kH;
    t.AspectRatio = "Auto";
    t.Video_Bitrate = 1000000;
    t.Frame_Rate = 25;
    t.VideoEncoder = "png";
    t.Volume = -1;
    return t;
}

// The first picture of a file as RGB24, decoded by the ffmpeg tool.
trelvane::Bitmap FirstPicture(const QString &file)
{
    trelvane::Bitmap b;
    const QByteArray rgb = fixtures::DecodeFrameRgb24(file);
    if (rgb.size() != kW * kH * 3)
        return b;
    b.resize(kW, kH);
    std::copy(rgb.begin(), rgb.end(), b.pixels.begin());
    return b;
}

// The values of one effect, named as the task list names it, set here without the program's
// table of effects.
effects::EffectValues OneEffect(const QString &name, int value)
{
    using V = effects::EffectValues;
    const std::pair<const char *, int V::*> fields[] = {
        { "Brightness", &V::Brightness }, { "Mosaic", &V::Mosaic },   { "Contrast", &V::Contrast },
        { "Saturation", &V::Saturation }, { "Blur", &V::Blur },       { "Sharpen", &V::Sharpen },
        { "Emboss", &V::Emboss },         { "Noise", &V::Noise },     { "Old Film", &V::OldFilm },
        { "Red", &V::Red },               { "Green", &V::Green },     { "Blue", &V::Blue },
    };
    V v;
    for (const auto &[caption, field] : fields)
        if (name == QLatin1String(caption))
            v.*field = value;
    return v;
}

int Differences(const trelvane::Bitmap &a, const trelvane::Bitmap &b)
{
    if (a.pixels.size() != b.pixels.size())
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        n += a.pixels[i] != b.pixels[i];
    return n;
}

} // namespace

class EffectConvertTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    QString m_source;
    trelvane::Bitmap m_sourcePicture;

    std::unique_ptr<QTemporaryDir> m_data, m_out;
    std::unique_ptr<trelvane::TFFmpegVCL> m_engine;
    std::unique_ptr<trelvane::TAVProbe> m_probe;
    std::unique_ptr<QWidget> m_main;
    TTaskTree *m_tree = nullptr;
    RunFlags m_flags;
    std::unique_ptr<TForm_Convert> m_dialog;
    RecordingDesktopActions m_desktop;
    std::unique_ptr<BatchRun> m_run;
    std::unique_ptr<effects::FrameEffects> m_renderer;

    // A run of the checked tasks with a renderer seeded as `expected` will be.
    void Run(int oldFilmValue)
    {
        m_renderer = std::make_unique<effects::FrameEffects>(
            std::make_unique<effects::SeededRandom>(kSeed), 2);
        m_renderer->SetOldFilmClip(m_probe.get()); // the run opens "data/oldfilm.dat" in it
        m_renderer->RebuildOldFilmLines(oldFilmValue, kW);
        m_run->SetEffectRenderer([this](const TTree &t, trelvane::Bitmap &frame, int64_t) {
            return effectrules::ApplyFrameEffects(frame, t, *m_renderer);
        });
        fixtures::FinishWhenDone(m_dialog.get());
        m_run->YCLButton_RUNClick();
    }

    // The renderer's result for the values on the source's first picture, seeded as the run's
    // renderer: for the effects that draw random numbers.
    trelvane::Bitmap Rendered(const effects::EffectValues &v, bool wholeFrame, effects::Rect r)
    {
        auto clip = EngineHost::Get()->CreateProbe();
        clip->LoadFile(QFile::encodeName(Paths::OldFilm()).toStdString());
        effects::FrameEffects fx(std::make_unique<effects::SeededRandom>(kSeed), 1);
        fx.SetOldFilmClip(clip.get());
        fx.RebuildOldFilmLines(v.OldFilm, kW);
        trelvane::Bitmap b = m_sourcePicture;
        fx.ApplyFrameEffects(b, v, wholeFrame, r);
        return b;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_source = fixtures::MakeClip(m_media.path(),
                                      "source.avi",
                                      QString("%1x%2").arg(kW).arg(kH),
                                      0.4,
                                      0,
                                      25,
                                      44100,
                                      { "-c:v", "png", "-pix_fmt", "rgb24" });
        m_sourcePicture = FirstPicture(m_source);
        QVERIFY(!m_sourcePicture.empty());
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        m_out = std::make_unique<QTemporaryDir>();
        Paths::SetDataDirForTesting(m_data->path());
        m_engine = EngineHost::Get()->CreateConverter();
        m_probe = EngineHost::Get()->CreateProbe();
        m_main = std::make_unique<QWidget>();
        m_tree = new TTaskTree(m_main.get());
        m_main->show();
        m_flags = RunFlags {};
        m_dialog = std::make_unique<TForm_Convert>(&m_flags, m_main.get());
        m_dialog->SetMainWindow(m_main.get());
        m_dialog->SetEngine(m_engine.get());
        m_run = std::make_unique<BatchRun>(
            *m_tree, *m_engine, *m_probe, *m_dialog, m_flags, m_desktop);
        m_run->SetOutputDirSource([this] { return m_out->path(); });
    }

    void cleanup()
    {
        m_run.reset();
        m_renderer.reset();
        m_dialog.reset();
        m_main.reset();
        m_engine.reset();
        m_probe.reset();
        Paths::SetDataDirForTesting({});
    }

    void eachEffectConvertsAsTheRendererPaints_data()
    {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("wholeFrame");
        const struct
        {
            const char *effect;
            int value;
        } rows[] = { { "Brightness", 60 }, { "Contrast", -200 }, { "Saturation", 150 },
                     { "Mosaic", 5 },      { "Blur", 2 },        { "Sharpen", 2 },
                     { "Emboss", 3 },      { "Noise", 80 },      { "Old Film", 20 },
                     { "Red", 100 },       { "Green", -100 },    { "Blue", 50 } };
        for (const auto &r : rows)
            QTest::addRow("%s", r.effect) << QString(r.effect) << r.value << true;
        QTest::addRow("Old Film and Noise in a region") << QString("Old Film") << 30 << false;
    }

    void eachEffectConvertsAsTheRendererPaints()
    {
        QFETCH(QString, effect);
        QFETCH(int, value);
        QFETCH(bool, wholeFrame);
        TaskNode *task = m_tree->AppendTask(LosslessTask(m_source, m_tree->TakeNextTaskNumber()));
        TTree &t = task->rec;
        t.*(effectrules::FindEffect(effect)->field) = value;
        t.EffectOn = true;
        t.EffectWholeFrame = wholeFrame;
        if (!wholeFrame) {
            t.Noise = 50;
            t.EffectLeft = 20, t.EffectTop = 10, t.EffectRight = 70, t.EffectBottom = 41;
        }
        Run(t.OldFilm);
        QCOMPARE(t.StateText, QString("Done"));
        const QString output = m_out->filePath("source_(new).avi");
        const QJsonObject v = fixtures::FirstStream(fixtures::Probe(output), "video");
        QCOMPARE(v.value("codec_name").toString(), QString("png"));
        const trelvane::Bitmap got = FirstPicture(output);
        effects::EffectValues values = OneEffect(effect, value);
        if (!wholeFrame)
            values.Noise = 50;
        const trelvane::Bitmap want = values.Noise || values.OldFilm
            ? Rendered(values, wholeFrame, { 20, 10, 70, 41 })
            : reference::ReferencePipeline(m_sourcePicture, values);
        QVERIFY(Differences(want, m_sourcePicture) > 0); // the effect shows
        QCOMPARE(Differences(got, want), 0);
        if (!wholeFrame) {
            // Outside the region the picture is the source's, byte for byte.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (x < 20 || x >= 70 || y < 10 || y >= 41)
                        QVERIFY(std::equal(got.row(y) + 3 * x,
                                           got.row(y) + 3 * x + 3,
                                           m_sourcePicture.row(y) + 3 * x));
        }
    }

    // The Old Film overlay cannot be read (here: the renderer's clip reader is not open): the
    // frames get the rest of the effect, and the task's notes say once that the overlay is
    // missing, from which point on.
    void missingOverlayIsNotedForTheTask()
    {
        TaskNode *task = m_tree->AppendTask(LosslessTask(m_source, m_tree->TakeNextTaskNumber()));
        TTree &t = task->rec;
        t.OldFilm = 10;
        t.EffectOn = true;
        t.EffectWholeFrame = true;
        QStringList log;
        m_run->SetLog([&](const QString &line) { log << line; });
        auto closed = EngineHost::Get()->CreateProbe(); // never opened
        m_renderer = std::make_unique<effects::FrameEffects>(
            std::make_unique<effects::SeededRandom>(kSeed), 2);
        m_renderer->SetOldFilmClip(closed.get());
        m_renderer->RebuildOldFilmLines(t.OldFilm, kW);
        m_run->SetEffectRenderer([this](const TTree &task, trelvane::Bitmap &frame, int64_t) {
            return effectrules::ApplyFrameEffects(frame, task, *m_renderer);
        });
        auto *poll = new QTimer(m_dialog.get());
        connect(poll, &QTimer::timeout, this, [this, poll] {
            if (m_dialog->StateCaption() == "Finish") {
                poll->stop();
                poll->deleteLater();
                m_dialog->Button_SP->click();
            }
        });
        poll->start(50);
        m_run->YCLButton_RUNClick();
        QCOMPARE(t.StateText, QString("Done"));
        const QStringList notes = m_run->TaskNotes(0).filter("Old Film overlay");
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.front().contains("could not be read: frames from 00:00:00"),
                 qPrintable(notes.front()));
        QCOMPARE(log.filter("Old Film overlay").size(), 1);
        // The log names the file the run made as well.
        QCOMPARE(log.filter(m_out->filePath("source_(new).avi") + ": done").size(), 1);
        // The scratch lines and the grey are there all the same.
        QVERIFY(Differences(FirstPicture(m_out->filePath("source_(new).avi")), m_sourcePicture)
                > 0);
    }

    void tasksWithoutEffectsStayUntouched()
    {
        TaskNode *plain = m_tree->AppendTask(LosslessTask(m_source, m_tree->TakeNextTaskNumber()));
        plain->rec.Brightness = 200; // values, but the "Effect" node is unchecked
        Run(0);
        QCOMPARE(plain->rec.StateText, QString("Done"));
        QCOMPARE(Differences(FirstPicture(m_out->filePath("source_(new).avi")), m_sourcePicture),
                 0);
    }
};

QTEST_MAIN(EffectConvertTest)
#include "effect_convert_qtest.moc"
