#include "taskjournal_keeper.h"

#include "profiles/catalogue.h"
#include "profiles/catalogue_indexes.h"
#include "tasks/tasklist.h"
#include "widgets/ui/skinmessage.h"

#include <QAbstractItemModel>
#include <QFileInfo>

TaskJournalKeeper::TaskJournalKeeper(TaskList &tasks,
                                     QAbstractItemModel &model,
                                     const Catalogue &catalogue,
                                     QString path,
                                     QObject *parent)
    : QObject(parent)
    , m_tasks(tasks)
    , m_catalogue(catalogue)
    , m_path(std::move(path))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &TaskJournalKeeper::WriteNow);
    connect(&model, &QAbstractItemModel::rowsInserted, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::rowsMoved, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::dataChanged, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::modelReset, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::layoutChanged, this, &TaskJournalKeeper::Schedule);
}

void TaskJournalKeeper::Schedule()
{
    if (m_started && !m_ended)
        m_timer.start();
}

void TaskJournalKeeper::WriteNow()
{
    if (!m_started || m_ended)
        return;
    m_timer.stop();
    const QByteArray data = taskjournal::Serialize(
        taskjournal::Capture(m_tasks.Root(), false, m_catalogue.builtInCount, m_outputOf));
    if (data == m_written)
        return;
    // A journal that cannot be written (a full disk) is tried again at the next change.
    if (taskjournal::Write(m_path, data))
        m_written = data;
}

void TaskJournalKeeper::EndNormally()
{
    if (m_ended)
        return;
    if (m_started)
        taskjournal::Write(m_path,
                           taskjournal::Serialize(taskjournal::Capture(
                               m_tasks.Root(), true, m_catalogue.builtInCount, m_outputOf)));
    m_timer.stop();
    m_ended = true;
}

int TaskJournalKeeper::OfferAtStart(QWidget *parent)
{
    int restored = 0;
    taskjournal::Journal j;
    QString why;
    switch (taskjournal::Read(m_path, j, &why)) {
    case taskjournal::ReadResult::Missing:
        break;
    case taskjournal::ReadResult::Damaged: {
        const QString aside = taskjournal::SetAside(m_path);
        SkinMessage(parent,
                    aside.isEmpty()
                        ? QStringLiteral("The saved task list \"%1\" cannot be read (%2) and was "
                                         "removed.")
                              .arg(m_path, why)
                        : QStringLiteral("The saved task list cannot be read (%1). It was moved "
                                         "to \"%2\".")
                              .arg(why, aside),
                    MsgKind::Warning);
        break;
    }
    case taskjournal::ReadResult::Read: {
        const bool always = m_restoreAlways && m_restoreAlways();
        if (!taskjournal::ShouldOffer(j, always))
            break;
        const int n = int(j.tasks.size());
        const QString question
            = j.endedNormally
                  ? QStringLiteral("Restore the task list of the last run (%1 tasks)?").arg(n)
                  : QStringLiteral("Trelvane did not end normally last time. Restore its task "
                                   "list (%1 tasks)?")
                        .arg(n);
        if (SkinMessage(parent,
                        question,
                        MsgKind::Confirmation,
                        QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::Yes)
            != QMessageBox::Yes)
            break;
        restored = Restore(j);
        if (!m_partial.isEmpty())
            SkinMessage(parent,
                        QStringLiteral("These conversions were cut off and will run again; "
                                       "their partial output files are still there:\n")
                            + m_partial.join(QLatin1Char('\n')),
                        MsgKind::Information);
        break;
    }
    }
    // From here on the journal follows the list; a list that was not taken back is replaced.
    m_started = true;
    if (QFileInfo::exists(m_path) || restored > 0)
        WriteNow();
    return restored;
}

TaskNode *TaskJournalKeeper::RestoreEntry(const taskjournal::Entry &e,
                                          TaskNode *parent,
                                          int oldBuiltIn)
{
    TTree rec = e.rec;
    taskjournal::PrepareForRestore(rec);
    // Task numbers count per run: the restored tasks get new ones.
    if (!rec.SourcePath.isEmpty())
        rec.TaskId = m_tasks.TakeNextTaskNumber();
    if (rec.ProfileIndex >= 0)
        rec.ProfileIndex
            = catalogue_indexes::MapIndex(rec.ProfileIndex, m_catalogue.fileCategories, oldBuiltIn);
    if (!e.partialOutput.isEmpty() && QFileInfo(e.partialOutput).isFile())
        m_partial << QStringLiteral("%1 (%2)").arg(e.partialOutput, rec.NameText);
    TaskNode *node = parent ? m_tasks.AppendChild(parent, rec, e.hasCheckBox, e.checked)
                            : m_tasks.AppendTask(rec);
    if (!parent && !e.checked)
        m_tasks.SetChecked(node, false, true);
    for (const taskjournal::Entry &c : e.children)
        RestoreEntry(c, node, oldBuiltIn);
    return node;
}

int TaskJournalKeeper::Restore(const taskjournal::Journal &j)
{
    m_partial.clear();
    const int oldBuiltIn = j.builtInCount > 0 ? j.builtInCount : m_catalogue.builtInCount;
    for (const taskjournal::Entry &e : j.tasks)
        RestoreEntry(e, nullptr, oldBuiltIn);
    if (!j.tasks.empty() && m_showList)
        m_showList();
    m_tasks.Refresh();
    return int(j.tasks.size());
}
