/*
 * Start-up rules worked on plain values and the settings, with no window involved.
 */
#include "startuprules.h"

#include "settings/fileaccess.h"
#include "settings/inifile.h"

#include <QList>

namespace startup {

bool CountStartDay(IniFile &setup, const QDate &today, int intervalDays)
{
    // Counts through a Preferences on the same file, so both overloads keep one rule.
    Preferences prefs(setup.path());
    return CountStartDay(prefs, today, intervalDays);
}

bool CountStartDay(Preferences &setup, const QDate &today, int intervalDays)
{
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    int count = setup.DateCount();
    // Only the first start of a day counts. With interval 7 and a stored count of 6, today makes
    // 7, so the count goes to 0 and true is returned. A later start on the same day then finds
    // count 0.
    if (setup.Date() != day) {
        ++count;
        setup.SetDateCount(count);
        setup.SetDate(day);
    }
    if (count >= intervalDays) {
        setup.SetDateCount(0);
        return true;
    }
    return false;
}

// Screen 1920x1080 and window 481x260 give 960-240=720 and 540-130=410.
QPoint CenteredTopLeft(const QSize &screen, const QSize &window)
{
    // div truncates toward zero, as C++ integer division does.
    return { screen.width() / 2 - window.width() / 2, screen.height() / 2 - window.height() / 2 };
}

QString ArgumentPath(const QByteArray &argument, const QByteArray &workingDir)
{
    const QByteArray whole = argument.startsWith('/') ? argument : workingDir + '/' + argument;
    QList<QByteArray> parts;
    for (const QByteArray &part : whole.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // A ".." at the root is dropped, so "../a" in "/home" gives "/a".
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    QByteArray path;
    for (const QByteArray &part : std::as_const(parts))
        path += '/' + part;
    // A name that resolves to nothing, such as "..", becomes the root "/".
    return FileAccess::PathFromBytes(path.isEmpty() ? QByteArray("/") : path);
}

QRect FitToScreen(const QRect &frame, const QSize &minimum, const QRect &available)
{
    if (!available.isValid())
        return frame;
    QRect r = frame;
    // The minimum is applied last, so it wins over a screen that is smaller than the window's
    // smallest size.
    r.setSize(frame.size().boundedTo(available.size()).expandedTo(minimum));
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    // Left and top come after right and bottom, so a frame wider or taller than the area keeps its
    // top left corner inside it.
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

} // namespace startup
