// Start-up rules of the main window that need no window.
#pragma once

#include "settings/preferences.h"

#include <QByteArray>
#include <QDate>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class IniFile;

namespace startup {

// "Autoupdate" index of the preferences: 0 every day, 1 every week, anything else every month.
// The rule is the preferences' own.
inline int UpdateIntervalDays(int autoupdateIndex)
{
    return Preferences::UpdateIntervalDays(autoupdateIndex);
}

// FormShow's count of start days in "Setup.ini" [Setup]: a start on a new day counts one more
// day ("Date_count") and stores the day ("Date"); when the count has reached the interval it
// is reset to 0 and true is returned (the update check is due).
bool CountStartDay(IniFile &setup, const QDate &today, int intervalDays);
bool CountStartDay(Preferences &setup, const QDate &today, int intervalDays);

// Centred placement: left = screen width div 2 - window width div 2, top likewise.
QPoint CenteredTopLeft(const QSize &screen, const QSize &window);

// A file named on the command line, as an absolute path in the program's escaped form
// (FileAccess): a relative name is taken in workingDir; "." and ".." are resolved by name. Works
// on the bytes throughout, so a name that is not UTF-8 keeps them.
QString ArgumentPath(const QByteArray &argument, const QByteArray &workingDir);

// A window's kept frame made to fit the screen's available area: no larger than it (but not
// below the window's smallest size), and moved so that as much as possible lies inside it,
// the top left corner first (where the title bar and the menus are).
QRect FitToScreen(const QRect &frame, const QSize &minimum, const QRect &available);

} // namespace startup
