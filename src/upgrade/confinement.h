// The rules that keep an update inside the program folder. The main program applies them to
// the manifest before it downloads anything, and Upgrade applies them again to every line of
// "Update.dat" before it copies anything: a refused entry refuses the whole update.
// Each check returns an empty text when the entry passes, else the rule that refused it.
// Plain Qt Core: Upgrade compiles this file itself and links nothing else of the program.
#pragma once

#include <QString>
#include <QStringList>

namespace confinement {

// Files the program writes for itself beside "Setup.ini"; no update may install over them, nor
// over the files it writes on their way (a name followed by "." or "-": the temporary files of
// an atomic write, "Window.ini.lock", "Tasks.journal.damaged-2").
const QStringList &ProtectedNames(); // "Update.dat", "Setup.ini", "User.ini", "Window.ini",
                                     // "Tasks.journal", "Tasks.journal.damaged"
// Whether a file name is one of those (case-insensitive).
bool IsProtectedName(const QString &name);
// Folders the program writes into (the default output and snapshot folders, the merge
// folder's intermediate files); no update may install into them.
const QStringList &ProtectedFolders(); // "Merge", "Output", "Snapshot"
// The updater's file name: the program starts it once the downloads are complete.
inline constexpr char kUpdaterName[] = "Upgrade";

// A download address: an https: address.
QString CheckAddress(const QString &address);

// The file name taken from a download address (the text after its last "/"): not empty, not
// "." or "..", no "/", "\", control characters or "%" escapes, and long enough to name a
// target (the name without its last character), which must not be a protected file; the
// download itself must not be named after one either, nor after the updater.
QString CheckDownloadName(const QString &name);

// A target folder relative to the program folder ("/" separators, "" for the folder itself):
// not absolute, no ".." part, no control characters, not in a protected folder, and inside
// the program folder once symbolic links are resolved (for a folder that does not exist yet,
// its nearest existing parent is resolved).
QString CheckFolder(const QString &folder, const QString &programDir);

// A full path of "Update.dat": a download that passes CheckDownloadName, in a folder that
// resolves inside the program folder and not in a protected folder.
QString CheckInstallPath(const QString &path, const QString &programDir);

// A download's target (the path without its last character) is a file or nothing yet: not a
// folder ("LibAV"), a FIFO or a device, which Upgrade could never replace. The update check
// applies it; Upgrade itself retries a target that is in the way for a while.
QString CheckTargetIsFile(const QString &path);

// Line 1 of "Update.dat": exactly the main program's own file name.
QString CheckProgramLine(const QString &line, const QString &mainProgram);

// Path of `path` with its existing part resolved through symbolic links ("" when nothing of
// it exists). Components below the nearest existing folder are appended as they are.
QString ResolvedPath(const QString &path);

} // namespace confinement
