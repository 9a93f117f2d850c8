/*
 * Builds the merge dialog: a list of files outside any merged item, a list of merged items, and
 * the ordered files of the selected item, with buttons between them and an inline editor for
 * renaming an item. The widgets hold no merge rules. Each selection change, focus entry and button
 * press is passed to m_lists, and ShowLists() then redraws all three lists and the buttons' states
 * from m_lists. m_showing marks the dialog's own redraw, so the selection and focus events it
 * causes are not fed back into m_lists. Renaming shows Edit1 over the selected row, and
 * Edit1Exit() hands the text to m_lists.Rename().
 */
#include "edit/ui/mergedialog.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// autoDefault is off, so a focused button does not take over Return; only Button_OK is the
// dialog's default.
QPushButton *
Button(QWidget *parent, const char *name, const QString &text, const QString &accessible)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(accessible);
    b->setAutoDefault(false);
    return b;
}

QListWidget *List(QWidget *parent, const char *name, const QString &accessible)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    l->setAccessibleName(accessible);
    l->setMinimumSize(200, 90);
    l->setTextElideMode(Qt::ElideMiddle); // a long name keeps its start and its end
    return l;
}

// The rows' icon: as given, and in a selected row drawn in the selection's text colour, so
// that a glyph in the accent colour does not vanish in a selection of that same colour.
QIcon RowIcon(const QIcon &icon, const QColor &selectedText)
{
    if (icon.isNull())
        return icon;
    // An icon that reports no sizes is rendered at 16 and 32 pixels so it still gets a selected
    // variant.
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = { QSize(16, 16), QSize(32, 32) };
    QIcon out;
    for (const QSize &size : std::as_const(sizes)) {
        const QPixmap normal = icon.pixmap(size, QIcon::Normal);
        out.addPixmap(normal, QIcon::Normal);
        out.addPixmap(normal, QIcon::Active);
        QPixmap selected = normal;
        {
            QPainter p(&selected);
            // SourceIn keeps the glyph's alpha and replaces its colours with the selection's text
            // colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(selected.rect(), selectedText);
        }
        out.addPixmap(selected, QIcon::Selected);
        out.addPixmap(icon.pixmap(size, QIcon::Disabled), QIcon::Disabled);
    }
    return out;
}

} // namespace

// The icons are recoloured once, from the palette the dialog has at construction.
TForm_Merge::TForm_Merge(const QIcon &fileIcon, const QIcon &groupIcon, QWidget *parent)
    : QDialog(parent)
    , m_fileIcon(RowIcon(fileIcon, palette().color(QPalette::HighlightedText)))
    , m_groupIcon(RowIcon(groupIcon, palette().color(QPalette::HighlightedText)))
{
    setObjectName(QStringLiteral("Form_Merge"));
    setWindowTitle(QStringLiteral("Merge"));
    setModal(true);

    ListBox1 = List(this, "ListBox1", QStringLiteral("Files"));
    // Several files can be selected, so one Merge or Add takes them all.
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox2 = List(this, "ListBox2", QStringLiteral("Merged items"));
    ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list's own editor is off; renaming goes through Edit1 instead.
    ListBox2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox3 = List(this, "ListBox3", QStringLiteral("Files of the merged item"));
    ListBox3->setSelectionMode(QAbstractItemView::SingleSelection);

    button_merge = Button(this, "button_merge", QStringLiteral("Merge"), QStringLiteral("Merge"));
    button_split = Button(this, "button_split", QStringLiteral("Split"), QStringLiteral("Split"));
    YCLButton_1 = Button(
        this, "YCLButton_1", QStringLiteral("\u2192"), QStringLiteral("Add to the merged item"));
    YCLButton_1->setToolTip(QStringLiteral("Add the selected files to the merged item"));
    YCLButton2 = Button(this,
                        "YCLButton2",
                        QStringLiteral("\u2190"),
                        QStringLiteral("Take out of the merged item"));
    YCLButton2->setToolTip(QStringLiteral("Take the selected file out of the merged item"));
    Button_up = Button(this, "Button_up", QStringLiteral("Move Up"), QStringLiteral("Move Up"));
    button_down
        = Button(this, "button_down", QStringLiteral("Move Down"), QStringLiteral("Move Down"));
    Button_OK = Button(this, "Button_OK", QStringLiteral("OK"), QStringLiteral("OK"));
    Button_OK->setDefault(true);
    button_cancel
        = Button(this, "button_cancel", QStringLiteral("Cancel"), QStringLiteral("Cancel"));

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Name of the merged item"));
    // Frameless and hidden until OpenEditor() places it over a row of ListBox2.
    Edit1->setFrame(false);
    Edit1->hide();

    auto *files = new QVBoxLayout;
    files->addWidget(new QLabel(QStringLiteral("Files:"), this));
    files->addWidget(ListBox1, 1);

    auto *middle = new QVBoxLayout;
    middle->addStretch();
    for (QPushButton *b : { button_merge, button_split, YCLButton_1, YCLButton2 })
        middle->addWidget(b);
    middle->addStretch();

    auto *moves = new QHBoxLayout;
    moves->addStretch();
    moves->addWidget(Button_up);
    moves->addWidget(button_down);

    auto *groups = new QVBoxLayout;
    groups->addWidget(new QLabel(QStringLiteral("Merged items:"), this));
    groups->addWidget(ListBox2, 1);
    groups->addWidget(new QLabel(QStringLiteral("Files of the merged item, in order:"), this));
    groups->addWidget(ListBox3, 1);
    groups->addLayout(moves);

    auto *lists = new QHBoxLayout;
    lists->addLayout(files, 1);
    lists->addLayout(middle);
    lists->addLayout(groups, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button_OK);
    buttons->addWidget(button_cancel);

    auto *top = new QVBoxLayout(this);
    top->addLayout(lists, 1);
    top->addLayout(buttons);
    resize(640, 420);

    // Tab goes from each list to the buttons that act on its selection, before the next list
    // takes the focus (entering a list ends the selection of the others and with it the
    // buttons that need it).
    const QList<QWidget *> tabOrder { ListBox1, button_merge, YCLButton_1, ListBox2,
                                      button_split, ListBox3, YCLButton2, Button_up,
                                      button_down, Button_OK, button_cancel };
    // setTabOrder() is applied pairwise to consecutive widgets to build the chain listed above.
    for (int i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    connect(button_merge, &QPushButton::clicked, this, &TForm_Merge::button_mergeClick);
    connect(button_split, &QPushButton::clicked, this, &TForm_Merge::button_splitClick);
    connect(YCLButton_1, &QPushButton::clicked, this, &TForm_Merge::YCLButton_1Click);
    connect(YCLButton2, &QPushButton::clicked, this, &TForm_Merge::YCLButton2Click);
    connect(Button_up, &QPushButton::clicked, this, &TForm_Merge::Button_upClick);
    connect(button_down, &QPushButton::clicked, this, &TForm_Merge::button_downClick);
    connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(button_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, [this] { ListBox2ListBoxDblClick(); });

    for (QListWidget *l : { ListBox1, ListBox2, ListBox3 }) {
        l->installEventFilter(this);
        // A user's selection change is copied into m_lists, passed to that list's click handler,
        // and redrawn; changes made by ShowLists() itself are skipped.
        connect(l, &QListWidget::itemSelectionChanged, this, [this, l] {
            if (m_showing)
                return;
            ReadSelection(l);
            if (l == ListBox1)
                m_lists.ListBox1Click();
            else if (l == ListBox2)
                m_lists.ListBox2Click();
            else
                m_lists.ListBox3Click();
            ShowLists();
        });
    }
    // The filter lets Edit1's keys and its loss of focus commit or cancel the rename.
    Edit1->installEventFilter(this);
}

void TForm_Merge::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // An editor left open when the dialog last closed is hidden again.
    Edit1->hide();
    ListBox1->setFocus();
}

void TForm_Merge::FormActivate()
{
    // m_lists is activated first, so the lists drawn next show its state.
    m_lists.Activate();
    Edit1->hide();
    ShowLists();
}

void TForm_Merge::ReadSelection(QListWidget *list)
{
    if (list == ListBox1) {
        QList<int> rows;
        for (QListWidgetItem *item : ListBox1->selectedItems())
            rows << ListBox1->row(item);
        // Both the selected rows and the current row are passed, since the current row can lie
        // outside the selection.
        m_lists.SetSinglesSelection(rows, ListBox1->currentRow());
    } else if (list == ListBox2) {
        const auto sel = ListBox2->selectedItems();
        // -1 tells m_lists that nothing is selected in that list.
        m_lists.SetGroupSelection(sel.isEmpty() ? -1 : ListBox2->row(sel.front()));
    } else {
        const auto sel = ListBox3->selectedItems();
        m_lists.SetMemberSelection(sel.isEmpty() ? -1 : ListBox3->row(sel.front()));
    }
}

void TForm_Merge::ShowLists()
{
    // Set for the whole redraw; the selection and focus changes made below must not reach m_lists.
    m_showing = true;
    // Files show their names (the rows of a narrow list would all read as the same folder);
    // the whole path is the row's tool tip and its data. Group names are shown as they are.
    auto fill = [](QListWidget *l, const QStringList &texts, const QIcon &icon, bool files) {
        // Full texts are kept in UserRole, so a list whose texts are unchanged is not cleared and
        // rebuilt.
        bool same = l->count() == texts.size();
        for (int i = 0; same && i < texts.size(); ++i)
            same = l->item(i)->data(Qt::UserRole).toString() == texts[i];
        if (same)
            return;
        l->clear();
        for (const QString &t : texts) {
            const QString name = files ? QFileInfo(t).fileName() : t;
            // A path such as "C:/clips/a.avi" shows "a.avi"; a path that yields no file name shows
            // whole.
            auto *item = new QListWidgetItem(icon, name.isEmpty() ? t : name, l);
            item->setData(Qt::UserRole, t);
            item->setToolTip(t);
        }
    };
    fill(ListBox1, m_lists.Singles(), m_fileIcon, true);
    fill(ListBox2, m_lists.GroupNames(), m_groupIcon, false);
    fill(ListBox3, m_lists.Members(), m_fileIcon, true);

    // Each selection is rebuilt from m_lists rather than kept from the widget.
    ListBox1->clearSelection();
    for (int r : m_lists.SelectedSingles())
        ListBox1->item(r)->setSelected(true);
    if (m_lists.CurrentSingle() >= 0)
        ListBox1->setCurrentRow(m_lists.CurrentSingle(), QItemSelectionModel::NoUpdate);
    ListBox2->clearSelection();
    if (m_lists.SelectedGroupRow() >= 0)
        ListBox2->setCurrentRow(m_lists.SelectedGroupRow(), QItemSelectionModel::ClearAndSelect);
    ListBox3->clearSelection();
    if (m_lists.CurrentMember() >= 0)
        ListBox3->setCurrentRow(m_lists.CurrentMember(), QItemSelectionModel::ClearAndSelect);
    m_showing = false;
    // The buttons are updated after the flag is cleared, from the state m_lists has now.
    ShowButtons();
}

void TForm_Merge::ShowButtons()
{
    button_merge->setEnabled(m_lists.MergeEnabled());
    button_split->setEnabled(m_lists.SplitEnabled());
    YCLButton_1->setEnabled(m_lists.AddEnabled());
    YCLButton2->setEnabled(m_lists.RemoveEnabled());
    Button_up->setEnabled(m_lists.UpEnabled());
    button_down->setEnabled(m_lists.DownEnabled());
}

void TForm_Merge::button_mergeClick()
{
    // ListBox1's selection is read again just before merging, so the merge acts on the rows as
    // they stand.
    ReadSelection(ListBox1);
    // When Merge() refuses, the lists and the focus are left as they are.
    if (!m_lists.Merge(m_nextNumber))
        return;
    ShowLists();
    // After a merge the focus moves to the merged items list.
    ListBox2->setFocus();
}

void TForm_Merge::button_splitClick()
{
    if (m_lists.Split())
        ShowLists();
}

void TForm_Merge::YCLButton_1Click()
{
    ReadSelection(ListBox1);
    if (m_lists.AddToGroup())
        ShowLists();
}

void TForm_Merge::YCLButton2Click()
{
    if (m_lists.RemoveFromGroup())
        ShowLists();
}

void TForm_Merge::Button_upClick()
{
    if (m_lists.MoveUp())
        ShowLists();
}

void TForm_Merge::button_downClick()
{
    if (m_lists.MoveDown())
        ShowLists();
}

void TForm_Merge::ListBox2ListBoxDblClick()
{
    OpenEditor();
}

void TForm_Merge::OpenEditor()
{
    // Nothing happens while the editor is open or when m_lists does not allow a rename.
    if (Edit1->isVisible() || !m_lists.CanRename())
        return;
    QListWidgetItem *item = ListBox2->item(m_lists.SelectedGroupRow());
    if (!item)
        return;
    ListBox2->scrollToItem(item);
    const QRect row = ListBox2->visualItemRect(item);
    // The row's rectangle is in viewport coordinates; Edit1 is a child of the dialog, so the point
    // is mapped to the dialog.
    const QPoint at = ListBox2->viewport()->mapTo(this, row.topLeft());
    // The editor is at least as tall as its size hint and centred on the row: a 18-pixel row and a
    // 22-pixel hint put it 2 pixels higher.
    const int h = std::max(row.height(), Edit1->sizeHint().height());
    Edit1->setGeometry(
        at.x() + 2, at.y() + (row.height() - h) / 2, ListBox2->viewport()->width() - 3, h);
    Edit1->setText(item->text());
    Edit1->selectAll();
    Edit1->show();
    Edit1->raise();
    Edit1->setFocus();
}

void TForm_Merge::Edit1Exit()
{
    // m_leaving stops the second call that the focus change below causes through Edit1's FocusOut.
    if (!Edit1->isVisible() || m_leaving)
        return;
    m_leaving = true;
    // The row and text are read before the focus moves and the editor is hidden.
    const int row = m_lists.SelectedGroupRow();
    const QString text = Edit1->text();
    // The focus goes straight back to the group list, so the group stays selected.
    ListBox2->setFocus();
    Edit1->hide();
    m_lists.Rename(row, text);
    ShowLists();
    m_leaving = false;
}

bool TForm_Merge::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && !m_showing) {
        if (watched == ListBox1)
            m_lists.ListBox1Enter();
        else if (watched == ListBox2)
            m_lists.ListBox2Enter();
        else if (watched == ListBox3)
            m_lists.ListBox3Enter();
        if (watched == ListBox1 || watched == ListBox2 || watched == ListBox3)
            ShowLists();
    }
    if (watched == ListBox2 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) {
            OpenEditor();
            return true;
        }
    }
    if (watched == Edit1) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Return, Enter, Up and Down commit the typed name.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up
                || key == Qt::Key_Down) {
                Edit1Exit();
                return true;
            }
            if (key == Qt::Key_Escape) { // leaves the name as it was, not the dialog
                // Escape puts back the row's current text before committing, so Rename() gets the
                // old name.
                Edit1->setText(ListBox2->currentItem() ? ListBox2->currentItem()->text()
                                                       : Edit1->text());
                Edit1Exit();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the editor by the mouse or Tab keeps the typed name.
            Edit1Exit();
        }
    }
    return QDialog::eventFilter(watched, event);
}
