// Snapshot pictures: the six formats, the name rule and writing through Magick++.
#pragma once

#include "trelvane/bitmap.h"

#include <QString>

namespace snapshot {

// Extension of a picture format index (0..5): ".JPG", ".BMP", ".TGA", ".TIFF", ".GIF", ".PNG";
// any other index is treated as 0.
QString Extension(int formatIndex);

// folder + "/" (when it ends with neither "/" nor "\") + the open file's name without its
// extension + "_" + (counter + 1) + the extension.
QString FileName(const QString &folder, const QString &openFile, int counter, int formatIndex);

// Encodes the picture in the format of formatIndex with its writing parameters: JPEG quality
// 100, TIFF with LZW, PNG with the Paeth filter at level 9, the others with the library's
// defaults. Empty on failure.
QByteArray Encode(const trelvane::Bitmap &picture, int formatIndex);

// Writes the picture to path as a new file; never replaces an existing one.
// False (with *error set when given) when the file cannot be created or written.
bool Write(const trelvane::Bitmap &picture,
           int formatIndex,
           const QString &path,
           QString *error = nullptr);

// The whole snapshot step: the first free name from counter on (normally counter + 1),
// written; returns the counter to store (the number in the name), or -1 when nothing was
// written (folder missing or not writable).
int Save(const trelvane::Bitmap &picture,
         const QString &folder,
         const QString &openFile,
         int counter,
         int formatIndex,
         QString *written = nullptr);

} // namespace snapshot
