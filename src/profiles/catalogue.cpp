/*
 * Reads the line-based profile catalogue into TFormat records, orders the built-in profiles by
 * category, and builds the start-up catalogue with the user profiles behind them. ParseCatalogue
 * splits the decoded text into line views. A Reader then walks them record by record through
 * ReadRecord, taking each value line in a fixed order; the first fault stops the walk with a
 * message naming the file and line. LoadProgramCatalogue loads the file and keeps the categories
 * in file order before OrderCatalogue renumbers them. It migrates User.ini only on a first load
 * and then appends the user profiles.
 */
#include "catalogue.h"

#include "profiles/catalogue_indexes.h"
#include "profiles/user_profiles.h"

#include "settings/fileaccess.h"
#include "settings/quotedlist.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace {

// The catalogue as views of its lines (text must outlive them); a line ends at CR LF, LF or CR.
// One pass and no copy per line: a catalogue of 100,000 profiles has four million lines.
QList<QStringView> SplitLines(const QString &text)
{
    QList<QStringView> lines;
    const QChar *s = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] != QLatin1Char('\n') && s[i] != QLatin1Char('\r'))
            continue;
        lines.append(QStringView(s + start, i - start));
        // CR LF counts as one ending, so "a\r\nb" gives "a" and "b" with no empty line between; a
        // lone CR or LF each ends a line, so "a\n\nb" keeps its empty middle line.
        if (s[i] == QLatin1Char('\r') && i + 1 < n && s[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // A final line end does not start another line.
    if (start < n)
        lines.append(QStringView(s + start, n - start));
    return lines;
}

// The value of a line: from after its first ">" up to the next "<"; a line without ">" is read
// from its start; without a following "<" the value is empty.
QStringView LineValue(QStringView line)
{
    const qsizetype gt = line.indexOf(QLatin1Char('>'));
    const qsizetype start = gt < 0 ? 0 : gt + 1;
    // Example: "<Name>Clip</Name>" gives "Clip"; "<VideoEnclist/>" has nothing after its ">" and
    // no "<" after that, so it gives an empty value.
    const qsizetype lt = line.indexOf(QLatin1Char('<'), start);
    if (lt < 0)
        return {};
    return line.mid(start, lt - start);
}

// Walks the lines of one file and reports faults by line number.
class Reader
{
public:
    // Holds a reference to lines, which must outlive the reader; those views in turn point into
    // the decoded text.
    Reader(const QList<QStringView> &lines, const QString &path)
        : m_lines(lines)
        , m_path(path)
    {
    }

    int pos = 1; // 0-based index of the current line; line 1 is never examined
    QString error;

    bool atEnd() const { return pos >= m_lines.size(); }
    QStringView current() const { return m_lines[pos]; }

    // The current line, moving on; false (with the error) when the file has ended.
    bool take(const char *what, QStringView &line)
    {
        if (atEnd()) {
            error
                = QStringLiteral("%1: line %2 (%3) is missing: the file ends before \"</Product>\"")
                      .arg(m_path)
                      .arg(pos + 1)
                      .arg(QLatin1String(what));
            return false;
        }
        // After a take, pos equals the 1-based number of the line just taken, which is why integer
        // passes pos to toInteger; before it, pos + 1 is the number of the line about to be taken.
        line = m_lines[pos++];
        return true;
    }
    bool skip(const char *what)
    {
        QStringView unused;
        return take(what, unused);
    }
    bool value(const char *what, QString &out)
    {
        QStringView line;
        if (!take(what, line))
            return false;
        out = LineValue(line).toString();
        return true;
    }
    bool integer(const char *what, qint64 &out)
    {
        QStringView line;
        if (!take(what, line))
            return false;
        return toInteger(LineValue(line), what, pos, out);
    }
    bool toInteger(QStringView text, const char *what, int lineNo, qint64 &out)
    {
        bool ok = false;
        // Blanks around the number are ignored, but an empty value or one carrying units fails,
        // and out is written only on success.
        const qint64 v = text.trimmed().toLongLong(&ok, 10);
        if (!ok) {
            error = QStringLiteral("%1: line %2: \"%3\" is not a valid integer value (%4)")
                        .arg(m_path)
                        .arg(lineNo)
                        .arg(text.toString(), QLatin1String(what));
            return false;
        }
        out = v;
        return true;
    }
    // A 32-bit field: a number beyond its range is as bad as one that is not a number (it
    // would otherwise wrap, 4294967616 turning into 320).
    bool fits32(qint64 v, const char *what, int lineNo)
    {
        if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
            return true;
        error = QStringLiteral("%1: line %2: \"%3\" is out of range for %4 (at most %5)")
                    .arg(m_path)
                    .arg(lineNo)
                    .arg(v)
                    .arg(QLatin1String(what))
                    .arg(std::numeric_limits<qint32>::max());
        return false;
    }
    bool int32(const char *what, qint32 &out)
    {
        qint64 v = 0;
        if (!integer(what, v) || !fits32(v, what, pos))
            return false;
        out = qint32(v);
        return true;
    }
    // An optional element: when the current line holds tag, its value is taken and the reader
    // moves on; otherwise it stays.
    bool optional(const char *tag, QString *out)
    {
        // The match is by contains: "<AudioEnclist>" does not occur in "<AudioEnclist/>", so
        // ReadRecord tries both forms and consumes whichever is present; a line with neither is
        // left for the next required read.
        if (atEnd() || !current().contains(QLatin1String(tag)))
            return false;
        if (out)
            *out = LineValue(current()).toString();
        ++pos;
        return true;
    }

private:
    const QList<QStringView> &m_lines;
    QString m_path;
};

// The five quoted values of a header line: between quotes 1-2, 3-4, 5-6, 7-8 and 9-10.
QStringList HeaderValues(QStringView line)
{
    QStringList values;
    int from = 0;
    // Always yields exactly five strings, so ReadRecord may index h[0] to h[4]; a pair whose
    // quotes are missing yields an empty string, as does every later pair, and an empty number
    // then fails toInteger.
    for (int k = 0; k < 5; ++k) {
        const int open = line.indexOf(QLatin1Char('"'), from);
        const int close = open < 0 ? -1 : line.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0) {
            values << QString();
            from = line.size();
            continue;
        }
        values << line.mid(open + 1, close - open - 1).toString();
        from = close + 1;
    }
    return values;
}

bool ReadRecord(Reader &r, TFormat &p)
{
    // headerLine is the header's 1-based line number, taken before take() moves pos, so header
    // faults point at the header rather than the line after it.
    const int headerLine = r.pos + 1;
    QStringView header;
    if (!r.take("profile header", header))
        return false;
    const QStringList h = HeaderValues(header);
    qint64 v = 0;
    if (!r.toInteger(h[0], "profile number", headerLine, v)
        || !r.fits32(v, "profile number", headerLine))
        return false;
    p.ProfileNo = qint32(v);
    p.Extension = h[1];
    p.Variant = h[2];
    p.Icon = h[3];
    if (!r.toInteger(h[4], "category", headerLine, v) || !r.fits32(v, "category", headerLine))
        return false;
    p.categoryid = qint32(v);

    // The value lines come in this fixed order; the one after Name is not read, and any missing
    // line ends the record with an error naming what was expected.
    if (!r.value("Name", p.Name) || !r.skip("line after Name")
        || !r.value("Description", p.Description) || !r.value("SizeList", p.SizeList)
        || !r.value("FrameRateList", p.FrameRateList)
        || !r.value("VideoBitrateList", p.VideoBitrateList)
        || !r.value("AudioBitrateList", p.AudioBitrateList)
        || !r.value("SampleRateList", p.SampleRateList) || !r.value("ChannelList", p.ChannelList))
        return false;

    r.optional("<AudioEnclist>", &p.AudioEnclist);
    r.optional("<AudioEnclist/>", nullptr);
    r.optional("<VideoEnclist>", &p.VideoEnclist);
    r.optional("<VideoEnclist/>", nullptr);

    if (!r.skip("line before Width") || !r.int32("Width", p.Width) || !r.skip("line before Height")
        || !r.int32("Height", p.Height) || !r.integer("VideoBitrate", p.Video_Bitrate))
        return false;
    // The file holds the frame rate in thousandths: 29970 becomes 29.97.
    qint64 thousandths = 0;
    if (!r.integer("FrameRate", thousandths))
        return false;
    p.Frame_Rate = double(thousandths) / 1000.0;
    if (!r.integer("SampleRate", p.Sample_Rate) || !r.integer("AudioBitrate", p.Audio_Bitrate)
        || !r.int32("Channels", p.Channels) || !r.int32("Interpolation", p.Interpolation)
        || !r.int32("ResizeStyle", p.ResizeStyle) || !r.int32("Zoom", p.Zoom))
        return false;

    r.optional("<AudioEncoder>", &p.AudioEncoder);
    r.optional("<AudioEncoder/>", nullptr);
    r.optional("<VideoEncoder>", &p.VideoEncoder);
    r.optional("<VideoEncoder/>", nullptr);
    // Norm and Formate are optional but must be in-range integers when present; their line numbers
    // are taken before optional() advances.
    const int normLine = r.pos + 1;
    QString text;
    if (r.optional("<Norm>", &text)) {
        if (!r.toInteger(text, "Norm", normLine, v) || !r.fits32(v, "Norm", normLine))
            return false;
        p.Norm = qint32(v);
    }
    const int formateLine = r.pos + 1;
    if (r.optional("<Formate>", &text)) {
        if (!r.toInteger(text, "Formate", formateLine, v) || !r.fits32(v, "Formate", formateLine))
            return false;
        p.Formate = qint32(v);
    }
    // Two closing lines end each record, so the next loop pass starts at a header or at the end
    // marker.
    return r.skip("end of the profile's values") && r.skip("end of the profile");
}

} // namespace

bool LoadCatalogue(const QString &path, QVector<TFormat> &out, QString *error)
{
    QByteArray data;
    QString why;
    bool missing = false;
    // A missing file gets its own message; any other read failure passes on the text FileAccess
    // gave.
    if (!FileAccess::ReadRegularFile(path, data, &why, &missing)) {
        if (error)
            *error = missing ? QStringLiteral("Cannot read \"%1\": the file does not exist").arg(path)
                             : why;
        return false;
    }
    return ParseCatalogue(data, path, out, error);
}

bool ParseCatalogue(const QByteArray &data, const QString &name, QVector<TFormat> &out, QString *error)
{
    // text must outlive the line views and the Reader; invalid UTF-8 bytes decode to replacement
    // characters rather than failing.
    const QString text = QString::fromUtf8(data);
    const QList<QStringView> lines = SplitLines(text);
    const QString &path = name;
    Reader r(lines, path);
    for (;;) {
        if (r.atEnd()) {
            r.error = QStringLiteral("%1: line %2 is missing: the file ends without \"</Product>\"")
                          .arg(path)
                          .arg(r.pos + 1);
            break;
        }
        // The end marker is checked only between records, so success needs it at a record
        // boundary; an empty file or one without it fails, naming the line past the last.
        if (r.current().contains(QLatin1String("</Product>")))
            return true;
        TFormat p;
        if (!ReadRecord(r, p))
            break; // a half-read profile would convert with wrong values: it is left out
        out.append(p);
    }
    if (error)
        *error = r.error;
    return false;
}

void OrderCatalogue(QVector<TFormat> &profiles)
{
    const int n = profiles.size();
    // Stable: profiles of one category keep their file order (the order an exchange sort of
    // neighbours gives, without its n^2 passes).
    std::stable_sort(profiles.begin(), profiles.end(), [](const TFormat &a, const TFormat &b) {
        return a.categoryid < b.categoryid;
    });

    // asRead keeps the sorted categories before renumbering, because the walk below overwrites
    // categoryid as it goes and compares each old value with the previous record's new one.
    QVector<int> asRead(n);
    for (int i = 0; i < n; ++i)
        asRead[i] = profiles[i].categoryid;
    int counter = 1;
    int lastSeen = 0;
    // The first record keeps its category. A record starts a new number when its old category
    // differs from the previous record's current one and from the last category seen; records of
    // the last category seen take the counter. Sorted [1,1,3,3,5] becomes [1,1,2,2,3].
    for (int i = 1; i < n; ++i) {
        if (asRead[i] != profiles[i - 1].categoryid && asRead[i] != lastSeen) {
            lastSeen = asRead[i];
            ++counter;
        }
        if (asRead[i] == lastSeen)
            profiles[i].categoryid = counter;
    }
}

QStringList SplitCommaList(const QString &text)
{
    return SplitQuotedList(text, u',', ListBlanks::InsideItems);
}

QString CategoryCaption(int category)
{
    // The array order is the category number; only kCategoryCount captions exist, so anything
    // outside 0..11 gives an empty string.
    static const char *const captions[kCategoryCount] = {
        "Recent",         "Nokia N-series", "Nokia E-series", "Nokia X-series",
        "Nokia C-series", "Nokia 7-series", "Nokia 6-series", "Nokia 5-series",
        "Nokia 3-series", "Common Video",   "Nokia Audio",    "User Defined",
    };
    if (category < 0 || category >= kCategoryCount)
        return {};
    return QLatin1String(captions[category]);
}

bool LoadProgramCatalogue(const QString &formatDat,
                          const QString &userIni,
                          Catalogue &out,
                          QString *error)
{
    // before lets the load append to a catalogue that already holds profiles; on failure
    // builtInCount covers every profile read so far.
    const int before = out.profiles.size();
    if (!LoadCatalogue(formatDat, out.profiles, error)) {
        out.builtInCount = out.profiles.size();
        return false;
    }
    // fileCategories is taken before ordering, since OrderCatalogue renumbers categoryid and the
    // index migration needs the categories as read.
    out.fileCategories.clear();
    for (int i = before; i < out.profiles.size(); ++i)
        out.fileCategories << out.profiles[i].categoryid;
    if (before == 0) {
        OrderCatalogue(out.profiles);
    } else {
        QVector<TFormat> added = out.profiles.mid(before);
        OrderCatalogue(added);
        std::copy(added.begin(), added.end(), out.profiles.begin() + before);
    }
    out.builtInCount = out.profiles.size();
    // User.ini is migrated only on a first load, and before its user profiles are read, so their
    // base indexes already point at today's catalogue.
    if (before == 0)
        catalogue_indexes::MigrateUserIni(userIni, out.fileCategories);
    LoadUserProfiles(userIni, out);
    return true;
}

QStringList CatalogueListing(const Catalogue &catalogue)
{
    QStringList lines;
    // Captions come from the renumbered category; one without a menu entry is listed as "(no menu
    // entry)" rather than blank.
    for (int i = 0; i < catalogue.profiles.size(); ++i) {
        const TFormat &p = catalogue.profiles[i];
        QString caption = CategoryCaption(p.categoryid);
        if (caption.isEmpty())
            caption = QStringLiteral("(no menu entry)");
        lines << QStringLiteral("%1\t%2 %3\t%4\t%5")
                     .arg(i)
                     .arg(p.categoryid)
                     .arg(caption, p.Name, p.Extension);
    }
    return lines;
}
