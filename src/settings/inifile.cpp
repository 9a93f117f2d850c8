/*
 * Edits INI text as raw bytes: IniDocument splits its buffer into lines held as byte offsets,
 * answers lookups by scanning them, and applies each change by splicing bytes into the buffer and
 * splitting it again. Names match case-insensitively after trimming, and the first matching
 * section, and the first matching key inside it, win. IniFile wraps one path: each read parses a
 * fresh document, and each write runs through Update, which stops if the existing file cannot be
 * read, then edits and saves atomically.
 */
#include "inifile.h"

#include "settings/fileaccess.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Sections and keys compare without regard to case, as the settings files always have.
bool SameName(QStringView a, QStringView b)
{
    // Both sides are trimmed first, so " Video " matches "video".
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Accepts decimal or a 0x prefix in either case: "0x1F" gives 31; other text, or empty, fails, and
// callers fall back to their default.
bool ParseInteger(const QString &text, qint64 &out)
{
    const QString v = text.trimmed();
    bool ok = false;
    out = v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? v.mid(2).toLongLong(&ok, 16)
                                                                  : v.toLongLong(&ok);
    return ok;
}

// A value is one line: line breaks in it would start new keys.
QByteArray ValueBytes(const QString &value)
{
    // Values go through the name escaping, so undecodable bytes read by Find are written back
    // unchanged.
    QByteArray b = FileAccess::PathBytes(value);
    b.replace('\r', ' ');
    b.replace('\n', ' ');
    return b;
}

} // namespace

// ---- IniDocument ------------------------------------------------------------------------------

IniDocument::IniDocument(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
    Parse();
}

// Each line ends at the first CR or LF, with CR LF counted as one ending. E.g. "a\r\nb\nc" gives
// {0,1,3}, {3,4,5}, {5,6,6}; next == end marks a last line without an ending, and a final line end
// adds no empty line.
void IniDocument::Parse()
{
    m_lines.clear();
    const char *s = m_bytes.constData();
    const int n = m_bytes.size();
    int i = 0;
    while (i < n) {
        Line l;
        l.start = i;
        const void *cr = std::memchr(s + i, '\r', size_t(n - i));
        const void *lf = std::memchr(s + i, '\n', size_t(n - i));
        int stop = n;
        if (cr)
            stop = int(static_cast<const char *>(cr) - s);
        if (lf)
            stop = std::min(stop, int(static_cast<const char *>(lf) - s));
        l.end = stop;
        if (stop < n && s[stop] == '\r' && stop + 1 < n && s[stop + 1] == '\n')
            l.next = stop + 2;
        else
            l.next = std::min(n, stop + 1);
        m_lines.append(l);
        i = l.next;
    }
}

// The first line that has an ending decides, so added lines use CR LF in a CR LF file and LF in an
// LF file.
QByteArray IniDocument::LineEnd() const
{
    for (const Line &l : m_lines) {
        if (l.next > l.end)
            return m_bytes.mid(l.end, l.next - l.end);
    }
    return QByteArrayLiteral("\r\n");
}

QString IniDocument::Text(const Line &l) const
{
    return FileAccess::PathFromBytes(QByteArray::fromRawData(m_bytes.constData() + l.start,
                                                             l.end - l.start));
}

bool IniDocument::IsSection(const Line &l, QString *name) const
{
    // Cheap test first: only lines whose first non-blank byte is '[' can be headers.
    int i = l.start;
    while (i < l.end && (m_bytes[i] == ' ' || m_bytes[i] == '\t'))
        ++i;
    if (i >= l.end || m_bytes[i] != '[')
        return false;
    const QString t = Text(l).trimmed();
    // The trimmed line must start with '[' and end with ']', so "[a] ;note" is not a header, while
    // "[]" is one with an empty name.
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
        if (name)
            *name = t.mid(1, t.size() - 2);
        return true;
    }
    return false;
}

// Only the first header with the name counts; its body runs to the next header of any name, or to
// the end of the file.
int IniDocument::FindSection(const QString &section, int *bodyEnd) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        QString name;
        if (IsSection(m_lines[i], &name) && SameName(name, section)) {
            int j = i + 1;
            while (j < m_lines.size() && !IsSection(m_lines[j], nullptr))
                ++j;
            if (bodyEnd)
                *bodyEnd = j;
            return i;
        }
    }
    return -1;
}

// Returns the index of the key's line within [from, to) and sets *eq to the byte offset of that
// line's first '=' in m_bytes.
int IniDocument::FindKey(int from, int to, const QString &key, int *eq) const
{
    const QByteArray keyBytes = FileAccess::PathBytes(key.trimmed());
    for (int i = from; i < to; ++i) {
        const Line &l = m_lines[i];
        const char *s = m_bytes.constData() + l.start;
        const int len = l.end - l.start;
        const void *at = std::memchr(s, '=', size_t(len));
        // Lines without '=' and lines whose first non-blank byte is ';' are skipped; the key ends
        // at the first '=', so a key never contains one.
        if (!at)
            continue;
        const int e = int(static_cast<const char *>(at) - s);
        int k = 0;
        while (k < e && (s[k] == ' ' || s[k] == '\t'))
            ++k;
        if (k < len && s[k] == ';')
            continue;
        // Compare the name part without decoding the (possibly very long) value.
        int kEnd = e;
        while (kEnd > k && (s[kEnd - 1] == ' ' || s[kEnd - 1] == '\t'))
            --kEnd;
        // Byte length is a quick filter before the decoded, case-insensitive comparison.
        if (kEnd - k != keyBytes.size())
            continue;
        if (!SameName(FileAccess::PathFromBytes(QByteArray(s + k, kEnd - k)), key))
            continue;
        if (eq)
            *eq = l.start + e;
        return i;
    }
    return -1;
}

bool IniDocument::Find(const QString &section, const QString &key, QString *value) const
{
    int end = 0;
    const int s = FindSection(section, &end);
    int eq = 0;
    if (s < 0)
        return false;
    const int k = FindKey(s + 1, end, key, &eq);
    if (k < 0)
        return false;
    // The value is every byte after the '=' up to the line end, spaces included; the numeric
    // readers trim it, ReadString does not.
    if (value)
        *value = FileAccess::PathFromBytes(m_bytes.mid(eq + 1, m_lines[k].end - eq - 1));
    return true;
}

QString IniDocument::ReadString(const QString &section, const QString &key, const QString &def) const
{
    QString v;
    return Find(section, key, &v) ? v : def;
}

int IniDocument::ReadInteger(const QString &section, const QString &key, int def) const
{
    QString v;
    qint64 n = 0;
    // A value outside int, e.g. 3000000000, gives def instead of being truncated.
    if (!Find(section, key, &v) || !ParseInteger(v, n) || n < INT_MIN || n > INT_MAX)
        return def;
    return int(n);
}

qint64 IniDocument::ReadInt64(const QString &section, const QString &key, qint64 def) const
{
    QString v;
    qint64 n = 0;
    return Find(section, key, &v) && ParseInteger(v, n) ? n : def;
}

double IniDocument::ReadFloat(const QString &section, const QString &key, double def) const
{
    QString v;
    bool ok = false;
    const double d = Find(section, key, &v) ? v.trimmed().toDouble(&ok) : 0;
    return ok ? d : def;
}

bool IniDocument::ReadBool(const QString &section, const QString &key, bool def) const
{
    // "true" is not an integer and gives def; any nonzero number is true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniDocument::SectionExists(const QString &section) const
{
    return FindSection(section, nullptr) >= 0;
}

QStringList IniDocument::ReadSection(const QString &section) const
{
    int end = 0;
    const int s = FindSection(section, &end);
    QStringList keys;
    // With the section absent, end stays 0, so the loop does not run and the list is empty.
    for (int i = s < 0 ? end : s + 1; i < end; ++i) {
        const Line &l = m_lines[i];
        // indexOf can find an '=' on a later line, so hits at or past this line's end are ignored.
        const int eq = m_bytes.indexOf('=', l.start);
        if (eq < 0 || eq >= l.end)
            continue;
        const QString name = FileAccess::PathFromBytes(m_bytes.mid(l.start, eq - l.start));
        if (!name.trimmed().isEmpty() && !name.trimmed().startsWith(QLatin1Char(';')))
            keys << name.trimmed();
    }
    return keys;
}

QStringList IniDocument::Sections() const
{
    QStringList names;
    for (const Line &l : m_lines) {
        QString name;
        if (IsSection(l, &name))
            names << name.trimmed();
    }
    return names;
}

// Each edit splits the lines again, so line indexes and offsets taken before a Splice are stale
// after it.
void IniDocument::Splice(int from, int to, const QByteArray &with)
{
    m_bytes.replace(from, to - from, with);
    Parse();
}

void IniDocument::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QByteArray v = ValueBytes(value);
    const QByteArray eol = LineEnd();
    int end = 0;
    const int s = FindSection(section, &end);
    if (s < 0) {
        QByteArray add;
        // A last line without an ending gets one first, so the new header starts on its own line.
        if (!m_bytes.isEmpty() && !m_bytes.endsWith('\n') && !m_bytes.endsWith('\r'))
            add += eol;
        if (!m_lines.isEmpty() && m_lines.last().end > m_lines.last().start)
            add += eol; // a blank line between sections
        add += '[' + FileAccess::PathBytes(section) + ']' + eol + FileAccess::PathBytes(key) + '='
               + v + eol;
        Splice(m_bytes.size(), m_bytes.size(), add);
        return;
    }
    int eq = 0;
    const int k = FindKey(s + 1, end, key, &eq);
    if (k >= 0) {
        // Only the bytes after '=' change, so the key's spelling and any spaces before '=' stay as
        // written.
        Splice(eq + 1, m_lines[k].end, v);
        return;
    }
    // After the section's last non-blank line, so the blank line before the next section stays.
    int at = end;
    while (at > s + 1 && m_lines[at - 1].end == m_lines[at - 1].start)
        --at;
    // When the section body is empty or blank, at stops at s + 1 and the key goes right after the
    // header line.
    const Line &prev = m_lines[at - 1];
    QByteArray add = FileAccess::PathBytes(key) + '=' + v + eol;
    if (prev.next == prev.end) // the last line of the file had no line end
        add.prepend(eol);
    Splice(prev.next, prev.next, add);
}

void IniDocument::EraseSection(const QString &section)
{
    int end = 0;
    const int s = FindSection(section, &end);
    if (s < 0)
        return;
    // The removed range runs from the header to the first byte of the next header, taking the
    // section's trailing blank lines with it.
    const int to = end < m_lines.size() ? m_lines[end].start : m_bytes.size();
    Splice(m_lines[s].start, to, {});
}

void IniDocument::DeleteKey(const QString &section, const QString &key)
{
    int end = 0;
    const int s = FindSection(section, &end);
    const int k = s < 0 ? -1 : FindKey(s + 1, end, key, nullptr);
    if (k >= 0)
        Splice(m_lines[k].start, m_lines[k].next, {});
}

// ---- IniFile ----------------------------------------------------------------------------------

IniDocument IniFile::Load() const
{
    QByteArray data;
    FileAccess::ReadRegularFile(m_path, data, nullptr);
    return IniDocument(std::move(data));
}

QString IniFile::Problem() const
{
    QByteArray data;
    QString error;
    bool missing = false;
    if (FileAccess::ReadRegularFile(m_path, data, &error, &missing) || missing)
        return {};
    return error;
}

bool IniFile::LoadForWrite(IniDocument &doc)
{
    QByteArray data;
    bool missing = false;
    // Cleared first so LastError describes only this call.
    m_error.clear();
    if (!FileAccess::ReadRegularFile(m_path, data, &m_error, &missing) && !missing)
        return false; // never replace a file that could not be read: its contents would be lost
    doc = IniDocument(std::move(data));
    return true;
}

bool IniFile::Save(const IniDocument &doc)
{
    return FileAccess::WriteFileAtomically(m_path, doc.bytes(), &m_error);
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    // Each read loads and parses the whole file again; many keys are cheaper to read from one
    // Load() document.
    return Load().ReadString(section, key, def);
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    return Load().ReadInteger(section, key, def);
}

qint64 IniFile::ReadInt64(const QString &section, const QString &key, qint64 def) const
{
    return Load().ReadInt64(section, key, def);
}

double IniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    return Load().ReadFloat(section, key, def);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return Load().ReadBool(section, key, def);
}

bool IniFile::SectionExists(const QString &section) const
{
    return Load().SectionExists(section);
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return Load().Find(section, key, nullptr);
}

QStringList IniFile::ReadSection(const QString &section) const
{
    return Load().ReadSection(section);
}

bool IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    return Update([&](IniDocument &d) { d.WriteString(section, key, value); });
}

bool IniFile::WriteInteger(const QString &section, const QString &key, qint64 value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    // 15 significant digits, so 0.1 is written as "0.1" rather than with 17-digit noise.
    return WriteString(section, key, QString::number(value, 'g', 15));
}

bool IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    // Stored as 1 and 0, which ReadBool reads back through ReadInteger.
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::EraseSection(const QString &section)
{
    return Update([&](IniDocument &d) { d.EraseSection(section); });
}

bool IniFile::DeleteKey(const QString &section, const QString &key)
{
    return Update([&](IniDocument &d) { d.DeleteKey(section, key); });
}
