// INI file access as the program's settings files need it: every call opens the file,
// reads or writes one key and closes it again. Nothing is cached between calls.
//
// The file is handled as bytes: a write changes only the line of its key (or adds one line, or
// one section) and leaves every other byte as it was, whatever its encoding or line ends; the
// new file replaces the old one atomically. Values are decoded like file names (see
// FileAccess::PathFromBytes), so a folder name with bytes that are not UTF-8 survives a
// read and a write unchanged. Only regular files are read or written: a FIFO or device under
// the file's name is never opened (reads give the defaults, writes fail) and Problem() says so.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

// One INI file's contents, parsed once: for operations that read or change many keys.
class IniDocument
{
public:
    IniDocument() = default;
    explicit IniDocument(QByteArray bytes);

    const QByteArray &bytes() const { return m_bytes; }

    bool Find(const QString &section, const QString &key, QString *value) const;
    QString ReadString(const QString &section, const QString &key, const QString &def = {}) const;
    int ReadInteger(const QString &section, const QString &key, int def = 0) const;
    qint64 ReadInt64(const QString &section, const QString &key, qint64 def = 0) const;
    double ReadFloat(const QString &section, const QString &key, double def = 0) const;
    bool ReadBool(const QString &section, const QString &key, bool def = false) const;
    bool SectionExists(const QString &section) const;
    QStringList ReadSection(const QString &section) const; // the keys, in file order
    QStringList Sections() const;                          // in file order

    // Changes the bytes of the one line of key (the text after its "=" only), or adds a line
    // "key=value" at the end of the section, or the section at the end of the file.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);
    // Removes every section for which drop(name) holds and puts block (whole lines, with line
    // ends) where the first of them was, or at the end of the file.
    template<typename Pred>
    void ReplaceSections(Pred drop, const QByteArray &block);

    // The file's own line end ("\r\n" for a new file).
    QByteArray LineEnd() const;

private:
    struct Line
    {
        int start = 0; // first byte
        int end = 0;   // end of the text, before the line end
        int next = 0;  // start of the next line
    };
    void Parse();
    QString Text(const Line &l) const;
    bool IsSection(const Line &l, QString *name) const;
    // [first, last) line indexes of a section's body; -1 when absent.
    int FindSection(const QString &section, int *bodyEnd) const;
    int FindKey(int from, int to, const QString &key, int *eq) const;
    void Splice(int from, int to, const QByteArray &with);

    QByteArray m_bytes;
    QVector<Line> m_lines;
};

class IniFile
{
public:
    explicit IniFile(QString path)
        : m_path(std::move(path))
    {}

    const QString &path() const { return m_path; }

    // The whole file, read once (a missing or unreadable file reads as empty).
    IniDocument Load() const;
    // Empty when the file is missing (it will be created) or a readable regular file; else a
    // message naming the file and why it cannot be used (a FIFO, a folder, no permission ...).
    QString Problem() const;

    QString ReadString(const QString &section, const QString &key, const QString &def = {}) const;
    int ReadInteger(const QString &section, const QString &key, int def = 0) const;
    qint64 ReadInt64(const QString &section, const QString &key, qint64 def = 0) const;
    double ReadFloat(const QString &section, const QString &key, double def = 0) const;
    bool ReadBool(const QString &section, const QString &key, bool def = false) const;
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSection(const QString &section) const; // the keys, in file order

    // Writes keep every other byte of the file as it was. False when the file cannot be read or
    // written (LastError() says why).
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, qint64 value);
    bool WriteFloat(const QString &section, const QString &key, double value);
    bool WriteBool(const QString &section, const QString &key, bool value);
    bool EraseSection(const QString &section);
    bool DeleteKey(const QString &section, const QString &key);
    // Reads the file once, lets change edit it, and writes it back once (atomically).
    template<typename Change>
    bool Update(Change change)
    {
        IniDocument doc;
        if (!LoadForWrite(doc))
            return false;
        change(doc);
        return Save(doc);
    }
    bool Save(const IniDocument &doc);
    QString LastError() const { return m_error; }

private:
    bool LoadForWrite(IniDocument &doc);

    QString m_path;
    QString m_error;
};

template<typename Pred>
void IniDocument::ReplaceSections(Pred drop, const QByteArray &block)
{
    QByteArray out;
    int insertAt = -1;
    bool dropping = false;
    for (const Line &l : std::as_const(m_lines)) {
        QString name;
        if (IsSection(l, &name)) {
            dropping = drop(name.trimmed());
            if (dropping && insertAt < 0)
                insertAt = out.size();
        }
        if (!dropping)
            out.append(m_bytes.constData() + l.start, l.next - l.start);
    }
    if (insertAt < 0) {
        const QByteArray eol = LineEnd();
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += eol;
        insertAt = out.size();
    }
    out.insert(insertAt, block);
    m_bytes = out;
    Parse();
}
