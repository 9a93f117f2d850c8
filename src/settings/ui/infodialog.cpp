/*
 * Builds a modal dialog of thirteen read-only fields that describe one media file and fills them
 * from a probe shared with the caller. ShowFile stores the path and calls FormActivate, which
 * clears the fields, loads the file through the probe, and turns its info text, first video and
 * audio stream and creation time into a mediainfo::Fields. Each value is then copied into its edit
 * through the member pointers of kFields. FormClose closes the probe, both when loading fails and
 * whenever the dialog finishes. "Open" hands the folder field to the openFolder callback.
 */
#include "infodialog.h"

#include "settings/fileaccess.h"

#include "trelvane/probe.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One row of the dialog: the object name of its edit, the label text, and the member of
// mediainfo::Fields the edit shows.
struct FieldDef
{
    const char *name;
    const char *label;
    QString mediainfo::Fields::*member;
};

// The order is both the grid row and the index into m_edits. Entry 3, the folder, is the row that
// gets the "Open" button. field() finds edits by these names with a case-sensitive compare, so
// "Edit1" and "edit4" must be passed exactly as written.
const FieldDef kFields[13] = {
    { "Edit1", "File Name:", &mediainfo::Fields::fileName },
    { "Edit2", "Duration:", &mediainfo::Fields::duration },
    { "Edit3", "Bit Rate:", &mediainfo::Fields::bitRate },
    { "edit4", "Folder:", &mediainfo::Fields::folder },
    { "edit5", "File Size:", &mediainfo::Fields::fileSize },
    { "edit6", "Created:", &mediainfo::Fields::created },
    { "edit7", "Video Codec:", &mediainfo::Fields::videoCodec },
    { "edit8", "Picture Size:", &mediainfo::Fields::pictureSize },
    { "edit9", "Frame Rate:", &mediainfo::Fields::frameRate },
    { "edit10", "Audio Codec:", &mediainfo::Fields::audioCodec },
    { "edit11", "Audio Bit Rate:", &mediainfo::Fields::audioBitRate },
    { "edit12", "Sample Rate:", &mediainfo::Fields::sampleRate },
    { "edit13", "Channels:", &mediainfo::Fields::channels },
};

} // namespace

TForm_info::TForm_info(trelvane::TAVProbe *probe,
                       std::function<void(const QString &)> openFolder,
                       QWidget *parent)
    : QDialog(parent)
    , m_probe(probe)
    , m_openFolder(std::move(openFolder))
{
    setObjectName(QStringLiteral("Form_info"));
    setWindowTitle(QStringLiteral("Information"));
    setModal(true);

    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < 13; ++i) {
        auto *label = new QLabel(QLatin1String(kFields[i].label));
        auto *edit = new QLineEdit;
        edit->setObjectName(QLatin1String(kFields[i].name));
        edit->setReadOnly(true);
        edit->setMinimumWidth(300);
        label->setBuddy(edit);
        // The label without its trailing colon: "File Name:" gives the accessible name "File
        // Name".
        edit->setAccessibleName(QString::fromLatin1(kFields[i].label).chopped(1));
        m_edits[i] = edit;
        grid->addWidget(label, i, 0);
        if (i == 3) {
            // The folder, with "Open" beside it.
            auto *row = new QHBoxLayout;
            row->addWidget(edit, 1);
            m_open = new QPushButton(QStringLiteral("Open"));
            m_open->setObjectName(QStringLiteral("bsSkinButton1"));
            m_open->setAccessibleName(QStringLiteral("Open"));
            connect(m_open, &QPushButton::clicked, this, &TForm_info::bsSkinButton1Click);
            row->addWidget(m_open);
            grid->addLayout(row, i, 1);
        } else {
            grid->addWidget(edit, i, 1);
        }
    }
    root->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("Button_OK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("bsSkinButton2"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    // finished comes on accept, reject and the close button alike, so the probe is closed however
    // the dialog ends.
    connect(this, &QDialog::finished, this, &TForm_info::FormClose);
}

bool TForm_info::ShowFile(const QString &path)
{
    m_path = path;
    // A failed load has already closed the probe; nothing is shown. exec() blocks until the dialog
    // is closed.
    if (!FormActivate())
        return false;
    exec();
    return true;
}

bool TForm_info::FormActivate()
{
    // Lets pending events run before the load starts.
    QCoreApplication::processEvents();
    // Cleared first, so a failed load leaves empty edits and fields() returns empty values.
    m_fields = {};
    for (QLineEdit *e : m_edits)
        e->clear();
    // The checks short-circuit: a null probe or an empty path never reaches LoadFile. The path is
    // passed in its native form.
    if (!m_probe || m_path.isEmpty() || !m_probe->LoadFile(FileAccess::NativePath(m_path))) {
        FormClose();
        return false;
    }
    m_fields = mediainfo::FillFields(QString::fromStdString(m_probe->InfoText()),
                                     m_probe->FirstVideoInfo(),
                                     m_probe->FirstAudioInfo(),
                                     mediainfo::FileCreationTime(m_path));
    for (int i = 0; i < 13; ++i) {
        // The member pointer picks this row's string out of m_fields.
        m_edits[i]->setText(m_fields.*kFields[i].member);
        // Puts the cursor at the start, so a value longer than the edit shows its beginning.
        m_edits[i]->setCursorPosition(0);
    }
    return true;
}

void TForm_info::FormClose()
{
    if (m_probe)
        m_probe->Close();
}

void TForm_info::bsSkinButton1Click()
{
    // Does nothing without a callback, or while no file has loaded and the folder is empty.
    if (m_openFolder && !m_fields.folder.isEmpty())
        m_openFolder(m_fields.folder);
}

QString TForm_info::field(const char *objectName) const
{
    // A linear search over the thirteen names; an unknown name gives an empty string.
    for (int i = 0; i < 13; ++i)
        if (qstrcmp(kFields[i].name, objectName) == 0)
            return m_edits[i]->text();
    return {};
}
