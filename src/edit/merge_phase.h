// A merged group as one engine task, as a plain function over the engine: the members are
// decoded one after another into one timeline, each brought to the group's picture size,
// frame rate, sample rate and channels (black bars, black frames or silence for what a member
// lacks), painted by the group's effects, and encoded once into the group's output. No member
// is written to a file of its own. The run session (convert/run_session.h) gives groups to the
// engine this way for the window and trelvane-cli.
#pragma once

#include "convert/options_builder.h"

#include <QString>
#include <QStringList>

#include <vector>

// What adding a group gave.
struct MergeJoin
{
    int engineTask = -1;
    QString output; // the joined file the engine reserved
};

// Gives the group to the engine as one task whose inputs are the members, in order. The output
// is checked before anything runs: a folder that cannot be written fails here, and so does an
// output whose estimated size clearly exceeds the free space of its folder.
// False when the group cannot be converted: *error names the group (and the member) and the
// reason, and nothing of the group is left with the engine (the rest of the run goes on).
bool AddMergeJoin(const TTree &group,
                  const std::vector<const TTree *> &members,
                  trelvane::TFFmpegVCL &engine,
                  const BuildContext &ctx,
                  MergeJoin &made,
                  QString *error = nullptr);

// The group's output options made fit for a join: rates and channels the profile leaves open
// are fixed, a member without sound gets silence and one without picture black frames, and
// with the "Auto" aspect each member's picture is fitted into the frame with bars.
void MakeJoinable(TOutputOptions &out, bool groupHasSound, bool groupHasPicture, bool fitEach);

// The size the joined file will have as the group's bit rates promise, in bytes; 0 when it
// cannot be told (a bit rate left to the encoder).
qint64 EstimatedJoinBytes(const TTree &group, qint64 durationUs);
// Why the output folder clearly cannot hold the joined file (free space below half of the
// estimate); empty when it can, or when nothing can be told.
QString SpaceProblem(qint64 estimatedBytes, qint64 freeBytes, const QString &outputDir);

// The message for a join that cannot work.
struct JoinProblem
{
    QString group; // its name
    QString reason;
};
QString JoinProblemText(const JoinProblem &p);
// The message for a member of a group that cannot be converted.
QString MemberProblemText(const QString &group, const QString &member, const QString &reason);

// Intermediate files that earlier versions left in the "Merge" folder (one per member) when a
// run was killed or crashed: only names those versions gave them ("Merge_Temp_(new)...",
// "Merge_Temp_(new_N)...").
bool IsMergeTempName(const QString &fileName);

// Keeps the "Merge" folder's leftovers from being removed while another process might still be
// writing them (a window and trelvane-cli of an older version may run at once): every user
// holds a shared lock on a lock file in the folder while it lives. Constructing it removes the
// leftovers first, when no other process holds the lock.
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
