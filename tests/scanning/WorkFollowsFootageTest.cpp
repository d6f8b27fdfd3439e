// The user's work travels with the footage: a sidecar changed elsewhere while
// its clip was away comes home with it, tags and stamps stay true, and a
// sidecar that fell behind its clip's work is found by the scan.
#include "ClipWork.h"
#include "ScannerFixture.h"

#include "catalogue/LibraryRepository.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "platform/LogCapture.h"
#include "tags/TagRepository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace vt::test {
namespace {

class WorkFollowsFootageTest : public ScannerFixture {
protected:
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    LibraryRepository edits{database, writer};
    TagRepository tagEdits{database, writer};

    Asset rowOf(const QUuid& id) const
    {
        return *database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
    }

    ClipWork catalogueWork(const QUuid& id) const { return test::catalogueWork(database, id); }

    qint64 usageOf(const QString& key) const
    {
        return database.pool->readSync([&](db::Connection& db) {
            return db.fetchValue<qint64>(QStringLiteral("SELECT usage_count FROM tag WHERE canonical_key = ?"), db::args(key)).value_or(-1);
        });
    }

    /// The work done in this catalogue: rating 2, tags Dog and Cat, each edit's sidecar written.
    void workOn(const QUuid& id)
    {
        blockingWait(edits.setRating(2, {id}));
        for (const QString& name : {QStringLiteral("Dog"), QStringLiteral("Cat")}) {
            const Tag tag = blockingWait(tagEdits.resolveOrCreate(name));
            blockingWait(tagEdits.applyTag(tag.id, {id}));
        }
    }

    /// What another computer's copy of the program makes of the clip's sidecar.
    static void workElsewhere(const QString& clipPath)
    {
        SidecarDocument document = *SidecarStore().read(clipPath);
        document.updatedAt = QDateTime::currentDateTimeUtc();
        document.rating = 5;
        document.tags = QStringList{QStringLiteral("cat"), QStringLiteral("sunset")};
        document.notes = QStringLiteral("tagged on the laptop");
        document.markers = {{3.5, std::nullopt, QStringLiteral("laptop")}};
        stampAsAnotherCatalogue(document);
        SidecarStore().write(document, clipPath);
    }

    /// A library of its own in `folder` below the scratch tree, with one clip at
    /// `relative` catalogued and worked on (see workOn()).
    struct CaseLibrary {
        Library library;
        QUuid id;
        QString root;
        QString clipPath;
    };
    CaseLibrary caseLibrary(const QString& folder, const QString& relative)
    {
        CaseLibrary made;
        made.root = QDir(tree.path()).filePath(folder);
        made.clipPath = made.root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(made.clipPath).path());
        EXPECT_TRUE(QFile::copy(writeClip(folder + QStringLiteral(".mov")), made.clipPath));
        made.library = addLibrary(SecurityScopedAccess::makeBookmark(made.root));
        EXPECT_EQ(scan(made.library).summary(), (ScanSummary{1, 0, 0, 0, 0, 0}));
        made.id = clips(made.library).first().id;
        workOn(made.id);
        return made;
    }

    static void move(const QString& from, const QString& to)
    {
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::rename(from, to)) << qPrintable(from) << " -> " << qPrintable(to);
    }
    /// Moves a clip and its sidecar together, as a file manager shows them.
    static void moveClip(const QString& from, const QString& to)
    {
        move(from, to);
        move(SidecarStore::sidecarPath(from), SidecarStore::sidecarPath(to));
    }
};

// The clip goes away (its drive, or the file alone), its sidecar is changed
// elsewhere meanwhile or not, and it comes back. A changed sidecar is the
// newer work, whatever the scanner stamped while the clip was away; an
// unchanged one is the program's own and is neither imported nor rewritten.
TEST_F(WorkFollowsFootageTest, ASidecarChangedWhileItsClipWasAwayIsImportedOnItsReturn)
{
    enum class Away {
        folderUnreachable,
        movedOutAndBack,
        renamedWhileAway
    };
    struct Case {
        const char* name;
        Away away;
        bool changedElsewhere;
    };
    const Case cases[] = {
        {"folder unreachable, changed", Away::folderUnreachable, true},
        {"folder unreachable, unchanged", Away::folderUnreachable, false},
        {"moved out and back, changed", Away::movedOutAndBack, true},
        {"moved out and back, unchanged", Away::movedOutAndBack, false},
        {"renamed while away, changed", Away::renamedWhileAway, true},
        {"renamed while away, unchanged", Away::renamedWhileAway, false},
    };
    const ClipWork ours{{QStringLiteral("cat"), QStringLiteral("dog")}, 2, std::nullopt, {}};
    const ClipWork theirs{{QStringLiteral("cat"), QStringLiteral("sunset")}, 5, QStringLiteral("tagged on the laptop"), {3.5}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a library folder of its own.
        const QString relative = QStringLiteral("Day 1/A001 \u00e9t\u00e9 #1.mov");
        const auto [library, id, caseRoot, clipPath] = caseLibrary(QStringLiteral("Drive %1").arg(++number), relative);
        const QString parked = QDir(tree.path()).filePath(QStringLiteral("Elsewhere %1").arg(number));
        ASSERT_EQ(sidecarWork(clipPath), ours);

        // Away, and back.
        QString homePath = clipPath;
        ScanSummary back;
        if (c.away == Away::folderUnreachable) {
            move(caseRoot, parked);
            scan(library);
            EXPECT_EQ(rowOf(id).availability, AssetAvailability::offline);
            if (c.changedElsewhere)
                workElsewhere(parked + QLatin1Char('/') + relative);
            move(parked, caseRoot);
            back = ScanSummary{0, 0, 0, 0, 0, 1};
        } else {
            const QString away = parked + QStringLiteral("/A001.mov");
            moveClip(clipPath, away);
            scan(library);
            EXPECT_EQ(rowOf(id).availability, AssetAvailability::missing);
            if (c.changedElsewhere)
                workElsewhere(away);
            if (c.away == Away::renamedWhileAway) {
                homePath = caseRoot + QStringLiteral("/Day 1/A001 renamed.mov");
                back = ScanSummary{0, 1, 0, 0, 0, 0};
            } else {
                back = ScanSummary{0, 0, 0, 0, 0, 1};
            }
            moveClip(away, homePath);
        }
        const FileState beforeReturn = fileState(SidecarStore::sidecarPath(homePath));

        log::LogCapture capture;
        const std::shared_ptr<LibraryScanner> scanner = makeScanner();
        const ScanRun returned = blockingWait(collect(scanner, library));
        EXPECT_EQ(returned.summary(), back);
        const Asset row = rowOf(id);
        EXPECT_EQ(row.availability, AssetAvailability::online);
        const ClipWork expected = c.changedElsewhere ? theirs : ours;
        EXPECT_EQ(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")), c.changedElsewhere);
        EXPECT_EQ(catalogueWork(id), expected);
        EXPECT_EQ(sidecarWork(homePath), expected);
        // Nothing fell behind, so nothing is written again.
        EXPECT_TRUE(scanner->sidecarsBehind().isEmpty());
        EXPECT_EQ(fileState(SidecarStore::sidecarPath(homePath)), beforeReturn);

        // The next scan reads nothing again, and the next edit keeps the work that came home.
        capture.clear();
        scan(library);
        EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported")));
        blockingWait(edits.setRating(3, {id}));
        ClipWork edited = expected;
        edited.rating = 3;
        EXPECT_EQ(sidecarWork(homePath), edited);
        EXPECT_EQ(catalogueWork(id), edited);
    }
}

// An import that takes a tag off a clip counts that tag again, and every count
// is over live clips only, as every other count of tag use is: a removed
// clip's links, still in the catalogue, count neither before nor after.
TEST_F(WorkFollowsFootageTest, AnImportCountsTheTagsItTakesOffOverLiveClipsOnly)
{
    writeClip(QStringLiteral("A001.mov"));
    writeClip(QStringLiteral("B001.mov"));
    const Library library = addLibrary();
    scan(library);
    const QUuid kept = clips(library).value(QStringLiteral("A001.mov")).id;
    const QUuid removed = clips(library).value(QStringLiteral("B001.mov")).id;
    workOn(kept);
    workOn(removed);
    // B001's clip leaves the catalogue (its library row is removed in the real
    // program; a soft-deleted row is what stays behind, and the counts go
    // down with it).
    database.pool->writeSync([&](db::Connection& db) {
        db.execute(QStringLiteral("UPDATE asset SET deleted_at = ? WHERE id = ?"), db::args(QDateTime::currentDateTimeUtc(), removed));
        LibraryRepository::recountTags(db);
    });
    ASSERT_EQ(usageOf(QStringLiteral("dog")), 1);
    QFile::remove(pathOf(QStringLiteral("B001.mov")));

    // Elsewhere, Dog came off A001 and Sunset went on.
    workElsewhere(pathOf(QStringLiteral("A001.mov")));
    log::LogCapture capture;
    scan(library);
    ASSERT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
    EXPECT_EQ(usageOf(QStringLiteral("dog")), 0);
    EXPECT_EQ(usageOf(QStringLiteral("cat")), 1);
    EXPECT_EQ(usageOf(QStringLiteral("sunset")), 1);
}

// A sidecar that lists an empty set of tags says the clip has none (they were
// all taken off elsewhere); one without the list says nothing of tags. A key
// that is another word (an alias) of a live tag links that tag.
TEST_F(WorkFollowsFootageTest, TagListsOfASidecarSayWhichTagsTheClipHas)
{
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        QStringList expected;
    };
    const Case cases[] = {
        {"an empty list takes every tag off", [](QJsonObject& json) { json.insert(QStringLiteral("tags"), QJsonArray()); }, {}},
        {"no list leaves the tags alone",
         [](QJsonObject& json) {
             json.remove(QStringLiteral("tags"));
             json.insert(QStringLiteral("rating"), 4);
         },
         {QStringLiteral("cat"), QStringLiteral("dog")}},
        {"an alias links its tag", [](QJsonObject& json) { json.insert(QStringLiteral("tags"), QJsonArray{QStringLiteral("dusk")}); }, {QStringLiteral("golden-hour")}},
    };
    const Tag goldenHour = blockingWait(tagEdits.resolveOrCreate(QStringLiteral("Golden hour")));
    database.pool->writeSync([&](db::Connection& db) { db::insert(db, TagAlias{goldenHour.id, QStringLiteral("en"), QStringLiteral("dusk")}); });
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [library, id, caseRoot, clipPath] = caseLibrary(QStringLiteral("Drive %1").arg(++number), QStringLiteral("A001.mov"));
        const QString sidecar = SidecarStore::sidecarPath(clipPath);
        QFile file(sidecar);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        c.edit(json);
        json.insert(QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(json).toJson());
        file.close();

        log::LogCapture capture;
        scan(library);
        EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
        EXPECT_EQ(catalogueWork(id).tags, c.expected);
        EXPECT_EQ(usageOf(QStringLiteral("dusk")), -1); // no tag of its own
    }
}

// A clip's stamp only moves on: the scanner's marks write "now" and an import
// the document's own whole-second time, both of which may be earlier than a
// stamp another program (whose clock runs ahead) stored.
TEST_F(WorkFollowsFootageTest, AClipsStampNeverMovesBack)
{
    writeClip(QStringLiteral("A001.mov"));
    const Library library = addLibrary();
    scan(library);
    const QUuid id = clips(library).first().id;
    blockingWait(edits.setRating(2, {id}));
    const QDateTime ahead = QDateTime::currentDateTimeUtc().addSecs(3600);
    database.pool->writeSync([&](db::Connection& db) {
        db.execute(QStringLiteral("UPDATE asset SET updated_at = ? WHERE id = ?"), db::args(ahead, id));
    });
    const QString clipPath = pathOf(QStringLiteral("A001.mov"));

    moveClip(clipPath, QDir(tree.path()).filePath(QStringLiteral("away.mov")));
    scan(library); // marked missing
    EXPECT_EQ(rowOf(id).availability, AssetAvailability::missing);
    EXPECT_EQ(rowOf(id).updatedAt, ahead);
    moveClip(QDir(tree.path()).filePath(QStringLiteral("away.mov")), clipPath);
    workElsewhere(clipPath);
    log::LogCapture capture;
    scan(library); // back, with the sidecar imported
    ASSERT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
    EXPECT_EQ(rowOf(id).availability, AssetAvailability::online);
    EXPECT_EQ(rowOf(id).updatedAt, ahead);

    // An edit moves it on past the stored stamp.
    blockingWait(edits.setRating(4, {id}));
    EXPECT_EQ(rowOf(id).updatedAt, ahead.addMSecs(1));
}

// A sidecar that fell behind its clip's work (a write that failed in a program
// that has quit, content re-encoded in place) is named by the scan, which the
// application then writes again; a current one and a clip without work are not.
TEST_F(WorkFollowsFootageTest, TheScanNamesSidecarsThatFellBehindTheirClipsWork)
{
    const QStringList names{QStringLiteral("missing.mov"), QStringLiteral("older.mov"), QStringLiteral("reencoded.mov"),
                            QStringLiteral("current.mov"), QStringLiteral("no work.mov")};
    for (const QString& name : names)
        writeClip(name);
    const Library library = addLibrary();
    scan(library);
    QMap<QString, QUuid> ids;
    for (const QString& name : names)
        ids.insert(name, clips(library).value(name).id);
    for (const QString& name : names.mid(0, 4))
        workOn(ids.value(name));

    // The last write of "missing" failed: no sidecar at all.
    QFile::remove(SidecarStore::sidecarPath(pathOf(QStringLiteral("missing.mov"))));
    // The last write of "older" failed: the one before stays, older than the work.
    writer->beforeWrite = [](const Asset&) { throw SidecarStore::WriteError::notWritable(QStringLiteral("older.mov")); };
    EXPECT_FALSE(blockingWait(edits.setRating(4, {ids.value(QStringLiteral("older.mov"))})).succeeded());
    writer->beforeWrite = nullptr;
    // "reencoded" has new content at its own path; its sidecar names the old.
    writeClip(QStringLiteral("reencoded.mov"), 6000);
    const FileState current = fileState(SidecarStore::sidecarPath(pathOf(QStringLiteral("current.mov"))));

    log::LogCapture capture;
    const std::shared_ptr<LibraryScanner> scanner = makeScanner();
    blockingWait(collect(scanner, library));
    QList<QUuid> behind = scanner->sidecarsBehind();
    std::sort(behind.begin(), behind.end());
    QList<QUuid> expected{ids.value(QStringLiteral("missing.mov")), ids.value(QStringLiteral("older.mov")),
                          ids.value(QStringLiteral("reencoded.mov"))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(behind, expected);
    EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported")));
    EXPECT_EQ(fileState(SidecarStore::sidecarPath(pathOf(QStringLiteral("current.mov")))), current);

    // Written again as the application does, they are current, and carry the clip's fingerprint.
    EXPECT_EQ(blockingWait(writer->writeAgain(ClipLocator(database), scanner->sidecarsBehind())), 3);
    for (const QString& name : names.mid(0, 3)) {
        SCOPED_TRACE(qPrintable(name));
        const std::optional<SidecarDocument> document = SidecarStore().read(pathOf(name));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->fingerprint, rowOf(ids.value(name)).fingerprint);
        EXPECT_EQ(sidecarWork(pathOf(name)), catalogueWork(ids.value(name)));
    }
    const std::shared_ptr<LibraryScanner> again = makeScanner();
    blockingWait(collect(again, library));
    EXPECT_TRUE(again->sidecarsBehind().isEmpty());
}

} // namespace
} // namespace vt::test
