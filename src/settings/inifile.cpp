#include "inifile.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Sections and keys compare without regard to case, as the settings files always have.
bool SameName(QStringView a, QStringView b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QStringList ReadLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool WriteLines(const QString &path, const QStringList &lines)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    for (const QString &l : lines) {
        data += l.toUtf8();
        data += "\r\n";
    }
    f.write(data);
    return f.commit();
}

bool IsSection(const QString &line, QString *name = nullptr)
{
    QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
        if (name)
            *name = t.mid(1, t.size() - 2);
        return true;
    }
    return false;
}

// Finds [section]: returns the index of its header line or -1; *end is the index after its body.
int FindSection(const QStringList &lines, const QString &section, int *end)
{
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (IsSection(lines[i], &name) && SameName(name, section)) {
            int j = i + 1;
            while (j < lines.size() && !IsSection(lines[j]))
                ++j;
            if (end)
                *end = j;
            return i;
        }
    }
    return -1;
}

int FindKey(const QStringList &lines, int from, int to, const QString &key, QString *value)
{
    for (int i = from; i < to; ++i) {
        const QString &l = lines[i];
        int eq = l.indexOf(QLatin1Char('='));
        if (eq < 0 || l.trimmed().startsWith(QLatin1Char(';')))
            continue;
        if (SameName(QStringView(l).left(eq), key)) {
            if (value)
                *value = l.mid(eq + 1);
            return i;
        }
    }
    return -1;
}

} // namespace

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    QStringList lines = ReadLines(m_path);
    int end = 0;
    int s = FindSection(lines, section, &end);
    QString value;
    if (s < 0 || FindKey(lines, s + 1, end, key, &value) < 0)
        return def;
    return value;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    bool ok = false;
    QString v = ReadString(section, key).trimmed();
    int n = v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? v.mid(2).toInt(&ok, 16)
                                                                  : v.toInt(&ok);
    return ok ? n : def;
}

qint64 IniFile::ReadInt64(const QString &section, const QString &key, qint64 def) const
{
    bool ok = false;
    qint64 n = ReadString(section, key).trimmed().toLongLong(&ok);
    return ok ? n : def;
}

double IniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    bool ok = false;
    double d = ReadString(section, key).trimmed().toDouble(&ok);
    return ok ? d : def;
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const QString &section) const
{
    return FindSection(ReadLines(m_path), section, nullptr) >= 0;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    QStringList lines = ReadLines(m_path);
    int end = 0;
    int s = FindSection(lines, section, &end);
    return s >= 0 && FindKey(lines, s + 1, end, key, nullptr) >= 0;
}

QStringList IniFile::ReadSection(const QString &section) const
{
    QStringList lines = ReadLines(m_path);
    int end = 0;
    int s = FindSection(lines, section, &end);
    QStringList keys;
    if (s < 0)
        return keys;
    for (int i = s + 1; i < end; ++i) {
        int eq = lines[i].indexOf(QLatin1Char('='));
        if (eq > 0 && !lines[i].trimmed().startsWith(QLatin1Char(';')))
            keys << lines[i].left(eq).trimmed();
    }
    return keys;
}

bool IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    QStringList lines = ReadLines(m_path);
    int end = 0;
    int s = FindSection(lines, section, &end);
    QString entry = key + QLatin1Char('=') + value;
    if (s < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    } else {
        int k = FindKey(lines, s + 1, end, key, nullptr);
        if (k >= 0) {
            lines[k] = entry;
        } else {
            int at = end;
            while (at > s + 1 && lines[at - 1].trimmed().isEmpty())
                --at; // keep the blank line between sections below the new key
            lines.insert(at, entry);
        }
    }
    return WriteLines(m_path, lines);
}

bool IniFile::WriteInteger(const QString &section, const QString &key, qint64 value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    return WriteString(section, key, QString::number(value, 'g', 15));
}

bool IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::EraseSection(const QString &section)
{
    QStringList lines = ReadLines(m_path);
    int end = 0;
    int s = FindSection(lines, section, &end);
    if (s < 0)
        return true;
    lines.erase(lines.begin() + s, lines.begin() + end);
    return WriteLines(m_path, lines);
}

bool IniFile::DeleteKey(const QString &section, const QString &key)
{
    QStringList lines = ReadLines(m_path);
    int end = 0;
    int s = FindSection(lines, section, &end);
    int k = s < 0 ? -1 : FindKey(lines, s + 1, end, key, nullptr);
    if (k < 0)
        return true;
    lines.removeAt(k);
    return WriteLines(m_path, lines);
}
