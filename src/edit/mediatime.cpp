#include "edit/mediatime.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= ' ';
}

// Splits like a delimited list: items end at the delimiter or at a blank, blanks around a
// delimiter are skipped, a quoted item ("...", with "" for a quote) is taken as it stands,
// and a delimiter at the end (blanks after it or not) adds an empty item.
QStringList SplitDelimited(const QString &text, QChar delimiter)
{
    const QChar quote = u'"';
    QStringList items;
    int i = 0;
    const int n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    while (i < n) {
        QString item;
        if (text[i] == quote) {
            ++i;
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        item += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const int start = i;
            while (i < n && !IsBlank(text[i]) && text[i] != delimiter)
                ++i;
            item = text.mid(start, i - start);
        }
        items << item;
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i < n && text[i] == delimiter) {
            do {
                ++i;
            } while (i < n && IsBlank(text[i]));
            // A delimiter with nothing but blanks after it ends in an empty item.
            if (i == n)
                items << QString();
        }
    }
    return items;
}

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
    const QStringList items = SplitDelimited(text, u':');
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
