// The task-list journal: a copy of the whole task list (every node's record, its check box and
// the tree of edits and merge members) kept in the settings folder while the program runs, so
// that a list lost to a crash or a kill can be brought back at the next start.
//
// The file is JSON, replaced atomically (written beside and renamed over) once a burst of
// changes is over (the keeper, app/taskjournal_keeper.h, decides when). It
// says whether the program ended normally; a journal of a run that did not end normally is
// offered for restoring, and so is every journal when the user asks for it in the preferences.
#pragma once

#include "tasks/tasknode.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace taskjournal {

// The journal's file name in the settings folder.
inline constexpr const char *kFileName = "Tasks.journal";

// One node as the journal keeps it.
struct Entry
{
    TTree rec;
    bool hasCheckBox = false;
    bool checked = false;
    // Where a task that was converting, or was stopped with its partial output kept, wrote to;
    // empty otherwise.
    QString partialOutput;
    // The file partialOutput named when the journal was written (0, 0: none): a file found
    // there at the next start is the run's own only when these match.
    qint64 outputDevice = 0;
    qint64 outputInode = 0;
    std::vector<Entry> children;
};

struct Journal
{
    bool endedNormally = false;
    // The program ended to be started again at once (an update is being installed): the next
    // start restores the list without asking.
    bool resumeAtStart = false;
    int builtInCount = -1; // the catalogue the profile indexes count with
    std::vector<Entry> tasks;
};

// The journal of the list under root. outputOf gives the output file a task of the current run
// (by its TaskId) writes to or has reserved, or an empty text; it is kept for every task that
// is not done, with the file's device and inode.
Journal Capture(const TaskNode &root,
                bool endedNormally,
                int builtInCount,
                const std::function<QString(qint32 taskId)> &outputOf = {});

QByteArray Serialize(const Journal &journal);
// False with *error when data is not a journal of this form.
bool Parse(const QByteArray &data, Journal &out, QString *error);

// Writes the journal atomically: the old file stays whole until the new one is complete.
bool Write(const QString &path, const QByteArray &data, QString *error = nullptr);

enum class ReadResult { Missing, Read, Damaged };
ReadResult Read(const QString &path, Journal &out, QString *error);

// Moves a damaged journal aside (".damaged", then ".damaged-1" ...) and returns its new path,
// or an empty text when it could not be moved (it is then removed).
QString SetAside(const QString &path);

// Whether the journal is to be offered at this start: it holds tasks, and the last run did not
// end normally or the user wants the list back at every start.
bool ShouldOffer(const Journal &journal, bool restoreAlways);

// What became of a run's output file named by a journal, seen at the next start.
enum class LeftOutput {
    None,        // nothing of the run's is there (no file, or another file in its place)
    Placeholder, // the empty file the run reserved for a task that had not started
    Partial,     // the part converted before the end
};
LeftOutput ClassifyLeftOutput(const Entry &e);

// What restoring does to one task record: a task that was converting or waiting for its merge is
// not done (it gets "Ready" back); every other state stays.
void PrepareForRestore(TTree &rec);

} // namespace taskjournal
