// Pictures of the profile menu and the profile bar, drawn in code: a phone silhouette per
// series for device profiles, a coloured badge per container or audio format, and the twelve
// category pictures.
#pragma once

#include <QPixmap>
#include <QString>

// The picture named by a profile's Icon field ("ICONN95", "ICONMP4", "ICONAAC" ...), 34 x 26
// pixels. Unknown names get a plain badge with the word.
QPixmap ProfileIconPixmap(const QString &iconName);

// The picture of category entry n (0 "Recent" .. 11 "User Defined"), 16 x 16 pixels.
QPixmap CategoryPixmap(int category);
