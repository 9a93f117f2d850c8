// Merged groups in the window's run: the run session does both phases (each member converted
// into the "Merge" folder, then one engine task per group, its parts encoded once into the
// group's output); this part gives the session the task list's groups, starts the join when
// the session says the first phase has ended, and shows what went wrong.
#pragma once

#include "convert/options_builder.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class BatchRun;
class RunSession;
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

    // The folder the joined files go to (default: the run's output folder).
    void SetOutputDirSource(std::function<QString()> f) { m_outputDir = std::move(f); }
    // The run button's refresh after a run that ends without its join.
    void SetRunButton(std::function<void(bool)> f) { m_runButton = std::move(f); }

    // The first phase of one group (the batch run calls it while it builds its tasks).
    bool FirstPhase(TaskNode *group, RunSession &session);
    // The join phase, built once the first phase's final report has been handled.
    void Timer_mergeTimer();

    // Single shot: started by the first phase's end (the session's partsEnded), it builds the
    // join on the next turn of the event loop; a run that ends first stops it.
    QTimer *Timer_merge = nullptr;

private:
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
};
