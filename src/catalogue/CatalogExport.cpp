#include "catalogue/CatalogExport.h"

#include "catalogue/LibraryNames.h"
#include "catalogue/RecordMappings.h"
#include "platform/UserLanguage.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <utility>

namespace vt {

namespace {

// The colour-profile decision is all the export takes from a capture row.
struct ProfileDecision {
    std::optional<QString> profile;
    std::optional<ColorProfileSource> source;
};

QString tagNamesStatement()
{
    const QString tag = db::tableName<Tag>();
    const QString localization = db::tableName<TagLocalization>();
    return QStringLiteral("SELECT\n    t.id AS id,\n    t.canonical_key AS canonical_key,\n"
                          "    COALESCE(loc.display_name, locEn.display_name, t.canonical_key) AS display_name\nFROM ")
           + tag + QStringLiteral(" t\nLEFT JOIN ") + localization
           + QStringLiteral(" loc\n    ON loc.tag_id = t.id AND loc.locale = ?\nLEFT JOIN ") + localization
           + QStringLiteral(" locEn\n    ON locEn.tag_id = t.id AND locEn.locale = 'en'\nWHERE t.deleted_at IS NULL");
}

} // namespace

QString CatalogExport::defaultFileName(const QDateTime& instant)
{
    const QDate local = instant.toLocalTime().date();
    return QStringLiteral("Vellumtrove Backup ") + QString::asprintf("%04d-%02d-%02d", local.year(), local.month(), local.day())
           + QStringLiteral(".json");
}

CatalogExport CatalogExport::build(db::Connection& db, const QDateTime& exportedAt)
{
    // 1. Live libraries, in the order the table yields them.
    const QList<vt::Library> liveLibraries = db::fetchAll<vt::Library>(db, QStringLiteral("WHERE deleted_at IS NULL"));
    QHash<QUuid, QString> libraryNames;
    libraryNames.reserve(liveLibraries.size());
    for (const auto& library : liveLibraries)
        libraryNames.insert(library.id, library.name);

    // 2-3. Display names in the user's language, else English, else the key; live tags only.
    struct TagWords {
        QString name;
        QString key;
    };
    QHash<QUuid, TagWords> tags;
    db.forEachRow(tagNamesStatement(), db::args(userLanguage()), [&](const db::Row& row) {
        tags.insert(row.get<QUuid>(u"id"), TagWords{row.get<QString>(u"display_name"), row.get<QString>(u"canonical_key")});
    });

    // 4. Every link, in the order the table yields them.
    QHash<QUuid, QList<QUuid>> tagsOfClip;
    db.forEachRow(QStringLiteral("SELECT asset_id, tag_id FROM ") + db::tableName<AssetTag>(), {}, [&](const db::Row& row) {
        tagsOfClip[row.get<QUuid>(u"asset_id")].append(row.get<QUuid>(u"tag_id"));
    });

    // 5. Capture rows are decoded whole (a row that does not decode fails the
    // export), but only the profile decision is kept.
    QHash<QUuid, ProfileDecision> profiles;
    db.forEachRow(QStringLiteral("SELECT %1 FROM %2").arg(db::columnList<AssetCapture>(), db::tableName<AssetCapture>()), {},
                  [&](const db::Row& row) {
                      AssetCapture capture = db::decode<AssetCapture>(row);
                      if (capture.colorProfile || capture.colorProfileSource)
                          profiles.insert(capture.assetID, ProfileDecision{std::move(capture.colorProfile), capture.colorProfileSource});
                  });

    // 6-7. Live clips by file name in byte order, each joined in memory.
    CatalogExport document;
    document.exportedAt = exportedAt;
    QCollator collator{QLocale()};
    const QString unknown = unknownLibraryName();
    QSet<QUuid> libraryIDs;
    QList<std::pair<QString, QString>> pairs;
    db.forEachRow(QStringLiteral("SELECT %1 FROM %2 WHERE deleted_at IS NULL ORDER BY filename").arg(db::columnList<Asset>(), db::tableName<Asset>()),
                  {}, [&](const db::Row& row) {
                      const Asset asset = db::decode<Asset>(row);
                      libraryIDs.insert(asset.libraryID);

                      pairs.clear();
                      const auto links = tagsOfClip.constFind(asset.id);
                      if (links != tagsOfClip.cend()) {
                          for (const QUuid& tagID : *links) {
                              const auto words = tags.constFind(tagID);
                              if (words != tags.cend())
                                  pairs.append({words->name, words->key});
                          }
                      }
                      std::stable_sort(pairs.begin(), pairs.end(),
                                       [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });

                      Clip clip;
                      clip.filename = asset.filename;
                      clip.relativePath = asset.relativePath;
                      clip.library = libraryNames.value(asset.libraryID, unknown);
                      clip.fingerprint = asset.fingerprint;
                      clip.fileSize = asset.fileSize;
                      clip.availability = asset.availability;
                      clip.tags.reserve(pairs.size());
                      clip.tagKeys.reserve(pairs.size());
                      for (const auto& [name, key] : pairs) {
                          clip.tags.append(name);
                          clip.tagKeys.append(key);
                      }
                      if (const auto profile = profiles.constFind(asset.id); profile != profiles.cend()) {
                          clip.colorProfile = profile->profile;
                          clip.colorProfileSource = profile->source;
                      }
                      document.clips.append(std::move(clip));
                  });

    // 8. Only the live libraries that hold an exported clip, in the order of step 1.
    for (const auto& library : liveLibraries) {
        if (libraryIDs.contains(library.id))
            document.libraries.append(Library{library.name, library.rootPathHint});
    }
    return document;
}

QCoro::Task<QByteArray> CatalogExport::exportData(const AppDatabase& database, const QDateTime& exportedAt)
{
    // Both arguments are copied before the first suspension (the task starts
    // eagerly). The instant is taken by reference on purpose: GCC 12 destroys a
    // coroutine's by-value parameter twice when the awaited read throws.
    auto pool = database.pool;
    auto read = [exportedAt](db::Connection& db) { return build(db, exportedAt); };
    const CatalogExport document = co_await pool->read(std::move(read));
    co_return document.encode();
}

} // namespace vt
