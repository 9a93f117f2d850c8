/*
 * Probes a file for the preview, taking its duration and a total-time field from the probe's
 * information text; the probe is closed even when loading fails.
 */
#include "previewprobe.h"

#include "settings/fileaccess.h"
#include "tasks/addmedia.h"
#include "trelvane/probe.h"

namespace preview {

ProbedFile ProbeForPreview(trelvane::TAVProbe *probe, const QString &path)
{
    ProbedFile out;
    QString info;
    if (probe) {
        if (probe->LoadFile(FileAccess::NativePath(path))) {
            info = QString::fromStdString(probe->InfoText());
            out.durationUs = probe->FileDuration();
        }
        probe->Close();
    }
    out.totalText = addmedia::DurationField(info, 12);
    return out;
}

} // namespace preview
