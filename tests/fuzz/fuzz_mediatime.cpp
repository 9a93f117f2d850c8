// The media-time reader on any text: never crashes, and gives -1 or a time of at least 0.
#include "edit/mediatime.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qint64 us = ParseMediaTime(text);
    if (us < -1)
        std::abort(); // no negative time other than "invalid"
    return 0;
}
