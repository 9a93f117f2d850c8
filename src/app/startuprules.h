// Start-up rules of the main window that need no window.
#pragma once

#include <QDate>
#include <QPoint>
#include <QSize>

class IniFile;

namespace startup {

// "Autoupdate" index of the preferences: 0 every day, 1 every week, anything else every month.
int UpdateIntervalDays(int autoupdateIndex);

// FormShow's count of start days in "Setup.ini" [Setup]: a start on a new day counts one more
// day ("Date_count") and stores the day ("Date"); when the count has reached the interval it
// is reset to 0 and true is returned (the update check is due).
bool CountStartDay(IniFile &setup, const QDate &today, int intervalDays);

// Centred placement: left = screen width div 2 - window width div 2, top likewise.
QPoint CenteredTopLeft(const QSize &screen, const QSize &window);

} // namespace startup
