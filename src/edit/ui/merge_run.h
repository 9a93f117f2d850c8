// Merged groups in the window's run: each checked group becomes one engine task through the
// run session (its members joined in one pass into the group's file); this part gives the
// session the task list's groups and shows what went wrong.
#pragma once

#include <QObject>

#include <memory>

class BatchRun;
class RunSession;
class MergeFolderLock;
class TaskNode;
class TForm_Convert;

class MergeRun : public QObject
{
    Q_OBJECT
public:
    static const QString &MergeErrorMessage(); // "          Merge Error!          "

    // Plugs itself into run as its merged-group hook.
    MergeRun(BatchRun &run, TForm_Convert &dialog, QObject *parent = nullptr);
    ~MergeRun() override;

    // One group (the batch run calls it while it builds its tasks): false, with a message,
    // when the group cannot be converted.
    bool AddGroup(TaskNode *group, RunSession &session);

private:
    BatchRun &m_run;
    TForm_Convert &m_dialog;
    // Held while the program runs; taking it removed what a killed run of an older version
    // left in "Merge".
    std::unique_ptr<MergeFolderLock> m_folderLock;
};
