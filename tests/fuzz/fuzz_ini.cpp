// The INI reader and writer on any bytes: never crashes; a written key reads back as written;
// names survive the byte/text round trip.
#include "settings/fileaccess.h"
#include "settings/inifile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (FileAccess::PathBytes(FileAccess::PathFromBytes(bytes)) != bytes)
        std::abort();

    IniDocument doc(bytes);
    const QStringList sections = doc.Sections();
    for (const QString &s : sections)
        for (const QString &k : doc.ReadSection(s))
            doc.ReadString(s, k);
    doc.ReadInteger(QStringLiteral("Setup"), QStringLiteral("ThreadMode"), 3);
    doc.ReadFloat(QStringLiteral("Save_1"), QStringLiteral("Frame_Rate"), -1);

    // Writes: to a fixed key, and to the first key of the file's first section.
    const QString value = QStringLiteral("v\u00e9") + QString::number(size);
    IniDocument w(bytes);
    w.WriteString(QStringLiteral("Setup"), QStringLiteral("Date"), value);
    if (w.ReadString(QStringLiteral("Setup"), QStringLiteral("Date")) != value)
        std::abort();
    if (!sections.isEmpty()) {
        const QStringList keys = doc.ReadSection(sections.first());
        if (!keys.isEmpty() && !keys.first().contains(QLatin1Char('='))) {
            IniDocument x(bytes);
            x.WriteString(sections.first(), keys.first(), value);
            if (x.ReadString(sections.first(), keys.first()) != value)
                std::abort();
        }
        w.EraseSection(sections.first());
        w.DeleteKey(QStringLiteral("Setup"), QStringLiteral("Date"));
    }
    return 0;
}
