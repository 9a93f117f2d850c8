// Adding media files to the task list: the file dialog's filters, the folder filter, reading
// the probe's information text and filling a new task record, and the add loop itself.
#pragma once

#include "ttree.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace trelvane {
class TAVProbe;
}

namespace addmedia {

// The 13 filter entries of the add-files dialog in Qt's "description (patterns)" form; the last
// one ("All Files *.*") is the one chosen first.
QStringList OpenDialogFilters();
inline constexpr const char *kFolderBrowserTitle = "Please Select Folder...";

// The folder filter: a file is taken when its extension, dot included and in lower case,
// occurs anywhere in the filter string (so ".mp" passes because of ".mp4").
extern const char *const kFolderFilter;
bool FolderFilterAccepts(const QString &fileName);
// The folder's files that pass the filter, sorted by name as file managers show them (numbers
// by value, case ignored); names that begin with "." and folders are skipped, subfolders are
// not entered. Names that are not UTF-8 keep their bytes (FileAccess's escaped form).
QStringList ListFolderMedia(const QString &folder);
// The order of names in a folder listing: capitals and small letters alike, runs of digits by
// their value ("clip2" before "clip10"). Negative, 0 or positive.
int CompareNames(const QString &a, const QString &b);

// The text after "Duration: " (count characters; fewer at the end of the text, empty when the
// text has no "Duration: ").
QString DurationField(const QString &info, int count);
// The text after "File Size: " up to the carriage return (at most 51 characters scanned from
// "File Size:"), upper-cased.
QString SizeField(const QString &info);

// The reason in a probe error "path: reason"; the whole text when it does not name the path.
QString ReasonOf(const QString &error, const QString &path);

// Fills a new top-level task from an opened probe.
TTree NewTaskRecord(const QString &path, const trelvane::TAVProbe &probe, qint32 taskId);

// The add loop shared by "Add Files", "Add Folder" and drag and drop. The caller's hooks do the
// window's part; every hook may be empty.
struct AddHooks
{
    std::function<void()> processEvents; // before each file
    std::function<void(bool)> setPanelFilling; // the panel-filling flag
    std::function<int()> nextTaskNumber; // returns the number, then counts on
    std::function<void(const QString &)> log; // the hidden log's new line
    // A file the probe could not open: its path and the reason (the log line without the path).
    std::function<void(const QString &path, const QString &reason)> skipped;
    // A task was made: append it, show its duration, select it, apply the current profile.
    std::function<void(TTree &&record, const QString &durationLabel)> addTask;
};

// Adds the files in order; a file the probe cannot open is skipped with its reason in the
// log. clearFlagBeforeLast: the panel-filling flag is cleared before the last file (adding
// files) rather than after the loop (adding a folder). Returns the number of tasks added;
// *lastFileAdded tells whether the last file of the list became a task.
int AddFiles(const QStringList &files,
             trelvane::TAVProbe &probe,
             const AddHooks &hooks,
             bool clearFlagBeforeLast,
             bool *lastFileAdded = nullptr);

} // namespace addmedia
