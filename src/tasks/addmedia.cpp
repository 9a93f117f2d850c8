/*
 * Feeds media files into the task list. The dialog filters and the folder filter decide which
 * files are offered, and ListFolderMedia reads a folder by the raw bytes of its names and sorts
 * the result with CompareNames. AddFiles walks a file list through one probe: it loads each file,
 * NewTaskRecord builds a record by reading duration and size out of the probe's information text,
 * the addTask hook receives it, and the probe is closed before the next file. A file the probe
 * rejects goes to the log and skipped hooks, with ReasonOf's shortened reason.
 */
#include "addmedia.h"

#include "settings/fileaccess.h"

#include "trelvane/probe.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <unistd.h>

namespace addmedia {

// The extensions run together without any separator, so FolderFilterAccepts matches them by plain
// substring search rather than as patterns.
const char *const kFolderFilter
    = "*.avi*.avm*.avs|*.mpg*.mpeg*.m1v*.mp2*.dat|*.wmv*.wm*.asf|*.vob|*.dvr-ms|*.rm*.rmvb|*.flv|"
      "*.mov|*.mp4*.3gp*.mkv*.ogm*.ts*.tp*.ifo*.nsv*.mp3*.aac*.wav*.wma*.cda*.flac*.m4a*.mid*.mka*"
      ".mp2*.mpa*.mpc*.ape*.ofr*.ogg*.ra*.wv*.tta*.ac3*.dts";

namespace {

// Entry("AVI *.avi;*.avm", "*.avi;*.avm") gives "AVI *.avi;*.avm (*.avi *.avm)"; the description
// keeps its semicolons, only the parenthesised list gets blanks.
QString Entry(const QString &description, const QString &patterns)
{
    // Qt takes the patterns from the parentheses, separated by blanks.
    QString list = patterns;
    list.replace(QLatin1Char(';'), QLatin1Char(' '));
    return description + QStringLiteral(" (") + list + QLatin1Char(')');
}

} // namespace

QStringList OpenDialogFilters()
{
    const QString audio = QStringLiteral(
        "*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;"
        "*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS");
    const QString video = QStringLiteral(
        "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.SWF;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;*.DAT;"
        "*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.M2TS;*.MTS");
    const QString other
        = QStringLiteral("*.mp4;*.3gp;*.mkv;*.ogm;*.ts;*.tp;*.ifo;*.nsv;*.m2ts;*.mts");
    QStringList f;
    f << Entry(QStringLiteral("AVI *.avi;*.avm;*.avs"), QStringLiteral("*.avi;*.avm;*.avs"))
      << Entry(QStringLiteral("MPEG *.mpg;*.mpeg;*.m1v;*.mp2;*.DAT"),
               QStringLiteral("*.mpg;*.mpeg;*.m1v;*.mp2;*.DAT"))
      << Entry(QStringLiteral("Windows Media *.wmv;*.wm;*.asf"), QStringLiteral("*.wmv;*.wm;*.asf"))
      << Entry(QStringLiteral("DVD *.vob"), QStringLiteral("*.vob"))
      << Entry(QStringLiteral("MicroSoft TV *.dvr-ms"), QStringLiteral("*.dvr-ms"))
      << Entry(QStringLiteral("RealMedia *.rm;*.rmvb"), QStringLiteral("*.rm;*.rmvb"))
      << Entry(QStringLiteral("Flash Video *.flv;*.swf"), QStringLiteral("*.flv;*.swf"))
      << Entry(QStringLiteral("QuickTime *.mov"), QStringLiteral("*.mov"))
      << Entry(QStringLiteral("Other Video Files ") + other, other)
      << Entry(QStringLiteral("All Supported Audio Files  ") + audio, audio)
      << Entry(QStringLiteral("All Supported Video Files  ") + video, video)
      << Entry(QStringLiteral("All Supported Audio/Video Files"), video + QLatin1Char(';') + audio)
      // "*.*" would hide files without an extension here; every file is meant.
      << QStringLiteral("All Files *.* (*)");
    return f;
}

bool FolderFilterAccepts(const QString &fileName)
{
    // The last dot is used, so "clip.part.MKV" is tested as ".mkv"; a name with no dot is never
    // accepted.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString ext = fileName.mid(dot).toLower();
    return QString::fromLatin1(kFolderFilter).contains(ext);
}

QStringList ListFolderMedia(const QString &folder)
{
    // The folder is read by the bytes of its names, so that a name that is not UTF-8 keeps
    // them (QDir would hand back replacement characters).
    QString base = folder;
    // Trailing slashes are dropped but a lone "/" is kept; an empty folder name opens the current
    // directory.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QByteArray dirBytes = FileAccess::PathBytes(base.isEmpty() ? QStringLiteral(".") : base);
    QStringList out;
    DIR *d = opendir(dirBytes.constData());
    if (!d)
        return out;
    QString prefix = base;
    // A relative folder is prefixed with the current directory so the returned paths are absolute;
    // if getcwd fails they stay relative to it.
    if (!QDir::isAbsolutePath(base)) {
        QByteArray cwd(PATH_MAX + 1, '\0');
        if (getcwd(cwd.data(), cwd.size()))
            prefix = FileAccess::PathFromBytes(QByteArray(cwd.constData())) + QLatin1Char('/') + base;
    }
    const QString dir = prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/');
    while (dirent *e = readdir(d)) {
        const QByteArray nameBytes(e->d_name);
        // This skips ".", ".." and hidden files alike.
        if (nameBytes.startsWith('.'))
            continue;
        const QString name = FileAccess::PathFromBytes(nameBytes);
        const QString path = dir + name;
        // Each entry is checked by its full path, so a directory whose name passes the filter is
        // still left out.
        if (FileAccess::IsDirectory(path) || !FolderFilterAccepts(name))
            continue;
        out << path;
    }
    closedir(d);
    // In the order a file manager shows them: by name, numbers by their value ("clip2" before
    // "clip10"), capitals and small letters alike.
    std::stable_sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
        // Paths that CompareNames holds equal, such as "Clip1" and "clip01", fall back to plain
        // string order, so the result does not depend on the order readdir returns them in.
        const int c = CompareNames(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return out;
}

int CompareNames(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // A run of digits against a run of digits: by value, leading zeros aside.
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            qsizetype si = i, sj = j;
            // Leading zeros are skipped, but the last digit of a run always stays, so "000" counts
            // as "0".
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            // With the zeros gone, the longer run is the larger number: for "clip10" against
            // "clip2" the runs have lengths 2 and 1, so the result is 1. Runs of equal length are
            // compared character by character, which orders digits by value.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded();
        const QChar cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the shorter sorts first: "clip" comes before
    // "clip2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

QString DurationField(const QString &info, int count)
{
    static const QString key = QStringLiteral("Duration: ");
    const int at = info.indexOf(key);
    if (at < 0)
        return {};
    // For "Duration: 01:02:03.45" with count 8 this gives "01:02:03".
    return info.mid(at + key.size(), count);
}

QString SizeField(const QString &info)
{
    const int at = info.indexOf(QStringLiteral("File Size:"));
    if (at < 0)
        return {};
    // Only 51 characters from the key are examined, and the value begins 11 characters in, after
    // "File Size: ". "File Size: 12 MB\r\n" gives "12 MB"; with no carriage return the value runs
    // to the end of the window.
    const QString window = info.mid(at, 51);
    int cr = window.indexOf(QLatin1Char('\r'));
    if (cr < 0)
        cr = window.size();
    return window.mid(11, qMax(0, cr - 11)).toUpper();
}

QString ReasonOf(const QString &error, const QString &path)
{
    const QString prefix = path + QStringLiteral(": ");
    const QString reason = error.startsWith(prefix) ? error.mid(prefix.size()) : error;
    // A blank reason, for example an error that is just "path: ", becomes "cannot be opened".
    return reason.trimmed().isEmpty() ? QStringLiteral("cannot be opened") : reason.trimmed();
}

TTree NewTaskRecord(const QString &path, const trelvane::TAVProbe &probe, qint32 taskId)
{
    const QString info = QString::fromStdString(probe.InfoText());
    TTree r;
    r.TaskId = taskId;
    r.SourcePath = path;
    r.NameText = QFileInfo(path).fileName();
    r.DurationText = DurationField(info, 8);
    r.SizeText = SizeField(info);
    r.Duration = probe.FileDuration();
    r.HasAudio = probe.AudioStreamCount() > 0;
    r.HasVideo = probe.VideoStreamCount() > 0;
    // The size is kept only when the source has a video stream, otherwise it is -1; audio values
    // below 0 are clamped to 0.
    int w = -1, h = -1;
    probe.FirstVideoSize(w, h);
    r.SourceWidth = r.HasVideo ? w : -1;
    r.SourceHeight = r.HasVideo ? h : -1;
    if (r.HasAudio) {
        const trelvane::AudioInfo audio = probe.FirstAudioInfo();
        r.SourceSampleRate = std::max(0, audio.sampleRate);
        r.SourceChannels = std::max(0, audio.channels);
    }
    r.ProfileText = r.EstimateText = r.StateText = QStringLiteral("---");
    r.ProfileIndex = -1;
    r.Volume = -1;
    r.NameSource = path;
    return r;
}

int AddFiles(const QStringList &files,
             trelvane::TAVProbe &probe,
             const AddHooks &hooks,
             bool clearFlagBeforeLast,
             bool *lastFileAdded)
{
    int added = 0;
    if (lastFileAdded)
        *lastFileAdded = false;
    for (int i = 0; i < files.size(); ++i) {
        const QString &path = files.at(i);
        // The flag is cleared before events are processed for the last file, so those events
        // already see it off.
        if (clearFlagBeforeLast && i == files.size() - 1 && hooks.setPanelFilling)
            hooks.setPanelFilling(false);
        if (hooks.processEvents)
            hooks.processEvents();
        if (!probe.LoadFile(FileAccess::NativePath(path))) {
            const QString error = FileAccess::PathFromNative(probe.LastError());
            if (hooks.log)
                hooks.log(error);
            if (hooks.skipped)
                hooks.skipped(path, ReasonOf(error, path));
            // The probe is closed on both paths, so every file is loaded into a closed probe.
            probe.Close();
            continue;
        }
        // Without a nextTaskNumber hook the id is the count of tasks added so far: 0, 1, 2 even
        // when files in between were skipped.
        const int id = hooks.nextTaskNumber ? hooks.nextTaskNumber() : added;
        TTree rec = NewTaskRecord(path, probe, id);
        // The label takes 12 characters after "Duration: ", while the record's text takes 8.
        const QString label = DurationField(QString::fromStdString(probe.InfoText()), 12);
        if (hooks.addTask)
            hooks.addTask(std::move(rec), label);
        probe.Close();
        ++added;
        // This is set only at the last index, so a skipped last file leaves it false even when
        // earlier files were added.
        if (lastFileAdded && i == files.size() - 1)
            *lastFileAdded = true;
    }
    return added;
}

} // namespace addmedia
