// The preferences dialog against real "Setup.ini" files in temporary folders.
#include "convert/simultaneous.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "settings/ui/preferences_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each test function runs with the program and data folders pointed at new temporary folders, so
// the settings file the dialog reads starts absent, which the "reading creates no file" checks
// rely on.
class PreferencesDialogTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_prog, m_data;

    // Finds a control by its object name. If the name is missing, qFatal stops the whole run and
    // prints the name, instead of letting a test dereference null.
    template<class T>
    static T *Child(QWidget *w, const char *name)
    {
        T *c = w->findChild<T *>(QLatin1String(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    // Reads straight from the file through a new IniFile each time, so it shows what was stored,
    // not what the widgets display. "<missing>" keeps an absent key apart from an empty value.
    static QString Key(const char *key)
    {
        return IniFile(Paths::SetupIni()).ReadString("Setup", key, "<missing>");
    }
    static void Click(QWidget *d, const char *button) { Child<QPushButton>(d, button)->click(); }
    // The thread priority buttons are named grpPriority_0 to grpPriority_5; the tests below show
    // that 3 is "Normal" and 1 maps to Lowest.
    static QRadioButton *Priority(QWidget *d, int i)
    {
        return Child<QRadioButton>(d, QStringLiteral("grpPriority_%1").arg(i).toLatin1());
    }

private slots:
    // Assigning a new QTemporaryDir destroys the previous one, which removes its folder, so no
    // test sees files left by the test before it.
    void init()
    {
        m_prog = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        Paths::SetProgramDirForTesting(m_prog->path());
        Paths::SetDataDirForTesting(m_data->path());
    }
    // Hands empty paths to both overrides after each test. The temporary folders stay until the
    // next init replaces them.
    void cleanup()
    {
        Paths::SetProgramDirForTesting({});
        Paths::SetDataDirForTesting({});
    }

    // No file exists. Edit2 holds the snapshot folder (DataDir + "Snapshot"), Edit3 the sound file
    // (ProgramDir + "Complete.wav"), and Edit4 the snapshot count. Edit3 and ComboBox3 are enabled
    // because the sound and update checks start checked.
    void defaultsWithoutSetupIni()
    {
        TForm_Preferences d;
        QCOMPARE(d.windowTitle(), QString("Preferences"));
        QCOMPARE(Child<QComboBox>(&d, "ComboBox1")->currentText(), QString("No Action"));
        QVERIFY(Priority(&d, 3)->isChecked());
        QCOMPARE(Priority(&d, 3)->text(), QString("Normal"));
        QCOMPARE(Child<QLineEdit>(&d, "Edit2")->text(), Paths::DataDir() + "Snapshot");
        QCOMPARE(Child<QComboBox>(&d, "ComboBox2")->currentText(), QString("JPEG (High Quality)"));
        QCOMPARE(Child<QLineEdit>(&d, "Edit4")->text(), QString("0"));
        QVERIFY(Child<QCheckBox>(&d, "Sound_complete")->isChecked());
        QCOMPARE(Child<QLineEdit>(&d, "Edit3")->text(), Paths::ProgramDir() + "Complete.wav");
        QVERIFY(Child<QRadioButton>(&d, "Clip_1")->isChecked());
        QVERIFY(!Child<QRadioButton>(&d, "Clip_2")->isChecked());
        QVERIFY(Child<QCheckBox>(&d, "update_check")->isChecked());
        QCOMPARE(Child<QComboBox>(&d, "ComboBox3")->currentText(), QString("Every Week"));
        QVERIFY(Child<QComboBox>(&d, "ComboBox3")->isEnabled());
        QVERIFY(Child<QLineEdit>(&d, "Edit3")->isEnabled());
        // Building the dialog reads every setting, but a missing file must stay missing.
        QVERIFY2(!QFile::exists(Paths::SetupIni()), "reading creates no file");
        QCOMPARE(d.ThreadPriority(), trelvane::ThreadPriority::Normal);
    }

    // "Simultaneous conversions": Automatic and 1 .. the cores; 1 without a file; a choice is
    // stored at once, Cancel puts the shown one back, Default gives 1; a number above the
    // cores shows as the cores.
    void simultaneousConversions()
    {
        // Item 0 is "Automatic" and item i is i conversions, so the box holds cores + 1 items; for
        // example, with 8 cores there are 9 items and item 8 reads "8".
        const int cores = Simultaneous::CoreCount();
        {
            TForm_Preferences d;
            auto *box = Child<QComboBox>(&d, "ComboBox_simultaneous");
            QCOMPARE(box->count(), cores + 1);
            QCOMPARE(box->itemText(0), QString("Automatic"));
            QCOMPARE(box->itemText(cores), QString::number(cores));
            QCOMPARE(box->currentText(), QString("1"));
            QCOMPARE(d.SimultaneousValue(), 1);
            QVERIFY2(!QFile::exists(Paths::SetupIni()), "reading creates no file");

            // Showing the dialog fixes the values that Cancel returns to; every later change is
            // written to the file at once.
            d.show();
            // Item 0 is stored as 0, the value of kSimultaneousAutomatic.
            box->setCurrentIndex(0);
            QCOMPARE(Key("Simultaneous"), QString("0"));
            QCOMPARE(d.SimultaneousValue(), Preferences::kSimultaneousAutomatic);
            d.reject(); // Cancel: back to what the dialog showed when it opened
            QCOMPARE(Key("Simultaneous"), QString("1"));
            QCOMPARE(box->currentText(), QString("1"));

            d.show();
            box->setCurrentIndex(cores);
            QCOMPARE(Key("Simultaneous"), QString::number(cores));
            // Default writes 1 immediately. Choosing item 0 and pressing OK afterwards keeps 0, so
            // OK never reverts anything.
            Click(&d, "DefaultButton");
            QCOMPARE(Key("Simultaneous"), QString("1"));
            box->setCurrentIndex(0);
            Click(&d, "Button_OK");
            QCOMPARE(Key("Simultaneous"), QString("0"));
        }
        // The stored value is above the core count. The box shows the highest item, while the file
        // keeps cores + 5 until the user chooses something.
        QVERIFY(IniFile(Paths::SetupIni()).WriteInteger("Setup", "Simultaneous", cores + 5));
        TForm_Preferences big;
        QCOMPARE(Child<QComboBox>(&big, "ComboBox_simultaneous")->currentText(),
                 QString::number(cores));
        QCOMPARE(Key("Simultaneous"), QString::number(cores + 5)); // reading changes nothing
    }

    void readsTheFileAtCreation()
    {
        // Each value is chosen so the dialog must show something other than its default: priority
        // 1, the PNG format, sound off (which disables Edit3 and YCLButton2), Clip_2, updates off
        // (which disables ComboBox3) and "Every Month".
        QFile f(Paths::SetupIni());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Setup]\r\nThreadMode=1\r\nSnapshot=/pics\r\nSnapshot_format=5\r\n"
                "Snapshot_count=12\r\nSound=0\r\nSoundFile=/s.wav\r\nClipMode=0\r\nUpdate=0\r\n"
                "Autoupdate=2\r\n");
        f.close();
        TForm_Preferences d;
        QVERIFY(Priority(&d, 1)->isChecked());
        QCOMPARE(d.ThreadPriority(), trelvane::ThreadPriority::Lowest);
        QCOMPARE(d.SnapshotDir(), QString("/pics"));
        QCOMPARE(Child<QComboBox>(&d, "ComboBox2")->currentText(),
                 QString("Portable Network Graphic PNG"));
        QCOMPARE(d.SnapshotCount(), 12);
        QVERIFY(!d.SoundOn());
        QVERIFY(!Child<QLineEdit>(&d, "Edit3")->isEnabled());
        QVERIFY(!Child<QPushButton>(&d, "YCLButton2")->isEnabled());
        QCOMPARE(d.SoundFile(), QString("/s.wav"));
        QVERIFY(Child<QRadioButton>(&d, "Clip_2")->isChecked());
        QVERIFY(!d.ClipAccuracy());
        QVERIFY(!d.UpdateCheck());
        QVERIFY(!Child<QComboBox>(&d, "ComboBox3")->isEnabled());
        QCOMPARE(Child<QComboBox>(&d, "ComboBox3")->currentText(), QString("Every Month"));
    }

    // Every control writes its own key as soon as it changes; there is no separate save step.
    void everyChangeIsStoredAtOnce()
    {
        TForm_Preferences d;
        Priority(&d, 5)->click();
        QCOMPARE(Key("ThreadMode"), QString("5"));
        Child<QComboBox>(&d, "ComboBox2")->setCurrentIndex(3);
        QCOMPARE(Key("Snapshot_format"), QString("3"));
        Child<QCheckBox>(&d, "Sound_complete")->click();
        QCOMPARE(Key("Sound"), QString("0"));
        QVERIFY(!Child<QLineEdit>(&d, "Edit3")->isEnabled());
        Child<QRadioButton>(&d, "Clip_2")->click();
        QCOMPARE(Key("ClipMode"), QString("0"));
        Child<QCheckBox>(&d, "update_check")->click();
        QCOMPARE(Key("Update"), QString("0"));
        QVERIFY(!Child<QComboBox>(&d, "ComboBox3")->isEnabled());
        // Unchecking updates does not write Autoupdate. Only choosing an interval writes it, and
        // setCurrentIndex works on the disabled box because it bypasses user input.
        QCOMPARE(Key("Autoupdate"), QString("<missing>"));
        Child<QComboBox>(&d, "ComboBox3")->setCurrentIndex(0);
        QCOMPARE(Key("Autoupdate"), QString("0"));
        d.SetSnapshotCount(7);
        QCOMPARE(Key("Snapshot_count"), QString("7"));

        // The browser returns a folder only if it was started at the current snapshot folder, so
        // this also checks where browsing begins.
        d.SetFolderBrowser([](QWidget *, const QString &start) {
            return start == Paths::DataDir() + "Snapshot" ? QString("/new/snaps") : QString();
        });
        Click(&d, "YCLButton1");
        QCOMPARE(Key("Snapshot"), QString("/new/snaps"));
        d.SetWaveBrowser([](QWidget *) { return QString("/sounds/bell.wav"); });
        // click() on a disabled button does nothing, so SoundFile stays missing until the sound is
        // switched back on.
        Click(&d, "YCLButton2"); // disabled while the sound is off
        QCOMPARE(Key("SoundFile"), QString("<missing>"));
        Child<QCheckBox>(&d, "Sound_complete")->click();
        QCOMPARE(Key("Sound"), QString("1"));
        Click(&d, "YCLButton2");
        QCOMPARE(Key("SoundFile"), QString("/sounds/bell.wav"));

        // A browser closed without a choice changes nothing.
        d.SetFolderBrowser([](QWidget *, const QString &) { return QString(); });
        Click(&d, "YCLButton1");
        // An empty answer from the browser keeps the earlier folder.
        QCOMPARE(d.SnapshotDir(), QString("/new/snaps"));

        // "After Done:" is not stored; it tells the main menu.
        QSignalSpy after(&d, &TForm_Preferences::afterDoneChanged);
        Child<QComboBox>(&d, "ComboBox1")->setCurrentIndex(5);
        QCOMPARE(after.count(), 1);
        QCOMPARE(after.at(0).at(0).toInt(), 5);
        d.SetAfterDoneIndex(2); // from the menu
        QCOMPARE(d.AfterDoneIndex(), 2);
        // Exactly the nine keys touched above were written. Keys this test never changed, such as
        // Simultaneous and RestoreTasks, are absent, so the dialog writes only what changes.
        QVERIFY(!IniFile(Paths::SetupIni()).ReadSection("Setup").contains("ComboBox1"));
        QCOMPARE(IniFile(Paths::SetupIni()).ReadSection("Setup").size(),
                 9); // the nine keys of the dialog
    }

    void cancelRestoresTheActivationSnapshot()
    {
        // Clip_2 is clicked before FormActivate, so "Speed" is part of the snapshot that Cancel
        // restores.
        TForm_Preferences d;
        Child<QRadioButton>(&d, "Clip_2")->click(); // "Speed" stored
        d.FormActivate(); // the dialog is opened
        Child<QRadioButton>(&d, "Clip_1")->click();
        Priority(&d, 0)->click();
        Child<QCheckBox>(&d, "update_check")->click();
        Child<QComboBox>(&d, "ComboBox1")->setCurrentIndex(4);
        // The change is already in the file before Cancel, which must write the snapshot's values
        // back.
        QCOMPARE(Key("ClipMode"), QString("1"));

        QSignalSpy rejected(&d, &QDialog::rejected);
        Click(&d, "button_cancel");
        QCOMPARE(rejected.count(), 1);
        QVERIFY(Child<QRadioButton>(&d, "Clip_2")->isChecked());
        QVERIFY(!Child<QRadioButton>(&d, "Clip_1")->isChecked());
        // ThreadMode was never stored before the snapshot, yet Cancel writes the 3 the dialog
        // showed. The after-done index, which lives only in the dialog, returns to 0 as well.
        QCOMPARE(Key("ClipMode"), QString("0"));
        QVERIFY(Priority(&d, 3)->isChecked());
        QCOMPARE(Key("ThreadMode"), QString("3"));
        QVERIFY(d.UpdateCheck());
        QVERIFY(Child<QComboBox>(&d, "ComboBox3")->isEnabled());
        QCOMPARE(Key("Update"), QString("1"));
        QCOMPARE(d.AfterDoneIndex(), 0);
    }

    // "Restore the task list at start": off unless chosen, stored at once, undone by Cancel,
    // and off again with "Default".
    void restoreTaskListPreference()
    {
        // Preferences() reads the same file as the dialog, so it confirms each step from outside
        // the dialog.
        TForm_Preferences d;
        QCheckBox *box = Child<QCheckBox>(&d, "Restore_tasks");
        QVERIFY(!box->isChecked());
        QVERIFY(!Preferences().RestoreTasks());
        d.FormActivate();
        box->click();
        QCOMPARE(Key("RestoreTasks"), QString("1"));
        QVERIFY(Preferences().RestoreTasks());
        Click(&d, "button_cancel");
        QVERIFY(!box->isChecked());
        QCOMPARE(Key("RestoreTasks"), QString("0"));
        box->click();
        // The box is checked again first, so Default has something to turn off; it stores 0.
        Click(&d, "DefaultButton");
        QVERIFY(!box->isChecked());
        QCOMPARE(Key("RestoreTasks"), QString("0"));
        // A value set through Preferences alone appears in the next dialog that is built.
        QVERIFY(Preferences().SetRestoreTasks(true));
        TForm_Preferences again;
        QVERIFY(Child<QCheckBox>(&again, "Restore_tasks")->isChecked());
    }

    void zeroIsNotUndoneByCancel()
    {
        // A count of 31 exists before the dialog opens, so it is part of the snapshot.
        Preferences().SetSnapshotCount(31);
        TForm_Preferences d;
        d.FormActivate();
        // bsSkinButton1 resets the counter to 0 and stores it at once. Cancel keeps the 0 even
        // though the snapshot held 31.
        Click(&d, "bsSkinButton1");
        QCOMPARE(Child<QLineEdit>(&d, "Edit4")->text(), QString("0"));
        QCOMPARE(Key("Snapshot_count"), QString("0"));
        Click(&d, "button_cancel");
        QCOMPARE(d.SnapshotCount(), 0);
        QCOMPARE(Key("Snapshot_count"), QString("0"));
    }

    // A folder chosen by browsing survives Cancel, because browsing takes a new snapshot after the
    // choice.
    void browsingTakesANewSnapshot()
    {
        TForm_Preferences d;
        d.FormActivate();
        d.SetFolderBrowser([](QWidget *, const QString &) { return QString("/chosen"); });
        Click(&d, "YCLButton1");
        Click(&d, "button_cancel");
        QCOMPARE(d.SnapshotDir(), QString("/chosen"));
        QCOMPARE(Key("Snapshot"), QString("/chosen"));
    }

    void defaultThenCancel()
    {
        // Every setting gets a value that differs from its default before the dialog is built, so
        // Default changes each one.
        Preferences p;
        p.SetThreadMode(1);
        p.SetSnapshotDir("/pics");
        p.SetSnapshotFormat(4);
        p.SetSound(false);
        p.SetSoundFile("/s.wav");
        p.SetClipMode(false);
        p.SetUpdateCheck(false);
        p.SetAutoUpdate(0);
        p.SetSnapshotCount(9);
        TForm_Preferences d;
        d.SetAfterDoneIndex(3);
        d.FormActivate();
        // This copy is taken after FormActivate and serves as the reference for what Cancel must
        // restore, key by key.
        const QString before = m_data->filePath("before.ini");
        QVERIFY(QFile::copy(Paths::SetupIni(), before));

        Click(&d, "DefaultButton");
        // Default also resets the after-done index, from 3 to 0.
        QCOMPARE(d.AfterDoneIndex(), 0);
        QCOMPARE(Key("ThreadMode"), QString("3"));
        QCOMPARE(Key("Snapshot"), Paths::DataDir() + "Snapshot");
        QCOMPARE(Key("Snapshot_format"), QString("0"));
        QCOMPARE(Key("Sound"), QString("1"));
        QCOMPARE(Key("SoundFile"), Paths::ProgramDir() + "Complete.wav");
        QCOMPARE(Key("ClipMode"), QString("1"));
        QCOMPARE(Key("Update"), QString("1"));
        QCOMPARE(Key("Autoupdate"), QString("1"));
        // Default leaves the snapshot counter alone: it stays 9.
        QCOMPARE(Key("Snapshot_count"), QString("9")); // the counter stays
        QVERIFY(Child<QLineEdit>(&d, "Edit3")->isEnabled());
        QVERIFY(Child<QComboBox>(&d, "ComboBox3")->isEnabled());

        // Cancel after Default puts every control and every stored key back to the values in the
        // copied file, and the after-done index back to 3.
        Click(&d, "button_cancel");
        QCOMPARE(d.AfterDoneIndex(), 3);
        QCOMPARE(d.ThreadPriorityIndex(), 1);
        QCOMPARE(d.SnapshotDir(), QString("/pics"));
        QCOMPARE(d.SnapshotFormat(), 4);
        QVERIFY(!d.SoundOn());
        QVERIFY(!Child<QLineEdit>(&d, "Edit3")->isEnabled());
        QCOMPARE(d.SoundFile(), QString("/s.wav"));
        QVERIFY(!d.ClipAccuracy());
        QVERIFY(!d.UpdateCheck());
        QCOMPARE(d.UpdateInterval(), 0);
        for (const char *k : { "ThreadMode",
                               "Snapshot",
                               "Snapshot_format",
                               "Sound",
                               "SoundFile",
                               "ClipMode",
                               "Update",
                               "Autoupdate",
                               "Snapshot_count" })
            QCOMPARE(Key(k), IniFile(before).ReadString("Setup", k, "<missing>"));
    }

    // Opening the folder calls the injected opener with the current snapshot folder, and
    // "Button_now" only emits updateNowRequested; the file must still not exist afterwards.
    void openAndUpdateNowAreHooks()
    {
        TForm_Preferences d;
        QString opened;
        d.SetFolderOpener([&](const QString &f) { opened = f; });
        Click(&d, "bsSkinButton4");
        QCOMPARE(opened, Paths::DataDir() + "Snapshot");
        QSignalSpy now(&d, &TForm_Preferences::updateNowRequested);
        Click(&d, "Button_now");
        QCOMPARE(now.count(), 1);
        QVERIFY2(!QFile::exists(Paths::SetupIni()), "neither writes a setting");
        QSignalSpy accepted(&d, &QDialog::accepted);
        Click(&d, "Button_OK");
        QCOMPARE(accepted.count(), 1);
    }

    // Escape and the window's close button undo as Cancel does; coming back to the dialog
    // from another program in between takes no new snapshot.
    void everyWayOfClosingWithoutOkRestores_data()
    {
        // The row value picks how the dialog is closed: 0 by the Cancel button, 1 by Escape, 2 by
        // close().
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close button") << 2;
    }
    void everyWayOfClosingWithoutOkRestores()
    {
        QFETCH(int, way);
        TForm_Preferences d;
        d.show();
        d.activateWindow();
        // The dialog must really be active before the clicks, so the snapshot holds the defaults.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        Child<QRadioButton>(&d, "Clip_2")->click();
        Priority(&d, 5)->click();
        QCOMPARE(Key("ClipMode"), QString("0"));
        // Another program and back: the window is activated again.
        for (QEvent::Type type : { QEvent::WindowDeactivate, QEvent::WindowActivate,
                                   QEvent::ActivationChange }) {
            // These events are sent by hand to copy a switch to another program and back; the undo
            // checks below then show that this re-activation did not replace the snapshot.
            QEvent e(type);
            QCoreApplication::sendEvent(&d, &e);
        }
        QSignalSpy rejected(&d, &QDialog::rejected);
        if (way == 0)
            Click(&d, "button_cancel");
        else if (way == 1)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.close();
        // All three ways hide the dialog and emit rejected exactly once.
        QVERIFY(!d.isVisible());
        QCOMPARE(rejected.count(), 1);
        QVERIFY(d.ClipAccuracy());
        QCOMPARE(Key("ClipMode"), QString("1"));
        QCOMPARE(d.ThreadPriorityIndex(), 3);
        QCOMPARE(Key("ThreadMode"), QString("3"));
    }

    // Arrow keys move the choice (and the focus) among the thread priorities; Escape puts the
    // old choice back. The next opening gives the focus to the checked choice, never to the
    // unchecked one the arrows had reached, and Tab lands on the checked one too.
    void escapeAfterArrowsLeavesTheFocusOnTheCheckedPriority()
    {
        // Two Right presses starting from button 3 move both the check and the focus to another
        // button. Escape must then put the check back on 3, leaving the reached button unchecked.
        TForm_Preferences d;
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        Priority(&d, 3)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(Priority(&d, 3)->hasFocus());
        QTest::keyClick(Priority(&d, 3), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QAbstractButton *reached = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        QVERIFY(reached && reached != Priority(&d, 3) && reached->isChecked());
        QTest::keyClick(reached, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.ThreadPriorityIndex(), 3);
        QVERIFY(!reached->isChecked());

        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // When the dialog opens again, the focus goes to the checked button 3, not to the one the
        // arrows had reached.
        QTRY_COMPARE(QApplication::focusWidget(), Priority(&d, 3));
        // The other five priority buttons have no Tab focus, so Tab can land only on the checked
        // one.
        for (int i = 0; i < 6; ++i)
            if (QAbstractButton *b = Priority(&d, i); b != Priority(&d, 3))
                QVERIFY2(!(b->focusPolicy() & Qt::TabFocus), qPrintable(b->objectName()));
    }

    // Only show() and window activation happen here, with no FormActivate call; they must still
    // take the snapshot, so Cancel returns priority 4 to 3.
    void activationOfTheShownDialogTakesTheSnapshot()
    {
        TForm_Preferences d;
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        Priority(&d, 4)->click();
        Click(&d, "button_cancel");
        QCOMPARE(d.ThreadPriorityIndex(), 3);
        QCOMPARE(Key("ThreadMode"), QString("3"));
    }

    // With large text the settings are taller than the screen: the dialog stays on it, its
    // buttons in view, and the last setting is reached by scrolling.
    void largeTextFitsTheScreen()
    {
        // The font is enlarged 2.2 times so the settings are taller than the available screen
        // area.
        TForm_Preferences d;
        QFont big = d.font();
        big.setPointSizeF(big.pointSizeF() * 2.2);
        d.setFont(big);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QRect screen = d.screen()->availableGeometry();
        QVERIFY2(d.height() < screen.height(),
                 qPrintable(QString("%1 on %2").arg(d.height()).arg(screen.height())));
        // Each button must lie inside the dialog's rectangle, which means it stays outside the
        // scrolling part and is always in view.
        for (const char *name : { "Button_OK", "button_cancel", "DefaultButton" }) {
            QPushButton *b = Child<QPushButton>(&d, name);
            const QRect at(b->mapTo(&d, QPoint(0, 0)), b->size());
            QVERIFY2(d.rect().contains(at), name);
        }
        auto *scroll = d.findChild<QScrollArea *>();
        QVERIFY(scroll);
        QPushButton *last = Child<QPushButton>(&d, "Button_now");
        // Button_now is the last setting; at first it has no visible region because it lies below
        // the scrolled view.
        QVERIFY(last->visibleRegion().isEmpty()); // below the fold at first
        scroll->ensureWidgetVisible(last);
        QTRY_VERIFY(!last->visibleRegion().isEmpty());
        // The settings never need a sideways scroll.
        QVERIFY(scroll->widget()->width() >= scroll->widget()->sizeHint().width());

        // With the usual text the dialog is as tall as its settings: nothing to scroll to.
        TForm_Preferences plain;
        // With the normal font, the first setting (ComboBox1) and the last one (Button_now) must
        // both be visible without scrolling.
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QVERIFY(!Child<QPushButton>(&plain, "Button_now")->visibleRegion().isEmpty());
        QVERIFY(!Child<QComboBox>(&plain, "ComboBox1")->visibleRegion().isEmpty());
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test, with init and cleanup
// around it. The .moc include is needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(PreferencesDialogTest)
#include "preferences_dialog_qtest.moc"
