/*
 * Reads and writes the program-wide settings, with each accessor opening an IniFile on m_path for
 * a single key. Getters pass the key's default along to IniFile. Index settings go through
 * ReadIndex, which also replaces values outside their range. Setters store whatever they are given
 * and return what the IniFile write returns. The static item lists give the indices their meaning,
 * so their order must match the AfterDone enum, ToThreadPriority's table and UpdateIntervalDays.
 */
#include "preferences.h"

#include "inifile.h"
#include "paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Section names of the ini file; ReadIndex callers pass the same "Setup" section as a char string
// instead.
const QString kSetup = QStringLiteral("Setup");
const QString kProFiles = QStringLiteral("ProFiles");
const QString kLastClick = QStringLiteral("LastClick");

} // namespace

// Index i is AfterDone value i, so the order here and the enum must stay in step.
const QStringList &Preferences::AfterDoneItems()
{
    static const QStringList items { QStringLiteral("No Action"),
                                     QStringLiteral("Exit"),
                                     QStringLiteral("Open Destination Folder"),
                                     QStringLiteral("Exit and Open Destinaltion Folder"),
                                     QStringLiteral("Restart Computer"),
                                     QStringLiteral("Shut Down") };
    return items;
}

// Same order as the table in ToThreadPriority; index 3, "Normal", is kDefaultThreadMode.
const QStringList &Preferences::ThreadPriorityItems()
{
    static const QStringList items { QStringLiteral("Idle"),   QStringLiteral("Lowest"),
                                     QStringLiteral("Lower"),  QStringLiteral("Normal"),
                                     QStringLiteral("Higher"), QStringLiteral("Highest") };
    return items;
}

const QStringList &Preferences::SnapshotFormatItems()
{
    // The GIF item ends with a space: it is the item's text as users know it.
    static const QStringList items { QStringLiteral("JPEG (High Quality)"),
                                     QStringLiteral("Windows Bitmap BMP"),
                                     QStringLiteral("Tagged Graphics TGA"),
                                     QStringLiteral("Tagged Image File Format TIFF"),
                                     QStringLiteral("Graphics Interchange Format GIF "),
                                     QStringLiteral("Portable Network Graphic PNG") };
    return items;
}

// Indices 0..2 are what UpdateIntervalDays turns into 1, 7 and 30 days.
const QStringList &Preferences::UpdateIntervalItems()
{
    static const QStringList items { QStringLiteral("Every Day"),
                                     QStringLiteral("Every Week"),
                                     QStringLiteral("Every Month") };
    return items;
}

// The path to Setup.ini is resolved once, here, and copied into m_path, so a later folder override
// does not move an existing object.
Preferences::Preferences()
    : m_path(Paths::SetupIni())
{
}

Preferences::Preferences(QString iniPath)
    : m_path(std::move(iniPath))
{
}

QString Preferences::DefaultSnapshotDir()
{
    return Paths::DefaultSnapshotDir();
}

QString Preferences::DefaultSoundFile()
{
    return Paths::CompleteWav();
}

QString Preferences::DefaultOutputDir()
{
    return Paths::DefaultOutputDir();
}

// Any stored value outside 0..count-1 yields def and is not clamped. With count 6, both a stored 7
// and a stored -1 read as def.
int Preferences::ReadIndex(const char *section, const char *key, int def, int count) const
{
    int v = IniFile(m_path).ReadInteger(QLatin1String(section), QLatin1String(key), def);
    return v >= 0 && v < count ? v : def;
}

// Falls back to the home folder when the platform reports no Movies location or when that location
// is not an existing folder.
QString Preferences::DefaultAddDir()
{
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

QString Preferences::LastAddDir() const
{
    // A folder that was stored but has since been removed also falls back to the default.
    const QString dir = IniFile(m_path).ReadString(kSetup, QStringLiteral("LastAddDir"));
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return DefaultAddDir();
    return dir;
}

bool Preferences::SetLastAddDir(const QString &dir)
{
    return IniFile(m_path).WriteString(kSetup, QStringLiteral("LastAddDir"), dir);
}

QString Preferences::OutputDir() const
{
    // An empty folder name would put the output in whatever folder the program runs in.
    const QString dir = IniFile(m_path).ReadString(kSetup, QStringLiteral("OutputDir"));
    return dir.trimmed().isEmpty() ? DefaultOutputDir() : dir;
}

// A missing key gives false, even though OutputDir returns the default in that case as well. Only
// whitespace counts as empty, because of trimmed().
bool Preferences::OutputDirIsEmpty() const
{
    QString dir;
    return IniFile(m_path).Load().Find(kSetup, QStringLiteral("OutputDir"), &dir)
           && dir.trimmed().isEmpty();
}

bool Preferences::SetOutputDir(const QString &dir)
{
    return IniFile(m_path).WriteString(kSetup, QStringLiteral("OutputDir"), dir);
}

QString Preferences::SnapshotDir() const
{
    return IniFile(m_path).ReadString(kSetup, QStringLiteral("Snapshot"), DefaultSnapshotDir());
}

bool Preferences::SetSnapshotDir(const QString &dir)
{
    return IniFile(m_path).WriteString(kSetup, QStringLiteral("Snapshot"), dir);
}

QString Preferences::SoundFile() const
{
    return IniFile(m_path).ReadString(kSetup, QStringLiteral("SoundFile"), DefaultSoundFile());
}

bool Preferences::SetSoundFile(const QString &file)
{
    return IniFile(m_path).WriteString(kSetup, QStringLiteral("SoundFile"), file);
}

int Preferences::SnapshotCount() const
{
    return IniFile(m_path).ReadInteger(kSetup, QStringLiteral("Snapshot_count"), 0);
}

bool Preferences::SetSnapshotCount(int count)
{
    return IniFile(m_path).WriteInteger(kSetup, QStringLiteral("Snapshot_count"), count);
}

int Preferences::SnapshotFormat() const
{
    return ReadIndex(
        "Setup", "Snapshot_format", kDefaultSnapshotFormat, SnapshotFormatItems().size());
}

bool Preferences::SetSnapshotFormat(int index)
{
    // The index is written unchecked; SnapshotFormat turns an out-of-range value back into the
    // default when it reads it.
    return IniFile(m_path).WriteInteger(kSetup, QStringLiteral("Snapshot_format"), index);
}

int Preferences::ThreadMode() const
{
    return ReadIndex("Setup", "ThreadMode", kDefaultThreadMode, ThreadPriorityItems().size());
}

bool Preferences::SetThreadMode(int index)
{
    return IniFile(m_path).WriteInteger(kSetup, QStringLiteral("ThreadMode"), index);
}

int Preferences::Simultaneous() const
{
    // Passing kMaxSimultaneous + 1 as the count is what admits 64 itself, since ReadIndex accepts
    // 0..count-1.
    return ReadIndex("Setup", "Simultaneous", kDefaultSimultaneous, kMaxSimultaneous + 1);
}

bool Preferences::SetSimultaneous(int value)
{
    // No range check on writing; a value outside 0..kMaxSimultaneous is caught by Simultaneous on
    // the next read.
    return IniFile(m_path).WriteInteger(kSetup, QStringLiteral("Simultaneous"), value);
}

bool Preferences::RestoreTasks() const
{
    return IniFile(m_path).ReadBool(kSetup, QStringLiteral("RestoreTasks"), false);
}

bool Preferences::SetRestoreTasks(bool on)
{
    return IniFile(m_path).WriteBool(kSetup, QStringLiteral("RestoreTasks"), on);
}

bool Preferences::Sound() const
{
    return IniFile(m_path).ReadBool(kSetup, QStringLiteral("Sound"), true);
}

bool Preferences::SetSound(bool on)
{
    return IniFile(m_path).WriteBool(kSetup, QStringLiteral("Sound"), on);
}

bool Preferences::ClipMode() const
{
    return IniFile(m_path).ReadBool(kSetup, QStringLiteral("ClipMode"), true);
}

bool Preferences::SetClipMode(bool accuracy)
{
    return IniFile(m_path).WriteBool(kSetup, QStringLiteral("ClipMode"), accuracy);
}

bool Preferences::UpdateCheck() const
{
    return IniFile(m_path).ReadBool(kSetup, QStringLiteral("Update"), true);
}

bool Preferences::SetUpdateCheck(bool on)
{
    return IniFile(m_path).WriteBool(kSetup, QStringLiteral("Update"), on);
}

int Preferences::AutoUpdate() const
{
    return ReadIndex("Setup", "Autoupdate", kDefaultAutoUpdate, UpdateIntervalItems().size());
}

bool Preferences::SetAutoUpdate(int index)
{
    return IniFile(m_path).WriteInteger(kSetup, QStringLiteral("Autoupdate"), index);
}

QString Preferences::Date() const
{
    return IniFile(m_path).ReadString(kSetup, QStringLiteral("Date"), QStringLiteral("2010-02-02"));
}

bool Preferences::SetDate(const QString &date)
{
    return IniFile(m_path).WriteString(kSetup, QStringLiteral("Date"), date);
}

int Preferences::DateCount() const
{
    return IniFile(m_path).ReadInteger(kSetup, QStringLiteral("Date_count"), 0);
}

bool Preferences::SetDateCount(int count)
{
    return IniFile(m_path).WriteInteger(kSetup, QStringLiteral("Date_count"), count);
}

QString Preferences::UpdateURL() const
{
    return IniFile(m_path).ReadString(kSetup, QStringLiteral("UpdateURL"));
}

// Asks a fresh IniFile on the same path, so the answer reflects the file as it is at this call.
QString Preferences::Problem() const
{
    return IniFile(m_path).Problem();
}

int Preferences::DefaultProfile() const
{
    return IniFile(m_path).ReadInteger(kProFiles, QStringLiteral("Default"), 0);
}

bool Preferences::SetDefaultProfile(int index)
{
    return IniFile(m_path).WriteInteger(kProFiles, QStringLiteral("Default"), index);
}

int Preferences::Recent(int n) const
{
    // Slots are numbered from 1, and the keys run from "Recent_1" to "Recent_10". A slot outside
    // 1..kRecentCount gives -1 without touching the file.
    if (n < 1 || n > kRecentCount)
        return -1;
    return IniFile(m_path).ReadInteger(kProFiles, QStringLiteral("Recent_%1").arg(n), -1);
}

bool Preferences::SetRecent(int n, int index)
{
    // An out-of-range slot writes nothing and returns false.
    if (n < 1 || n > kRecentCount)
        return false;
    return IniFile(m_path).WriteInteger(kProFiles, QStringLiteral("Recent_%1").arg(n), index);
}

QString Preferences::LastClickRoot() const
{
    return IniFile(m_path).ReadString(kLastClick, QStringLiteral("Root"), QString());
}

bool Preferences::SetLastClickRoot(const QString &name)
{
    return IniFile(m_path).WriteString(kLastClick, QStringLiteral("Root"), name);
}

int Preferences::LastClickSubitem() const
{
    return IniFile(m_path).ReadInteger(kLastClick, QStringLiteral("Subitem"), -1);
}

bool Preferences::SetLastClickSubitem(int pos)
{
    return IniFile(m_path).WriteInteger(kLastClick, QStringLiteral("Subitem"), pos);
}

// Any index other than 0 or 1, negative ones included, counts as a month.
int Preferences::UpdateIntervalDays(int autoUpdateIndex)
{
    switch (autoUpdateIndex) {
    case 0:
        return 1;
    case 1:
        return 7;
    default:
        return 30;
    }
}

trelvane::ThreadPriority Preferences::ToThreadPriority(int threadMode)
{
    using P = trelvane::ThreadPriority;
    static const P map[] = { P::Idle, P::Lowest, P::Lower, P::Normal, P::Higher, P::Highest };
    // 6 is the size of the table. Any other mode, negative ones included, maps to Normal, the same
    // priority as the default index 3.
    return threadMode >= 0 && threadMode < 6 ? map[threadMode] : P::Normal;
}
