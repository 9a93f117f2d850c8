// The program with the keyboard alone and as a screen reader sees it: the Tab order of the main
// window and of each dialog, the names of every stop, the focus ring, picture buttons pressed
// with Space and Enter, the profile menu and the task menu opened from the keyboard, the drop
// feedback, the folders the add dialogs start in, and one whole conversion without the mouse.
#include "app/mainwindow.h"
#include "app/programparts.h"
#include "app/skinart.h"
#include "convert/ui/convert_dialog.h"
#include "edit/ui/clipdialog.h"
#include "edit/ui/effectdialog.h"
#include "profiles/ui/parameterpanel.h"
#include "profiles/ui/profilebar.h"
#include "profiles/ui/profiledialogs.h"
#include "profiles/ui/profilemenu.h"
#include "profiles/ui/profileui.h"
#include "settings/engine_host.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "settings/ui/aboutdialog.h"
#include "settings/ui/preferences_dialog.h"
#include "support/media_fixtures.h"
#include "tasks/tasklist.h"
#include "tasks/ui/tasktreeview.h"
#include "widgets/ui/accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFocusFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

QString Name(QWidget *w)
{
    // The name a screen reader would announce; a widget with no accessible interface gives an
    // empty string, which the tests treat as "no name".
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w);
    return i ? i->text(QAccessible::Name) : QString();
}

QString Value(QWidget *w)
{
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w);
    return i ? i->text(QAccessible::Value) : QString();
}

// Where Tab (or Shift+Tab) takes the focus, from the focused control round to it again.
QList<QWidget *> Walk(bool back = false)
{
    // The result starts with the focused control and holds each later stop once. It ends just
    // before focus comes back to the start, or when focus is lost.
    QList<QWidget *> stops;
    QWidget *start = QApplication::focusWidget();
    if (!start)
        return stops;
    stops << start;
    // The cap of 80 presses stops the walk if Tab cycles among controls without ever coming back
    // to the start.
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (!now || now == start)
            break;
        stops << now;
    }
    return stops;
}

QStringList Names(const QList<QWidget *> &widgets)
{
    QStringList out;
    // A control with no object name is listed by its class name, so the order can still be
    // compared.
    for (QWidget *w : widgets)
        out << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                          : w->objectName());
    if (qEnvironmentVariableIsSet("KEYBOARD_TEST_VERBOSE"))
        qInfo() << out;
    return out;
}

// b comes after a when read line by line: on a lower line, or on the same line further right.
bool ReadsAfter(QWidget *window, QWidget *a, QWidget *b)
{
    // Both rectangles are put into window coordinates, so controls with different parents can be
    // compared.
    const QRect ra(a->mapTo(window, QPoint()), a->size());
    const QRect rb(b->mapTo(window, QPoint()), b->size());
    // A lower line: b's top is at or below a's bottom, with 2 px of slack. QRect::bottom() is top
    // + height - 1, so if a has top 10 and height 20 its bottom is 29, and b qualifies from top 27
    // on.
    if (rb.top() >= ra.bottom() - 2)
        return true;
    // The same line means the two rectangles overlap vertically; then b must start at or right of
    // a's right edge, again with 2 px of slack. In any other case, such as b above a or to its
    // left on the same line, b does not read after a.
    const bool sameLine = rb.top() < ra.bottom() && ra.top() < rb.bottom();
    return sameLine && rb.left() >= ra.right() - 2;
}

int ColourDistance(QRgb a, QColor b)
{
    // The sum of the channel differences, from 0 to 765; for example (255, 0, 0) against (200, 10,
    // 0) gives 55 + 10 + 0 = 65.
    return qAbs(qRed(a) - b.red()) + qAbs(qGreen(a) - b.green()) + qAbs(qBlue(a) - b.blue());
}

// The focus ring is up around w: the frame shows, encloses w, and its colour is on screen
// just outside w's left edge.
void CheckRing(QWidget *w)
{
    QFocusFrame *frame = skin::FocusRingFrame();
    QVERIFY2(frame && frame->isVisible(), qPrintable(w->objectName()));
    // The ring must belong to the same top-level window as the control, or it would be drawn in
    // another window.
    QVERIFY2(frame->window() == w->window(), qPrintable(w->objectName()));
    const QRect ring(frame->mapToGlobal(QPoint()), frame->size());
    const QRect control(w->mapToGlobal(QPoint()), w->size());
    // The frame must strictly enclose the control, that is, contain it and be larger.
    QVERIFY2(ring.contains(control) && ring != control, qPrintable(w->objectName()));
    const QImage shot = w->window()->grab().toImage();
    // Two pixels left of the control, halfway down, falls between the control and the ring's outer
    // edge, where the ring colour should have been painted.
    const QPoint edge = w->mapTo(w->window(), QPoint(-2, w->height() / 2));
    QVERIFY2(ColourDistance(shot.pixel(edge), skin::FocusColor()) < 90,
             qPrintable(w->objectName() + " " + QColor(shot.pixel(edge)).name()));
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_outDir, m_clipA, m_clipB;

    // Runs check on the next modal dialog once it shows, then closes it with Escape.
    static void OnModal(std::function<void(QWidget *)> check)
    {
        // Owned by qApp and polled every 30 ms, since a modal dialog blocks the caller and only
        // its nested event loop runs timers. It stops and deletes itself at the first visible
        // modal widget.
        auto *poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, qApp, [poll, check] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            check(modal);
            // Escape is sent only if check left the dialog open, so a check that accepts or closes
            // it itself is respected.
            if (modal->isVisible())
                QTest::keyClick(modal, Qt::Key_Escape);
        });
        poll->start(30);
    }

    static void Show(QWidget &w)
    {
        w.show();
        // Waits until the window is active, because key clicks and focus moves depend on the
        // active window.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

    static QWidget *Control(TForm1 &w, const char *name) { return w.control(QLatin1String(name)); }

    // Two tasks, the first selected, the list and the panel painted.
    void AddTwo(TForm1 &w)
    {
        w.AddFileList({ m_clipA, m_clipB });
        TaskList &list = w.taskList();
        QCOMPARE(int(list.TopLevelTasks().size()), 2);
        // Selecting the first task enables the commands that act on a selection.
        list.Select(list.TopLevelTasks().front());
        list.Refresh();
        QTRY_VERIFY(Control(w, "YCLButton_RUN")->isEnabled());
        // The commands of a selected video task follow the selection (on the next paint).
        QTRY_VERIFY(Control(w, "YCLButton_remove")->isEnabled());
        QTRY_VERIFY(Control(w, "button_effect")->isEnabled());
    }

private slots:
    void initTestCase()
    {
        // The theme is applied before any window is built, so the focus ring and its colour exist
        // for CheckRing.
        skin::ApplyTheme();
        QVERIFY(m_media.isValid());
        m_clipA = fixtures::MakeClip(m_media.path(), "a.mp4", "320x180", 2.0);
        // Long enough that playing it outlasts the checks made while it plays.
        m_clipB = fixtures::MakeLongClip(m_media.path(), "b.mkv", "160x120", 6);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        // Each test writes its settings in its own data folder, with Setup.ini sending outputs to
        // the "out" folder inside it.
        Paths::SetDataDirForTesting(m_data->path());
        m_outDir = m_data->filePath("out");
        QDir().mkpath(m_outDir);
        IniFile(Paths::SetupIni()).WriteString("Setup", "OutputDir", m_outDir);
        // Questions are sent to a file in the data folder, so no dialog waits for an answer.
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(m_data->filePath("messages.txt")));
    }

    void cleanup()
    {
        qunsetenv("TRELVANE_MESSAGE_LOG");
        // The data folder is reset to empty, so the next test does not use a folder whose
        // QTemporaryDir is gone.
        Paths::SetDataDirForTesting({});
    }

    // Tab visits every control in reading order and Shift+Tab goes back the same way; every
    // stop has a name and shows the focus ring.
    void mainWindowTabOrder()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        Show(w);

        // The empty list: the placeholder's button stands for the list.
        Control(w, "YCLButton_ADD1")->setFocus(Qt::TabFocusReason);
        // With no tasks, the controls that need a selection (remove, clip, crop, effect, merge,
        // play) are not stops, nor are the list and Convert.
        QCOMPARE(Names(Walk()),
                 QStringList({ "YCLButton_ADD1",
                               "YCLButton_add",
                               "profile_bar",
                               "YCLButton_open",
                               "SOUND_ON",
                               "Video_size",
                               "Video_Encoder",
                               "AspectRatio",
                               "video_quality",
                               "Video_FrameRate",
                               "Channels",
                               "Audio_Encoder",
                               "Audio_Volume",
                               "audio_quality",
                               "Audio_SampleRate",
                               "video_name1",
                               "YCLButton5",
                               "bsSkinButton1" }));

        AddTwo(w);
        Control(w, "YCLButton_ADD1")->setFocus(Qt::TabFocusReason);
        const QList<QWidget *> stops = Walk();
        // With tasks loaded, the selection commands come after Add Files, then the list (Tree1),
        // the profile bar, Play, the panel, and Convert last.
        const QStringList expected
            = { "YCLButton_ADD1",   "YCLButton_remove", "button_clip",   "Button_Crop",
                "button_effect",    "button_merge",     "Tree1",         "profile_bar",
                "YCLButton_play",   "YCLButton_open",   "SOUND_ON",      "Video_size",
                "Video_Encoder",    "AspectRatio",      "video_quality", "Video_FrameRate",
                "Channels",         "Audio_Encoder",    "Audio_Volume",  "audio_quality",
                "Audio_SampleRate", "video_name1",      "YCLButton5",    "bsSkinButton1",
                "YCLButton_RUN" };
        QCOMPARE(Names(stops), expected);
        // Shift+Tab from Add Files gives Add Files, then Convert, and so on back to remove.
        // Dropping the start and reversing should give the forward order without its first entry.
        QList<QWidget *> back = Walk(true);
        back.removeFirst();
        std::reverse(back.begin(), back.end());
        QCOMPARE(Names(back), QStringList(expected.mid(1)));

        // Every forward stop must have a non-empty accessible name and show the focus ring once it
        // has focus.
        for (QWidget *stop : stops) {
            QVERIFY2(!Name(stop).isEmpty(), qPrintable(stop->objectName()));
            stop->setFocus(Qt::TabFocusReason);
            CheckRing(stop);
        }
        // Names as shown: captions, and selectors by their labels with the choice as value.
        QCOMPARE(Name(Control(w, "YCLButton_RUN")), QStringLiteral("Convert"));
        QCOMPARE(Name(Control(w, "YCLButton_ADD1")), QStringLiteral("Add Files"));
        QCOMPARE(Name(Control(w, "bsSkinButton1")), QStringLiteral("Open"));
        auto *size = qobject_cast<QComboBox *>(Control(w, "Video_size"));
        QCOMPARE(Name(size), QStringLiteral("Resolution"));
        // A selector's value is the choice it shows; the check below makes sure that choice is not
        // empty.
        QCOMPARE(Value(size), size->currentText());
        QVERIFY(!size->currentText().isEmpty());
        QCOMPARE(Name(Control(w, "Audio_SampleRate")), QStringLiteral("Sample Rate"));
        QCOMPARE(Name(Control(w, "video_name1")), QStringLiteral("Output folder"));
    }

    // What a screen reader is told: roles, names, the hidden decorations, checkable tasks.
    void namesAndRolesForScreenReaders()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        Show(w);
        AddTwo(w);

        QCOMPARE(Name(w.menuBar()), QStringLiteral("Menu bar"));
        QCOMPARE(Name(w.treePopupMenu()), QStringLiteral("Task menu"));
        QCOMPARE(Name(parts.profiles()->menu()), QStringLiteral("Profiles"));
        QCOMPARE(Name(parts.profiles()->menu()->categoryMenu(1)), QStringLiteral("Nokia N-series"));
        // Every menu in the window, submenus included, must have a name; a failure names the menu
        // and its parent's class.
        for (QMenu *m : w.findChildren<QMenu *>())
            QVERIFY2(!Name(m).isEmpty(),
                     qPrintable(m->objectName() + " " + m->parent()->metaObject()->className()));

        ProfileBar *bar = parts.profiles()->bar();
        QAccessibleInterface *barI = QAccessible::queryAccessibleInterface(bar);
        // The profile bar is announced as a menu button named "Profile", with the current profile
        // as its value, and it offers the show-menu action.
        QCOMPARE(barI->role(), QAccessible::ButtonMenu);
        QCOMPARE(barI->text(QAccessible::Name), QStringLiteral("Profile"));
        QCOMPARE(barI->text(QAccessible::Value), bar->profileName());
        QVERIFY(!bar->profileName().isEmpty());
        QVERIFY(barI->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::showMenuAction()));

        QAccessibleInterface *mute = QAccessible::queryAccessibleInterface(Control(w, "SOUND_ON"));
        QCOMPARE(mute->role(), QAccessible::PushButton);
        QCOMPARE(mute->text(QAccessible::Name), QStringLiteral("Mute"));
        QAccessibleInterface *run
            = QAccessible::queryAccessibleInterface(Control(w, "YCLButton_RUN"));
        QCOMPARE(run->role(), QAccessible::PushButton);

        // Decorations are marked invisible and have no name, so a screen reader skips them.
        for (const char *name : { "BrandIcon", "LogoArt", "PLAY_BAR" }) {
            QAccessibleInterface *i = QAccessible::queryAccessibleInterface(Control(w, name));
            QVERIFY2(i && i->state().invisible, name);
            QVERIFY2(i->text(QAccessible::Name).isEmpty(), name);
        }

        // The tasks' check boxes are checkable cells, checked as the list shows them.
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(w.tree());
        QVERIFY(tree && tree->tableInterface());
        // Row 0, column 0 is the first task's check box cell: checkable, checked after adding, and
        // unchecked once SetChecked clears it.
        QAccessibleInterface *cell = tree->tableInterface()->cellAt(0, 0);
        QVERIFY(cell);
        QVERIFY(cell->state().checkable);
        QVERIFY(cell->state().checked);
        w.taskList().SetChecked(w.taskList().TopLevelTasks().front(), false);
        QVERIFY(!tree->tableInterface()->cellAt(0, 0)->state().checked);
    }

    // The profile bar opens the menu from the keyboard; arrows and Enter apply a profile.
    void profileChosenFromTheKeyboard()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        Show(w);
        AddTwo(w);
        TaskNode *task = w.taskList().TopLevelTasks().front();
        const int before = task->rec.ProfileIndex;
        ProfileMenu *menu = parts.profiles()->menu();
        // The second category (index 1) is the one reached with two Down presses from the top of
        // the menu; it needs at least two profiles.
        QMenu *nSeries = menu->categoryMenu(1);
        QVERIFY(nSeries->actions().size() >= 2);

        w.tree()->setFocus(Qt::TabFocusReason);
        // Tab from the list must land on the profile bar, the next stop in the main window's
        // order.
        QTest::keyClick(w.tree(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), parts.profiles()->bar());
        QTest::keyClick(parts.profiles()->bar(), Qt::Key_Space);
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Down); // Recent
        QTest::keyClick(menu, Qt::Key_Down); // Nokia N-series
        QTest::keyClick(menu, Qt::Key_Right);
        QTRY_VERIFY(nSeries->isVisible());
        // The second profile of the category (the first may be the current one already).
        QTest::keyClick(nSeries, Qt::Key_Down);
        QAction *chosen = nSeries->activeAction();
        QCOMPARE(chosen, nSeries->actions().at(1));
        QTest::keyClick(nSeries, Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        // The chosen action's object name, without its first character, is read as the profile
        // index; a one-letter prefix followed by 7 gives 7.
        const int index = chosen->objectName().mid(1).toInt();
        QCOMPARE(task->rec.ProfileIndex, index);
        QVERIFY(index != before);
        QCOMPARE(parts.profiles()->bar()->profileName(), chosen->text());
        // The choice is also saved as the default profile in Setup.ini; -1 would show it was never
        // written.
        QCOMPARE(IniFile(Paths::SetupIni()).ReadInteger("ProFiles", "Default", -1), index);
        // The focus is back on the bar, ready for the next step.
        QTRY_COMPARE(QApplication::focusWidget(), parts.profiles()->bar());
    }

    // The task menu opens with the Menu key and with Shift+F10, for the selected task.
    void taskMenuFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }

    void taskMenuFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        Show(w);
        AddTwo(w);
        w.tree()->setFocus(Qt::TabFocusReason);
        // Sent to the list itself, so the menu opens for its selected task.
        QTest::keyClick(w.tree(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QMenu *popup = w.treePopupMenu();
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(w.action("ChangeProfile1")->isEnabled());
        QVERIFY(w.action("Remove1")->isEnabled());
        // Under the selected task's row, inside the list.
        const QRect list(w.tree()->mapToGlobal(QPoint()), w.tree()->size());
        // The menu's top-left corner must lie inside the list, as an anchor at the selected row
        // would put it.
        QVERIFY(list.contains(popup->pos()));
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
    }

    // Every dialog: Tab goes round its controls in reading order, each has a name and shows
    // the focus ring.
    void dialogTabOrder()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        Show(w);
        AddTwo(w);

        auto check = [](QWidget *dialog, const QStringList &mustVisit) {
            // The first enabled, visible, focusable control in findChildren order. The walk starts
            // there, and the pairwise reading-order check below only passes if that control is
            // also first in reading order, since a walk from a middle stop would wrap from the
            // last stop back to the first.
            QWidget *first = nullptr;
            for (QWidget *c : dialog->findChildren<QWidget *>())
                if (!first && c->window() == dialog && (c->focusPolicy() & Qt::TabFocus)
                    && c->isVisible() && c->isEnabled())
                    first = c;
            QVERIFY(first);
            // A dialog shown next to the main window may not get activation by itself; it is
            // raised and made active so that Tab moves within it.
            if (QApplication::activeWindow() != dialog) {
                dialog->raise();
                QApplication::setActiveWindow(dialog);
            }
            QTRY_COMPARE(QApplication::activeWindow(), dialog);
            first->setFocus(Qt::TabFocusReason);
            const QList<QWidget *> stops = Walk();
            // At least three stops, so a dialog whose walk ends at once cannot pass.
            QVERIFY2(stops.size() >= 3, qPrintable(dialog->objectName()));
            for (const QString &name : mustVisit)
                QVERIFY2(Names(stops).contains(name),
                         qPrintable(dialog->objectName() + ": " + name));
            for (int i = 0; i < stops.size(); ++i) {
                QWidget *stop = stops[i];
                QVERIFY2(stop->window() == dialog, qPrintable(stop->objectName()));
                QVERIFY2(!Name(stop).isEmpty(),
                         qPrintable(dialog->objectName() + ": " + stop->objectName()));
                // Each stop must read after the one before it. The step from the last stop back to
                // the first is not a pair here, since Walk stops before the return.
                if (i > 0)
                    QVERIFY2(ReadsAfter(dialog, stops[i - 1], stop),
                             qPrintable(dialog->objectName() + ": " + stops[i - 1]->objectName()
                                        + " before " + stop->objectName()));
                stop->setFocus(Qt::TabFocusReason);
                CheckRing(stop);
            }
        };

        TForm_Preferences *prefs = parts.preferences();
        Show(*prefs);
        check(prefs,
              { "ComboBox1",
                "Edit2",
                "YCLButton1",
                "ComboBox2",
                "YCLButton2",
                "ComboBox3",
                "Button_OK",
                "button_cancel" });
        QCOMPARE(Name(prefs->findChild<QWidget *>("YCLButton1")),
                 QStringLiteral("Choose snapshot folder"));
        QCOMPARE(Name(prefs->findChild<QWidget *>("ComboBox2")), QStringLiteral("Format"));
        prefs->hide();

        TForm_Convert *progress = parts.convertDialog();
        Show(*progress);
        // The progress dialog's gauge is not required as a stop, but it must still have a name.
        check(progress, { "PREVIEW_CHECK", "Button_SP", "Button_cancel", "Button2" });
        QCOMPARE(Name(progress->findChild<QWidget *>("Main_Gauge")),
                 QStringLiteral("Total Progress"));
        progress->hide();

        TForm_seting *settings = parts.profiles()->settingsDialog();
        Show(*settings);
        check(settings, { "Video_size1", "audio_quality1", "bsSkinButton4", "bsSkinButton2" });
        // selector() gives the dialog's control by object name; the frame rate selector is named
        // by its label.
        QCOMPARE(Name(settings->selector("Video_FrameRate")), QStringLiteral("Frame Rate"));
        settings->hide();

        TForm_SavePro *save = parts.profiles()->saveDialog();
        Show(*save);
        check(save, {});
        QCOMPARE(Name(save->findChild<QLineEdit *>()), QStringLiteral("Please enter the name:"));
        save->hide();

        // The clip dialog with the selected task's file open.
        bool clipChecked = false;
        // The clip dialog is modal, so the check runs from OnModal's poll while Clip1Click is
        // blocked. clipChecked proves the check ran before Escape closed the dialog.
        OnModal([&](QWidget *clip) {
            check(clip,
                  { "Edit1",
                    "bsSkinButton1",
                    "bsSkinButton3",
                    "Edit2",
                    "bsSkinButton2",
                    "Button_OK",
                    "button_cancel" });
            QCOMPARE(Name(clip->findChild<QWidget *>("YCLButton1")), QStringLiteral("Set start"));
            clipChecked = true;
        });
        parts.Clip1Click();
        QVERIFY(clipChecked);
    }

    // A screen reader reads every value: each selector's choice (as value and as text, with
    // the choices as its child), each label that shows a value together with what it is, and
    // tells apart the controls that share a caption.
    void everyValueIsReadable()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        Show(w);
        AddTwo(w);
        // A widget without a text interface gives a visible marker instead of an empty string, so
        // it can never equal an empty current text.
        auto text = [](QWidget *widget) {
            QAccessibleInterface *i = QAccessible::queryAccessibleInterface(widget);
            QAccessibleTextInterface *t = i ? i->textInterface() : nullptr;
            return t ? t->text(0, t->characterCount()) : QStringLiteral("<no text>");
        };

        TForm_seting *settings = parts.profiles()->settingsDialog();
        TForm_Preferences *prefs = parts.preferences();
        int selectors = 0;
        for (QWidget *window : { static_cast<QWidget *>(&w), static_cast<QWidget *>(settings),
                                 static_cast<QWidget *>(prefs) }) {
            QStringList names;
            for (QComboBox *box : window->findChildren<QComboBox *>()) {
                // Editable boxes hold free text rather than a choice, and boxes belonging to
                // another top-level window are left out so each window's names are checked on
                // their own.
                if (box->isEditable() || box->window() != window)
                    continue;
                const QString what = window->objectName() + " " + box->objectName();
                QAccessibleInterface *i = QAccessible::queryAccessibleInterface(box);
                QCOMPARE(i->role(), QAccessible::ComboBox);
                QVERIFY2(!i->text(QAccessible::Name).isEmpty(), qPrintable(what));
                // Names must be unique within one window; two selectors with the same label would
                // be ambiguous when read aloud.
                QVERIFY2(!names.contains(i->text(QAccessible::Name)), qPrintable(what));
                names << i->text(QAccessible::Name);
                QVERIFY2(box->count() == 0 || !box->currentText().isEmpty(), qPrintable(what));
                QCOMPARE(i->text(QAccessible::Value), box->currentText());
                QCOMPARE(text(box), box->currentText());
                // The only child is the popup list of choices.
                QCOMPARE(i->childCount(), 1);
                QCOMPARE(i->child(0)->object(), box->view());
                ++selectors;
            }
        }
        // The lower bound of 23 selectors over the three windows keeps the loop from passing on
        // windows where no selectors were found.
        QVERIFY2(selectors >= 10 + 9 + 4, qPrintable(QString::number(selectors)));
        // The text follows the choice.
        auto *aspect = qobject_cast<QComboBox *>(Control(w, "AspectRatio"));
        // Index 2 of the aspect ratio list is expected to read "16:9", and the text interface must
        // follow the change at once.
        aspect->setCurrentIndex(2);
        QCOMPARE(text(aspect), QStringLiteral("16:9"));

        // The encoders and bit rates, by their group.
        const std::pair<const char *, const char *> paired[]
            = { { "Video_Encoder", "Video encoder" }, { "Audio_Encoder", "Audio encoder" } };
        // The same object names in the main window and in Profile Settings must give the same
        // names, so a user hears the same words in both.
        for (const auto &[object, name] : paired) {
            QCOMPARE(Name(Control(w, object)), QLatin1String(name));
            QCOMPARE(Name(settings->selector(QLatin1String(object))), QLatin1String(name));
        }
        QCOMPARE(Name(Control(w, "video_quality")), QStringLiteral("Video bit rate"));
        QCOMPARE(Name(Control(w, "audio_quality")), QStringLiteral("Audio bit rate"));
        QCOMPARE(Name(settings->selector("video_quality1")), QStringLiteral("Video bit rate"));
        QCOMPARE(Name(settings->selector("audio_quality1")), QStringLiteral("Audio bit rate"));
        auto *videoGroup = settings->findChild<QGroupBox *>("VideoGroup");
        auto *audioGroup = settings->findChild<QGroupBox *>("AudioGroup");
        QVERIFY(videoGroup && audioGroup);
        // Placing the selectors inside the Video and Audio groups is what makes the two "bit rate"
        // and "encoder" names unambiguous by context.
        for (const char *v : { "Video_size1", "Video_Encoder", "video_quality1", "AspectRatio" })
            QVERIFY2(videoGroup->isAncestorOf(settings->selector(QLatin1String(v))), v);
        for (const char *a : { "Channels", "Audio_Encoder", "audio_quality1", "Audio_SampleRate" })
            QVERIFY2(audioGroup->isAncestorOf(settings->selector(QLatin1String(a))), a);

        // Labels that show a value: named by what they are with the value.
        const std::pair<QLabel *, const char *> values[] = {
            { qobject_cast<QLabel *>(Control(w, "Label8")), "Position time" },
            { qobject_cast<QLabel *>(Control(w, "Label7")), "Total time" },
            { parts.convertDialog()->findChild<QLabel *>("Label5"), "Elapsed time" },
            { parts.convertDialog()->findChild<QLabel *>("Label7"), "Remaining time" },
            { parts.aboutDialog()->ver(), "Version" },
            { parts.clipDialog()->findChild<QLabel *>("Label3"), "Clip length" },
            { parts.clipDialog()->findChild<QLabel *>("Label8"), "Position time" },
            { parts.clipDialog()->findChild<QLabel *>("Label7"), "Total time" },
        };
        for (const auto &[label, what] : values) {
            QVERIFY2(label, what);
            QVERIFY2(!label->text().isEmpty(), what);
            // A value label is named "what: value", and its Value and text are the bare value.
            // After setText the name must change too, so it is built from the current text and not
            // fixed once.
            QCOMPARE(Name(label), QLatin1String(what) + ": " + label->text());
            QCOMPARE(Value(label), label->text());
            QCOMPARE(text(label), label->text());
            label->setText(QStringLiteral("01:02:03"));
            QCOMPARE(Name(label), QLatin1String(what) + ": 01:02:03");
        }

        // The effect dialog's sliders and number boxes, and the clip dialog's three OK.
        QStringList effectNames;
        // Every slider and number box in the effect dialog must have a distinct name; there are 24
        // of them in total.
        for (QWidget *c : parts.effectDialog()->findChildren<QWidget *>())
            if (qobject_cast<QSlider *>(c) || qobject_cast<QAbstractSpinBox *>(c)) {
                QVERIFY2(!Name(c).isEmpty(), qPrintable(c->objectName()));
                QVERIFY2(!effectNames.contains(Name(c)), qPrintable(Name(c)));
                effectNames << Name(c);
            }
        QCOMPARE(effectNames.size(), 24);
        QStringList okNames;
        for (QPushButton *b : parts.clipDialog()->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("OK"))
                okNames << Name(b);
        // The clip dialog has several buttons captioned "OK"; after removing duplicates their
        // names must still number three, so each can be told apart.
        okNames.removeDuplicates();
        QCOMPARE(okNames.size(), 3);
    }

    // Profile Settings at its smallest size: every label and selector of the Video and Audio
    // groups shows whole (not narrower than it asks for) and none overlaps another.
    void profileSettingsFitAtSmallestSize()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        Show(w);
        AddTwo(w);
        TForm_seting *settings = parts.profiles()->settingsDialog();
        Show(*settings);
        // The dialog is shrunk to its minimum size hint, and the test waits until the resize has
        // been applied before it measures.
        settings->resize(settings->minimumSizeHint());
        QTRY_COMPARE(settings->size(), settings->minimumSizeHint());
        for (const char *group : { "VideoGroup", "AudioGroup" }) {
            auto *box = settings->findChild<QGroupBox *>(group);
            QVERIFY2(box && box->isVisible(), group);
            QVERIFY(box->width() >= box->minimumSizeHint().width());
            QList<QWidget *> shown;
            for (QWidget *c : box->findChildren<QWidget *>())
                if (c->isVisible() && (qobject_cast<QLabel *>(c) || qobject_cast<QComboBox *>(c)))
                    shown << c;
            QVERIFY(shown.size() >= 10);
            for (QWidget *c : shown) {
                // No control may be narrower than its own minimum hint, and a label must be at
                // least as wide as its text's advance, so nothing is clipped.
                QVERIFY2(c->width() >= c->minimumSizeHint().width(), qPrintable(c->objectName()));
                if (auto *l = qobject_cast<QLabel *>(c))
                    QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()),
                             qPrintable(l->text()));
                QVERIFY2(box->rect().contains(c->geometry()), qPrintable(c->objectName()));
                // Every pair of shown controls is checked for overlap, so the work grows with the
                // square of their number.
                for (QWidget *other : shown)
                    QVERIFY2(other == c || !other->geometry().intersects(c->geometry()),
                             qPrintable(c->objectName() + " / " + other->objectName()));
            }
        }
        QVERIFY(!settings->findChild<QGroupBox *>("VideoGroup")
                     ->geometry()
                     .intersects(settings->findChild<QGroupBox *>("AudioGroup")->geometry()));
    }

    // Tab into exclusive choices lands on the checked one, also when the choice was set
    // while loading (signals of the group blocked); the notice's buttons come before the list
    // they sit above.
    void focusLandsWhereItShould()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        Show(w);
        AddTwo(w);

        TForm_Preferences *prefs = parts.preferences();
        Show(*prefs);
        QApplication::setActiveWindow(prefs);
        QTRY_COMPARE(QApplication::activeWindow(), prefs);
        // The priority choices share a QButtonGroup; group->button(id) looks a choice up by its id
        // in that group.
        auto *group = prefs->findChild<QRadioButton *>("grpPriority_0")->group();
        for (int checked : { 2, 4, 0 }) {
            {
                // Signals are blocked while the choice is set, as when loading settings. Tab must
                // still land on the checked choice, not on the last one focused.
                const QSignalBlocker blocker(group);
                group->button(checked)->setChecked(true);
            }
            // Tab starts from the control just before the group.
            prefs->findChild<QWidget *>("ComboBox_simultaneous")->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), group->button(checked));
            // Tab leaves the group; Shift+Tab comes back to the checked choice.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(!group->buttons().contains(
                qobject_cast<QAbstractButton *>(QApplication::focusWidget())));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), group->button(checked));
        }
        prefs->hide();
        QApplication::setActiveWindow(&w);
        QTRY_COMPARE(QApplication::activeWindow(), &w);

        // The second argument shows the notice with its log button, which the walk below expects.
        w.showNotice(QStringLiteral("2 files were skipped"), true);
        QTRY_VERIFY(w.noticeBar()->isVisible());
        Control(w, "button_merge")->setFocus(Qt::TabFocusReason);
        // Only the first four stops are compared: Merge, then the notice's two buttons, then the
        // list the notice sits above.
        const QStringList stops = Names(Walk()).mid(0, 4);
        QCOMPARE(stops, QStringList({ "button_merge", "NoticeLog", "NoticeClose", "Tree1" }));
    }

    // Files dragged over the window: the list shows it takes them, until they leave or drop.
    void dragFeedbackOnTheList()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        Show(w);
        QWidget *area = Control(w, "TaskArea");
        auto borderColour = [area] {
            // The pixel one in from the left edge at mid height lies on the task area's border.
            const QImage shot = area->grab().toImage();
            return shot.pixel(1, shot.height() / 2);
        };
        const QRgb normal = borderColour();
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(m_clipA) });
        const QPoint at = w.tree()->mapTo(&w, QPoint(20, 20));
        // The drag is sent to the window at a point over the list, as a drag from a file manager
        // would arrive.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(w.dropHighlighted());
        QVERIFY(ColourDistance(borderColour(), skin::FocusColor()) < 60);
        QDragLeaveEvent leave;
        QApplication::sendEvent(&w, &leave);
        QVERIFY(!w.dropHighlighted());
        // On leave, the border must return to the exact colour it had before the drag.
        QCOMPARE(borderColour(), normal);

        // Plain text is no file: no feedback.
        QMimeData text;
        text.setText("hello");
        // A drag carrying text and no URLs must not light the border.
        QDragEnterEvent textEnter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &textEnter);
        QVERIFY(!w.dropHighlighted());

        // The same enter event is sent again, so the drop follows a highlighted drag.
        QApplication::sendEvent(&w, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        QVERIFY(!w.dropHighlighted());
        // Dropping one file must end the highlight and add one task.
        QTRY_COMPARE(int(w.taskList().TopLevelTasks().size()), 1);
    }

    // "Add Files" and "Add Folder" start in the Videos folder the first time, then where the
    // user last was, also after a restart.
    void addDialogsStartWhereTheUserWas()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // HOME and XDG_CONFIG_HOME point into a temporary folder, so the Videos folder and any
        // remembered folder start fresh.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            // isNull tells an unset variable from an empty one, so an unset XDG_CONFIG_HOME is
            // unset again rather than left empty.
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        QVERIFY(QDir(home.path()).mkpath("Videos"));
        // Both sides are compared as canonical paths, so a symbolic link in a temporary path does
        // not make equal folders differ.
        const QString videos = QDir(home.filePath("Videos")).canonicalPath();
        const QString media = QDir(m_media.path()).canonicalPath();

        // Opens the Add Files dialog, or with folderDialog true the Add Folder dialog, and records
        // the folder it starts in. OnModal then closes it with Escape, so nothing is added.
        auto startFolder = [](TForm1 &w, bool folderDialog) {
            QString seen;
            OnModal([&](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                QVERIFY(dialog);
                seen = QDir(dialog->directory().absolutePath()).canonicalPath();
            });
            if (folderDialog)
                w.N34531Click();
            else
                w.YCLButton_addClick();
            return seen;
        };
        {
            TForm1 w;
            QVERIFY(w.FormCreate());
            Show(w);
            QCOMPARE(startFolder(w, false), videos);
            QCOMPARE(startFolder(w, true), videos);
            // A file chosen in the media folder is added, and that folder is remembered.
            w.chooseFiles = [this] { return QStringList { m_clipA }; };
            w.YCLButton_addClick();
            w.chooseFiles = {};
            QCOMPARE(int(w.taskList().TopLevelTasks().size()), 1);
            QCOMPARE(startFolder(w, true), media);
        }
        // After the window is gone, the remembered folder is in Setup.ini, which the next start
        // reads.
        QCOMPARE(QDir(IniFile(Paths::SetupIni()).ReadString("Setup", "LastAddDir")).canonicalPath(),
                 media);
        {
            // The next start of the program.
            TForm1 w;
            QVERIFY(w.FormCreate());
            Show(w);
            QCOMPARE(startFolder(w, false), media);
        }
    }

    // A person adds files, chooses a profile, changes the panel, plays the preview and
    // converts, with the keyboard alone.
    void wholeConversionWithoutTheMouse()
    {
        TForm1 w;
        QVERIFY(w.FormCreate());
        ProgramParts parts(w);
        w.chooseFiles = [this] { return QStringList { m_clipB }; };
        Show(w);

        // Ctrl+O adds files through chooseFiles without opening a dialog, and the new task takes
        // the focus in the list.
        QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE(int(w.taskList().TopLevelTasks().size()), 1);
        TaskNode *task = w.taskList().TopLevelTasks().front();
        // The window's focused control (the offscreen platform drops the window's activation
        // when the player makes its native display; a window manager keeps it).
        auto focused = [&w] { return w.focusWidget(); };
        auto tab = [&](int times = 1) {
            for (int i = 0; i < times; ++i)
                QTest::keyClick(focused(), Qt::Key_Tab);
        };
        QCOMPARE(focused(), w.tree());

        // The profile: the second entry of "Nokia N-series".
        tab();
        QCOMPARE(focused()->objectName(), QStringLiteral("profile_bar"));
        QTest::keyClick(focused(), Qt::Key_Return);
        ProfileMenu *menu = parts.profiles()->menu();
        QTRY_VERIFY(menu->isVisible());
        // The keys go to whichever popup is on top: first the profile menu, then the category
        // submenu opened with Right.
        for (Qt::Key k : { Qt::Key_Down, Qt::Key_Down, Qt::Key_Right })
            QTest::keyClick(QApplication::activePopupWidget(), k);
        QTRY_VERIFY(menu->categoryMenu(1)->isVisible());
        for (Qt::Key k : { Qt::Key_Down, Qt::Key_Return })
            QTest::keyClick(QApplication::activePopupWidget(), k);
        QTRY_VERIFY(!menu->isVisible());
        const int profile = menu->categoryMenu(1)->actions().at(1)->objectName().mid(1).toInt();
        QCOMPARE(task->rec.ProfileIndex, profile);

        // Play the preview: Space on Play.
        tab();
        QCOMPARE(focused()->objectName(), QStringLiteral("YCLButton_play"));
        QTest::keyClick(focused(), Qt::Key_Space);
        // Pause is enabled and the position has moved from zero, so playback really started.
        QTRY_VERIFY(Control(w, "YCLButton_pause")->isEnabled());
        QTRY_VERIFY(w.positionLabel()->text() != QStringLiteral("00:00:00.000"));
        // Play went grey: the focus moved on to Pause, and back to Play after Pause.
        QCOMPARE(focused()->objectName(), QStringLiteral("YCLButton_pause"));
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_VERIFY(Control(w, "YCLButton_play")->isEnabled());
        QTRY_COMPARE(focused()->objectName(), QStringLiteral("YCLButton_play"));

        // The frame rate one step down in its list.
        auto *fps = qobject_cast<QComboBox *>(Control(w, "Video_FrameRate"));
        // The loop also ends if the frame rate selector is disabled, so it cannot Tab forever in
        // search of a stop it will never reach.
        while (focused() != fps && fps->isEnabled())
            tab();
        // One step down, or one step up at the end of the list: with 5 entries and entry 4
        // current, the target is 3 and Up is pressed.
        const int fpsIndex = fps->currentIndex() + 1 < fps->count() ? fps->currentIndex() + 1
                                                                    : fps->currentIndex() - 1;
        QTest::keyClick(fps, fpsIndex > fps->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(fps->currentIndex(), fpsIndex);
        // The rate is the text before the first space, read as a number, and it must reach the
        // task's record.
        const double rate = fps->currentText().section(' ', 0, 0).toDouble();
        QCOMPARE(task->rec.Frame_Rate, rate);

        // Convert, and Start then Finish in the progress dialog, all with keys.
        QWidget *run = Control(w, "YCLButton_RUN");
        // Tab continues from the selector until Convert has the focus.
        while (focused() != run)
            tab();
        auto *poll = new QTimer(&w);
        connect(poll, &QTimer::timeout, &w, [&parts, poll] {
            TForm_Convert *d = parts.convertDialog();
            // Once the progress dialog's state caption reads "Finish", Space on its start/stop
            // button ends it. The timer is armed before Return, because the run is still being
            // handled when the key is pressed.
            if (d->isVisible() && d->StateCaption() == QLatin1String("Finish")) {
                poll->stop();
                d->Button_SP->setFocus(Qt::TabFocusReason);
                QTest::keyClick(d->Button_SP, Qt::Key_Space);
            }
        });
        poll->start(50);
        QTest::keyClick(run, Qt::Key_Return);
        QCOMPARE(task->rec.StateText, QStringLiteral("Done"));
        // The output's name is the source's base name with "_(new)" and the task's extension.
        const QString out = m_outDir + "/b_(new)" + task->rec.Extension;
        QJsonObject probe = fixtures::Probe(out);
        const QStringList r
            = fixtures::FirstStream(probe, "video").value("r_frame_rate").toString().split('/');
        QVERIFY2(r.size() == 2 && r[1].toDouble() > 0, qPrintable(out));
        // ffprobe gives r_frame_rate as a fraction such as "30000/1001", that is 29.97. The
        // converted rate must be within 0.01 of the chosen one, and a zero denominator fails
        // first.
        QVERIFY2(qAbs(r[0].toDouble() / r[1].toDouble() - rate) < 0.01, qPrintable(r.join('/')));
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_qtest.moc"
