// The first scan after a catalogue of the previous schema is opened by this
// version: sidecars changed on another computer are taken in, and clips whose
// sidecars nobody else touched keep their work.
#include "ClipWork.h"
#include "ScannerFixture.h"

#include "catalogue/ClipLocator.h"
#include "catalogue/LibraryRepository.h"
#include "sidecars/CatalogueSidecars.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "platform/AppFolders.h"
#include "platform/LogCapture.h"
#include "platform/db/Migrator.h"
#include "tags/TagRepository.h"

#include <algorithm>
#include <functional>

namespace vt::test {
namespace {

class SidecarsAfterUpgradeTest : public ScannerFixture {
protected:
    /// Where the upgraded catalogue lives (the fixture's own is not used).
    QTemporaryDir otherHome;
    QString catalogueFolder() const { return otherHome.path() + QStringLiteral("/Vellumtrove"); }

    /// What a scan of `library` in `catalogue` found: its counts, the sidecars
    /// it read in full and those it found behind their clips' work.
    struct Scan {
        ScanSummary summary;
        int read = 0;
        QList<QUuid> behind;
    };
    /// Takes the catalogue back to the schema before the sidecar records: no
    /// records, nor what was built on them.
    static void dropSidecarRecords(db::Connection& db)
    {
        db.execute(QStringLiteral("DROP TABLE asset_sidecar"));
        db.execute(QStringLiteral("DROP TABLE asset_sidecar_intent"));
        db.execute(QStringLiteral("DROP TABLE asset_lineage"));
        db.execute(QStringLiteral("DROP TABLE asset_work_change"));
        db.execute(QStringLiteral("DROP TABLE catalogue_identity"));
        db.execute(QStringLiteral("DROP INDEX index_asset_on_library_and_work"));
        db.execute(QStringLiteral("DELETE FROM migration_ledger WHERE identifier IN ('v8_sidecar_record', 'v10_sidecars_behind', "
                                  "'v11_work_part_times', 'v12_sidecar_intent', 'v13_clip_lineage', 'v14_identity_time')"));
    }

    /// Writes the clip's sidecar again without its lineage, as the previous
    /// version wrote it, keeping its time.
    static void asThePreviousVersionWroteIt(const QString& clipPath, const QDateTime& written)
    {
        SidecarDocument document = *SidecarStore().read(clipPath);
        document.lineage.reset();
        SidecarStore().write(document, clipPath, written);
    }

    void ratingTakenOffStaysOffAfterTheUpgrade(bool listed);

    Scan scanIn(const AppDatabase& catalogue, const Library& library)
    {
        Scan result;
        LibraryScanner::Options options;
        options.onSidecarRead = [&](const Asset&) { ++result.read; };
        const std::shared_ptr<LibraryScanner> scanner = LibraryScanner::create(catalogue, threads, std::move(options));
        const ScanRun run = blockingWait(collect(scanner, library));
        EXPECT_TRUE(run.summary()) << qPrintable(run.failure().value_or(QString()));
        result.summary = run.summary().value_or(ScanSummary());
        result.behind = scanner->sidecarsBehind();
        return result;
    }
};

// The previous schema had no record of what each sidecar was when the catalogue
// last wrote or read it; its time of last work (`worked_at`) had been taken
// over from `updated_at`, which the scanner's own marks moved on whenever a
// clip went offline, missing or moved. So a catalogue whose drive was away
// while another computer worked on it held times later than that work, and
// the first scan after the upgrade, taking the catalogue's work for the
// newer, wrote the older work over the sidecars changed elsewhere. Here every
// clip was worked on 3 days ago, five sidecars were changed elsewhere 2 days
// ago, the scanner marked every clip 1 day ago; one more clip was edited
// here after its sidecar was written, and that write was lost.
TEST_F(SidecarsAfterUpgradeTest, TheFirstScanTakesInWhatChangedElsewhereAndKeepsTheRest)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime lostWrite = now.addDays(-4);
    const QDateTime workedHere = now.addDays(-3);
    const QDateTime workedElsewhere = now.addDays(-2);
    const QDateTime markedByTheScanner = now.addDays(-1);

    constexpr int clipCount = 60;
    QStringList paths;
    for (int i = 0; i < clipCount; ++i)
        paths.append(writeClip(QStringLiteral("Card %1/C%2.mov").arg(i / 20).arg(i, 4, 10, QLatin1Char('0'))));
    const auto relativeOf = [&](int i) { return paths[i].mid(root.size() + 1); };
    // Each clip's work here: a rating, notes on every third, the tag Dog on every fourth.
    QList<ClipWork> expected;
    for (int i = 0; i < clipCount; ++i) {
        ClipWork work{{}, 1 + i % 5, std::nullopt, {}};
        if (i % 3 == 0)
            work.notes = QStringLiteral("take %1").arg(i);
        if (i % 4 == 0)
            work.tags = QStringList{QStringLiteral("dog")};
        expected.append(work);
    }

    // The catalogue and its sidecars, made by this version.
    platform::makePrivateFolder(catalogueFolder());
    Library library{QUuid::createUuid(), QStringLiteral("Footage"), SecurityScopedAccess::makeBookmark(root), root, std::nullopt, true,
                    1800, std::nullopt, std::nullopt, at(0), at(0), std::nullopt, SyncState::local};
    QList<QUuid> ids;
    {
        const AppDatabase old(catalogueFolder());
        old.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
        ASSERT_EQ(scanIn(old, library).summary, (ScanSummary{clipCount, 0, 0, 0, 0, 0}));
        const QMap<QString, QUuid> byPath = old.pool->readSync([&](db::Connection& db) {
            QMap<QString, QUuid> found;
            for (const Asset& asset : db::fetchAll<Asset>(db, QStringLiteral("WHERE library_id = ?"), db::args(library.id)))
                found.insert(asset.relativePath, asset.id);
            return found;
        });
        for (int i = 0; i < clipCount; ++i)
            ids.append(byPath.value(relativeOf(i)));
        ASSERT_FALSE(ids.contains(QUuid()));

        const auto writer = std::make_shared<SidecarWriter>();
        const LibraryRepository edits(old, writer);
        const TagRepository tagEdits(old, writer);
        QList<QUuid> tagged;
        for (qint64 rating = 1; rating <= 5; ++rating) {
            QList<QUuid> rated;
            for (int i = 0; i < clipCount; ++i)
                if (expected[i].rating == rating)
                    rated.append(ids[i]);
            ASSERT_TRUE(blockingWait(edits.setRating(rating, rated)).succeeded());
        }
        for (int i = 0; i < clipCount; ++i) {
            if (expected[i].notes) {
                ASSERT_TRUE(blockingWait(edits.setNotes(*expected[i].notes, ids[i])).succeeded());
            }
            if (!expected[i].tags.isEmpty())
                tagged.append(ids[i]);
        }
        const Tag dog = blockingWait(tagEdits.resolveOrCreate(QStringLiteral("Dog")));
        ASSERT_TRUE(blockingWait(tagEdits.applyTag(dog.id, tagged)).succeeded());
        for (int i = 0; i < clipCount; ++i) {
            ASSERT_EQ(sidecarWork(paths[i]), expected[i]) << i;
            asThePreviousVersionWroteIt(paths[i], QFileInfo(SidecarStore::sidecarPath(paths[i])).lastModified().toUTC());
        }
    }

    // Another computer's work on five of the sidecars, each a part of its own.
    // With no record of the files here, nothing in them shows a removal: a
    // tag a file lacks may never have been in it (a copy made before it was
    // added), so it stays, and a value it lacks is none it cleared.
    struct Elsewhere {
        int clip;
        std::function<void(SidecarDocument&)> change;
    };
    const Elsewhere changes[] = {
        {0, [](SidecarDocument& d) { d.rating = 5; }},
        {7, [](SidecarDocument& d) { d.notes = QStringLiteral("graded on the laptop"); }},
        {10, [](SidecarDocument& d) { d.tags.append(QStringLiteral("night")); }},
        {12,
         [](SidecarDocument& d) {
             d.tags.clear();
             d.notes.reset();
         }},
        {25,
         [](SidecarDocument& d) {
             d.rating = 4;
             d.notes = QStringLiteral("b-roll");
             d.tags = QStringList{QStringLiteral("dusk")};
         }},
    };
    for (const Elsewhere& c : changes) {
        SidecarDocument document = *SidecarStore().read(paths[c.clip]);
        c.change(document);
        document.updatedAt = workedElsewhere;
        document.lineage.reset();
        SidecarStore().write(document, paths[c.clip], workedElsewhere);
        const std::optional<QString> notes = expected[c.clip].notes;
        const QStringList tags = expected[c.clip].tags;
        expected[c.clip] = sidecarWork(paths[c.clip]);
        if (!expected[c.clip].notes)
            expected[c.clip].notes = notes;
        for (const QString& tag : tags)
            if (!expected[c.clip].tags.contains(tag))
                expected[c.clip].tags.append(tag);
        std::sort(expected[c.clip].tags.begin(), expected[c.clip].tags.end());
    }
    // The lost write: the file still holds the rating before the last edit here.
    constexpr int behindClip = 33;
    {
        SidecarDocument document = *SidecarStore().read(paths[behindClip]);
        document.rating = 2;
        document.updatedAt = lostWrite;
        document.lineage.reset();
        SidecarStore().write(document, paths[behindClip], lostWrite);
    }

    // Back to the previous schema, as the previous version left it: no record
    // of the sidecars, the work's rows stamped when it was done, and the time
    // of last work taken from `updated_at` after the scanner's marks.
    {
        auto pool = db::DatabasePool::open(catalogueFolder() + QStringLiteral("/library.sqlite"));
        pool->writeSync([&](db::Connection& db) {
            dropSidecarRecords(db);
            db.execute(QStringLiteral("UPDATE asset_review SET updated_at = ?"), db::args(workedHere));
            db.execute(QStringLiteral("UPDATE asset_tag SET created_at = ?"), db::args(workedHere));
            db.execute(QStringLiteral("UPDATE asset SET updated_at = ?, worked_at = ?"), db::args(markedByTheScanner, markedByTheScanner));
        });
    }
    QList<SidecarStore::FileContent> before;
    for (const QString& path : paths)
        before.append(SidecarStore().readFile(path));

    // The upgrade, and the first scan after it.
    const AppDatabase upgraded(catalogueFolder());
    upgraded.pool->readSync([](db::Connection& db) {
        EXPECT_TRUE(db::Migrator::appliedIdentifiers(db).contains(QStringLiteral("v8_sidecar_record")));
    });
    // Behind: the lost write, and the files changed elsewhere, whose changes
    // are stamped here and written back with their stamps, so that a
    // catalogue that reads them next counts them as the same changes.
    QList<QUuid> toWrite{ids[behindClip]};
    for (const Elsewhere& c : changes)
        toWrite.append(ids[c.clip]);
    const auto sorted = [](QList<QUuid> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    log::LogCapture capture;
    const Scan first = scanIn(upgraded, library);
    EXPECT_EQ(first.summary, (ScanSummary{0, 0, 0, 0, 0, clipCount}));
    // Clip 12's file only lacks work: nothing of it comes in.
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 4 sidecars")));
    EXPECT_EQ(sorted(first.behind), sorted(toWrite));
    for (int i = 0; i < clipCount; ++i) {
        SCOPED_TRACE(qPrintable(relativeOf(i)));
        EXPECT_EQ(catalogueWork(upgraded, ids[i]), expected[i]);
        // The scan writes no sidecar: the one behind is written by whoever ran the scan.
        EXPECT_EQ(SidecarStore().readFile(paths[i]).bytes, before[i].bytes);
    }

    // Every sidecar is known now: the next scan reads none, and those behind
    // stay behind until they are written.
    const Scan second = scanIn(upgraded, library);
    EXPECT_EQ(second.read, 0);
    EXPECT_EQ(sorted(second.behind), sorted(toWrite));
    const SidecarWriter writer;
    EXPECT_EQ(blockingWait(writer.writeAgain(ClipLocator(upgraded), second.behind)), toWrite.size());
    EXPECT_EQ(sidecarWork(paths[behindClip]), expected[behindClip]);
    for (const Elsewhere& c : changes) {
        const std::optional<SidecarDocument> written = SidecarStore().read(paths[c.clip]);
        ASSERT_TRUE(written);
        EXPECT_TRUE(written->lineage.has_value()) << c.clip;
        EXPECT_EQ(sidecarWork(paths[c.clip]), expected[c.clip]) << c.clip;
    }
    const Scan third = scanIn(upgraded, library);
    EXPECT_EQ(third.read, 0);
    EXPECT_TRUE(third.behind.isEmpty());
    for (int i = 0; i < clipCount; ++i)
        EXPECT_EQ(catalogueWork(upgraded, ids[i]), expected[i]) << qPrintable(relativeOf(i));
}

// Work all taken off a clip before the upgrade, its sidecar write still
// pending in the list the previous version kept beside the catalogue, or
// killed before it could be listed: the upgrade once left the clip no time of
// last work (it holds none), which let the first scan take the file's work
// back in. The clip keeps its last change as its last work, and every program
// takes the list over when it opens the catalogue: the rating stays off, the
// scan finds the sidecar behind, and it is written without it, so the
// removal travels. The tag comes back: nothing but the times shows it was
// taken off here after the file was written (the same rows and file come of
// a tag added there with a clock behind), and no time drops an item.
TEST_F(SidecarsAfterUpgradeTest, ARatingTakenOffWithItsWritePendingStaysOffAfterTheUpgrade)
{
    ratingTakenOffStaysOffAfterTheUpgrade(true);
}

TEST_F(SidecarsAfterUpgradeTest, ARatingTakenOffWhoseWriteWasKilledStaysOffAfterTheUpgrade)
{
    ratingTakenOffStaysOffAfterTheUpgrade(false);
}

void SidecarsAfterUpgradeTest::ratingTakenOffStaysOffAfterTheUpgrade(bool listed)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime written = now.addDays(-3);
    const QDateTime takenOff = now.addDays(-2);
    const QString path = writeClip(QStringLiteral("Card/C0001.mov"));
    const QString sidecar = SidecarStore::sidecarPath(path);

    platform::makePrivateFolder(catalogueFolder());
    Library library{QUuid::createUuid(), QStringLiteral("Footage"), SecurityScopedAccess::makeBookmark(root), root, std::nullopt, true,
                    1800, std::nullopt, std::nullopt, at(0), at(0), std::nullopt, SyncState::local};
    QUuid id;
    {
        const AppDatabase old(catalogueFolder());
        old.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
        ASSERT_EQ(scanIn(old, library).summary, (ScanSummary{1, 0, 0, 0, 0, 0}));
        id = old.pool->readSync([](db::Connection& db) { return *db.fetchValue<QUuid>(QStringLiteral("SELECT id FROM asset")); });
        const auto writer = std::make_shared<SidecarWriter>();
        const LibraryRepository edits(old, writer);
        const TagRepository tagEdits(old, writer);
        ASSERT_TRUE(blockingWait(edits.setRating(3, {id})).succeeded());
        const Tag dog = blockingWait(tagEdits.resolveOrCreate(QStringLiteral("Dog")));
        ASSERT_TRUE(blockingWait(tagEdits.applyTag(dog.id, {id})).succeeded());
    }
    {
        SidecarDocument document = *SidecarStore().read(path);
        document.updatedAt = written;
        document.lineage.reset();
        SidecarStore().write(document, path, written);
    }
    ASSERT_EQ(sidecarWork(path), (ClipWork{{QStringLiteral("dog")}, 3, std::nullopt, {}}));
    const FileState before = fileState(sidecar);

    // The previous version took the work off and could not write the sidecar:
    // the clip waits in its list, or the program was killed first.
    {
        auto pool = db::DatabasePool::open(catalogueFolder() + QStringLiteral("/library.sqlite"));
        pool->writeSync([&](db::Connection& db) {
            dropSidecarRecords(db);
            db.execute(QStringLiteral("DELETE FROM asset_review WHERE asset_id = ?"), db::args(id));
            db.execute(QStringLiteral("DELETE FROM asset_tag WHERE asset_id = ?"), db::args(id));
            db.execute(QStringLiteral("UPDATE asset SET updated_at = ?, worked_at = ?"), db::args(takenOff, takenOff));
        });
    }
    QFile list(catalogueFolder() + QStringLiteral("/sidecars-to-write"));
    if (listed) {
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(id.toByteArray(QUuid::WithoutBraces) + ' ' + library.id.toByteArray(QUuid::WithoutBraces) + '\n');
        list.close();
    }

    // The upgrade, the sidecars wired as every program wires them, and the first scan.
    const AppDatabase upgraded(catalogueFolder());
    const CatalogueSidecars sidecars(upgraded);
    EXPECT_FALSE(list.exists());
    const Scan first = scanIn(upgraded, library);
    const ClipWork tagOnly{{QStringLiteral("dog")}, std::nullopt, std::nullopt, {}};
    EXPECT_EQ(catalogueWork(upgraded, id), tagOnly);
    EXPECT_EQ(first.behind, QList<QUuid>{id});
    EXPECT_EQ(fileState(sidecar), before) << "the scan writes no sidecar";

    EXPECT_EQ(blockingWait(sidecars.makeWriter()->writeAgain(ClipLocator(upgraded), first.behind)), 1);
    EXPECT_EQ(sidecarWork(path), tagOnly);
    const Scan second = scanIn(upgraded, library);
    EXPECT_EQ(second.read, 0);
    EXPECT_TRUE(second.behind.isEmpty());
    EXPECT_EQ(catalogueWork(upgraded, id), tagOnly);
    EXPECT_TRUE(upgraded.pool->readSync([&](db::Connection& db) { return SidecarBacklog::behindIn(db, {library.id}); }).isEmpty());
}

} // namespace
} // namespace vt::test
