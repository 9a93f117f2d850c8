/*
 * Turns command-line options into checked overrides and then writes them onto a TTree.
 * ParseOverrides tests each given option against a range or pattern and stores a normalized text
 * or number in Overrides. It also records the video-related option names in videoOptionsGiven and
 * stops at the first bad option, leaving a message in *error. ApplyOverrides runs afterwards, once
 * the tree knows its source size and duration; it checks crop and clip against them before any
 * write, so a refused call leaves the tree unchanged.
 */
#include "overrides.h"

#include "edit/croprules.h"
#include "edit/mediatime.h"
#include "profiles/panel_rules.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Parses the trimmed text as a whole number and succeeds only inside lo..hi inclusive; v is
// written even when this fails. For example, " 42 " with 1..100 gives 42.
bool ReadInt(const QString &text, qint64 lo, qint64 hi, qint64 &v)
{
    bool ok = false;
    v = text.trimmed().toLongLong(&ok);
    return ok && v >= lo && v <= hi;
}

// Same as ReadInt for decimals, so "12.2" is accepted within 0.001..100000 and fails outside it.
bool ReadDouble(const QString &text, double lo, double hi, double &v)
{
    bool ok = false;
    v = text.trimmed().toDouble(&ok);
    return ok && v >= lo && v <= hi;
}

// Needs exactly count comma-separated fields, each 0..1<<20 (1048576). "10,20,300,400" with count
// 4 passes; "10,20,300" fails before values is cleared, while a bad later field leaves values
// partly filled.
bool ReadIntList(const QString &text, int count, QVector<qint64> &values)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count)
        return false;
    values.clear();
    for (const QString &p : parts) {
        qint64 v;
        if (!ReadInt(p, 0, 1 << 20, v))
            return false;
        values << v;
    }
    return true;
}

} // namespace

// True when at least one value field holds a value or clip or crop is on; a held volume of -1
// ("keep") still counts.
bool Overrides::any() const
{
    return size || videoBitrate || audioBitrate || frameRate || sampleRate || channels || aspect
        || volume || videoEncoder || audioEncoder || clipOn || cropOn;
}

// error must point to a string whenever an option can fail, because every rejection writes through
// it.
bool ParseOverrides(const QCommandLineParser &parser, Overrides &out, QString *error)
{
    // Builds the message and returns false so each check can end with return bad(...), e.g.
    // invalid --fps "abc": expected frames per second, e.g. 25 or 29.97.
    auto bad = [&](const char *option, const QString &value, const char *expected) {
        *error = QStringLiteral("invalid --%1 \"%2\": expected %3")
                     .arg(QLatin1String(option), value, QLatin1String(expected));
        return false;
    };
    auto given = [&](const char *option) { return parser.isSet(QLatin1String(option)); };

    if (given("size")) {
        const QString v = parser.value("size");
        // Compiled once; accepts x or * between up to five digits per side, and the stored form
        // always uses '*', so "1280x720" becomes "1280*720".
        static const QRegularExpression re(QStringLiteral("^(\\d{1,5})[x*](\\d{1,5})$"));
        const auto m = re.match(v.trimmed());
        if (v.compare(QLatin1String("keep"), Qt::CaseInsensitive) == 0)
            out.size = QStringLiteral("Keep Original");
        else if (m.hasMatch() && m.captured(1).toInt() > 0 && m.captured(2).toInt() > 0
                 && m.captured(1).toInt() <= 8192 && m.captured(2).toInt() <= 8192)
            out.size = m.captured(1) + QLatin1Char('*') + m.captured(2);
        else
            return bad("size", v, "WIDTHxHEIGHT (1..8192 each) or \"keep\"");
        out.videoOptionsGiven << "--size";
    }
    if (given("vbitrate")) {
        qint64 v;
        if (!ReadInt(parser.value("vbitrate"), 1, 1000000, v))
            return bad("vbitrate", parser.value("vbitrate"), "kilobits per second, 1..1000000");
        // Stored from the parsed number, so "0128" becomes "128 kbps".
        out.videoBitrate = QString::number(v) + QStringLiteral(" kbps");
        out.videoOptionsGiven << "--vbitrate";
    }
    if (given("abitrate")) {
        double v;
        if (!ReadDouble(parser.value("abitrate"), 0.001, 100000, v))
            return bad(
                "abitrate", parser.value("abitrate"), "kilobits per second, e.g. 128 or 12.2");
        // Keeps the user's trimmed text rather than the parsed number, so "12.2" stays "12.2
        // kbps".
        out.audioBitrate = parser.value("abitrate").trimmed() + QStringLiteral(" kbps");
    }
    if (given("fps")) {
        double v;
        if (!ReadDouble(parser.value("fps"), 0.01, 1000, v))
            return bad("fps", parser.value("fps"), "frames per second, e.g. 25 or 29.97");
        out.frameRate = v;
        out.videoOptionsGiven << "--fps";
    }
    if (given("rate")) {
        qint64 v;
        if (!ReadInt(parser.value("rate"), 1000, 384000, v))
            return bad("rate", parser.value("rate"), "a sample rate in Hz, 1000..384000");
        out.sampleRate = v;
    }
    if (given("channels")) {
        qint64 v;
        if (!ReadInt(parser.value("channels"), 1, 8, v))
            return bad("channels", parser.value("channels"), "a channel count, 1..8");
        out.channels = int(v);
    }
    if (given("aspect")) {
        const QString v = parser.value("aspect").trimmed();
        // Both sides are 1..99999 with no leading zero and kept as typed, e.g. "16:9"; otherwise a
        // decimal 0.01..100 such as "1.78" is accepted, and "auto" maps to "Auto".
        static const QRegularExpression ratio(QStringLiteral("^[1-9]\\d{0,4}:[1-9]\\d{0,4}$"));
        double d;
        if (v.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
            out.aspect = QStringLiteral("Auto");
        else if (ratio.match(v).hasMatch() || ReadDouble(v, 0.01, 100, d))
            out.aspect = v;
        else
            return bad("aspect", v, "\"auto\", two numbers like 16:9, or a decimal ratio");
        out.videoOptionsGiven << "--aspect";
    }
    if (given("volume")) {
        const QString v = parser.value("volume");
        qint64 n;
        // -1 stands for keeping the source volume; numbers 0..255 are stored as they are.
        if (v.compare(QLatin1String("keep"), Qt::CaseInsensitive) == 0)
            out.volume = -1;
        else if (ReadInt(v, 0, 255, n))
            out.volume = int(n);
        else
            return bad("volume", v, "0..255 or \"keep\"");
    }
    if (given("vcodec")) {
        const QString v = parser.value("vcodec").trimmed();
        // Only empty names or names containing whitespace are refused; the name is not checked
        // against a list of encoders here.
        if (v.isEmpty() || v.contains(QRegularExpression(QStringLiteral("\\s"))))
            return bad("vcodec", v, "an encoder name or \"Default\"");
        out.videoEncoder = v;
        out.videoOptionsGiven << "--vcodec";
    }
    if (given("acodec")) {
        const QString v = parser.value("acodec").trimmed();
        if (v.isEmpty() || v.contains(QRegularExpression(QStringLiteral("\\s"))))
            return bad("acodec", v, "an encoder name or \"Default\"");
        out.audioEncoder = v;
    }
    if (given("clip")) {
        const QString v = parser.value("clip");
        const QStringList parts = v.split(QLatin1Char(','));
        // Both halves must parse and there must be exactly two; a negative ParseMediaTime result
        // counts as a failure, and END must be strictly after START.
        const qint64 start = parts.size() == 2 ? ParseMediaTime(parts[0]) : -1;
        const qint64 end = parts.size() == 2 ? ParseMediaTime(parts[1]) : -1;
        if (start < 0 || end < 0 || end <= start)
            return bad("clip", v, "START,END as h:m:s each, START before END (e.g. 0:0:5,0:0:20)");
        out.clipOn = true;
        out.clipStart = start;
        out.clipEnd = end;
    }
    if (given("crop")) {
        const QString v = parser.value("crop");
        QVector<qint64> n;
        // Only the edge order is checked here; whether the rectangle fits the picture is left to
        // ApplyOverrides, where the source size is known.
        if (!ReadIntList(v, 4, n) || n[2] <= n[0] || n[3] <= n[1])
            return bad("crop",
                       v,
                       "LEFT,TOP,RIGHT,BOTTOM edges of the kept rectangle in source pixels, "
                       "LEFT < RIGHT and TOP < BOTTOM");
        out.cropOn = true;
        out.cropLeft = int(n[0]);
        out.cropTop = int(n[1]);
        out.cropRight = int(n[2]);
        out.cropBottom = int(n[3]);
        out.videoOptionsGiven << "--crop";
    }
    return true;
}

bool ApplyOverrides(const Overrides &o, TTree &t, QString *error)
{
    if (o.cropOn) {
        if (!t.HasVideo || t.SourceWidth <= 0 || t.SourceHeight <= 0) {
            *error = QStringLiteral("--crop needs a video stream and the file has none");
            return false;
        }
        // Left and top need no upper check, since left < right <= width and top < bottom <= height
        // hold after this.
        if (o.cropRight > t.SourceWidth || o.cropBottom > t.SourceHeight) {
            *error = QStringLiteral("--crop %1,%2,%3,%4 lies outside the %5x%6 picture")
                         .arg(o.cropLeft)
                         .arg(o.cropTop)
                         .arg(o.cropRight)
                         .arg(o.cropBottom)
                         .arg(t.SourceWidth)
                         .arg(t.SourceHeight);
            return false;
        }
        // Edges are made even inward for the encoders; a crop with less than 2 x 2 pixels
        // left is refused as one outside the picture is.
        const crop::EngineCrop kept = crop::CropForEngine(
            o.cropLeft, o.cropTop, o.cropRight, o.cropBottom, t.SourceWidth, t.SourceHeight);
        // std::max keeps the reported size from showing a negative width or height.
        if (!kept.valid) {
            *error = QStringLiteral("--crop %1,%2,%3,%4 keeps %5x%6 pixels once its edges are "
                                    "made even; at least 2x2 are needed")
                         .arg(o.cropLeft)
                         .arg(o.cropTop)
                         .arg(o.cropRight)
                         .arg(o.cropBottom)
                         .arg(std::max(kept.rect.width(), 0))
                         .arg(std::max(kept.rect.height(), 0));
            return false;
        }
    }
    // A Duration of 0 or less skips this check; an end past the file's end is not refused.
    if (o.clipOn && t.Duration > 0 && o.clipStart >= t.Duration) {
        *error = QStringLiteral("--clip starts after the end of the file");
        return false;
    }

    // The same writes as the panel's change rule, one selector at a time.
    if (o.size)
        ApplyVideoSizeText(*o.size, t);
    if (o.videoBitrate)
        ApplyVideoQualityText(*o.videoBitrate, t);
    if (o.audioBitrate)
        ApplyAudioQualityText(*o.audioBitrate, t);
    if (o.videoEncoder)
        t.VideoEncoder = *o.videoEncoder;
    if (o.frameRate)
        t.Frame_Rate = *o.frameRate;
    if (o.aspect)
        t.AspectRatio = *o.aspect;
    if (o.audioEncoder)
        t.AudioEncoder = *o.audioEncoder;
    if (o.sampleRate)
        t.Sample_Rate = *o.sampleRate;
    if (o.channels)
        t.Channels = *o.channels;
    if (o.volume)
        t.Volume = *o.volume;
    // Clip or crop alone also resets the state to "Ready" and recomputes the size estimate from
    // the values written above.
    if (o.any()) {
        t.StateText = QStringLiteral("Ready");
        t.EstimateText = EstimatedSizeText(t, t.Duration);
    }

    // Clip and crop are copied exactly as given; the even-edge rectangle from CropForEngine is
    // used only for the check above and is not stored.
    if (o.clipOn) {
        t.ClipOn = true;
        t.ClipStart = o.clipStart;
        t.ClipEnd = o.clipEnd;
    }
    if (o.cropOn) {
        t.CropOn = true;
        t.CropLeft = o.cropLeft;
        t.CropTop = o.cropTop;
        t.CropRight = o.cropRight;
        t.CropBottom = o.cropBottom;
    }
    return true;
}
