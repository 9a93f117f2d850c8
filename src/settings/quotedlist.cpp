/*
 * Splits a delimited string into items in a single forward scan, reading each item either as a
 * quoted item or as a bare one.
 */
#include "settings/quotedlist.h"

QStringList SplitQuotedList(const QString &text, QChar delimiter, ListBlanks blanks)
{
    const QChar quote = u'"';
    const bool blanksSeparate = blanks == ListBlanks::Separate;
    const int n = text.size();
    // Characters 1..32 are blanks; a NUL character is not, so it stays part of an item.
    auto isBlank = [&](int i) { return text[i].unicode() >= 1 && text[i].unicode() <= ' '; };
    QStringList items;
    int i = 0;
    while (true) {
        while (i < n && isBlank(i))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (text[i] == quote) {
            // Inside quotes a doubled quote adds one quote and a single quote ends the item. Text
            // right after the closing quote starts a new item: "a"b,c gives a, b and c.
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
            while (i < n && text[i] != delimiter && !(blanksSeparate && isBlank(i)))
                ++i;
            item = text.mid(start, i - start);
        }
        items << item;
        while (i < n && isBlank(i))
            ++i;
        // Only a delimiter at the very end adds an empty last item: "a," gives "a" and "". In
        // Separate mode, blanks after that delimiter are skipped first. A delimiter at the very
        // start gives an empty first item from the bare-item branch.
        if (i < n && text[i] == delimiter) {
            ++i;
            while (blanksSeparate && i < n && isBlank(i))
                ++i;
            if (i == n)
                items << QString();
        }
    }
    return items;
}
