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

    // Writes the journal now if the list differs from what was written last.
    void WriteNow();
    // The program ends normally: the journal says so and is not written any more.
    void EndNormally();

    const QString &path() const { return m_path; }

private:
    void Schedule();
    TaskNode *RestoreEntry(const taskjournal::Entry &e, TaskNode *parent, int oldBuiltIn);

    TaskList &m_tasks;
    const Catalogue &m_catalogue;
    QString m_path;
    QTimer m_timer; // coalesces the changes of one pass of the event loop into one write
    QByteArray m_written;
    bool m_started = false; // journaling runs (after the start's offer)
    bool m_ended = false;
    QStringList m_partial;
    std::function<QString(qint32)> m_outputOf;
    std::function<bool()> m_restoreAlways;
    std::function<void()> m_showList;
};
