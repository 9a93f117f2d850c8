/*
 * Keeps a journal file of the task list on disk and brings it back at start. Each change of the
 * watched item model calls Schedule, which arms two single-shot timers, and whichever fires first
 * calls WriteNow; WriteNow serializes the list with Current and writes it through Store only when
 * the bytes differ from m_written. OfferAtStart has to run first: until it sets m_started,
 * Schedule, WriteNow and MarkEnded do nothing. Restoring walks the journal's entries recursively
 * in RestoreEntry, and the partial outputs it sorts into kept and removed lists are reported by
 * LeftOutputsMessage.
 */
#include "taskjournal_keeper.h"

#include "profiles/catalogue.h"
#include "profiles/catalogue_indexes.h"
#include "settings/fileaccess.h"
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
    m_timer.setInterval(kQuietMs);
    m_latest.setSingleShot(true);
    m_latest.setInterval(kLatestMs);
    connect(&m_timer, &QTimer::timeout, this, &TaskJournalKeeper::WriteNow);
    connect(&m_latest, &QTimer::timeout, this, &TaskJournalKeeper::WriteNow);
    connect(&model, &QAbstractItemModel::rowsInserted, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::rowsMoved, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::dataChanged, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::modelReset, this, &TaskJournalKeeper::Schedule);
    connect(&model, &QAbstractItemModel::layoutChanged, this, &TaskJournalKeeper::Schedule);
}

void TaskJournalKeeper::Schedule()
{
    if (!m_started || m_ended)
        return;
    // Every change restarts the quiet timer, but only the first unwritten change starts the latest
    // timer. So with a change every 100 ms the quiet timer never fires, and the write still comes
    // 3000 ms after the first change.
    m_timer.start();
    if (!m_latest.isActive())
        m_latest.start();
}

QByteArray TaskJournalKeeper::Current(bool endedNormally, bool resume) const
{
    // Captured from the list's root as it stands now, with the catalogue's built-in profile count
    // and m_outputOf for the converting tasks' outputs. resume is set after the capture and goes
    // into the serialized bytes.
    taskjournal::Journal j
        = taskjournal::Capture(m_tasks.Root(), endedNormally, m_catalogue.builtInCount, m_outputOf);
    j.resumeAtStart = resume;
    return taskjournal::Serialize(j);
}

bool TaskJournalKeeper::Store(const QByteArray &data)
{
    // m_written and the write count change only after a successful write, so after a failed one
    // m_written holds the older bytes and the next WriteNow tries again.
    if (!taskjournal::Write(m_path, data))
        return false;
    m_written = data;
    ++m_writes;
    return true;
}

void TaskJournalKeeper::WriteNow()
{
    if (!m_started || m_ended)
        return;
    m_timer.stop();
    m_latest.stop();
    // Marked as ended: only a real change of the list takes the mark back.
    if (m_markedEnded && Current(true) == m_written)
        return;
    // Serialized as not ended normally, so while the program runs the journal on disk reads as a
    // cut-off run until EndNormally or MarkEnded says otherwise.
    const QByteArray data = Current(false);
    // A journal that cannot be written (a full disk) is tried again at the next change.
    if (data != m_written && Store(data))
        m_markedEnded = false;
}

void TaskJournalKeeper::MarkEnded()
{
    if (!m_started || m_ended)
        return;
    m_timer.stop();
    m_latest.stop();
    // The mark counts only when the file was really written; after a failed write WriteNow behaves
    // as before.
    m_markedEnded = Store(Current(true));
}

void TaskJournalKeeper::EndNormally()
{
    if (m_ended)
        return;
    // Before OfferAtStart has started journaling, nothing is written, so the last run's journal
    // stays on disk as it was.
    if (m_started)
        Store(Current(true, m_resume));
    m_timer.stop();
    m_latest.stop();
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
        // An empty name from SetAside picks the wording that says the file was removed.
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
        // The empty files a cut-off run reserved for conversions that had not started are
        // nobody's: they go, whatever the answer below.
        m_placeholders = 0;
        // Only the journal of a run that did not end normally is searched; m_placeholders counts
        // the removals that succeeded.
        if (!j.endedNormally)
            RemovePlaceholders(j.tasks);
        if (j.resumeAtStart && !j.tasks.empty()) {
            // The program ended to be started again (an update): the list simply comes back.
            restored = Restore(j);
            break;
        }
        // Without a source set, the preference counts as off.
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
        // An end requested while the question was open wins over a yes. Nothing is restored, and
        // the early return below keeps journaling from starting.
        if (m_endRequested)
            break;
        restored = Restore(j);
        const QString left = LeftOutputsMessage();
        if (!left.isEmpty())
            SkinMessage(parent, left, MsgKind::Information);
        break;
    }
    }
    // Asked to end before the question had an answer: the journal stays for the next start.
    if (m_endRequested)
        return restored;
    // From here on the journal follows the list; a list that was not taken back is replaced.
    m_started = true;
    // With no journal file and nothing restored, the first write waits for a change. Otherwise an
    // old journal, say one of 5 tasks the user declined, is replaced at once by the current list.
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
    // Only a set profile (index 0 or more) is mapped, using the built-in count of the run that
    // wrote the journal.
    if (rec.ProfileIndex >= 0)
        rec.ProfileIndex
            = catalogue_indexes::MapIndex(rec.ProfileIndex, m_catalogue.fileCategories, oldBuiltIn);
    if (taskjournal::ClassifyLeftOutput(e) == taskjournal::LeftOutput::Partial) {
        // The part converted before the end: kept when it plays; one cut off before its
        // index was written (an MP4 without its "moov") is of no use, and would only push the
        // next conversion's output to another name.
        const QString line = QStringLiteral("%1 (%2)").arg(e.partialOutput, rec.NameText);
        // With no playable check set, every partial output is kept. A failing file is listed only
        // when its removal succeeded, so one that could not be removed appears in neither list.
        if (!m_playable || m_playable(e.partialOutput))
            m_partial << line;
        else if (FileAccess::RemoveFile(e.partialOutput))
            m_unplayable << line;
    }
    TaskNode *node = parent ? m_tasks.AppendChild(parent, rec, e.hasCheckBox, e.checked)
                            : m_tasks.AppendTask(rec);
    // Children take their checkbox state when appended; an unchecked top-level task is unchecked
    // after it is added.
    if (!parent && !e.checked)
        m_tasks.SetChecked(node, false, true);
    for (const taskjournal::Entry &c : e.children)
        RestoreEntry(c, node, oldBuiltIn);
    return node;
}

void TaskJournalKeeper::RemovePlaceholders(const std::vector<taskjournal::Entry> &entries)
{
    for (const taskjournal::Entry &e : entries) {
        if (taskjournal::ClassifyLeftOutput(e) == taskjournal::LeftOutput::Placeholder
            && FileAccess::RemoveFile(e.partialOutput))
            ++m_placeholders;
        RemovePlaceholders(e.children);
    }
}

QString TaskJournalKeeper::LeftOutputsMessage() const
{
    QStringList parts;
    if (!m_partial.isEmpty())
        parts << QStringLiteral("These conversions were cut off and will run again. The part "
                                "converted so far is still there and can be played:\n")
                     + m_partial.join(QLatin1Char('\n'));
    if (!m_unplayable.isEmpty())
        parts << QStringLiteral("These conversions were cut off before their files could be "
                                "played; the unplayable partial files were removed and the "
                                "conversions will run again:\n")
                     + m_unplayable.join(QLatin1Char('\n'));
    if (m_placeholders > 0)
        parts << QStringLiteral("%1 empty output files reserved for conversions that had not "
                                "started were removed.")
                     .arg(m_placeholders);
    return parts.join(QStringLiteral("\n\n"));
}

int TaskJournalKeeper::Restore(const taskjournal::Journal &j)
{
    m_partial.clear();
    m_unplayable.clear();
    // A journal with no built-in count (0 or less) is treated as written under the current
    // catalogue.
    const int oldBuiltIn = j.builtInCount > 0 ? j.builtInCount : m_catalogue.builtInCount;
    for (const taskjournal::Entry &e : j.tasks)
        RestoreEntry(e, nullptr, oldBuiltIn);
    if (!j.tasks.empty() && m_showList)
        m_showList();
    m_tasks.Refresh();
    // Counts top-level entries only; restored children are not included.
    return int(j.tasks.size());
}
