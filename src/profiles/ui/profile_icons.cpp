/*
 * Draws profile and category pictures with QPainter. ProfileIconPixmap strips an "ICON" prefix and
 * then draws one of three pictures: a coloured badge for a word in the badge table, a phone for a
 * word starting with one of the series characters, or otherwise a grey badge. It caches the result
 * by name. CategoryPixmap draws an uncached 16 by 16 symbol for a category number.
 */
#include "profile_icons.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Every profile icon is 34 by 26 pixels; the badge frame, sprocket holes, phone bodies and turned
// model name are all laid out in these coordinates.
constexpr int kIconW = 34;
constexpr int kIconH = 26;

// One table row: word is compared, ignoring case, with the icon name after its prefix; label is
// the text drawn on the badge; audio picks the note instead of the film strip.
struct Badge
{
    const char *word;
    const char *label;
    QRgb colour;
    bool audio;
};

// Container and audio format words, with the badge's label and colour.
const Badge kBadges[] = {
    { "MP4", "MP4", 0xff2f7bd0, false },    { "H264", "H.264", 0xff1f5fa8, false },
    { "AVI", "AVI", 0xff7a4fc4, false },    { "XVID", "XviD", 0xff8e44ad, false },
    { "DIVX", "DivX", 0xff5b3a9e, false },  { "WMV", "WMV", 0xff2c8f4e, false },
    { "ASF", "ASF", 0xff3c7f5a, false },    { "FLV", "FLV", 0xffd0452f, false },
    { "MKV", "MKV", 0xff3a6f8f, false },    { "MPG", "MPG", 0xffb0782a, false },
    { "MPEG1", "MPG1", 0xffb0782a, false }, { "MPEG2", "MPG2", 0xff9c5f1c, false },
    { "3GP", "3GP", 0xffe08a1e, false },    { "3G2", "3G2", 0xffc9731a, false },
    { "RM", "RM", 0xff4d4d9c, false },      { "RM10", "RM10", 0xff4d4d9c, false },
    { "RM20", "RM20", 0xff3a3a88, false },  { "PSP", "PSP", 0xff333333, false },
    { "PS3", "PS3", 0xff111111, false },    { "MP3", "MP3", 0xff1e9e8f, true },
    { "AAC", "AAC", 0xff168a60, true },     { "WMA", "WMA", 0xff2c8f4e, true },
    { "AC3", "AC3", 0xff6b6b6b, true },     { "FLAC", "FLAC", 0xffa0522d, true },
    { "MP2", "MP2", 0xff2a7f9e, true },     { "WAV", "WAV", 0xff557a2a, true },
    { "M4A", "M4A", 0xff168a60, true },     { "OGG", "OGG", 0xff7a8a1e, true },
    { "ANDROID", "Andr", 0xff3d9b35, false }, { "IPHONE", "iOS", 0xff555b66, false },
    { "HEVC", "HEVC", 0xff1b4f8c, false },  { "WEBM", "WebM", 0xff2b6f7a, false },
    { "AV1", "AV1", 0xff6a2c91, false },    { "MSG", "Chat", 0xff2aa6d8, false },
    { "OPUS", "Opus", 0xff3f6fb0, true },   { "ALAC", "ALAC", 0xff8a8f98, true },
};

// Linear search in table order, so the first match wins; null when no word matches, which sends
// ProfileIconPixmap on to the phone or grey fallback.
const Badge *FindBadge(const QString &word)
{
    for (const Badge &b : kBadges)
        if (word.compare(QLatin1String(b.word), Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

QPixmap Blank(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

// A rounded badge with a film strip (video) or a note (audio) and the label.
QPixmap DrawBadge(const QString &label, QColor colour, bool audio)
{
    QPixmap pm = Blank(kIconW, kIconH);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, kIconH);
    g.setColorAt(0, colour.lighter(135));
    g.setColorAt(1, colour.darker(115));
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(g);
    // The half-pixel offsets put the one-pixel outline on pixel centres; the frame is 31 by 19
    // pixels with 3.5 pixels clear above and below it.
    p.drawRoundedRect(QRectF(1.5, 3.5, kIconW - 3, kIconH - 7), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    if (audio) {
        // A quaver in the upper left corner.
        p.drawEllipse(QRectF(4, 9, 4, 3));
        p.drawRect(QRectF(7, 4.5, 1, 6));
    } else {
        // Sprocket holes along the top and bottom edges.
        for (int x = 5; x < kIconW - 4; x += 5) {
            p.drawRect(QRectF(x, 5, 2, 1.5));
            p.drawRect(QRectF(x, kIconH - 6.5, 2, 1.5));
        }
    }
    QFont f(QStringLiteral("Tahoma"));
    // Labels longer than four characters get the smaller size: "H.264" has five and is drawn at 7
    // pixels, "MP4" at 9.
    f.setPixelSize(label.size() > 4 ? 7 : 9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // An audio badge starts its text at x 6, past the note drawn from x 4 to 8, and is 28 wide; a
    // video badge uses 1 and 32.
    p.drawText(
        QRectF(audio ? 6 : 1, 3, kIconW - (audio ? 6 : 2), kIconH - 6), Qt::AlignCenter, label);
    return pm;
}

// Series from a model word: "N95" -> 'N', "5800" -> '5', "3110C" -> '3'.
QChar SeriesOf(const QString &model)
{
    return model.isEmpty() ? QChar('?') : model.at(0).toUpper();
}

// A phone seen from the front; the body follows the series: sliders and candy bars with
// keypads, wide messaging phones with a keyboard, touch phones with a tall screen.
QPixmap DrawPhone(const QString &model)
{
    QPixmap pm = Blank(kIconW, kIconH);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QChar series = SeriesOf(model);
    QColor body(70, 74, 82);
    // Defaults kept by 'N', '6' and any series without its own case: a 12 by 24 body with a keypad
    // under an 8 pixel high screen; the switch overrides colour, shape and keys per series.
    QRectF bodyRect(11, 1, 12, 24);
    QRectF screen(12.5, 3, 9, 8);
    enum Keys { Keypad, Keyboard, None } keys = Keypad;
    switch (series.unicode()) {
    case 'N':
        body = QColor(40, 44, 52);
        break;
    case 'E':
        body = QColor(90, 98, 110);
        bodyRect = QRectF(7, 3, 20, 21);
        screen = QRectF(9, 5, 16, 9);
        keys = Keyboard;
        break;
    case 'X':
        body = QColor(30, 30, 34);
        bodyRect = QRectF(10, 1, 14, 24);
        screen = QRectF(11.5, 3, 11, 18);
        keys = None;
        break;
    case 'C':
        body = QColor(120, 124, 130);
        bodyRect = QRectF(10, 1, 14, 24);
        screen = QRectF(11.5, 3, 11, 17);
        keys = None;
        break;
    case '7':
        body = QColor(150, 40, 80);
        bodyRect = QRectF(12, 1, 10, 24);
        screen = QRectF(13.2, 3, 7.6, 7);
        break;
    case '6':
        body = QColor(60, 70, 100);
        break;
    case '5':
        body = QColor(180, 40, 40);
        bodyRect = QRectF(10, 1, 14, 24);
        screen = QRectF(11.5, 3, 11, 17);
        keys = None;
        break;
    case '3':
        body = QColor(40, 90, 150);
        bodyRect = QRectF(11, 2, 12, 23);
        screen = QRectF(12.5, 4, 9, 7);
        break;
    default:
        break;
    }
    QLinearGradient g(bodyRect.topLeft(), bodyRect.topRight());
    g.setColorAt(0, body.lighter(140));
    g.setColorAt(1, body.darker(120));
    p.setPen(QPen(body.darker(160), 0.8));
    p.setBrush(g);
    p.drawRoundedRect(bodyRect, 2.5, 2.5);
    QLinearGradient sg(screen.topLeft(), screen.bottomRight());
    sg.setColorAt(0, QColor(150, 200, 255));
    sg.setColorAt(1, QColor(40, 90, 170));
    p.setPen(Qt::NoPen);
    p.setBrush(sg);
    p.drawRect(screen);
    p.setBrush(QColor(220, 222, 226));
    if (keys == Keypad) {
        // Three keys per row across the body less 2 pixels each side; on the default body kw is
        // 8/3, about 2.67, and the four rows start at y 13.5, 16.3, 19.1 and 21.9, the last ending
        // at 23.7, inside the body's bottom at 25.
        const qreal kw = (bodyRect.width() - 4) / 3;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                p.drawRect(QRectF(
                    bodyRect.left() + 2 + c * kw, screen.bottom() + 2.5 + r * 2.8, kw - 0.8, 1.8));
    } else if (keys == Keyboard) {
        // Seven columns 2.5 apart: on the 'E' body (left edge 7) keys run from x 8.5 to 25.3 and
        // three rows from y 15.5 to 22.1, inside its right edge 27 and bottom 24.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 7; ++c)
                p.drawRect(QRectF(
                    bodyRect.left() + 1.5 + c * 2.5, screen.bottom() + 1.5 + r * 2.5, 1.8, 1.6));
    } else {
        // Touch bodies get only one small button, centred, 3 pixels above the bottom edge.
        p.drawRoundedRect(
            QRectF(bodyRect.center().x() - 2, bodyRect.bottom() - 3, 4, 1.6), 0.8, 0.8);
    }
    // The model name beside the phone, small, on the left.
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(6);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(40, 61, 81));
    p.save();
    // After moving to (8, 25) and turning by -90 degrees the local x axis points up, so the 24 by
    // 8 text rectangle becomes the strip x 0 to 8 and the name reads upwards; restore undoes the
    // turn.
    p.translate(8, kIconH - 1);
    p.rotate(-90);
    p.drawText(QRectF(0, -8, kIconH - 2, 8), Qt::AlignLeft | Qt::AlignVCenter, model.left(6));
    p.restore();
    return pm;
}

} // namespace

QPixmap ProfileIconPixmap(const QString &iconName)
{
    // Keyed by the full name as given, so "ICONMP4" and "MP4" are drawn and stored separately;
    // each name is drawn once and served from here afterwards.
    static QHash<QString, QPixmap> cache;
    auto it = cache.constFind(iconName);
    if (it != cache.constEnd())
        return *it;
    QString word = iconName;
    if (word.startsWith(QLatin1String("ICON"), Qt::CaseInsensitive))
        word = word.mid(4);
    QPixmap pm;
    // The badge table is tried before the phone letters, so "3GP" or "XVID" gets its badge even
    // though it starts with a series character, while "N95" matches no badge and becomes a phone.
    if (const Badge *b = FindBadge(word))
        pm = DrawBadge(QLatin1String(b->label), QColor::fromRgb(b->colour), b->audio);
    else if (!word.isEmpty() && QStringLiteral("NEXC7653").contains(word.at(0).toUpper()))
        pm = DrawPhone(word);
    else
        pm = DrawBadge(word.left(4), QColor(110, 110, 120), false);
    cache.insert(iconName, pm);
    return pm;
}

QPixmap CategoryPixmap(int category)
{
    QPixmap pm = Blank(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Indexed by category, so 1 gives 'N' and 8 gives '3'; index 0 is never read, as only 1 to 8
    // take the phone branch.
    static const char seriesLetters[] = "?NEXC7653";
    if (category >= 1 && category <= 8) {
        // A small phone with the series letter.
        p.setPen(QPen(QColor(30, 50, 80), 0.8));
        p.setBrush(QColor(60, 110, 180));
        p.drawRoundedRect(QRectF(3.5, 0.5, 9, 15), 2, 2);
        p.setBrush(QColor(200, 225, 255));
        p.drawRect(QRectF(5, 2.5, 6, 5));
        QFont f(QStringLiteral("Tahoma"));
        f.setPixelSize(7);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(3.5, 8, 9, 7), Qt::AlignCenter, QString(QChar(seriesLetters[category])));
        return pm;
    }
    // Categories 0, 9, 10 and 11 get their own symbols; any other number returns the transparent
    // blank.
    switch (category) {
    case 0: { // a clock
        p.setPen(QPen(QColor(40, 118, 212), 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 8), QPointF(8, 4));
        p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
        break;
    }
    case 9: { // a film frame
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 50, 60));
        p.drawRect(QRectF(1, 3, 14, 10));
        p.setBrush(Qt::white);
        for (int x = 2; x < 15; x += 3) {
            p.drawRect(QRectF(x, 4, 1.5, 1.2));
            p.drawRect(QRectF(x, 10.8, 1.5, 1.2));
        }
        p.setBrush(QColor(120, 180, 240));
        p.drawRect(QRectF(3, 6, 10, 4));
        break;
    }
    case 10: { // a note
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 140, 120));
        p.drawEllipse(QRectF(2, 10, 5, 4));
        p.drawEllipse(QRectF(9, 8, 5, 4));
        p.drawRect(QRectF(6, 2, 1.5, 10));
        p.drawRect(QRectF(13, 1, 1.5, 9));
        p.drawPolygon(
            QPolygonF({ QPointF(6, 2), QPointF(14.5, 1), QPointF(14.5, 3.5), QPointF(6, 4.5) }));
        break;
    }
    case 11: { // a person
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 120, 40));
        p.drawEllipse(QRectF(5, 1, 6, 6));
        p.drawRoundedRect(QRectF(2.5, 8, 11, 7), 3, 3);
        break;
    }
    default:
        break;
    }
    return pm;
}
