/*
 * Builds two dialogs. TForm_SavePro asks for a name and hands it back through askName.
 * TForm_seting lays out eleven selectors in a Video group and an Audio group, with Norm hidden,
 * and routes every choice through the ParameterPanel so that the panel's change rule writes the
 * task. Showing the dialog puts the panel into current-task-only mode, snapshots the current task
 * and fills the selectors from it. "Default" copies the catalogue profile back into the task, any
 * close other than "OK" restores the snapshot, and hiding the dialog returns the panel to its
 * normal mode.
 */
#include "profiledialogs.h"

#include "profiles/panel_rules.h"
#include "profiles/profile_parameters.h"
#include "profiles/ui/parameterpanel.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QPushButton>
#include <QVBoxLayout>

TForm_SavePro::TForm_SavePro(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_SavePro"));
    setWindowTitle(QStringLiteral("Save Profile As"));
    auto *layout = new QVBoxLayout(this);
    auto *prompt = new QLabel(QStringLiteral("Please enter the name:"), this);
    layout->addWidget(prompt);
    Edit1 = new QLineEdit(this);
    prompt->setBuddy(Edit1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    layout->addWidget(Edit1);
    // What the profile keeps: the slots of "User.ini" hold these and nothing else.
    auto *kept = new QLabel(QStringLiteral("The profile keeps the resolution, the video and audio "
                                           "encoders and bit rates, the frame rate, the sample "
                                           "rate and the channels. Aspect ratio and volume stay "
                                           "with each task and are not saved."),
                            this);
    kept->setObjectName(QStringLiteral("KeptParameters"));
    kept->setWordWrap(true);
    layout->addWidget(kept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Wide enough for the title on the window's frame, a long name and the note in a few
    // lines, in the font as it is (larger text included).
    const QFontMetrics fm(font());
    // The width is the larger of the title plus 160 pixels and 52 average characters. For example,
    // with a 7-pixel average character and a 100-pixel title, the width is max(260, 364) = 364.
    setMinimumWidth(qMax(fm.horizontalAdvance(windowTitle()) + 160,
                         fm.averageCharWidth() * 52));
}

bool TForm_SavePro::askName(QString &name)
{
    Edit1->setText(name);
    // The proposed name is fully selected and focused, so typing replaces it.
    Edit1->selectAll();
    Edit1->setFocus();
    // When the dialog is cancelled, name is left as it was passed in.
    if (exec() != QDialog::Accepted)
        return false;
    name = Edit1->text();
    return true;
}

TForm_seting::TForm_seting(ParameterPanel &panel,
                           Catalogue &catalogue,
                           TaskAccess &tasks,
                           QWidget *parent)
    : QDialog(parent)
    , m_panel(panel)
    , m_catalogue(catalogue)
    , m_tasks(tasks)
{
    setObjectName(QStringLiteral("Form_seting"));
    setWindowTitle(QStringLiteral("Profile settings"));
    auto *layout = new QVBoxLayout(this);
    // Video and audio settings in their own groups, as in the panel.
    auto *video = new QGroupBox(QStringLiteral("Video"), this);
    video->setObjectName(QStringLiteral("VideoGroup"));
    auto *audio = new QGroupBox(QStringLiteral("Audio"), this);
    audio->setObjectName(QStringLiteral("AudioGroup"));
    layout->addWidget(video);
    layout->addWidget(audio);
    // Each selector's place is given by row and column. The column is doubled in the grid so that
    // a label and its box take two cells. For example, video_quality1 at row 1, column 1 puts its
    // label at (1, 2) and its box at (1, 3).
    struct Def
    {
        const char *name;
        const char *label;
        bool audio;
        int row, column;
        // What a screen reader calls it where the label alone is ambiguous ("Encoder").
        const char *accessible = nullptr;
    };
    const Def defs[] = {
        { "Video_size1", "Resolution:", false, 0, 0 },
        { "Video_Encoder", "Encoder:", false, 0, 1, "Video encoder" },
        { "AspectRatio", "Aspect Ratio:", false, 1, 0 },
        { "video_quality1", "Bit Rate:", false, 1, 1, "Video bit rate" },
        { "Video_FrameRate", "Frame Rate:", false, 2, 0 },
        { "Norm", "Norm:", false, 2, 1 },
        { "Channels", "Channels:", true, 0, 0 },
        { "Audio_Encoder", "Encoder:", true, 0, 1, "Audio encoder" },
        { "Audio_Volume", "Volume:", true, 1, 0 },
        { "audio_quality1", "Bit Rate:", true, 1, 1, "Audio bit rate" },
        { "Audio_SampleRate", "Sample Rate:", true, 2, 0 },
    };
    auto *videoGrid = new QGridLayout(video);
    auto *audioGrid = new QGridLayout(audio);
    for (const Def &d : defs) {
        QGroupBox *group = d.audio ? audio : video;
        QGridLayout *grid = d.audio ? audioGrid : videoGrid;
        auto *label = new QLabel(QLatin1String(d.label), group);
        auto *box = new QComboBox(group);
        box->setObjectName(QLatin1String(d.name));
        // Keeps each box at least ten characters wide while it is still empty, before the first
        // fill.
        box->setMinimumContentsLength(10);
        if (d.accessible)
            box->setAccessibleName(QLatin1String(d.accessible));
        label->setBuddy(box);
        grid->addWidget(label, d.row, d.column * 2);
        grid->addWidget(box, d.row, d.column * 2 + 1);
        // m_selectors keeps the order of defs, and selector() searches it by object name.
        m_selectors << box;
        // Norm is created and registered like the others, so selector("Norm") still finds it for
        // fills, but it is never shown.
        if (qstrcmp(d.name, "Norm") == 0) {
            label->hide();
            box->hide();
        }
    }
    // The aspect ratios are a fixed list. refreshSelectors picks one by text and falls back to
    // item 0, "Auto".
    selector(QStringLiteral("AspectRatio"))
        ->addItems({ QStringLiteral("Auto"),
                     QStringLiteral("4:3"),
                     QStringLiteral("16:9"),
                     QStringLiteral("37:20"),
                     QStringLiteral("47:20") });
    selector(QStringLiteral("Audio_Volume"))->addItems(VolumeItems());
    // The signals are connected only after the fixed lists are filled. Filling an empty box
    // changes its current index, and connecting earlier would run selectorChanged during
    // construction.
    for (QComboBox *box : std::as_const(m_selectors))
        connect(box, &QComboBox::currentIndexChanged, this, [this, box] { selectorChanged(box); });
    // The panel receives the dialog's three selectors whose names end in '1'.
    m_panel.attachDialogSelectors(selector(QStringLiteral("Video_size1")),
                                  selector(QStringLiteral("video_quality1")),
                                  selector(QStringLiteral("audio_quality1")));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_saveAs = new QPushButton(QStringLiteral("Save as"), this);
    m_saveAs->setObjectName(QStringLiteral("bsSkinButton3"));
    auto *def = new QPushButton(QStringLiteral("Default"), this);
    def->setObjectName(QStringLiteral("bsSkinButton1"));
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("bsSkinButton4"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("bsSkinButton2"));
    // With auto-default off on all four buttons, Enter in a selector does not press any of them.
    for (QPushButton *b : { m_saveAs, def, ok, cancel }) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_saveAs, &QPushButton::clicked, this, &TForm_seting::bsSkinButton3Click);
    connect(def, &QPushButton::clicked, this, &TForm_seting::bsSkinButton1Click);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // "Cancel" goes through reject, so it restores the snapshot like Escape and the close button.
    connect(cancel, &QPushButton::clicked, this, &TForm_seting::bsSkinButton2Click);
}

QComboBox *TForm_seting::selector(const QString &name) const
{
    // Returns null for a name no selector has; refreshSelectors checks for this with the names it
    // gets from the panel fill.
    for (QComboBox *c : m_selectors)
        if (c->objectName() == name)
            return c;
    return nullptr;
}

void TForm_seting::selectorChanged(QComboBox *box)
{
    // Box changes made while the panel is filling are programmatic, including those made by
    // refreshSelectors, and must not feed back into the task.
    if (m_panel.isFilling())
        return;
    const QString name = box->objectName();
    // Video_size1, video_quality1 and audio_quality1 have no same-named panel selector to mirror,
    // so the dialog's own box goes straight to the panel's rule.
    if (name.endsWith(QLatin1Char('1'))) {
        m_panel.Video_sizeChange(box);
        return;
    }
    // The panel's selector of the same name takes the same item; its change rule then writes
    // the task. When it already shows that item, the rule runs once for the dialog's choice.
    QComboBox *mirror = m_panel.selector(name);
    // For example, if the dialog's Channels box is set to "2" while the panel's Channels box shows
    // "1", the panel's box is moved to "2". If the panel already shows "2", or has no such
    // selector or item, the rule runs directly with the dialog's box.
    const int index = mirror ? mirror->findText(box->currentText()) : -1;
    if (index >= 0 && mirror->currentIndex() != index)
        mirror->setCurrentIndex(index);
    else
        m_panel.Video_sizeChange(box);
}

void TForm_seting::hideEvent(QHideEvent *e)
{
    // Every way of closing hides the dialog, so this always undoes the mode set in showEvent.
    m_panel.setCurrentTaskOnly(false);
    QDialog::hideEvent(e);
}

void TForm_seting::showEvent(QShowEvent *e)
{
    // Current-task-only mode is set before FormActivate takes the snapshot and before the
    // selectors are filled.
    m_panel.setCurrentTaskOnly(true);
    QDialog::showEvent(e);
    FormActivate();
    // refreshSelectors indexes catalogue.profiles, so it runs only for a valid profile index.
    if (TTree *t = m_tasks.currentTask(); t && m_catalogue.isValidIndex(t->ProfileIndex))
        refreshSelectors(*t);
}

void TForm_seting::FormActivate()
{
    TTree *t = m_tasks.currentTask();
    if (!t)
        return;
    CopyProfileParameters(*t, m_snapshot);
    // Aspect ratio and volume are taken into the snapshot separately from the profile parameters.
    m_snapshot.AspectRatio = t->AspectRatio;
    m_snapshot.Volume = t->Volume;
    // "Save as" is enabled only for indexes in the range [0, builtInCount). For example, with 300
    // built-in profiles, index 299 enables it, while index 300, a profile past the built-in ones,
    // disables it.
    m_saveAs->setEnabled(t->ProfileIndex >= 0 && t->ProfileIndex < m_catalogue.builtInCount);
}

void TForm_seting::bsSkinButton3Click()
{
    // Both objects live in the GUI thread, so a default connection runs the owner's saving steps
    // before emit returns. A fresh snapshot then makes "Cancel" return to the state after saving.
    emit saveAsRequested();
    // Back from "Save Profile As": the dialog is active again.
    if (isVisible())
        FormActivate();
}

void TForm_seting::bsSkinButton1Click()
{
    TTree *t = m_tasks.currentTask();
    // Without a current task or a valid catalogue profile, "Default" changes nothing.
    if (!t || !m_catalogue.isValidIndex(t->ProfileIndex))
        return;
    const TFormat &p = m_catalogue.profiles[t->ProfileIndex];
    CopyProfileParameters(p, *t);
    // The estimate depends on the copied parameters, so it is recomputed before the selectors and
    // the task list are refreshed.
    t->EstimateText = TaskEstimateText(*t);
    refreshSelectors(*t);
    m_tasks.refreshTasks();
}

void TForm_seting::bsSkinButton2Click()
{
    reject();
}

void TForm_seting::reject()
{
    // The snapshot is restored before the dialog hides, while the panel is still in
    // current-task-only mode for FillPanel.
    restoreSnapshot();
    QDialog::reject();
}

void TForm_seting::restoreSnapshot()
{
    TTree *t = m_tasks.currentTask();
    // Without a current task nothing is restored, but the dialog still closes.
    if (t) {
        const Snapshot &s = m_snapshot;
        CopyProfileParameters(s, *t);
        t->AspectRatio = s.AspectRatio;
        t->Volume = s.Volume;
        t->EstimateText = TaskEstimateText(*t);
        if (m_catalogue.isValidIndex(t->ProfileIndex))
            refreshSelectors(*t);
        m_tasks.refreshTasks();
    }
}

// Shows the task's values in the panel and in the dialog without running the change rule.
void TForm_seting::refreshSelectors(TTree &t)
{
    // The previous filling state is restored at the end rather than cleared, so a call made inside
    // an outer fill leaves that fill in effect.
    const bool wasFilling = m_panel.isFilling();
    m_panel.setFilling(true);
    m_panel.FillPanel(t); // also does the "Default" replacement in the profile and the task
    const TFormat &p = m_catalogue.profiles[t.ProfileIndex];
    // The fill is computed after FillPanel, so it sees the "Default" replacement FillPanel has
    // made.
    const PanelFill f = ComputePanelFill(p, t);
    auto set = [](QComboBox *box, const QStringList &items, int index) {
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(index);
    };
    // Copies the item texts and current index of a panel selector into the dialog selector under
    // the dialog's name.
    auto copy = [&](const char *from, const char *to) {
        QComboBox *src = m_panel.selector(QLatin1String(from));
        QStringList items;
        for (int i = 0; i < src->count(); ++i)
            items << src->itemText(i);
        set(selector(QLatin1String(to)), items, src->currentIndex());
    };
    copy("Video_size", "Video_size1");
    copy("video_quality", "video_quality1");
    copy("audio_quality", "audio_quality1");
    // The other selectors of the panel that the dialog has under the same name.
    for (const auto &[name, fill] : f.Selectors())
        if (QComboBox *box = selector(name))
            set(box, fill->items, fill->selectIndex);
    // Aspect ratio and volume show what the task has, here and in the panel, whose selectors
    // the change rule reads them from.
    const QString volume = VolumeItem(t);
    for (QComboBox *box :
         { selector(QStringLiteral("AspectRatio")), m_panel.selector(QStringLiteral("AspectRatio")) })
        box->setCurrentIndex(qMax(0, box->findText(t.AspectRatio)));
    for (QComboBox *box : { selector(QStringLiteral("Audio_Volume")),
                            m_panel.selector(QStringLiteral("Audio_Volume")) })
        box->setCurrentIndex(qMax(0, box->findText(volume)));
    m_panel.setFilling(wasFilling);
}
