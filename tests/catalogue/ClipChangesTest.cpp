/*
 * Checks that an observer of the catalogue receives one set of clip ids per commit that touches
 * clips, and nothing for other commits. The fixture seeds three clips, a tag and an extra marker
 * clip, then starts observing. Tests pass a write to reportsOf, which runs it, follows it with a
 * marker write, waits for that report and hands back what came before it. A table of SQL
 * statements covers the tables tied to a clip, and a separate test covers a write that throws.
 */
#include "catalogue/ClipChanges.h"

#include "catalogue/AppDatabase.h"
#include "catalogue/CatalogueSeed.h"
#include "support/ScratchEnvironment.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

// Which clips a committed write is reported to have touched.
class ClipChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database.pool->writeSync([&](db::Connection& c) {
            test::CatalogueSeed seed(c);
            const QUuid library = seed.library(QStringLiteral("Shoot")).id;
            for (int i = 0; i < 3; ++i)
                clips.append(seed.clip(library, QStringLiteral("c%1.mov").arg(i), QStringLiteral("fp%1").arg(i), 10, i));
            beach = seed.tag(QStringLiteral("beach"), {{"en", "Beach"}});
            // Clips 0 and 2 carry the tag and clip 1 does not, so a change to the tag can be told
            // from a change to all clips.
            seed.link(clips[0], beach);
            seed.link(clips[2], beach);
            marker = seed.clip(library, QStringLiteral("marker.mov"), QStringLiteral("m"), 1, 9).id;
        });
        // Observing starts after the seeding write has returned, which keeps the seeded rows out
        // of the expected reports.
        observation = ClipChanges::observe(*database.pool, [this](const QSet<QUuid>& ids) { reported.append(ids); });
    }

    /// Runs `write`, then a marker write of its own, and returns what was reported for
    /// `write` alone (the marker ends the wait: reports come in commit order).
    QList<QSet<QUuid>> reportsOf(const std::function<void(db::Connection&)>& write)
    {
        reported.clear();
        try {
            // An exception from the write is swallowed so that the marker write below still runs
            // and ends the wait.
            database.pool->writeSync(write);
        } catch (const std::exception&) {
        }
        database.pool->writeSync([&](db::Connection& c) {
            // Adding one changes the stored size on each call, so the marker row really differs
            // every time.
            c.execute(QStringLiteral("UPDATE asset SET file_size = file_size + 1 WHERE id = ?"), db::args(marker));
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !reported.isEmpty() && reported.last() == QSet<QUuid>{marker}; }, 5000));
        // Drops the final marker report: [{clip 1}, {marker}] becomes [{clip 1}], and [{marker}]
        // becomes an empty list.
        return reported.mid(0, reported.size() - 1);
    }

    test::ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
    QList<Asset> clips;
    Tag beach;
    QUuid marker; // a clip whose write ends each wait
    QList<QSet<QUuid>> reported;
    // Declared last and so destroyed first, while the list its callback appends to and the
    // database still exist.
    db::ValueObservation observation;
};

TEST_F(ClipChangesTest, ReportsTheClipsEachCommitTouched)
{
    struct Case {
        const char* name;
        const char* sql;
        QList<int> expected; // one report holding these clips; none for an empty list
    };
    // The cases run in order on one database and build on each other. "media again" updates the
    // row that "media" inserted, and "tag link removed" takes the tag off clip 0, which is why the
    // later tag cases expect clip 2 alone. The last case leaves out the marker clip because the
    // expected sets are built from the three ordinary clips.
    const Case cases[] = {
        {"the clip row", "UPDATE asset SET availability = 'offline' WHERE id = :c1", {1}},
        {"media", "INSERT INTO asset_media (asset_id, duration_sec) VALUES (:c0, 4.0)", {0}},
        {"media again", "UPDATE asset_media SET duration_sec = 5.0 WHERE asset_id = :c0", {0}},
        {"capture", "INSERT INTO asset_capture (asset_id, color_profile) VALUES (:c2, 'HLG')", {2}},
        {"review", "INSERT INTO asset_review (asset_id, rating, updated_at) VALUES (:c1, 4, '2026-01-01')", {1}},
        {"marker", "INSERT INTO asset_marker (id, asset_id, position_seconds, created_at) VALUES (randomblob(16), :c2, 1.0, '2026-01-01')", {2}},
        {"tag link removed", "DELETE FROM asset_tag WHERE asset_id = :c0", {0}},
        {"a tag's name, on every clip carrying it", "UPDATE tag_localization SET display_name = 'Shore' WHERE tag_id = :beach", {2}},
        {"a tag removed, on every clip carrying it", "UPDATE tag SET deleted_at = '2026-01-01' WHERE id = :beach", {2}},
        {"a tag's use count touches no clip", "UPDATE tag SET usage_count = usage_count + 1 WHERE id = :beach", {}},
        {"a library's row touches no clip", "UPDATE library SET name = 'Other'", {}},
        {"every clip of a library", "UPDATE asset SET availability = 'online' WHERE id <> :marker", {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const QList<QSet<QUuid>> got = reportsOf([&](db::Connection& db) {
            QString sql = QString::fromLatin1(c.sql);
            db::Arguments arguments;
            // Placeholders in order of appearance.
            static const QRegularExpression name(QStringLiteral(":(c\\d|beach|marker)"));
            for (auto match = name.globalMatch(sql); match.hasNext();) {
                const QString key = match.next().captured(1);
                // The digit after "c" is the index into clips, so ":c2" binds the id of clips[2].
                const QUuid id = key == QLatin1String("beach") ? beach.id : key == QLatin1String("marker") ? marker
                                                                                                           : clips[key.mid(1).toInt()].id;
                arguments.append(db::args(id));
            }
            // Names are replaced after the arguments are collected, since the loop needs them to
            // pick the ids. One argument per occurrence keeps the positional marks matched.
            sql.replace(name, QStringLiteral("?"));
            db.execute(sql, arguments);
        });
        QSet<QUuid> expected;
        for (int i : c.expected)
            expected.insert(clips[i].id);
        // No expected clips means no report at all, not a report holding an empty set. Otherwise
        // exactly one report must hold all the clips, even when one statement changes three rows.
        EXPECT_EQ(got, expected.isEmpty() ? QList<QSet<QUuid>>() : QList<QSet<QUuid>>{expected}) << c.name;
    }
}

TEST_F(ClipChangesTest, ARolledBackWriteReportsNothing)
{
    // The update succeeds before the throw, so there is a real change to undo. The marker report
    // then shows that the wait went past this write, and the empty result is not just a report
    // still on its way.
    const QList<QSet<QUuid>> got = reportsOf([&](db::Connection& c) {
        c.execute(QStringLiteral("UPDATE asset SET file_size = 1 WHERE id = ?"), db::args(clips[1].id));
        throw std::runtime_error("refused");
    });
    EXPECT_TRUE(got.isEmpty());
}

} // namespace
} // namespace vt
