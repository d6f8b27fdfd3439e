/*
 * Checks that catalogue records survive the trip to their table and back, and that the small rules
 * on them give fixed answers. The database tests write typed records or raw SQL through a
 * connection, read them back, and compare columns or expect a decoding error. The rule tests need
 * no database: they run tables of inputs through labels, keys, emptiness and naming. The last test
 * puts some of the same inputs through the vtdev command. Tests that store rows work in scratch
 * folders, so none sees another's data.
 */
#include "catalogue/AppDatabase.h"
#include "catalogue/AssetListItemRequest.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SmartCollection.h"
#include "platform/TextRules.h"

#include "support/ScratchEnvironment.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace vt {
namespace {

using db::Connection;

// Records have no equality of their own: compare what they write to their row.
template <typename R>
QList<db::SqlValue> encoded(const R& record)
{
    // The values follow the order of the record's column list, so two records can be compared
    // position by position. A column added to that list joins the comparison by itself, while a
    // field without a column is not compared.
    QList<db::SqlValue> values;
    for (const auto& c : db::RecordTraits<R>::columns())
        values.append(c.encode(record));
    return values;
}

// A fixed moment in UTC with 123 milliseconds. A stored time rounded to whole seconds would no
// longer match it.
QDateTime at(int seconds) { return QDateTime(QDate(2024, 5, 17), QTime(10, 20, 30, 123), QTimeZone::utc()).addSecs(seconds); }

class Records : public ::testing::Test {
protected:
    // Inserts the record and reads it back by its key on the same connection, so the row is
    // visible before the transaction commits. The caller supplies the condition because some
    // tables are keyed by id and others by asset or tag. A failed ASSERT leaves this helper only,
    // and the caller goes on to the next record.
    template <typename R>
    void roundTrip(Connection& c, const R& record, const QString& where, const db::Arguments& key)
    {
        db::insert(c, record);
        const auto back = db::fetchOne<R>(c, QStringLiteral("WHERE ") + where, key);
        ASSERT_TRUE(back) << db::tableName<R>().toStdString();
        EXPECT_EQ(encoded(*back), encoded(record)) << db::tableName<R>().toStdString();
    }

    // Must be declared before the database. Members are built in this order and destroyed in
    // reverse, so the folder exists when the database opens and the database is gone before home
    // is destroyed.
    test::ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
};

TEST_F(Records, EveryRecordReadsBackAsWritten)
{
    // The records are written parents first: volume, library, asset, then the rows that hang on
    // the asset, and a parent tag before its child. Each id that a record refers to is already
    // stored when the record is inserted.
    database.pool->writeSync([&](Connection& c) {
        const Volume volume{QUuid::createUuid(), QStringLiteral("UUID-1"), QStringLiteral("Card"), VolumeKind::internalDrive, at(0), at(0), at(1), std::nullopt, SyncState::local};
        roundTrip(c, volume, QStringLiteral("id = ?"), db::args(volume.id));
        // The stored text is "internal" although the enumerator is internalDrive. The query has no
        // condition, so it has to run while the table holds this one volume.
        EXPECT_EQ(c.fetchValue<QString>(QStringLiteral("SELECT kind FROM volume")), QStringLiteral("internal"));

        // Leaves the optional fields out, so that absent values are shown to come back as absent
        // and not as empty text or a default time.
        const Volume bare{QUuid::createUuid(), std::nullopt, QStringLiteral("Bare"), VolumeKind::unknown, std::nullopt, at(0), at(0), std::nullopt, SyncState::local};
        roundTrip(c, bare, QStringLiteral("id = ?"), db::args(bare.id));

        // The bookmark's length is given because it contains a zero byte. Without it the
        // QByteArray would end after the first byte and the test would miss a cut at the zero.
        const Library library{QUuid::createUuid(), QStringLiteral("Shoot"), QByteArray("\x01\x00\x02", 3), QStringLiteral("/media/x"), volume.id,
                              false, 60, at(5), QStringLiteral("#ff0000"), at(0), at(0), at(9), SyncState::pending};
        roundTrip(c, library, QStringLiteral("id = ?"), db::args(library.id));

        // The file size does not fit in 32 bits, and the times at(1) to at(4) all differ, so a
        // narrowed number or two swapped time columns would show up.
        const Asset asset{QUuid::createUuid(), library.id, MediaKind::video, QStringLiteral("a/b.mov"), QStringLiteral("b.mov"), QStringLiteral("fp"),
                          1234567890123, at(-5), AssetAvailability::missing, at(1), at(2), at(3), at(4), std::nullopt, SyncState::synced};
        roundTrip(c, asset, QStringLiteral("id = ?"), db::args(asset.id));

        AssetMedia media{asset.id, 12.5, 3840, 2160, 23.976, QStringLiteral("apch"), 880000000, true, QStringLiteral("ITU_R_709_2"),
                         QStringLiteral("ITU_R_2100_HLG"), QStringLiteral("ITU_R_709_2"), 10, 2, 48000.0};
        roundTrip(c, media, QStringLiteral("asset_id = ?"), db::args(asset.id));

        // Sets a few fields by name and leaves the others absent, so filled and null columns are
        // read back from the same row.
        AssetCapture capture;
        capture.assetID = asset.id;
        capture.capturedAt = at(-100);
        capture.cameraModel = QStringLiteral("FX6");
        capture.iso = 800;
        capture.colorProfile = QStringLiteral("S-Log3");
        capture.colorProfileSource = ColorProfileSource::detected;
        capture.gpsLatitude = 48.8584;
        capture.metadataRaw = QStringLiteral("{\"colorGamut\":\"S-Gamut3.Cine\"}");
        roundTrip(c, capture, QStringLiteral("asset_id = ?"), db::args(asset.id));

        const AssetReview review{asset.id, 4, QStringLiteral("keeper"), at(7)};
        roundTrip(c, review, QStringLiteral("asset_id = ?"), db::args(asset.id));

        const AssetMarker marker{QUuid::createUuid(), asset.id, 12.5, QStringLiteral("highlight"), std::nullopt, at(8)};
        roundTrip(c, marker, QStringLiteral("id = ?"), db::args(marker.id));

        const SmartCollection collection{QUuid::createUuid(), QStringLiteral("Drone"), QStringLiteral("drone -night"), QStringLiteral("airplane"), at(0), at(0), std::nullopt, SyncState::local};
        roundTrip(c, collection, QStringLiteral("id = ?"), db::args(collection.id));

        const Tag parent{QUuid::createUuid(), QStringLiteral("beach"), TagKind::location, std::nullopt, std::nullopt, 3, at(1), true, at(0), at(0), std::nullopt, SyncState::local};
        // The child refers to the parent tag stored just above and differs from it in kind,
        // colour, count and flag.
        const Tag child{QUuid::createUuid(), QStringLiteral("sand"), TagKind::person, parent.id, QStringLiteral("#00ff00"), 0, std::nullopt, false, at(0), at(0), std::nullopt, SyncState::local};
        roundTrip(c, parent, QStringLiteral("id = ?"), db::args(parent.id));
        roundTrip(c, child, QStringLiteral("id = ?"), db::args(child.id));

        roundTrip(c, TagLocalization{parent.id, QStringLiteral("de"), QStringLiteral("Strand")}, QStringLiteral("tag_id = ? AND locale = 'de'"), db::args(parent.id));
        roundTrip(c, TagAlias{parent.id, QStringLiteral("en"), QStringLiteral("seaside")}, QStringLiteral("tag_id = ?"), db::args(parent.id));
        roundTrip(c, AssetTag{asset.id, parent.id, TagSource::automatic, 0.75, at(3)}, QStringLiteral("tag_id = ?"), db::args(parent.id));
        // Here too the stored text differs from the enumerator: automatic is written as "auto".
        EXPECT_EQ(c.fetchValue<QString>(QStringLiteral("SELECT source FROM asset_tag")), QStringLiteral("auto"));

        // Upsert writes every column, so absent fields clear stored values.
        AssetReview cleared = review;
        // The stored review has the note "keeper". An upsert that skipped absent fields would
        // leave that note in place.
        cleared.notes.reset();
        db::upsert(c, cleared);
        EXPECT_EQ(db::fetchOne<AssetReview>(c)->notes, std::nullopt);

        // A second link or name for the same key is a constraint error unless ignored.
        EXPECT_THROW(db::insert(c, AssetTag{asset.id, parent.id, TagSource::manual, std::nullopt, at(0)}), db::DatabaseError);
        // Same tag and locale with another name, which would break the key, but the ignore mode
        // turns the conflict into no error. The error before it was caught inside the write, so
        // the transaction can go on.
        EXPECT_NO_THROW(db::insert(c, TagLocalization{parent.id, QStringLiteral("de"), QStringLiteral("Ufer")}, db::Conflict::ignore));
    });
}

TEST_F(Records, UnknownEnumerationTextsFailTheRead)
{
    struct Case {
        const char* update;
        const char* table;
    };
    // The texts are near misses: wrong case, an enumerator name in place of its stored text, or an
    // unknown word. Reading must match the stored text exactly and fail rather than fall back to a
    // default.
    const Case cases[] = {
        {"UPDATE volume SET kind = 'internalDrive'", "volume"},
        {"UPDATE volume SET sync_state = 'Local'", "volume"},
        {"UPDATE asset SET media_kind = 'Video'", "asset"},
        {"UPDATE asset SET availability = 'gone'", "asset"},
        {"UPDATE tag SET kind = 'Person'", "tag"},
        {"UPDATE asset_capture SET color_profile_source = 'Manual'", "asset_capture"},
    };
    for (const auto& testCase : cases) {
        // Each case gets its own database, so a bad value from one case cannot make a later one
        // fail.
        test::ScratchDataHome scratch;
        // The variable has the same name as the namespace. Lookup of a name before :: ignores
        // variables, so db::fetchAll below still means the namespace.
        AppDatabase db{scratch.makeCatalogueFolder()};
        db.pool->writeSync([](Connection& c) {
            const QString now = QStringLiteral("2024-01-01");
            const QByteArray v = QUuid::createUuid().toRfc4122(), l = QUuid::createUuid().toRfc4122(), a = QUuid::createUuid().toRfc4122();
            // Raw SQL names only some of the columns and leaves the rest, such as sync_state, to
            // the table's defaults. The updates later replace either a default or a value given
            // here.
            c.execute(QStringLiteral("INSERT INTO volume (id, display_name, kind, created_at, updated_at) VALUES (?, 'V', 'internal', ?, ?)"), {v, now, now});
            c.execute(QStringLiteral("INSERT INTO library (id, name, root_bookmark, root_path_hint, created_at, updated_at) VALUES (?, 'L', x'00', '/x', ?, ?)"), {l, now, now});
            c.execute(QStringLiteral("INSERT INTO asset (id, library_id, relative_path, filename, fingerprint, file_size, added_at, first_seen_at, created_at, updated_at) "
                                     "VALUES (?, ?, 'a', 'a', 'f', 1, ?, ?, ?, ?)"),
                      {a, l, now, now, now, now});
            c.execute(QStringLiteral("INSERT INTO asset_capture (asset_id, color_profile_source) VALUES (?, 'manual')"), {a});
            c.execute(QStringLiteral("INSERT INTO tag (id, canonical_key, created_at, updated_at) VALUES (?, 'x', ?, ?)"), {QUuid::createUuid().toRfc4122(), now, now});
        });
        // Picks the record type that belongs to the table of the case. Any name not tested for is
        // read as AssetCapture, so a case for a new table needs its own branch.
        const auto readAll = [&](Connection& c) {
            const QString table = QString::fromLatin1(testCase.table);
            if (table == QLatin1String("volume"))
                db::fetchAll<Volume>(c);
            else if (table == QLatin1String("asset"))
                db::fetchAll<Asset>(c);
            else if (table == QLatin1String("tag"))
                db::fetchAll<Tag>(c);
            else
                db::fetchAll<AssetCapture>(c);
        };
        // This read must succeed first. It shows that the seeded rows decode, so the failure after
        // the update can come only from the changed text.
        EXPECT_NO_THROW(db.pool->readSync(readAll)) << testCase.update;
        db.pool->writeSync([&](Connection& c) { c.execute(QString::fromLatin1(testCase.update)); });
        EXPECT_THROW(db.pool->readSync(readAll), db::DecodingError) << testCase.update;
    }
    EXPECT_EQ(fromText<TagKind>(u"person"), TagKind::person);
    EXPECT_EQ(fromText<TagKind>(u"people"), std::nullopt);
    EXPECT_EQ(fromText<TagSource>(u""), std::nullopt);
    EXPECT_EQ(fromText<ColorProfileSource>(u"manual "), std::nullopt);
    constexpr auto kinds = allCases<MediaKind>();
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping.
    // Without them the commas in the second list would split it into more macro arguments.
    EXPECT_EQ((std::vector(kinds.begin(), kinds.end())), (std::vector{MediaKind::video, MediaKind::photo, MediaKind::audio}));
}

TEST_F(Records, ListItemsDecodeEachPartFromItsOwnColumns)
{
    const QUuid library = QUuid::createUuid();
    const QUuid withAll = QUuid::createUuid(), bare = QUuid::createUuid(), emptyMedia = QUuid::createUuid();
    database.pool->writeSync([&](Connection& c) {
        db::insert(c, Library{library, QStringLiteral("L"), QByteArray("b"), QStringLiteral("/l"), std::nullopt, true, 1800, std::nullopt, std::nullopt, at(0), at(0), std::nullopt, SyncState::local});
        int n = 0;
        // Braced initialisers are evaluated from left to right, so n++ in the last time runs after
        // the other uses of n. The first clip gets added time at(0) and update time at(100), the
        // second at(1) and at(101).
        for (const QUuid& id : {withAll, bare, emptyMedia})
            db::insert(c, Asset{id, library, MediaKind::video, QStringLiteral("c%1.mov").arg(n), QStringLiteral("c.mov"), QStringLiteral("fp"), 1,
                                std::nullopt, AssetAvailability::online, at(n), at(0), at(0), at(100 + n++), std::nullopt, SyncState::local});
        AssetMedia media{};
        media.assetID = withAll;
        media.width = 1920;
        db::insert(c, media);
        // From here on, bare names this media row and hides the clip id of the same name, which
        // was last needed in the loop above. The row has nothing but its key, to separate an empty
        // media row from a missing one.
        AssetMedia bare{};
        bare.assetID = emptyMedia;
        db::insert(c, bare);
        AssetCapture capture{};
        capture.assetID = withAll;
        capture.iso = 400;
        db::insert(c, capture);
        // The review's update time differs from the asset's at(100). Both tables have a column of
        // that name, so reading the wrong one would be noticed.
        db::insert(c, AssetReview{withAll, 5, std::nullopt, at(500)});
    });
    const auto items = database.pool->readSync([](Connection& c) { return fetchAssetListItems(c, QStringLiteral("ORDER BY asset.added_at")); });
    ASSERT_EQ(items.size(), 3);
    const AssetListItem& full = items[0];
    EXPECT_EQ(full.id(), withAll);
    EXPECT_EQ(full.asset.updatedAt, at(100));
    ASSERT_TRUE(full.review);
    EXPECT_EQ(full.review->updatedAt, at(500));
    EXPECT_EQ(full.review->assetID, withAll);
    EXPECT_EQ(full.media->resolutionLabel(), QStringLiteral("1080p"));
    EXPECT_EQ(full.capture->iso, 400);

    // The second clip has no side rows, so each part must be absent rather than present with empty
    // fields.
    EXPECT_FALSE(items[1].media || items[1].capture || items[1].review);
    // The row exists, so media must be present even though its width is null. Judging presence by
    // the data columns instead of the key would fail here.
    ASSERT_TRUE(items[2].media);
    EXPECT_EQ(items[2].media->width, std::nullopt);

    const auto withoutReview = database.pool->readSync([](Connection& c) {
        // The third flag leaves the review out. The first clip does have a stored review, so its
        // absence below comes from the flag, while the capture is still read.
        return fetchAssetListItems(c, QStringLiteral("ORDER BY asset.added_at"), {}, AssetListIncludes{true, true, false});
    });
    EXPECT_FALSE(withoutReview[0].review);
    EXPECT_TRUE(withoutReview[0].capture);
}

TEST(RecordRules, ResolutionLabels)
{
    // Each boundary is tested from both sides. The lowest widths for a label are 7000, 5000, 3400,
    // 2400, 1800 and 1200; for example 3400 gives "4K" and 3399 gives "2.5K". Below 1200, or
    // without a width, there is no label.
    const std::pair<std::optional<qint64>, const char*> cases[] = {
        {7000, "8K"},
        {6999, "6K"},
        {5000, "6K"},
        {4999, "4K"},
        {3840, "4K"},
        {3400, "4K"},
        {3399, "2.5K"},
        {2400, "2.5K"},
        {2399, "1080p"},
        {1920, "1080p"},
        {1800, "1080p"},
        {1799, "720p"},
        {1280, "720p"},
        {1200, "720p"},
        {1199, nullptr},
        {1080, nullptr},
        {0, nullptr},
        {-5, nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& [width, label] : cases) {
        AssetMedia media{};
        media.width = width;
        // The height stays the same in all cases to show that the width alone decides. An upright
        // clip of 1080 by 1920 therefore gets no label.
        media.height = 1920;
        EXPECT_EQ(media.resolutionLabel(), label ? std::optional(QString::fromLatin1(label)) : std::nullopt) << width.value_or(-1);
    }
}

TEST(RecordRules, CanonicalKeys)
{
    // Runs of spaces, punctuation and symbols become one hyphen, and hyphens at the ends go away:
    // "--B--Roll--" gives "b-roll" and "---" gives an empty key. Accents are dropped whether they
    // are part of the letter or a separate mark, so both spellings of "Ärger" give "arger".
    // Letters of other scripts and "½" stay.
    const std::pair<const char*, const char*> cases[] = {
        {"Golden Hour", "golden-hour"},
        {"  golden   HOUR!! ", "golden-hour"},
        {"--B--Roll--", "b-roll"},
        {"snake_case", "snake-case"},
        {"Rock'n'Roll", "rock-n-roll"},
        {"4K/60p", "4k-60p"},
        {"½ speed", "½-speed"},
        {"Ärger", "arger"},
        {"ÉTÉ 2024", "ete-2024"},
        {"🎬 Drone shot", "drone-shot"},
        {"東京 夜景", "東京-夜景"},
        {"---", ""},
        {"", ""},
        {"Café", "cafe"},
        {"A\u0308rger", "arger"},
        {"한국 여행", "한국-여행"},
        {"👩‍👩‍👧 family", "family"},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(Tag::canonicalKeyFor(QString::fromUtf8(name)), QString::fromUtf8(key)) << name;
}

// Single words are used because a key turns separators into hyphens, which would hide whether the
// letters fold alike. The words cover accents, ligatures, a digraph and a final sigma.
TEST(RecordRules, CanonicalKeysOfOneWordFoldAsTypedTextFolds)
{
    // Keys and typed text are compared with each other, so both must fold alike.
    for (const QString& word : {QStringLiteral("Ärger"), QStringLiteral("STRAßE"), QStringLiteral("Œuvre"), QStringLiteral("Ǆemal"),
                                QStringLiteral("naïve"), QStringLiteral("ΣΟΦΙΑ"), QStringLiteral("Ñandú")})
        EXPECT_EQ(Tag::canonicalKeyFor(word), TextRules::trimAndFold(word)) << word.toStdString();
}

TEST(RecordRules, ReviewEmptinessAndCaptureExtras)
{
    // A review is empty when it has no rating and its notes are absent or only white space.
    // No-break and ideographic spaces count as white space, but the zero-width space U+200B does
    // not, so a note made of it keeps the review.
    const std::pair<AssetReview, bool> reviews[] = {
        {{QUuid(), std::nullopt, std::nullopt, {}}, true},
        {{QUuid(), std::nullopt, QStringLiteral(" \t\n\r "), {}}, true},
        {{QUuid(), std::nullopt, QString::fromUtf8("\u00a0\u3000\u0085"), {}}, true},
        {{QUuid(), std::nullopt, QString::fromUtf8("\u200b"), {}}, false},
        {{QUuid(), 3, QString(), {}}, false},
        {{QUuid(), std::nullopt, QStringLiteral("\nx\n"), {}}, false},
    };
    for (const auto& [review, empty] : reviews)
        EXPECT_EQ(review.isEmpty(), empty) << review.notes.value_or(QStringLiteral("<none>")).toStdString();

    // A gamut comes back only for a non-empty string under the exact key. One number elsewhere in
    // the object is enough to lose it, as the case with "n" shows. The text that is found keeps
    // its outer spaces.
    const std::pair<std::optional<QString>, std::optional<QString>> gamuts[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("{}"), std::nullopt},
        {QStringLiteral("[]"), std::nullopt},
        {QStringLiteral("null"), std::nullopt},
        {QStringLiteral("{\"colorGamut\":\"S-Gamut3\",\"n\":1}"), std::nullopt},
        {QStringLiteral("{\"colorGamut\":\"\"}"), std::nullopt},
        {QStringLiteral("{\"colorgamut\":\"x\"}"), std::nullopt},
        {QStringLiteral("{\"colorGamut\":\" Rec2020 \"}"), QStringLiteral(" Rec2020 ")},
    };
    for (const auto& [raw, gamut] : gamuts) {
        AssetCapture capture{};
        capture.metadataRaw = raw;
        EXPECT_EQ(capture.colorGamut(), gamut) << raw.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(RecordRules, NewCollections)
{
    const QDateTime now = at(0);
    // A blank name falls back to the query, which is taken as it stands, with its outer spaces.
    EXPECT_EQ(SmartCollection::make(QStringLiteral("   "), QStringLiteral(" beach "), QStringLiteral("star"), now).name, QStringLiteral(" beach "));
    const auto trimmed = SmartCollection::make(QStringLiteral("\t Drone \u3000"), QStringLiteral(" q "), QStringLiteral("bolt"), now);
    EXPECT_EQ(trimmed.name, QStringLiteral("Drone"));
    EXPECT_EQ(trimmed.query, QStringLiteral(" q "));
    // Line breaks around a name are kept, unlike the tab and the ideographic space removed above.
    // This trimming is narrower than the white space test for review notes.
    EXPECT_EQ(SmartCollection::make(QStringLiteral("\nName\n"), QStringLiteral("q"), QStringLiteral("star"), now).name, QStringLiteral("\nName\n"));
}

TEST(VtdevRecords, CanonicalKeyAndResolutionLabel)
{
    // The same input as in the key table above, so the command and the function must agree. The
    // printed key ends with a line break.
    const auto key = test::runVtdev({QStringLiteral("canonical-key"), QStringLiteral("  golden   HOUR!! ")});
    EXPECT_EQ(key.exitCode, 0);
    EXPECT_EQ(key.out, QByteArray("golden-hour\n"));
    EXPECT_EQ(test::runVtdev({QStringLiteral("resolution-label"), QStringLiteral("3399")}).out, QByteArray("2.5K\n"));
    // A width without a label still prints a line, only an empty one. Text that is not a number is
    // an error and shows in the exit code instead.
    EXPECT_EQ(test::runVtdev({QStringLiteral("resolution-label"), QStringLiteral("1199")}).out, QByteArray("\n"));
    EXPECT_EQ(test::runVtdev({QStringLiteral("resolution-label"), QStringLiteral("wide")}).exitCode, 1);
}

} // namespace
} // namespace vt
