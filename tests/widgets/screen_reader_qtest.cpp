// What a screen reader is told, read through Qt's accessibility layer as the AT-SPI bridge
// reads it: the task list's check boxes (checkable, checked, and the change announced when
// Space toggles one), a selector's new choice after an arrow key, and announcements.
#include "tasks/ui/tasktreeview.h"
#include "widgets/ui/accessibility.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

TTree Task(const QString &name)
{
    TTree t;
    t.NameText = name;
    t.ProfileText = "---";
    t.StateText = "Ready";
    return t;
}

} // namespace

class ScreenReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { accessibility::Install(); }

    // A task's check box: the cell is checkable and says whether it is checked, also after
    // Space has toggled it.
    void taskCheckBoxIsCheckableAndItsChangeIsSent()
    {
        TTaskTree tree;
        tree.resize(600, 200);
        tree.AppendTask(Task("first.mp4"));
        tree.AppendTask(Task("second.mp4"));
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&tree);
        QVERIFY(list && list->tableInterface());
        QAccessibleInterface *cell = list->tableInterface()->cellAt(1, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), QString("second.mp4"));
        QVERIFY(cell->state().checkable);
        QVERIFY(cell->state().checked);
        // The other columns have no check box.
        QVERIFY(!list->tableInterface()->cellAt(1, 3)->state().checkable);
        // The same cell found by position and through the list's children.
        const QPoint centre = cell->rect().center();
        QAccessibleInterface *atPoint = list->childAt(centre.x(), centre.y());
        QVERIFY(atPoint);
        QCOMPARE(atPoint->text(QAccessible::Name), QString("second.mp4"));
        QVERIFY(atPoint->state().checkable);
        QCOMPARE(list->child(list->indexOfChild(cell))->text(QAccessible::Name),
                 QString("second.mp4"));
        QCOMPARE(cell->parent(), list);

        tree.setFocus();
        tree.Select(tree.Root().child(1));
        QTest::keyClick(&tree, Qt::Key_Space);
        QVERIFY(!tree.Root().child(1)->checked);
        QVERIFY(!cell->state().checked);
        QVERIFY(cell->state().checkable);
        QTest::keyClick(&tree, Qt::Key_Space);
        QVERIFY(tree.Root().child(1)->checked);
        QVERIFY(cell->state().checked);
    }

    // A selector changed with the arrow keys says its new choice; a change made by the
    // program (the panel being filled) or with the list open says nothing.
    void selectorSaysItsNewChoice()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel("Resolution:", &window);
        auto *box = new QComboBox(&window);
        label->setBuddy(box);
        box->addItems({ "320*240", "640*360", "1280*720" });
        auto *other = new QPushButton("Other", &window);
        layout->addWidget(label);
        layout->addWidget(box);
        layout->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(i->text(QAccessible::Name), QString("Resolution"));

        box->setCurrentIndex(2); // the program, without the focus
        QVERIFY(!accessibility::Announcer(&window)
                || accessibility::Announcer(&window)->property("trelvaneAnnouncement").isNull());
        box->setCurrentIndex(0);
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentText(), QString("640*360"));
        QWidget *announcer = accessibility::Announcer(&window);
        QVERIFY(announcer);
        QAccessibleInterface *said = QAccessible::queryAccessibleInterface(announcer);
        QCOMPARE(said->role(), QAccessible::Notification);
        QCOMPARE(said->text(QAccessible::Name), QString("640*360"));
        // The list opened: its moves are the list's own to tell.
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        QTest::keyClick(box->view(), Qt::Key_Down);
        QCOMPARE(said->text(QAccessible::Name), QString("640*360"));
        box->hidePopup();
        // The announcer takes no focus and is out of sight.
        QVERIFY(!said->state().focusable);
        QVERIFY(!announcer->isVisible());
        QVERIFY(box->hasFocus());
    }

    void announcementsReachTheWindowsAnnouncer()
    {
        QWidget window;
        auto *inner = new QLabel("x", &window);
        window.show();
        accessibility::Announce(inner, "2 files were not added: a.avi; b.avi.");
        QWidget *announcer = accessibility::Announcer(&window);
        QVERIFY(announcer);
        QCOMPARE(announcer->parentWidget(), &window);
        QCOMPARE(QAccessible::queryAccessibleInterface(announcer)->text(QAccessible::Name),
                 QString("2 files were not added: a.avi; b.avi."));
        accessibility::Announce(&window, "Profile: Nokia N95");
        QCOMPARE(accessibility::Announcer(&window), announcer); // one per window
        QCOMPARE(QAccessible::queryAccessibleInterface(announcer)->text(QAccessible::Name),
                 QString("Profile: Nokia N95"));
    }
};

QTEST_MAIN(ScreenReaderTest)
#include "screen_reader_qtest.moc"
