// The window and trelvane-cli take one road from a task to the engine: the same task (a clip,
// a crop and an effect) and the same merged group with an effect are converted through the
// wired main window and through trelvane-cli with the equivalent options, and the pictures of
// the two outputs, decoded by the ffmpeg tool, are compared.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "edit/effectrules.h"
#include "edit/ui/mergedialog.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "support/run_support.h"
#include "tasks/tasklist.h"

#include <QAbstractButton>
#include <QDir>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

QAbstractButton *Button(QWidget &w, const char *name)
{
    return w.findChild<QAbstractButton *>(QLatin1String(name));
}

// The mean difference of two RGB24 pictures of one size, per colour value (0..255).
double MeanDifference(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 255;
    qint64 sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return double(sum) / double(a.size());
}

// The mean of one channel (0 red, 1 green, 2 blue) in the middle third of a width x height
// RGB24 picture (away from the bars a fitted picture may have).
double ChannelMean(const QByteArray &rgb, int width, int height, int channel)
{
    qint64 sum = 0, n = 0;
    for (int y = height / 3; y < height * 2 / 3; ++y)
        for (int x = width / 3; x < width * 2 / 3; ++x, ++n)
            sum += uint8_t(rgb[(qsizetype(y) * width + x) * 3 + channel]);
    return n && rgb.size() == qsizetype(width) * height * 3 ? double(sum) / double(n) : 0;
}

} // namespace

class SameRoadProgramTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_windowOut, m_cliOut, m_pattern, m_blue;

    void RunAndFinish(TForm1 &w, ProgramParts &parts)
    {
        w.taskList().Refresh();
        QAbstractButton *run = Button(w, "YCLButton_RUN");
        QVERIFY(run);
        QTRY_VERIFY(run->isEnabled());
        fixtures::FinishWhenDone(parts.convertDialog());
        run->click();
    }

    static QString OnlyFile(const QString &dir)
    {
        const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
        return files.size() == 1 ? dir + '/' + files.front() : QString();
    }

    // The effect as the effect dialog leaves it in a record: Red at its top.
    static bool RedEffect(TTree &t)
    {
        effects::EffectValues values;
        QString why;
        return effectrules::ParseEffectList("red=255", values, &why)
            && effectrules::SetTaskEffects(t, values, nullptr, &why);
    }

    int Cli(const QStringList &args, QString *err)
    {
        QStringList all { "--home", m_data->path(), "-o", m_cliOut };
        all += args;
        return fixtures::Run(fixtures::ProgramDir() + "/trelvane-cli", all, nullptr, err, 240000);
    }

    // The two outputs show the same pictures at these times: same size, same duration, the
    // decoded frames alike (both are encoded by one encoder from the same decoded frames).
    void CompareOutputs(const QString &window, const QString &cli, const QList<double> &times)
    {
        const QJsonObject a = fixtures::Probe(window), b = fixtures::Probe(cli);
        QCOMPARE(fixtures::StreamCount(a, "video"), fixtures::StreamCount(b, "video"));
        QCOMPARE(fixtures::StreamCount(a, "audio"), fixtures::StreamCount(b, "audio"));
        QVERIFY2(std::abs(fixtures::DurationSeconds(a) - fixtures::DurationSeconds(b)) < 0.1,
                 qPrintable(QString("%1 s and %2 s")
                                .arg(fixtures::DurationSeconds(a))
                                .arg(fixtures::DurationSeconds(b))));
        for (double t : times) {
            int wa = 0, ha = 0, wb = 0, hb = 0;
            const QByteArray fa = fixtures::DecodeFrameRgb24(window, t, &wa, &ha);
            const QByteArray fb = fixtures::DecodeFrameRgb24(cli, t, &wb, &hb);
            QVERIFY2(!fa.isEmpty() && !fb.isEmpty(), qPrintable(QString("frame at %1 s").arg(t)));
            QCOMPARE(QSize(wa, ha), QSize(wb, hb));
            const double diff = MeanDifference(fa, fb);
            QVERIFY2(diff < 3,
                     qPrintable(QString("at %1 s the frames differ by %2").arg(t).arg(diff)));
            // Both painted the effect: the red channel is at its top.
            QVERIFY2(ChannelMean(fa, wa, ha, 0) > 240, qPrintable(QString("red at %1 s").arg(t)));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        // A moving pattern with a frame counter: a clip that starts elsewhere shows other
        // pictures.
        m_pattern = m_media.filePath("pattern.mkv");
        fixtures::Ffmpeg({ "-f",
                           "lavfi",
                           "-i",
                           "testsrc2=s=320x240:r=25:d=3",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=440:sample_rate=44100:duration=3",
                           "-pix_fmt",
                           "yuv444p",
                           "-c:v",
                           "ffv1",
                           "-c:a",
                           "pcm_s16le",
                           m_pattern });
        m_blue = m_media.filePath("blue.mkv");
        fixtures::Ffmpeg({ "-f",
                           "lavfi",
                           "-i",
                           "color=c=blue:s=320x240:r=25:d=1",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=660:sample_rate=44100:duration=1",
                           "-pix_fmt",
                           "yuv444p",
                           "-c:v",
                           "ffv1",
                           "-c:a",
                           "pcm_s16le",
                           m_blue });
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        m_windowOut = m_data->filePath("window");
        m_cliOut = m_data->filePath("cli");
        fixtures::StartProgramData(m_data->path(), m_windowOut);
        QDir().mkpath(m_cliOut);
    }

    void cleanup()
    {
        fixtures::EndProgramData();
    }

    // Seconds 1..2 of the pattern, its rectangle 40,20..200,180, Red at its top.
    void clipCropAndEffectTakeTheSameRoad()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_pattern });
        TaskList &list = w.taskList();
        QCOMPARE(int(list.TopLevelTasks().size()), 1);
        TTree &t = list.TopLevelTasks().front()->rec;
        t.ClipOn = true;
        t.ClipStart = 1000000;
        t.ClipEnd = 2000000;
        t.CropOn = true;
        t.CropLeft = 40;
        t.CropTop = 20;
        t.CropRight = 200;
        t.CropBottom = 180;
        QVERIFY(RedEffect(t));
        RunAndFinish(w, parts);
        QCOMPARE(t.StateText, QStringLiteral("Done"));
        QVERIFY(!QFile::exists(m_data->filePath("messages.txt")));
        const QString window = OnlyFile(m_windowOut);
        QVERIFY(!window.isEmpty());

        QString err;
        QCOMPARE(Cli({ "--clip",
                       "0:0:1,0:0:2",
                       "--crop",
                       "40,20,200,180",
                       "--effect",
                       "red=255",
                       m_pattern },
                     &err),
                 0);
        const QString cli = OnlyFile(m_cliOut);
        QVERIFY2(!cli.isEmpty(), qPrintable(err));
        QCOMPARE(QFileInfo(cli).fileName(), QFileInfo(window).fileName());
        CompareOutputs(window, cli, { 0.2, 0.5, 0.8 });
        // One second of the source, not the whole of it.
        const double seconds = fixtures::DurationSeconds(fixtures::Probe(cli));
        QVERIFY2(seconds > 0.8 && seconds < 1.3, qPrintable(QString::number(seconds)));
    }

    // The pattern then blue, merged, with Red at its top on the group.
    void mergedGroupWithAnEffectTakesTheSameRoad()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ m_pattern, m_blue });
        TaskList &list = w.taskList();
        list.Refresh();
        QTRY_VERIFY(Button(w, "button_merge")->isEnabled());
        TForm_Merge *dialog = parts.mergeDialog();
        QVERIFY(dialog);
        bool acted = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (acted || !dialog->isVisible())
                return;
            acted = true;
            dialog->ListBox1->selectAll();
            dialog->button_merge->click();
            dialog->Button_OK->click();
        });
        poll.start();
        Button(w, "button_merge")->click();
        QVERIFY(acted);
        QCOMPARE(int(list.TopLevelTasks().size()), 1);
        TTree &group = list.TopLevelTasks().front()->rec;
        QVERIFY(group.Merged);
        QVERIFY(RedEffect(group));
        RunAndFinish(w, parts);
        QCOMPARE(group.StateText, QStringLiteral("Done"));
        QVERIFY(!QFile::exists(m_data->filePath("messages.txt")));
        const QString window = OnlyFile(m_windowOut);
        QVERIFY(!window.isEmpty());

        QString err;
        QCOMPARE(Cli({ "--merge", group.NameText, "--effect", "red=255", m_pattern, m_blue }, &err),
                 0);
        const QString cli = OnlyFile(m_cliOut);
        QVERIFY2(!cli.isEmpty(), qPrintable(err));
        QCOMPARE(QFileInfo(cli).fileName(), QFileInfo(window).fileName());
        CompareOutputs(window, cli, { 0.5, 1.5, 2.5, 3.5 });
        // Both members are there, in order: blue painted red at its top is magenta.
        int width = 0, height = 0;
        const QByteArray last = fixtures::DecodeFrameRgb24(cli, 3.5, &width, &height);
        QVERIFY2(ChannelMean(last, width, height, 2) > 200
                     && ChannelMean(last, width, height, 1) < 60,
                 "magenta last");
        const double seconds = fixtures::DurationSeconds(fixtures::Probe(cli));
        QVERIFY2(seconds > 3.8 && seconds < 4.3, qPrintable(QString::number(seconds)));
    }
};

QTEST_MAIN(SameRoadProgramTest)
#include "same_road_program_qtest.moc"
