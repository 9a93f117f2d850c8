// The whole road of an update, with the real programs on a copy of the program folder: an
// update published with tools/publish_update.py on a local HTTPS server, the program's
// automatic check at start-up finds it, downloads it, starts Upgrade and ends; Upgrade
// installs the new program and starts it.
#include "https_fixture.h"
#include "support/media_fixtures.h"

#include "settings/inifile.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDeadlineTimer>
#include <QThread>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(UpdateRestart, StartUpCheckDownloadsAndUpgradeRestartsTheNewVersion)
{
    HttpsServer server;
    ASSERT_TRUE(server.Start()) << server.error().toStdString();
    QTemporaryDir tmp;
    const QString prog = tmp.path() + "/prog";
    ASSERT_EQ(fixtures::Run("cp", { "-a", fixtures::ProgramDir(), prog }), 0);
    QFile::remove(prog + "/Setup.ini");
    QFile::remove(prog + "/Update.dat");

    // The "new version": a program that notes that it ran, how and where.
    const QString fresh = tmp.path() + "/new";
    QDir().mkpath(fresh);
    const QByteArray script = "#!/bin/sh\necho \"new $# $PWD\" > ran.tmp && mv ran.tmp ran\n";
    {
        QFile f(fresh + "/Trelvane");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
    }
    QString out, err;
    ASSERT_EQ(fixtures::Run("python3",
                            { fixtures::SourceDir() + "/tools/publish_update.py", "--version", "4.6",
                              "--message", "Trelvane 4.6 is ready.", "--base-url",
                              server.url("").chopped(1), fresh, server.root() },
                            &out, &err),
              0)
        << err.toStdString();

    // The schedule is due today and automatic checking is on.
    IniFile setup(prog + "/Setup.ini");
    setup.WriteString("Setup", "UpdateURL", server.url("update/trelvanepro/up.txt"));
    setup.WriteBool("Setup", "Update", true);
    setup.WriteInteger("Setup", "Autoupdate", 0);
    setup.WriteString("Setup", "Date", QDate::currentDate().toString("yyyy-MM-dd"));
    setup.WriteInteger("Setup", "Date_count", 3);

    const QString log = tmp.path() + "/messages.log";
    QDir().mkpath(tmp.path() + "/runtime");
    QProcess trelvane;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TRELVANE_NO_SPLASH", "1");
    env.insert("TRELVANE_MESSAGE_LOG", log); // message boxes answer OK and note their text
    env.insert("TRELVANE_UPDATE_CA", server.caFile());
    env.insert("TMPDIR", tmp.path() + "/runtime"); // a single-instance lock of its own
    trelvane.setProcessEnvironment(env);
    trelvane.setWorkingDirectory(tmp.path());
    trelvane.start(prog + "/Trelvane", {});
    ASSERT_TRUE(trelvane.waitForStarted(10000));
    // The program ends by itself once the update is downloaded.
    ASSERT_TRUE(trelvane.waitForFinished(180000)) << ReadAll(log).toStdString();
    EXPECT_EQ(trelvane.exitCode(), 0) << trelvane.readAllStandardError().toStdString();

    QDeadlineTimer deadline(60000);
    while (!QFile::exists(prog + "/ran") && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(ReadAll(prog + "/ran").trimmed(), "new 0 " + prog.toUtf8());
    EXPECT_EQ(ReadAll(prog + "/Trelvane"), script);
    EXPECT_TRUE(QFileInfo(prog + "/Trelvane").isExecutable());
    EXPECT_FALSE(QFile::exists(prog + "/Trelvane_"));
    EXPECT_FALSE(QFile::exists(prog + "/Update.dat"));
    EXPECT_EQ(ReadAll(log),
              "information: Trelvane 4.6 is ready.\n\n"
              "information: Downloading finished, the software will restart to complete update.\n");
    EXPECT_EQ(setup.ReadInteger("Setup", "Date_count", -1), 0);
    QStringList requests = server.Requests();
    EXPECT_EQ(requests, QStringList({ "/update/trelvanepro/up.txt",
                                      "/update/trelvanepro/4.6/Trelvane_" }));
}
