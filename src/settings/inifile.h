// INI file access as the program's settings files need it: every call opens the file,
// reads or writes one key and closes it again. Nothing is cached.
#pragma once

#include <QString>
#include <QStringList>

class IniFile
{
public:
    explicit IniFile(QString path)
        : m_path(std::move(path))
    {}

    const QString &path() const { return m_path; }

    QString ReadString(const QString &section, const QString &key, const QString &def = {}) const;
    int ReadInteger(const QString &section, const QString &key, int def = 0) const;
    qint64 ReadInt64(const QString &section, const QString &key, qint64 def = 0) const;
    double ReadFloat(const QString &section, const QString &key, double def = 0) const;
    bool ReadBool(const QString &section, const QString &key, bool def = false) const;
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSection(const QString &section) const; // the keys, in file order

    // Writes keep every other line of the file as it was. False when the file cannot be written.
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, qint64 value);
    bool WriteFloat(const QString &section, const QString &key, double value);
    bool WriteBool(const QString &section, const QString &key, bool value);
    bool EraseSection(const QString &section);
    bool DeleteKey(const QString &section, const QString &key);

private:
    QString m_path;
};
