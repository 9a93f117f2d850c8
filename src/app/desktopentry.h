// The desktop entry in a portable program folder ("trelvane.desktop" beside the program). The
// build writes it for the folder it lays out; when the folder is copied or moved, the entry
// would still start the program at the old place. At start the program points it at itself.
#pragma once

#include <QString>

namespace desktopentry {

// An Exec argument for a program path: as it is when it needs no quoting, else in double
// quotes with the characters the entry format reserves escaped.
QString ExecArgument(const QString &program);

// The entry text with Exec, TryExec and Icon of its [Desktop Entry] group pointing at the
// program folder dir (ending in "/"); every other line is kept as it is.
QString PointedAt(const QString &entry, const QString &dir);

// Rewrites dir's "trelvane.desktop" when it points elsewhere and the folder is writable.
// Returns true when the file was rewritten.
bool RefreshPortableEntry(const QString &dir);

} // namespace desktopentry
