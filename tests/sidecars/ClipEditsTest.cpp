/*
 * Exercises edits to a clip's rating, notes, colour profile and markers, and checks each against
 * both the catalogue rows and the sidecar file beside the clip. Most tests drive a repository task
 * to its end, then read the database and decode the file again. The repository commits to the
 * catalogue first and hands the clip to the shared writer afterwards, so a refused sidecar leaves
 * the edit stored. Tests that need the raw error call the writer directly, since it throws where
 * the repository returns an outcome. Others put rows in through the pool to set up a state without
 * starting a sidecar write.
 */
#include "catalogue/ClipWorkLimits.h"
#include "catalogue/LibraryRepository.h"
#include "sidecars/SidecarQueue.h"
#include "sidecars/SidecarWriter.h"
#include "platform/LogCapture.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/Coro.h"
#include "platform/FollowUpWork.h"

#include "catalogue/CatalogueFixture.h"
#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarBacklog.h"
#include "support/LinkShapes.h"
#include "support/StoredPathCases.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vt {
namespace {

using namespace vt::test;

// Gives each test a library on disk with one clip, Day1/a.mov, known to the catalogue and present
// as an empty file. Helpers without an argument work on that clip. The repository and the tests
// share one writer, so a test can replace its store's behaviour or look into its queue and
// backlog.
class ClipEdits : public CatalogueFixture {
protected:
    // The folders are made before the file, because opening a file for writing does not create its
    // parent folders. The library and the clip row come from the base fixture.
    ClipEdits()
    {
        root = folders.path() + QStringLiteral("/Footage");
        QDir().mkpath(root + QStringLiteral("/Day1"));
        library = addLibrary(QStringLiteral("Trip"), root);
        clip = addClip(library.id, QStringLiteral("Day1/a.mov"));
        touch(root + QStringLiteral("/Day1/a.mov"));
    }

    // Creates an empty file. WriteOnly alone also truncates, so calling this on a file with
    // content would empty it.
    static void touch(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }

    QString sidecarPath(const Asset& asset) const { return SidecarStore::sidecarPath(root + QLatin1Char('/') + asset.relativePath); }
    QString sidecarPath() const { return sidecarPath(clip); }
    // Gives an empty array both for an absent file and for an empty one. A test that must tell the
    // two apart has to check for the file itself, as sidecar() does.
    QByteArray sidecarBytes(const Asset& asset) const
    {
        QFile file(sidecarPath(asset));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray sidecarBytes() const { return sidecarBytes(clip); }
    // The existence check comes first because sidecarBytes() hides an absent file. The empty
    // optional therefore means that no file is there, while a file without any work still gives a
    // document.
    std::optional<SidecarDocument> sidecar(const Asset& asset) const
    {
        return QFile::exists(sidecarPath(asset)) ? std::optional(SidecarDocument::decode(sidecarBytes(asset))) : std::nullopt;
    }
    std::optional<SidecarDocument> sidecar() const { return sidecar(clip); }
    // The assertion leaves only this helper when it fails. The calling test goes on, but is marked
    // as failed.
    void putSidecar(const QByteArray& bytes) const
    {
        QFile file(sidecarPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Lists the dot files of Day1, both sidecars and whatever a write may have left half done.
    // Comparing the whole list with the one expected sidecar name therefore also shows that no
    // temporary file remained. QDir::Hidden is needed, since names with a leading dot are
    // otherwise left out.
    QStringList hiddenFiles() const
    {
        return QDir(root + QStringLiteral("/Day1")).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Empty when the clip has no review row, which is how the tests recognise that rating and
    // notes were both cleared.
    std::optional<AssetReview> review(const QUuid& id) const
    {
        return database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), db::args(id)); });
    }
    std::optional<AssetCapture> capture(const QUuid& id) const
    {
        return database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), db::args(id)); });
    }
    // Dereferences the result without a check, so the id must belong to a stored clip. The query
    // does not look at deleted_at, so a clip marked as deleted is found too.
    Asset reload(const QUuid& id) const
    {
        return *database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
    }
    // Inserts the row directly, and so writes no sidecar; a test that wants the file to follow
    // must call markersDidChange() or the writer afterwards. Mind the argument order: label comes
    // before kind here, but kind before label in AssetMarker and in SidecarDocument::Marker.
    // addMarker(id, 9, "late") thus ends up in the file as {9, nullopt, "late"}.
    void addMarker(const QUuid& assetID, double seconds, std::optional<QString> label = {}, std::optional<QString> kind = {}) const
    {
        AssetMarker marker{QUuid::createUuid(), assetID, seconds, kind, label, at(0)};
        database.pool->writeSync([&](db::Connection& db) { LibraryRepository::insertMarker(db, marker); });
    }

    // Waits for the task on the test's thread and gives back its result. An exception from the
    // task comes out of this call, which the EXPECT_THROW checks rely on.
    template <typename T>
    static auto run(QCoro::Task<T> task)
    {
        return blockingWait(std::move(task));
    }

    QString root;
    Library library;
    Asset clip;
    // Must stay declared before the repository, whose initialiser uses it: members are initialised
    // in declaration order.
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    LibraryRepository repository{database, writer};
    ClipLocator locator{database};
};

TEST_F(ClipEdits, RatingStoresAndCreatesTheSidecar)
{
    // The two times bracket the edit. The file's time is cut to whole seconds, so an edit started
    // at 10:00:00.600 and written at 10:00:00.700 is stamped 10:00:00.000, earlier than the start.
    // That is why the lower bound compares seconds and the upper bound compares full times.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    run(repository.setRating(4, {clip.id}));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    EXPECT_EQ(review(clip.id)->rating, 4);
    const auto document = sidecar();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->schemaVersion, 1);
    EXPECT_EQ(document->writtenBy, QStringLiteral(VT_VERSION));
    EXPECT_EQ(document->fingerprint, clip.fingerprint);
    EXPECT_EQ(document->filename, QStringLiteral("a.mov"));
    EXPECT_EQ(document->rating, 4);
    EXPECT_TRUE(document->tags.isEmpty() && document->projects.isEmpty() && document->markers.isEmpty());
    EXPECT_FALSE(document->notes || document->colorProfile);
    // Whole seconds, cut off: never later than the moment of writing.
    EXPECT_GE(document->updatedAt.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(document->updatedAt, after);
    // Encoding the decoded document again must give the very same bytes, so decoding loses nothing
    // and the encoder's key order and spacing are stable.
    EXPECT_EQ(sidecarBytes(), document->encode());
    EXPECT_EQ(hiddenFiles(), QStringList{QStringLiteral(".a.mov.vellumtrove")});
}

// Another program's edit that commits while this program writes the clip's
// sidecar, and whose own sidecar write lands first: the older state must not
// stay on disk, so the file is written again with it. The file's time is the
// clip row's stamp of the state it holds.
TEST_F(ClipEdits, AnEditCommittedWhileTheSidecarIsWrittenIsWrittenToo)
{
    // Counts the calls that put sidecar bytes on disk, so the test can tell one write from a write
    // and its repetition.
    int writes = 0;
    bool editElsewhere = true;
    writer->store.writeBytes = [&](int fd, const QByteArray& bytes) {
        ++writes;
        // The exchange lets the foreign edit happen during the first write only. Without it each
        // repeated write would meet yet another newer state, and the count of two below could not
        // hold.
        if (std::exchange(editElsewhere, false)) {
            // The other program's catalogue write; its sidecar write is not ours.
            database.pool->writeSync([&](db::Connection& db) {
                LibraryRepository::updateReviews(db, {clip.id}, QDateTime::currentDateTimeUtc(),
                                                 [](AssetReview& review) { review.notes = QStringLiteral("from elsewhere"); });
            });
        }
        // A short write counts as a failure, since success means that every byte went out in this
        // one call.
        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    };
    run(repository.setRating(4, {clip.id}));
    // The first write carries the rating alone, as it was under way when the notes were committed.
    // The second carries both.
    EXPECT_EQ(writes, 2);
    const auto document = sidecar();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->rating, 4);
    EXPECT_EQ(document->notes, QStringLiteral("from elsewhere"));
    const Asset row = *database.pool->readSync(
        [&](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(clip.id)); });
    EXPECT_EQ(QFileInfo(SidecarStore::sidecarPath(root + QStringLiteral("/Day1/a.mov"))).lastModified().toMSecsSinceEpoch(),
              row.updatedAt.toMSecsSinceEpoch());

    // Quiet: one write.
    writes = 0;
    run(repository.setRating(2, {clip.id}));
    EXPECT_EQ(writes, 1);
}

// A sidecar goes beside the clip's file inside its library, never beside a file
// that a stored path leads to outside it.
TEST_F(ClipEdits, SidecarsAreNeverWrittenOutsideTheLibrary)
{
    // Puts a real file outside the library, so that a stored path leading there has a target and a
    // sidecar beside it would be possible.
    touch(folders.path() + QLatin1Char('/') + QString::fromUtf8(outsideFileName));
    const QString cards = folders.path() + QStringLiteral("/Cards");
    QDir().mkpath(cards + QStringLiteral("/Day1"));
    const Library other = addLibrary(QStringLiteral("Cards"), cards);
    // Each case supplies a stored path and, from expected(), either the place inside the library
    // where the clip lies or nothing when the path must be refused.
    for (const StoredPathCase& c : storedPathCases) {
        SCOPED_TRACE(c.name);
        const Asset asset = addClip(other.id, c.stored());
        // The review is put in directly, so that the writer call below is the first attempt to
        // write this clip's sidecar.
        database.pool->writeSync([&](db::Connection& db) { db::upsert(db, AssetReview{asset.id, 4, std::nullopt, at(1)}); });
        const std::optional<QString> expected = c.expected(cards);
        if (expected) {
            // Goes to the writer and not through a repository edit, because the writer throws its
            // ClipPathError, while the repository would hand it back inside a SidecarOutcome.
            run(writer->write(asset, locator));
            // read() takes the path of the clip, not of the sidecar, and works out the file beside
            // it.
            const std::optional<SidecarDocument> written = SidecarStore().read(*expected);
            ASSERT_TRUE(written);
            EXPECT_EQ(written->rating, 4);
        } else {
            EXPECT_THROW(run(writer->write(asset, locator)), ClipPathError);
        }
    }
    // Nothing beside the file outside, nor beside the absolute path's file.
    const QString outsideSidecar = SidecarStore::sidecarPath(folders.path() + QLatin1Char('/') + QString::fromUtf8(outsideFileName));
    EXPECT_FALSE(QFile::exists(outsideSidecar));
    const QString systemSidecar = SidecarStore::sidecarPath(QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(QFile::exists(systemSidecar));
    // An EXPECT that fails does not end the test, so a file created by mistake is taken away here.
    // Left in place, it would make later runs fail as well.
    if (QFile::exists(systemSidecar))
        QFile::remove(systemSidecar);
}

// A folder or the file replaced by a link after the scan: the edit stays in
// the catalogue, and nothing is read or written through the link.
TEST_F(ClipEdits, SidecarsAreNeverWrittenThroughALink)
{
    const QByteArray earlierWork = R"({"schemaVersion":1,"updatedAt":"2024-05-17T10:00:00Z","fingerprint":"fp","filename":"a.mov","tags":["beach"],"notes":"old"})";
    for (const LinkShape& shape : linkShapes) {
        SCOPED_TRACE(shape.name);
        QTemporaryDir base;
        LinkedLibrary made;
        // A fatal failure inside the helper leaves only the helper. Without this wrapper the test
        // would go on with a library that was only partly built.
        ASSERT_NO_FATAL_FAILURE(makeLinkShape(shape, base.path(), made, {}, earlierWork));
        const Library linked = addLibrary(QStringLiteral("Linked"), made.root);
        const Asset asset = addClip(linked.id, QStringLiteral("Day1/a.mov"));
        // Both snapshots are taken after the library and clip rows exist and before the first
        // edit, so a difference later comes from the edits alone.
        const auto outsideBefore = folderContents(made.outside);
        const auto rootBefore = folderContents(made.root);

        const SidecarOutcome rated = run(repository.setRating(4, {asset.id}));
        const SidecarOutcome noted = run(repository.setNotes(QStringLiteral("new notes"), asset.id));
        EXPECT_EQ(review(asset.id)->rating, 4);
        EXPECT_EQ(review(asset.id)->notes, QStringLiteral("new notes"));
        // Stands before the branch because it holds for both kinds of shape: the outside folder
        // must not change even where the link is one that is followed.
        EXPECT_EQ(folderContents(made.outside), outsideBefore);
        // For a followed shape the edits succeed and a sidecar appears beside made.clip. The
        // comparison with rootBefore does not apply then, so the loop moves on to the next shape.
        if (shape.followed) {
            EXPECT_TRUE(rated.succeeded() && noted.succeeded());
            const std::optional<SidecarDocument> written = SidecarStore().read(made.clip);
            ASSERT_TRUE(written);
            EXPECT_EQ(written->rating, 4);
            EXPECT_EQ(written->notes, QStringLiteral("new notes"));
            EXPECT_EQ(run(locator.filePath(asset)), made.clip);
            continue;
        }
        EXPECT_EQ(folderContents(made.root), rootBefore);
        // Both edits must have failed for the same reason. The outcome holds the error as an
        // exception pointer, so it is thrown again to look at its type; an error of another type
        // escapes the handler and fails the test.
        for (const SidecarOutcome& outcome : {rated, noted}) {
            ASSERT_FALSE(outcome.succeeded());
            try {
                std::rethrow_exception(outcome.failure);
            } catch (const ClipPathError& error) {
                EXPECT_EQ(error.reason(), ClipPathError::Reason::symbolicLink);
                EXPECT_EQ(error.relativePath(), QStringLiteral("Day1/a.mov"));
            }
        }
        // Asking for the path alone is refused in the same way as writing. The ADD_FAILURE is
        // reached only if the call returns instead of throwing.
        try {
            run(locator.filePath(asset));
            ADD_FAILURE() << "a path through a link was given out";
        } catch (const ClipPathError& error) {
            EXPECT_EQ(error.description(),
                      QStringLiteral("The clip\u2019s path now passes through a symbolic link; Vellumtrove doesn\u2019t follow links in a library."));
        }
    }
}

// A clip whose work all came off keeps a sidecar that holds none, so that the
// removal travels with the footage (another computer or a new catalogue would
// otherwise take the old file's work back).
TEST_F(ClipEdits, RatingIsBoundedAndClearingEverythingLeavesAFileWithoutWork)
{
    // Ratings are held to 1 through 5: 0 and -3 become 1, 7 becomes 5, and 3 stays. A zero given
    // to setRating() is therefore stored as one star; only an absent value clears the rating.
    const std::pair<std::optional<qint64>, std::optional<qint64>> cases[] = {{0, 1}, {-3, 1}, {7, 5}, {3, 3}};
    for (const auto& [given, stored] : cases) {
        run(repository.setRating(given, {clip.id}));
        EXPECT_EQ(review(clip.id)->rating, stored);
        EXPECT_EQ(sidecar()->rating, stored);
    }
    run(repository.setRating(std::nullopt, {clip.id}));
    // With the rating gone and no notes set, the review row itself is removed, while the sidecar
    // stays on disk without content.
    EXPECT_FALSE(review(clip.id));
    ASSERT_TRUE(sidecar());
    EXPECT_FALSE(sidecar()->hasContent());
    EXPECT_EQ(hiddenFiles(), QStringList{QStringLiteral(".a.mov.vellumtrove")}); // no temporary file left
}

TEST_F(ClipEdits, OneTimePerOperationOnEveryClipAndReview)
{
    Asset second = addClip(library.id, QStringLiteral("Day1/b.mov"));
    Asset gone = addClip(library.id, QStringLiteral("Day1/c.mov"));
    database.pool->writeSync([&](db::Connection& db) {
        // Marks the third clip as deleted in the catalogue. The edit below must still reach it, in
        // its rows and in its sidecar.
        db::updateColumns<Asset>(db, {{QStringLiteral("deleted_at"), db::encodeValue(at(5))}}, QStringLiteral("id = ?"), db::args(gone.id));
    });
    // A clip named twice is edited twice and written once.
    run(repository.setRating(2, {clip.id, second.id, gone.id, clip.id}));
    // One operation uses one time for all its clips and their reviews. The stamp is read from the
    // first clip, and the other rows must match it exactly.
    const QDateTime stamp = reload(clip.id).updatedAt;
    EXPECT_GT(stamp, at(0));
    for (const Asset& asset : {clip, second, gone}) {
        EXPECT_EQ(reload(asset.id).updatedAt, stamp);
        EXPECT_EQ(review(asset.id)->updatedAt, stamp);
        EXPECT_EQ(sidecar(asset)->rating, 2);
    }
    // Naming the clip twice must not leave a second request waiting in the queue after the edit
    // has returned.
    EXPECT_EQ(writer->queue->pendingCount(clip.id), 0);

    // An empty list does nothing at all.
    run(repository.setRating(5, {}));
    run(repository.updateCapture(QStringLiteral("S-Log3"), {}));
    // An unchanged stamp shows more than an unchanged rating would: the empty lists did not even
    // touch the clip rows.
    EXPECT_EQ(reload(clip.id).updatedAt, stamp);
    EXPECT_EQ(review(clip.id)->rating, 2);
}

TEST_F(ClipEdits, NotesAreTrimmedAndBlankNotesClear)
{
    // Spaces, tabs and line breaks are cut from both ends, and the catalogue and the file receive
    // the same trimmed text.
    run(repository.setNotes(QStringLiteral("  \tword \n"), clip.id));
    EXPECT_EQ(review(clip.id)->notes, QStringLiteral("word"));
    EXPECT_EQ(sidecar()->notes, QStringLiteral("word"));
    // A slash is escaped in the file and reads back unchanged.
    run(repository.setNotes(QStringLiteral("shot 14/08"), clip.id));
    // Looks at the raw bytes, since decoding would hide the escape. In the file the value reads
    // "shot 14\/08", with a space on both sides of the colon.
    EXPECT_TRUE(sidecarBytes().contains("\"notes\" : \"shot 14\\/08\""));
    EXPECT_EQ(sidecar()->notes, QStringLiteral("shot 14/08"));

    // U+3000 is the ideographic space, so blank covers more than the ASCII characters. What
    // remains after trimming is empty, which counts as no notes; as no rating is set either, the
    // review row goes.
    run(repository.setNotes(QStringLiteral(" \n\u3000 "), clip.id));
    EXPECT_FALSE(review(clip.id));
    ASSERT_TRUE(sidecar());
    EXPECT_FALSE(sidecar()->notes);

    // Clearing notes keeps a review that still has a rating.
    run(repository.setRating(3, {clip.id}));
    run(repository.setNotes(QStringLiteral("n"), clip.id));
    run(repository.setNotes(std::nullopt, clip.id));
    // The row must outlive its notes as long as the rating is there. Removing it here would lose
    // the three stars.
    EXPECT_EQ(review(clip.id)->rating, 3);
    EXPECT_FALSE(review(clip.id)->notes);
    EXPECT_FALSE(sidecar()->notes);
}

TEST_F(ClipEdits, MissingSidecarIsRebuiltFromTheCatalogue)
{
    // The tags are created out of alphabetical order, and one is marked as deleted further down
    // while its link to the clip stays.
    const Tag sunset = addTag(QStringLiteral("sunset")), beach = addTag(QStringLiteral("beach")), merged = addTag(QStringLiteral("old"));
    link(clip, sunset);
    link(clip, beach);
    link(clip, merged);
    database.pool->writeSync([&](db::Connection& db) {
        db::updateColumns<Tag>(db, {{QStringLiteral("deleted_at"), db::encodeValue(at(1))}}, QStringLiteral("id = ?"), db::args(merged.id));
        // Review, capture and tags are stored without the repository, so up to the first writer
        // call the clip has work in the catalogue and no sidecar at all.
        db::insert(db, AssetReview{clip.id, 5, QStringLiteral("keep me"), at(0)});
        AssetCapture capture;
        capture.assetID = clip.id;
        capture.colorProfile = QStringLiteral("HLG");
        // The source decides whether the profile enters a sidecar that is built anew. A manual one
        // does; DetectedProfileIsNotCopiedIntoAFreshSidecar covers the other case.
        capture.colorProfileSource = ColorProfileSource::manual;
        db::insert(db, capture);
    });
    // The later marker goes in first, so the order in the file has to come from the positions, 1.5
    // before 9, and not from the order of insertion.
    addMarker(clip.id, 9, QStringLiteral("late"));
    addMarker(clip.id, 1.5, std::nullopt, QStringLiteral("cut"));

    // A tag edit, as the tag repository makes it: the link, then the sidecar.
    link(clip, addTag(QStringLiteral("surf")));
    run(writer->write(clip, locator));
    auto document = sidecar();
    ASSERT_TRUE(document);
    // Created as sunset, beach, old, surf, the tags come out sorted by name, and the deleted one
    // is left out although its link still exists.
    EXPECT_EQ(document->tags, (QStringList{QStringLiteral("beach"), QStringLiteral("sunset"), QStringLiteral("surf")}));
    EXPECT_EQ(document->rating, 5);
    EXPECT_EQ(document->notes, QStringLiteral("keep me"));
    EXPECT_EQ(document->markers, (QList<SidecarDocument::Marker>{{1.5, QStringLiteral("cut"), std::nullopt}, {9, std::nullopt, QStringLiteral("late")}}));
    ASSERT_TRUE(document->colorProfile);
    EXPECT_EQ(document->colorProfile->value, QStringLiteral("HLG"));

    // A rating edit on a clip whose sidecar went missing.
    QFile::remove(sidecarPath());
    run(repository.setRating(2, {clip.id}));
    // Only the rating was edited, yet tags, notes, markers and profile return as well. The file is
    // built from the clip's whole catalogue state and not from the one changed value.
    document = sidecar();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->tags, (QStringList{QStringLiteral("beach"), QStringLiteral("sunset"), QStringLiteral("surf")}));
    EXPECT_EQ(document->rating, 2);
    EXPECT_EQ(document->notes, QStringLiteral("keep me"));
    EXPECT_EQ(document->markers.size(), 2);
    EXPECT_TRUE(document->colorProfile);
}

TEST_F(ClipEdits, DetectedProfileIsNotCopiedIntoAFreshSidecar)
{
    // The profile is marked as detected. It stays in the catalogue, but the sidecar created by the
    // rating edit must not carry it.
    database.pool->writeSync([&](db::Connection& db) {
        AssetCapture capture;
        capture.assetID = clip.id;
        capture.colorProfile = QStringLiteral("S-Log3");
        capture.colorProfileSource = ColorProfileSource::detected;
        capture.colorProfileConfidence = 0.9;
        db::insert(db, capture);
    });
    run(repository.setRating(1, {clip.id}));
    EXPECT_FALSE(sidecar()->colorProfile);
}

TEST_F(ClipEdits, UnreadableSidecarIsLoggedAndReplaced)
{
    // The rating exists only in the catalogue. Since the file put down next cannot be parsed, a
    // rating found in the new file must have come from there.
    database.pool->writeSync([&](db::Connection& db) { db::insert(db, AssetReview{clip.id, 4, std::nullopt, at(0)}); });
    putSidecar("{ this is not json");
    // The capture has to exist before the edit, as the log line is written while the edit runs.
    log::LogCapture capture;
    run(repository.setNotes(QStringLiteral("new"), clip.id));
    const QStringList lines = capture.messages(QStringLiteral("sidecar"));
    // Exactly one line is expected, and it names the sidecar by its file name without the folder.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Unreadable sidecar at .a.mov.vellumtrove: "))) << lines[0].toStdString();
    const auto document = sidecar();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->notes, QStringLiteral("new"));
    EXPECT_EQ(document->rating, 4);
}

TEST_F(ClipEdits, NewerFormatStaysByteIdenticalThroughEveryEdit)
{
    // Version 2 is above the 1 that this program writes. The text has spacing of its own and a key
    // unknown here, so decoding and encoding it again would not give these bytes back.
    const QByteArray newer = "{\"schemaVersion\": 2, \"updatedAt\": \"2026-08-14T16:05:09Z\", \"fingerprint\": \"X\",\n"
                             " \"rating\": 1, \"layers\": {\"future\": true}}\n";
    putSidecar(newer);
    addMarker(clip.id, 2);
    // The edits do not throw even though the file may not be replaced. Their outcomes are ignored
    // here, because the direct writer call at the end checks the error.
    run(repository.setRating(5, {clip.id}));
    run(repository.setNotes(QStringLiteral("n"), clip.id));
    run(repository.updateCapture(QStringLiteral("S-Log3"), {clip.id}));
    run(repository.markersDidChange(clip.id));
    // Edits that clear every known part must not remove it either.
    database.pool->writeSync([&](db::Connection& db) { db::deleteWhere<AssetMarker>(db, QStringLiteral("asset_id = ?"), db::args(clip.id)); });
    run(repository.markersDidChange(clip.id));
    run(repository.setNotes(std::nullopt, clip.id));
    run(repository.setRating(std::nullopt, {clip.id}));
    run(repository.updateCapture(std::nullopt, {clip.id}));
    // Compares bytes and not documents, so that a mere reformatting would be noticed too. The
    // count of hidden files then rules out a temporary file left beside it.
    EXPECT_EQ(sidecarBytes(), newer);
    EXPECT_EQ(hiddenFiles().size(), 1);
    // The catalogue edits stand.
    EXPECT_FALSE(review(clip.id));
    // Clearing the profile empties columns of the capture row but keeps the row, unlike the review
    // row, which is removed once it holds nothing.
    EXPECT_TRUE(capture(clip.id));

    // The writer reports the newer format as a WriteError of its own kind, with the format number
    // in the text. FAIL leaves the test if the call returns.
    try {
        run(writer->write(clip, locator));
        FAIL() << "expected schemaTooNew";
    } catch (const SidecarStore::WriteError& error) {
        EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::schemaTooNew);
        EXPECT_EQ(error.description(), QStringLiteral("This clip's metadata was written by a newer version of Vellumtrove (format 2). "
                                                      "Update the app to edit it."));
    }
}

TEST_F(ClipEdits, ReadOnlyFolderKeepsTheCatalogueEditAndLeavesNoTemporaryFile)
{
    ReadOnlyFolder readOnly(root + QStringLiteral("/Day1"));
    // Without real write protection the edits below would simply succeed, so the test stops here
    // if the folder could not be made read-only.
    ASSERT_TRUE(readOnly.active());
    run(repository.setRating(3, {clip.id}));
    EXPECT_EQ(review(clip.id)->rating, 3);
    // The sidecar is absent as well, so the list must be empty. A failed write must clean up after
    // itself or fail before it creates anything.
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(QLatin1Char(' ')).toStdString();

    try {
        run(writer->write(clip, locator));
        FAIL() << "expected notWritable";
    } catch (const SidecarStore::WriteError& error) {
        EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::notWritable);
        EXPECT_EQ(error.description(), QStringLiteral("Vellumtrove can't write next to a.mov. The location may be read-only."));
    }
    EXPECT_TRUE(hiddenFiles().isEmpty());
}

TEST_F(ClipEdits, QuickSuccessiveEditsEndWithTheCatalogueState)
{
    // Repeats the race ten times, with texts that name the round and step, so notes left over from
    // an earlier round would not pass as current.
    for (int round = 0; round < 10; ++round) {
        // Started together, as quick clicks are: none is awaited before the next starts.
        std::vector<QCoro::Task<SidecarOutcome>> edits;
        // Steps 1 and 4 set notes and the other four set ratings. In round 0 the ratings are 1, 3,
        // 4 and 1, so two different edits of the same clip compete for one file.
        for (int step = 0; step < 6; ++step) {
            if (step % 3 == 1)
                edits.push_back(repository.setNotes(QStringLiteral("round %1 step %2").arg(round).arg(step), clip.id));
            else
                edits.push_back(repository.setRating((round + step) % 5 + 1, {clip.id}));
        }
        for (auto& edit : edits)
            run(std::move(edit));
        const auto stored = review(clip.id);
        const auto document = sidecar();
        ASSERT_TRUE(document);
        // Compares the file with the stored row and not with a fixed last value. The rule is that
        // both agree once all edits have finished.
        ASSERT_EQ(document->rating, stored->rating) << round;
        ASSERT_EQ(document->notes, stored->notes) << round;
    }
}

TEST_F(ClipEdits, EditsLetGoOfWithTheirRepositoryStillWriteTheSidecar)
{
    addMarker(clip.id, 2.5, QStringLiteral("cut"));
    // The queue is the container's and stays.
    const auto queue = std::make_shared<SidecarQueue>();
    {
        // A window starts its edits and goes, with its repository and every task.
        auto droppedWriter = std::make_shared<SidecarWriter>();
        // The writer is given the outer queue before it is moved into the repository, so the queue
        // outlives both of them. After the move this block keeps no reference of its own to the
        // writer.
        droppedWriter->queue = queue;
        const LibraryRepository dropped(database, std::move(droppedWriter));
        std::vector<QCoro::Task<SidecarOutcome>> edits;
        edits.push_back(dropped.setRating(4, {clip.id}));
        edits.push_back(dropped.setNotes(QStringLiteral("keep"), clip.id));
        edits.push_back(dropped.updateCapture(QStringLiteral("S-Log3"), {clip.id}));
        edits.push_back(dropped.markersDidChange(clip.id));
        // Each edit is counted as running as soon as it is started, without being awaited. This is
        // what lets the program wait for edits whose tasks have been thrown away.
        EXPECT_EQ(FollowUpWork::runningCount(), 4);
    }
    EXPECT_FALSE(QFile::exists(sidecarPath())) << "nothing has run yet";

    // Runs the dropped edits to their end, for ten seconds at most. They must therefore keep alive
    // whatever they need, since the repository and the task objects no longer exist.
    ASSERT_TRUE(FollowUpWork::waitForAll(QDeadlineTimer(10000)));
    EXPECT_EQ(FollowUpWork::runningCount(), 0);
    // The counter and the queue must both be back at zero; an entry left in either would keep
    // later waits or writes from seeing the clip as finished.
    EXPECT_EQ(queue->pendingCount(clip.id), 0);
    const auto document = sidecar();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->rating, 4);
    EXPECT_EQ(document->notes, QStringLiteral("keep"));
    EXPECT_EQ(document->colorProfile, (SidecarDocument::ColorProfileEntry{QStringLiteral("S-Log3"), QStringLiteral("manual"), std::nullopt}));
    EXPECT_EQ(document->markers, (QList<SidecarDocument::Marker>{{2.5, std::nullopt, QStringLiteral("cut")}}));

    // An edit refused before its write holds nothing afterwards.
    EXPECT_ANY_THROW(run(repository.setNotes(QString(ClipWorkLimits::notesLength + 1, QLatin1Char('n')), clip.id)));
    // Notes one character over the limit are refused, and the refused edit must give its place in
    // the count back.
    EXPECT_EQ(FollowUpWork::runningCount(), 0);
}

TEST_F(ClipEdits, HandSetProfile)
{
    // The clip has no capture row yet, so setting a profile also creates the row. The profile is
    // marked as manual and the other facts stay empty.
    run(repository.updateCapture(QStringLiteral("S-Log3"), {clip.id}));
    auto row = capture(clip.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->colorProfile, QStringLiteral("S-Log3"));
    EXPECT_EQ(row->colorProfileSource, ColorProfileSource::manual);
    EXPECT_FALSE(row->colorProfileConfidence || row->cameraMake || row->capturedAt);
    EXPECT_EQ(sidecar()->colorProfile, (SidecarDocument::ColorProfileEntry{QStringLiteral("S-Log3"), QStringLiteral("manual"), std::nullopt}));

    // Clearing keeps the row and its other facts, and the file goes with its last content.
    database.pool->writeSync([&](db::Connection& db) {
        // Plants a camera make and a confidence to see how far clearing reaches: profile, source
        // and confidence go together, while the camera make stays.
        db::updateColumns<AssetCapture>(db, {{QStringLiteral("camera_make"), db::encodeValue(QStringLiteral("Sony"))}, {QStringLiteral("color_profile_confidence"), db::encodeValue(0.5)}},
                                        QStringLiteral("asset_id = ?"), db::args(clip.id));
    });
    run(repository.updateCapture(std::nullopt, {clip.id}));
    row = capture(clip.id);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->colorProfile || row->colorProfileSource || row->colorProfileConfidence);
    EXPECT_EQ(row->cameraMake, QStringLiteral("Sony"));
    // The sidecar is still on disk after its last content was cleared; only the profile in it is
    // gone.
    ASSERT_TRUE(sidecar());
    EXPECT_FALSE(sidecar()->colorProfile);
}

TEST_F(ClipEdits, MarkersFollowTheCatalogueInPositionOrder)
{
    // The marker at 12.5 is added before the one at 3, so both the catalogue read and the file
    // must sort by position to pass.
    addMarker(clip.id, 12.5, QStringLiteral("jump"));
    addMarker(clip.id, 3, std::nullopt, QStringLiteral("cut"));
    run(repository.markersDidChange(clip.id));
    const auto markers = database.pool->readSync([&](db::Connection& db) { return LibraryRepository::markers(db, clip.id); });
    ASSERT_EQ(markers.size(), 2);
    EXPECT_EQ(markers[0].positionSeconds, 3);
    EXPECT_EQ(sidecar()->markers, (QList<SidecarDocument::Marker>{{3, QStringLiteral("cut"), std::nullopt}, {12.5, std::nullopt, QStringLiteral("jump")}}));

    // Deleting the last marker, then following up, leaves a file without markers; unknown ids are no error.
    database.pool->writeSync([&](db::Connection& db) {
        // Walks a list read earlier, so deleting rows does not disturb the loop.
        for (const AssetMarker& marker : markers)
            LibraryRepository::deleteMarker(db, marker.id);
        LibraryRepository::deleteMarker(db, QUuid::createUuid());
    });
    run(repository.markersDidChange(clip.id));
    ASSERT_TRUE(sidecar());
    // Following up after the last marker is gone rewrites the file without content instead of
    // removing it.
    EXPECT_FALSE(sidecar()->hasContent());
    // An id that belongs to no clip is accepted without an error, so a follow-up for a clip that
    // has just been removed does no harm.
    run(repository.markersDidChange(QUuid::createUuid()));

    // A taken id fails with the database's error.
    const AssetMarker marker{QUuid::createUuid(), clip.id, 1, std::nullopt, std::nullopt, at(0)};
    database.pool->writeSync([&](db::Connection& db) { LibraryRepository::insertMarker(db, marker); });
    // The same marker id goes in a second time, and the error must come out of writeSync() instead
    // of being swallowed.
    EXPECT_ANY_THROW(database.pool->writeSync([&](db::Connection& db) { LibraryRepository::insertMarker(db, marker); }));
}

// A marker added or removed is one edit of its clip: its stamps move on once. Stamps that
// lie ahead of the clock (another program's edit) show each move: one millisecond on.
TEST_F(ClipEdits, AMarkerEditStampsItsClipOnce)
{
    // Puts both stamps an hour ahead of the clock. A new stamp must be later than the stored one,
    // and the clock cannot supply that, so each edit moves the stamp by one millisecond and the
    // moves can be counted.
    const QDateTime ahead = QDateTime::currentDateTimeUtc().addSecs(3600);
    database.pool->writeSync([&](db::Connection& db) {
        db::updateColumns<Asset>(db, {{QStringLiteral("updated_at"), db::encodeValue(ahead)}, {QStringLiteral("worked_at"), db::encodeValue(ahead)}},
                                 QStringLiteral("id = ?"), db::args(clip.id));
    });
    // An absent workedAt becomes an invalid time, which equals none of the expected stamps, so a
    // cleared column fails the comparison instead of being read through an empty optional.
    const auto stamps = [&] {
        const Asset row = reload(clip.id);
        return std::pair(row.updatedAt, row.workedAt.value_or(QDateTime()));
    };

    // As the preview adds one: the marker's write, then the follow-up that writes the sidecar.
    const AssetMarker marker{QUuid::createUuid(), clip.id, 4, std::nullopt, std::nullopt, at(0)};
    // This is the repository's task, which also stamps the clip, and not the static insertMarker()
    // that addMarker() uses on an open connection.
    run(repository.insertMarker(marker));
    run(repository.markersDidChange(clip.id));
    // Two calls, one move: had markersDidChange() stamped the clip as well, both times would be
    // two milliseconds on.
    EXPECT_EQ(stamps(), std::pair(ahead.addMSecs(1), ahead.addMSecs(1)));
    EXPECT_EQ(sidecar()->markers.size(), 1);

    // Removing needs no follow-up call. The task itself moves the stamps to two milliseconds and
    // brings the sidecar up to date.
    run(repository.removeMarker(marker.id, clip.id));
    EXPECT_EQ(stamps(), std::pair(ahead.addMSecs(2), ahead.addMSecs(2)));
    ASSERT_TRUE(sidecar()); // kept, holding no work, so the removal travels
    EXPECT_TRUE(sidecar()->markers.isEmpty());
}

TEST_F(ClipEdits, MarkersOfManyClipsMatchEachClipsOwnRead)
{
    // More clips than one statement binds, with marked clips in the first and the last chunk.
    QList<QUuid> ids{clip.id};
    // Together with the fixture's clip this gives 521 ids.
    for (int i = 0; i < 520; ++i)
        ids.append(addClip(library.id, QStringLiteral("Day1/%1.mov").arg(i)).id);
    // The ids are copied out before the list is shortened below, because removeAt() shifts the
    // positions behind it.
    const QUuid last = ids.last();
    const QUuid unmarked = ids.at(1);
    addMarker(clip.id, 12.5, QStringLiteral("jump"));
    addMarker(clip.id, 3, std::nullopt, QStringLiteral("cut"));
    // Two markers at the same position make the order ambiguous by position alone. The grouped
    // read must settle the tie as the single read does.
    addMarker(clip.id, 3, QStringLiteral("same place"));
    addMarker(last, 7);
    addMarker(ids.at(2), 1); // a clip that is not asked for

    // Clip 2 has a marker but is no longer asked for, so a read that ignored the list would return
    // three clips instead of two.
    ids.removeAt(2);
    const auto byClip = database.pool->readSync([&](db::Connection& db) { return LibraryRepository::markersByAsset(db, ids); });
    EXPECT_EQ(byClip.size(), 2);
    // A clip without markers has no entry at all, so callers have to treat an absent key as an
    // empty list.
    EXPECT_FALSE(byClip.contains(unmarked));
    for (const QUuid& id : {clip.id, last}) {
        const auto own = database.pool->readSync([&](db::Connection& db) { return LibraryRepository::markers(db, id); });
        // Compares the full lists, order included, for a clip from the first chunk and one from
        // the last.
        EXPECT_EQ(byClip.value(id), own);
    }
    ASSERT_EQ(byClip.value(clip.id).size(), 3);
    EXPECT_EQ(byClip.value(clip.id).last().label, QStringLiteral("jump"));
}

TEST_F(ClipEdits, FirstWriteErrorReachesTheCallerAndNothingElseRuns)
{
    // The good id stands first, so its change is already under way when the unknown one fails. One
    // transaction covers the whole list, and neither the review nor a sidecar may remain.
    const QUuid unknown = QUuid::createUuid();
    EXPECT_ANY_THROW(run(repository.setRating(3, {clip.id, unknown})));
    EXPECT_FALSE(review(clip.id)); // rolled back as a whole
    EXPECT_FALSE(QFile::exists(sidecarPath()));
    EXPECT_ANY_THROW(run(repository.updateCapture(QStringLiteral("S-Log3"), {unknown})));
    // Clearing a rating nobody has is nothing at all.
    run(repository.setRating(std::nullopt, {unknown}));
}

TEST_F(ClipEdits, ReindexAndSidecarFailuresAreDropped)
{
    // The full-text table gone: the re-index write fails, the edit and the sidecar do not.
    database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("DROP TABLE asset_search")); });
    // The edit returns normally although its re-index fails. The search index is follow-up work
    // and must not hold back the catalogue or the file.
    run(repository.setRating(4, {clip.id}));
    EXPECT_EQ(review(clip.id)->rating, 4);
    EXPECT_EQ(sidecar()->rating, 4);

    // A library whose bookmark no longer resolves: the writer fails, the repository goes on.
    const Library lost = addLibrary(QStringLiteral("Lost"));
    const Asset far = addClip(lost.id, QStringLiteral("x.mov"));
    // The clip that cannot be reached comes first in the list. Its failure must not keep the
    // second clip's sidecar from being written.
    run(repository.setRating(2, {far.id, clip.id}));
    EXPECT_EQ(review(far.id)->rating, 2);
    EXPECT_EQ(sidecar()->rating, 2);
    // Called directly, the writer lets the access error through. It is the repository that turns
    // such an error into an outcome.
    EXPECT_THROW(run(writer->write(far, locator)), SecurityScopedAccess::AccessError);
}

TEST_F(ClipEdits, RepositoryWithoutWriterStillEditsTheCatalogue)
{
    // A null writer is allowed: each kind of edit then works on the catalogue alone and puts no
    // file beside the clip.
    const LibraryRepository plain(database, nullptr);
    run(plain.setRating(4, {clip.id}));
    run(plain.setNotes(QStringLiteral("n"), clip.id));
    run(plain.updateCapture(QStringLiteral("S-Log3"), {clip.id}));
    run(plain.markersDidChange(clip.id));
    EXPECT_EQ(review(clip.id)->rating, 4);
    EXPECT_EQ(capture(clip.id)->colorProfile, QStringLiteral("S-Log3"));
    EXPECT_FALSE(QFile::exists(sidecarPath()));
}

TEST_F(ClipEdits, UnlocatableClipIsSkippedWithALogLine)
{
    // Only this copy has a library id without a row; the catalogue still holds the clip unchanged.
    Asset orphan = clip;
    orphan.libraryID = QUuid::createUuid(); // no library row
    log::LogCapture capture;
    // Returns without throwing. A clip whose library has no row is skipped with a log line,
    // whereas a library that exists but cannot be opened raises an error.
    run(writer->write(orphan, locator));
    EXPECT_EQ(capture.messages(QStringLiteral("sidecar-writer")), QStringList{QStringLiteral("Skipped sidecar for a.mov: not reachable")});
    EXPECT_FALSE(QFile::exists(sidecarPath()));
}

TEST_F(ClipEdits, WriterKeepsProjectsAndUnknownKeysAndRefreshesIdentity)
{
    // The file holds one part of each kind: projects, which live on from the file, a rating the
    // catalogue does not have, an identity that is out of date, and a key this program does not
    // know.
    putSidecar(R"({"updatedAt":"2020-01-01T00:00:00Z","fingerprint":"old","filename":"old.mov","projects":["Film/Cut 2"],
                   "rating":2,"writtenBy":"0.0.1","unknown":{"kept":[1,2]}})");
    // Only the copy gets the new fingerprint, so finding it in the file shows that identity is
    // taken from the Asset passed in.
    Asset renamed = clip;
    renamed.fingerprint = QStringLiteral("newprint");
    // Written over only once a scan has told which content the clip is.
    const bool contentSettled = true;
    run(writer->write(renamed, locator, {}, contentSettled)); // the catalogue holds no rating
    const auto document = sidecar();
    ASSERT_TRUE(document); // projects alone keep the file
    // Projects are carried over from the old file, whereas the rating is dropped, because for
    // ratings the catalogue decides, even when it holds none.
    EXPECT_EQ(document->projects, QStringList{QStringLiteral("Film/Cut 2")});
    EXPECT_FALSE(document->rating);
    EXPECT_EQ(document->fingerprint, QStringLiteral("newprint"));
    EXPECT_EQ(document->filename, QStringLiteral("a.mov"));
    EXPECT_EQ(document->writtenBy, QStringLiteral(VT_VERSION));
    // otherMembers holds just the unknown key with its nested value; the keys the program knows
    // are not repeated there.
    EXPECT_EQ(document->otherMembers, (QJsonObject{{QStringLiteral("unknown"), QJsonObject{{QStringLiteral("kept"), QJsonArray{1, 2}}}}}));

    // Blank notes are content; empty notes are not. A file of another content's
    // fingerprint is written over with the catalogue's state once the content
    // is settled.
    putSidecar(R"({"updatedAt":"2020-01-01T00:00:00Z","fingerprint":"F","rating":2})");
    // Inserted directly, because setNotes() would trim three spaces down to nothing and the case
    // could not be reached that way.
    database.pool->writeSync([&](db::Connection& db) { db::insert(db, AssetReview{clip.id, std::nullopt, QStringLiteral("   "), at(0)}); });
    run(writer->write(clip, locator, {}, contentSettled));
    EXPECT_EQ(sidecar()->notes, QStringLiteral("   "));
    EXPECT_FALSE(sidecar()->rating);
    EXPECT_TRUE(sidecar()->hasContent());
    database.pool->writeSync([&](db::Connection& db) { db::deleteWhere<AssetReview>(db, QStringLiteral("asset_id = ?"), db::args(clip.id)); });
    // The write before this one has put the clip's own fingerprint into the file, so the content
    // argument can be left at its default.
    run(writer->write(clip, locator));
    ASSERT_TRUE(sidecar());
    EXPECT_FALSE(sidecar()->hasContent());
}

// A failed sidecar write reaches no caller, but it is never silent: the log
// names the clip and the reason.
TEST_F(ClipEdits, FailedSidecarWritesAreLoggedWithTheClipAndTheReason)
{
    // The clip's name has 248 characters and fits the 255 bytes that common file systems allow.
    // Its sidecar adds a leading dot and the ending .vellumtrove, 13 more, which makes 261 and
    // cannot be created.
    const Asset longName = addClip(library.id, QStringLiteral("Day1/") + QString(244, QLatin1Char('x')) + QStringLiteral(".mov"));
    touch(root + QLatin1Char('/') + longName.relativePath);
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    // The lambdas only describe the edits; each runs inside the loop, after the folder has been
    // made read-only.
    const Case cases[] = {
        {"rating", [&] { run(repository.setRating(3, {clip.id, longName.id})); }},
        {"notes", [&] { run(repository.setNotes(QStringLiteral("n"), clip.id)); run(repository.setNotes(QStringLiteral("n"), longName.id)); }},
        {"profile", [&] { run(repository.updateCapture(QStringLiteral("HLG"), {clip.id, longName.id})); }},
        {"markers",
         [&] {
             addMarker(clip.id, 1);
             addMarker(longName.id, 1);
             run(repository.markersDidChange(clip.id));
             run(repository.markersDidChange(longName.id));
         }},
    };
    // Set up after touch() has created the long-named file, which would be impossible in a
    // read-only folder.
    ReadOnlyFolder readOnly(root + QStringLiteral("/Day1"));
    ASSERT_TRUE(readOnly.active());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the lines of earlier edits out of the count of two.
        log::LogCapture capture;
        c.edit();
        QStringList lines = capture.messages(QStringLiteral("sidecar-writer"));
        lines.sort(); // the clips of one edit come in no set order
        ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Rewriting the sidecar of a.mov failed: Vellumtrove can't write next to a.mov. "
                                           "The location may be read-only."));
        // Both clips lie in the same read-only folder, but for this one the length of the name is
        // reported, as it would stop the write even in a writable folder.
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Rewriting the sidecar of xxxx")));
        EXPECT_TRUE(lines[1].contains(QStringLiteral(".mov failed: The name of xxxx")));
        EXPECT_TRUE(lines[1].contains(QStringLiteral("is too long for Vellumtrove to save its metadata beside it")));
    }
}

// A sidecar write that fails is handed to the caller and remembered; written
// again once the folder can be written, the file holds the clip's whole
// state as the catalogue has it, edits made meanwhile included. The clip is
// behind in the catalogue itself, so a restart, or another program, finds it.
TEST_F(ClipEdits, AFailedSidecarIsWrittenAgainWithTheClipsWholeStateOnceTheFolderIsBack)
{
    // Asks the catalogue and not the writer's backlog object, and so stands for a program that
    // starts with empty memory.
    const auto behind = [&] {
        return database.pool->readSync([&](db::Connection& db) { return SidecarBacklog::behindIn(db, {library.id}); });
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> breakIt; // mended when the result goes
        QString refused;
    };
    const QList<Case> cases{
        {"folder read-only",
         [&] {
             auto readOnly = std::make_shared<ReadOnlyFolder>(root + QStringLiteral("/Day1"));
             EXPECT_TRUE(readOnly->active());
             // Converting to shared_ptr<void> keeps the original deleter, so the ReadOnlyFolder is
             // still destroyed properly and the folder becomes writable again.
             return std::shared_ptr<void>(readOnly);
         },
         QStringLiteral("Vellumtrove can't write next to a.mov. The location may be read-only.")},
        {"library folder moved away",
         [&] {
             EXPECT_TRUE(QDir().rename(root, root + QStringLiteral(" gone")));
             // A shared_ptr built from nullptr with a deleter still runs that deleter when the
             // last reference goes, so the folder is moved back at the end of the scope although
             // no object is held.
             return std::shared_ptr<void>(nullptr, [this](void*) { QDir().rename(root + QStringLiteral(" gone"), root); });
         },
         QStringLiteral("Vellumtrove can't write next to a.mov. The drive or folder holding its library isn't connected.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // File, review and markers are cleared and the backlog is replaced, so the second case
        // does not start with results of the first.
        QFile::remove(sidecarPath());
        database.pool->writeSync([&](db::Connection& db) {
            db.execute(QStringLiteral("DELETE FROM asset_review WHERE asset_id = ?"), db::args(clip.id));
            db.execute(QStringLiteral("DELETE FROM asset_marker WHERE asset_id = ?"), db::args(clip.id));
        });
        writer->backlog = std::make_shared<SidecarBacklog>();
        addMarker(clip.id, 1.5, QStringLiteral("wave"));
        {
            // The fault lasts as long as this variable. The inner block ends it before the retry.
            const std::shared_ptr<void> broken = c.breakIt();
            const SidecarOutcome rated = run(repository.setRating(3, {clip.id}));
            ASSERT_FALSE(rated.succeeded());
            try {
                std::rethrow_exception(rated.failure);
            } catch (const SidecarStore::WriteError& error) {
                EXPECT_EQ(error.description(), c.refused);
            }
            EXPECT_FALSE(run(repository.setNotes(QStringLiteral("shot at dusk"), clip.id)).succeeded());
            EXPECT_FALSE(run(repository.markersDidChange(clip.id)).succeeded());
            // The catalogue's writes stand.
            EXPECT_EQ(review(clip.id)->rating, 3);
            // Three failed edits leave one entry, which maps the clip to its library. Only the
            // clip is remembered and not the single changes, because the retry writes its whole
            // state.
            EXPECT_EQ(writer->backlog->pending(), (QHash<QUuid, QUuid>{{clip.id, library.id}}));
            // A restart, or another program, finds the clip behind.
            EXPECT_EQ(behind(), QList<QUuid>{clip.id});
        }
        // The folder is usable again by now, but mending it does not trigger a write; the file
        // appears only once writeAgain() is called.
        EXPECT_FALSE(QFile::exists(sidecarPath()));

        // The inner task picks the clips to retry, and the outer one writes them and returns how
        // many succeeded. One write brings the rating, the notes and the marker into the file.
        EXPECT_EQ(run(writer->writeAgain(locator, run(writer->backlog->toWriteAgain(database, {library.id})))), 1);
        const auto document = sidecar();
        ASSERT_TRUE(document);
        EXPECT_EQ(document->rating, 3);
        EXPECT_EQ(document->notes, QStringLiteral("shot at dusk"));
        EXPECT_EQ(document->markers, (QList<SidecarDocument::Marker>{{1.5, std::nullopt, QStringLiteral("wave")}}));
        EXPECT_EQ(document->fingerprint, clip.fingerprint);
        // A success must clear the clip in both places, in memory and in the catalogue, or it
        // would be written again each time.
        EXPECT_TRUE(writer->backlog->isEmpty());
        EXPECT_TRUE(behind().isEmpty());
    }

    // A clip that is gone leaves without a write; one that cannot be written
    // yet stays.
    SidecarBacklog& backlog = *writer->backlog;
    // An id without a clip stands for one that was removed after its sidecar had failed.
    const QUuid removed = QUuid::createUuid();
    backlog.remember(removed, library.id);
    backlog.remember(clip.id, library.id);
    {
        ReadOnlyFolder readOnly(root + QStringLiteral("/Day1"));
        // Neither entry counts as written: the unknown clip is dropped from the backlog, and the
        // real one fails again and is kept.
        EXPECT_EQ(run(writer->writeAgain(locator, {removed, clip.id})), 0);
    }
    EXPECT_EQ(backlog.pending(), (QHash<QUuid, QUuid>{{clip.id, library.id}}));
}

// Each edit that would take a clip beyond what its sidecar can carry is
// refused with a clear error, and nothing of it is stored.
TEST_F(ClipEdits, EditsBeyondTheClipLimitsAreRefusedClearly)
{
    struct Case {
        const char* name;
        std::function<void()> edit;
        QString says;
    };
    // Each text is exactly one character over its limit. The two marker cases go through the
    // static insertMarker(), so the limit also holds for code that writes on an open connection.
    const Case cases[] = {
        {"notes", [&] { run(repository.setNotes(QString(ClipWorkLimits::notesLength + 1, QLatin1Char('n')), clip.id)); },
         QStringLiteral("Notes can have at most")},
        {"profile", [&] { run(repository.updateCapture(QString(ClipWorkLimits::colorProfileLength + 1, QLatin1Char('p')), {clip.id})); },
         QStringLiteral("A colour profile name can have at most")},
        {"marker label", [&] { addMarker(clip.id, 1, QString(ClipWorkLimits::markerLabelLength + 1, QLatin1Char('l'))); },
         QStringLiteral("A marker label can have at most")},
        {"marker kind", [&] { addMarker(clip.id, 1, std::nullopt, QString(ClipWorkLimits::markerKindLength + 1, QLatin1Char('k'))); },
         QStringLiteral("A marker kind can have at most")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.edit();
            ADD_FAILURE() << "no error";
        } catch (const ClipWorkLimitError& error) {
            // Checks only the start of the message, so the number in it may follow the limit
            // constant without a change here.
            EXPECT_TRUE(error.description().startsWith(c.says)) << error.what();
        }
    }
    // The refusal has to come before anything is stored. Not even an empty review or capture row
    // may appear.
    EXPECT_FALSE(review(clip.id));
    EXPECT_FALSE(capture(clip.id));
    EXPECT_FALSE(QFile::exists(sidecarPath()));

    // The notes at the limit are taken; one marker past the limit is not.
    run(repository.setNotes(QString(ClipWorkLimits::notesLength, QLatin1Char('n')), clip.id));
    // The limit itself is still allowed, and the text is stored at full length instead of being
    // cut.
    EXPECT_EQ(review(clip.id)->notes->size(), ClipWorkLimits::notesLength);
    database.pool->writeSync([&](db::Connection& db) {
        // Fills the clip up to the limit in one transaction, at positions 0, 1, 2 and so on. The
        // next marker has a free position, so only the count can be what refuses it.
        for (qsizetype i = 0; i < ClipWorkLimits::markersPerClip; ++i)
            LibraryRepository::insertMarker(db, AssetMarker{QUuid::createUuid(), clip.id, double(i), std::nullopt, std::nullopt, at(0)});
    });
    EXPECT_THROW(addMarker(clip.id, 0.5), ClipWorkLimitError);
}

TEST_F(ClipEdits, VtdevCommandsRunTheRepositoryEdits)
{
    const QString id = uuidText(clip.id);
    // Each command reports through its exit code and its output, and its effect is then read back
    // from the fixture's own database and folder.
    auto result = runVtdev({QStringLiteral("rate"), id, QStringLiteral("4")});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_EQ(review(clip.id)->rating, 4);
    EXPECT_EQ(sidecar()->rating, 4);

    result = runVtdev({QStringLiteral("notes"), id, QStringLiteral("  on 14/08  ")});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_EQ(sidecar()->notes, QStringLiteral("on 14/08"));

    result = runVtdev({QStringLiteral("marker"), id, QStringLiteral("2.5"), QStringLiteral("jump")});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    // The command prints the new marker's id and nothing else apart from surrounding white space,
    // so a script can use the output directly.
    EXPECT_TRUE(uuidFromText(QString::fromUtf8(result.out.trimmed())));
    // The word after the position is stored as the label, not as the kind.
    EXPECT_EQ(sidecar()->markers, (QList<SidecarDocument::Marker>{{2.5, std::nullopt, QStringLiteral("jump")}}));

    result = runVtdev({QStringLiteral("profile"), id, QStringLiteral("S-Log3")});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_EQ(sidecar()->colorProfile->value, QStringLiteral("S-Log3"));
    result = runVtdev({QStringLiteral("profile"), id, QStringLiteral("--clear")});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_FALSE(sidecar()->colorProfile);

    result = runVtdev({QStringLiteral("rate"), id, QStringLiteral("0")});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_FALSE(review(clip.id)->rating);

    result = runVtdev({QStringLiteral("rate"), uuidText(QUuid::createUuid()), QStringLiteral("3")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("No clip with the id")) << result.err.constData();
    // The word nan can be read as a floating-point number, but it is no position, so the command
    // has to refuse it.
    result = runVtdev({QStringLiteral("marker"), id, QStringLiteral("nan")});
    EXPECT_EQ(result.exitCode, 1);
}

// An edit whose sidecar the drive refuses stands in the catalogue, and vtdev
// says that its sidecar was not written, and why, and ends with a failing
// status: a script never takes it for done.
TEST_F(ClipEdits, VtdevFailsAnEditWhoseSidecarWasNotWritten)
{
    const QString id = uuidText(clip.id);
    // Counts the rows of a statement that takes the clip id as its single parameter.
    const auto count = [&](const char* sql) {
        return database.pool->readSync([&](db::Connection& db) { return db.fetchAll(QLatin1String(sql), db::args(clip.id)).size(); });
    };
    struct Case {
        const char* name;
        QStringList arguments;
        std::function<bool()> saved; // the catalogue holds the edit
    };
    // Each case changes a different part of the clip, so an earlier case cannot make a later check
    // pass. In the tag command, -- separates the clip ids from the tag names.
    const Case cases[] = {
        {"rate", {QStringLiteral("rate"), id, QStringLiteral("3")}, [&] { return review(clip.id)->rating == 3; }},
        {"notes", {QStringLiteral("notes"), id, QStringLiteral("hero shot")}, [&] { return review(clip.id)->notes == QStringLiteral("hero shot"); }},
        {"marker", {QStringLiteral("marker"), id, QStringLiteral("2.5")}, [&] { return count("SELECT id FROM asset_marker WHERE asset_id = ?") == 1; }},
        {"profile", {QStringLiteral("profile"), id, QStringLiteral("S-Log3")}, [&] { return capture(clip.id)->colorProfile == QStringLiteral("S-Log3"); }},
        {"tags apply", {QStringLiteral("tags"), QStringLiteral("apply"), id, QStringLiteral("--"), QStringLiteral("Beach")}, [&] { return count("SELECT tag_id FROM asset_tag WHERE asset_id = ?") == 1; }},
    };
    ReadOnlyFolder readOnly(root + QStringLiteral("/Day1"));
    ASSERT_TRUE(readOnly.active());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runVtdev(c.arguments);
        // The status is 1 although the edit was stored, so the exit code alone does not tell
        // whether the catalogue changed; the error text does.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains("The edit is saved in the catalogue, but a sidecar was not written: "
                                        "Vellumtrove can't write next to a.mov. The location may be read-only."))
            << result.err.constData();
        EXPECT_TRUE(c.saved());
    }
    EXPECT_TRUE(hiddenFiles().isEmpty()) << hiddenFiles().join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace vt
