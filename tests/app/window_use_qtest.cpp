// The main window as a new user meets it: paths given on the command line that do not exist,
// names that are not UTF-8, the order of a folder's files, the log and the help from the menus,
// the about box's focus, the columns and the window's place kept between runs, and the dark
// theme's radio buttons and message boxes. Real files in temporary folders, offscreen.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "settings/ui/urlopener.h"
#include "app/skinart.h"
#include "app/startuprules.h"
#include "profiles/ui/profilemenu.h"
#include "profiles/ui/profileui.h"
#include "settings/engine_host.h"
#include "settings/fileaccess.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/ui/aboutdialog.h"
#include "support/media_fixtures.h"
#include "tasks/ui/tasktreemodel.h"
#include "tasks/ui/tasktreeview.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFocusFrame>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

class WindowUseTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_clipA, m_clipB;

    QString MessagesFile() const { return m_data->filePath("messages.txt"); }
    QString Messages() const
    {
        QFile f(MessagesFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static QStringList Names(TForm1 &w)
    {
        QStringList names;
        for (TaskNode *n : w.taskList().TopLevelTasks())
            names << n->rec.NameText;
        return names;
    }

    // Copies a clip to a name given as bytes (which need not be UTF-8).
    static bool CopyAs(const QString &from, const QByteArray &to)
    {
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray data = in.readAll();
        FILE *f = std::fopen(to.constData(), "wb");
        if (!f)
            return false;
        const bool ok = std::fwrite(data.constData(), 1, data.size(), f) == size_t(data.size());
        return std::fclose(f) == 0 && ok;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_clipA = fixtures::MakeClip(m_media.path(), "a.mp4", "160x120", 1.0);
        m_clipB = fixtures::MakeClip(m_media.path(), "b.mkv", "160x120", 1.0);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
        skin::ApplyTheme();
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        Paths::SetDataDirForTesting(m_data->path());
        IniFile(Paths::SetupIni()).WriteString("Setup", "OutputDir", m_data->filePath("out"));
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(MessagesFile()));
    }

    void cleanup()
    {
        qunsetenv("TRELVANE_MESSAGE_LOG");
        Paths::SetDataDirForTesting({});
    }

    // A path on the command line that does not exist is named in the notice (and the log);
    // the others are added.
    void missingCommandLinePathIsNamed()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        w.show();
        const QString missing = m_media.filePath("no such clip.avi");
        w.openPaths({ missing, m_clipA });
        QTRY_COMPARE(Names(w), QStringList({ "a.mp4" }));
        QTRY_VERIFY(!w.noticeText().isEmpty());
        QVERIFY2(w.noticeText().contains("\"" + missing + "\""), qPrintable(w.noticeText()));
        QVERIFY(w.hiddenLog()->toPlainText().contains(missing));

        // Only missing paths: still said.
        w.hideNotice();
        w.openPaths({ missing });
        QTRY_VERIFY(w.noticeText().contains(missing));
        QCOMPARE(Names(w), QStringList({ "a.mp4" }));
    }

    // "Add Folder" adds the files as a file manager lists them: by name, numbers by value.
    void folderIsAddedInNameOrder()
    {
        QTemporaryDir folder;
        for (const char *name : { "clip10.mp4", "B.mkv", "clip2.mp4", "a.mp4", "Clip1.mp4" })
            QVERIFY(QFile::copy(m_clipA, folder.filePath(name)));
        TForm1 w;
        QVERIFY(w.FormCreate());
        w.show();
        w.chooseFolder = [&] { return folder.path(); };
        w.action("N34531")->trigger();
        QCOMPARE(Names(w), QStringList({ "a.mp4", "B.mkv", "Clip1.mp4", "clip2.mp4", "clip10.mp4" }));
    }

    // Names that are not UTF-8: given relative on the command line, handed over, and chosen in
    // the folder dialog (which shows them with replacement characters), they reach the file.
    void namesThatAreNotUtf8AreAdded()
    {
        QTemporaryDir folder;
        const QByteArray latin1 = QByteArray("caf") + char(0xe9);
        const QByteArray dirBytes = QFile::encodeName(folder.path());
        QVERIFY(CopyAs(m_clipA, dirBytes + "/" + latin1 + " clip.mp4"));
        QVERIFY(::mkdir((dirBytes + "/" + latin1 + " folder").constData(), 0700) == 0);
        QVERIFY(CopyAs(m_clipB, dirBytes + "/" + latin1 + " folder/inner.mkv"));

        TForm1 w;
        QVERIFY(w.FormCreate());
        w.show();
        // The command line's relative name, made absolute as the program's start does.
        const QString given = startup::ArgumentPath(latin1 + " clip.mp4", dirBytes);
        w.openPaths({ given });
        QTRY_COMPARE(int(w.taskList().TopLevelTasks().size()), 1);
        const TTree &task = w.taskList().TopLevelTasks().front()->rec;
        QCOMPARE(FileAccess::PathBytes(task.SourcePath), dirBytes + "/" + latin1 + " clip.mp4");
        QVERIFY(w.noticeText().isEmpty());

        // The folder dialog gives the name back as it can show it.
        w.chooseFolder = [&] { return folder.path() + QString("/caf\uFFFD folder"); };
        w.N34531Click();
        QCOMPARE(int(w.taskList().TopLevelTasks().size()), 2);
        QCOMPARE(FileAccess::PathBytes(w.taskList().TopLevelTasks().back()->rec.SourcePath),
                 dirBytes + "/" + latin1 + " folder/inner.mkv");
    }

    // The log opens from the menu at any time, not only from a notice.
    void logOpensFromTheMenu()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        w.show();
        w.hiddenLog()->appendPlainText("a line of the log");
        QAction *log = w.action("ShowLog1");
        QVERIFY(log);
        QVERIFY(log->isEnabled());
        log->trigger();
        auto *window = w.findChild<QDialog *>("LogWindow");
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QVERIFY(window->findChild<QPlainTextEdit *>("LogText")->toPlainText().contains(
            "a line of the log"));
        window->close();
    }

    // Help (F1), the home page and the mail address say so when no program opens them.
    void linksWithoutAProgramSaySo()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        QList<QUrl> asked;
        parts.launchUrl = [&](const QUrl &url) {
            asked << url;
            return false;
        };
        QAction *help = w.action("Help2");
        QCOMPARE(help->shortcut(), QKeySequence(QKeySequence::HelpContents));
        help->trigger();
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].isLocalFile());
        QVERIFY2(Messages().contains("warning: " + ProgramParts::NoProgramMessage(asked[0])),
                 qPrintable(Messages()));
        QVERIFY(Messages().contains("No web browser was found"));
        w.action("Email1")->trigger();
        QVERIFY(Messages().contains("No mail program was found"));

        // With a program that takes the address, nothing is said.
        QFile::remove(MessagesFile());
        parts.launchUrl = [&](const QUrl &url) {
            asked << url;
            return true;
        };
        help->trigger();
        QCOMPARE(asked.size(), 3);
        QVERIFY(!QFile::exists(MessagesFile()));
    }

    // The desktop's opener is asked for real: xdg-open's exit status 3 (no program for the
    // address) is said, with why; status 0 says nothing. The about box's links go the same way.
    void linksSayWhatTheOpenerReallyDid()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        QVERIFY(!parts.launchUrl); // the opener decides, not the start of a process
        QTemporaryDir bin;
        auto opener = [&](int status) {
            const QString path = bin.filePath(QString("opener%1").arg(status));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return QString();
            f.write(QString("#!/bin/sh\necho \"$1\" >> %1/asked\nexit %2\n")
                        .arg(bin.path())
                        .arg(status)
                        .toUtf8());
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
            return path;
        };
        auto ended = [&] { return parts.urlOpener->findChildren<QProcess *>().isEmpty(); };
        QFile::remove(MessagesFile());
        parts.urlOpener->program = opener(3);
        w.action("Help2")->trigger();
        QTRY_VERIFY(Messages().contains("no program for it is installed"));
        QVERIFY(Messages().contains("No web browser was found"));
        w.action("Email1")->trigger();
        QTRY_VERIFY(Messages().contains("No mail program was found"));

        QFile::remove(MessagesFile());
        parts.urlOpener->program = opener(0);
        w.action("Help2")->trigger();
        QTRY_VERIFY(ended());
        QVERIFY(!QFile::exists(MessagesFile()));
        QFile asked(bin.filePath("asked"));
        QVERIFY(asked.open(QIODevice::ReadOnly));
        QCOMPARE(asked.readAll().count('\n'), 3);

        parts.urlOpener->program = bin.filePath("missing");
        w.action("Help2")->trigger();
        QTRY_VERIFY(Messages().contains("could not be started"));
    }

    // The about box opens with OK focused: Enter closes it and starts no mail program.
    void aboutOpensWithOkFocused()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        QList<QUrl> opened;
        parts.openUrl = [&](const QUrl &url) { opened << url; };
        for (int round = 0; round < 2; ++round) {
            QString focused;
            bool visibleAfterEnter = true;
            QTimer::singleShot(0, &w, [&] {
                TForm_About *about = parts.aboutDialog();
                QWidget *focus = about->focusWidget();
                focused = focus ? focus->objectName() : QString();
                QTest::keyClick(focus ? focus : about, Qt::Key_Return);
                visibleAfterEnter = about->isVisible();
                if (about->isVisible())
                    about->reject();
            });
            // The second time the focus was left on the mail link: OK has it again.
            if (round == 1)
                parts.aboutDialog()->mailLabel()->setFocus();
            w.action("About1")->trigger();
            QCOMPARE(focused, QString("Button_OK"));
            QVERIFY(!visibleAfterEnter);
        }
        QVERIFY(opened.isEmpty());
    }

    // Columns never collapse below their titles, collapsed widths are not kept, and a kept
    // window larger than the screen comes back fitted to it.
    void columnsAndPlaceAreKeptWhole()
    {
        const int profile = TaskTreeModel::ColProfile;
        const int duration = TaskTreeModel::ColDuration;
        {
            TForm1 w;
            QVERIFY(w.FormCreate());
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            TTaskTree *tree = w.tree();
            QHeaderView *header = tree->header();
            // The smallest window: "Profile" keeps its title whole.
            w.resize(w.minimumSizeHint());
            QTRY_VERIFY(header->sectionSize(profile) >= tree->MinimumColumnWidth(profile));
            const int need = QFontMetrics(tree->font()).horizontalAdvance("Profile");
            QVERIFY(header->sectionSize(profile) > need);
            // A column dragged to a sliver springs back to its minimum.
            header->resizeSection(duration, 4);
            QTRY_VERIFY(header->sectionSize(duration) >= tree->MinimumColumnWidth(duration));
            QVERIFY(tree->ColumnsWhole());
            // Larger than any screen, kept at close.
            w.resize(4000, 3000);
            w.close();
        }
        {
            QSettings state(Paths::Writable("Window.ini"), QSettings::IniFormat);
            QVERIFY(!state.value("Window/Geometry").toByteArray().isEmpty());
            // A collapsed width written by an older version.
            TTaskTree other;
            other.header()->setMinimumSectionSize(1);
            other.header()->setSectionResizeMode(duration, QHeaderView::Interactive);
            other.header()->resizeSection(duration, 3);
            QVERIFY(!other.ColumnsWhole());
            state.setValue("Window/Columns", other.header()->saveState());
        }
        TForm1 w;
        QVERIFY(w.FormCreate());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TTaskTree *tree = w.tree();
        QVERIFY(tree->header()->sectionSize(duration) >= tree->MinimumColumnWidth(duration));
        const QRect available = w.screen()->availableGeometry();
        const QSize smallest = w.minimumSizeHint();
        QVERIFY2(w.geometry().width() <= qMax(available.width(), smallest.width())
                     && w.geometry().height() <= qMax(available.height(), smallest.height()),
                 qPrintable(QString("%1x%2 on %3x%4")
                                .arg(w.width())
                                .arg(w.height())
                                .arg(available.width())
                                .arg(available.height())));
        QVERIFY(available.contains(w.geometry().topLeft()));
    }

    // Message boxes: the focus ring is around the default button, not the row of buttons.
    void messageBoxRingIsOnTheDefaultButton()
    {
        QMessageBox box(QMessageBox::Warning,
                        "Trelvane",
                        "Are you sure?",
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.show();
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QAbstractButton *ok = box.button(QMessageBox::Ok);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ok));
        QFocusFrame *ring = skin::FocusRingFrame();
        QVERIFY(ring);
        QCOMPARE(ring->widget(), static_cast<QWidget *>(ok));
    }

    // Radio buttons in the dark theme: the empty circle stands out from the window.
    void radioButtonsAreVisibleInTheDarkTheme()
    {
        QWidget host;
        host.setPalette(QApplication::palette());
        auto *off = new QRadioButton("Off", &host);
        auto *on = new QRadioButton("On", &host);
        on->move(0, 30);
        on->setChecked(true);
        off->setChecked(false);
        host.resize(120, 60);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        for (QRadioButton *b : { off, on }) {
            const QImage shot = b->grab().toImage();
            const QColor back = host.palette().color(QPalette::Window);
            int strongest = 0;
            // The indicator lies at the left, over the button's height.
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < qMin(shot.width(), shot.height() + 4); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    strongest = qMax(strongest,
                                     qAbs(c.red() - back.red()) + qAbs(c.green() - back.green())
                                         + qAbs(c.blue() - back.blue()));
                }
            QVERIFY2(strongest > 180, qPrintable(b->text() + ": " + QString::number(strongest)));
        }
    }

    // The "Common Video" menu is no taller than the screen: it scrolls instead of covering
    // the screen from its top with a second column.
    void longProfileMenuFitsTheScreen()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.show();
        QMenu *video = parts.profiles()->menu()->categoryMenu(9);
        QVERIFY(video);
        QVERIFY(video->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, video));
        const QRect available = w.screen()->availableGeometry();
        video->popup(available.topLeft() + QPoint(100, available.height() / 2));
        QTRY_VERIFY(video->isVisible());
        QVERIFY2(video->height() <= available.height(),
                 qPrintable(QString::number(video->height())));
        // One column: every entry starts at the same left edge.
        int left = -1;
        for (QAction *a : video->actions()) {
            const QRect r = video->actionGeometry(a);
            if (left < 0)
                left = r.left();
            QCOMPARE(r.left(), left);
        }
        video->hide();
    }
};

QTEST_MAIN(WindowUseTest)
#include "window_use_qtest.moc"
