// The catalogue reader on any bytes: never crashes; a successful read can be ordered and its
// lists split.
#include "profiles/catalogue.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     qsizetype(size));
    QVector<TFormat> profiles;
    QString error;
    const bool ok = ParseCatalogue(bytes, QStringLiteral("fuzz.dat"), profiles, &error);
    if (!ok && error.isEmpty())
        std::abort(); // every failure says why
    OrderCatalogue(profiles);
    for (const TFormat &p : profiles) {
        SplitCommaList(p.SizeList);
        SplitCommaList(p.ChannelList);
        SplitCommaList(p.AudioEnclist);
        if (p.categoryid < 0 && ok && !CategoryCaption(p.categoryid).isEmpty())
            std::abort();
    }
    return 0;
}
