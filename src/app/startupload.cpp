#include "startupload.h"

#include "profiles/catalogue.h"
#include "profiles/catalogue_indexes.h"
#include "settings/engine_host.h"
#include "settings/fileaccess.h"
#include "settings/inifile.h"
#include "settings/paths.h"
#include "settings/preferences.h"

#include <QFileInfo>

namespace startup {

Loaded LoadAtStart(Catalogue &catalogue, const Say &say)
{
    Loaded out;
    auto fail = [&](const QString &text) {
        say(text, MsgKind::Warning);
        out.failed = true;
        return std::move(out);
    };
    // The engine libraries from "LibAV" (the probe is the engine's, so it follows).
    if (!EngineHost::EnsureLoaded())
        return fail(QString::fromLatin1(trelvane::kReinstallMessage));
    out.probe = EngineHost::Get()->CreateProbe();
    // Settings files that cannot be used (a FIFO or a folder under the name, no permission)
    // read as their defaults, and the user is told.
    const Preferences prefs;
    for (const QString &problem : { prefs.Problem(), IniFile(Paths::UserIni()).Problem() })
        if (!problem.isEmpty())
            say(problem + QStringLiteral(".\nThe program goes on with default settings "
                                         "and cannot store changes there."),
                MsgKind::Warning);
    out.outputDir = prefs.OutputDir();
    if (prefs.OutputDirIsEmpty())
        say(QStringLiteral("The output folder stored in \"Setup.ini\" is empty.\n"
                           "Converted files go to the default output folder:\n%1")
                .arg(out.outputDir),
            MsgKind::Information);
    // The catalogue, ordered, then the user profiles.
    const QString formatDat = Paths::FormatDat();
    if (FileAccess::Exists(formatDat) && !FileAccess::NotRegularReason(formatDat).isEmpty()) {
        // Not a file that can be read (a FIFO would hang the start): say what it is.
        return fail(QStringLiteral("Cannot read \"%1\": %2.\nPlease reinstall!")
                        .arg(formatDat, FileAccess::NotRegularReason(formatDat)));
    }
    if (!QFileInfo(formatDat).isFile() || !QFileInfo(formatDat).isReadable())
        return fail(QString::fromLatin1(trelvane::kReinstallMessage));
    QString error;
    if (!LoadProgramCatalogue(formatDat, Paths::UserIni(), catalogue, &error)) {
        // A damaged catalogue: say what is wrong and go on with the profiles read so far.
        out.catalogueFailed = true;
        say(error, MsgKind::Error);
        return out;
    }
    // Indexes stored against an older, shorter catalogue point at the same profiles again.
    catalogue_indexes::MigrateSetupIni(prefs.path(), catalogue.fileCategories);
    // The current profile on the profile bar.
    const int current = prefs.DefaultProfile();
    if (catalogue.isValidIndex(current))
        out.currentProfile = current;
    return out;
}

} // namespace startup
