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
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return arg;
}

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
            // Keep the field codes after the program ("%F").
            QString rest;
            const int codes = line.indexOf(QStringLiteral(" %"));
            if (codes >= 0)
                rest = line.mid(codes);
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
