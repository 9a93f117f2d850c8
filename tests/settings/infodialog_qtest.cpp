// The information dialog, the about box and the Help menu, on real files made at test time
// and the real engine probe.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "settings/buildinfo.h"
#include "settings/engine_host.h"
#include "settings/mediainfo.h"
#include "settings/paths.h"
#include "settings/ui/aboutdialog.h"
#include "settings/ui/infodialog.h"
#include "support/media_fixtures.h"
#include "trelvane/engine.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <QtTest>

// Runs fn once the dialog is up (its exec has started); the dialog handles pending events
// before it shows, so a plain zero timer could come too early.
void WhenShown(QDialog *dialog, std::function<void()> fn)
{
    // The timer is a child of the dialog, so it is destroyed with the dialog even if the dialog
    // never shows; it polls every 10 ms until the dialog is visible.
    auto *poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, fn] {
        // exec handles pending events before the dialog appears, so the first ticks can come
        // before it is visible; those ticks just return and the timer keeps running.
        if (!dialog->isVisible())
            return;
        // Stopping before calling fn makes fn run only once, even when fn itself spins the event
        // loop or ends exec with accept or reject.
        poll->stop();
        // deleteLater, not delete, because this code runs inside the timer's own timeout signal.
        poll->deleteLater();
        fn();
    });
    poll->start(10);
}

// Tests that share one temporary folder, one probe and four clips, all made once in initTestCase
// and reused by every test that fills the dialog.
class InfoDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The probe comes from the engine loaded in initTestCase and is passed to every dialog;
    // dialogShowsAndOpensTheFolder checks that closing a dialog leaves it closed.
    std::unique_ptr<trelvane::TAVProbe> m_probe;
    // Paths of the clips made in initTestCase, used by the dialog tests below.
    QString m_ntsc, m_pal, m_tone, m_silentVideo;

    // The fields for a file, as the dialog fills them (the dialog is not shown).
    mediainfo::Fields Fill(const QString &file, bool *loaded = nullptr)
    {
        QStringList opened;
        TForm_info dialog(m_probe.get(), [&](const QString &f) { opened << f; });
        // ShowFile runs the dialog's exec, so without this accept the call would block; the fields
        // are still readable after the dialog closes.
        WhenShown(&dialog, [&] { dialog.accept(); });
        // ShowFile returns false when the file does not load, and in that case the dialog is never
        // shown (see unreadableFilesShowNothing).
        const bool ok = dialog.ShowFile(file);
        if (loaded)
            *loaded = ok;
        return dialog.fields();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // This is set before the engine is loaded, and the Help manual opened in
        // aboutBoxAndHelpMenu is also taken from this program folder.
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        // On failure the engine host's last error becomes the test message.
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
        m_probe = EngineHost::Get()->CreateProbe();
        // The fourth argument sets the channel count (2 here, 1 for PAL, 0 for the mute clip, as
        // the field checks below expect), and 30000.0 / 1001 gives the 29.97 fps frame rate that
        // videoFileFillsEveryField reads back.
        m_ntsc = fixtures::MakeClip(m_dir.path(), "ntsc.mp4", "320x240", 1.0, 2, 30000.0 / 1001);
        m_pal = fixtures::MakeClip(m_dir.path(), "pal.mkv", "176x144", 1.0, 1, 25, 22050);
        m_silentVideo = fixtures::MakeClip(m_dir.path(), "mute.avi", "160x120", 1.0, 0);
        m_tone = m_dir.filePath("tone.mp3");
        // ffmpeg's lavfi sine source makes a 2 s stereo tone at 44100 Hz and 128k, which are the
        // values otherFiles expects for the audio-only case.
        fixtures::Ffmpeg({ "-f",
                           "lavfi",
                           "-i",
                           "sine=duration=2:sample_rate=44100",
                           "-ac",
                           "2",
                           "-b:a",
                           "128k",
                           m_tone });
    }

    void labelledValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QChar>("terminator");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("value");
        // Text in the engine's labelled-line form with \r\n line ends; the rows below read values
        // out of it.
        const QString info = "File Name: /a/b c.mp4\r\nDuration: 00:01:02.500\r\n"
                             "Bit Rate: 1500 kb/s\r\nStream #0: Video: h264, yuv420p\r\n";
        // The value runs from just after the label up to the terminator: "Duration: " then
        // "00:01:02.500" then '\r'.
        QTest::newRow("to the line end")
            << info << "Duration: " << QChar('\r') << 51 << "00:01:02.500";
        // The label is found inside the Stream line, and reading stops at the first comma, so the
        // value is "h264".
        QTest::newRow("to the comma") << info << "Video: " << QChar(',') << 51 << "h264";
        // A label that does not occur gives an empty string, not an error.
        QTest::newRow("missing label") << info << "Audio: " << QChar(',') << 51 << "";
        // With no '\r' in the text, the limit of 4 cuts the value to "0123".
        QTest::newRow("no terminator within the limit")
            << QString("Duration: 0123456789") << "Duration: " << QChar('\r') << 4 << "0123";
        // No terminator and a limit longer than the rest of the text: the value runs to the end.
        QTest::newRow("value runs to the end")
            << QString("Bit Rate: 77") << "Bit Rate: " << QChar('\r') << 51 << "77";
    }
    void labelledValues()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(QChar, terminator);
        QFETCH(int, limit);
        QFETCH(QString, value);
        QCOMPARE(mediainfo::LabelledValue(text, label, terminator, limit), value);
    }

    void numbersAndTimes()
    {
        // 30000/1001 = 29.97002 shows as "29.97", and 24000/1001 = 23.976 rounds to "23.98". Whole
        // rates drop the decimals ("25"), 15/2 shows as "7.5", and 0/0 gives an empty string.
        QCOMPARE(mediainfo::FrameRateText(30000, 1001), QString("29.97"));
        QCOMPARE(mediainfo::FrameRateText(25, 1), QString("25"));
        QCOMPARE(mediainfo::FrameRateText(24000, 1001), QString("23.98"));
        QCOMPARE(mediainfo::FrameRateText(15, 2), QString("7.5"));
        QCOMPARE(mediainfo::FrameRateText(0, 0), QString());
        // The format is date, comma, time with zero padding; an invalid QDateTime gives an empty
        // string.
        QCOMPARE(mediainfo::CreationTimeText(QDateTime(QDate(2010, 3, 4), QTime(9, 5, 7))),
                 QString("2010-03-04,09:05:07"));
        QCOMPARE(mediainfo::CreationTimeText(QDateTime()), QString());
    }

    // Video with sound, 29.97 fps: every field filled, read as ffprobe sees the file.
    void videoFileFillsEveryField()
    {
        bool loaded = false;
        const mediainfo::Fields f = Fill(m_ntsc, &loaded);
        QVERIFY(loaded);
        // ffprobe's own reading of the same file is the reference for the bit rate.
        const QJsonObject probe = fixtures::Probe(m_ntsc);
        QCOMPARE(f.fileName, QString("ntsc.mp4"));
        QCOMPARE(f.folder, m_dir.path() + "/");
        // Only the whole-second part of the duration is fixed; the fraction is not checked.
        QVERIFY2(f.duration.startsWith("00:00:01."), qPrintable(f.duration));
        // ffprobe gives the rate in bits per second as a string; integer division truncates it, so
        // 1523456 becomes "1523 kbps".
        const int kbps = probe["format"].toObject()["bit_rate"].toString().toInt() / 1000;
        QCOMPARE(f.bitRate, QString("%1 kbps").arg(kbps));
        QVERIFY2(f.fileSize.endsWith(" KB"), qPrintable(f.fileSize));
        QCOMPARE(f.videoCodec, QString("h264"));
        QCOMPARE(f.pictureSize, QString("320 X 240 pixels"));
        QCOMPARE(f.frameRate, QString("29.97 fps"));
        QCOMPARE(f.audioCodec, QString("aac"));
        QCOMPARE(f.sampleRate, QString("44100 Hz"));
        QCOMPARE(f.channels, QString("2"));
        // The audio bit rate must be a positive kbps value, not one starting with "-".
        QVERIFY2(f.audioBitRate.endsWith(" kbps") && !f.audioBitRate.startsWith("-"),
                 qPrintable(f.audioBitRate));
        // Made a moment ago: the creation time is now, to the minute.
        const QDateTime created
            = QDateTime::fromString(f.created, QStringLiteral("yyyy-MM-dd,HH:mm:ss"));
        QVERIFY2(created.isValid(), qPrintable(f.created));
        // The parsed creation time must be within 600 seconds of the current local time.
        QVERIFY(qAbs(created.secsTo(QDateTime::currentDateTime())) < 600);
    }

    void otherFiles()
    {
        // Mono 22050 Hz audio at 25 fps checks that the fields follow the file and are not fixed
        // values.
        const mediainfo::Fields pal = Fill(m_pal);
        QCOMPARE(pal.frameRate, QString("25 fps"));
        QCOMPARE(pal.pictureSize, QString("176 X 144 pixels"));
        QCOMPARE(pal.sampleRate, QString("22050 Hz"));
        QCOMPARE(pal.channels, QString("1"));

        // Audio only: the picture fields are empty, the sound fields filled.
        const mediainfo::Fields tone = Fill(m_tone);
        QCOMPARE(tone.videoCodec, QString());
        QCOMPARE(tone.pictureSize, QString());
        QCOMPARE(tone.frameRate, QString());
        QCOMPARE(tone.audioCodec, QString("mp3"));
        QCOMPARE(tone.audioBitRate, QString("128 kbps"));
        QCOMPARE(tone.sampleRate, QString("44100 Hz"));
        QCOMPARE(tone.channels, QString("2"));

        // Video without sound: the sound fields are empty.
        const mediainfo::Fields mute = Fill(m_silentVideo);
        QCOMPARE(mute.pictureSize, QString("160 X 120 pixels"));
        QCOMPARE(mute.audioCodec, QString());
        QCOMPARE(mute.audioBitRate, QString());
        QCOMPARE(mute.sampleRate, QString());
        QCOMPARE(mute.channels, QString());
    }

    // A file that does not load: the dialog never shows, and says nothing.
    // A phone's clip stored landscape and turned by its display matrix: the size shown is the
    // upright one, with the turn named.
    void turnedClipsShowTheirShownSize()
    {
        const struct
        {
            int rotation;
            bool mirrored;
            const char *size;
        } cases[] = { { 90, false, "180 X 320 pixels, turned 90\u00B0 clockwise" },
                      { 180, false, "320 X 180 pixels, turned 180\u00B0 clockwise" },
                      { 270, true, "180 X 320 pixels, turned 270\u00B0 clockwise and mirrored" },
                      { 0, true, "320 X 180 pixels, mirrored" } };
        for (const auto &c : cases) {
            // Each rotation and mirror pair gets its own file name, so every case probes a clip
            // made for it.
            const QString file = fixtures::MakeOrientedClip(
                m_dir.path(), QString("turned_%1_%2.mp4").arg(c.rotation).arg(c.mirrored),
                c.rotation, c.mirrored, "320x180", 0.3);
            // The stored frame is 320x180; a 90 or 270 degree turn swaps the sides to 180 X 320,
            // 180 keeps them, and mirroring is named after the turn or alone.
            QCOMPARE(Fill(file).pictureSize, QString::fromUtf8(c.size));
        }
    }

    void unreadableFilesShowNothing()
    {
        QFile junk(m_dir.filePath("junk.mp4"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a media file at all");
        junk.close();
        // Three inputs that cannot load: an empty path, a file that is not there, and a file
        // holding plain text.
        for (const QString &file : { QString(), m_dir.filePath("none.mp4"), junk.fileName() }) {
            TForm_info dialog(m_probe.get(), {});
            bool shown = false;
            // If the dialog ever showed, this records it and rejects so exec returns instead of
            // blocking.
            WhenShown(&dialog, [&] {
                shown = true;
                dialog.reject();
            });
            QVERIFY(!dialog.ShowFile(file));
            QVERIFY2(!shown, qPrintable(file));
            // Edit1 is the file name field, and it stays empty when nothing loads.
            QCOMPARE(dialog.field("Edit1"), QString());
        }
    }

    // The fields, "Open" and the probe closed when the dialog closes.
    void dialogShowsAndOpensTheFolder()
    {
        QStringList opened;
        TForm_info dialog(m_probe.get(), [&](const QString &f) { opened << f; });
        QCOMPARE(dialog.windowTitle(), QString("Information"));
        WhenShown(&dialog, [&] {
            QCOMPARE(dialog.field("edit8"), QString("176 X 144 pixels"));
            QCOMPARE(dialog.field("Edit1"), QString("pal.mkv"));
            // bsSkinButton1 is the Open button; clicking it sends the file's folder, with a
            // trailing "/", to the callback.
            dialog.findChild<QPushButton *>("bsSkinButton1")->click();
            dialog.findChild<QPushButton *>("Button_OK")->click();
        });
        QVERIFY(dialog.ShowFile(m_pal));
        QCOMPARE(opened, QStringList({ m_dir.path() + "/" }));
        // Closing the dialog closes the probe it was given.
        QVERIFY(!m_probe->IsOpen());
    }

    void aboutBoxAndHelpMenu()
    {
        QList<QUrl> urls;
        TForm_About about([&](const QUrl &u) { urls << u; });
        QCOMPARE(about.windowTitle(), QString("About"));
        QCOMPARE(about.ver()->text(), buildinfo::Version());
        QVERIFY(!buildinfo::Version().isEmpty());
        // The mail label's colour changes from (115,137,202) to (185,207,252) while the pointer is
        // over it and returns on leave; enter and leave are sent directly because the test moves
        // no real pointer.
        QCOMPARE(about.mailLabel()->textColor(), QColor(115, 137, 202));
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(about.mailLabel(), &enter);
        QCOMPARE(about.mailLabel()->textColor(), QColor(185, 207, 252));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(about.mailLabel(), &leave);
        QCOMPARE(about.mailLabel()->textColor(), QColor(115, 137, 202));
        QVERIFY(about.mailLabel()->font().underline());
        about.show();
        QTest::mouseClick(about.mailLabel(), Qt::LeftButton);
        QTest::mouseClick(about.webLabel(), Qt::LeftButton);
        // Each click reports one URL through the callback: the mail link first, then the web page.
        QCOMPARE(urls.size(), 2);
        QCOMPARE(urls[0].scheme(), QString("mailto"));
        QCOMPARE(urls[0].path(), buildinfo::SupportEmail());
        QCOMPARE(urls[1].scheme(), QString("https"));

        // The wired window: Help opens the manual of the program folder; the other items open
        // the addresses; File > Information is enabled by a selected task and shows it.
        QTemporaryDir data;
        // The window's data goes to a temporary folder; it is reset at the end so later tests do
        // not use it.
        Paths::SetDataDirForTesting(data.path());
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        QList<QUrl> opened;
        // The opener is replaced after ProgramParts is built, so the menu items report their URLs
        // here instead of opening them.
        parts.openUrl = [&](const QUrl &u) { opened << u; };
        for (const char *name : { "Help2", "HomePage1", "ProductPage1", "Email1", "About1" })
            QVERIFY2(w.action(QLatin1String(name))->isEnabled(), name);
        w.action("Help2")->trigger();
        w.action("HomePage1")->trigger();
        w.action("ProductPage1")->trigger();
        w.action("Email1")->trigger();
        // Four triggers give four URLs. About1 is only checked for being enabled and is not
        // triggered.
        QCOMPARE(opened.size(), 4);
        QVERIFY(opened[0].isLocalFile());
        const QString manual = opened[0].toLocalFile();
        QCOMPARE(QFileInfo(manual).fileName(), QString("index.html"));
        QFile html(manual);
        QVERIFY(html.open(QIODevice::ReadOnly));
        const QByteArray text = html.readAll();
        // The manual must hold an anchor for each topic listed here.
        for (const char *topic : { "id=\"tasks\"",
                                   "id=\"profiles\"",
                                   "id=\"clip\"",
                                   "id=\"crop\"",
                                   "id=\"effects\"",
                                   "id=\"merge\"",
                                   "id=\"player\"",
                                   "id=\"preferences\"",
                                   "id=\"cli\"",
                                   "id=\"files\"" })
            QVERIFY2(text.contains(topic), topic);
        QCOMPARE(opened[1], QUrl(buildinfo::HomePage()));
        QCOMPARE(opened[2], QUrl(buildinfo::ProductPage()));
        QCOMPARE(opened[3], QUrl("mailto:" + buildinfo::SupportEmail()));

        // With no task in the list, File > Information is disabled.
        QVERIFY(!w.action("Information1")->isEnabled());
        w.AddFileList({ m_pal });
        // QTRY_VERIFY keeps processing events until the action turns on after the file is added,
        // or the wait times out.
        QTRY_VERIFY(w.action("Information1")->isEnabled());
        QString shownName;
        // The hook must be in place before the trigger, because the trigger blocks in the dialog's
        // exec.
        WhenShown(parts.infoDialog(), [&] {
            shownName = parts.infoDialog()->field("Edit1");
            parts.infoDialog()->reject();
        });
        w.action("Information1")->trigger();
        QCOMPARE(shownName, QString("pal.mkv"));
        Paths::SetDataDirForTesting({});
    }
};

// QTEST_MAIN creates the application object that the dialogs and the main window need.
QTEST_MAIN(InfoDialogTest)
#include "infodialog_qtest.moc"
