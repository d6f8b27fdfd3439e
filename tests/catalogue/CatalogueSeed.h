/*
 * Fills a catalogue with libraries, clips, tags, tag links and colour profiles through a
 * connection the caller supplies. It opens no write of its own, so a whole set of rows can go into
 * one transaction. Records that other rows refer to are returned with their generated ids, which
 * means a library comes before its clips, and clips and tags before their links.
 */
#pragma once

// Inserts catalogue rows directly, for tests that read the catalogue.

#include "catalogue/RecordMappings.h"

#include <QTimeZone>

#include <initializer_list>
#include <utility>

namespace vt::test {

/// Writes libraries, clips and tags on one connection (usually inside writeSync).
class CatalogueSeed {
public:
    explicit CatalogueSeed(db::Connection& connection)
        : c(connection)
    {
    }

    static QDateTime at(int seconds) { return QDateTime(QDate(2026, 8, 1), QTime(9, 0), QTimeZone::utc()).addSecs(seconds); }

    Library library(const QString& name, const QString& rootPath = QStringLiteral("/media/card"), bool deleted = false)
    {
        // A deleted library gets a deletion time one second after its creation and waits as
        // pending, while deleted clips and tags here stay local.
        const Library record{QUuid::createUuid(), name, QByteArray("bookmark"), rootPath, std::nullopt, true, 1800, std::nullopt, std::nullopt,
                             at(0), at(0), deleted ? std::optional(at(1)) : std::nullopt, deleted ? SyncState::pending : SyncState::local};
        db::insert(c, record);
        return record;
    }

    /// A clip; `addedSeconds` orders clips by their `added_at`.
    Asset clip(const QUuid& libraryID, const QString& relativePath, const QString& fingerprint, qint64 size, int addedSeconds = 0,
               AssetAvailability availability = AssetAvailability::online, bool deleted = false)
    {
        // One offset fills four of the timestamps, so addedSeconds 3 puts them all at 09:00:03;
        // the time after the size stays at 100 seconds before the base.
        const Asset record{QUuid::createUuid(), libraryID, MediaKind::video, relativePath, relativePath.section(QLatin1Char('/'), -1),
                           fingerprint, size, at(-100), availability, at(addedSeconds), at(addedSeconds), at(addedSeconds), at(addedSeconds),
                           deleted ? std::optional(at(500)) : std::nullopt, SyncState::local};
        db::insert(c, record);
        return record;
    }

    /// A tag with display names per locale ({"en", "Beach"}, {"de", "Strand"}).
    Tag tag(const QString& key, std::initializer_list<std::pair<const char*, const char*>> names = {}, bool deleted = false)
    {
        const Tag record{QUuid::createUuid(), key, TagKind::subject, std::nullopt, std::nullopt, 0, std::nullopt, false, at(0), at(0),
                         deleted ? std::optional(at(1)) : std::nullopt, SyncState::local};
        db::insert(c, record);
        // Names go in after the tag row because they carry its id. Without names the tag has no
        // localization rows.
        for (const auto& [locale, name] : names)
            db::insert(c, TagLocalization{record.id, QString::fromUtf8(locale), QString::fromUtf8(name)});
        return record;
    }

    void link(const Asset& clip, const Tag& tag) { db::insert(c, AssetTag{clip.id, tag.id, TagSource::manual, std::nullopt, at(0)}); }

    void profile(const Asset& clip, std::optional<QString> profile, std::optional<ColorProfileSource> source)
    {
        // Value-initialised, so the fields not set below hold their defaults rather than
        // indeterminate values.
        AssetCapture capture{};
        capture.assetID = clip.id;
        capture.colorProfile = std::move(profile);
        capture.colorProfileSource = source;
        db::insert(c, capture);
    }

    // Held by reference: the connection must outlive the seed, as it does when both live inside
    // one write callback.
    db::Connection& c;
};

} // namespace vt::test
