// Keeping stored catalogue indexes pointing at the same profiles when "format.dat" grows.
//
// "Setup.ini" (the current and the recent profiles) and "User.ini" (each user profile's base)
// store profiles as catalogue indexes: positions after the built-in profiles are ordered by
// category, followed by the user profiles. New built-in profiles are only ever appended to the
// file, so a catalogue of an older release is the first records of today's file. Each settings
// file remembers, in [Catalogue] "BuiltIn", how many built-in profiles its indexes count with;
// a file without that key was written when the catalogue held kFirstBuiltInCount profiles.
#pragma once

#include <QString>
#include <QVector>

struct Catalogue;

namespace catalogue_indexes {

// The number of built-in profiles before settings files remembered it.
constexpr int kFirstBuiltInCount = 71;

// For records in file order with the given categories, the catalogue index each one gets when
// ordered (a stable sort by category).
QVector<int> OrderedPositions(const QVector<int> &fileCategories);

// Maps every index a settings file may hold, counted against a catalogue built from the first
// oldBuiltIn records of the file (followed by the user profiles), to today's catalogue of all
// fileCategories.size() records. -1 and other invalid indexes stay as they are. When oldBuiltIn
// is not smaller than today's count (nothing was appended) the map is the identity.
int MapIndex(int index, const QVector<int> &fileCategories, int oldBuiltIn);

// The same map, worked out once for many indexes.
class IndexMap
{
public:
    IndexMap(const QVector<int> &fileCategories, int oldBuiltIn);
    int operator()(int index) const;

private:
    QVector<int> m_oldToNew; // empty: the identity
    int m_oldBuiltIn = 0;
    int m_builtIn = 0;
};

// The built-in count a settings file's indexes count with: its [Catalogue] "BuiltIn", else
// kFirstBuiltInCount for a file that exists, else -1 (no file).
int StoredBuiltInCount(const QString &iniPath);

// Brings "User.ini" up to today's catalogue: maps every "Save_n" "Index" and records the count.
// A missing file is left missing. False when the file cannot be written.
bool MigrateUserIni(const QString &userIni, const QVector<int> &fileCategories);
// The same for "Setup.ini" ("Default", "Recent_1" .. "Recent_10"); a missing file gets only the
// count, so that indexes written later are known to count with today's catalogue.
bool MigrateSetupIni(const QString &setupIni, const QVector<int> &fileCategories);

// Writes [Catalogue] "BuiltIn" := count into an existing or new file (a user profile's save
// calls it when it creates "User.ini").
bool MarkBuiltInCount(const QString &iniPath, int count);

} // namespace catalogue_indexes
