// The single-instance socket's message as the first copy reads it, on any bytes: never
// crashes; an accepted message names no empty file and no name with a NUL, and encoding what
// was read gives a message that reads back the same.
#include "app/singleinstance.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString program;
    QStringList files;
    if (!SingleInstance::DecodeMessage(bytes, &program, &files))
        return 0;
    for (const QString &f : files)
        if (f.isEmpty() || f.contains(QChar(0)))
            std::abort();
    QString program2;
    QStringList files2;
    if (!SingleInstance::DecodeMessage(SingleInstance::EncodeMessage(program, files),
                                       &program2, &files2))
        std::abort();
    if (program2 != program || files2 != files)
        std::abort();
    return 0;
}
