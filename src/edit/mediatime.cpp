#include "edit/mediatime.h"

#include "settings/quotedlist.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// A plain decimal number: optional sign, digits with an optional fraction, optional exponent.
bool ReadNumber(const QString &item, double &value)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(item).hasMatch())
        return false;
    bool ok = false;
    value = item.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

qint64 ParseMediaTime(const QString &text)
{
    const QStringList items = SplitQuotedList(text, u':', ListBlanks::Separate);
    if (items.size() != 3)
        return -1;
    static const double scale[3] = { 60.0 * 60.0 * 1000000.0, 60.0 * 1000000.0, 1000000.0 };
    // Sums beyond the 64-bit range are treated as unreadable rather than wrapped.
    const double limit = 9.2e18;
    double total = 0;
    qint64 result = 0;
    for (int k = 0; k < 3; ++k) {
        double v = 0;
        // No field may be negative: "0:0:-5" is no time of day, and taken as -5 s it would
        // move a clip's start before the file's.
        if (!ReadNumber(items[k], v) || v < 0 || items[k].startsWith(QLatin1Char('-')))
            return -1;
        const double term = std::nearbyint(v * scale[k]);
        total += term;
        if (std::fabs(term) > limit || std::fabs(total) > limit)
            return -1;
        result += static_cast<qint64>(term);
    }
    return result;
}
