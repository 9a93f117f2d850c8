/*
 * Holds the twelve effects as one table linking each one's caption, control object names, slider
 * range, task-record field and node label, and builds the rest on that table. Name lookup, node
 * lines and command-line parsing read and write record fields through the table's member pointers.
 * ValuesOf, SetValues and CopyEffectFields move the same twelve values between a task record and
 * the renderer's value set. FitPicture, RegionOfBand and CoversWholeFrame map the effect dialog's
 * band to a region in source pixels.
 */
#include "effectrules.h"

#include <algorithm>
#include <cmath>

namespace effectrules {

const std::array<Effect, 12> &Effects()
{
    // A function-local static is built once on first call, so the pointers FindEffect returns stay
    // valid for the rest of the program.
    static const std::array<Effect, 12> table = { {
        { "Brightness", "bsSkinSlider1", "Edit1", "bsSkinButton1", -255, 255, &TTree::Brightness,
          "Brightness = " },
        { "Contrast", "bsSkinSlider3", "Edit3", "bsSkinButton3", -255, 255, &TTree::Contrast,
          "Contrast = " },
        { "Saturation", "bsSkinSlider4", "Edit4", "bsSkinButton4", -255, 255, &TTree::Saturation,
          "Saturation = " },
        { "Mosaic", "bsSkinSlider2", "Edit2", "bsSkinButton2", 0, 30, &TTree::Mosaic,
          "Mosaic = " },
        { "Blur", "bsSkinSlider5", "Edit5", "bsSkinButton5", 0, 10, &TTree::Blur, "Blur = " },
        { "Sharpen", "bsSkinSlider6", "edit6", "bsSkinButton7", 0, 10, &TTree::Sharpen,
          "Sharpen = " },
        { "Emboss", "bsSkinSlider7", "edit7", "bsSkinButton8", 0, 10, &TTree::Emboss,
          "Emboss = " },
        { "Noise", "bsSkinSlider8", "edit8", "bsSkinButton9", 0, 255, &TTree::Noise, "Noise = " },
        { "Old Film", "bsSkinSlider9", "edit9", "bsSkinButton10", 0, 30, &TTree::OldFilm,
          "Old Film = " },
        { "Red", "bsSkinSlider10", "edit10", "bsSkinButton11", -255, 255, &TTree::Red, "Red = " },
        { "Green", "bsSkinSlider11", "edit11", "bsSkinButton12", -255, 255, &TTree::Green,
          "Green = " },
        { "Blue", "bsSkinSlider12", "edit12", "bsSkinButton13", -255, 255, &TTree::Blue,
          "Blue = " },
    } };
    return table;
}

namespace {

// Example: "Old-Film", "old_film" and " OLD FILM " all fold to "oldfilm".
QString Folded(const QString &name)
{
    QString out;
    for (QChar c : name)
        if (!c.isSpace() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            out += c.toLower();
    return out;
}

} // namespace

const Effect *FindEffect(const QString &name)
{
    const QString key = Folded(name);
    for (const Effect &e : Effects())
        if (!key.isEmpty() && Folded(QLatin1String(e.caption)) == key)
            return &e;
    return nullptr;
}

effects::EffectValues ValuesOf(const TTree &t)
{
    effects::EffectValues v;
    v.Brightness = t.Brightness;
    v.Mosaic = t.Mosaic;
    v.Contrast = t.Contrast;
    v.Saturation = t.Saturation;
    v.Blur = t.Blur;
    v.Sharpen = t.Sharpen;
    v.Emboss = t.Emboss;
    v.Noise = t.Noise;
    v.OldFilm = t.OldFilm;
    v.Red = t.Red;
    v.Green = t.Green;
    v.Blue = t.Blue;
    return v;
}

void SetValues(TTree &t, const effects::EffectValues &v)
{
    t.Brightness = v.Brightness;
    t.Mosaic = v.Mosaic;
    t.Contrast = v.Contrast;
    t.Saturation = v.Saturation;
    t.Blur = v.Blur;
    t.Sharpen = v.Sharpen;
    t.Emboss = v.Emboss;
    t.Noise = v.Noise;
    t.OldFilm = v.OldFilm;
    t.Red = v.Red;
    t.Green = v.Green;
    t.Blue = v.Blue;
}

void CopyEffectFields(const TTree &from, TTree &to)
{
    to.EffectOn = from.EffectOn;
    to.EffectWholeFrame = from.EffectWholeFrame;
    to.EffectScaleX = from.EffectScaleX;
    to.EffectScaleY = from.EffectScaleY;
    to.EffectLeft = from.EffectLeft;
    to.EffectTop = from.EffectTop;
    to.EffectRight = from.EffectRight;
    to.EffectBottom = from.EffectBottom;
    to.EffectBandLeft = from.EffectBandLeft;
    to.EffectBandTop = from.EffectBandTop;
    to.EffectBandRight = from.EffectBandRight;
    to.EffectBandBottom = from.EffectBandBottom;
    SetValues(to, ValuesOf(from));
}

QStringList NodeLines(const TTree &t)
{
    QStringList lines;
    for (const Effect &e : Effects())
        if (const qint32 value = t.*(e.field))
            lines << QLatin1String(e.nodeLabel) + QString::number(value);
    return lines;
}

bool ApplyFrameEffects(trelvane::Bitmap &frame, const TTree &t, effects::FrameEffects &fx)
{
    // The region is passed as stored. With EffectWholeFrame set, the renderer replaces it with the
    // whole frame.
    return fx.ApplyFrameEffects(frame,
                         ValuesOf(t),
                         t.EffectWholeFrame,
                         effects::Rect { t.EffectLeft, t.EffectTop, t.EffectRight, t.EffectBottom });
}

bool ParseEffectList(const QString &text, effects::EffectValues &values, QString *error)
{
    // A scratch record receives the parsed values through the table's member pointers. values is
    // written only after every item has passed.
    TTree t;
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        const int eq = item.indexOf(QLatin1Char('='));
        // A position of -1 means there is no '=', and 0 means the name is empty, as in "=5". Empty
        // text splits into one empty item and fails here.
        if (eq <= 0) {
            *error = QStringLiteral("\"%1\" is not NAME=VALUE").arg(item);
            return false;
        }
        const QString name = item.left(eq).trimmed();
        const Effect *e = FindEffect(name);
        if (!e) {
            QStringList names;
            for (const Effect &known : Effects())
                names << QLatin1String(known.caption);
            *error = QStringLiteral("no effect named \"%1\" (the effects: %2)")
                         .arg(name, names.join(QLatin1String(", ")));
            return false;
        }
        bool ok = false;
        const int value = item.mid(eq + 1).trimmed().toInt(&ok);
        if (!ok || value < e->minimum || value > e->maximum) {
            *error = QStringLiteral("%1 takes a whole number from %2 to %3, not \"%4\"")
                         .arg(QLatin1String(e->caption))
                         .arg(e->minimum)
                         .arg(e->maximum)
                         .arg(item.mid(eq + 1).trimmed());
            return false;
        }
        // When a name appears twice, the later value wins.
        t.*(e->field) = value;
    }
    values = ValuesOf(t);
    return true;
}

bool ParseRegion(const QString &text, effects::Rect &region, QString *error)
{
    const QStringList parts = text.split(QLatin1Char(','));
    int v[4] = {};
    // Parsing stops at the first part that is not a number or lies outside 0..2^20.
    bool ok = parts.size() == 4;
    for (int i = 0; ok && i < 4; ++i) {
        v[i] = parts[i].trimmed().toInt(&ok);
        ok = ok && v[i] >= 0 && v[i] <= (1 << 20);
    }
    // Example: "10, 20, 110, 220" is accepted, while "10,20,10,220" fails because LEFT equals
    // RIGHT.
    if (!ok || v[0] >= v[2] || v[1] >= v[3]) {
        *error = QStringLiteral("expected LEFT,TOP,RIGHT,BOTTOM in source pixels with LEFT < "
                                "RIGHT and TOP < BOTTOM");
        return false;
    }
    region = effects::Rect { v[0], v[1], v[2], v[3] };
    return true;
}

bool SetTaskEffects(TTree &t, const effects::EffectValues &values, const effects::Rect *region,
                    QString *error)
{
    if (!t.HasVideo) {
        *error = QStringLiteral("the file has no video stream for the effects");
        return false;
    }
    // With no region, the whole source picture is used.
    effects::Rect r { 0, 0, t.SourceWidth, t.SourceHeight };
    if (region) {
        // Only the right and bottom edges are checked against the picture.
        if (region->right > t.SourceWidth || region->bottom > t.SourceHeight) {
            *error = QStringLiteral("the effect region %1,%2,%3,%4 does not fit the %5x%6 picture")
                         .arg(region->left)
                         .arg(region->top)
                         .arg(region->right)
                         .arg(region->bottom)
                         .arg(t.SourceWidth)
                         .arg(t.SourceHeight);
            return false;
        }
        r = *region;
    }
    t.EffectOn = true;
    // A given region that covers the whole picture also sets the whole-frame flag. The band and
    // scale fields are left as they were.
    t.EffectWholeFrame = CoversWholeFrame(r, t.SourceWidth, t.SourceHeight);
    t.EffectLeft = r.left;
    t.EffectTop = r.top;
    t.EffectRight = r.right;
    t.EffectBottom = r.bottom;
    SetValues(t, values);
    return true;
}

QRect FitPicture(int boxW, int boxH, int w, int h)
{
    // With a non-positive size, the whole box is returned rather than an empty rectangle.
    if (boxW <= 0 || boxH <= 0 || w <= 0 || h <= 0)
        return QRect(0, 0, std::max(boxW, 0), std::max(boxH, 0));
    const double scale = std::min(double(boxW) / w, double(boxH) / h);
    // std::lrint rounds in the current rounding mode. Example: a 1280x720 picture in a 400x300 box
    // has scale 0.3125, which gives QRect(0, 37, 400, 225).
    const int pw = std::clamp(int(std::lrint(w * scale)), 1, boxW);
    const int ph = std::clamp(int(std::lrint(h * scale)), 1, boxH);
    return QRect((boxW - pw) / 2, (boxH - ph) / 2, pw, ph);
}

effects::Rect RegionOfBand(int l, int t, int r, int b, const QRect &pic, double sx, double sy)
{
    const int bmpL = pic.left(), bmpT = pic.top();
    // QRect::right() is left plus width minus 1, so exclusive edges are computed from left plus
    // width.
    const int bmpR = pic.left() + pic.width(), bmpB = pic.top() + pic.height();
    r = std::min(r, bmpR);
    b = std::min(b, bmpB);
    // As in the crop mapping, left and top are floored at the picture edge, while right and bottom
    // are capped at it.
    const int L = std::max(l - bmpL, 0), R = r - bmpL;
    const int T = std::max(t - bmpT, 0), B = b - bmpT;
    return effects::Rect { int(std::lrint(L * sx)),
                           int(std::lrint(T * sy)),
                           int(std::lrint(R * sx)),
                           int(std::lrint(B * sy)) };
}

bool CoversWholeFrame(const effects::Rect &region, int w, int h)
{
    // Edges at or beyond the frame's borders also count as covering it.
    return region.left <= 0 && region.top <= 0 && region.right >= w && region.bottom >= h;
}

} // namespace effectrules
