// "Window.ini": the main window's size and place and the task list's columns, kept across runs.
#pragma once

#include <QByteArray>
#include <QString>

class QHeaderView;
class QWidget;

namespace windowstate {

// Gives the header the stored column state; a state that does not fit (unreadable, or for
// another number of columns than the list has) leaves the header as it was.
bool RestoreColumns(QHeaderView &header, const QByteArray &state);

// Reads the file: the column state into the header, the geometry into the window. True when
// a geometry was restored.
bool Restore(const QString &file, QHeaderView *header, QWidget &window);

} // namespace windowstate
