/*
 * Fills a catalogue database through synchronous pool writes and waited-for tag coroutines, so
 * what a call adds can be read back once it returns. A library has to be added first, because
 * clips take its id and root folder; tags then link to clips by their ids. Times handed to the
 * rows are offsets from one fixed instant, which keeps runs comparable. One counter numbers the
 * generated fingerprints of both single and bulk clips.
 */
#include "support-ui/CatalogueBuilder.h"

#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "sidecars/SidecarWriter.h"
#include "platform/Coro.h"
#include "scanning/NewLibrary.h"
#include "scanning/VolumeInspector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <stdexcept>

namespace vt::test {

// Members are initialised in the order the class declares them, so `sidecars` exists before
// `repository` receives it. The tag repository gets a writer of its own, which is joined to the
// first one only in the body.
CatalogueBuilder::CatalogueBuilder(AppDatabase database, QString foldersRoot)
    : database(database)
    , sidecars(std::make_shared<SidecarWriter>())
    , repository(database, sidecars)
    , tags(database, std::make_shared<SidecarWriter>())
    , m_foldersRoot(std::move(foldersRoot))
{
    // Both writers wait in one queue, as the application's do.
    tags.sidecarWriter->queue = sidecars->queue;
}

QDateTime CatalogueBuilder::at(qint64 seconds)
{
    // UTC keeps the result independent of the machine's time zone. Negative offsets work too:
    // at(-100) is 08:58:20 on the same day.
    return QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()).addSecs(seconds);
}

Library CatalogueBuilder::addLibrary(const QString& name)
{
    const QString folder = m_foldersRoot + QLatin1Char('/') + name;
    // The folder has to exist before the volume is inspected at its path. mkpath also succeeds for
    // an existing folder, so a repeated name reuses it.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the library folder");
    const NewLibrary added = NewLibrary::make(folder, name, VolumeInspector::inspect(folder), at(0));
    database.pool->writeSync([&](db::Connection& c) { LibraryRepository::addLibrary(c, added.library, added.volume); });
    return added.library;
}

Asset CatalogueBuilder::addClip(const Library& library, const Clip& clip)
{
    // The argument of value_or is evaluated even when the clip brings its own fingerprint, so the
    // counter advances either way: after one clip with a given fingerprint, the next generated one
    // is "fingerprint-2".
    const QString fingerprint = clip.fingerprint.value_or(QStringLiteral("fingerprint-%1").arg(++m_fingerprints));
    // The file name is the part after the last slash: "day1/a.mov" gives "a.mov", and a path
    // without a slash is used whole.
    const Asset asset{QUuid::createUuid(), library.id, MediaKind::video, clip.relativePath, clip.relativePath.section(QLatin1Char('/'), -1),
                      fingerprint, clip.fileSize, at(-100), clip.availability, at(clip.addedSeconds), at(clip.addedSeconds),
                      at(clip.addedSeconds), at(clip.addedSeconds), std::nullopt, SyncState::local};
    // The file holds just the fingerprint's text, so its real size does not follow `fileSize`, and
    // clips with equal fingerprints get equal contents. Writing it before the rows means that a
    // file that cannot be opened throws while the catalogue is still unchanged.
    if (clip.writeFile) {
        const QString path = library.rootPathHint + QLatin1Char('/') + clip.relativePath;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(fingerprint.toUtf8()) < 0)
            throw std::runtime_error("cannot write the clip's file");
    }
    database.pool->writeSync([&](db::Connection& c) {
        db::insert(c, asset);
        // The test is for presence, not value: a duration of 0 still makes a media row. All four
        // must be unset to leave the row out.
        if (clip.durationSeconds || clip.width || clip.height || clip.codec) {
            AssetMedia media{};
            media.assetID = asset.id;
            media.durationSeconds = clip.durationSeconds;
            media.width = clip.width;
            media.height = clip.height;
            media.codec = clip.codec;
            db::insert(c, media);
        }
        if (clip.colorProfile) {
            AssetCapture capture{};
            capture.assetID = asset.id;
            capture.colorProfile = clip.colorProfile;
            capture.colorProfileSource = clip.colorProfileSource;
            db::insert(c, capture);
        }
        if (clip.rating || clip.notes) {
            LibraryRepository::updateReviews(c, {asset.id}, at(clip.addedSeconds), [&](AssetReview& review) {
                review.rating = clip.rating;
                review.notes = clip.notes;
            });
        }
        // This comes last because it receives only the id: the asset, media, capture and review
        // rows must already be stored for the search row to draw on them.
        SearchIndexer::writeRow(c, asset.id);
    });
    return asset;
}

QList<Asset> CatalogueBuilder::addClips(const Library& library, int count, const QString& prefix, int copies)
{
    // Guards the divisions by `copies` below against zero and negative values.
    copies = std::max(1, copies);
    const qint64 firstFingerprint = m_fingerprints + 1;
    QList<Asset> added;
    added.reserve(count);
    database.pool->writeSync([&](db::Connection& c) {
        for (int i = 0; i < count; ++i) {
            const QString name = prefix + QStringLiteral("%1.mov").arg(i, 6, 10, QLatin1Char('0'));
            // With `copies` 3 and a first fingerprint of 5, clips 0 to 2 get 5, clips 3 to 5 get 6
            // and clip 6 gets 7. The counter follows, so a later call starts at 8.
            const qint64 fingerprint = firstFingerprint + i / copies;
            m_fingerprints = fingerprint;
            // Clips of one run share the size as well as the fingerprint; between runs the size
            // grows by one byte.
            const Asset asset{QUuid::createUuid(), library.id, MediaKind::video, name, name, QStringLiteral("bulk-%1").arg(fingerprint),
                              1'000'000 + (copies > 1 ? i / copies : i), at(-100), AssetAvailability::online, at(i), at(i), at(i), at(i), std::nullopt, SyncState::local};
            db::insert(c, asset);
            AssetMedia media{};
            media.assetID = asset.id;
            // Durations cycle from 5 to 604 seconds.
            media.durationSeconds = 5.0 + i % 600;
            media.width = 3840;
            media.height = 2160;
            media.codec = QStringLiteral("hevc");
            db::insert(c, media);
            SearchIndexer::writeRow(c, asset.id);
            added.append(asset);
        }
    });
    return added;
}

Tag CatalogueBuilder::addTag(const QString& name)
{
    return blockingWait(tags.resolveOrCreate(name));
}

void CatalogueBuilder::tagClips(const Tag& tag, const QList<Asset>& clips)
{
    QList<QUuid> ids;
    for (const Asset& clip : clips)
        ids.append(clip.id);
    // The links are stored before the refresh starts, and the refresh gets the assets that the
    // assignment returned, not the list passed in.
    const QList<Asset> touched = database.pool->writeSync(
        [&](db::Connection& c) { return TagRepository::assignTag(c, tag.id, ids, TagSource::manual, at(0)); });
    blockingWait(tags.refresh(touched));
}

SmartCollection CatalogueBuilder::addCollection(const QString& name, const QString& query, const QString& icon)
{
    const SmartCollection collection = SmartCollection::make(name, query, icon, at(0));
    database.pool->writeSync([&](db::Connection& c) { LibraryRepository::saveCollection(c, collection); });
    return collection;
}

Asset CatalogueBuilder::addClip(const Library& library, const QString& relativePath)
{
    Clip clip;
    clip.relativePath = relativePath;
    return addClip(library, clip);
}

void CatalogueBuilder::turnOffAutoSync()
{
    // Without a WHERE clause this reaches every library stored so far, but none added later, so
    // call it after the last addLibrary().
    database.pool->writeSync([](db::Connection& c) { c.execute(QStringLiteral("UPDATE library SET auto_sync = 0")); });
}

LibraryWithClip makeUnscannedLibrary(const QString& catalogueFolder, const QString& foldersRoot, const QString& name,
                                     const QString& relativePath)
{
    CatalogueBuilder catalogue(AppDatabase{catalogueFolder}, foldersRoot);
    const Library library = catalogue.addLibrary(name);
    const Asset clip = catalogue.addClip(library, relativePath);
    catalogue.turnOffAutoSync();
    return {library, clip};
}

AssetListItem CatalogueBuilder::listItem(const Asset& asset) const
{
    return database.pool->readSync([&](db::Connection& c) {
        for (const AssetListItem& item : LibraryRepository::assets(c, std::nullopt, 100))
            if (item.id() == asset.id)
                return item;
        throw std::runtime_error("clip not in the catalogue");
    });
}

std::optional<QString> CatalogueBuilder::storedNotes(const Asset& asset) const
{
    return database.pool->readSync([&](db::Connection& c) -> std::optional<QString> {
        const auto review = db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(asset.id));
        // An absent review row and a review without notes both give nullopt.
        return review ? review->notes : std::nullopt;
    });
}

} // namespace vt::test
