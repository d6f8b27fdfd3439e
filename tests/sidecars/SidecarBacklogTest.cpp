#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarWriter.h"

#include "catalogue/CatalogueFixture.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "catalogue/RecordMappings.h"
#include "platform/db/Migrator.h"
#include "support/StatementTrace.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <functional>

namespace vt {
namespace {

using namespace vt::test;

class SidecarBacklogTest : public CatalogueFixture {
protected:
    SidecarBacklogTest()
        : library(addLibrary(QStringLiteral("Coast")))
        , other(addLibrary(QStringLiteral("Hills")))
    {
    }

    QList<QUuid> behindIn(const QList<QUuid>& libraries) const
    {
        return database.pool->readSync([&](db::Connection& db) { return SidecarBacklog::behindIn(db, libraries); });
    }
    void execute(const QString& sql, const db::Arguments& arguments) const
    {
        database.pool->writeSync([&](db::Connection& db) { db.execute(sql, arguments); });
    }
    void setWorkedAt(const Asset& clip, const std::optional<QString>& workedAt) const
    {
        execute(QStringLiteral("UPDATE asset SET worked_at = ? WHERE id = ?"),
                {workedAt ? db::SqlValue(*workedAt) : db::SqlValue(), db::encodeValue(clip.id)});
    }
    void record(const Asset& clip, const std::optional<QString>& workedAt) const
    {
        execute(QStringLiteral("INSERT INTO asset_sidecar (asset_id, file_size, file_modified_ns, file_changed_ns, file_inode, document, "
                               "worked_at, earlier) VALUES (?, 10, 1, 1, 1, x'7b7d', ?, x'')"),
                {db::encodeValue(clip.id), workedAt ? db::SqlValue(*workedAt) : db::SqlValue()});
    }
    void rate(const Asset& clip) const
    {
        execute(QStringLiteral("INSERT INTO asset_review (asset_id, rating, updated_at) VALUES (?, 4, '2024-05-17 10:00:00.000')"),
                {db::encodeValue(clip.id)});
    }

    Library library;
    Library other;
};

// A clip is behind when the time of last work its record says the file holds
// is not the clip's, or when it holds work and has no record. Only the live
// clips of the libraries asked about, holding their own paths, are looked at.
TEST_F(SidecarBacklogTest, BehindIsTheRecordsTimeOfLastWorkAgainstTheClips)
{
    const QString earlier = QStringLiteral("2024-05-17 10:00:00.000");
    const QString later = QStringLiteral("2024-05-18 11:30:00.250");
    const auto none = std::nullopt;
    enum class Record {
        none,
        earlier,
        later,
        withoutTime,  // as a scan records a file it found behind
        inShorterForm // the clip's time without its milliseconds, which are none
    };
    struct Case {
        const char* name;
        std::optional<QString> workedAt;
        Record record;
        std::function<void(const Asset&)> work; // null: none
        bool behind;
        std::function<void(const Asset&)> besides = {};
    };
    const auto rated = [this](const Asset& clip) { rate(clip); };
    const auto tagged = [this](const Asset& clip) { link(clip, addTag(QStringLiteral("tag-") + clip.id.toString(QUuid::Id128))); };
    const auto marked = [this](const Asset& clip) {
        execute(QStringLiteral("INSERT INTO asset_marker (id, asset_id, position_seconds, created_at) VALUES (randomblob(16), ?, 1.5, ?)"),
                {db::encodeValue(clip.id), db::encodeValue(at(0))});
    };
    const auto profiled = [this](const char* source) {
        return [this, source](const Asset& clip) {
            execute(QStringLiteral("INSERT INTO asset_capture (asset_id, color_profile, color_profile_source) VALUES (?, 'S-Log3', ?)"),
                    {db::encodeValue(clip.id), QString::fromLatin1(source)});
        };
    };
    const Case cases[] = {
        {"written with its last work", later, Record::later, rated, false},
        {"worked on since it was written", later, Record::earlier, rated, true},
        {"its work all taken off since", later, Record::earlier, nullptr, true},
        {"recorded as not holding the last work", later, Record::withoutTime, rated, true},
        {"the same time in a shorter form", QStringLiteral("2024-05-18 11:30:00.000"), Record::inShorterForm, rated, false},
        {"rated, no record", later, Record::none, rated, true},
        {"tagged, no record", later, Record::none, tagged, true},
        {"with markers, no record", later, Record::none, marked, true},
        {"a hand-set profile alone, no record", later, Record::none, profiled("manual"), true},
        {"a profile the camera gave, no record", later, Record::none, profiled("camera"), false},
        {"its work all taken off, no record", later, Record::none, nullptr, false},
        {"never worked on", none, Record::none, nullptr, false},
        {"removed from the catalogue", later, Record::earlier, rated, false,
         [this](const Asset& clip) {
             execute(QStringLiteral("UPDATE asset SET deleted_at = ? WHERE id = ?"), {db::encodeValue(at(5)), db::encodeValue(clip.id)});
         }},
        {"its path taken by another clip", later, Record::earlier, rated, false,
         [this](const Asset& clip) { execute(QStringLiteral("UPDATE asset SET path_taken = 1 WHERE id = ?"), {db::encodeValue(clip.id)}); }},
    };
    QList<QUuid> expected;
    for (const Case& c : cases) {
        const Asset clip = addClip(library.id, QString::fromLatin1(c.name) + QStringLiteral(".mov"));
        setWorkedAt(clip, c.workedAt);
        switch (c.record) {
        case Record::none:
            break;
        case Record::earlier:
            record(clip, earlier);
            break;
        case Record::later:
            record(clip, later);
            break;
        case Record::withoutTime:
            record(clip, std::nullopt);
            break;
        case Record::inShorterForm:
            record(clip, c.workedAt->chopped(4));
            break;
        }
        if (c.work)
            c.work(clip);
        if (c.besides)
            c.besides(clip);
        if (c.behind)
            expected.append(clip.id);
    }
    // A clip of a library not asked about.
    const Asset away = addClip(other.id, QStringLiteral("away.mov"));
    setWorkedAt(away, later);
    rate(away);

    QList<QUuid> found = behindIn({library.id});
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(behindIn({other.id}), QList<QUuid>{away.id});
    EXPECT_EQ(behindIn({}), QList<QUuid>());
}

// The clips to write again are those behind but the ones that failed for good
// here. A clip whose write failed here and that another program wrote since
// is behind no more: it leaves, as written, so a failure line about it goes.
TEST_F(SidecarBacklogTest, TheClipsToWriteAgainLeaveOutThoseFailedForGoodAndLetGoOfThoseWrittenElsewhere)
{
    const QString later = QStringLiteral("2024-05-18 11:30:00.250");
    const auto behindClip = [&](const QString& name) {
        const Asset clip = addClip(library.id, name);
        setWorkedAt(clip, later);
        rate(clip);
        return clip;
    };
    const Asset waiting = behindClip(QStringLiteral("waiting.mov"));
    const Asset tooLong = behindClip(QStringLiteral("too long.mov"));
    const Asset writtenElsewhere = behindClip(QStringLiteral("written elsewhere.mov"));
    const Asset elsewhereAway = behindClip(QStringLiteral("other library.mov"));
    execute(QStringLiteral("UPDATE asset SET library_id = ? WHERE id = ?"), {db::encodeValue(other.id), db::encodeValue(elsewhereAway.id)});

    SidecarBacklog backlog;
    backlog.remember(waiting.id, library.id);
    backlog.failedForGood(tooLong.id);
    backlog.remember(writtenElsewhere.id, library.id);
    backlog.remember(elsewhereAway.id, other.id);
    record(writtenElsewhere, later);
    record(elsewhereAway, later);
    QSignalSpy written(&backlog, &SidecarBacklog::clipWritten);

    QList<QUuid> toWrite = blockingWait(backlog.toWriteAgain(database, {library.id}));
    std::sort(toWrite.begin(), toWrite.end());
    QList<QUuid> expected{waiting.id};
    EXPECT_EQ(toWrite, expected);
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.first().first().value<QUuid>(), writtenElsewhere.id);
    // Failed for good stays unwritten; the other library was not looked at.
    EXPECT_EQ(backlog.unwrittenAmong({waiting.id, tooLong.id, writtenElsewhere.id, elsewhereAway.id}),
              (QList<QUuid>{waiting.id, tooLong.id, elsewhereAway.id}));
    EXPECT_EQ(backlog.pending(), (QHash<QUuid, QUuid>{{waiting.id, library.id}, {elsewhereAway.id, other.id}}));
}

// One rule of what work is: a clip without a record is behind (behindIn())
// exactly when it holds work (holdingWork(), which a scan asks of a clip
// whose sidecar is missing), and that is when the writer has work to put in
// its file.
TEST_F(SidecarBacklogTest, HoldingWorkIsOneRuleForTheQueryTheScanAndTheWriter)
{
    const auto reviewed = [this](const char* values) {
        return [this, values](const Asset& clip) {
            execute(QStringLiteral("INSERT INTO asset_review (asset_id, rating, notes, updated_at) VALUES (?, %1, '2024-05-17 10:00:00.000')")
                        .arg(QLatin1String(values)),
                    {db::encodeValue(clip.id)});
        };
    };
    const auto profiled = [this](const char* source) {
        return [this, source](const Asset& clip) {
            execute(QStringLiteral("INSERT INTO asset_capture (asset_id, color_profile, color_profile_source) VALUES (?, 'S-Log3', ?)"),
                    {db::encodeValue(clip.id), QString::fromLatin1(source)});
        };
    };
    struct Case {
        const char* name;
        std::function<void(const Asset&)> work; // null: none
        bool holds;
    };
    const Case cases[] = {
        {"rated", reviewed("3, NULL"), true},
        {"notes alone", reviewed("NULL, 'hero shot'"), true},
        {"tagged", [this](const Asset& clip) { link(clip, addTag(QStringLiteral("tag-") + clip.id.toString(QUuid::Id128))); }, true},
        {"with a marker",
         [this](const Asset& clip) {
             execute(QStringLiteral("INSERT INTO asset_marker (id, asset_id, position_seconds, created_at) VALUES (randomblob(16), ?, 1.5, ?)"),
                     {db::encodeValue(clip.id), db::encodeValue(at(0))});
         },
         true},
        {"a hand-set profile", profiled("manual"), true},
        {"a profile the camera gave", profiled("detected"), false},
        {"no work", nullptr, false},
    };
    QList<QUuid> ids;
    QList<QUuid> expected;
    for (const Case& c : cases) {
        const Asset clip = addClip(library.id, QString::fromLatin1(c.name) + QStringLiteral(".mov"));
        setWorkedAt(clip, QStringLiteral("2024-05-18 11:30:00.250"));
        if (c.work)
            c.work(clip);
        // Asked in the reverse order of making: handed back in the order asked.
        ids.prepend(clip.id);
        if (c.holds)
            expected.prepend(clip.id);
        const bool written = database.pool->readSync([&](db::Connection& db) {
            const Asset row = *db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(clip.id));
            return SidecarClip::catalogueState(db, row, at(0)).hasContent();
        });
        EXPECT_EQ(written, c.holds) << c.name;
    }
    const QList<QUuid> holding = database.pool->readSync([&](db::Connection& db) { return SidecarBacklog::holdingWork(db, ids); });
    EXPECT_EQ(holding, expected);
    QList<QUuid> behind = behindIn({library.id});
    QList<QUuid> sortedHolding = holding;
    std::sort(behind.begin(), behind.end());
    std::sort(sortedHolding.begin(), sortedHolding.end());
    EXPECT_EQ(behind, sortedHolding);
}

// The query reads the clips and their records through the two indexes of the
// times of last work alone: never a clip's row nor a record's (its document),
// whatever the catalogue holds.
TEST_F(SidecarBacklogTest, TheQueryReadsOnlyTheIndexesOfTheTimesOfLastWork)
{
    const test::StatementTrace trace;
    const AppDatabase traced(home.catalogueFolder(), trace.configuration());
    traced.pool->readSync([&](db::Connection& db) { return SidecarBacklog::behindIn(db, {library.id, other.id}); });
    QString query;
    for (const QString& sql : trace.statements())
        if (sql.contains(QLatin1String("asset_sidecar")))
            query = sql;
    ASSERT_FALSE(query.isEmpty());
    QStringList plan;
    traced.pool->readSync([&](db::Connection& db) {
        for (const db::Row& row : db.fetchAll(QStringLiteral("EXPLAIN QUERY PLAN ") + query, {QByteArray(16, 'a'), QByteArray(16, 'b')}))
            plan.append(row.at<QString>(3));
        return 0;
    });
    const auto reads = [&](const char* step) {
        return std::any_of(plan.cbegin(), plan.cend(), [&](const QString& line) { return line.startsWith(QLatin1String(step)); });
    };
    EXPECT_TRUE(reads("SEARCH a USING COVERING INDEX index_asset_on_library_and_work (library_id=?")) << plan.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(reads("SEARCH s USING COVERING INDEX index_asset_sidecar_on_asset_and_work (asset_id=?)")) << plan.join(QLatin1Char('\n')).toStdString();
    for (const QString& step : std::as_const(plan))
        EXPECT_FALSE(step.startsWith(QLatin1String("SCAN"))) << step.toStdString();
}

// An earlier version kept the clips whose write had failed in a file beside
// the catalogue. It is read once and removed: a clip it names whose work all
// came off (no time of last work since the upgrade) takes its last change as
// its time of last work; the others keep theirs.
TEST_F(SidecarBacklogTest, TheListOfAnEarlierVersionIsTakenOverOnceAndRemoved)
{
    const Asset cleared = addClip(library.id, QStringLiteral("cleared.mov"));
    const Asset rated = addClip(library.id, QStringLiteral("rated.mov"));
    const Asset untouched = addClip(library.id, QStringLiteral("untouched.mov"));
    for (const Asset& clip : {cleared, rated, untouched})
        execute(QStringLiteral("UPDATE asset SET updated_at = '2024-06-01 08:30:15.250' WHERE id = ?"), {db::encodeValue(clip.id)});
    setWorkedAt(rated, QStringLiteral("2024-05-20 12:00:00.000"));
    rate(rated);
    const QString list = database.folder + QStringLiteral("/sidecars-to-write");
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const Asset& clip : {cleared, rated})
            file.write(clip.id.toByteArray(QUuid::WithoutBraces) + ' ' + library.id.toByteArray(QUuid::WithoutBraces) + '\n');
        file.write("not a clip\n");
    }
    log::LogCapture capture;
    SidecarBacklog::takeOverList(database);
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_TRUE(capture.contains(QStringLiteral("sidecar-writer"), QStringLiteral("Took over 2 sidecar(s) an earlier version had still to write")));
    const auto workedAt = [&](const Asset& clip) {
        return database.pool->readSync([&](db::Connection& db) {
            return db.fetchValue<QString>(QStringLiteral("SELECT worked_at FROM asset WHERE id = ?"), db::args(clip.id));
        });
    };
    EXPECT_EQ(workedAt(cleared), QStringLiteral("2024-06-01 08:30:15.250"));
    EXPECT_EQ(workedAt(rated), QStringLiteral("2024-05-20 12:00:00.000"));
    EXPECT_EQ(workedAt(untouched), std::nullopt);
    EXPECT_EQ(behindIn({library.id}), QList<QUuid>{rated.id});

    // Nothing to take over the next time.
    capture.clear();
    SidecarBacklog::takeOverList(database);
    EXPECT_TRUE(capture.messages(QStringLiteral("sidecar-writer")).isEmpty());
}

} // namespace
} // namespace vt
