/*
 * Gives the tag tests a throwaway catalogue database and fills it row by row, without going
 * through the repository that the tests examine. The helpers build a record or a short SQL
 * statement and hand it to write(), which runs it on the database's pool. Ids are created here and
 * returned, so a test can link, name or delete the row later; rows that refer to a tag or clip
 * take its id and so come after it.
 */
#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/db/Record.h"
#include "support/ScratchEnvironment.h"

#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace vt::test {

/// A scratch catalogue with helpers that insert tag vocabulary and clips directly.
class TagCatalogue {
public:
    TagCatalogue() = default;

    // Minutes count from one fixed instant, so stored times are the same on each run: at(5) is
    // 10:05 UTC, five minutes after at(0).
    static QDateTime at(int minutes) { return QDateTime(QDate(2024, 5, 17), QTime(10, 0), QTimeZone::utc()).addSecs(minutes * 60); }

    /// A live tag with the key; optional usage, last use and parent.
    QUuid addTag(const QString& key, qint64 usage = 0, std::optional<QDateTime> lastUsed = {}, std::optional<QUuid> parent = {})
    {
        Tag tag;
        tag.id = QUuid::createUuid();
        tag.canonicalKey = key;
        tag.usageCount = usage;
        tag.lastUsedAt = lastUsed;
        tag.parentID = parent;
        tag.createdAt = at(0);
        tag.updatedAt = at(0);
        write([&](db::Connection& c) { db::insert(c, tag); });
        return tag.id;
    }

    void name(const QUuid& tag, const QString& locale, const QString& displayName)
    {
        write([&](db::Connection& c) { db::insert(c, TagLocalization{tag, locale, displayName}); });
    }

    void alias(const QUuid& tag, const QString& locale, const QString& word)
    {
        write([&](db::Connection& c) { db::insert(c, TagAlias{tag, locale, word}); });
    }

    void setParent(const QUuid& tag, const std::optional<QUuid>& parent)
    {
        write([&](db::Connection& c) { c.execute(QStringLiteral("UPDATE tag SET parent_id = ? WHERE id = ?"), db::args(parent, tag)); });
    }

    void softDelete(const QUuid& tag)
    {
        write([&](db::Connection& c) { c.execute(QStringLiteral("UPDATE tag SET deleted_at = ? WHERE id = ?"), db::args(at(5), tag)); });
    }

    /// A live clip in a library of its own.
    QUuid addClip()
    {
        // The library row is made on the first call and its id kept, so later clips share it.
        if (m_library.isNull()) {
            Library library;
            library.id = QUuid::createUuid();
            library.name = QStringLiteral("Shoot");
            library.rootBookmark = QByteArray("bookmark");
            library.rootPathHint = QStringLiteral("/media/shoot");
            library.createdAt = at(0);
            library.updatedAt = at(0);
            write([&](db::Connection& c) { db::insert(c, library); });
            m_library = library.id;
        }
        Asset asset;
        asset.id = QUuid::createUuid();
        asset.libraryID = m_library;
        // The new id goes into path, file name and fingerprint, so clips in the shared library
        // differ in each of them.
        asset.relativePath = asset.filename = asset.id.toString(QUuid::WithoutBraces) + QStringLiteral(".mov");
        asset.fingerprint = asset.id.toString();
        asset.addedAt = asset.firstSeenAt = asset.createdAt = asset.updatedAt = at(0);
        write([&](db::Connection& c) { db::insert(c, asset); });
        return asset.id;
    }

    void link(const QUuid& clip, const QUuid& tag)
    {
        write([&](db::Connection& c) { db::insert(c, AssetTag{clip, tag, TagSource::manual, std::nullopt, at(1)}); });
    }

    template <typename F>
    auto read(F&& body)
    {
        // The plain auto return type hands back the body's result by value; a body that returns
        // nothing works too.
        return database.pool->readSync(std::forward<F>(body));
    }

    template <typename F>
    void write(F&& body)
    {
        database.pool->writeSync(std::forward<F>(body));
    }

    // Must stay above database: members are built in this order and the initializer of database
    // calls home, while destruction runs in reverse and ends database first.
    ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};

private:
    QUuid m_library;
};

} // namespace vt::test
