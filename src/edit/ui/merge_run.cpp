#include "merge_run.h"

#include "edit/merge_phase.h"

#include "convert/ui/batch_run.h"
#include "convert/ui/convert_dialog.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "tasks/tasklist.h"
#include "widgets/ui/skinmessage.h"

#include <QCheckBox>
#include <QTimer>

const QString &MergeRun::MergeErrorMessage()
{
    static const QString text = QStringLiteral("          Merge Error!          ");
    return text;
}

MergeRun::MergeRun(TaskList &tasks,
                   trelvane::TFFmpegVCL &engine,
                   BatchRun &run,
                   TForm_Convert &dialog,
                   RunFlags &flags,
                   QObject *parent)
    : QObject(parent)
    , m_tasks(tasks)
    , m_engine(engine)
    , m_run(run)
    , m_dialog(dialog)
    , m_flags(flags)
{
    m_folderLock = std::make_unique<MergeFolderLock>(Paths::MergeDir());
    Timer_merge = new QTimer(this);
    Timer_merge->setObjectName(QStringLiteral("Timer_merge"));
    Timer_merge->setInterval(500);
    connect(Timer_merge, &QTimer::timeout, this, &MergeRun::Timer_mergeTimer);
    // A run that ends (a stop, the tray's "Exit") before the timer fires has no join.
    connect(&m_dialog, &QDialog::finished, Timer_merge, &QTimer::stop);

    m_run.SetMergeFirstPhase([this](TaskNode *group, RunLists &lists, QStringList &ids) {
        return FirstPhase(group, lists, ids);
    });
    m_run.SetStartJoinPhase([this] { Timer_merge->start(); });
    m_run.SetFailureText([this](const trelvane::TerminateReport &r) {
        // A part or a join that fails names its group (and member) and the engine's reason.
        const QString why = QString::fromStdString(r.errorText);
        if (!m_flags.joinPhase) {
            const auto part = m_parts.constFind(r.taskIndex);
            if (part == m_parts.cend())
                return QString();
            m_failedGroups.insert(part->group);
            return MemberProblemText(part->groupName, part->member, why)
                   + QStringLiteral("\rThe other files go on.");
        }
        if (r.taskIndex < 0 || r.taskIndex >= m_joinNames.size())
            return QString();
        return JoinProblemText({ m_joinNames[r.taskIndex], why });
    });
}

MergeRun::~MergeRun() = default;

BuildContext MergeRun::Context() const
{
    const Preferences prefs;
    BuildContext ctx;
    ctx.clipMode = prefs.ClipMode() ? ClipMode::Accuracy : ClipMode::Speed;
    ctx.outputDir = m_outputDir ? m_outputDir() : prefs.OutputDir();
    ctx.mergeDir = Paths::MergeDir();
    return ctx;
}

bool MergeRun::FirstPhase(TaskNode *group, RunLists &lists, QStringList &mergeIdList)
{
    if (mergeIdList.isEmpty()) { // a new run
        m_parts.clear();
        m_failedGroups.clear();
    }
    std::vector<const TTree *> members;
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->rec.NameText != QLatin1String("Effect"))
            members.push_back(&group->child(i)->rec);
    const int first = m_engine.TaskCount();
    QString why;
    if (AddMergeMembers(group->rec, members, m_engine, Context(), lists, mergeIdList, &why)) {
        for (int k = first; k < m_engine.TaskCount() && k - first < int(members.size()); ++k)
            m_parts.insert(k, { group->rec.TaskId, group->rec.NameText, members[k - first]->NameText });
        return true;
    }
    // Only this group is left out: the rest of the run goes on.
    SkinMessage(m_dialog.parentWidget(), why, MsgKind::Warning);
    return true;
}

void MergeRun::Timer_mergeTimer()
{
    if (!m_run.Running() || m_flags.joinPhase) {
        Timer_merge->stop(); // stopped meanwhile: the join-phase flag says no join follows
        return;
    }
    // 1. An engine still at work is asked again at the next tick.
    if (!m_engine.ClearTasks())
        return;
    Timer_merge->stop();

    // 2. and 3. One join task per group; a group that lost a part was reported already.
    QStringList temps, ids;
    {
        const QStringList &all = m_run.Lists().mergeTemp;
        int j = 0;
        QStringList group;
        for (const QString &e : all) {
            group << e;
            if (e != QLatin1String(" "))
                continue;
            const QString id = m_run.MergeIdList().value(j++);
            if (!m_failedGroups.contains(id.toInt())) {
                temps += group;
                ids << id;
            }
            group.clear();
        }
    }
    const JoinBuild b = AddJoinTasks(
        m_engine,
        Context(),
        temps,
        ids,
        [this](qint32 id) -> TTree * {
            TaskNode *node = m_tasks.FindTaskById(id);
            return node ? &node->rec : nullptr;
        },
        [this] { return m_tasks.TakeNextTaskNumber(); });
    m_flags.joinPhase = true; // from now on the end of the run finishes it

    if (b.outputFailed) {
        SkinMessage(m_dialog.parentWidget(),
                    MergeErrorMessage() + QStringLiteral("\r") + JoinProblemText(b.failure),
                    MsgKind::Warning);
        FinishWithoutJoin();
        return;
    }
    if (!b.skipped.empty()) {
        QStringList lines;
        for (const JoinProblem &p : b.skipped)
            lines << JoinProblemText(p);
        SkinMessage(m_dialog.parentWidget(), lines.join(QLatin1Char('\r')), MsgKind::Warning);
    }
    if (b.tasks == 0) {
        FinishWithoutJoin();
        return;
    }

    // 4. Engine task k of the join belongs to group k.
    m_joinNames.clear();
    for (const QString &id : b.taskNumbers) {
        TaskNode *node = m_tasks.FindTaskById(id.toInt());
        m_joinNames << (node ? node->rec.NameText : QString());
    }
    m_run.Lists().taskNumbers = b.taskNumbers;
    m_run.MergeIdList().clear();
    m_engine.SetPreviewBitmap(false);
    m_dialog.PREVIEW_CHECK->setEnabled(false);
    // Every part exists now (the first phase has ended): the joins may run side by side.
    const int simultaneous = m_run.ResolveSimultaneous();
    m_dialog.SetSimultaneous(simultaneous);
    m_run.BeginPhase();
    m_engine.StartTask(simultaneous);
}

void MergeRun::FinishWithoutJoin()
{
    m_dialog.ShowRunFinished();
    m_tasks.Refresh();
    if (m_runButton)
        m_runButton(true);
    m_run.MergeIdList().clear();
    // Closing the dialog deletes the intermediate files.
    m_dialog.CloseDialog();
}
