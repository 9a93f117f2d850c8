// Times typed by the user as "hours:minutes:seconds".
#pragma once

#include <QString>

// Reads "h:m:s" into microseconds; -1 when the text is not a valid time.
// The text is split at ':' and at blanks (runs of blanks around a ':' count as one break);
// there must be exactly three items, each a decimal number (fractions allowed in every one).
// An item that does not read, or is negative (any field: "0:0:-5", "-1:0:0"), makes the whole
// text invalid. The result is
// round(h * 3600e6) + round(m * 60e6) + round(s * 1e6), each term rounded on its own.
qint64 ParseMediaTime(const QString &text);
