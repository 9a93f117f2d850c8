// The main window's life, offscreen: the start-day count and the update hook at each showing,
// closing with and without a run started, raising the window for a second start, and the
// splash window driven by its timers and clicks.
#include "app/mainwindow.h"
#include "app/splash.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Drives TForm1 and Tlogo_flash offscreen through their show, close and timer paths, with all file
// access redirected by initTestCase into fixture and temporary folders.
class MainWindowTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the folder given to Paths as the data dir stays valid
    // for every test function.
    QTemporaryDir m_data;

    // Truncates first, so each test starts from exactly the given text; a failed QVERIFY here
    // leaves only this helper, not the calling test.
    void WriteSetup(const QByteArray &text)
    {
        QFile f(Paths::SetupIni());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void initTestCase()
    {
        // Both folders must be set before any TForm1 is built, since every test reads Setup.ini
        // through Paths.
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        Paths::SetDataDirForTesting(m_data.path());
    }

    void showingCountsTheDayAndRunsTheDueCheck_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<int>("checks");
        QTest::addColumn<int>("countAfter");
        // Each row gives the expected number of hook calls and the Date_count left afterwards: the
        // weekly row, stored count 2 on an old date, steps to 3 with no check, while the monthly
        // row at 29 runs the check and resets to 0.
        QTest::newRow("every day, check on") << QByteArray("[Setup]\nAutoupdate=0\n") << 1 << 0;
        QTest::newRow("every day, check off")
            << QByteArray("[Setup]\nAutoupdate=0\nUpdate=0\n") << 0 << 0;
        QTest::newRow("every week, third day")
            << QByteArray("[Setup]\nAutoupdate=1\nDate=2001-01-01\nDate_count=2\n") << 0 << 3;
        QTest::newRow("every month, thirtieth day")
            << QByteArray("[Setup]\nAutoupdate=2\nDate=2001-01-01\nDate_count=29\n") << 1 << 0;
    }

    void showingCountsTheDayAndRunsTheDueCheck()
    {
        QFETCH(QByteArray, setup);
        QFETCH(int, checks);
        QFETCH(int, countAfter);
        WriteSetup(setup);
        TForm1 w;
        QVERIFY(w.FormCreate());
        int ran = 0;
        // Set after FormCreate and before show, so only the check made by showing is counted.
        w.hooks.updateCheck = [&] { ++ran; };
        w.show();
        QCOMPARE(ran, checks);
        IniFile ini(Paths::SetupIni());
        QCOMPARE(ini.ReadInteger("Setup", "Date_count", -1), countAfter);
        QCOMPARE(ini.ReadString("Setup", "Date"), QDate::currentDate().toString("yyyy-MM-dd"));
        // Shown again the same day: not counted again.
        w.hide();
        w.show();
        QCOMPARE(IniFile(Paths::SetupIni()).ReadInteger("Setup", "Date_count", -1), countAfter);
    }

    void closingTouchesTheEngineOnlyAfterARun()
    {
        WriteSetup("");
        // Mark -1 stands for no run started; 0 and 1 are runs under way.
        for (int mark : { -1, 0, 1 }) {
            TForm1 w;
            QVERIFY(w.FormCreate());
            int stops = 0;
            QList<int> volumes;
            w.hooks.stopEngine = [&] { ++stops; };
            w.hooks.playerVolume = [&](int v) { volumes << v; };
            w.setEngineMark(mark);
            w.show();
            w.close();
            // The player volume is set to 0 exactly once on every close, whatever the mark.
            QCOMPARE(volumes, QList<int> { 0 });
            QCOMPARE(stops, mark == -1 ? 0 : 1);
            QCOMPARE(w.engineMark(), -1);
            // After a run the probe is released; with no run it is not checked.
            QVERIFY(w.probe() == nullptr || mark == -1);
        }
    }

    void secondStartRestoresAMinimisedWindow()
    {
        WriteSetup("");
        TForm1 w;
        QVERIFY(w.FormCreate());
        w.activateFromSecondStart(); // still behind the splash: stays unshown
        QVERIFY(!w.isVisible());
        w.showMinimized();
        QVERIFY(w.isMinimized());
        w.activateFromSecondStart();
        QVERIFY(!w.isMinimized());
        QVERIFY(w.isVisible());
    }

    void splashClickedWhileFadingInClosesAfterOneFadeOut()
    {
        Tlogo_flash splash;
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        splash.show();
        QVERIFY(splash.timer1().isActive());
        QCOMPARE(splash.timer1().interval(), 30);
        QCOMPARE(splash.timer2().interval(), 2000);
        splash.timer1().stop(); // the test drives the ticks itself
        splash.Timer1Timer();
        splash.Timer1Timer();
        // Pressing while fading in jumps to full opacity and starts the 2000 ms hold.
        QTest::mousePress(splash.findChild<QWidget *>("Image1"), Qt::LeftButton);
        QCOMPARE(splash.windowOpacity(), 1.0);
        QVERIFY(splash.timer2().isActive());
        // Releasing drops the hold and restarts the 30 ms timer for the fade-out.
        QTest::mouseRelease(splash.findChild<QWidget *>("Image1"), Qt::LeftButton);
        QVERIFY(!splash.timer2().isActive());
        QVERIFY(splash.timer1().isActive());
        splash.timer1().stop();
        int ticks = 0;
        // The 100-tick bound ends the loop if the window never hides.
        while (splash.isVisible() && ticks < 100) {
            splash.Timer1Timer();
            ++ticks;
        }
        QCOMPARE(ticks, 26);
        // Finishing the fade-out accepts the dialog rather than rejecting it.
        QCOMPARE(splash.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_qtest.moc"
