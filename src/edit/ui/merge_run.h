// Merged groups in a run: the first phase (each member converted into the "Merge" folder) as
// the batch run's hook, and the join phase that Timer_merge starts when the first phase has
// ended (one engine task per group, its parts encoded once into the group's output).
#pragma once

#include "convert/options_builder.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class BatchRun;
class MergeFolderLock;
class QTimer;
class QWidget;
class TaskList;
class TaskNode;
class TForm_Convert;
struct RunFlags;

class MergeRun : public QObject
{
    Q_OBJECT
public:
    static const QString &MergeErrorMessage(); // "          Merge Error!          "

    // Plugs itself into run as its first-phase and join hooks.
    MergeRun(TaskList &tasks,
             trelvane::TFFmpegVCL &engine,
             BatchRun &run,
             TForm_Convert &dialog,
             RunFlags &flags,
             QObject *parent = nullptr);
    ~MergeRun() override;

    // The output folder box (default: "OutputDir" of "Setup.ini").
    void SetOutputDirSource(std::function<QString()> f) { m_outputDir = std::move(f); }
    // The run button's refresh after a run that ends without its join.
    void SetRunButton(std::function<void(bool)> f) { m_runButton = std::move(f); }

    // The first phase of one group (the batch run calls it while it builds its tasks).
    bool FirstPhase(TaskNode *group, RunLists &lists, QStringList &mergeIdList);
    // Timer_merge's tick: the join phase, tried again every 500 ms while the engine is busy.
    void Timer_mergeTimer();

    QTimer *Timer_merge = nullptr;

private:
    BuildContext Context() const;
    // Ends a run whose join cannot start, as a finished run but without the action after it.
    void FinishWithoutJoin();

    TaskList &m_tasks;
    trelvane::TFFmpegVCL &m_engine;
    BatchRun &m_run;
    TForm_Convert &m_dialog;
    RunFlags &m_flags;
    std::function<QString()> m_outputDir;
    std::function<void(bool)> m_runButton;
    // Held while the program runs; taking it removed what a killed run left in "Merge".
    std::unique_ptr<MergeFolderLock> m_folderLock;
    QStringList m_joinNames; // the group of each join task, for its messages
    // First phase: the group and the member of each engine task, for the messages of a part
    // that fails; the groups that lost a part are not joined.
    struct Part
    {
        qint32 group = -1;
        QString groupName, member;
    };
    QHash<int, Part> m_parts;
    QSet<qint32> m_failedGroups;
};
