// The profile keys of "Setup.ini": the current profile and the ten recent profiles (section
// "ProFiles") and the entry chosen last (section "LastClick"). Every call opens the file.
#pragma once

#include <QString>
#include <QVector>

namespace ProfileSetup {

constexpr int kRecentSlots = 10;

int CurrentProfile(const QString &setupIni); // "Default", 0 when missing
QVector<int> RecentList(const QString &setupIni); // "Recent_1".."Recent_10", -1 when missing
QString LastRoot(const QString &setupIni); // "Root", "R" + category
int LastSubitem(const QString &setupIni); // "Subitem", -1 when missing

void WriteLastClick(const QString &setupIni, const QString &root, int subitem);

// Makes chosen the current profile: writes "Default" and puts chosen at the head of the recent
// list (see ShiftRecentList). Returns false when the file cannot be written.
bool MakeCurrent(const QString &setupIni, int chosen);

} // namespace ProfileSetup
