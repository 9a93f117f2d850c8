// What the preview needs to know of a file when the selection moves to it.
#pragma once

#include <QString>

namespace trelvane {
class TAVProbe;
}

namespace preview {

struct ProbedFile
{
    QString totalText; // the total-time label: the probe's duration field, 12 characters
    qint64 durationUs = 0; // 0 when the file cannot be opened
};

// Opens path with probe, reads its length and information text, and closes it again, so the
// probe is free for the next user. A file the probe cannot open (or no probe) gives an empty
// text and 0.
ProbedFile ProbeForPreview(trelvane::TAVProbe *probe, const QString &path);

} // namespace preview
