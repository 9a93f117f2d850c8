// The merge dialog as a person uses it: selecting files, the buttons, renaming a group with
// the editor over its row, and what the dialog shows.
#include "edit/ui/mergedialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

class MergeDialogTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TForm_Merge> m_form;
    qint32 m_next = 40;

    void Open(const QStringList &files)
    {
        m_form = std::make_unique<TForm_Merge>(QIcon(QPixmap(16, 16)), QIcon(QPixmap(16, 16)));
        m_form->SetNextTaskNumber([this] { return m_next++; });
        for (int i = 0; i < files.size(); ++i)
            m_form->Lists().AddSingle(files[i], i);
        m_form->FormActivate();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // Clicks rows of a list as a person would (Ctrl adds to the selection).
    void ClickRow(QListWidget *list, int row, bool add = false)
    {
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(),
                          Qt::LeftButton,
                          add ? Qt::ControlModifier : Qt::NoModifier,
                          r.center());
    }

    // What each row stands for: a file's whole path, a group's name.
    QStringList Texts(QListWidget *list)
    {
        QStringList t;
        for (int i = 0; i < list->count(); ++i)
            t << list->item(i)->data(Qt::UserRole).toString();
        return t;
    }
    // What each row shows.
    QStringList Shown(QListWidget *list)
    {
        QStringList t;
        for (int i = 0; i < list->count(); ++i)
            t << list->item(i)->text();
        return t;
    }

private slots:
    void controlsCarryTheirNamesCaptionAndIcons()
    {
        Open({ "/m/a.avi", "/m/b.avi" });
        QCOMPARE(m_form->windowTitle(), QString("Merge"));
        for (const char *name : { "ListBox1",
                                  "ListBox2",
                                  "ListBox3",
                                  "button_merge",
                                  "button_split",
                                  "YCLButton_1",
                                  "YCLButton2",
                                  "Button_up",
                                  "button_down",
                                  "Button_OK",
                                  "button_cancel",
                                  "Edit1" }) {
            QWidget *w = m_form->findChild<QWidget *>(name);
            QVERIFY2(w, name);
            QVERIFY2(!w->accessibleName().isEmpty(), name);
        }
        QVERIFY(!m_form->ListBox1->item(0)->icon().isNull());
        QVERIFY(m_form->ListBox1->item(0)->isSelected()); // the first file starts selected
        QVERIFY(!m_form->button_merge->isEnabled());
        QVERIFY(!m_form->Edit1->isVisible());
    }

    void mergeMoveAndRenameAsAPersonDoes()
    {
        Open({ "/m/a.avi", "/m/b.avi", "/m/c.avi", "/m/d.avi" });
        ClickRow(m_form->ListBox1, 0);
        QVERIFY(!m_form->button_merge->isEnabled());
        ClickRow(m_form->ListBox1, 1, true);
        ClickRow(m_form->ListBox1, 2, true);
        QVERIFY(m_form->button_merge->isEnabled());
        QTest::mouseClick(m_form->button_merge, Qt::LeftButton);

        QCOMPARE(Texts(m_form->ListBox1), QStringList { "/m/d.avi" });
        QCOMPARE(Texts(m_form->ListBox2), QStringList { "Merged Item 1" });
        QCOMPARE(Texts(m_form->ListBox3), QStringList({ "/m/a.avi", "/m/b.avi", "/m/c.avi" }));
        QCOMPARE(m_form->Lists().GroupIds(), QStringList { "40" });
        QVERIFY(!m_form->ListBox2->item(0)->icon().isNull());
        QVERIFY(m_form->button_split->isEnabled());

        // Reorder: the last member to the top.
        ClickRow(m_form->ListBox3, 2);
        QVERIFY(m_form->Button_up->isEnabled());
        QVERIFY(!m_form->button_down->isEnabled());
        QVERIFY(m_form->YCLButton2->isEnabled()); // three members: one may leave
        QTest::mouseClick(m_form->Button_up, Qt::LeftButton);
        QTest::mouseClick(m_form->Button_up, Qt::LeftButton);
        QCOMPARE(Texts(m_form->ListBox3), QStringList({ "/m/c.avi", "/m/a.avi", "/m/b.avi" }));
        QVERIFY(!m_form->Button_up->isEnabled());
        QCOMPARE(m_form->Lists().GroupMemberPaths()[0], Texts(m_form->ListBox3));

        // Rename with F2: the editor lies over the row; Enter writes the name.
        ClickRow(m_form->ListBox2, 0);
        QCOMPARE(m_form->Lists().SelectedGroupRow(), 0);
        QTest::keyClick(m_form->ListBox2, Qt::Key_F2);
        QVERIFY(m_form->Edit1->isVisible());
        QCOMPARE(m_form->Edit1->text(), QString("Merged Item 1"));
        const QRect row = m_form->ListBox2->visualItemRect(m_form->ListBox2->item(0));
        const QPoint rowTop = m_form->ListBox2->viewport()->mapTo(m_form.get(), row.topLeft());
        QVERIFY(qAbs(m_form->Edit1->geometry().center().y() - (rowTop.y() + row.height() / 2))
                <= 2);
        m_form->Edit1->selectAll();
        QTest::keyClicks(m_form->Edit1, "Holiday");
        QTest::keyClick(m_form->Edit1, Qt::Key_Return);
        QVERIFY(!m_form->Edit1->isVisible());
        QCOMPARE(Texts(m_form->ListBox2), QStringList { "Holiday" });
        QVERIFY(m_form->isVisible()); // Enter in the editor does not close the dialog
        QCOMPARE(m_form->Lists().SelectedGroupRow(), 0); // still selected: Split works
        QVERIFY(m_form->button_split->isEnabled());

        // A double click opens it too; Escape leaves the name as it was.
        const QRect r = m_form->ListBox2->visualItemRect(m_form->ListBox2->item(0));
        QTest::mouseClick(m_form->ListBox2->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(m_form->ListBox2->viewport(), Qt::LeftButton, {}, r.center());
        QVERIFY(m_form->Edit1->isVisible());
        QTest::keyClicks(m_form->Edit1, "xyz");
        QTest::keyClick(m_form->Edit1, Qt::Key_Escape);
        QVERIFY(!m_form->Edit1->isVisible());
        QVERIFY(m_form->isVisible());
        QCOMPARE(Texts(m_form->ListBox2), QStringList { "Holiday" });

        // Split: everything back to the files.
        ClickRow(m_form->ListBox2, 0);
        QTest::mouseClick(m_form->button_split, Qt::LeftButton);
        QCOMPARE(Texts(m_form->ListBox2), QStringList());
        QCOMPARE(Texts(m_form->ListBox1),
                 QStringList({ "/m/d.avi", "/m/c.avi", "/m/a.avi", "/m/b.avi" }));
    }

    void atItsSmallestSizeNothingIsCutOrOverlaps()
    {
        Open({ "/media/videos/holiday 2009/camera one/a very long clip name indeed.avi",
               "/m/b.avi" });
        // The window cannot be made smaller than its layout allows.
        QVERIFY(m_form->minimumSize().width() > 0 && m_form->minimumSize().height() > 0);
        m_form->resize(m_form->minimumSize());
        QTest::qWait(1);
        QList<QWidget *> parts;
        for (QPushButton *b : m_form->findChildren<QPushButton *>()) {
            QVERIFY2(b->width() >= b->minimumSizeHint().width(), qPrintable(b->objectName()));
            parts << b;
        }
        for (QLabel *l : m_form->findChildren<QLabel *>()) {
            QVERIFY2(l->width() >= l->minimumSizeHint().width(), qPrintable(l->text()));
            parts << l;
        }
        for (QListWidget *l : m_form->findChildren<QListWidget *>())
            parts << l;
        for (int i = 0; i < parts.size(); ++i)
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!parts[i]->geometry().intersects(parts[j]->geometry())
                             || parts[i]->parentWidget() != parts[j]->parentWidget(),
                         qPrintable(parts[i]->objectName() + " / " + parts[j]->objectName()));
    }

    // Rows show file names, the whole path is the tool tip; rows of a narrow dialog then still
    // tell the files apart. A selected row keeps its icon as it is.
    void rowsShowFileNamesAndKeepTheirIcons()
    {
        QPixmap glyph(16, 16);
        glyph.fill(Qt::transparent);
        {
            QPainter p(&glyph);
            p.fillRect(3, 2, 10, 12, QColor(0x20, 0x90, 0x90));
        }
        m_form = std::make_unique<TForm_Merge>(QIcon(glyph), QIcon(glyph));
        m_form->SetNextTaskNumber([this] { return m_next++; });
        const QStringList files { "/home/someone/media/sd_nosound.avi",
                                  "/home/someone/media/sd_noaudio.avi",
                                  "/home/someone/media/hd_stereo.mp4" };
        for (int i = 0; i < files.size(); ++i)
            m_form->Lists().AddSingle(files[i], i);
        m_form->FormActivate();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QCOMPARE(Shown(m_form->ListBox1),
                 QStringList({ "sd_nosound.avi", "sd_noaudio.avi", "hd_stereo.mp4" }));
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(m_form->ListBox1->item(i)->toolTip(), files[i]);

        ClickRow(m_form->ListBox1, 0);
        ClickRow(m_form->ListBox1, 1, true);
        QTest::mouseClick(m_form->button_merge, Qt::LeftButton);
        QCOMPARE(Shown(m_form->ListBox3), QStringList({ "sd_nosound.avi", "sd_noaudio.avi" }));
        QCOMPARE(m_form->ListBox3->item(1)->toolTip(), files[1]);
        QCOMPARE(Shown(m_form->ListBox2), QStringList { "Merged Item 1" });

        // At the smallest size the names still differ where they differ.
        m_form->resize(m_form->minimumSize());
        QTest::qWait(1);
        const QFontMetrics fm(m_form->ListBox1->font());
        const QListWidgetItem *row = m_form->ListBox1->item(0);
        const int room = m_form->ListBox1->visualItemRect(row).width();
        const QString seen = fm.elidedText(row->text(), Qt::ElideMiddle, room - 24);
        QVERIFY2(seen.contains("hd_"), qPrintable(seen));

        // A selected row draws its glyph in the selection's text colour: it stands out from
        // the selection (even when the glyph has the selection's own colour).
        ClickRow(m_form->ListBox3, 0);
        QVERIFY(m_form->ListBox3->item(0)->isSelected());
        const QColor text = m_form->ListBox3->palette().color(QPalette::HighlightedText);
        for (QListWidget *l : { m_form->ListBox1, m_form->ListBox2, m_form->ListBox3 }) {
            const QIcon icon = l->item(0)->icon();
            QCOMPARE(icon.pixmap(16, QIcon::Normal).toImage(), glyph.toImage());
            const QImage selected = icon.pixmap(16, QIcon::Selected).toImage();
            QCOMPARE(selected.pixelColor(8, 8).rgb(), text.rgb()); // inside the glyph
            QCOMPARE(selected.pixelColor(0, 0).alpha(), 0); // outside it
        }
    }

    // With the keyboard alone: Tab reaches every button while it can act, each list's buttons
    // right after the list (entering another list would end the selection they act on).
    void tabReachesEveryControlWhileItCanAct()
    {
        Open({ "/m/a.avi", "/m/b.avi", "/m/c.avi", "/m/d.avi", "/m/e.avi" });
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        auto tab = [this] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return QApplication::focusWidget();
        };
        // Three files, then a group of three with the first two.
        m_form->ListBox1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_form->ListBox1);
        QTest::keyClick(m_form->ListBox1, Qt::Key_Home);
        QTest::keyClick(m_form->ListBox1, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(m_form->ListBox1->selectedItems().size(), 2);
        QCOMPARE(tab(), m_form->button_merge);
        QTest::keyClick(m_form->button_merge, Qt::Key_Space);
        QCOMPARE(m_form->ListBox2->count(), 1);
        QCOMPARE(QApplication::focusWidget(), m_form->ListBox2);
        QVERIFY(m_form->button_split->isEnabled());
        QCOMPARE(tab(), m_form->button_split);
        // Back to the files: one file goes into the group with →.
        for (int i = 0; i < 4 && QApplication::focusWidget() != m_form->ListBox1; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), m_form->ListBox1);
        QTest::keyClick(m_form->ListBox1, Qt::Key_Down);
        QTest::keyClick(m_form->ListBox1, Qt::Key_Up);
        QCOMPARE(m_form->ListBox1->selectedItems().size(), 1);
        // One file: Merge cannot act and is passed over; → takes it into the group.
        QVERIFY(!m_form->button_merge->isEnabled());
        QVERIFY(m_form->YCLButton_1->isEnabled());
        QCOMPARE(tab(), m_form->YCLButton_1);
        QTest::keyClick(m_form->YCLButton_1, Qt::Key_Space);
        QCOMPARE(m_form->ListBox3->count(), 3);
        // The group's files: ←, Move Up and Move Down.
        m_form->ListBox3->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_form->ListBox3);
        QTest::keyClick(m_form->ListBox3, Qt::Key_End);
        QVERIFY(m_form->YCLButton2->isEnabled());
        QCOMPARE(tab(), m_form->YCLButton2);
        QCOMPARE(tab(), m_form->Button_up);
        QCOMPARE(tab(), m_form->Button_OK); // the last file cannot move down
        m_form->ListBox3->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_form->ListBox3);
        QTest::keyClick(m_form->ListBox3, Qt::Key_Home);
        QCOMPARE(tab(), m_form->YCLButton2);
        QCOMPARE(tab(), m_form->button_down);
        QCOMPARE(tab(), m_form->Button_OK);
        QCOMPARE(tab(), m_form->button_cancel);
    }

    void okAndCancelOnlyCloseTheDialog()
    {
        Open({ "/m/a.avi", "/m/b.avi" });
        m_form->hide();
        QTimer::singleShot(0, m_form.get(), [this] { m_form->button_cancel->click(); });
        QCOMPARE(m_form->exec(), int(QDialog::Rejected));
        QTimer::singleShot(0, m_form.get(), [this] { m_form->Button_OK->click(); });
        QCOMPARE(m_form->exec(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(MergeDialogTest)
#include "mergedialog_qtest.moc"
