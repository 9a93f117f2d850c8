#include "user_profiles.h"

#include "profiles/catalogue_indexes.h"
#include "profiles/panel_rules.h"
#include "profiles/profile_parameters.h"
#include "settings/fileaccess.h"
#include "settings/inifile.h"

namespace {

QString Section(int slot)
{
    return QStringLiteral("Save_") + QString::number(slot);
}

// One section of "User.ini", every key with its default when missing.
struct SlotValues
{
    int Index = -1;
    QString Name;
    int categoryid = -1;
    int Width = -1;
    int Height = -1;
    int Video_Bitrate = -1;
    double Frame_Rate = -1.0;
    int Sample_Rate = -1;
    int Audio_Bitrate = -1;
    int Channels = -1;
    int Interpolation = -1;
    int ResizeStyle = -1;
    int Zoom = -1;
    QString AudioEncoder;
    QString VideoEncoder;
    int Norm = -1;
    int Formate = -1;
};

SlotValues ReadSlot(const IniDocument &ini, int slot)
{
    const QString s = Section(slot);
    SlotValues v;
    v.Index = ini.ReadInteger(s, QStringLiteral("Index"), -1);
    v.Name = ini.ReadString(s, QStringLiteral("Name"));
    v.categoryid = ini.ReadInteger(s, QStringLiteral("categoryid"), -1);
    v.Width = ini.ReadInteger(s, QStringLiteral("Width"), -1);
    v.Height = ini.ReadInteger(s, QStringLiteral("Height"), -1);
    v.Video_Bitrate = ini.ReadInteger(s, QStringLiteral("Video_Bitrate"), -1);
    v.Frame_Rate = ini.ReadFloat(s, QStringLiteral("Frame_Rate"), -1.0);
    v.Sample_Rate = ini.ReadInteger(s, QStringLiteral("Sample_Rate"), -1);
    v.Audio_Bitrate = ini.ReadInteger(s, QStringLiteral("Audio_Bitrate"), -1);
    v.Channels = ini.ReadInteger(s, QStringLiteral("Channels"), -1);
    v.Interpolation = ini.ReadInteger(s, QStringLiteral("Interpolation"), -1);
    v.ResizeStyle = ini.ReadInteger(s, QStringLiteral("ResizeStyle"), -1);
    v.Zoom = ini.ReadInteger(s, QStringLiteral("Zoom"), -1);
    v.AudioEncoder = ini.ReadString(s, QStringLiteral("AudioEncoder"));
    v.VideoEncoder = ini.ReadString(s, QStringLiteral("VideoEncoder"));
    v.Norm = ini.ReadInteger(s, QStringLiteral("Norm"), -1);
    v.Formate = ini.ReadInteger(s, QStringLiteral("Formate"), -1);
    return v;
}

// The section's lines, keys in their fixed order.
QStringList SlotLines(int slot, const SlotValues &v)
{
    auto line = [](const char *key, const QString &value) {
        return QLatin1String(key) + QLatin1Char('=') + value;
    };
    return { QLatin1Char('[') + Section(slot) + QLatin1Char(']'),
             line("Index", QString::number(v.Index)),
             line("Name", v.Name),
             line("categoryid", QString::number(v.categoryid)),
             line("Width", QString::number(v.Width)),
             line("Height", QString::number(v.Height)),
             line("Video_Bitrate", QString::number(v.Video_Bitrate)),
             line("Frame_Rate", ShortDecimal(v.Frame_Rate)),
             line("Sample_Rate", QString::number(v.Sample_Rate)),
             line("Audio_Bitrate", QString::number(v.Audio_Bitrate)),
             line("Channels", QString::number(v.Channels)),
             line("Interpolation", QString::number(v.Interpolation)),
             line("ResizeStyle", QString::number(v.ResizeStyle)),
             line("Zoom", QString::number(v.Zoom)),
             line("AudioEncoder", v.AudioEncoder),
             line("VideoEncoder", v.VideoEncoder),
             line("Norm", QString::number(v.Norm)),
             line("Formate", QString::number(v.Formate)) };
}

// The sections "Save_1" .. "Save_20" are replaced in one write, keeping every other byte of the
// file. Writing the 340 keys one at a time would rewrite the file 340 times for one saved profile.
// Slot n moves to n + 1 (missing keys as their defaults, the frame rate as a decimal); the old
// slot 20 is lost; slot 1 gets newest. The file is read once and written once.
bool ShiftSlots(const QString &path, const SlotValues &newest)
{
    IniFile ini(path);
    return ini.Update([&](IniDocument &doc) {
        QVector<SlotValues> slotValues { newest };
        for (int n = 1; n < kUserSlots; ++n)
            slotValues << ReadSlot(doc, n);
        const QByteArray eol = doc.LineEnd();
        QByteArray block;
        for (int n = 1; n <= kUserSlots; ++n) {
            for (const QString &line : SlotLines(n, slotValues[n - 1])) {
                QString one = line;
                one.replace(QLatin1Char('\r'), QLatin1Char(' '));
                one.replace(QLatin1Char('\n'), QLatin1Char(' '));
                block += FileAccess::PathBytes(one) + eol;
            }
            block += eol;
        }
        doc.ReplaceSections(
            [](const QString &name) {
                if (!name.startsWith(QLatin1String("Save_"), Qt::CaseInsensitive))
                    return false;
                bool ok = false;
                const int n = name.mid(5).toInt(&ok);
                return ok && n >= 1 && n <= kUserSlots;
            },
            block);
    });
}

SlotValues FromTask(const TTree &t, const QString &name, const Catalogue &catalogue)
{
    SlotValues v;
    // The root built-in profile survives the renumbering of the user profiles at each start;
    // a profile without one keeps the task's own index.
    const int root = RootBaseIndex(catalogue, t.ProfileIndex);
    v.Index = root >= 0 ? root : t.ProfileIndex;
    v.Name = name;
    v.categoryid = kUserCategory;
    CopyProfileParameters(t, v);
    return v;
}

// The catalogue record of a slot: its root base's container, lists and description with the
// slot's own name and parameters. An index that names a user record (files written before the
// root was stored) takes that record's root; any other base gives an empty record.
TFormat MakeRecord(const Catalogue &catalogue, const SlotValues &v)
{
    TFormat p;
    const int root = RootBaseIndex(catalogue, v.Index);
    if (catalogue.isValidIndex(root))
        p = catalogue.profiles[root];
    p.BaseIndex = root;
    p.Name = v.Name;
    p.categoryid = v.categoryid;
    CopyProfileParameters(v, p);
    return p;
}

} // namespace

int RootBaseIndex(const Catalogue &catalogue, int index)
{
    if (index >= 0 && index < catalogue.builtInCount)
        return index;
    if (!catalogue.isValidIndex(index))
        return -1;
    const int base = catalogue.profiles[index].BaseIndex;
    return base >= 0 && base < catalogue.builtInCount ? base : -1;
}

void LoadUserProfiles(const QString &userIni, Catalogue &catalogue)
{
    const IniDocument ini = IniFile(userIni).Load(); // read once, not once per key
    catalogue.userSlots = QVector<int>(kUserSlots, -1);
    for (int n = 1; n <= kUserSlots; ++n) {
        const SlotValues v = ReadSlot(ini, n);
        if (v.Index == -1)
            continue;
        catalogue.profiles.append(MakeRecord(catalogue, v));
        catalogue.userSlots[n - 1] = catalogue.profiles.size() - 1;
    }
}

int SaveUserProfile(const QString &userIni,
                    const TTree &t,
                    const QString &name,
                    Catalogue &catalogue)
{
    const SlotValues v = FromTask(t, name, catalogue);
    if (!ShiftSlots(userIni, v))
        return -1;
    // A new "User.ini" says which catalogue its indexes count with.
    if (!IniFile(userIni).ValueExists(QStringLiteral("Catalogue"), QStringLiteral("BuiltIn")))
        catalogue_indexes::MarkBuiltInCount(userIni, catalogue.builtInCount);
    catalogue.profiles.append(MakeRecord(catalogue, v));
    const int index = catalogue.profiles.size() - 1;
    catalogue.userSlots.prepend(index);
    catalogue.userSlots.resize(kUserSlots);
    return index;
}

QVector<QPair<int, QString>> UserMenuEntries(const QString &userIni, const Catalogue &catalogue)
{
    const IniDocument ini = IniFile(userIni).Load();
    QVector<QPair<int, QString>> entries;
    for (int n = 1; n <= kUserSlots; ++n) {
        const QString s = Section(n);
        if (ini.ReadInteger(s, QStringLiteral("Index"), -1) == -1)
            continue;
        const int record = n - 1 < catalogue.userSlots.size() ? catalogue.userSlots[n - 1] : -1;
        if (!catalogue.isValidIndex(record))
            continue;
        entries.append({ record, ini.ReadString(s, QStringLiteral("Name")) });
    }
    return entries;
}
