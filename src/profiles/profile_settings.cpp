#include "profile_settings.h"

#include "profiles/panel_rules.h"
#include "settings/inifile.h"

namespace ProfileSetup {

namespace {
const QString kProFiles = QStringLiteral("ProFiles");
const QString kLastClick = QStringLiteral("LastClick");
QString RecentKey(int k)
{
    return QStringLiteral("Recent_") + QString::number(k);
}
} // namespace

int CurrentProfile(const QString &setupIni)
{
    return IniFile(setupIni).ReadInteger(kProFiles, QStringLiteral("Default"), 0);
}

QVector<int> RecentList(const QString &setupIni)
{
    IniFile ini(setupIni);
    QVector<int> list;
    for (int k = 1; k <= kRecentSlots; ++k)
        list << ini.ReadInteger(kProFiles, RecentKey(k), -1);
    return list;
}

QString LastRoot(const QString &setupIni)
{
    return IniFile(setupIni).ReadString(kLastClick, QStringLiteral("Root"));
}

int LastSubitem(const QString &setupIni)
{
    return IniFile(setupIni).ReadInteger(kLastClick, QStringLiteral("Subitem"), -1);
}

void WriteLastClick(const QString &setupIni, const QString &root, int subitem)
{
    IniFile ini(setupIni);
    ini.WriteString(kLastClick, QStringLiteral("Root"), root);
    ini.WriteInteger(kLastClick, QStringLiteral("Subitem"), subitem);
}

bool MakeCurrent(const QString &setupIni, int chosen)
{
    IniFile ini(setupIni);
    if (!ini.WriteInteger(kProFiles, QStringLiteral("Default"), chosen))
        return false;
    const QVector<int> shifted = ShiftRecentList(RecentList(setupIni), chosen);
    // Slot 10 first, as the old values move down one slot at a time.
    for (int k = kRecentSlots; k >= 1; --k)
        if (!ini.WriteInteger(kProFiles, RecentKey(k), shifted[k - 1]))
            return false;
    return true;
}

} // namespace ProfileSetup
