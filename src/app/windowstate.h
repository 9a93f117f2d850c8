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
// a geometry was restored. A file that is not a regular file (a FIFO, a folder, a device) is
// not opened: it is passed over with a warning on stderr, as if it were not there.
bool Restore(const QString &file, QHeaderView *header, QWidget &window);

// Writes the geometry and, unless empty, the column state. Nothing is written where a file
// that is not a regular file has the name. False when nothing was written.
bool Store(const QString &file, const QByteArray &geometry, const QByteArray &columns);

} // namespace windowstate
