#include "app/desktopentry.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

namespace desktopentry {

namespace {

const QString kEntryName = QStringLiteral("trelvane.desktop");
const QString kIcon = QStringLiteral("icons/hicolor/256x256/apps/trelvane.png");

// The entry format's string escapes for a plain value (TryExec, Icon).
QString Escaped(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return value;
}

} // namespace

QString ExecArgument(const QString &program)
{
    static const QRegularExpression reserved(QStringLiteral("[^A-Za-z0-9_./+:@,=-]"));
    QString arg = program;
    if (arg.contains(reserved)) {
        // Inside double quotes ", `, $ and \ are escaped with a backslash; the entry's string
        // escaping then doubles every backslash.
        arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        for (QChar c : { QLatin1Char('"'), QLatin1Char('`'), QLatin1Char('$') })
            arg.replace(c, QStringLiteral("\\") + c);
        arg = QLatin1Char('"') + arg + QLatin1Char('"');
        arg = Escaped(arg);
    }
    if (!arg.contains(QLatin1Char('%')))
        return arg;
    // A literal "%" is written "%%". GIO checks that the program exists before it undoes that
    // ("%%" is no file name) and refuses the entry: env, found on the PATH, starts the program.
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QStringLiteral("env ") + arg;
}

namespace {

// Where the program's argument of an Exec value ends (after "env " where it starts so): past
// the closing quote of a quoted argument, else at the first blank.
int ProgramArgumentEnd(const QString &value)
{
    int i = value.startsWith(QLatin1String("env ")) ? 4 : 0;
    if (i < value.size() && value[i] == QLatin1Char('"')) {
        // The string escapes double every backslash of the quoted argument: a quote of the path
        // follows 2, 6, 10 ... backslashes in the file, the closing quote 0, 4, 8 ...
        for (int j = i + 1; j < value.size(); ++j) {
            if (value[j] != QLatin1Char('"'))
                continue;
            int backslashes = 0;
            for (int k = j - 1; k > i && value[k] == QLatin1Char('\\'); --k)
                ++backslashes;
            if ((backslashes / 2) % 2 == 0)
                return j + 1;
        }
        return int(value.size());
    }
    const int blank = value.indexOf(QLatin1Char(' '), i);
    return blank < 0 ? int(value.size()) : blank;
}

} // namespace

QString PointedAt(const QString &entry, const QString &dir)
{
    const QString program = dir + QStringLiteral("Trelvane");
    QStringList lines = entry.split(QLatin1Char('\n'));
    bool inMain = false;
    for (QString &line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line.trimmed() == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        if (line.startsWith(QLatin1String("Exec="))) {
            // Keep what follows the program's argument (the field codes, "%F"); a "%" inside
            // the old place's quoted path is no field code.
            const QString value = line.mid(5);
            const QString rest = value.mid(ProgramArgumentEnd(value));
            line = QStringLiteral("Exec=") + ExecArgument(program) + rest;
        } else if (line.startsWith(QLatin1String("TryExec="))) {
            line = QStringLiteral("TryExec=") + Escaped(program);
        } else if (line.startsWith(QLatin1String("Icon="))) {
            line = QStringLiteral("Icon=") + Escaped(dir + kIcon);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

bool RefreshPortableEntry(const QString &dir)
{
    QFile file(dir + kEntryName);
    if (!QFileInfo(dir).isWritable() || !file.open(QIODevice::ReadOnly))
        return false;
    const QString old = QString::fromUtf8(file.readAll());
    file.close();
    const QString now = PointedAt(old, dir);
    if (now == old)
        return false;
    QSaveFile out(dir + kEntryName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(now.toUtf8());
    return out.commit();
}

} // namespace desktopentry
