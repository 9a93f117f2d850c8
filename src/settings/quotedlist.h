// The one reader of delimited lists with quoted items, used by the catalogue's list fields and
// by typed media times.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// How blanks (characters 1..32) split a list.
enum class ListBlanks {
    // Blanks before an item are skipped, a bare item runs to the delimiter (inner and trailing
    // blanks kept), and a delimiter adds an empty item only when it is the text's last character.
    InsideItems,
    // A blank ends a bare item as the delimiter does, runs of blanks around a delimiter count as
    // one break, and a delimiter followed by nothing but blanks adds an empty item.
    Separate,
};

// Splits text into items at delimiter. A quoted item ("...", with "" for one quote) is taken as
// it stands and may hold the delimiter and blanks; an unclosed quote runs to the end.
QStringList SplitQuotedList(const QString &text, QChar delimiter, ListBlanks blanks);
