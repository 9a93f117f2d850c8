// User profiles: the twenty slots of "User.ini" ("Save_1" newest .. "Save_20"), loaded behind
// the built-in profiles and saved from a task's parameters.
#pragma once

#include "profiles/catalogue.h"
#include "tasks/ttree.h"

#include <QPair>
#include <QString>
#include <QVector>

// Appends one record per used slot of userIni ("Index" not -1) to the catalogue, in slot order,
// and records in catalogue.userSlots which record belongs to which slot. A record whose base
// ("Index") is a built-in profile starts as a copy of it. A file written before bases were
// stored as built-in indexes may name a user record instead: that record, when loaded already,
// lends its own base; any other base gives an empty record.
void LoadUserProfiles(const QString &userIni, Catalogue &catalogue);

// The built-in profile at the root of a profile's chain of bases: the index itself for a
// built-in profile, a user record's BaseIndex otherwise; -1 when there is none.
int RootBaseIndex(const Catalogue &catalogue, int index);

// Saves task t as user profile name: shifts slots 1..19 to 2..20 (slot 20 is lost), writes
// "Save_1" from t, appends the matching record to the catalogue and moves the slot owners.
// "Index" is the built-in profile at the root of the task's profile, so a profile saved from a
// user profile keeps its container when the user profiles are numbered anew at the next start.
// Returns the new record's catalogue index, or -1 when the file cannot be written (nothing is
// appended then). The caller checks that t has a profile.
int SaveUserProfile(const QString &userIni,
                    const TTree &t,
                    const QString &name,
                    Catalogue &catalogue);

// The "User Defined" entries in slot order: (catalogue index of the slot's record, the section's
// "Name") for every slot whose "Index" is not -1 and that has a record.
QVector<QPair<int, QString>> UserMenuEntries(const QString &userIni, const Catalogue &catalogue);
