// The two phases that turn a merged group into one file, as plain functions over the engine:
// first every member is converted with the group's settings into an intermediate file in the
// "Merge" folder; then one engine task per group copies the group's intermediate files, in
// member order, into the group's output. The window's run (MergeRun) and trelvane-cli share
// them.
#pragma once

#include "convert/options_builder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// First phase of one group: its number goes to mergeIdList, each member becomes an engine
// task with the group's output options and an intermediate output (listed in
// lists.mergeTemp), and a " " closes the group there. A member the engine cannot open is
// skipped. A member without sound in a group with sound gets a silent track of its length,
// and rates or channels the profile leaves open are fixed, so that the parts can be joined.
// False when an intermediate file cannot be created (*error says why).
bool AddMergeMembers(TTree &group,
                     const std::vector<const TTree *> &members,
                     trelvane::TFFmpegVCL &engine,
                     const BuildContext &ctx,
                     RunLists &lists,
                     QStringList &mergeIdList,
                     QString *error = nullptr);

// A group that was not joined, and why.
struct JoinProblem
{
    QString group; // its name
    QString reason;
};

struct JoinBuild
{
    int tasks = 0; // join tasks given to the engine
    QStringList taskNumbers; // the group of each join task, in engine-task order
    std::vector<JoinProblem> skipped; // groups whose parts cannot be read: not joined
    // A group whose output cannot be created: building stopped there.
    bool outputFailed = false;
    JoinProblem failure;
};

// The join phase's engine tasks, one per group of mergeTemp / mergeIdList (the k-th " " closes
// the group of the k-th number). findGroup gives a group's record by its number;
// nextTaskNumber numbers the scratch tasks. The outputs go to ctx.outputDir under the groups'
// names with the streams copied.
JoinBuild AddJoinTasks(trelvane::TFFmpegVCL &engine,
                       BuildContext ctx,
                       const QStringList &mergeTemp,
                       const QStringList &mergeIdList,
                       const std::function<TTree *(qint32)> &findGroup,
                       const std::function<qint32()> &nextTaskNumber);

// The message for a join that cannot work.
QString JoinProblemText(const JoinProblem &p);
