// The program's own look: colours, the style sheet and every picture, drawn at start-up.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace skin {

enum class Glyph {
    Add,
    AddFolder,
    Remove,
    Clip,
    Crop,
    Effect,
    Merge,
    Profile,
    Run,
    Play,
    Pause,
    Stop,
    Snapshot,
    OpenFolder,
    Folder,
    SoundOn,
    SoundOff,
    File,
    Group,
    Detail,
};

QColor Accent();
QColor Window();
QColor Panel();
QColor Text();

// A picture-button strip of four frames (normal, hover, pressed, disabled), each frameSize.
// With a caption the glyph sits left of the text.
QImage
ButtonStrip(Glyph glyph, QSize frameSize, const QString &caption = {}, bool accentFilled = false);
// A glyph alone on a transparent square.
QImage GlyphImage(Glyph glyph, int size, const QColor &color);
QIcon GlyphIcon(Glyph glyph, int size = 16);

// The two picture lists of the task list: normal images (0 file task, 1 merged group) and
// state images (0 member file, 1 effect, 2 unused, 3 clip, 4 crop, 5 detail line).
QList<QIcon> NormalImages();
QList<QIcon> StateImages();

// The splash picture and the program icon.
QImage Logo(QSize size);
QIcon AppIcon();
QImage AppIconImage(int size); // the program icon alone, size x size pixels

QString StyleSheet();

// The program-wide look: the Fusion style with the dark palette, so that dialogs and message
// boxes match the main window.
void ApplyTheme();

} // namespace skin
