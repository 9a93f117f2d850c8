/*
 * Builds the preferences dialog, whose controls hold the program's settings and write each change
 * through m_prefs at once. The constructor builds the controls, loads them from the settings with
 * signals blocked, and takes the first snapshot with Shown(). From then on every control signal
 * runs a handler that stores one key. The snapshot is taken again on each non-spontaneous show and
 * after the folder browser, the wave browser or "Update Now". reject() gives the snapshot to
 * Apply, which sets the controls silently and then calls each handler, so the restored values are
 * stored again. The accessors let other code read the settings straight from the controls.
 */
#include "preferences_dialog.h"

#include "convert/simultaneous.h"
#include "widgets/ui/accessibility.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QShowEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Sets the object name and returns the same pointer, so a widget can be created, named and
// assigned in one expression.
template<class W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TForm_Preferences::TForm_Preferences(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_Preferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    setModal(true);

    // Default platform dialogs; the setters in the header replace them. An empty result means
    // nothing was chosen.
    m_browseFolder = [](QWidget *p, const QString &start) {
        return QFileDialog::getExistingDirectory(p, QString(), start);
    };
    m_browseWave = [](QWidget *p) {
        return QFileDialog::getOpenFileName(
            p, QString(), QString(), QStringLiteral("Wave File *.wav (*.wav)"));
    };
    m_openFolder
        = [](const QString &folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

    BuildControls();
    LoadFromFile();
    // Shown() reads the controls LoadFromFile has just filled, so the first snapshot equals the
    // stored settings.
    m_save = Shown();
}

void TForm_Preferences::BuildControls()
{
    // The settings scroll when the dialog is taller than the screen (large text on a small
    // screen); the buttons below them stay in view.
    auto *outer = new QVBoxLayout(this);
    auto *body = new QWidget;
    auto *root = new QVBoxLayout(body);
    root->setContentsMargins(0, 3, 0, 3); // room for the focus frame of the first and last rows

    // After a run.
    auto *general = new QGridLayout;
    auto *afterDoneLabel = new QLabel(QStringLiteral("After Done:"));
    general->addWidget(afterDoneLabel, 0, 0);
    ComboBox1 = Named(new QComboBox, "ComboBox1");
    afterDoneLabel->setBuddy(ComboBox1);
    ComboBox1->addItems(Preferences::AfterDoneItems());
    general->addWidget(ComboBox1, 0, 1);
    auto *simultaneousLabel = new QLabel(QStringLiteral("Simultaneous conversions:"));
    general->addWidget(simultaneousLabel, 1, 0);
    ComboBox_simultaneous = Named(new QComboBox, "ComboBox_simultaneous");
    simultaneousLabel->setBuddy(ComboBox_simultaneous);
    ComboBox_simultaneous->addItems(Simultaneous::Items(Simultaneous::CoreCount()));
    ComboBox_simultaneous->setToolTip(
        QStringLiteral("How many files a run converts at once. Automatic: one per core when "
                       "the profiles' video encoders use one core each (MPEG-4, H.263, WMV, "
                       "audio only), two when they spread over the cores themselves (H.264, "
                       "H.265, VP8/VP9)."));
    general->addWidget(ComboBox_simultaneous, 1, 1);
    general->setColumnStretch(2, 1);
    root->addLayout(general);

    grpPriority = Named(new QGroupBox(QStringLiteral("Thread Priority")), "grpPriority");
    m_priorityButtons = new QButtonGroup(this);
    auto *prio = new QGridLayout(grpPriority);
    const QStringList &prioItems = Preferences::ThreadPriorityItems();
    for (int i = 0; i < prioItems.size(); ++i) {
        auto *b = new QRadioButton(prioItems[i]);
        b->setObjectName(QStringLiteral("grpPriority_%1").arg(i));
        m_priorityButtons->addButton(b, i);
        // Three buttons per row: item 4 goes to row 1, column 1. The button id is the list index,
        // which is the stored thread mode.
        prio->addWidget(b, i / 3, i % 3);
    }
    root->addWidget(grpPriority);
    accessibility::TabToCheckedChoice(m_priorityButtons->buttons());

    // Snapshots.
    auto *snap = new QGroupBox(QStringLiteral("Snapshot"));
    auto *sg = new QGridLayout(snap);
    auto *snapFolderLabel = new QLabel(QStringLiteral("Snapshot Folder:"));
    sg->addWidget(snapFolderLabel, 0, 0);
    Edit2 = Named(new QLineEdit, "Edit2");
    snapFolderLabel->setBuddy(Edit2);
    Edit2->setReadOnly(true);
    sg->addWidget(Edit2, 0, 1);
    YCLButton1 = Named(new QPushButton(QStringLiteral("...")), "YCLButton1");
    // "..." says nothing to a screen reader: the button is named by what it does.
    YCLButton1->setAccessibleName(QStringLiteral("Choose snapshot folder"));
    YCLButton1->setToolTip(YCLButton1->accessibleName());
    sg->addWidget(YCLButton1, 0, 2);
    bsSkinButton4 = Named(new QPushButton(QStringLiteral("Open")), "bsSkinButton4");
    sg->addWidget(bsSkinButton4, 0, 3);
    auto *formatLabel = new QLabel(QStringLiteral("Format:"));
    sg->addWidget(formatLabel, 1, 0);
    ComboBox2 = Named(new QComboBox, "ComboBox2");
    formatLabel->setBuddy(ComboBox2);
    ComboBox2->addItems(Preferences::SnapshotFormatItems());
    sg->addWidget(ComboBox2, 1, 1, 1, 3);
    auto *statisticsLabel = new QLabel(QStringLiteral("Statistics:"));
    sg->addWidget(statisticsLabel, 2, 0);
    Edit4 = Named(new QLineEdit, "Edit4");
    statisticsLabel->setBuddy(Edit4);
    Edit4->setReadOnly(true);
    sg->addWidget(Edit4, 2, 1);
    bsSkinButton1 = Named(new QPushButton(QStringLiteral("Zero")), "bsSkinButton1");
    sg->addWidget(bsSkinButton1, 2, 2, 1, 2);
    root->addWidget(snap);

    // Sound.
    auto *sound = new QGroupBox(QStringLiteral("Sound"));
    auto *sl = new QGridLayout(sound);
    Sound_complete
        = Named(new QCheckBox(QStringLiteral("Play sound then the conversion finished.")),
                "Sound_complete");
    sl->addWidget(Sound_complete, 0, 0, 1, 2);
    Edit3 = Named(new QLineEdit, "Edit3");
    Edit3->setAccessibleName(QStringLiteral("Sound file"));
    Edit3->setReadOnly(true);
    sl->addWidget(Edit3, 1, 0);
    YCLButton2 = Named(new QPushButton(QStringLiteral("...")), "YCLButton2");
    YCLButton2->setAccessibleName(QStringLiteral("Choose sound file"));
    YCLButton2->setToolTip(YCLButton2->accessibleName());
    sl->addWidget(YCLButton2, 1, 1);
    root->addWidget(sound);

    // Clip mode.
    auto *clip = new QGroupBox(QStringLiteral("Clip"));
    auto *cl = new QHBoxLayout(clip);
    cl->addWidget(new QLabel(QStringLiteral("Mode:")));
    Clip_1 = Named(new QRadioButton(QStringLiteral("Accuracy")), "Clip_1");
    Clip_2 = Named(new QRadioButton(QStringLiteral("Speed")), "Clip_2");
    cl->addWidget(Clip_1);
    cl->addWidget(Clip_2);
    accessibility::TabToCheckedChoice({ Clip_1, Clip_2 });
    cl->addStretch();
    root->addWidget(clip);

    // The task list of the last run.
    auto *tasks = new QGroupBox(QStringLiteral("Task List"));
    auto *tl = new QHBoxLayout(tasks);
    Restore_tasks
        = Named(new QCheckBox(QStringLiteral("Restore the task list at start")), "Restore_tasks");
    tl->addWidget(Restore_tasks);
    root->addWidget(tasks);

    // Updates.
    auto *upd = new QGroupBox(QStringLiteral("Update"));
    auto *ul = new QHBoxLayout(upd);
    update_check
        = Named(new QCheckBox(QStringLiteral("Check for updates automatically:")), "update_check");
    ul->addWidget(update_check);
    ComboBox3 = Named(new QComboBox, "ComboBox3");
    ComboBox3->setAccessibleName(QStringLiteral("Update interval"));
    ComboBox3->addItems(Preferences::UpdateIntervalItems());
    ul->addWidget(ComboBox3);
    Button_now = Named(new QPushButton(QStringLiteral("Update Now")), "Button_now");
    ul->addWidget(Button_now);
    root->addWidget(upd);

    auto *buttons = new QHBoxLayout;
    DefaultButton = Named(new QPushButton(QStringLiteral("Default")), "DefaultButton");
    Button_OK = Named(new QPushButton(QStringLiteral("OK")), "Button_OK");
    button_cancel = Named(new QPushButton(QStringLiteral("Cancel")), "button_cancel");
    buttons->addWidget(DefaultButton);
    buttons->addStretch();
    buttons->addWidget(Button_OK);
    buttons->addWidget(button_cancel);
    m_scroll = new QScrollArea;
    m_scroll->setWidget(body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area itself takes no focus.
    m_scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through the settings themselves
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);
    outer->addLayout(buttons);
    Button_OK->setDefault(true);
    setMinimumWidth(560);

    // Every change is stored by its handler; changes made while loading are blocked.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm_Preferences::ComboBox1Change);
    connect(ComboBox_simultaneous,
            &QComboBox::currentIndexChanged,
            this,
            &TForm_Preferences::ComboBox_simultaneousChange);
    // idToggled fires for the button turned off as well as the one turned on; only the newly
    // checked id is stored.
    connect(m_priorityButtons, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            grpPriorityClick(id);
    });
    connect(Edit2, &QLineEdit::textChanged, this, &TForm_Preferences::Edit2Change);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TForm_Preferences::ComboBox2Change);
    connect(Edit4, &QLineEdit::textChanged, this, &TForm_Preferences::Edit4Change);
    connect(Sound_complete, &QCheckBox::toggled, this, &TForm_Preferences::Sound_completeClick);
    connect(Edit3, &QLineEdit::textChanged, this, &TForm_Preferences::Edit3Change);
    connect(Restore_tasks, &QCheckBox::toggled, this, &TForm_Preferences::Restore_tasksClick);
    // Both radio buttons run Clip_1Click, which reads Clip_1. Checking "Speed" turns Clip_1 off,
    // so false is stored.
    connect(Clip_1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Clip_1Click();
    });
    connect(Clip_2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Clip_1Click();
    });
    connect(update_check, &QCheckBox::toggled, this, &TForm_Preferences::update_checkClick);
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, &TForm_Preferences::ComboBox3Change);

    connect(YCLButton1, &QPushButton::clicked, this, &TForm_Preferences::YCLButton1Click);
    connect(bsSkinButton4, &QPushButton::clicked, this, &TForm_Preferences::bsSkinButton4Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TForm_Preferences::bsSkinButton1Click);
    connect(YCLButton2, &QPushButton::clicked, this, &TForm_Preferences::YCLButton2Click);
    connect(DefaultButton, &QPushButton::clicked, this, &TForm_Preferences::DefaultButtonClick);
    connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(button_cancel, &QPushButton::clicked, this, &TForm_Preferences::button_cancelClick);
    connect(Button_now, &QPushButton::clicked, this, &TForm_Preferences::Button_nowClick);
}

void TForm_Preferences::LoadFromFile()
{
    // While these blockers live, setting the controls fires no handler, so the values just read
    // are not written back one by one. They are released when the vector is destroyed at the end
    // of the function.
    const QList<QObject *> controls { ComboBox1, ComboBox_simultaneous, m_priorityButtons,
                                      Edit2,     ComboBox2,             Edit4,
                                      Sound_complete, Edit3,            Clip_1,
                                      Clip_2,    update_check,          ComboBox3,
                                      Restore_tasks };
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject *o : controls)
        blockers.push_back(std::make_unique<QSignalBlocker>(o));

    ComboBox1->setCurrentIndex(Preferences::kNoAction); // not stored
    // button() returns null for an id with no button. A stored mode outside the list then leaves
    // none checked, and ThreadPriorityIndex() falls back to the default.
    if (QAbstractButton *b = m_priorityButtons->button(m_prefs.ThreadMode()))
        b->setChecked(true);
    // A number above this machine's cores (a settings file from a larger one) shows, and is
    // used, as the cores.
    ComboBox_simultaneous->setCurrentIndex(
        std::min(m_prefs.Simultaneous(), ComboBox_simultaneous->count() - 1));
    Edit2->setText(m_prefs.SnapshotDir());
    ComboBox2->setCurrentIndex(m_prefs.SnapshotFormat());
    Edit4->setText(QString::number(m_prefs.SnapshotCount()));
    Sound_complete->setChecked(m_prefs.Sound());
    Edit3->setText(m_prefs.SoundFile());
    const bool accuracy = m_prefs.ClipMode();
    Clip_1->setChecked(accuracy);
    Clip_2->setChecked(!accuracy);
    update_check->setChecked(m_prefs.UpdateCheck());
    ComboBox3->setCurrentIndex(m_prefs.AutoUpdate());
    Restore_tasks->setChecked(m_prefs.RestoreTasks());
    // The handlers that would normally enable the dependent controls were blocked, so this runs
    // once here.
    UpdateEnabling();
}

void TForm_Preferences::UpdateEnabling()
{
    Edit3->setEnabled(Sound_complete->isChecked());
    YCLButton2->setEnabled(Sound_complete->isChecked());
    ComboBox3->setEnabled(update_check->isChecked());
}

int TForm_Preferences::AfterDoneIndex() const
{
    return ComboBox1->currentIndex();
}

void TForm_Preferences::SetAfterDoneIndex(int index)
{
    // An index outside the combo box's items is ignored and the current choice stays.
    if (index >= 0 && index < ComboBox1->count())
        ComboBox1->setCurrentIndex(index);
}

TForm_Preferences::tsave TForm_Preferences::Shown() const
{
    // Field order must match tsave, because the braces fill it by position.
    return tsave { AfterDoneIndex(), ThreadPriorityIndex(), SimultaneousValue(),
                   SnapshotDir(),    SnapshotFormat(),      SoundFile(),
                   SoundOn(),        ClipAccuracy(),        UpdateCheck(),
                   UpdateInterval(), Restore_tasks->isChecked() };
}

int TForm_Preferences::SimultaneousValue() const
{
    const int index = ComboBox_simultaneous->currentIndex();
    // The combo index is the value itself. With no current item (index -1) the default is
    // returned.
    return index < 0 ? Preferences::kDefaultSimultaneous : index;
}

int TForm_Preferences::ThreadPriorityIndex() const
{
    const int id = m_priorityButtons->checkedId();
    // checkedId() is -1 when no button is checked, for example after a stored mode with no button.
    return id < 0 ? Preferences::kDefaultThreadMode : id;
}

trelvane::ThreadPriority TForm_Preferences::ThreadPriority() const
{
    return Preferences::ToThreadPriority(ThreadPriorityIndex());
}

QString TForm_Preferences::SnapshotDir() const
{
    return Edit2->text();
}

int TForm_Preferences::SnapshotFormat() const
{
    return ComboBox2->currentIndex();
}

int TForm_Preferences::SnapshotCount() const
{
    // Text that is not a number gives 0.
    return Edit4->text().toInt();
}

void TForm_Preferences::SetSnapshotCount(int count)
{
    Edit4->setText(QString::number(count));
}

bool TForm_Preferences::SoundOn() const
{
    return Sound_complete->isChecked();
}

QString TForm_Preferences::SoundFile() const
{
    return Edit3->text();
}

bool TForm_Preferences::ClipAccuracy() const
{
    return Clip_1->isChecked();
}

bool TForm_Preferences::UpdateCheck() const
{
    return update_check->isChecked();
}

int TForm_Preferences::UpdateInterval() const
{
    return ComboBox3->currentIndex();
}

void TForm_Preferences::FitToScreen()
{
    // The height follows from the body's size hint plus everything around the scroll area. For
    // example, 60 pixels of buttons and margins with a 900-pixel body gives 960. On an 800-pixel
    // screen with 20-pixel text, the room is 800 - 40 = 760. The result is min(960, max(760, 60 +
    // 80)) = 760, and the body scrolls.
    QWidget *body = m_scroll->widget();
    const QSize whole = body->sizeHint();
    // The dialog as tall as its settings, and wide enough for them and a scroll bar.
    const int chromeHeight = sizeHint().height() - m_scroll->sizeHint().height();
    int height = chromeHeight + whole.height();
    // Wide enough for the body, the outer margins and a vertical scroll bar, so a scroll bar never
    // covers the settings; never below the 560 set as minimum.
    const int width = qMax(minimumWidth(),
                           layout()->contentsMargins().left() + layout()->contentsMargins().right()
                               + whole.width() + m_scroll->verticalScrollBar()->sizeHint().width());
    if (const QScreen *s = screen()) {
        // Room for the title bar the window manager adds.
        const int room = s->availableGeometry().height() - 2 * fontMetrics().height();
        // The lower bound keeps at least four text lines of settings visible even when the screen
        // reports little room.
        height = qMin(height, qMax(room, chromeHeight + 4 * fontMetrics().height()));
    }
    resize(width, height);
}

void TForm_Preferences::showEvent(QShowEvent *e)
{
    // Only a show the program asks for resizes the dialog. A window-system show, such as restoring
    // from minimized, keeps the size the user left.
    if (!e->spontaneous())
        FitToScreen();
    QDialog::showEvent(e);
    // The snapshot is taken when the dialog opens and when it is back from a window of its
    // own; switching to another program and back takes none.
    if (!e->spontaneous())
        FormActivate();
}

void TForm_Preferences::FormActivate()
{
    // Cancel restores this, so changes made before the latest activation survive a Cancel.
    m_save = Shown();
}

// --- change handlers: each stores its one key ---

void TForm_Preferences::ComboBox1Change(int index)
{
    emit afterDoneChanged(index); // not stored
}

void TForm_Preferences::grpPriorityClick(int index)
{
    m_prefs.SetThreadMode(index);
}

void TForm_Preferences::ComboBox_simultaneousChange(int index)
{
    // An index of -1 comes when the combo box has no current item and is not stored.
    if (index >= 0)
        m_prefs.SetSimultaneous(index);
}

void TForm_Preferences::Edit2Change(const QString &text)
{
    m_prefs.SetSnapshotDir(text);
}

void TForm_Preferences::ComboBox2Change(int index)
{
    m_prefs.SetSnapshotFormat(index);
}

void TForm_Preferences::Edit4Change(const QString &text)
{
    // Non-numeric text is stored as 0.
    m_prefs.SetSnapshotCount(text.toInt());
}

void TForm_Preferences::Restore_tasksClick(bool checked)
{
    m_prefs.SetRestoreTasks(checked);
}

void TForm_Preferences::Sound_completeClick(bool checked)
{
    UpdateEnabling();
    m_prefs.SetSound(checked);
}

void TForm_Preferences::Edit3Change(const QString &text)
{
    m_prefs.SetSoundFile(text);
}

void TForm_Preferences::Clip_1Click()
{
    m_prefs.SetClipMode(Clip_1->isChecked());
}

void TForm_Preferences::update_checkClick(bool checked)
{
    UpdateEnabling();
    m_prefs.SetUpdateCheck(checked);
}

void TForm_Preferences::ComboBox3Change(int index)
{
    m_prefs.SetAutoUpdate(index);
}

// --- buttons ---

void TForm_Preferences::YCLButton1Click()
{
    // The browser always starts in the default snapshot folder, not the one shown. Without a
    // browser, the result is empty and nothing changes.
    const QString dir
        = m_browseFolder ? m_browseFolder(this, Preferences::DefaultSnapshotDir()) : QString();
    // Setting the text runs Edit2Change, which stores the folder before the new snapshot below
    // takes it in.
    if (!dir.isEmpty())
        Edit2->setText(dir);
    // Coming back from the browser activates the dialog again: a new snapshot.
    FormActivate();
}

void TForm_Preferences::bsSkinButton4Click()
{
    if (m_openFolder)
        m_openFolder(Edit2->text());
}

void TForm_Preferences::bsSkinButton1Click()
{
    // textChanged is emitted only when the text differs.
    Edit4->setText(QStringLiteral("0"));
    m_prefs.SetSnapshotCount(0); // stored even when it already showed 0
}

void TForm_Preferences::YCLButton2Click()
{
    // An empty result (cancelled, or no browser set) leaves the sound file unchanged; the snapshot
    // is retaken anyway.
    const QString file = m_browseWave ? m_browseWave(this) : QString();
    if (!file.isEmpty())
        Edit3->setText(file);
    FormActivate();
}

void TForm_Preferences::Apply(const tsave &v)
{
    {
        // Edit4 is not among these, and the snapshot count is not part of tsave, so Apply leaves
        // it as it is.
        const QList<QObject *> controls {
            ComboBox1, ComboBox_simultaneous, m_priorityButtons, Edit2, ComboBox2,
            Sound_complete, Edit3, Clip_1, Clip_2, update_check, ComboBox3, Restore_tasks
        };
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        for (QObject *o : controls)
            blockers.push_back(std::make_unique<QSignalBlocker>(o));
        ComboBox1->setCurrentIndex(v.afterDone);
        if (QAbstractButton *b = m_priorityButtons->button(v.threadPriority))
            b->setChecked(true);
        ComboBox_simultaneous->setCurrentIndex(
            std::clamp(v.simultaneous, 0, ComboBox_simultaneous->count() - 1));
        Edit2->setText(v.snapshotDir);
        ComboBox2->setCurrentIndex(v.snapshotFormat);
        Edit3->setText(v.soundFile);
        Sound_complete->setChecked(v.sound);
        Clip_1->setChecked(v.clipMode);
        Clip_2->setChecked(!v.clipMode);
        update_check->setChecked(v.updateCheck);
        ComboBox3->setCurrentIndex(v.updateInterval);
        Restore_tasks->setChecked(v.restoreTasks);
    }
    // Each value is stored again, changed or not, and the rules run as for a change.
    ComboBox1Change(ComboBox1->currentIndex());
    grpPriorityClick(ThreadPriorityIndex());
    ComboBox_simultaneousChange(ComboBox_simultaneous->currentIndex());
    Edit2Change(Edit2->text());
    ComboBox2Change(ComboBox2->currentIndex());
    Edit3Change(Edit3->text());
    Sound_completeClick(Sound_complete->isChecked());
    Clip_1Click();
    update_checkClick(update_check->isChecked());
    ComboBox3Change(ComboBox3->currentIndex());
    Restore_tasksClick(Restore_tasks->isChecked());
}

void TForm_Preferences::DefaultButtonClick()
{
    // Positional in tsave order: sound on, "Accuracy" clip mode, update check on, and task list
    // not restored. The snapshot count is not reset here.
    Apply(tsave { Preferences::kNoAction,
                  Preferences::kDefaultThreadMode,
                  Preferences::kDefaultSimultaneous,
                  Preferences::DefaultSnapshotDir(),
                  Preferences::kDefaultSnapshotFormat,
                  Preferences::DefaultSoundFile(),
                  true,
                  true,
                  true,
                  Preferences::kDefaultAutoUpdate,
                  false });
}

void TForm_Preferences::button_cancelClick()
{
    reject();
}

void TForm_Preferences::reject()
{
    // Cancel, Escape and the window's close button all put the snapshot back.
    Apply(m_save);
    // The restore comes first, because QDialog::reject hides the dialog and ends a running exec().
    QDialog::reject();
}

void TForm_Preferences::Button_nowClick()
{
    emit updateNowRequested();
    // Back from the update check's windows and messages.
    if (isVisible())
        FormActivate();
}
