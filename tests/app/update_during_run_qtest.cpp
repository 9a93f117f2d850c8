// An update check whose answer comes while a conversion run is going, in the wired program: the
// check waits until the run has ended (accepting the update ends the program), then asks,
// downloads and hands over to Upgrade as usual; the run's output is whole.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "convert/ui/batch_run.h"
#include "convert/ui/convert_dialog.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "tasks/tasklist.h"
#include "update/https_fixture.h"
#include "update/ui/update_check.h"
#include "update/ui/update_dialog.h"
#include "update/update_rules.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class UpdateDuringRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    HttpsServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
        QVERIFY2(m_server.Start(), qPrintable(m_server.error()));
        qputenv("TRELVANE_UPDATE_CA", m_server.caFile().toLocal8Bit());
        QVERIFY(m_server.Put("v46/Trelvane_", "new program"));
        QVERIFY(m_server.Put("up.txt", "4.6\nTrelvane 4.6 is ready.\n<download>\n"
                                           + m_server.url("v46/Trelvane_").toUtf8()
                                           + "\nTarget: \n<end>\n"));
    }

    void theRunFinishesFirst()
    {
        QTemporaryDir data;
        Paths::SetDataDirForTesting(data.path());
        const QString outDir = data.filePath("out");
        const QString prog = data.filePath("prog/");
        QDir().mkpath(outDir);
        QDir().mkpath(prog);
        IniFile setup(Paths::SetupIni());
        setup.WriteString("Setup", "OutputDir", outDir);
        setup.WriteString("Setup", "UpdateURL", m_server.url("up.txt"));
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(data.filePath("messages.txt")));
        const QString clip = fixtures::MakeClip(m_media.path(), "a.mp4", "320x180", 2.0);

        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        w.AddFileList({ clip });

        // The update's side, recorded instead of shown, started or ended.
        UpdateCheck *check = parts.updateCheck();
        TForm_Update *dialog = parts.updateDialog();
        check->programDir = prog;
        check->setupIni = Paths::SetupIni();
        check->programVersion = 4.5;
        dialog->programDir = prog;
        dialog->programName = "Trelvane";
        dialog->setupIni = Paths::SetupIni();
        QStringList asked;     // messages, each with whether a run was going
        int ended = 0;
        bool runGoingAtEnd = true;
        auto messenger = [&](QWidget *, const QString &text, MsgKind, QMessageBox::StandardButtons) {
            asked << text + (parts.batchRun()->Running() ? " [during the run]" : "");
            return QMessageBox::Ok;
        };
        check->message = messenger;
        dialog->message = messenger;
        dialog->startUpgrade = [](const QString &, const QString &) { return true; };
        dialog->endProgram = [&] {
            ++ended;
            runGoingAtEnd = parts.batchRun()->Running();
        };

        // Once the run is under way the check starts; its answer comes while the run's dialog
        // is open (Finish is pressed only after the check has been seen waiting).
        TForm_Convert *convert = parts.convertDialog();
        bool waited = false;
        QStringList requestsWhileWaiting;
        QTimer poll;
        poll.setInterval(20);
        bool started = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!started && convert->isVisible()) {
                started = true;
                check->Button_nowClick();
            }
            if (started && !waited && check->WaitingForRun()) {
                waited = true;
                requestsWhileWaiting = m_server.Requests();
            }
            // Finish once the check waits, or once it has ended without waiting (a fault).
            if ((waited || (started && !check->Busy()))
                && convert->StateCaption() == QLatin1String("Finish")) {
                poll.stop();
                convert->Button_SP->click();
            }
        });
        poll.start();
        w.taskList().Refresh();
        auto *run = qobject_cast<QAbstractButton *>(w.control(QStringLiteral("YCLButton_RUN")));
        QVERIFY(run);
        QTRY_VERIFY(run->isEnabled());
        run->click(); // returns when the run has ended
        QVERIFY(waited);
        QCOMPARE(requestsWhileWaiting, QStringList{ "/up.txt" });
        QTRY_VERIFY_WITH_TIMEOUT(!check->Busy(), 60000);
        QCOMPARE(asked, QStringList({ "Trelvane 4.6 is ready.\n", update::kFinished }));
        QCOMPARE(ended, 1);
        QVERIFY(!runGoingAtEnd);
        QVERIFY(QFile::exists(prog + "Trelvane_"));
        // The run's output is whole: ffprobe reads its video stream to the clip's length.
        const QStringList outputs = QDir(outDir).entryList(QDir::Files);
        QCOMPARE(outputs.size(), 1);
        const QJsonObject probe = fixtures::Probe(outDir + "/" + outputs.first());
        QVERIFY(!fixtures::FirstStream(probe, "video").isEmpty());
        QVERIFY(probe.value("format").toObject().value("duration").toString().toDouble() > 1.5);

        qunsetenv("TRELVANE_MESSAGE_LOG");
        Paths::SetDataDirForTesting({});
    }
};

QTEST_MAIN(UpdateDuringRunTest)
#include "update_during_run_qtest.moc"
