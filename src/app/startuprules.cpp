#include "startuprules.h"

#include "settings/inifile.h"

namespace startup {

int UpdateIntervalDays(int autoupdateIndex)
{
    switch (autoupdateIndex) {
    case 0:
        return 1;
    case 1:
        return 7;
    default:
        return 30;
    }
}

bool CountStartDay(IniFile &setup, const QDate &today, int intervalDays)
{
    const QString section = QStringLiteral("Setup");
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    const QString last
        = setup.ReadString(section, QStringLiteral("Date"), QStringLiteral("2010-02-02"));
    int count = setup.ReadInteger(section, QStringLiteral("Date_count"), 0);
    if (last != day) {
        ++count;
        setup.WriteInteger(section, QStringLiteral("Date_count"), count);
        setup.WriteString(section, QStringLiteral("Date"), day);
    }
    if (count >= intervalDays) {
        setup.WriteInteger(section, QStringLiteral("Date_count"), 0);
        return true;
    }
    return false;
}

QPoint CenteredTopLeft(const QSize &screen, const QSize &window)
{
    // div truncates toward zero, as C++ integer division does.
    return { screen.width() / 2 - window.width() / 2, screen.height() / 2 - window.height() / 2 };
}

} // namespace startup
