/*
 * Reads and writes the main window's geometry and the list header's column state in an INI file
 * through QSettings, under the Window group. Restore and Store both check with Usable that the
 * name is absent or a regular file, so neither opens anything else.
 */
#include "windowstate.h"

#include "settings/fileaccess.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QSettings>
#include <QWidget>

namespace windowstate {

bool RestoreColumns(QHeaderView &header, const QByteArray &state)
{
    // Saved first, so a state that restores but gives another column count (7 stored for a model
    // with 8) is rolled back.
    const QByteArray before = header.saveState();
    const int columns = header.model() ? header.model()->columnCount() : header.count();
    if (header.restoreState(state) && header.count() == columns)
        return true;
    header.restoreState(before);
    return false;
}

namespace {

// The file may be read and written: it is missing or a regular file. Reading a FIFO would wait
// for a writer for ever, with the window not up yet.
bool Usable(const QString &file)
{
    if (!FileAccess::Exists(file))
        return true;
    const QString why = FileAccess::NotRegularReason(file);
    if (why.isEmpty())
        return true;
    qWarning("Trelvane: the window's state \"%s\" is not used: %s", qPrintable(file),
             qPrintable(why));
    return false;
}

} // namespace

bool Restore(const QString &file, QHeaderView *header, QWidget &window)
{
    if (!Usable(file))
        return false;
    QSettings state(file, QSettings::IniFormat);
    const QByteArray columns = state.value(QStringLiteral("Window/Columns")).toByteArray();
    if (header && !columns.isEmpty())
        RestoreColumns(*header, columns);
    const QByteArray geometry = state.value(QStringLiteral("Window/Geometry")).toByteArray();
    // Without a stored geometry the window is untouched and the result is false; the columns are
    // applied even then.
    return !geometry.isEmpty() && window.restoreGeometry(geometry);
}

bool Store(const QString &file, const QByteArray &geometry, const QByteArray &columns)
{
    if (!Usable(file))
        return false;
    QSettings state(file, QSettings::IniFormat);
    state.setValue(QStringLiteral("Window/Geometry"), geometry);
    if (!columns.isEmpty())
        state.setValue(QStringLiteral("Window/Columns"), columns);
    state.sync();
    return state.status() == QSettings::NoError;
}

} // namespace windowstate
