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
    Timer_merge->setSingleShot(true);
    Timer_merge->setInterval(0);
    connect(Timer_merge, &QTimer::timeout, this, &MergeRun::Timer_mergeTimer);
    // A run that ends (a stop, the tray's "Exit") before the timer fires has no join.
    connect(&m_dialog, &QDialog::finished, Timer_merge, &QTimer::stop);

    m_run.SetMergeFirstPhase(
        [this](TaskNode *group, RunSession &session) { return FirstPhase(group, session); });
    m_run.SetStartJoinPhase([this] { Timer_merge->start(); });
    m_run.SetFailureText([this](const trelvane::TerminateReport &r) {
        // A part or a join that fails names its group (and member) and the engine's reason.
        const QString why = QString::fromStdString(r.errorText);
        if (!m_flags.joinPhase) {
            const RunSession::Part *part = m_run.Session().PartOf(r.taskIndex);
            if (!part)
                return QString();
            return MemberProblemText(part->groupName, part->member, why)
                   + QStringLiteral("\rThe other files go on.");
        }
        if (r.taskIndex < 0 || r.taskIndex >= m_joinNames.size())
            return QString();
        return JoinProblemText({ m_joinNames[r.taskIndex], why });
    });
}

MergeRun::~MergeRun() = default;

bool MergeRun::FirstPhase(TaskNode *group, RunSession &session)
{
    std::vector<const TTree *> members;
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->rec.NameText != QLatin1String("Effect"))
            members.push_back(&group->child(i)->rec);
    QString why;
    // Only a group that cannot be converted is left out: the rest of the run goes on.
    if (!session.AddMergeGroup(group->rec, members, &why))
        SkinMessage(m_dialog.parentWidget(), why, MsgKind::Warning);
    return true;
}

void MergeRun::Timer_mergeTimer()
{
    if (!m_run.Running() || m_flags.joinPhase)
        return; // stopped meanwhile: the join-phase flag says no join follows
    // The engine has sent its final report: it has no work left and takes new tasks.
    RunSession &session = m_run.Session();
    const JoinBuild b = session.BuildJoin([this] { return m_tasks.TakeNextTaskNumber(); },
                                          [this](qint32 id) -> const TTree * {
                                              TaskNode *node = m_tasks.FindTaskById(id);
                                              return node ? &node->rec : nullptr;
                                          },
                                          m_outputDir ? m_outputDir() : QString());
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

    // Engine task k of the join belongs to group k.
    m_joinNames.clear();
    for (qint32 id : b.groups) {
        TaskNode *node = m_tasks.FindTaskById(id);
        m_joinNames << (node ? node->rec.NameText : QString());
    }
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
    // Closing the dialog deletes the intermediate files.
    m_dialog.CloseDialog();
}
