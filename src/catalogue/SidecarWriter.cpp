#include "catalogue/SidecarWriter.h"

#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"

#include <QFileInfo>

namespace vt {

std::optional<QString> SidecarWriter::applicationVersion()
{
    const QString version = QStringLiteral(VT_VERSION);
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

SidecarDocument SidecarWriter::catalogueState(db::Connection& db, const Asset& asset, const QDateTime& now)
{
    SidecarDocument document;
    document.updatedAt = now;
    document.fingerprint = asset.fingerprint;
    document.filename = asset.filename;

    const auto args = db::args(asset.id);
    db.forEachRow(QStringLiteral("SELECT t.canonical_key FROM %1 AS a JOIN %2 AS t ON t.id = a.tag_id "
                                 "WHERE a.asset_id = ? AND t.deleted_at IS NULL ORDER BY t.canonical_key")
                      .arg(db::tableName<AssetTag>(), db::tableName<Tag>()),
                  args, [&](const db::Row& row) { document.tags.append(row.at<QString>(0)); });

    if (const auto review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), args)) {
        document.rating = review->rating;
        document.notes = review->notes;
    }
    for (const AssetMarker& marker : LibraryRepository::markers(db, asset.id))
        document.markers.append(SidecarDocument::Marker{marker.positionSeconds, marker.kind, marker.label});

    const auto capture = db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), args);
    if (capture && capture->colorProfile && capture->colorProfileSource == ColorProfileSource::manual)
        document.colorProfile = SidecarDocument::ColorProfileEntry{*capture->colorProfile, toText(ColorProfileSource::manual),
                                                                   capture->colorProfileConfidence};
    return document;
}

QCoro::Task<void> SidecarWriter::update(Edit edit, Asset asset, LibraryRepository repository, SidecarQueue::Ticket place)
{
    // A local ticket is released as soon as the body ends, also by an error;
    // the parameter would live on with the task object.
    SidecarQueue::Ticket ticket = std::move(place);
    if (!ticket.isValid())
        ticket = SidecarQueue::shared().reserve(asset.id);
    co_await ticket.turn();

    // Awaited tasks are built in statements of their own (GCC 12 can destroy
    // temporaries of a co_await expression twice).
    QCoro::Task<std::optional<QString>> locate = repository.fileURL(asset);
    const std::optional<QString> path = co_await locate;
    if (!path) {
        qCInfo(log::sidecarWriter, "Skipped sidecar for %s: not reachable", qUtf8Printable(asset.filename));
        co_return;
    }

    const SidecarStore store;
    SecurityScopedAccess::Scope access(QFileInfo(*path).path());
    std::optional<SidecarDocument> document = store.read(*path);
    if (!document) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCoro::Task<SidecarDocument> read = repository.database->writer->read(
            [asset, now](db::Connection& db) { return catalogueState(db, asset, now); });
        document = co_await read;
    }

    edit(*document);
    document->updatedAt = QDateTime::currentDateTimeUtc();
    document->fingerprint = asset.fingerprint;
    document->filename = asset.filename;
    document->writtenBy = applicationVersion();

    if (document->hasContent()) {
        store.write(*document, *path);
    } else {
        // Removing a newer format's file would lose what this build cannot read.
        const auto version = store.existingSchemaVersion(SidecarStore::sidecarURL(*path));
        if (version && *version >= 2)
            throw SidecarStore::WriteError::schemaTooNew(*version);
        store.remove(*path);
    }
}

QCoro::Task<void> SidecarWriter::writeColorProfile(std::optional<QString> profile, Asset asset, LibraryRepository repository,
                                                   SidecarQueue::Ticket ticket) const
{
    return update(
        [profile](SidecarDocument& document) {
            if (profile)
                document.colorProfile = SidecarDocument::ColorProfileEntry{*profile, toText(ColorProfileSource::manual), std::nullopt};
            else
                document.colorProfile.reset();
        },
        std::move(asset), std::move(repository), std::move(ticket));
}

QCoro::Task<void> SidecarWriter::writeRating(std::optional<qint64> rating, Asset asset, LibraryRepository repository,
                                             SidecarQueue::Ticket ticket) const
{
    return update([rating](SidecarDocument& document) { document.rating = rating; }, std::move(asset), std::move(repository),
                  std::move(ticket));
}

QCoro::Task<void> SidecarWriter::writeNotes(std::optional<QString> notes, Asset asset, LibraryRepository repository,
                                            SidecarQueue::Ticket ticket) const
{
    return update([notes](SidecarDocument& document) { document.notes = notes; }, std::move(asset), std::move(repository),
                  std::move(ticket));
}

QCoro::Task<void> SidecarWriter::writeMarkers(QList<SidecarDocument::Marker> markers, Asset asset, LibraryRepository repository,
                                              SidecarQueue::Ticket ticket) const
{
    return update([markers](SidecarDocument& document) { document.markers = markers; }, std::move(asset),
                  std::move(repository), std::move(ticket));
}

QCoro::Task<void> SidecarWriter::writeTags(QStringList tags, Asset asset, LibraryRepository repository,
                                           SidecarQueue::Ticket ticket) const
{
    return update([tags](SidecarDocument& document) { document.tags = tags; }, std::move(asset), std::move(repository),
                  std::move(ticket));
}

} // namespace vt
