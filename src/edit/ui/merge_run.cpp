#include "merge_run.h"

#include "edit/merge_phase.h"

#include "convert/run_session.h"
#include "convert/ui/batch_run.h"
#include "convert/ui/convert_dialog.h"
#include "settings/paths.h"
#include "tasks/tasklist.h"
#include "widgets/ui/skinmessage.h"

const QString &MergeRun::MergeErrorMessage()
{
    static const QString text = QStringLiteral("          Merge Error!          ");
    return text;
}

MergeRun::MergeRun(BatchRun &run, TForm_Convert &dialog, QObject *parent)
    : QObject(parent)
    , m_run(run)
    , m_dialog(dialog)
{
    m_folderLock = std::make_unique<MergeFolderLock>(Paths::MergeDir());
    m_run.SetMergeGroupHook(
        [this](TaskNode *group, RunSession &session) { return AddGroup(group, session); });
    m_run.SetFailureText([this](const trelvane::TerminateReport &r) {
        // A join that fails names its group and the engine's reason (which names the member
        // that could not be read).
        const QString name = m_run.Session().GroupNameOf(r.taskIndex);
        if (name.isEmpty())
            return QString();
        return JoinProblemText({ name, QString::fromStdString(r.errorText) });
    });
}

MergeRun::~MergeRun() = default;

bool MergeRun::AddGroup(TaskNode *group, RunSession &session)
{
    std::vector<const TTree *> members;
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->rec.NameText != QLatin1String("Effect"))
            members.push_back(&group->child(i)->rec);
    const RunSession::Added added = session.AddMergeGroup(group->rec, members);
    if (added.ok())
        return true;
    // Only this group is left out: the rest of the run goes on.
    SkinMessage(m_dialog.parentWidget(),
                MergeErrorMessage() + QStringLiteral("\r") + added.problem,
                MsgKind::Warning);
    return false;
}
