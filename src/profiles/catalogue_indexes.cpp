/*
 * Rewrites catalogue indexes stored in settings files so they keep naming the same profiles after
 * built-in records are appended. OrderedPositions gives each record's position in the
 * category-sorted catalogue. IndexMap compares those positions for the old record count and
 * today's to map old indexes. Migrate applies the map to chosen ini keys in one update and records
 * today's count in [Catalogue] BuiltIn.
 */
#include "catalogue_indexes.h"

#include "profiles/catalogue.h"
#include "settings/inifile.h"
#include "settings/preferences.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <utility>

namespace catalogue_indexes {

namespace {

const QString kSection = QStringLiteral("Catalogue");
const QString kKey = QStringLiteral("BuiltIn");

} // namespace

QVector<int> OrderedPositions(const QVector<int> &fileCategories)
{
    QVector<int> order(fileCategories.size());
    std::iota(order.begin(), order.end(), 0);
    // Example: categories [3,1,3,2] sort to records [1,3,0,2], so the positions are [2,0,3,1]; the
    // stable sort keeps equal categories in file order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return fileCategories[a] < fileCategories[b];
    });
    QVector<int> position(fileCategories.size());
    for (int i = 0; i < order.size(); ++i)
        position[order[i]] = i;
    return position;
}

IndexMap::IndexMap(const QVector<int> &fileCategories, int oldBuiltIn)
    : m_oldBuiltIn(oldBuiltIn)
    , m_builtIn(int(fileCategories.size()))
{
    // A negative count (no file) or one not below today's leaves m_oldToNew empty, which
    // operator() treats as the identity.
    if (oldBuiltIn < 0 || oldBuiltIn >= m_builtIn)
        return;
    // The old catalogue: the first oldBuiltIn records, ordered the same way.
    const QVector<int> oldPositions = OrderedPositions(fileCategories.mid(0, oldBuiltIn));
    const QVector<int> newPositions = OrderedPositions(fileCategories);
    m_oldToNew.resize(oldBuiltIn);
    // With categories [2,1,1] and oldBuiltIn 2, the old positions are [1,0] and the new [2,0,1],
    // so old index 1 maps to 2 and old index 0 stays 0.
    for (int record = 0; record < oldBuiltIn; ++record)
        m_oldToNew[oldPositions[record]] = newPositions[record];
}

int IndexMap::operator()(int index) const
{
    if (index < 0 || m_oldToNew.isEmpty())
        return index;
    if (index >= m_oldBuiltIn) // a user profile: behind the built-in ones then and now
        return index - m_oldBuiltIn + m_builtIn;
    return m_oldToNew[index];
}

int MapIndex(int index, const QVector<int> &fileCategories, int oldBuiltIn)
{
    return IndexMap(fileCategories, oldBuiltIn)(index);
}

int StoredBuiltInCount(const QString &iniPath)
{
    if (!QFileInfo(iniPath).isFile())
        return -1;
    return IniFile(iniPath).ReadInteger(kSection, kKey, kFirstBuiltInCount);
}

bool MarkBuiltInCount(const QString &iniPath, int count)
{
    return IniFile(iniPath).WriteInteger(kSection, kKey, count);
}

namespace {

// Maps the keys named by keysOf of one file in one write, and records today's count.
template<typename Keys>
bool Migrate(const QString &path, const QVector<int> &fileCategories, Keys keysOf)
{
    const int stored = StoredBuiltInCount(path);
    const int builtIn = fileCategories.size();
    // A file already counting with today's catalogue is not rewritten.
    if (stored == builtIn)
        return true;
    const IndexMap map(fileCategories, stored);
    IniFile ini(path);
    return ini.Update([&](IniDocument &doc) {
        for (const auto &[section, key] : keysOf()) {
            // Only keys that are present are touched, and only changed values are written, so
            // absent slots are not created; the count is written in the same update.
            if (!doc.Find(section, key, nullptr))
                continue;
            const int index = doc.ReadInteger(section, key, -1);
            const int mapped = map(index);
            if (mapped != index)
                doc.WriteString(section, key, QString::number(mapped));
        }
        doc.WriteString(kSection, kKey, QString::number(builtIn));
    });
}

} // namespace

bool MigrateUserIni(const QString &userIni, const QVector<int> &fileCategories)
{
    if (!QFileInfo(userIni).isFile())
        return true;
    return Migrate(userIni, fileCategories, [] {
        QVector<std::pair<QString, QString>> keys;
        for (int n = 1; n <= kUserSlots; ++n)
            keys.push_back({ QStringLiteral("Save_%1").arg(n), QStringLiteral("Index") });
        return keys;
    });
}

bool MigrateSetupIni(const QString &setupIni, const QVector<int> &fileCategories)
{
    if (!QFileInfo(setupIni).isFile())
        return MarkBuiltInCount(setupIni, fileCategories.size());
    return Migrate(setupIni, fileCategories, [] {
        QVector<std::pair<QString, QString>> keys { { QStringLiteral("ProFiles"),
                                                      QStringLiteral("Default") } };
        for (int k = 1; k <= Preferences::kRecentCount; ++k)
            keys.push_back({ QStringLiteral("ProFiles"), QStringLiteral("Recent_%1").arg(k) });
        return keys;
    });
}

} // namespace catalogue_indexes
