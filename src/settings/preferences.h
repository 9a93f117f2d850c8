// The program-wide settings in "Setup.ini". Every call opens the file, reads or writes one
// key and closes it again: nothing is cached, so two accessors on the same file always agree.
// A missing key, or a number that cannot be read, yields the key's default; index settings
// outside their range read as their default too, so a control is never given an item it lacks.
#pragma once

#include "trelvane/converter.h"

#include <QString>
#include <QStringList>

class Preferences
{
public:
    // The items of the choices, by index, as the preferences dialog shows them.
    static const QStringList &AfterDoneItems(); // "No Action" ... "Shut Down"
    static const QStringList &ThreadPriorityItems(); // "Idle" ... "Highest"
    static const QStringList &
    SnapshotFormatItems(); // "JPEG (High Quality)" ... "Portable Network Graphic PNG"
    static const QStringList &UpdateIntervalItems(); // "Every Day", "Every Week", "Every Month"

    // After-done actions (not stored: each program start begins with kNoAction).
    enum AfterDone {
        kNoAction = 0,
        kExit = 1,
        kOpenFolder = 2,
        kExitAndOpenFolder = 3,
        kRestart = 4,
        kShutDown = 5,
    };

    static constexpr int kDefaultThreadMode = 3; // "Normal"
    static constexpr int kDefaultSnapshotFormat = 0;
    static constexpr int kDefaultAutoUpdate = 1; // "Every Week"
    static constexpr int kRecentCount = 10;
    static constexpr int kSimultaneousAutomatic = 0;
    static constexpr int kDefaultSimultaneous = 1;
    static constexpr int kMaxSimultaneous = 64;

    // On "Setup.ini" where the program keeps it (Paths::SetupIni()).
    Preferences();
    explicit Preferences(QString iniPath);
    const QString &path() const { return m_path; }

    // [Setup]
    // The folder "Add Files" and "Add Folder" open in: the last one used ("LastAddDir"); the
    // user's Videos folder (or home) when none was used yet or it is gone.
    QString LastAddDir() const;
    bool SetLastAddDir(const QString &dir);
    static QString DefaultAddDir();
    QString OutputDir() const; // default: the "Output" folder, also when the key is empty
    bool OutputDirIsEmpty() const; // the key is there but empty: OutputDir() gave the default
    bool SetOutputDir(const QString &dir);
    QString SnapshotDir() const; // default: the "Snapshot" folder
    bool SetSnapshotDir(const QString &dir);
    QString SoundFile() const; // default: "Complete.wav" of the program folder
    bool SetSoundFile(const QString &file);
    int SnapshotCount() const; // default 0
    bool SetSnapshotCount(int count);
    int SnapshotFormat() const; // 0..5, default 0
    bool SetSnapshotFormat(int index);
    int ThreadMode() const; // 0..5, default 3
    bool SetThreadMode(int index);
    // Conversions a run starts at once ("Simultaneous"): kSimultaneousAutomatic (0) or
    // 1 .. kMaxSimultaneous as stored, default 1. A value that is not a number or is out of
    // that range reads as 1; a number above this machine's cores is left to the run to cap.
    int Simultaneous() const;
    bool SetSimultaneous(int value);
    bool Sound() const; // default true
    bool SetSound(bool on);
    bool ClipMode() const; // true = "Accuracy" (default), false = "Speed"
    // Offer the task list of the last run at every start, not only after a crash (default off).
    bool RestoreTasks() const;
    bool SetRestoreTasks(bool on);
    bool SetClipMode(bool accuracy);
    bool UpdateCheck() const; // default true
    bool SetUpdateCheck(bool on);
    int AutoUpdate() const; // 0..2, default 1
    bool SetAutoUpdate(int index);
    QString Date() const; // "YYYY-MM-DD", default "2010-02-02"
    bool SetDate(const QString &date);
    int DateCount() const; // default 0
    bool SetDateCount(int count);
    QString UpdateURL() const; // the update mirror's address, default "" (the built-in one)

    // Why the file cannot be used (see IniFile::Problem); empty when it can.
    QString Problem() const;

    // [ProFiles]
    int DefaultProfile() const; // default 0
    bool SetDefaultProfile(int index);
    int Recent(int n) const; // n = 1..10; default -1 (empty)
    bool SetRecent(int n, int index);

    // [LastClick]
    QString LastClickRoot() const; // default ""
    bool SetLastClickRoot(const QString &name);
    int LastClickSubitem() const; // default -1
    bool SetLastClickSubitem(int pos);

    // Rules on the values.
    static int UpdateIntervalDays(int autoUpdateIndex); // 0: 1, 1: 7, any other: 30
    static trelvane::ThreadPriority ToThreadPriority(int threadMode); // out of range: Normal
    static QString DefaultSnapshotDir();
    static QString DefaultSoundFile();
    static QString DefaultOutputDir();

private:
    int ReadIndex(const char *section, const char *key, int def, int count) const;

    QString m_path;
};
