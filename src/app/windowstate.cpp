#include "windowstate.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QSettings>
#include <QWidget>

namespace windowstate {

bool RestoreColumns(QHeaderView &header, const QByteArray &state)
{
    const QByteArray before = header.saveState();
    const int columns = header.model() ? header.model()->columnCount() : header.count();
    if (header.restoreState(state) && header.count() == columns)
        return true;
    header.restoreState(before);
    return false;
}

bool Restore(const QString &file, QHeaderView *header, QWidget &window)
{
    QSettings state(file, QSettings::IniFormat);
    const QByteArray columns = state.value(QStringLiteral("Window/Columns")).toByteArray();
    if (header && !columns.isEmpty())
        RestoreColumns(*header, columns);
    const QByteArray geometry = state.value(QStringLiteral("Window/Geometry")).toByteArray();
    return !geometry.isEmpty() && window.restoreGeometry(geometry);
}

} // namespace windowstate
