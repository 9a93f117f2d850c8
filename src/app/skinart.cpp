/*
 * Draws the program's look in code: line icons on a 24-unit grid, four-frame button strips, the
 * logo and the application icon, plus a Fusion-based style with its own check boxes, radio buttons
 * and focus ring, a dark palette and a style sheet. DrawGlyph paints each Glyph inside a 24×24
 * box, and DrawGlyphAt maps that box onto any rectangle, so GlyphImage, GlyphIcon, ButtonStrip,
 * Logo and AppIconImage share the same shapes at every size. ApplyTheme installs SkinStyle, the
 * single FocusRing and the accessibility hooks, then the palette and window icon; StyleSheet
 * supplies the rules for named widgets. FocusRing follows QApplication's focus changes with one
 * QFocusFrame.
 */
#include "skinart.h"

#include "widgets/ui/accessibility.h"

#include <cmath>
#include <QAbstractButton>
#include <QApplication>
#include <QFocusFrame>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace skin {

// The colour of highlights, selections, checked boxes, the focus-free parts of the logo mark and
// the application icon's background.
QColor Accent()
{
    return QColor(0x2f, 0xb5, 0xa3);
}
QColor Window()
{
    return QColor(0x1c, 0x22, 0x2b);
}
QColor Panel()
{
    return QColor(0x25, 0x2d, 0x38);
}
QColor Text()
{
    return QColor(0xdc, 0xe3, 0xea);
}

namespace {

// Used only by GlyphIcon, for the group and effect icons.
QColor Amber()
{
    return QColor(0xf2, 0xb1, 0x4b);
}

// Draws a glyph into the unit box (0,0)-(24,24) already mapped onto the target rectangle.
void DrawGlyph(QPainter &p, Glyph g, const QColor &c)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Width 2.2 is in grid units and scales with the target: at 16 px it is about 1.5 px wide (2.2
    // × 16 / 24), at 48 px 4.4 px.
    QPen pen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Filled shapes drop the outline; save and restore bring back the stroke pen for lines drawn
    // after the fill, such as the sound waves after the speaker body.
    auto fill = [&](const QPainterPath &path) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(path);
        p.restore();
    };
    switch (g) {
    case Glyph::Add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::AddFolder:
    case Glyph::Folder:
    // The three folder glyphs share one outline; AddFolder adds a plus inside it and OpenFolder a
    // right-pointing arrow.
    case Glyph::OpenFolder: {
        QPainterPath f;
        f.moveTo(3, 7);
        f.lineTo(9, 7);
        f.lineTo(11, 9);
        f.lineTo(21, 9);
        f.lineTo(21, 19);
        f.lineTo(3, 19);
        f.closeSubpath();
        p.drawPath(f);
        if (g == Glyph::AddFolder) {
            p.drawLine(QPointF(12, 11.5), QPointF(12, 17));
            p.drawLine(QPointF(9.2, 14.2), QPointF(14.8, 14.2));
        } else if (g == Glyph::OpenFolder) {
            p.drawLine(QPointF(9, 14), QPointF(15, 14));
            p.drawLine(QPointF(13, 12), QPointF(15, 14));
            p.drawLine(QPointF(13, 16), QPointF(15, 14));
        }
        break;
    }
    case Glyph::Remove:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::Clip:
        p.drawEllipse(QPointF(7, 17), 3, 3);
        p.drawEllipse(QPointF(17, 17), 3, 3);
        p.drawLine(QPointF(9, 15), QPointF(17, 4));
        p.drawLine(QPointF(15, 15), QPointF(7, 4));
        break;
    case Glyph::Crop:
        p.drawLine(QPointF(7, 3), QPointF(7, 17));
        p.drawLine(QPointF(7, 17), QPointF(21, 17));
        p.drawLine(QPointF(3, 7), QPointF(17, 7));
        p.drawLine(QPointF(17, 7), QPointF(17, 21));
        break;
    case Glyph::Effect: {
        QPainterPath star;
        // Eight corners alternate between radius 8.5 and 3.2, 45 degrees apart, starting straight
        // up at (12, 3.5), which gives a four-pointed star.
        for (int i = 0; i < 8; ++i) {
            const double r = (i % 2) ? 3.2 : 8.5;
            const double a = i * 3.14159265 / 4;
            const QPointF pt(12 + r * std::sin(a), 12 - r * std::cos(a));
            if (i == 0)
                star.moveTo(pt);
            else
                star.lineTo(pt);
        }
        star.closeSubpath();
        fill(star);
        break;
    }
    case Glyph::Merge:
        p.drawLine(QPointF(4, 6), QPointF(11, 12));
        p.drawLine(QPointF(4, 18), QPointF(11, 12));
        p.drawLine(QPointF(11, 12), QPointF(20, 12));
        p.drawLine(QPointF(16, 8), QPointF(20, 12));
        p.drawLine(QPointF(16, 16), QPointF(20, 12));
        break;
    case Glyph::Profile:
        p.drawRoundedRect(QRectF(7, 3, 10, 18), 2, 2);
        p.drawLine(QPointF(10.5, 18), QPointF(13.5, 18));
        break;
    case Glyph::Run: {
        QPainterPath a;
        a.moveTo(5, 9);
        a.lineTo(13, 9);
        a.lineTo(13, 4);
        a.lineTo(21, 12);
        a.lineTo(13, 20);
        a.lineTo(13, 15);
        a.lineTo(5, 15);
        a.closeSubpath();
        fill(a);
        break;
    }
    case Glyph::Play: {
        QPainterPath t;
        t.moveTo(7, 4.5);
        t.lineTo(19.5, 12);
        t.lineTo(7, 19.5);
        t.closeSubpath();
        fill(t);
        break;
    }
    case Glyph::Pause: {
        QPainterPath b;
        b.addRoundedRect(QRectF(6, 5, 4.2, 14), 1, 1);
        b.addRoundedRect(QRectF(13.8, 5, 4.2, 14), 1, 1);
        fill(b);
        break;
    }
    case Glyph::Stop: {
        QPainterPath s;
        s.addRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
        fill(s);
        break;
    }
    case Glyph::Snapshot:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        p.drawLine(QPointF(8, 7), QPointF(10, 4.5));
        p.drawLine(QPointF(10, 4.5), QPointF(14, 4.5));
        p.drawLine(QPointF(14, 4.5), QPointF(16, 7));
        p.drawEllipse(QPointF(12, 13.5), 3.6, 3.6);
        break;
    case Glyph::SoundOn:
    case Glyph::SoundOff: {
        QPainterPath s;
        s.moveTo(3, 9);
        s.lineTo(7, 9);
        s.lineTo(12, 4.5);
        s.lineTo(12, 19.5);
        s.lineTo(7, 15);
        s.lineTo(3, 15);
        s.closeSubpath();
        fill(s);
        if (g == Glyph::SoundOn) {
            // Arc angles are in sixteenths of a degree: each arc starts at -60 degrees and sweeps
            // 120, a right-facing curve centred on the speaker's axis.
            p.drawArc(QRectF(10, 8, 8, 8), -60 * 16, 120 * 16);
            p.drawArc(QRectF(9, 4.5, 13, 15), -60 * 16, 120 * 16);
        } else {
            p.drawLine(QPointF(15, 9), QPointF(21, 15));
            p.drawLine(QPointF(21, 9), QPointF(15, 15));
        }
        break;
    }
    case Glyph::File: {
        QPainterPath f;
        f.moveTo(5, 3);
        f.lineTo(15, 3);
        f.lineTo(19, 7);
        f.lineTo(19, 21);
        f.lineTo(5, 21);
        f.closeSubpath();
        p.drawPath(f);
        QPainterPath t;
        t.moveTo(10, 9.5);
        t.lineTo(15.5, 13);
        t.lineTo(10, 16.5);
        t.closeSubpath();
        fill(t);
        break;
    }
    case Glyph::Group:
        p.drawRoundedRect(QRectF(3, 3, 12, 12), 2, 2);
        p.drawRoundedRect(QRectF(9, 9, 12, 12), 2, 2);
        break;
    case Glyph::Detail:
        p.drawLine(QPointF(6, 8), QPointF(18, 8));
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        p.drawLine(QPointF(6, 16), QPointF(14, 16));
        break;
    }
}

void DrawGlyphAt(QPainter &p, Glyph g, const QRectF &r, const QColor &c)
{
    // Translate then scale so the 24-unit grid fills r: a 48×48 rectangle scales by 2, and a
    // non-square one stretches the glyph; save and restore keep the transform from reaching the
    // caller's later drawing.
    p.save();
    p.translate(r.topLeft());
    p.scale(r.width() / 24.0, r.height() / 24.0);
    DrawGlyph(p, g, c);
    p.restore();
}

} // namespace

QImage GlyphImage(Glyph glyph, int size, const QColor &color)
{
    // Transparent premultiplied ARGB, so only the glyph's own pixels are opaque.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    DrawGlyphAt(p, glyph, QRectF(0, 0, size, size), color);
    return img;
}

QIcon GlyphIcon(Glyph glyph, int size)
{
    // Glyphs take the text colour unless listed below.
    QColor c = Text();
    switch (glyph) {
    case Glyph::File:
        c = Accent();
        break;
    case Glyph::Group:
    case Glyph::Effect:
        c = Amber();
        break;
    case Glyph::Clip:
    case Glyph::Crop:
        c = QColor(0x8f, 0xb8, 0xff);
        break;
    default:
        break;
    }
    QIcon icon;
    // Two pixmaps, at the size and at twice the size, let QIcon pick the sharper one on dense
    // screens.
    icon.addPixmap(QPixmap::fromImage(GlyphImage(glyph, size, c)));
    icon.addPixmap(QPixmap::fromImage(GlyphImage(glyph, size * 2, c)));
    return icon;
}

QImage ButtonStrip(Glyph glyph, QSize frame, const QString &caption, bool accentFilled)
{
    // Four frames side by side, each frame.width() wide; RGB32 has no alpha, so the panel colour
    // fills the corners outside each rounded frame.
    QImage strip(frame.width() * 4, frame.height(), QImage::Format_RGB32);
    strip.fill(Panel());
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    struct Look
    {
        QColor top, bottom, border, ink;
    };
    const QColor acc = Accent();
    // The four looks, one per frame from left to right; the last is the same whether or not
    // accentFilled is set.
    const Look looks[4] = {
        accentFilled
            ? Look { acc.lighter(108), acc.darker(118), acc.darker(140), QColor(0x10, 0x1a, 0x1e) }
            : Look { QColor(0x2f, 0x39, 0x46),
                     QColor(0x27, 0x30, 0x3b),
                     QColor(0x3a, 0x45, 0x53),
                     Text() },
        accentFilled
            ? Look { acc.lighter(130),
                     acc.lighter(105),
                     acc.lighter(140),
                     QColor(0x0a, 0x12, 0x16) }
            : Look { QColor(0x38, 0x45, 0x55), QColor(0x30, 0x3b, 0x48), acc, acc.lighter(125) },
        accentFilled
            ? Look { acc.darker(135), acc.darker(115), acc.darker(160), QColor(0x0a, 0x12, 0x16) }
            : Look { QColor(0x1d, 0x24, 0x2d), QColor(0x23, 0x2b, 0x35), acc.darker(120), acc },
        Look { QColor(0x27, 0x2e, 0x38),
               QColor(0x25, 0x2c, 0x36),
               QColor(0x2e, 0x36, 0x41),
               QColor(0x5a, 0x65, 0x72) },
    };
    QFont font(QStringLiteral("DejaVu Sans"));
    // The font is a third of the frame height but at least 11 px: a 40 px frame gives 13 px, a 24
    // px frame 11 px.
    font.setPixelSize(qMax(11, frame.height() / 3));
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    for (int k = 0; k < 4; ++k) {
        const Look &l = looks[k];
        // Each frame is inset 1.5 px on every side: with a 100×40 frame, frame 1 becomes (101.5,
        // 1.5, 97, 37).
        const QRectF r(k * frame.width() + 1.5, 1.5, frame.width() - 3, frame.height() - 3);
        QLinearGradient grad(r.topLeft(), r.bottomLeft());
        grad.setColorAt(0, l.top);
        grad.setColorAt(1, l.bottom);
        p.setPen(QPen(l.border, 1));
        p.setBrush(grad);
        p.drawRoundedRect(r, 6, 6);
        // The glyph takes 56 % of the frame height, capped at 26: 40 px gives 22.4, 60 px gives
        // 26.
        const double gs = qMin(frame.height() * 0.56, 26.0);
        if (caption.isEmpty()) {
            DrawGlyphAt(
                p, glyph, QRectF(r.center().x() - gs / 2, r.center().y() - gs / 2, gs, gs), l.ink);
        } else {
            // Glyph, a 6 px gap and the caption are centred as one group: total = gs + 6 + textW
            // and x0 = centre − total / 2; the text rectangle gets 2 spare pixels against
            // clipping.
            const int textW = p.fontMetrics().horizontalAdvance(caption);
            const double total = gs + 6 + textW;
            const double x0 = r.center().x() - total / 2;
            DrawGlyphAt(p, glyph, QRectF(x0, r.center().y() - gs / 2, gs, gs), l.ink);
            p.setPen(l.ink);
            p.drawText(QRectF(x0 + gs + 6, r.top(), textW + 2, r.height()),
                       Qt::AlignVCenter | Qt::AlignLeft,
                       caption);
        }
    }
    return strip;
}

QList<QIcon> NormalImages()
{
    // Index 0 is the file icon and index 1 the group icon.
    return { GlyphIcon(Glyph::File), GlyphIcon(Glyph::Group) };
}

QList<QIcon> StateImages()
{
    // Six icons by index; the detail icon appears at both 2 and 5.
    return { GlyphIcon(Glyph::File), GlyphIcon(Glyph::Effect), GlyphIcon(Glyph::Detail),
             GlyphIcon(Glyph::Clip), GlyphIcon(Glyph::Crop),   GlyphIcon(Glyph::Detail) };
}

QImage Logo(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, QColor(0x22, 0x2b, 0x36));
    bg.setColorAt(1, QColor(0x14, 0x19, 0x20));
    p.setPen(QPen(Accent().darker(130), 1));
    p.setBrush(bg);
    p.drawRoundedRect(r, 14, 14);
    // The mark: a film frame turning into an arrow.
    const double s = size.height() * 0.42;
    const QRectF mark(size.width() * 0.09, (size.height() - s) / 2 - 10, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(Accent());
    p.drawRoundedRect(mark, s * 0.18, s * 0.18);
    DrawGlyphAt(p,
                Glyph::Run,
                mark.adjusted(s * 0.16, s * 0.16, -s * 0.16, -s * 0.16),
                QColor(0x12, 0x1a, 0x20));
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(int(size.height() * 0.2));
    title.setWeight(QFont::Bold);
    p.setFont(title);
    p.setPen(Text());
    const double tx = mark.right() + size.width() * 0.06;
    p.drawText(QRectF(tx, mark.top() - 6, size.width() - tx, mark.height() * 0.62),
               Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("Trelvane"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(int(size.height() * 0.066));
    p.setFont(sub);
    p.setPen(Accent().lighter(120));
    p.drawText(QRectF(tx, mark.top() + mark.height() * 0.62, size.width() - tx, mark.height()),
               Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Video & audio for every phone"));
    p.setPen(QColor(0x7d, 0x89, 0x96));
    sub.setPixelSize(int(size.height() * 0.055));
    p.setFont(sub);
    p.drawText(r.adjusted(0, 0, -16, -12),
               Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("Batch media converter"));
    return img;
}

QImage AppIconImage(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The 56-unit square with 4 units of margin and the 40-unit arrow are laid out on this grid,
    // so every size keeps the same proportions.
    p.scale(size / 64.0, size / 64.0); // drawn on a 64-pixel grid
    p.setPen(Qt::NoPen);
    p.setBrush(Accent());
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    DrawGlyphAt(p, Glyph::Run, QRectF(12, 12, 40, 40), QColor(0x12, 0x1a, 0x20));
    p.end();
    return img;
}

QIcon AppIcon()
{
    QIcon icon;
    // Several sizes so that window managers and panels pick a drawn image instead of scaling one.
    for (int size : { 16, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    return icon;
}

namespace {

// Returned for both focus frame margins, so the QFocusFrame extends 3 px beyond the control on
// every side.
constexpr int kFocusMargin = 3; // the ring lies this far around the focused control

// Fusion with the program's own check boxes (a rounded box that fills with the accent colour)
// and the program's focus ring: a bright rounded frame just around the focused control, drawn
// by the one focus frame that follows the focus through every window.
class SkinStyle : public QProxyStyle
{
public:
    SkinStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    int pixelMetric(PixelMetric metric,
                    const QStyleOption *option,
                    const QWidget *widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return kFocusMargin;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint,
                  const QStyleOption *option,
                  const QWidget *widget,
                  QStyleHintReturn *ret) const override
    {
        // The focus frame is stacked above the control, so the control's own painting does not
        // hide the ring.
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

    void drawControl(ControlElement element,
                     const QStyleOption *option,
                     QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element != CE_FocusFrame) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(FocusColor(), 2.0));
        painter->setBrush(Qt::NoBrush);
        // option->rect already includes the margins; moving 1 px inward keeps the 2 px pen inside
        // the frame's own area.
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 4, 4);
        painter->restore();
    }

    void drawPrimitive(PrimitiveElement element,
                       const QStyleOption *option,
                       QPainter *painter,
                       const QWidget *widget) const override
    {
        // Radio indicators get their own drawing; of the rest only check boxes and item-view
        // checks are drawn here, everything else by Fusion.
        if (element == PE_IndicatorRadioButton) {
            drawRadio(option, painter);
            return;
        }
        if (element != PE_IndicatorItemViewItemCheck && element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool on = option->state & State_On;
        const bool enabled = option->state & State_Enabled;
        const bool hover = option->state & State_MouseOver;
        // The largest centred square less 2 px: a 20×16 rect gives a 14 px box offset by (3, 1).
        const int side = qMin(option->rect.width(), option->rect.height()) - 2;
        const QRectF box(option->rect.x() + (option->rect.width() - side) / 2.0,
                         option->rect.y() + (option->rect.height() - side) / 2.0,
                         side,
                         side);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The border turns to the accent when checked or hovered, otherwise it stays grey.
        QColor border = on ? Accent() : (hover ? Accent() : QColor(0x56, 0x63, 0x73));
        QColor fill = on ? Accent() : QColor(0x16, 0x1b, 0x22);
        // Disabled overrides both: a muted border, and a muted fill when checked.
        if (!enabled) {
            border = QColor(0x3a, 0x45, 0x53);
            fill = on ? QColor(0x3a, 0x45, 0x53) : fill;
        }
        painter->setPen(QPen(border, 1.2));
        painter->setBrush(fill);
        painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        if (on) {
            QPen tick(QColor(0x0d, 0x14, 0x18), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(tick);
            const double s = box.width();
            QPainterPath path;
            // The tick's points are fractions of the box side, so it scales with the box.
            path.moveTo(box.left() + s * 0.24, box.top() + s * 0.52);
            path.lineTo(box.left() + s * 0.43, box.top() + s * 0.70);
            path.lineTo(box.left() + s * 0.77, box.top() + s * 0.31);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(path);
        }
        painter->restore();
    }

private:
    // A radio button in the same colours as the check boxes: a round box with a light rim on
    // the dark background, filled with the accent and a dark dot when chosen.
    static void drawRadio(const QStyleOption *option, QPainter *painter)
    {
        const bool on = option->state & State_On;
        const bool enabled = option->state & State_Enabled;
        const bool hover = option->state & State_MouseOver;
        const int side = qMin(option->rect.width(), option->rect.height()) - 2;
        const QRectF box(option->rect.x() + (option->rect.width() - side) / 2.0,
                         option->rect.y() + (option->rect.height() - side) / 2.0,
                         side,
                         side);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor border = on || hover ? Accent() : QColor(0x8a, 0x97, 0xa6);
        QColor fill = on ? Accent() : QColor(0x16, 0x1b, 0x22);
        if (!enabled) {
            border = QColor(0x4a, 0x55, 0x63);
            fill = on ? QColor(0x3a, 0x45, 0x53) : fill;
        }
        painter->setPen(QPen(border, 1.4));
        painter->setBrush(fill);
        painter->drawEllipse(box.adjusted(0.7, 0.7, -0.7, -0.7));
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0x0d, 0x14, 0x18));
            // The chosen dot is 36 % of the box width, centred.
            const double d = box.width() * 0.36;
            painter->drawEllipse(QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d));
        }
        painter->restore();
    }
};

} // namespace

QColor FocusColor()
{
    return QColor(0x7d, 0xf0, 0xe0);
}

namespace {

// Keeps one focus frame on the focused control of whichever window has the focus. Menus and
// the menu bar show their own highlighted item instead.
class FocusRing : public QObject
{
public:
    explicit FocusRing(QObject *parent)
        : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            follow(now);
        });
        follow(QApplication::focusWidget());
    }

    void follow(QWidget *now)
    {
        // Climbs while the parent hands its focus to this widget, so a spin box's inner line edit
        // gives way to the spin box; buttons stop the climb.
        QWidget *target = now;
        // The control the user sees: a widget whose focus goes to an inner part (a spin
        // box's text) is framed as a whole. A button is a control of its own, also when its
        // row hands the focus to it (a message box's default button): the ring is on it.
        while (target && !qobject_cast<QAbstractButton *>(target) && target->parentWidget()
               && target->parentWidget()->focusProxy() == target)
            target = target->parentWidget();
        // Windows, menus, the menu bar, a focus frame itself and widgets with no parent get no
        // ring, and any ring in use is detached.
        const bool framed = target && !target->isWindow() && !qobject_cast<QMenu *>(target)
            && !qobject_cast<QMenuBar *>(target) && !qobject_cast<QFocusFrame *>(target)
            && target->parentWidget();
        if (!framed) {
            if (m_frame)
                m_frame->setWidget(nullptr);
            return;
        }
        // The frame is made once in the window of the first framed control; QPointer turns m_frame
        // null if that window destroys it, and the next focus change then makes a new one.
        if (!m_frame)
            m_frame = new QFocusFrame(target->window());
        m_frame->setObjectName(QStringLiteral("FocusRing"));
        m_frame->setWidget(target);
    }

    QFocusFrame *frame() const { return m_frame; }

private:
    QPointer<QFocusFrame> m_frame; // lives in the focused control's window
};

// Null before InstallFocusRing and again after qApp deletes the ring.
QPointer<FocusRing> g_focusRing;

} // namespace

void InstallFocusRing()
{
    // Only the first call creates a ring; later calls do nothing.
    if (!g_focusRing)
        g_focusRing = new FocusRing(qApp);
}

QFocusFrame *FocusRingFrame()
{
    // Null until a ring exists and a framed control has had the focus.
    return g_focusRing ? g_focusRing->frame() : nullptr;
}

void ApplyTheme()
{
    // QApplication takes ownership of the style.
    QApplication::setStyle(new SkinStyle);
    InstallFocusRing();
    accessibility::Install();
    QPalette p;
    p.setColor(QPalette::Window, Window());
    p.setColor(QPalette::WindowText, Text());
    p.setColor(QPalette::Base, QColor(0x1a, 0x20, 0x27));
    p.setColor(QPalette::AlternateBase, QColor(0x23, 0x2b, 0x35));
    p.setColor(QPalette::ToolTipBase, Panel());
    p.setColor(QPalette::ToolTipText, Text());
    p.setColor(QPalette::Text, Text());
    p.setColor(QPalette::Button, QColor(0x2f, 0x39, 0x46));
    p.setColor(QPalette::ButtonText, Text());
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, Accent());
    p.setColor(QPalette::HighlightedText, QColor(0x0d, 0x14, 0x18));
    p.setColor(QPalette::Link, Accent());
    p.setColor(QPalette::PlaceholderText, QColor(0x6f, 0x7b, 0x88));
    // Only these three text roles get a disabled colour of their own; other disabled roles come
    // from Qt's defaults.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, QColor(0x5c, 0x66, 0x73));
    QApplication::setPalette(p);
    QApplication::setWindowIcon(AppIcon());
}

QString StyleSheet()
{
    // Most rules match object names such as Tree1 or TaskArea; the dropTarget rules read a dynamic
    // property, which Qt applies only when the widget is polished again after the property
    // changes.
    return QStringLiteral(R"(
QMainWindow#TForm1, QWidget#Central { background: #1c222b; }
QWidget { color: #dce3ea; font-size: 12px; }
QMenuBar { background: #161b22; color: #dce3ea; border-bottom: 1px solid #2b3440; }
QMenuBar::item { padding: 4px 10px; background: transparent; }
QMenuBar::item:selected { background: #2a3542; color: #ffffff; }
QMenu { background: #222a34; border: 1px solid #34404e; padding: 4px; }
QMenu::item { padding: 5px 26px 5px 22px; border-radius: 3px; }
QMenu::item:selected { background: #2fb5a3; color: #0d1418; }
QMenu::item:disabled { color: #5c6673; }
QMenu::separator { height: 1px; background: #34404e; margin: 4px 6px; }
QWidget#ButtonBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #252d38, stop:1 #1f262f);
                    border-bottom: 1px solid #2b3440; }
QFrame#TaskArea, QFrame#PreviewArea, QWidget#PanelParams, QWidget#OutputRow {
    background: #252d38; border: 1px solid #313b48; border-radius: 8px; }
QTreeView#Tree1 { background: #1f262f; alternate-background-color: #232b35; border: none;
    selection-background-color: #2c5d5a; selection-color: #ffffff; outline: 0; }
QTreeView#Tree1::item { height: 24px; }
QTreeView#Tree1::item:hover { background: #2a3440; }
QTreeView#Tree1::item:selected { background: #2c5d5a; }
QFrame#TaskArea[dropTarget="true"] { border: 2px dashed #7df0e0; }
QFrame#TaskArea[dropTarget="true"] QTreeView#Tree1,
QFrame#TaskArea[dropTarget="true"] QWidget#MAIN_LOGO { background: #1e3734; }
QLabel#BrandName { color: #dce3ea; font-size: 16px; font-weight: 700; }
QLabel#BrandTag { color: #7d8996; font-size: 11px; }
QHeaderView::section { background: #2a333f; color: #aeb9c5; border: none;
    border-right: 1px solid #1c222b; padding: 5px 6px; font-weight: 600; }
QWidget#MAIN_LOGO { background: #1f262f; }
QLabel#LogoTitle { color: #dce3ea; font-size: 18px; font-weight: 600; }
QLabel#LogoHint { color: #8a96a3; font-size: 12px; }
QLabel.SectionTitle { color: #8a96a3; font-size: 11px; font-weight: 600; letter-spacing: 1px; }
QLabel#Label7, QLabel#Label8 { color: #aeb9c5; font-family: "DejaVu Sans Mono"; font-size: 12px; }
QWidget#Panel1 { background: #000000; border: 1px solid #313b48; }
QLineEdit { background: #1a2027; border: 1px solid #34404e; border-radius: 4px; padding: 4px 6px;
    color: #dce3ea; selection-background-color: #2fb5a3; }
QLineEdit[readOnly="true"] { color: #b5c0cb; }
QPushButton { background: #2f3946; border: 1px solid #3a4553; border-radius: 5px;
    padding: 5px 14px; color: #dce3ea; }
QPushButton:hover { border-color: #2fb5a3; color: #ffffff; }
QPushButton:pressed { background: #1d242d; }
QPushButton:disabled { color: #5c6673; }
QComboBox { background: #1a2027; border: 1px solid #34404e; border-radius: 4px; padding: 3px 6px; }
QComboBox:hover { border-color: #2fb5a3; }
QComboBox QAbstractItemView { background: #222a34; selection-background-color: #2fb5a3;
    selection-color: #0d1418; }
QSlider::groove:horizontal { height: 6px; background: #1a2027; border-radius: 3px; }
QSlider::sub-page:horizontal { background: #2fb5a3; border-radius: 3px; }
QSlider::handle:horizontal { background: #dce3ea; width: 12px; margin: -4px 0; border-radius: 6px; }
QSlider::handle:horizontal:disabled { background: #4a5461; }
QSlider::sub-page:horizontal:disabled { background: #3a4553; }
QWidget#PLAY_BAR { background: rgba(47,181,163,90); border-radius: 3px; }
QWidget#ProfileBar { background: transparent; }
QLabel#profile_bar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2f3946, stop:1 #28313c);
    border: 1px solid #3a4553; border-radius: 5px; padding: 0 8px; color: #dce3ea; }
QLabel#profile_bar:hover { border-color: #2fb5a3; }
QScrollBar:vertical { background: #1f262f; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #3a4553; border-radius: 5px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar:horizontal { background: #1f262f; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: #3a4553; border-radius: 5px; min-width: 24px; }
QToolTip { background: #222a34; color: #dce3ea; border: 1px solid #2fb5a3; }
QStatusBar { background: #161b22; color: #8a96a3; }
)");
}

} // namespace skin
