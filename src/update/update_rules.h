// The update check's rules that need no window and no network: where the manifest is, how
// its version compares, what the manifest says, and the "Update.dat" list.
//
// The manifest ("up.txt", bare LF line ends):
//   line 1      the newest version number
//   message     any lines; may hold "<link>" followed by a web address; ends at "<download>"
//   <download>  and the one character after it
//   pairs       a download address line, then a target line (its first 8 characters are
//               skipped; the rest is a folder below the program folder, "\" separated)
//   <end>       where the next address would be
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace update {

// Messages of the check and the download, as the user sees them.
inline constexpr char kNoNetwork[] = "Can not updating, please check your network connection!";
inline constexpr char kNoUpdates[] = "No updates available now!";
inline constexpr char kServerUnavailable[] = "Server is unavailable, please try again later!";
inline constexpr char kDownloadError[] = "Downloading error! Please try again later.";
inline constexpr char kFinished[]
    = "Downloading finished, the software will restart to complete update.";
inline constexpr char kCancelQuestion[] = "In updating process, are you sure to exit?";
inline constexpr char kPackageManager[]
    = "This copy of Trelvane is installed in a folder it cannot write to. Updates for it come "
      "from the system's package manager.";
inline constexpr char kNoServer[]
    = "No update server is set for this copy of Trelvane. A private mirror can be set with "
      "\"UpdateURL\" in section \"Setup\" of \"Setup.ini\".";

inline constexpr char kManifestPath[] = "/update/trelvanepro/up.txt";
inline constexpr qint64 kMaxManifestSize = 1 << 20;

// This build's version ("4.5"), the one version text of the program (the about box shows it).
QString ProgramVersion();
// The update server of this build (the CMake cache variable TRELVANE_UPDATE_HOST; may be empty).
QString BuildHost();
// The running program's file name, sent as the user agent.
QString UserAgent();
// Updates go into the program folder: false for a folder this user cannot write (a system
// install, updated by its package manager).
bool ProgramFolderWritable(const QString &programDir);
// One of the messages above with what went wrong on a line under it ("the manifest did not
// arrive within 60 s"); the message alone when there is nothing to add.
QString WithReason(const char *message, const QString &reason);
// The warning for a refused manifest, naming the rule.
QString RefusalMessage(const QString &rule);

// The manifest's address: "UpdateURL" of "Setup.ini" when set (https: only), else https://
// buildHost + kManifestPath. Empty with *error set when neither gives a usable address.
QString ManifestAddress(const QString &updateUrlSetting, const QString &buildHost, QString *error);

// A version number as the manifest and the program write it: a decimal number with "." (or
// "," ) as separator; a text that is not a number counts as 1.0.
double VersionNumber(const QString &text);

// The first 8 characters of a target line are free; the publishing tool writes this tag there
// for a file that is a program, so that a new file of the update keeps its executable bit.
inline constexpr char kProgramTag[] = "Program:";

struct Download
{
    QString address;    // https: address
    QString targetLine; // as the manifest has it
    QString localPath;  // program folder + target folder + the address's last part
    bool executable = false; // the target line starts with kProgramTag
};

struct ManifestReading
{
    enum Kind {
        NotNewer,   // "No updates available now!"
        NoDownload, // newer, but no "<download>": nothing to say
        Link,       // newer; the message and a web page to open
        Files,      // newer; the message and the downloads (possibly none)
        Refused,    // an entry broke a confinement rule: nothing of it may be installed
    };
    Kind kind = NotNewer;
    QString version; // line 1
    QString message; // the text before "<download>", without the link part
    QString link;
    QList<Download> downloads;
    QString refusal; // Refused: the rule
};

// Reads a fetched manifest for a program of the given version installed in programDir.
// Besides the confinement rules, no download may be named like a file that is there already
// (an installed file would be replaced before Upgrade runs; only the leftovers of an update
// that did not finish, listed in programDir's "Update.dat", may be downloaded again), nor like
// another download or the target of one.
ManifestReading ReadManifest(const QByteArray &manifest, double programVersion,
                             const QString &programDir);

// The local folder of a target line: its first 8 characters skipped, one leading "\" dropped,
// "\" turned into "/", ending in "/" unless empty.
QString TargetFolder(const QString &targetLine);

// The files listed in programDir's "Update.dat" (lines 2 on): an update that has not finished.
QStringList PendingDownloads(const QString &programDir);

// A downloaded file may take its name: nothing is there, or one of `pending`. "" when it may,
// else the rule.
QString CheckFreeName(const QString &localPath, const QStringList &pending);

// At start: an update of ours that did not finish (the program ended between the downloads
// taking their names and Upgrade installing them) is removed: the files listed in programDir's
// "Update.dat" that pass the confinement rules and are plain files, then the list itself.
// Nothing is touched while Upgrade works on the list (it holds a lock on it). Returns the
// files removed.
QStringList RemoveUnfinishedUpdate(const QString &programDir);

// "Update.dat": line 1 the main program's file name, then each download's full local path,
// every line ended by CR LF.
QByteArray UpdateDatText(const QString &programName, const QStringList &localPaths);

} // namespace update
