// The parameter panel, the profile menu, the profile bar and the profile dialogs, driven
// offscreen against a plain task list and real "Setup.ini" / "User.ini" files in a temporary
// folder.
#include "profiles/panel_rules.h"
#include "profiles/profile_settings.h"
#include "profiles/ui/parameterpanel.h"
#include "profiles/ui/profilebar.h"
#include "profiles/ui/profiledialogs.h"
#include "profiles/ui/profilemenu.h"
#include "profiles/ui/profileui.h"
#include "profiles/user_profiles.h"
#include "settings/inifile.h"
#include "widgets/ui/accessibility.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The task list as the profile widgets see it: a list of top-level tasks and a selection.
class FakeTasks : public TaskAccess
{
public:
    QList<TTree> tasks;
    QList<int> selected; // positions in tasks, in list order
    int refreshes = 0;

    QList<TTree *> selectedTopLevelTasks() override
    {
        QList<TTree *> out;
        for (int i : selected)
            out << &tasks[i];
        return out;
    }
    TTree *currentTask() override { return selected.isEmpty() ? nullptr : &tasks[selected[0]]; }
    void refreshTasks() override { ++refreshes; }
};

TFormat Profile(const QString &name, int category, int width, const QString &description = {})
{
    TFormat p;
    p.Name = name;
    p.categoryid = category;
    p.Extension = width ? ".mp4" : ".mp3";
    p.Icon = width ? "ICONN95" : "ICONMP3";
    p.Description = description;
    if (width) {
        p.SizeList = "176*144, 320*240, 640*360";
        p.FrameRateList = "15 fps, 25 fps, 29.97 fps";
        p.VideoBitrateList = "256 kbps, 384 kbps";
        p.VideoEnclist = "h264, mpeg4";
        p.VideoEncoder = "h264";
        p.Width = width;
        p.Height = width == 640 ? 360 : 240;
        p.Video_Bitrate = 384000;
        p.Frame_Rate = 25;
    }
    p.AudioBitrateList = "12.2 kbps, 64 kbps, 128 kbps";
    p.SampleRateList = "22050 Hz, 44100 Hz";
    p.ChannelList = "1 Channel Mono, 2 Channels Stereo";
    p.Sample_Rate = 44100;
    p.Audio_Bitrate = 128000;
    p.Channels = 2;
    return p;
}

TTree Task(bool video, qint64 seconds = 60)
{
    TTree t;
    t.ProfileIndex = -1;
    t.ProfileText = "---";
    t.StateText = "---";
    t.HasVideo = video;
    t.HasAudio = true;
    t.SourceWidth = 1280;
    t.SourceHeight = 720;
    t.Duration = seconds * 1000000;
    t.AspectRatio = "Auto";
    t.Volume = -1;
    return t;
}

} // namespace

class ProfileWidgetsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    Catalogue m_catalogue;
    FakeTasks m_tasks;
    std::unique_ptr<QWidget> m_window;
    ProfileUi *m_ui = nullptr;

    QString setupIni() const { return m_dir->filePath("Setup.ini"); }
    QString userIni() const { return m_dir->filePath("User.ini"); }
    QComboBox *panelBox(const char *name) { return m_ui->panel()->selector(QLatin1String(name)); }
    QComboBox *dialogBox(const char *name)
    {
        return m_ui->settingsDialog()->selector(QLatin1String(name));
    }
    static QStringList Items(QComboBox *box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
    static QStringList Names(QMenu *menu)
    {
        QStringList names;
        for (QAction *a : menu->actions())
            names << a->objectName();
        return names;
    }
    static QAction *Entry(QMenu *menu, const QString &name)
    {
        for (QAction *a : menu->actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }

    // Catalogue: 0 N-series phone, 1 N-series phone with a long description, 2 E-series phone,
    // 3 audio, 4 Common Video; built-in count 5.
    void makeUi()
    {
        m_catalogue = Catalogue();
        m_catalogue.profiles << Profile("Nokia N95", 1, 320, "QVGA phone")
                             << Profile("Nokia N8", 1, 640, QString(70, 'x'))
                             << Profile("Nokia E71", 2, 320) << Profile("MP3 Audio", 10, 0)
                             << Profile("MP4 Video", 9, 640);
        m_catalogue.builtInCount = 5;
        m_tasks = FakeTasks();
        m_tasks.tasks << Task(true) << Task(false) << Task(true, 10);
        m_window = std::make_unique<QWidget>();
        m_ui = new ProfileUi(m_catalogue, m_tasks, m_window.get(), setupIni(), userIni());
        m_ui->Start();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("TRELVANE_MESSAGE_LOG", m_dir->filePath("messages.log").toUtf8());
        makeUi();
    }
    void cleanup()
    {
        m_ui = nullptr;
        m_window.reset();
    }

    void panelHasTheElevenSelectors()
    {
        const QList<QPair<const char *, const char *>> labels = {
            { "Video_size", "Resolution:" },
            { "Video_Encoder", "Encoder:" },
            { "AspectRatio", "Aspect Ratio:" },
            { "video_quality", "Video Bit Rate:" },
            { "Video_FrameRate", "Frame Rate:" },
            { "Norm", "Norm:" },
            { "Channels", "Channels:" },
            { "Audio_Encoder", "Encoder:" },
            { "Audio_Volume", "Volume:" },
            { "audio_quality", "Bit Rate:" },
            { "Audio_SampleRate", "Sample Rate:" },
        };
        QWidget *panel = m_ui->panel();
        panel->show();
        for (const auto &[name, label] : labels) {
            QComboBox *box = panelBox(name);
            QVERIFY2(box, name);
            QVERIFY(!box->isEditable());
            bool found = false;
            for (QLabel *l : panel->findChildren<QLabel *>())
                if (l->buddy() == box) {
                    QCOMPARE(l->text(), QString::fromLatin1(label));
                    QCOMPARE(l->isVisible(), qstrcmp(name, "Norm") != 0);
                    found = true;
                }
            QVERIFY2(found, name);
        }
        QVERIFY(!panelBox("Norm")->isVisible());
        QCOMPARE(Items(panelBox("AspectRatio")),
                 QStringList({ "Auto", "4:3", "16:9", "37:20", "47:20" }));
        QCOMPARE(panelBox("AspectRatio")->currentText(), "Auto");
        QCOMPARE(
            Items(panelBox("Audio_Volume")),
            QStringList({ "Keep original volume",
                          "255 (100 %)",
                          "225 (88 %)",
                          "200 (78 %)",
                          "180 (70 %)",
                          "150 (59 %)",
                          "100 (39 %)",
                          "50 (20 %)",
                          "0 (0 %)" }));
        QCOMPARE(panelBox("Audio_Volume")->currentText(), "Keep original volume");
        auto *advanced = panel->findChild<QPushButton *>("Button_set");
        QVERIFY(advanced && !advanced->isVisible() && !advanced->isEnabled());
    }

    void applyProfileSkipsTasksWithoutVideoAndFillsThePanel()
    {
        m_tasks.selected = { 0, 1, 2 };
        ParameterPanel *panel = m_ui->panel();
        QCOMPARE(panel->ApplyProfile(0), 2);
        QVERIFY(panel->isFilling()); // the caller clears it
        panel->setFilling(false);
        QCOMPARE(m_tasks.tasks[0].ProfileIndex, 0);
        QCOMPARE(m_tasks.tasks[1].ProfileIndex, -1); // audio-only file keeps no profile
        QCOMPARE(m_tasks.tasks[1].StateText, "---");
        QCOMPARE(m_tasks.tasks[2].ProfileText, "Nokia N95");
        QCOMPARE(m_tasks.tasks[2].EstimateText, "0.64 MB");
        QVERIFY(panel->advancedEnabled());
        // The panel shows the last task changed, with "Default" for the empty audio list.
        QCOMPARE(Items(panelBox("Video_size")), QStringList({ "176*144", "320*240", "640*360" }));
        QCOMPARE(panelBox("Video_size")->currentText(), "320*240");
        QCOMPARE(panelBox("video_quality")->currentText(), "384 kbps");
        QCOMPARE(panelBox("Video_FrameRate")->currentText(), "25 fps");
        QCOMPARE(panelBox("Video_Encoder")->currentText(), "h264");
        QCOMPARE(panelBox("audio_quality")->currentText(), "128 kbps");
        QCOMPARE(panelBox("Audio_SampleRate")->currentText(), "44100 Hz");
        QCOMPARE(panelBox("Channels")->currentText(), "2 Channels Stereo");
        QCOMPARE(Items(panelBox("Audio_Encoder")), QStringList { "Default" });
        QCOMPARE(m_catalogue.profiles[0].AudioEnclist, "Default");
        QCOMPARE(m_tasks.tasks[2].AudioEncoder, "Default");

        // An audio profile on the audio-only task empties the video selectors.
        m_tasks.selected = { 1 };
        QCOMPARE(panel->ApplyProfile(3), 1);
        panel->setFilling(false);
        QCOMPARE(panelBox("Video_size")->count(), 0);
        QCOMPARE(panelBox("Video_Encoder")->count(), 0);
        QCOMPARE(panelBox("audio_quality")->currentText(), "128 kbps");

        panel->ClearPanel();
        QCOMPARE(panelBox("Channels")->count(), 0);
        QVERIFY(!panel->advancedEnabled());
    }

    // The resolution selector says whether the profile scales to its size or fits within it.
    void sizeSelectorSaysFixedOrFitWithin()
    {
        m_catalogue.profiles[4].ResizeStyle = 1; // "MP4 Video" as a profile for today's devices
        ParameterPanel *panel = m_ui->panel();
        m_tasks.selected = { 0 };
        QCOMPARE(panel->ApplyProfile(0), 1);
        panel->setFilling(false);
        QVERIFY(panelBox("Video_size")->toolTip().startsWith("Fixed size:"));
        QCOMPARE(panelBox("Video_size")->accessibleDescription(), panelBox("Video_size")->toolTip());
        QCOMPARE(panel->ApplyProfile(4), 1);
        panel->setFilling(false);
        QCOMPARE(m_tasks.tasks[0].ResizeStyle, 1);
        QVERIFY(panelBox("Video_size")->toolTip().startsWith("Fit within:"));
        panel->ClearPanel();
        QVERIFY(panelBox("Video_size")->toolTip().isEmpty());
    }
    // With several tasks selected the panel shows the first and a change goes into every
    // selected task of that profile; a task of another profile (here none: the audio task does
    // not fit the video profile) keeps its values. The settings dialog edits one task only.
    void changeRuleWritesEverySelectedTaskOfTheShownProfile()
    {
        m_tasks.selected = { 0, 1, 2 };
        ParameterPanel *panel = m_ui->panel();
        panel->ApplyProfile(0);
        panel->setFilling(false);
        QCOMPARE(m_tasks.tasks[1].ProfileIndex, -1);
        const TTree audioBefore = m_tasks.tasks[1];

        panelBox("Video_size")->setCurrentIndex(0);
        panelBox("audio_quality")->setCurrentText("12.2 kbps");
        panelBox("video_quality")->setCurrentText("256 kbps");
        panelBox("Audio_Volume")->setCurrentText("150 (59 %)");
        panelBox("AspectRatio")->setCurrentText("16:9");
        panelBox("Video_FrameRate")->setCurrentText("29.97 fps");
        for (int i : { 0, 2 }) {
            const TTree &t = m_tasks.tasks[i];
            QCOMPARE(t.Width, 176);
            QCOMPARE(t.Height, 144);
            QCOMPARE(t.Audio_Bitrate, 12200);
            QCOMPARE(t.Video_Bitrate, 256000);
            QCOMPARE(t.Volume, 150);
            QCOMPARE(t.AspectRatio, "16:9");
            QCOMPARE(t.Frame_Rate, 29.97);
        }
        QCOMPARE(m_tasks.tasks[0].EstimateText, EstimatedSizeText(60000000, 256000, 12200));
        QCOMPARE(m_tasks.tasks[2].EstimateText, EstimatedSizeText(10000000, 256000, 12200));
        QCOMPARE(m_tasks.tasks[1].Audio_Bitrate, audioBefore.Audio_Bitrate);
        QCOMPARE(m_tasks.tasks[1].Volume, audioBefore.Volume);

        // The profile settings dialog edits (and restores on Cancel) the first task alone.
        panel->setCurrentTaskOnly(true);
        panelBox("video_quality")->setCurrentText("384 kbps");
        QCOMPARE(m_tasks.tasks[0].Video_Bitrate, 384000);
        QCOMPARE(m_tasks.tasks[2].Video_Bitrate, 256000);
        panel->setCurrentTaskOnly(false);

        // While the panel is being filled, nothing is written.
        panel->setFilling(true);
        panelBox("Video_size")->setCurrentIndex(2);
        QCOMPARE(m_tasks.tasks[0].Width, 176);
        panel->setFilling(false);
        // With nothing selected, nothing is written either.
        m_tasks.selected.clear();
        panelBox("Video_size")->setCurrentIndex(1);
        QCOMPARE(m_tasks.tasks[0].Width, 176);
        QCOMPARE(m_tasks.tasks[2].Width, 176);
    }

    // The bar shows the profile of the task the panel shows, not the current profile; with no
    // task it shows the current profile again.
    void barShowsTheShownTasksProfile()
    {
        m_tasks.selected = { 0 };
        m_ui->panel()->ApplyProfile(2);
        m_ui->panel()->setFilling(false);
        m_tasks.selected = { 2 };
        m_ui->panel()->ApplyProfile(4);
        m_ui->panel()->setFilling(false);
        const QString current = m_catalogue.profiles[m_ui->menu()->currentProfile()].Name;

        m_ui->ShowTask(&m_tasks.tasks[0]);
        QCOMPARE(m_ui->bar()->profileName(), "Nokia E71");
        QCOMPARE(m_ui->bar()->category(), 2);
        QCOMPARE(m_ui->bar()->accessibleDescription(), "Nokia E71");
        QCOMPARE(panelBox("Video_size")->currentText(), "320*240");
        m_ui->ShowTask(&m_tasks.tasks[2]);
        QCOMPARE(m_ui->bar()->profileName(), "MP4 Video");
        m_ui->ShowTask(nullptr);
        QCOMPARE(m_ui->bar()->profileName(), current);
        QCOMPARE(panelBox("Video_size")->count(), 0);
    }

    void menuHasCategoriesAndEntries()
    {
        ProfileMenu *menu = m_ui->menu();
        QStringList expected;
        for (int n = 0; n < 12; ++n)
            expected << "R" + QString::number(n);
        QCOMPARE(Names(menu), expected);
        QCOMPARE(menu->categoryAction(0)->text(), "Recent");
        QCOMPARE(menu->categoryAction(1)->text(), "Nokia N-series");
        QCOMPARE(menu->categoryAction(11)->text(), "User Defined");
        QCOMPARE(menu->categoryAction(1)->toolTip(), "R1");
        QCOMPARE(Names(menu->categoryMenu(1)), QStringList({ "C0", "C1" }));
        QCOMPARE(Names(menu->categoryMenu(2)), QStringList({ "C2" }));
        QCOMPARE(Names(menu->categoryMenu(9)), QStringList({ "C4" }));
        QCOMPARE(Names(menu->categoryMenu(10)), QStringList({ "C3" }));
        QVERIFY(menu->categoryMenu(0)->actions().isEmpty());
        QCOMPARE(Entry(menu->categoryMenu(1), "C1")->text(), "Nokia N8");
        QCOMPARE(Entry(menu->categoryMenu(1), "C1")->toolTip(), "C1");

        // Entry heights follow the description's length.
        QCOMPARE(ProfileEntryHeight(0), 27);
        QCOMPARE(ProfileEntryHeight(1), 44);
        QCOMPARE(ProfileEntryHeight(63), 44);
        QCOMPARE(ProfileEntryHeight(64), 61);
        auto *wa = qobject_cast<QWidgetAction *>(Entry(menu->categoryMenu(1), "C1"));
        QWidget *w = wa->requestWidget(nullptr);
        QCOMPARE(w->size(), QSize(400, 61));
        wa->releaseWidget(w);
    }

    void recentEntriesComeFromSetupIni()
    {
        IniFile ini(setupIni());
        ini.WriteInteger("ProFiles", "Recent_1", 4);
        ini.WriteInteger("ProFiles", "Recent_2", 99); // not a catalogue index: left out
        ini.WriteInteger("ProFiles", "Recent_3", 2);
        m_ui->menu()->BuildMenu();
        QCOMPARE(Names(m_ui->menu()->categoryMenu(0)), QStringList({ "H4", "H2" }));
    }

    void choosingAProfileRecordsItAndRebuildsRecent()
    {
        IniFile ini(setupIni());
        ini.WriteInteger("ProFiles", "Default", 4);
        ini.WriteInteger("ProFiles", "Recent_1", 0);
        ini.WriteInteger("ProFiles", "Recent_2", 2);
        ini.WriteInteger("ProFiles", "Recent_3", 4);
        makeUi();
        ProfileMenu *menu = m_ui->menu();
        m_tasks.selected = { 0, 1 };

        Entry(menu->categoryMenu(2), "C2")->trigger();
        QCOMPARE(m_tasks.tasks[0].ProfileIndex, 2);
        QVERIFY(!m_ui->panel()->isFilling());
        QCOMPARE(ini.ReadString("LastClick", "Root"), "R2");
        QCOMPARE(ini.ReadInteger("LastClick", "Subitem", -1), 0);
        QCOMPARE(ini.ReadInteger("ProFiles", "Default", -1), 2);
        QCOMPARE(ini.ReadInteger("ProFiles", "Recent_1", -1), 2);
        QCOMPARE(ini.ReadInteger("ProFiles", "Recent_2", -1), 0);
        QCOMPARE(ini.ReadInteger("ProFiles", "Recent_3", -1), -1);
        QCOMPARE(ini.ReadInteger("ProFiles", "Recent_4", -1), 4);
        QCOMPARE(Names(menu->categoryMenu(0)), QStringList({ "H2", "H0", "H4" }));
        QCOMPARE(m_ui->bar()->profileName(), "Nokia E71");
        QCOMPARE(m_ui->bar()->category(), 2);

        // Choosing the current profile again, from "Recent": only "LastClick" changes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Entry(menu->categoryMenu(0), "H2")->trigger();
        QCOMPARE(ini.ReadString("LastClick", "Root"), "R0");
        QCOMPARE(ini.ReadInteger("LastClick", "Subitem", -1), 0);
        QCOMPARE(ini.ReadInteger("ProFiles", "Recent_2", -1), 0);
        QCOMPARE(ini.ReadInteger("ProFiles", "Recent_4", -1), 4);

        // Second entry of N-series.
        Entry(menu->categoryMenu(1), "C1")->trigger();
        QCOMPARE(ini.ReadString("LastClick", "Root"), "R1");
        QCOMPARE(ini.ReadInteger("LastClick", "Subitem", -1), 1);
        QCOMPARE(ini.ReadInteger("ProFiles", "Default", -1), 1);
    }

    void keyboardChoosesAnEntry()
    {
        m_tasks.selected = { 0 };
        QMenu *sub = m_ui->menu()->categoryMenu(1);
        sub->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(sub));
        sub->setActiveAction(Entry(sub, "C1"));
        QTest::keyClick(sub, Qt::Key_Return);
        QCOMPARE(m_tasks.tasks[0].ProfileIndex, 1);
        QTRY_VERIFY(!sub->isVisible());
        QCOMPARE(IniFile(setupIni()).ReadInteger("LastClick", "Subitem", -1), 1);
    }

    // The keys go where a person's keys go: to the menu that is open on top.
    static void Key(Qt::Key key)
    {
        QWidget *popup = QApplication::activePopupWidget();
        QVERIFY2(popup, "no menu is open");
        QTest::keyClick(popup, key);
    }

    void barTakesFocusAndOpensTheMenuFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Down") << int(Qt::Key_Down);
    }

    void barTakesFocusAndOpensTheMenuFromTheKeyboard()
    {
        QFETCH(int, key);
        ProfileBar *bar = m_ui->bar();
        QVERIFY(bar->focusPolicy() & Qt::TabFocus);
        bar->setParent(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        bar->setFocus(Qt::TabFocusReason);
        QVERIFY(bar->hasFocus());

        // Nothing selected: the same message as a press of the mouse, and no menu.
        QTest::keyClick(bar, Qt::Key(key));
        QVERIFY(!m_ui->menu()->isVisible());
        QFile log(m_dir->filePath("messages.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Please select files which you want to make changes."));

        m_tasks.selected = { 0 };
        QTest::keyClick(bar, Qt::Key(key));
        QTRY_VERIFY(m_ui->menu()->isVisible());
        QTest::keyClick(m_ui->menu(), Qt::Key_Escape);
        QTRY_VERIFY(!m_ui->menu()->isVisible());
    }

    // Categories with the arrows, a profile with Enter; the next opening unfolds the category
    // chosen last, and "Recent" lists the choice.
    void arrowsAndEnterChooseAProfile()
    {
        ProfileBar *bar = m_ui->bar();
        bar->setParent(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_tasks.selected = { 0 };
        ProfileMenu *menu = m_ui->menu();

        bar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar, Qt::Key_Return);
        QTRY_VERIFY(menu->isVisible());
        Key(Qt::Key_Down); // Recent
        Key(Qt::Key_Down); // Nokia N-series
        Key(Qt::Key_Down); // Nokia E-series
        QCOMPARE(menu->activeAction(), menu->categoryAction(2));
        Key(Qt::Key_Right);
        QMenu *eSeries = menu->categoryMenu(2);
        QTRY_VERIFY(eSeries->isVisible());
        QCOMPARE(eSeries->activeAction(), Entry(eSeries, "C2"));
        Key(Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(m_tasks.tasks[0].ProfileIndex, 2);
        QCOMPARE(bar->profileName(), "Nokia E71");
        IniFile ini(setupIni());
        QCOMPARE(ini.ReadString("LastClick", "Root"), "R2");
        QCOMPARE(ini.ReadInteger("ProFiles", "Default", -1), 2);

        // Opened again with Down: "Nokia E-series" unfolds by itself; Left goes back to the
        // categories, Up twice to "Recent", which now lists the profile.
        QTest::keyClick(bar, Qt::Key_Down);
        QTRY_VERIFY(eSeries->isVisible());
        Key(Qt::Key_Left);
        QTRY_VERIFY(!eSeries->isVisible());
        QVERIFY(menu->isVisible());
        Key(Qt::Key_Up);
        Key(Qt::Key_Up);
        QCOMPARE(menu->activeAction(), menu->categoryAction(0));
        Key(Qt::Key_Right);
        QMenu *recent = menu->categoryMenu(0);
        QTRY_VERIFY(recent->isVisible());
        QCOMPARE(recent->activeAction(), Entry(recent, "H2"));
        m_tasks.selected = { 2 };
        Key(Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(m_tasks.tasks[2].ProfileIndex, 2);
        QCOMPARE(IniFile(setupIni()).ReadString("LastClick", "Root"), "R0");
    }

    void choiceReachingNoTaskWritesNothing()
    {
        m_tasks.selected = { 1 }; // audio-only
        m_ui->bar()->setProfile("Before", 9);
        Entry(m_ui->menu()->categoryMenu(1), "C0")->trigger();
        QCOMPARE(m_tasks.tasks[1].ProfileIndex, -1);
        QVERIFY(!QFile::exists(setupIni()));
        QCOMPARE(m_ui->bar()->profileName(), "Before");
        QVERIFY(!m_ui->panel()->isFilling());
        m_tasks.selected.clear();
        Entry(m_ui->menu()->categoryMenu(10), "C3")->trigger();
        QVERIFY(!QFile::exists(setupIni()));
    }

    void barOpensTheMenuOnlyWithASelection()
    {
        ProfileBar *bar = m_ui->bar();
        bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(bar));
        QTest::mousePress(bar, Qt::LeftButton);
        QCOMPARE(bar->look(), ProfileBar::Pressed);
        QVERIFY(!m_ui->menu()->isVisible());
        QFile log(m_dir->filePath("messages.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()).trimmed(),
                 "information: Please select files which you want to make changes.");
        QTest::mouseRelease(bar, Qt::LeftButton);
        QCOMPARE(bar->look(), ProfileBar::Normal);

        // With a selection, the menu opens and unfolds the category chosen last.
        ProfileSetup::WriteLastClick(setupIni(), "R2", 0);
        m_tasks.selected = { 0 };
        QTest::mousePress(bar, Qt::LeftButton);
        QTRY_VERIFY(m_ui->menu()->isVisible());
        QTRY_VERIFY(m_ui->menu()->categoryMenu(2)->isVisible());
        QVERIFY(!m_ui->menu()->categoryMenu(1)->isVisible());
        m_ui->menu()->hide();
        // A right press does nothing.
        QTest::mouseRelease(bar, Qt::LeftButton);
        QTest::mousePress(bar, Qt::RightButton);
        QCOMPARE(bar->look(), ProfileBar::Normal);
    }

    // The press on the bar only opens the menu. Its release, wherever the unfolded category put
    // an entry under the pointer, chooses nothing: no task, no current profile, no recent list
    // changes. A click on an entry after the menu is shown does choose it.
    void barPressReleasedOverAnEntryChoosesNothing()
    {
        ProfileBar *bar = m_ui->bar();
        bar->setParent(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        ProfileSetup::WriteLastClick(setupIni(), "R2", 0);
        m_tasks.selected = { 0 };
        m_tasks.tasks[0].Video_Bitrate = 123000; // a hand-set value a new profile would replace
        const QByteArray setupBefore = [this] {
            QFile f(setupIni());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        const QString nameBefore = bar->profileName();
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(20, 10));
        ProfileMenu *menu = m_ui->menu();
        QMenu *eSeries = menu->categoryMenu(2);
        QTRY_VERIFY(eSeries->isVisible());
        QWidget *entry = eSeries->findChild<QWidget *>("C2");
        QVERIFY(entry);
        QTRY_VERIFY(entry->isVisible());
        // The release of the same press, over the entry of the unfolded category.
        QTest::mouseRelease(entry, Qt::LeftButton, {}, entry->rect().center());
        QApplication::processEvents();
        QVERIFY(menu->isVisible());
        QCOMPARE(m_tasks.tasks[0].ProfileIndex, -1);
        QCOMPARE(m_tasks.tasks[0].Video_Bitrate, qint64(123000));
        QCOMPARE(bar->profileName(), nameBefore);
        QFile setup(setupIni());
        QCOMPARE(setup.open(QIODevice::ReadOnly) ? setup.readAll() : QByteArray(), setupBefore);
        setup.close();

        // A click on the entry now chooses it.
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(m_tasks.tasks[0].ProfileIndex, 2);
        QCOMPARE(bar->profileName(), "Nokia E71");
        QCOMPARE(IniFile(setupIni()).ReadInteger("ProFiles", "Default", -1), 2);
    }

    // A double click on the bar: its second press lands on the entry that unfolded under the
    // pointer. Neither a press sooner than a double-click interval after the opening press nor
    // a double-click event chooses; a later press and release on the entry does.
    void doubleClickOnTheBarChoosesNothing()
    {
        ProfileBar *bar = m_ui->bar();
        bar->setParent(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        ProfileSetup::WriteLastClick(setupIni(), "R2", 0);
        m_tasks.selected = { 0 };
        m_tasks.tasks[0].Video_Bitrate = 123000;
        const QString nameBefore = bar->profileName();
        const quint64 t0 = 1000000;
        auto send = [](QWidget *w, QEvent::Type type, quint64 time) {
            const QPointF local = w->rect().center();
            QMouseEvent e(type, local, w->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
            e.setTimestamp(time);
            QApplication::sendEvent(w, &e);
        };
        send(bar, QEvent::MouseButtonPress, t0);
        ProfileMenu *menu = m_ui->menu();
        QMenu *eSeries = menu->categoryMenu(2);
        QTRY_VERIFY(eSeries->isVisible());
        QWidget *entry = eSeries->findChild<QWidget *>("C2");
        QVERIFY(entry);
        QTRY_VERIFY(entry->isVisible());
        const quint64 soon = t0 + QApplication::doubleClickInterval() / 2;
        send(entry, QEvent::MouseButtonRelease, t0 + 10);
        send(entry, QEvent::MouseButtonPress, soon);
        send(entry, QEvent::MouseButtonRelease, soon + 5);
        QApplication::processEvents();
        // A later press followed by the double-click event of the same gesture.
        const quint64 later = t0 + 5 * QApplication::doubleClickInterval();
        send(entry, QEvent::MouseButtonPress, later);
        send(entry, QEvent::MouseButtonDblClick, later);
        send(entry, QEvent::MouseButtonRelease, later + 5);
        QApplication::processEvents();
        QVERIFY(menu->isVisible());
        QCOMPARE(m_tasks.tasks[0].ProfileIndex, -1);
        QCOMPARE(m_tasks.tasks[0].Video_Bitrate, qint64(123000));
        QCOMPARE(bar->profileName(), nameBefore);
        QVERIFY(m_ui->menu()->currentProfile() != 2);

        // A press and release well after the opening press chooses.
        const quint64 choose = t0 + 10 * QApplication::doubleClickInterval();
        send(entry, QEvent::MouseButtonPress, choose);
        send(entry, QEvent::MouseButtonRelease, choose + 5);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(m_tasks.tasks[0].ProfileIndex, 2);
        QCOMPARE(bar->profileName(), "Nokia E71");
        // A screen reader is told the choice (the focus goes back to the bar, whose name stays).
        QWidget *announcer = accessibility::Announcer(bar);
        QVERIFY(announcer);
        QCOMPARE(announcer->property("trelvaneAnnouncement").toString(), "Profile: Nokia E71");
    }

    void dialogsHaveTheirControls()
    {
        TForm_seting *d = m_ui->settingsDialog();
        const QList<QPair<const char *, const char *>> labels = {
            { "Video_size1", "Resolution:" },
            { "Video_Encoder", "Encoder:" },
            { "AspectRatio", "Aspect Ratio:" },
            { "video_quality1", "Bit Rate:" },
            { "Video_FrameRate", "Frame Rate:" },
            { "Norm", "Norm:" },
            { "Channels", "Channels:" },
            { "Audio_Encoder", "Encoder:" },
            { "Audio_Volume", "Volume:" },
            { "audio_quality1", "Bit Rate:" },
            { "Audio_SampleRate", "Sample Rate:" },
        };
        for (const auto &[name, label] : labels) {
            QComboBox *box = dialogBox(name);
            QVERIFY2(box, name);
            bool found = false;
            for (QLabel *l : d->findChildren<QLabel *>())
                found = found || (l->buddy() == box && l->text() == QLatin1String(label));
            QVERIFY2(found, name);
        }
        QCOMPARE(Items(dialogBox("AspectRatio")),
                 QStringList({ "Auto", "4:3", "16:9", "37:20", "47:20" }));
        QCOMPARE(dialogBox("Audio_Volume")->count(), 9);
        // Buttons left to right.
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QList<QPushButton *> buttons = d->findChildren<QPushButton *>();
        std::sort(buttons.begin(), buttons.end(), [d](QPushButton *a, QPushButton *b) {
            return a->mapTo(d, QPoint()).x() < b->mapTo(d, QPoint()).x();
        });
        QStringList texts;
        for (QPushButton *b : buttons)
            texts << b->text();
        QCOMPARE(texts, QStringList({ "Save as", "Default", "OK", "Cancel" }));
        d->accept();

        TForm_SavePro *s = m_ui->saveDialog();
        QVERIFY(s->Edit1);
        bool prompt = false;
        for (QLabel *l : s->findChildren<QLabel *>())
            prompt = prompt || l->text() == "Please enter the name:";
        QVERIFY(prompt);
    }

    void settingsDialogCancelRestoresAndDefaultResets()
    {
        m_tasks.selected = { 0 };
        m_ui->panel()->ApplyProfile(1); // N8, 640*360
        m_ui->panel()->setFilling(false);
        TForm_seting *d = m_ui->settingsDialog();
        QCOMPARE(d->windowTitle(), "Profile settings");
        d->show();
        QVERIFY(d->saveAsButton()->isEnabled());
        QCOMPARE(dialogBox("Video_size1")->currentText(), "640*360");

        // A size chosen in the dialog reaches the task and the panel.
        dialogBox("Video_size1")->setCurrentIndex(0);
        QCOMPARE(m_tasks.tasks[0].Width, 176);
        QCOMPARE(panelBox("Video_size")->currentIndex(), 0);
        // A frame rate chosen in the dialog reaches the task through the panel.
        dialogBox("Video_FrameRate")->setCurrentText("15 fps");
        QCOMPARE(m_tasks.tasks[0].Frame_Rate, 15.0);
        dialogBox("audio_quality1")->setCurrentText("12.2 kbps");
        QCOMPARE(m_tasks.tasks[0].Audio_Bitrate, 12200);

        d->bsSkinButton2Click(); // Cancel
        QVERIFY(!d->isVisible());
        QCOMPARE(m_tasks.tasks[0].Width, 640);
        QCOMPARE(m_tasks.tasks[0].Frame_Rate, 25.0);
        QCOMPARE(m_tasks.tasks[0].Audio_Bitrate, 128000);
        QCOMPARE(m_tasks.tasks[0].EstimateText, EstimatedSizeText(60000000, 384000, 128000));
        QCOMPARE(panelBox("Video_size")->currentText(), "640*360");

        // Default: the profile's values, aspect ratio and volume untouched.
        d->show();
        panelBox("Audio_Volume")->setCurrentText("150 (59 %)");
        dialogBox("Video_size1")->setCurrentIndex(1);
        QCOMPARE(m_tasks.tasks[0].Width, 320);
        QCOMPARE(m_tasks.tasks[0].Volume, 150);
        d->bsSkinButton1Click();
        QCOMPARE(m_tasks.tasks[0].Width, 640);
        QCOMPARE(m_tasks.tasks[0].Volume, 150);
        QCOMPARE(dialogBox("Video_size1")->currentText(), "640*360");
        QCOMPARE(dialogBox("AspectRatio")->currentIndex(), 0);
        d->accept();
    }

    // The dialog opens showing the task's own aspect ratio and volume; every way of closing it
    // without OK puts back what the task had when it opened, also after a trip to another
    // program (which takes no new snapshot).
    void settingsDialogUndoesEveryWayOfClosing_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close button") << 2;
    }
    void settingsDialogUndoesEveryWayOfClosing()
    {
        QFETCH(int, way);
        m_tasks.selected = { 0 };
        m_ui->panel()->ApplyProfile(1); // N8, 640*360
        m_ui->panel()->setFilling(false);
        TTree &task = m_tasks.tasks[0];
        task.AspectRatio = "16:9";
        task.Volume = 150;
        const QString estimate = task.EstimateText;
        TForm_seting *d = m_ui->settingsDialog();
        d->show();
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        QCOMPARE(dialogBox("AspectRatio")->currentText(), "16:9");
        QCOMPARE(dialogBox("Audio_Volume")->currentText(), "150 (59 %)");

        dialogBox("Video_size1")->setCurrentIndex(0);
        dialogBox("AspectRatio")->setCurrentText("4:3");
        dialogBox("Audio_Volume")->setCurrentText("50 (20 %)");
        QCOMPARE(task.Width, 176);
        QCOMPARE(task.AspectRatio, "4:3");
        QCOMPARE(task.Volume, 50);
        for (QEvent::Type type :
             { QEvent::WindowDeactivate, QEvent::WindowActivate, QEvent::ActivationChange }) {
            QEvent e(type);
            QCoreApplication::sendEvent(d, &e);
        }
        if (way == 0)
            d->findChild<QPushButton *>("bsSkinButton2")->click();
        else if (way == 1)
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
        QVERIFY(!d->isVisible());
        QCOMPARE(task.Width, 640);
        QCOMPARE(task.Height, 360);
        QCOMPARE(task.AspectRatio, "16:9");
        QCOMPARE(task.Volume, 150);
        QCOMPARE(task.EstimateText, estimate);
        // The panel shows the restored values too, so its next change writes them again.
        QCOMPARE(panelBox("Video_size")->currentText(), "640*360");
        QCOMPARE(panelBox("AspectRatio")->currentText(), "16:9");
        QCOMPARE(panelBox("Audio_Volume")->currentText(), "150 (59 %)");
    }

    // "Profile Settings" opens whenever the first selected task has a profile, also after the
    // panel was emptied for a task without one.
    void profileSettingsOpenAfterAnAudioTask()
    {
        m_tasks.selected = { 0 };
        m_ui->panel()->ApplyProfile(0);
        m_ui->panel()->setFilling(false);
        m_ui->panel()->ClearPanel(); // a task without a profile was shown meanwhile
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            opened = m_ui->settingsDialog()->isVisible();
            m_ui->settingsDialog()->reject();
        });
        m_ui->ProfileSettings1Click();
        QVERIFY(opened);
        m_tasks.selected = { 1 }; // no profile: nothing opens
        opened = false;
        m_ui->ProfileSettings1Click();
        QVERIFY(!opened);
    }

    void saveAsStoresAUserProfileAndListsIt()
    {
        m_tasks.selected = { 0 };
        m_ui->panel()->ApplyProfile(2);
        m_ui->panel()->setFilling(false);
        panelBox("Video_size")->setCurrentText("176*144");

        QTimer::singleShot(0, this, [this] {
            TForm_SavePro *s = m_ui->saveDialog();
            QCOMPARE(s->windowTitle(), "Save Profile As");
            QCOMPARE(s->Edit1->text(), "Nokia E71"); // the task's profile name
            s->Edit1->setText("My small E71");
            s->findChild<QPushButton *>("OK")->click();
        });
        const int index = m_ui->Saveprofileas1Click();
        QCOMPARE(index, 5);
        QCOMPARE(m_catalogue.profiles[index].Name, "My small E71");
        QCOMPARE(m_catalogue.profiles[index].Width, 176);
        IniFile ini(userIni());
        QCOMPARE(ini.ReadString("Save_1", "Name"), "My small E71");
        QCOMPARE(ini.ReadInteger("Save_1", "Index", -1), 2);
        QCOMPARE(Names(m_ui->menu()->categoryMenu(11)), QStringList { "U5" });

        // Cancel saves nothing.
        QTimer::singleShot(
            0, this, [this] { m_ui->saveDialog()->findChild<QPushButton *>("Cancel")->click(); });
        QCOMPARE(m_ui->Saveprofileas1Click(), -1);
        QCOMPARE(m_catalogue.profiles.size(), 6);

        // A task with the user profile: the dialog's "Save as" is disabled.
        Entry(m_ui->menu()->categoryMenu(11), "U5")->trigger();
        QCOMPARE(m_tasks.tasks[0].ProfileIndex, 5);
        m_ui->settingsDialog()->show();
        QVERIFY(!m_ui->settingsDialog()->saveAsButton()->isEnabled());
        m_ui->settingsDialog()->accept();

        // At the next start the user profile is loaded behind the built-ins under "User Defined".
        Catalogue reloaded;
        reloaded.profiles = m_catalogue.profiles.mid(0, 5);
        reloaded.builtInCount = 5;
        LoadUserProfiles(userIni(), reloaded);
        QCOMPARE(reloaded.profiles.size(), 6);
        QCOMPARE(reloaded.profiles[5].Name, "My small E71");
        QCOMPARE(reloaded.profiles[5].categoryid, 11);
    }
};

QTEST_MAIN(ProfileWidgetsTest)
#include "profile_widgets_qtest.moc"
