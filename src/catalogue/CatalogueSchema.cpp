// The catalogue's schema, built by its named migrations. Declared types are
// exactly BLOB, TEXT, INTEGER, DOUBLE, BOOLEAN and DATETIME; every table but
// the full-text one is created without IF NOT EXISTS, so a catalogue that
// already holds a table of the same name fails that migration.

#include "catalogue/AppDatabase.h"
#include "platform/db/Codec.h"

#include <QStringList>
#include <QUuid>

namespace vt {

namespace {

/// A table being defined: columns in order, the single-column indexes made
/// with it, and an optional composite primary key.
class TableDefinition {
public:
    explicit TableDefinition(QString name)
        : m_name(std::move(name))
    {
    }

    /// `definition` is the type followed by its constraint words.
    TableDefinition& column(const QString& name, const QString& definition, bool indexed = false)
    {
        m_columns.append(QLatin1Char('"') + name + QStringLiteral("\" ") + definition);
        if (indexed)
            m_indexedColumns.append(name);
        return *this;
    }

    TableDefinition& primaryKey(const QStringList& columns)
    {
        m_primaryKey = columns;
        return *this;
    }

    /// Rows kept in the primary key's own tree: for small rows always found by their key.
    TableDefinition& withoutRowID()
    {
        m_withoutRowID = true;
        return *this;
    }

    void create(db::Connection& db) const
    {
        QStringList parts = m_columns;
        if (!m_primaryKey.isEmpty()) {
            QStringList quoted;
            for (const auto& c : m_primaryKey)
                quoted.append(QLatin1Char('"') + c + QLatin1Char('"'));
            parts.append(QStringLiteral("PRIMARY KEY (") + quoted.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        db.execute(QStringLiteral("CREATE TABLE \"%1\" (%2)%3")
                       .arg(m_name, parts.join(QStringLiteral(", ")), m_withoutRowID ? QStringLiteral(" WITHOUT ROWID") : QString()));
        for (const auto& c : m_indexedColumns)
            db.execute(QStringLiteral("CREATE INDEX \"index_%1_on_%2\" ON \"%1\"(\"%2\")").arg(m_name, c));
    }

private:
    QString m_name;
    QStringList m_columns;
    QStringList m_indexedColumns;
    QStringList m_primaryKey;
    bool m_withoutRowID = false;
};

/// The four change-tracking columns that end the synced tables.
TableDefinition& addSyncColumns(TableDefinition& table)
{
    return table.column(QStringLiteral("created_at"), QStringLiteral("DATETIME NOT NULL"))
        .column(QStringLiteral("updated_at"), QStringLiteral("DATETIME NOT NULL"), true)
        .column(QStringLiteral("deleted_at"), QStringLiteral("DATETIME"))
        .column(QStringLiteral("sync_state"), QStringLiteral("TEXT NOT NULL DEFAULT 'local'"));
}

const QString kId = QStringLiteral("BLOB PRIMARY KEY NOT NULL");
QString references(const char* table, const char* action)
{
    return QStringLiteral("REFERENCES \"%1\"(\"id\") ON DELETE %2").arg(QLatin1String(table), QLatin1String(action));
}

void createIndex(db::Connection& db, const char* name, const char* table, const char* columns, bool unique = false)
{
    db.execute(QStringLiteral("CREATE %1INDEX \"%2\" ON \"%3\"(%4)")
                   .arg(unique ? QStringLiteral("UNIQUE ") : QString(), QLatin1String(name), QLatin1String(table), QLatin1String(columns)));
}

void v1Foundation(db::Connection& db)
{
    TableDefinition volume(QStringLiteral("volume"));
    volume.column(QStringLiteral("id"), kId)
        .column(QStringLiteral("volume_uuid"), QStringLiteral("TEXT"), true)
        .column(QStringLiteral("display_name"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("kind"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("last_seen_at"), QStringLiteral("DATETIME"));
    addSyncColumns(volume).create(db);

    TableDefinition library(QStringLiteral("library"));
    library.column(QStringLiteral("id"), kId)
        .column(QStringLiteral("name"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("root_bookmark"), QStringLiteral("BLOB NOT NULL"))
        .column(QStringLiteral("root_path_hint"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("volume_id"), QStringLiteral("BLOB ") + references("volume", "SET NULL"))
        .column(QStringLiteral("auto_sync"), QStringLiteral("BOOLEAN NOT NULL DEFAULT 1"))
        .column(QStringLiteral("scan_interval_sec"), QStringLiteral("INTEGER NOT NULL DEFAULT 1800"))
        .column(QStringLiteral("last_scan_at"), QStringLiteral("DATETIME"))
        .column(QStringLiteral("color"), QStringLiteral("TEXT"));
    addSyncColumns(library).create(db);

    TableDefinition asset(QStringLiteral("asset"));
    asset.column(QStringLiteral("id"), kId)
        .column(QStringLiteral("library_id"), QStringLiteral("BLOB NOT NULL ") + references("library", "CASCADE"))
        .column(QStringLiteral("media_kind"), QStringLiteral("TEXT NOT NULL DEFAULT 'video'"))
        .column(QStringLiteral("relative_path"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("filename"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("fingerprint"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("file_size"), QStringLiteral("INTEGER NOT NULL"))
        .column(QStringLiteral("file_mtime"), QStringLiteral("DATETIME"))
        .column(QStringLiteral("availability"), QStringLiteral("TEXT NOT NULL DEFAULT 'online'"))
        .column(QStringLiteral("added_at"), QStringLiteral("DATETIME NOT NULL"))
        .column(QStringLiteral("first_seen_at"), QStringLiteral("DATETIME NOT NULL"));
    addSyncColumns(asset).create(db);

    createIndex(db, "index_asset_on_library_and_path", "asset", "\"library_id\", \"relative_path\"", true);
    createIndex(db, "index_asset_on_fingerprint", "asset", "\"fingerprint\"");
    createIndex(db, "index_asset_on_library_and_availability", "asset", "\"library_id\", \"availability\"");

    TableDefinition(QStringLiteral("asset_media"))
        .column(QStringLiteral("asset_id"), kId + QLatin1Char(' ') + references("asset", "CASCADE"))
        .column(QStringLiteral("duration_sec"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("width"), QStringLiteral("INTEGER"))
        .column(QStringLiteral("height"), QStringLiteral("INTEGER"))
        .column(QStringLiteral("frame_rate"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("codec"), QStringLiteral("TEXT"))
        .column(QStringLiteral("bit_rate"), QStringLiteral("INTEGER"))
        .column(QStringLiteral("is_variable_frame_rate"), QStringLiteral("BOOLEAN"))
        .column(QStringLiteral("color_primaries"), QStringLiteral("TEXT"))
        .column(QStringLiteral("transfer_function"), QStringLiteral("TEXT"))
        .column(QStringLiteral("ycbcr_matrix"), QStringLiteral("TEXT"))
        .column(QStringLiteral("bit_depth"), QStringLiteral("INTEGER"))
        .column(QStringLiteral("audio_channels"), QStringLiteral("INTEGER"))
        .column(QStringLiteral("audio_sample_rate"), QStringLiteral("DOUBLE"))
        .create(db);
}

void v2CaptureMetadata(db::Connection& db)
{
    TableDefinition(QStringLiteral("asset_capture"))
        .column(QStringLiteral("asset_id"), kId + QLatin1Char(' ') + references("asset", "CASCADE"))
        .column(QStringLiteral("captured_at"), QStringLiteral("DATETIME"), true)
        .column(QStringLiteral("timezone_offset"), QStringLiteral("INTEGER"))
        .column(QStringLiteral("camera_make"), QStringLiteral("TEXT"))
        .column(QStringLiteral("camera_model"), QStringLiteral("TEXT"), true)
        .column(QStringLiteral("camera_model_normalized"), QStringLiteral("TEXT"))
        .column(QStringLiteral("camera_serial"), QStringLiteral("TEXT"))
        .column(QStringLiteral("lens_make"), QStringLiteral("TEXT"))
        .column(QStringLiteral("lens_model"), QStringLiteral("TEXT"), true)
        .column(QStringLiteral("focal_length_mm"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("focal_length_35mm"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("aperture"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("iso"), QStringLiteral("INTEGER"))
        .column(QStringLiteral("shutter_speed"), QStringLiteral("TEXT"))
        .column(QStringLiteral("exposure_compensation"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("white_balance_k"), QStringLiteral("INTEGER"))
        .column(QStringLiteral("color_profile"), QStringLiteral("TEXT"), true)
        .column(QStringLiteral("color_profile_source"), QStringLiteral("TEXT"))
        .column(QStringLiteral("color_profile_confidence"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("gps_lat"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("gps_lon"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("gps_altitude"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("location_name"), QStringLiteral("TEXT"))
        .column(QStringLiteral("metadata_raw"), QStringLiteral("TEXT"))
        .create(db);
}

void v3Tags(db::Connection& db)
{
    TableDefinition tag(QStringLiteral("tag"));
    tag.column(QStringLiteral("id"), kId)
        .column(QStringLiteral("canonical_key"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("kind"), QStringLiteral("TEXT NOT NULL DEFAULT 'subject'"))
        .column(QStringLiteral("parent_id"), QStringLiteral("BLOB ") + references("tag", "SET NULL"))
        .column(QStringLiteral("color"), QStringLiteral("TEXT"))
        .column(QStringLiteral("usage_count"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"))
        .column(QStringLiteral("last_used_at"), QStringLiteral("DATETIME"))
        .column(QStringLiteral("is_builtin"), QStringLiteral("BOOLEAN NOT NULL DEFAULT 0"));
    addSyncColumns(tag).create(db);
    createIndex(db, "index_tag_on_canonical_key", "tag", "\"canonical_key\"", true);
    createIndex(db, "index_tag_on_usage", "tag", "\"usage_count\", \"last_used_at\"");

    TableDefinition(QStringLiteral("tag_localization"))
        .column(QStringLiteral("tag_id"), QStringLiteral("BLOB NOT NULL ") + references("tag", "CASCADE"))
        .column(QStringLiteral("locale"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("display_name"), QStringLiteral("TEXT NOT NULL"))
        .primaryKey({QStringLiteral("tag_id"), QStringLiteral("locale")})
        .create(db);
    createIndex(db, "index_tag_localization_on_name", "tag_localization", "\"display_name\"");

    TableDefinition(QStringLiteral("tag_alias"))
        .column(QStringLiteral("tag_id"), QStringLiteral("BLOB NOT NULL ") + references("tag", "CASCADE"))
        .column(QStringLiteral("locale"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("alias"), QStringLiteral("TEXT NOT NULL"))
        .primaryKey({QStringLiteral("tag_id"), QStringLiteral("locale"), QStringLiteral("alias")})
        .create(db);
    createIndex(db, "index_tag_alias_on_alias", "tag_alias", "\"alias\"");

    TableDefinition(QStringLiteral("asset_tag"))
        .column(QStringLiteral("asset_id"), QStringLiteral("BLOB NOT NULL ") + references("asset", "CASCADE"))
        .column(QStringLiteral("tag_id"), QStringLiteral("BLOB NOT NULL ") + references("tag", "CASCADE"))
        .column(QStringLiteral("source"), QStringLiteral("TEXT NOT NULL DEFAULT 'manual'"))
        .column(QStringLiteral("confidence"), QStringLiteral("DOUBLE"))
        .column(QStringLiteral("created_at"), QStringLiteral("DATETIME NOT NULL"))
        .primaryKey({QStringLiteral("asset_id"), QStringLiteral("tag_id")})
        .create(db);
    createIndex(db, "index_asset_tag_on_tag", "asset_tag", "\"tag_id\"");
}

void v4SearchIndex(db::Connection& db)
{
    db.execute(QStringLiteral("CREATE VIRTUAL TABLE asset_search USING fts5(\n"
                              "    asset_uuid UNINDEXED,\n"
                              "    content,\n"
                              "    tokenize = \"unicode61 remove_diacritics 2\"\n"
                              ")"));
}

void v5Collections(db::Connection& db)
{
    TableDefinition collection(QStringLiteral("collection"));
    collection.column(QStringLiteral("id"), kId)
        .column(QStringLiteral("name"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("query"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("icon"), QStringLiteral("TEXT NOT NULL DEFAULT 'star'"));
    addSyncColumns(collection).create(db);
}

void v6Review(db::Connection& db)
{
    TableDefinition(QStringLiteral("asset_review"))
        .column(QStringLiteral("asset_id"), kId + QLatin1Char(' ') + references("asset", "CASCADE"))
        .column(QStringLiteral("rating"), QStringLiteral("INTEGER"), true)
        .column(QStringLiteral("notes"), QStringLiteral("TEXT"))
        .column(QStringLiteral("updated_at"), QStringLiteral("DATETIME NOT NULL"))
        .create(db);

    TableDefinition(QStringLiteral("asset_marker"))
        .column(QStringLiteral("id"), kId)
        .column(QStringLiteral("asset_id"), QStringLiteral("BLOB NOT NULL ") + references("asset", "CASCADE"))
        .column(QStringLiteral("position_seconds"), QStringLiteral("DOUBLE NOT NULL"))
        .column(QStringLiteral("kind"), QStringLiteral("TEXT"))
        .column(QStringLiteral("label"), QStringLiteral("TEXT"))
        .column(QStringLiteral("created_at"), QStringLiteral("DATETIME NOT NULL"))
        .create(db);
    createIndex(db, "idx_marker_asset", "asset_marker", "\"asset_id\", \"position_seconds\"");
}

// When the user last worked on each clip (an edit or an imported sidecar), apart
// from `updated_at`, which the scanner's own marks (offline, missing, moved, new
// file facts) move on too. A sidecar is compared with this time: one changed
// elsewhere while its clip was away is still newer than the clip's last work.
// Clips catalogued before keep their last change as their last work, which is
// what their sidecars were compared with until now.
void v7ClipWorkTime(db::Connection& db)
{
    db.execute(QStringLiteral("ALTER TABLE \"asset\" ADD COLUMN \"worked_at\" DATETIME"));
    db.execute(QStringLiteral("UPDATE \"asset\" SET \"worked_at\" = \"updated_at\""));
}

// What this catalogue last wrote to or read from each clip's sidecar, so that
// a scan or an edit tells a file changed elsewhere from its own by what the
// drive shows of it (not by the drive keeping our clock's milliseconds) and
// knows which side changed what since.
//
// The time of last work that the previous schema took over from `updated_at`
// was moved on by the scanner's own marks (offline, missing, moved), so a
// sidecar changed elsewhere looked older than work that was never done. It is
// taken again from the rows of work themselves: the latest rating, notes,
// marker or tag link. A clip with none of them keeps the stored one: its work
// may all have come off, with the sidecar's removal never written (a write
// killed), and a sidecar written before that must not bring it back. With no
// record yet, the first scan then takes in every sidecar changed elsewhere
// since.
void v8SidecarRecord(db::Connection& db)
{
    TableDefinition(QStringLiteral("asset_sidecar"))
        .column(QStringLiteral("asset_id"), kId + QLatin1Char(' ') + references("asset", "CASCADE"))
        .column(QStringLiteral("file_size"), QStringLiteral("INTEGER NOT NULL"))
        .column(QStringLiteral("file_modified_ns"), QStringLiteral("INTEGER NOT NULL"))
        .column(QStringLiteral("file_changed_ns"), QStringLiteral("INTEGER NOT NULL"))
        .column(QStringLiteral("file_inode"), QStringLiteral("INTEGER NOT NULL"))
        .column(QStringLiteral("document"), QStringLiteral("BLOB NOT NULL"))
        .column(QStringLiteral("worked_at"), QStringLiteral("DATETIME"))
        .column(QStringLiteral("earlier"), QStringLiteral("BLOB NOT NULL"))
        .create(db);
    // Each clip's latest row of work, from one grouped pass over each table of
    // work rather than a look at the three of them per clip: at 200,000 clips
    // that is most of the upgrade's time.
    db.execute(QStringLiteral("CREATE TEMP TABLE \"latest_work\" AS SELECT \"asset_id\", MAX(\"at\") AS \"at\" FROM ("
                              "SELECT \"asset_id\", \"updated_at\" AS \"at\" FROM \"asset_review\" "
                              "UNION ALL SELECT \"asset_id\", \"created_at\" FROM \"asset_marker\" "
                              "UNION ALL SELECT \"asset_id\", \"created_at\" FROM \"asset_tag\") GROUP BY \"asset_id\""));
    db.execute(QStringLiteral("UPDATE \"asset\" SET \"worked_at\" = \"l\".\"at\" FROM temp.\"latest_work\" AS \"l\" "
                              "WHERE \"l\".\"asset_id\" = \"asset\".\"id\" AND \"asset\".\"worked_at\" IS NOT \"l\".\"at\""));
    db.execute(QStringLiteral("DROP TABLE temp.\"latest_work\""));
}

// A clip whose path another clip took (a file moved onto its name) keeps its
// own last path, which every view and the backup show, and is marked as having
// lost it: the catalogue keeps one clip per path among the clips that hold
// their paths, not among all of them. Clips an earlier build set aside under
// "/<id>/<path>" for that reason get their own path back.
void v9ClipPathIndex(db::Connection& db)
{
    db.execute(QStringLiteral("DROP INDEX \"index_asset_on_library_and_path\""));
    db.execute(QStringLiteral("ALTER TABLE \"asset\" ADD COLUMN \"path_taken\" BOOLEAN NOT NULL DEFAULT 0"));
    struct SetAside {
        qint64 rowid = 0;
        QString path;
    };
    QList<SetAside> setAside;
    db.forEachRow(QStringLiteral("SELECT rowid, id, relative_path FROM \"asset\" WHERE substr(relative_path, 1, 1) = '/'"), {},
                  [&](const db::Row& row) {
                      const std::optional<QByteArray> id = row.at<std::optional<QByteArray>>(1);
                      if (!id || id->size() != 16)
                          return;
                      const QString prefix = QLatin1Char('/') + QUuid::fromRfc4122(*id).toString(QUuid::WithoutBraces) + QLatin1Char('/');
                      const QString path = row.at<QString>(2);
                      if (path.size() > prefix.size() && path.startsWith(prefix))
                          setAside.append(SetAside{row.at<qint64>(0), path.mid(prefix.size())});
                  });
    for (const SetAside& clip : setAside)
        db.execute(QStringLiteral("UPDATE \"asset\" SET relative_path = ?, path_taken = 1 WHERE rowid = ?"), db::args(clip.path, clip.rowid));
    db.execute(QStringLiteral("CREATE UNIQUE INDEX \"index_asset_on_library_and_path\" ON \"asset\"(\"library_id\", \"relative_path\") "
                              "WHERE \"path_taken\" = 0"));
}

// The clips whose sidecars are behind their work are found by one query of
// each library's live clips that were worked on against their records (the
// record's time of last work against the clip's): these two indexes hold
// every column it reads, so it never reads the rows themselves (a record's
// row holds its document), and the clips never worked on are not in it. The
// clips' index holds the columns its condition tests too, or SQLite would
// read each row to test them again.
void v10SidecarsBehind(db::Connection& db)
{
    db.execute(QStringLiteral("CREATE INDEX \"index_asset_on_library_and_work\" ON \"asset\"(\"library_id\", \"worked_at\", \"id\", "
                              "\"deleted_at\", \"path_taken\") WHERE \"deleted_at\" IS NULL AND \"path_taken\" = 0 "
                              "AND \"worked_at\" IS NOT NULL"));
    db.execute(QStringLiteral("CREATE INDEX \"index_asset_sidecar_on_asset_and_work\" ON \"asset_sidecar\"(\"asset_id\", \"worked_at\")"));
}

// When each part of the user's work on a clip (tags, rating, notes, markers,
// colour profile) last changed in this catalogue, so that a sidecar copied
// over the clip's own (a sync tool, a sidecar held back and put in place
// later) is known by the work done here since it was written, which it lacks.
// Clips worked on before have no rows: each of their parts counts as changed
// at their last work.
void v11WorkPartTimes(db::Connection& db)
{
    TableDefinition(QStringLiteral("asset_work_change"))
        .column(QStringLiteral("asset_id"), QStringLiteral("BLOB NOT NULL ") + references("asset", "CASCADE"))
        .column(QStringLiteral("part"), QStringLiteral("TEXT NOT NULL"))
        .column(QStringLiteral("changed_at"), QStringLiteral("DATETIME NOT NULL"))
        .primaryKey({QStringLiteral("asset_id"), QStringLiteral("part")})
        .withoutRowID()
        .create(db);
}

// A sidecar write is recorded before its file is put in place (its digest and
// the clip's last work it holds), so that a program stopped between the two
// knows the file as its own when it starts again; and each record keeps when
// it was made, so that a file of a drive that keeps whole seconds, recorded
// within the second it was written, is compared by its bytes once more.
void v12SidecarIntent(db::Connection& db)
{
    TableDefinition(QStringLiteral("asset_sidecar_intent"))
        .column(QStringLiteral("asset_id"), kId + QLatin1Char(' ') + references("asset", "CASCADE"))
        .column(QStringLiteral("digest"), QStringLiteral("BLOB NOT NULL"))
        .column(QStringLiteral("worked_at"), QStringLiteral("DATETIME"))
        .create(db);
    db.execute(QStringLiteral("ALTER TABLE \"asset_sidecar\" ADD COLUMN \"recorded_ns\" INTEGER NOT NULL DEFAULT 0"));
}

// Where each clip's work comes from (ClipLineage): this catalogue's identity,
// among those of every catalogue whose changes meet in a clip's sidecar, with
// its count of changes, and each clip's lineage. Clips worked on before have
// none stored: their work counts as this catalogue's, as of when each part
// last changed here, until an edit or a sidecar stores one.
void v13ClipLineage(db::Connection& db)
{
    TableDefinition(QStringLiteral("catalogue_identity"))
        .column(QStringLiteral("id"), QStringLiteral("BLOB NOT NULL PRIMARY KEY"))
        .column(QStringLiteral("counter"), QStringLiteral("INTEGER NOT NULL"))
        .create(db);
    db.execute(QStringLiteral("INSERT INTO \"catalogue_identity\" (\"id\", \"counter\") VALUES (?, 0)"), db::args(QUuid::createUuid()));
    TableDefinition(QStringLiteral("asset_lineage"))
        .column(QStringLiteral("asset_id"), kId + QLatin1Char(' ') + references("asset", "CASCADE"))
        .column(QStringLiteral("lineage"), QStringLiteral("BLOB NOT NULL"))
        .create(db);
}

// When the catalogue last stamped a change under its identity: its changes
// are dated in the order of its counter, so the latest one a document saw
// dates every one before it.
void v14IdentityTime(db::Connection& db)
{
    db.execute(QStringLiteral("ALTER TABLE \"catalogue_identity\" ADD COLUMN \"stamped_at\" DATETIME"));
}

} // namespace

db::Migrator AppDatabase::migrator()
{
    db::Migrator migrator;
    migrator.registerMigration(QStringLiteral("v1_foundation"), v1Foundation);
    migrator.registerMigration(QStringLiteral("v2_capture_metadata"), v2CaptureMetadata);
    migrator.registerMigration(QStringLiteral("v3_tags"), v3Tags);
    migrator.registerMigration(QStringLiteral("v4_search_index"), v4SearchIndex);
    migrator.registerMigration(QStringLiteral("v5_collections"), v5Collections);
    migrator.registerMigration(QStringLiteral("v6_review"), v6Review);
    migrator.registerMigration(QStringLiteral("v7_clip_work_time"), v7ClipWorkTime);
    // These run at start-up over catalogues of any size: they add tables,
    // columns and indexes and set columns no key joins, so the check of every
    // foreign key after each is left out.
    migrator.registerMigration(QStringLiteral("v8_sidecar_record"), v8SidecarRecord, db::Migrator::Keys::untouched);
    migrator.registerMigration(QStringLiteral("v9_clip_path_index"), v9ClipPathIndex, db::Migrator::Keys::untouched);
    migrator.registerMigration(QStringLiteral("v10_sidecars_behind"), v10SidecarsBehind, db::Migrator::Keys::untouched);
    migrator.registerMigration(QStringLiteral("v11_work_part_times"), v11WorkPartTimes, db::Migrator::Keys::untouched);
    migrator.registerMigration(QStringLiteral("v12_sidecar_intent"), v12SidecarIntent, db::Migrator::Keys::untouched);
    migrator.registerMigration(QStringLiteral("v13_clip_lineage"), v13ClipLineage, db::Migrator::Keys::untouched);
    migrator.registerMigration(QStringLiteral("v14_identity_time"), v14IdentityTime, db::Migrator::Keys::untouched);
    return migrator;
}

} // namespace vt
