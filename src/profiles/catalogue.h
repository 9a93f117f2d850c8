// The profile catalogue: reading "format.dat", ordering the built-in profiles, and the
// catalogue the main window keeps (built-in profiles first, then the user profiles).
#pragma once

#include "profiles/tformat.h"

#include <QString>
#include <QStringList>
#include <QVector>

// Reads the catalogue file at path and appends its profiles to out, in file order.
// Returns false when the file cannot be read, a value that must be an integer is not one,
// or the file ends before the line holding "</Product>"; *error then names the bad text or the
// missing line. Profiles read completely before the fault stay in out; the faulty one does not.
// Only a regular file is read: a FIFO or device under the name is refused unopened.
bool LoadCatalogue(const QString &path, QVector<TFormat> &out, QString *error);
// The same on the file's contents; name is what the error texts call the file.
bool ParseCatalogue(const QByteArray &data,
                    const QString &name,
                    QVector<TFormat> &out,
                    QString *error);

// Sorts by categoryid with a stable exchange sort and renumbers the categories so that the
// ones present run 1, 2, 3 ... without gaps (see the .cpp for the exact walk).
void OrderCatalogue(QVector<TFormat> &profiles);

// Splits a list field into items: blanks and control characters before and after an item are
// skipped, "quoted" items may hold commas ("" stands for one quote), a trailing comma adds one
// empty item. Bare items keep inner blanks.
QStringList SplitCommaList(const QString &text);

// "Recent", "Nokia N-series", ... "Nokia Audio", "User Defined" for 0..11; empty otherwise.
QString CategoryCaption(int category);
constexpr int kCategoryCount = 12; // menu entries 0..11
constexpr int kRecentCategory = 0;
constexpr int kUserCategory = 11;
constexpr int kUserSlots = 20; // "Save_1" .. "Save_20" in "User.ini"

struct Catalogue
{
    QVector<TFormat> profiles;
    int builtInCount = 0;
    // For each user-profile slot (index 0 is "Save_1"), the catalogue index of the record that
    // belongs to it, or -1.
    QVector<int> userSlots = QVector<int>(kUserSlots, -1);
    // The built-in profiles' categories as read, in file order: what settings files written
    // against an older, shorter "format.dat" are mapped with (profiles/catalogue_indexes.h).
    QVector<int> fileCategories;

    bool isValidIndex(int i) const { return i >= 0 && i < profiles.size(); }
};

// The start-up load: formatDat, ordered, builtInCount remembered, then the user profiles of
// userIni appended (missing userIni: none). A userIni written against a shorter catalogue has
// its base indexes moved to the same profiles first. False (with *error) when formatDat is malformed
// or missing; the profiles read so far stay, and no user profiles are appended then.
bool LoadProgramCatalogue(const QString &formatDat,
                          const QString &userIni,
                          Catalogue &out,
                          QString *error);

// One line per catalogue profile, as `trelvane-cli --list-profiles` prints it:
// "<index>\t<category> <caption>\t<name>\t<extension>".
QStringList CatalogueListing(const Catalogue &catalogue);
