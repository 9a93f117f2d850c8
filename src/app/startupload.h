// What the program loads when the main window is created: the engine libraries and the probe,
// the settings files, the output folder and the catalogue with the user profiles. No window
// of its own: the messages go through the caller's message function.
#pragma once

#include "widgets/ui/skinmessage.h"

#include <QString>

#include <functional>
#include <memory>

struct Catalogue;

namespace trelvane {
class TAVProbe;
}

namespace startup {

struct Loaded
{
    // The start cannot go on (the engine libraries or "format.dat" are missing or cannot be
    // read); the warning has been shown and the program ends.
    bool failed = false;
    // The catalogue could not be read to its end: the program runs without the profile menu.
    bool catalogueFailed = false;
    std::unique_ptr<trelvane::TAVProbe> probe; // the program's one probe
    QString outputDir; // what the output folder box starts with
    int currentProfile = -1; // the stored current profile when it names a loaded profile
};

using Say = std::function<void(const QString &text, MsgKind kind)>;

// The start-up steps in their order: the engine libraries from "LibAV" and the probe; the
// settings files (one that cannot be used reads as its defaults, and the user is told); the
// output folder (an empty stored one is reported); "format.dat" and "User.ini" into catalogue,
// indexes stored against an older catalogue migrated; the current profile.
Loaded LoadAtStart(Catalogue &catalogue, const Say &say);

} // namespace startup
