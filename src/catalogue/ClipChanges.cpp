/*
 * Temporary SQLite triggers on the writer's connection pass the id of each clip a row change
 * touches to an SQL function, and a pool observer turns the committed keys into a set of UUIDs for
 * its callback. A change to a tag's state or localized names is widened to the clips linked to
 * that tag. Temporary triggers belong to the connection that made them, so install must run on the
 * writer before the writes that observers are to hear of.
 */
#include "catalogue/ClipChanges.h"

#include <QStringList>

namespace vt {

namespace {

const QString kFunction = QStringLiteral("vt_note_changed_clip");

/// The rows of these tables belong to one clip, named by their `asset_id`.
const char* const kClipRowTables[] = {"asset_media", "asset_capture", "asset_review", "asset_marker", "asset_tag"};

QStringList triggerStatements()
{
    QStringList statements;
    // IF NOT EXISTS lets install run twice on one connection, but a trigger already there keeps
    // its old body.
    const auto trigger = [&](const QString& name, const QString& event, const QString& table, const QString& body) {
        statements.append(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS \"%1\" AFTER %2 ON main.\"%3\" BEGIN %4; END")
                              .arg(name, event, table, body));
    };
    const auto note = [](const QString& value) { return QStringLiteral("SELECT %1(%2)").arg(kFunction, value); };

    trigger(QStringLiteral("vt_clip_changes_asset_insert"), QStringLiteral("INSERT"), QStringLiteral("asset"), note(QStringLiteral("NEW.id")));
    trigger(QStringLiteral("vt_clip_changes_asset_update"), QStringLiteral("UPDATE"), QStringLiteral("asset"), note(QStringLiteral("NEW.id")));
    trigger(QStringLiteral("vt_clip_changes_asset_delete"), QStringLiteral("DELETE"), QStringLiteral("asset"), note(QStringLiteral("OLD.id")));
    for (const char* raw : kClipRowTables) {
        const QString table = QString::fromLatin1(raw);
        trigger(QStringLiteral("vt_clip_changes_%1_insert").arg(table), QStringLiteral("INSERT"), table, note(QStringLiteral("NEW.asset_id")));
        // An update can move a row between clips: changing asset_id from A to B notes B, then A,
        // so both are read again.
        trigger(QStringLiteral("vt_clip_changes_%1_update").arg(table), QStringLiteral("UPDATE"), table,
                note(QStringLiteral("NEW.asset_id")) + QStringLiteral("; ") + note(QStringLiteral("OLD.asset_id")));
        trigger(QStringLiteral("vt_clip_changes_%1_delete").arg(table), QStringLiteral("DELETE"), table, note(QStringLiteral("OLD.asset_id")));
    }
    // A tag's state and names show on every clip that carries it.
    const auto carriers = [](const QString& tagID) {
        // Calls the function once per link row: a tag on three clips notes three ids, a tag on
        // none notes nothing.
        return QStringLiteral("SELECT %1(asset_id) FROM main.asset_tag WHERE tag_id = %2").arg(kFunction, tagID);
    };
    // Not its use count: every use of a tag would otherwise touch all its clips.
    trigger(QStringLiteral("vt_clip_changes_tag_update"),
            QStringLiteral("UPDATE OF canonical_key, kind, parent_id, color, deleted_at"), QStringLiteral("tag"),
            carriers(QStringLiteral("NEW.id")));
    trigger(QStringLiteral("vt_clip_changes_tag_localization_insert"), QStringLiteral("INSERT"), QStringLiteral("tag_localization"),
            carriers(QStringLiteral("NEW.tag_id")));
    trigger(QStringLiteral("vt_clip_changes_tag_localization_update"), QStringLiteral("UPDATE"), QStringLiteral("tag_localization"),
            carriers(QStringLiteral("NEW.tag_id")));
    trigger(QStringLiteral("vt_clip_changes_tag_localization_delete"), QStringLiteral("DELETE"), QStringLiteral("tag_localization"),
            carriers(QStringLiteral("OLD.tag_id")));
    return statements;
}

} // namespace

void ClipChanges::install(db::DatabasePool& pool)
{
    pool.withWriter([](db::Connection& writer) {
        // The trigger bodies call this function by name, so it is set up before they exist; a
        // write that fired one without it would fail.
        writer.collectChangedKeys(kFunction);
        for (const QString& statement : triggerStatements())
            writer.execute(statement);
    });
}

db::ValueObservation ClipChanges::observe(db::DatabasePool& pool, std::function<void(const QSet<QUuid>&)> onClips,
                                          std::function<void()> onAnyClip)
{
    return pool.observeCommittedKeys(
        [onClips = std::move(onClips)](const QSet<QByteArray>& keys) {
            QSet<QUuid> clips;
            clips.reserve(keys.size());
            for (const QByteArray& key : keys) {
                // Ids are stored as 16 bytes; a text id from an older writer is read too.
                const QUuid id = key.size() == 16 ? QUuid::fromRfc4122(key) : QUuid::fromString(QLatin1String(key));
                // Text that parses as no UUID gives a null id and is dropped. A clip keyed both as
                // 16 bytes and as text ends up as one entry.
                if (!id.isNull())
                    clips.insert(id);
            }
            // When every key was dropped, the callback is not run with an empty set.
            if (!clips.isEmpty())
                onClips(clips);
        },
        std::move(onAnyClip));
}

} // namespace vt
