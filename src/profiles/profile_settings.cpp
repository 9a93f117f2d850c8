/*
 * Reads and writes the profile keys of the setup file through Preferences, with each function
 * building its own Preferences on the path. MakeCurrent writes the default profile first and then
 * the shifted recent list, stopping at the first write that fails.
 */
#include "profile_settings.h"

#include "profiles/panel_rules.h"
#include "settings/preferences.h"

namespace ProfileSetup {

int CurrentProfile(const QString &setupIni)
{
    return Preferences(setupIni).DefaultProfile();
}

QVector<int> RecentList(const QString &setupIni)
{
    const Preferences prefs(setupIni);
    QVector<int> list;
    for (int k = 1; k <= kRecentSlots; ++k)
        list << prefs.Recent(k);
    return list;
}

QString LastRoot(const QString &setupIni)
{
    return Preferences(setupIni).LastClickRoot();
}

int LastSubitem(const QString &setupIni)
{
    return Preferences(setupIni).LastClickSubitem();
}

void WriteLastClick(const QString &setupIni, const QString &root, int subitem)
{
    Preferences prefs(setupIni);
    prefs.SetLastClickRoot(root);
    prefs.SetLastClickSubitem(subitem);
}

bool MakeCurrent(const QString &setupIni, int chosen)
{
    Preferences prefs(setupIni);
    if (!prefs.SetDefaultProfile(chosen))
        return false;
    // The old list is read back from the file before any slot is written, so the shift starts from
    // the old values; if the Default write failed, false has already been returned and no slot has
    // changed.
    const QVector<int> shifted = ShiftRecentList(RecentList(setupIni), chosen);
    // Slot 10 first, as the old values move down one slot at a time.
    for (int k = kRecentSlots; k >= 1; --k)
        if (!prefs.SetRecent(k, shifted[k - 1]))
            return false;
    return true;
}

} // namespace ProfileSetup
