// The two phases that turn a merged group into one file, as plain functions over the engine:
// first every member is converted with the group's settings into a lossless intermediate file
// in the "Merge" folder; then one engine task per group decodes the group's intermediate files,
// in member order, and encodes them once into the group's output. The run session
// (convert/run_session.h) drives both phases for the window and trelvane-cli.
#pragma once

#include "convert/options_builder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One merged group of a run: its task number and its intermediate files, in member order.
struct MergeGroup
{
    qint32 id = -1;
    QStringList parts;
};

// First phase of one group: each member becomes an engine task with the group's output
// options and an intermediate output in the "Merge" folder (listed in made.parts, made.id
// being the group's number). The parts are written losslessly and laid out so that they join
// without drift: a member without sound gets silence of its length, a member without picture
// black frames of its length (at the group's size and rate), and rates or channels the
// profile leaves open are fixed.
// False when a member cannot be converted: *error names the group, the member and the reason,
// and nothing of the group is left with the engine (the rest of the run goes on without it).
bool AddMergeMembers(TTree &group,
                     const std::vector<const TTree *> &members,
                     trelvane::TFFmpegVCL &engine,
                     const BuildContext &ctx,
                     MergeGroup &made,
                     QString *error = nullptr);

// The options a member's part is written with: the group's output options (worked out for the
// member's own picture size), lossless, with what the member lacks made up.
void MakeJoinable(TOutputOptions &out, bool groupHasSound, bool groupHasPicture);

// A group that was not joined, and why.
struct JoinProblem
{
    QString group; // its name
    QString reason;
};

struct JoinBuild
{
    int tasks = 0; // join tasks given to the engine
    QList<qint32> groups; // the group of each join task, in engine-task order
    std::vector<JoinProblem> skipped; // groups whose parts cannot be read: not joined
    // A group whose output cannot be created: building stopped there.
    bool outputFailed = false;
    JoinProblem failure;
};

// The join phase's engine tasks, one per group, in order. findGroup gives a group's record by
// its number; nextTaskNumber numbers the scratch tasks. The outputs go to ctx.outputDir under
// the groups' names, the parts decoded one after another and encoded once with the group's
// encoders.
JoinBuild AddJoinTasks(trelvane::TFFmpegVCL &engine,
                       BuildContext ctx,
                       const std::vector<MergeGroup> &groups,
                       const std::function<const TTree *(qint32)> &findGroup,
                       const std::function<qint32()> &nextTaskNumber);

// The message for a join that cannot work.
QString JoinProblemText(const JoinProblem &p);
// The message for a member of a group that cannot be converted.
QString MemberProblemText(const QString &group, const QString &member, const QString &reason);

// Intermediate files left in the "Merge" folder by a run that was killed or crashed: only names
// this program gives them ("Merge_Temp_(new)...", "Merge_Temp_(new_N)...").
bool IsMergeTempName(const QString &fileName);

// Keeps the "Merge" folder's intermediate files of this process from being taken for leftovers
// by another one (a window and trelvane-cli may run at once): every user holds a shared lock
// on a lock file in the folder while it lives. Constructing it removes the leftovers first,
// when no other process holds the lock.
class MergeFolderLock
{
public:
    explicit MergeFolderLock(const QString &mergeDir);
    ~MergeFolderLock();
    MergeFolderLock(const MergeFolderLock &) = delete;
    MergeFolderLock &operator=(const MergeFolderLock &) = delete;
    int removedLeftovers() const { return m_removed; }

private:
    int m_fd = -1;
    int m_removed = 0;
};
