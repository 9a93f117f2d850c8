// Where the program's files live. Read-only resources are always read from the program
// folder; the files the program writes live there too when it is writable (a portable
// install), else in the user's data folder under the same names.
#pragma once

#include <QString>

namespace Paths {

// The folder of the running program file, ending in "/".
QString ProgramDir();
// The folder for "Setup.ini", "User.ini", "Update.dat", "Merge", "Output", "Snapshot",
// ending in "/". Created on first use.
QString DataDir();

// Overrides both folders (tests, the CLI's --home); empty restores the defaults.
void SetProgramDirForTesting(const QString &dir);
void SetDataDirForTesting(const QString &dir);

inline QString Resource(const QString &name) { return ProgramDir() + name; }
inline QString Writable(const QString &name) { return DataDir() + name; }

QString SetupIni();   // "Setup.ini"
QString UserIni();    // "User.ini"
QString FormatDat();  // "format.dat"
QString LibAVDir();   // "LibAV", no trailing separator
QString OldFilm();    // "data/oldfilm.dat"
QString MergeDir();   // "Merge/"
QString DefaultOutputDir();   // "Output", no trailing separator
QString DefaultSnapshotDir(); // "Snapshot", no trailing separator
QString CompleteWav();        // "Complete.wav"

} // namespace Paths
