// Keeps the task-list journal (tasks/taskjournal.h) in step with the list while the program
// runs, offers the journal of the last run at start, and marks a normal end.
#pragma once

#include "tasks/taskjournal.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QAbstractItemModel;
class QWidget;
class TaskList;
struct Catalogue;

class TaskJournalKeeper : public QObject
{
    Q_OBJECT
public:
    // Watches model (the list's item model) for changes of tasks; path is the journal's file.
    TaskJournalKeeper(TaskList &tasks,
                      QAbstractItemModel &model,
                      const Catalogue &catalogue,
                      QString path,
                      QObject *parent = nullptr);

    // The output file a converting task (by TaskId) writes to, for naming its partial output.
    void SetOutputSource(std::function<QString(qint32 taskId)> f) { m_outputOf = std::move(f); }
    // Whether the user wants the list back at every start (the preference).
    void SetRestoreAlwaysSource(std::function<bool()> f) { m_restoreAlways = std::move(f); }
    // Whether a partial output file can be played (it opens and a frame decodes).
    void SetPlayableCheck(std::function<bool(const QString &)> f) { m_playable = std::move(f); }
    // Shows the list once tasks were restored into it (the window's placeholder goes).
    void SetShowList(std::function<void()> f) { m_showList = std::move(f); }

    // At start, once the window is up: a damaged journal is set aside with a message; a journal
    // of a run that did not end normally (or any, with the preference on) is offered, and
    // restored when the user says yes. Then journaling starts. Returns the restored task count.
    int OfferAtStart(QWidget *parent);

    // Restores j into the list (behind the tasks already there); returns the top-level count.
    int Restore(const taskjournal::Journal &j);
    // The partial outputs named by the last restore (existing files only).
    const QStringList &PartialOutputs() const { return m_partial; }
    // The message about them: which play, which could not be played and were removed, and the
    // empty files reserved for conversions that had not started (removed at start).
    QString LeftOutputsMessage() const;

    // Writes the journal now if the list differs from what was written last.
    void WriteNow();
    // The program ends normally: the journal says so and is not written any more.
    void EndNormally();
    // The program is asked to end (a signal, the session): an answer the start's question
    // gets from here on is no answer, and the journal on disk stays as it was until then.
    void EndRequested() { m_endRequested = true; }
    // The journal says now that the program ended normally (the computer is about to be shut
    // down or restarted by the run's after-done action); the next change says otherwise again.
    void MarkEnded();
    // The program ends to be started again at once (an update is installed): the next start
    // takes the list back without asking.
    void ResumeAtNextStart() { m_resume = true; }
    // Journal files written since the keeper was made (each one a whole list).
    int WriteCount() const { return m_writes; }

    // Changes are written together once the list has been still for this long, and at the
    // latest this long after the first unwritten change (a burst of adds is one write).
    static constexpr int kQuietMs = 400;
    static constexpr int kLatestMs = 3000;

    const QString &path() const { return m_path; }

private:
    void Schedule();
    QByteArray Current(bool endedNormally, bool resume = false) const;
    bool Store(const QByteArray &data);
    TaskNode *RestoreEntry(const taskjournal::Entry &e, TaskNode *parent, int oldBuiltIn);

    TaskList &m_tasks;
    const Catalogue &m_catalogue;
    QString m_path;
    QTimer m_timer; // waits for the list to be still (kQuietMs)
    QTimer m_latest; // bounds the wait from the first unwritten change (kLatestMs)
    QByteArray m_written;
    bool m_started = false; // journaling runs (after the start's offer)
    bool m_ended = false;
    bool m_endRequested = false;
    bool m_resume = false;
    bool m_markedEnded = false; // the journal on disk says "ended normally" (MarkEnded)
    int m_writes = 0;
    QStringList m_partial;   // "file (task)" of the partial outputs that play, kept
    QStringList m_unplayable; // "file (task)" of those that could not be played, removed
    int m_placeholders = 0;   // empty reserved outputs removed at start
    std::function<bool(const QString &)> m_playable;
    void RemovePlaceholders(const std::vector<taskjournal::Entry> &entries);
    std::function<QString(qint32)> m_outputOf;
    std::function<bool()> m_restoreAlways;
    std::function<void()> m_showList;
};
