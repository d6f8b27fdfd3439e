/*
 * Gives catalogue tests a database in a scratch folder, with helpers that build complete records
 * and insert each in its own write. The helpers for libraries, clips and tags return the record
 * with its generated id, so a test adds a library, passes its id to a clip, then links that clip
 * to a tag. Timestamps are offsets from one fixed moment, independent of the wall clock.
 */
#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "platform/SecurityScopedAccess.h"
#include "support/ScratchEnvironment.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vt::test {

/// A catalogue in a scratch data home with helpers to add rows directly.
class CatalogueFixture : public ::testing::Test {
protected:
    CatalogueFixture() = default;

    static QDateTime at(qint64 seconds)
    {
        return QDateTime(QDate(2024, 5, 17), QTime(10, 0), QTimeZone::utc()).addSecs(seconds);
    }

    Library addLibrary(const QString& name, const QString& folder = {})
    {
        Library library{QUuid::createUuid(), name, {}, folder, std::nullopt, true, 1800, std::nullopt, std::nullopt, at(0), at(0), std::nullopt, SyncState::local};
        // With no folder, fixed bytes stand in for the bookmark, so the library row needs no
        // directory behind it.
        library.rootBookmark = folder.isEmpty() ? QByteArray("not a bookmark") : SecurityScopedAccess::makeBookmark(folder);
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
        return library;
    }

    Asset addClip(const QUuid& library, const QString& relativePath, qint64 addedAt = 0, const QString& fingerprint = QStringLiteral("fp"))
    {
        // The file name is what follows the last slash: "day1/a.mov" gives "a.mov".
        Asset asset{QUuid::createUuid(), library, MediaKind::video, relativePath, relativePath.section(QLatin1Char('/'), -1), fingerprint, 100,
                    at(0), AssetAvailability::online, at(addedAt), at(0), at(0), at(0), std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, asset); });
        return asset;
    }

    Tag addTag(const QString& key, std::optional<QUuid> parent = std::nullopt)
    {
        Tag tag{QUuid::createUuid(), key, TagKind::subject, parent, std::nullopt, 0, std::nullopt, false, at(0), at(0), std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, tag); });
        return tag;
    }

    void link(const Asset& asset, const Tag& tag)
    {
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, AssetTag{asset.id, tag.id, TagSource::manual, std::nullopt, at(0)}); });
    }

    ScratchDataHome home;
    QTemporaryDir folders;
    // Initialised from home, so it must stay declared after it; destruction in reverse order ends
    // the database first.
    AppDatabase database{home.makeCatalogueFolder()};
};

} // namespace vt::test
