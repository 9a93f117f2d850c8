// `trelvane-cli --list-profiles`: the catalogue as the program loads it.
#pragma once

#include <QString>

// Loads programDir's "format.dat" and dataDir's "User.ini" like the program does and prints one
// line per profile (index, category number and caption, name, extension). A malformed catalogue
// prints the reader's error to stderr and returns 1 (after listing what was read).
int ListProfiles(const QString &programDir, const QString &dataDir);
