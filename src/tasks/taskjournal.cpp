/*
 * Saves the task tree as JSON and reads it back. Capture copies each node recursively and notes,
 * for tasks that are not done, the output file with its device and inode. Serialize and Parse go
 * through ToJson and FromJson, which hand the Writer and Reader to VisitTTreeFields so that each
 * record field travels under its own key. Write replaces the file through QSaveFile, Read checks
 * the file before parsing, SetAside moves a damaged file away, and ClassifyLeftOutput compares the
 * saved device and inode with the disk at the next start.
 */
#include "taskjournal.h"

#include "settings/fileaccess.h"
#include "tasks/ttree_fields.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace taskjournal {

namespace {

// Parse rejects any document whose "journal" value differs from this one.
constexpr int kVersion = 1;

// Record → JSON. 64-bit numbers are written as text so that none loses a digit.
struct Writer
{
    QJsonObject &o;
    void operator()(const char *k, const QString &v) { o.insert(QLatin1String(k), v); }
    void operator()(const char *k, const qint32 &v) { o.insert(QLatin1String(k), v); }
    void operator()(const char *k, const qint64 &v)
    {
        // A JSON number is a double with a 53-bit mantissa, so 2^53+1 would come back changed; as
        // text it stays exact, and the Reader parses it back.
        o.insert(QLatin1String(k), QString::number(v));
    }
    void operator()(const char *k, const bool &v) { o.insert(QLatin1String(k), v); }
    void operator()(const char *k, const double &v) { o.insert(QLatin1String(k), v); }
};

// JSON → record. A missing key keeps the record's default; a key of the wrong kind fails.
struct Reader
{
    const QJsonObject &o;
    QString bad; // the first key of the wrong kind
    // Only the first wrong key is kept, and visiting goes on so that the rest of the record is
    // still read.
    void fail(const char *k)
    {
        if (bad.isEmpty())
            bad = QLatin1String(k);
    }
    void operator()(const char *k, QString &v)
    {
        const QJsonValue j = o.value(QLatin1String(k));
        if (j.isString())
            v = j.toString();
        else if (!j.isUndefined())
            fail(k);
    }
    void operator()(const char *k, qint32 &v)
    {
        const QJsonValue j = o.value(QLatin1String(k));
        // The round trip through qint32 rejects fractions and out-of-range numbers: 3.5 and 3e10
        // fail, while 3.0 is read as 3.
        if (j.isDouble() && j.toDouble() == double(qint32(j.toDouble())))
            v = qint32(j.toDouble());
        else if (!j.isUndefined())
            fail(k);
    }
    void operator()(const char *k, qint64 &v)
    {
        const QJsonValue j = o.value(QLatin1String(k));
        bool ok = false;
        // A JSON number, or text that is not a whole number, fails here instead of being read as
        // 0.
        const qint64 n = j.toString().toLongLong(&ok);
        if (j.isString() && ok)
            v = n;
        else if (!j.isUndefined())
            fail(k);
    }
    void operator()(const char *k, bool &v)
    {
        const QJsonValue j = o.value(QLatin1String(k));
        if (j.isBool())
            v = j.toBool();
        else if (!j.isUndefined())
            fail(k);
    }
    void operator()(const char *k, double &v)
    {
        const QJsonValue j = o.value(QLatin1String(k));
        if (j.isDouble())
            v = j.toDouble();
        else if (!j.isUndefined())
            fail(k);
    }
};

Entry CaptureNode(const TaskNode &node, const std::function<QString(qint32)> &outputOf)
{
    Entry e;
    e.rec = node.rec;
    e.hasCheckBox = node.hasCheckBox;
    e.checked = node.checked;
    // A task of the run that is not done: under way, stopped with the part converted so far
    // kept, or not started yet (its output name reserved by an empty file).
    if (outputOf && node.rec.StateText != QLatin1String("Done")) {
        e.partialOutput = outputOf(node.rec.TaskId);
        // lstat does not follow symbolic links, so a link at the output path is not recorded;
        // device and inode stay 0, and the entry is later classified as None.
        struct stat st {};
        if (!e.partialOutput.isEmpty()
            && ::lstat(FileAccess::PathBytes(e.partialOutput).constData(), &st) == 0
            && S_ISREG(st.st_mode)) {
            e.outputDevice = qint64(st.st_dev);
            e.outputInode = qint64(st.st_ino);
        }
    }
    for (int i = 0; i < node.childCount(); ++i)
        e.children.push_back(CaptureNode(*node.child(i), outputOf));
    return e;
}

QJsonObject ToJson(const Entry &e)
{
    QJsonObject rec;
    Writer w { rec };
    VisitTTreeFields(e.rec, w);
    QJsonObject o;
    o.insert(QStringLiteral("record"), rec);
    o.insert(QStringLiteral("hasCheckBox"), e.hasCheckBox);
    o.insert(QStringLiteral("checked"), e.checked);
    // Device and inode are written only together with a path, as text like the Writer's 64-bit
    // fields.
    if (!e.partialOutput.isEmpty()) {
        o.insert(QStringLiteral("partialOutput"), e.partialOutput);
        o.insert(QStringLiteral("outputDevice"), QString::number(e.outputDevice));
        o.insert(QStringLiteral("outputInode"), QString::number(e.outputInode));
    }
    QJsonArray children;
    for (const Entry &c : e.children)
        children.append(ToJson(c));
    // Leaves get no "children" key; FromJson reads a missing key as an empty list.
    if (!children.isEmpty())
        o.insert(QStringLiteral("children"), children);
    return o;
}

constexpr int kMaxDepth = 8; // tasks, edits, detail lines: a deeper tree is not a journal of ours

// Depth is 0 for a top-level task, so nesting down to depth 8 is accepted.
bool FromJson(const QJsonValue &value, Entry &e, int depth, QString *error)
{
    if (!value.isObject() || depth > kMaxDepth) {
        *error = QStringLiteral("a task is not an object");
        return false;
    }
    const QJsonObject o = value.toObject();
    const QJsonValue rec = o.value(QStringLiteral("record"));
    if (!rec.isObject()) {
        *error = QStringLiteral("a task has no record");
        return false;
    }
    const QJsonObject recObject = rec.toObject();
    Reader r { recObject, {} };
    // Keys missing from the record leave e.rec's default values in place.
    VisitTTreeFields(e.rec, r);
    if (!r.bad.isEmpty()) {
        *error = QStringLiteral("the field \"%1\" has a wrong value").arg(r.bad);
        return false;
    }
    // These optional keys read as false, empty or 0 when absent or of another kind; they never
    // fail the parse.
    e.hasCheckBox = o.value(QStringLiteral("hasCheckBox")).toBool();
    e.checked = o.value(QStringLiteral("checked")).toBool();
    e.partialOutput = o.value(QStringLiteral("partialOutput")).toString();
    e.outputDevice = o.value(QStringLiteral("outputDevice")).toString().toLongLong();
    e.outputInode = o.value(QStringLiteral("outputInode")).toString().toLongLong();
    const QJsonValue children = o.value(QStringLiteral("children"));
    if (!children.isUndefined() && !children.isArray()) {
        *error = QStringLiteral("a task's children are not a list");
        return false;
    }
    for (const QJsonValue &c : children.toArray()) {
        Entry child;
        if (!FromJson(c, child, depth + 1, error))
            return false;
        e.children.push_back(std::move(child));
    }
    return true;
}

} // namespace

Journal Capture(const TaskNode &root,
                bool endedNormally,
                int builtInCount,
                const std::function<QString(qint32)> &outputOf)
{
    Journal j;
    j.endedNormally = endedNormally;
    j.builtInCount = builtInCount;
    for (int i = 0; i < root.childCount(); ++i)
        j.tasks.push_back(CaptureNode(*root.child(i), outputOf));
    return j;
}

QByteArray Serialize(const Journal &journal)
{
    QJsonObject o;
    o.insert(QStringLiteral("journal"), kVersion);
    o.insert(QStringLiteral("endedNormally"), journal.endedNormally);
    if (journal.resumeAtStart)
        o.insert(QStringLiteral("resumeAtStart"), true);
    o.insert(QStringLiteral("builtInCount"), journal.builtInCount);
    QJsonArray tasks;
    for (const Entry &e : journal.tasks)
        tasks.append(ToJson(e));
    o.insert(QStringLiteral("tasks"), tasks);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool Parse(const QByteArray &data, Journal &out, QString *error)
{
    QString why;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    Journal j;
    if (doc.isNull() || !doc.isObject()) {
        why = pe.error != QJsonParseError::NoError ? pe.errorString()
                                                   : QStringLiteral("not a journal");
    } else {
        const QJsonObject o = doc.object();
        const QJsonValue tasks = o.value(QStringLiteral("tasks"));
        // A missing "journal" key reads as 0 and fails this check; the flags below are still read,
        // but j is discarded when why is set.
        if (o.value(QStringLiteral("journal")).toInt() != kVersion)
            why = QStringLiteral("not a journal of this program");
        else if (!tasks.isArray())
            why = QStringLiteral("it has no task list");
        j.endedNormally = o.value(QStringLiteral("endedNormally")).toBool();
        j.resumeAtStart = o.value(QStringLiteral("resumeAtStart")).toBool();
        // Without builtInCount the value is -1, the same as Journal's default.
        j.builtInCount = o.value(QStringLiteral("builtInCount")).toInt(-1);
        // The first bad task stops the loop and fails the whole parse, so no partial list reaches
        // out.
        for (const QJsonValue &t : tasks.toArray()) {
            if (!why.isEmpty())
                break;
            Entry e;
            if (FromJson(t, e, 0, &why))
                j.tasks.push_back(std::move(e));
        }
    }
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    out = std::move(j);
    return true;
}

bool Write(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile f(path);
    // On any failed step, commit is not reached and the previous file is left as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

ReadResult Read(const QString &path, Journal &out, QString *error)
{
    const QFileInfo info(path);
    // A dangling symbolic link counts as present, so it is reported as Damaged rather than
    // Missing.
    if (!info.exists() && !info.isSymLink())
        return ReadResult::Missing;
    if (!info.isFile()) {
        if (error)
            *error = QStringLiteral("it is not a regular file");
        return ReadResult::Damaged;
    }
    QFile f(path);
    // A journal is a few kilobytes per task; anything far larger is not one.
    constexpr qint64 kLimit = 64 * 1024 * 1024;
    // The limit is 64 MiB, checked before anything is read.
    if (info.size() > kLimit) {
        if (error)
            *error = QStringLiteral("it is too large");
        return ReadResult::Damaged;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return ReadResult::Damaged;
    }
    return Parse(f.readAll(), out, error) ? ReadResult::Read : ReadResult::Damaged;
}

QString SetAside(const QString &path)
{
    QString target = path + QStringLiteral(".damaged");
    // The names tried are "x.damaged", "x.damaged-1", "x.damaged-2" and so on, until one is
    // neither a file nor a dangling link.
    for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = path + QStringLiteral(".damaged-") + QString::number(n);
    if (QFile::rename(path, target))
        return target;
    // When renaming fails, the file is removed so that the next start does not find the same
    // damaged journal.
    QFile::remove(path);
    return {};
}

bool ShouldOffer(const Journal &journal, bool restoreAlways)
{
    // An empty task list is never offered, even after a run that did not end normally.
    return !journal.tasks.empty() && (!journal.endedNormally || restoreAlways);
}

LeftOutput ClassifyLeftOutput(const Entry &e)
{
    struct stat st {};
    // Inode 0 means nothing was recorded at capture; any change in type, device or inode means the
    // file there is not the one the run left.
    if (e.partialOutput.isEmpty() || e.outputInode == 0
        || ::lstat(FileAccess::PathBytes(e.partialOutput).constData(), &st) != 0
        || !S_ISREG(st.st_mode) || qint64(st.st_dev) != e.outputDevice
        || qint64(st.st_ino) != e.outputInode)
        return LeftOutput::None;
    // A zero-length file is the reservation made before conversion; any content means conversion
    // had begun.
    return st.st_size == 0 ? LeftOutput::Placeholder : LeftOutput::Partial;
}

void PrepareForRestore(TTree &rec)
{
    if (rec.StateText == QLatin1String("Converting") || rec.StateText == QLatin1String("Waiting"))
        rec.StateText = QStringLiteral("Ready");
}

} // namespace taskjournal
