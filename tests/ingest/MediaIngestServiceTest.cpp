/*
 * Runs whole ingests over generated clips in a scratch catalogue and checks the rows, preview
 * files, log lines and progress reports they leave. The fixture adds a library and clip rows
 * straight to the database; ingest then finds the pending clips, works on several at once, and
 * stores the results in batches. A clip is pending while its facts, colour profile or previews are
 * missing, or when a refresh is asked for, so many tests run twice to see what the second run
 * takes up. Subclasses of the service and a counting provider make visible how many clips are in
 * work and when providers are readied and released.
 */
#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "ingest/CameraProfileRegistry.h"
#include "ingest/ContactSheetBuilder.h"
#include "ingest/MediaIngestService.h"
#include "ingest/MediaProbe.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/SecurityScopedAccess.h"
#include "IngestTestSupport.h"
#include "support/LinkShapes.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"
#include "support/StoredPathCases.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

using namespace std::chrono_literals;
using vt::AssetAvailability;
using vt::MediaIngestService;

namespace {

using Reports = QList<std::pair<qint64, qint64>>;

// A scratch catalogue with a library over a folder of generated clips.
class MediaIngest : public ::testing::Test {
protected:
    // A skip here returns before the store and the library exist, and GoogleTest then doesn't run
    // the test body, so the tests can use both without checking.
    void SetUp() override
    {
        if (!vt::test::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        store.emplace(database.folder);
        library = addLibrary(QStringLiteral("Footage"), vt::SecurityScopedAccess::makeBookmark(folder.path()));
    }

    // Moments are given as seconds after one fixed time, so the order in which clips were added
    // doesn't depend on the clock.
    static QDateTime at(qint64 seconds) { return QDateTime(QDate(2024, 5, 17), QTime(10, 0), QTimeZone::utc()).addSecs(seconds); }

    // The bookmark decides where the ingest looks for files: tests that use another root pass it
    // here, while the path in the row stays the fixture's folder. The row is written before the
    // function returns, so clips can refer to it at once.
    vt::Library addLibrary(const QString& name, const QByteArray& bookmark)
    {
        vt::Library added{QUuid::createUuid(), name, bookmark, folder.path(), std::nullopt, true, 1800, std::nullopt,
                          std::nullopt, at(0), at(0), std::nullopt, vt::SyncState::local};
        database.pool->writeSync([&](vt::db::Connection& db) { vt::LibraryRepository::addLibrary(db, added, std::nullopt); });
        return added;
    }

    // The one generated clip every test copies from (ffmpeg runs once per test).
    QString sourceClip()
    {
        // Made on first use and kept, so tests that need no clip don't pay for one. If ffmpeg
        // fails the path stays empty, and the copy in addClip reports it.
        if (source.isEmpty()) {
            QStringList args = vt::test::testPicture(64, 36, QStringLiteral("25"), 1.0);
            args << vt::test::h264();
            source = vt::test::makeClip(sources.path(), QStringLiteral("source.mp4"), args);
        }
        return source;
    }

    vt::Asset addClip(const QString& name, qint64 addedAt = 0, AssetAvailability availability = AssetAvailability::online,
                      bool deleted = false)
    {
        // EXPECT and not ASSERT, because a GoogleTest ASSERT returns without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(QFile::copy(sourceClip(), folder.path() + QLatin1Char('/') + name));
        return catalogueFile(name, addedAt, availability, deleted);
    }

    // A row for the file `name` that lies in the library's folder already.
    vt::Asset catalogueFile(const QString& name, qint64 addedAt = 0, AssetAvailability availability = AssetAvailability::online,
                            bool deleted = false)
    {
        const QString clipPath = folder.path() + QLatin1Char('/') + name;
        // The size is taken from the disk, so the file should be in place first; QFileInfo gives 0
        // for a missing one. The name serves as relative path, filename and part of the
        // fingerprint, which keeps rows with different names distinct.
        vt::Asset asset{QUuid::createUuid(), library.id, vt::MediaKind::video, name, name, QStringLiteral("fp-") + name,
                        QFileInfo(clipPath).size(), at(0), availability, at(addedAt), at(0), at(0), at(0),
                        deleted ? std::optional<QDateTime>(at(1)) : std::nullopt, vt::SyncState::local};
        database.pool->writeSync([&](vt::db::Connection& db) { vt::db::insert(db, asset); });
        return asset;
    }

    // The index is also the time added in seconds, so the last clip in the list is the newest. The
    // numbers are padded to two digits: clip00.mp4, clip01.mp4 and so on.
    QList<vt::Asset> addClips(int count)
    {
        QList<vt::Asset> clips;
        for (int i = 0; i < count; ++i)
            clips.append(addClip(QStringLiteral("clip%1.mp4").arg(i, 2, 10, QLatin1Char('0')), i));
        return clips;
    }

    // Builds a new service for each run, so what a second run skips or repeats is decided by the
    // catalogue and the files, not by anything a service remembers.
    qint64 ingest(bool refresh, Reports* reports = nullptr, MediaIngestService::ProgressCallback extra = {})
    {
        MediaIngestService service(database, *store, vt::MetadataProviderChain::defaultProviders(vt::CameraProfileRegistry::load()));
        return ingestWith(service, refresh, reports, std::move(extra));
    }

    // For tests that need the service itself, to cancel it or to read its counters. An exception
    // from the run comes out of here unchanged.
    qint64 ingestWith(MediaIngestService& service, bool refresh, Reports* reports = nullptr,
                      MediaIngestService::ProgressCallback extra = {})
    {
        // The report is recorded before the extra callback runs, so a callback that cancels still
        // leaves its own report in the list.
        auto progress = [reports, extra](qint64 processed, qint64 total) {
            if (reports)
                reports->append({processed, total});
            if (extra)
                extra(processed, total);
        };
        return vt::blockingWait(service.ingest(library, refresh, progress));
    }

    // Empty if the clip has no row, which is how the tests tell that nothing was stored.
    std::optional<vt::AssetMedia> media(const QUuid& id)
    {
        return database.pool->readSync(
            [&](vt::db::Connection& db) { return vt::db::fetchOne<vt::AssetMedia>(db, QStringLiteral("WHERE asset_id = ?"), vt::db::args(id)); });
    }
    std::optional<vt::AssetCapture> capture(const QUuid& id)
    {
        return database.pool->readSync(
            [&](vt::db::Connection& db) { return vt::db::fetchOne<vt::AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), vt::db::args(id)); });
    }
    qint64 mediaRows()
    {
        return database.pool->readSync([](vt::db::Connection& db) { return vt::db::fetchCount<vt::AssetMedia>(db); });
    }
    QString thumbnailPath(const QUuid& id) const { return vt::ThumbnailStore::filePath(store->rootDirectory(), id); }
    QString sheetPath(const QUuid& id) const { return vt::ThumbnailStore::filePath(store->contactSheetDirectory(), id); }

    // The database opens in the catalogue folder that home makes, so home must be declared first.
    // The store is optional because SetUp fills it once ffmpeg is known to be there.
    vt::test::ScratchDataHome home;
    QTemporaryDir folder;
    QTemporaryDir sources;
    QString source;
    vt::AppDatabase database{home.makeCatalogueFolder()};
    std::optional<vt::ThumbnailStore> store;
    vt::Library library;
};

TEST_F(MediaIngest, FillsMediaCaptureAndPreviewsOfOnlineClipsThenHasNothingLeft)
{
    const vt::Asset older = addClip(QStringLiteral("older.mp4"), 10);
    const vt::Asset newer = addClip(QStringLiteral("newer.mp4"), 20);
    // Clips that are never pending, whatever the mode.
    const QList<vt::Asset> leftOut{addClip(QStringLiteral("offline.mp4"), 30, AssetAvailability::offline),
                                   addClip(QStringLiteral("missing.mp4"), 40, AssetAvailability::missing),
                                   addClip(QStringLiteral("deleted.mp4"), 50, AssetAvailability::online, true)};

    vt::log::LogCapture logs;
    Reports reports;
    // Five clips are in the library, but the offline, missing and deleted ones count neither in
    // the result nor in the totals reported.
    EXPECT_EQ(ingest(false, &reports), 2);
    EXPECT_EQ(reports, (Reports{{1, 2}, {2, 2}}));
    EXPECT_EQ(logs.messages(QStringLiteral("ingest")), QStringList{QStringLiteral("Ingesting 2 assets for library Footage")});

    for (const vt::Asset& clip : {older, newer}) {
        SCOPED_TRACE(clip.filename.toStdString());
        const auto facts = media(clip.id);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->width, 64);
        EXPECT_EQ(facts->height, 36);
        // The duration gets some slack because a container may round it or count whole frames; the
        // picture size has to match exactly.
        EXPECT_NEAR(facts->durationSeconds.value_or(0), 1.0, 0.1);
        // The codec is stored as the four character code from the file, which for this H.264 clip
        // is avc1.
        EXPECT_EQ(facts->codec, QStringLiteral("avc1"));
        const auto captured = capture(clip.id);
        ASSERT_TRUE(captured);
        EXPECT_TRUE(captured->colorProfile && !captured->colorProfile->isEmpty());
        EXPECT_TRUE(captured->colorProfileSource);
        EXPECT_TRUE(QFileInfo::exists(thumbnailPath(clip.id)));
        EXPECT_TRUE(QFileInfo::exists(sheetPath(clip.id)));
    }
    for (const vt::Asset& clip : leftOut) {
        SCOPED_TRACE(clip.filename.toStdString());
        EXPECT_FALSE(media(clip.id));
        EXPECT_FALSE(capture(clip.id));
        EXPECT_FALSE(QFileInfo::exists(thumbnailPath(clip.id)));
    }

    // Nothing is missing any more: no log line, no report, no write.
    logs.clear();
    reports.clear();
    // An unchanged modification time shows that the thumbnail was left alone and not written again
    // with the same content.
    const QDateTime thumbnailTime = QFileInfo(thumbnailPath(older.id)).lastModified();
    EXPECT_EQ(ingest(false, &reports), 0);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(logs.messages(QStringLiteral("ingest")).isEmpty());
    EXPECT_EQ(QFileInfo(thumbnailPath(older.id)).lastModified(), thumbnailTime);
}

// A stored path that leaves the library is never probed or previewed, even
// where it names a real clip; the paths that stay inside are ingested.
TEST_F(MediaIngest, NeverReadsAFileOutsideTheLibrary)
{
    // The library's root is a folder inside sources, so that a real, readable clip can lie right
    // beside it. A path that climbs out would then find something to read, and a failure to open
    // can't pass for a refusal.
    const QString root = sources.path() + QStringLiteral("/Library");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Day1")));
    ASSERT_TRUE(QFile::copy(sourceClip(), sources.path() + QLatin1Char('/') + QString::fromUtf8(vt::test::outsideFileName)));
    library = addLibrary(QStringLiteral("Cards"), vt::SecurityScopedAccess::makeBookmark(root));

    QList<std::pair<const vt::test::StoredPathCase*, vt::Asset>> clips;
    for (const vt::test::StoredPathCase& c : vt::test::storedPathCases) {
        // A case yields a file path only if its stored path stays inside the root; the clip is
        // copied there. The other cases get a row but no file of their own.
        if (const std::optional<QString> file = c.expected(root)) {
            ASSERT_TRUE(QFile::copy(sourceClip(), *file)) << c.name;
        }
        // The path goes into the row exactly as the case gives it, not cleaned up, because the
        // ingest has to cope with it in that form.
        const QString stored = c.stored();
        vt::Asset asset{QUuid::createUuid(), library.id, vt::MediaKind::video, stored, stored.section(QLatin1Char('/'), -1),
                        QStringLiteral("fp-") + stored, 1, at(0), AssetAvailability::online, at(0), at(0), at(0), at(0),
                        std::nullopt, vt::SyncState::local};
        database.pool->writeSync([&](vt::db::Connection& db) { vt::db::insert(db, asset); });
        clips.append({&c, asset});
    }

    vt::log::LogCapture capture;
    EXPECT_EQ(ingest(false), 3);
    for (const auto& [c, asset] : clips) {
        SCOPED_TRACE(c->name);
        // This one flag decides all the checks below: a clip inside gets facts and both previews
        // and no log line, one outside gets the log line and nothing else.
        const bool inside = c->inside != nullptr;
        EXPECT_EQ(media(asset.id).has_value(), inside);
        EXPECT_EQ(QFileInfo::exists(thumbnailPath(asset.id)), inside);
        EXPECT_EQ(QFileInfo::exists(sheetPath(asset.id)), inside);
        EXPECT_EQ(capture.contains(QStringLiteral("ingest"),
                                   QStringLiteral("Skipped %1: The clip\u2019s stored path leads outside its library.").arg(asset.filename)),
                  !inside);
    }
}

// A folder or the file replaced by a link after the scan: a refresh neither
// probes nor previews what the link points to; the library's own folder may
// be a link, and its clips are read as ever.
TEST_F(MediaIngest, NeverReadsAFileThroughALink)
{
    // Each shape has its own folder and library. An ingest covers one library, so the rows of
    // earlier shapes don't enter its count.
    for (const vt::test::LinkShape& shape : vt::test::linkShapes) {
        SCOPED_TRACE(shape.name);
        QTemporaryDir base;
        vt::test::LinkedLibrary made;
        // A failed ASSERT inside the helper would leave just the helper; this wrapper ends the
        // test as well, before it works on a half-made folder.
        ASSERT_NO_FATAL_FAILURE(vt::test::makeLinkShape(shape, base.path(), made, sourceClip()));
        library = addLibrary(QStringLiteral("Linked"), vt::SecurityScopedAccess::makeBookmark(made.root));
        const QString stored = QStringLiteral("Day1/a.mov");
        const vt::Asset asset{QUuid::createUuid(), library.id, vt::MediaKind::video, stored, QStringLiteral("a.mov"),
                              QStringLiteral("fp"), 1, at(0), AssetAvailability::online, at(0), at(0), at(0), at(0),
                              std::nullopt, vt::SyncState::local};
        database.pool->writeSync([&](vt::db::Connection& db) { vt::db::insert(db, asset); });
        // The listing is taken before the run so that the end of the loop can show that nothing
        // was written through the link either.
        const auto outsideBefore = vt::test::folderContents(made.outside);

        vt::log::LogCapture capture;
        // A refused clip isn't counted, so the result is 0 here. A clip whose file can't be opened
        // does count, as AClipThatCannotBeOpenedKeepsItsStoredFacts shows.
        EXPECT_EQ(ingest(true), shape.followed ? 1 : 0);
        EXPECT_EQ(media(asset.id).has_value(), shape.followed);
        EXPECT_EQ(QFileInfo::exists(thumbnailPath(asset.id)), shape.followed);
        EXPECT_EQ(QFileInfo::exists(sheetPath(asset.id)), shape.followed);
        EXPECT_EQ(capture.contains(QStringLiteral("ingest"),
                                   QStringLiteral("Skipped a.mov: The clip\u2019s path now passes through a symbolic link; "
                                                  "Vellumtrove doesn\u2019t follow links in a library.")),
                  !shape.followed);
        EXPECT_EQ(vt::test::folderContents(made.outside), outsideBefore);
    }
}

TEST_F(MediaIngest, RedoesOnlyWhatIsMissing)
{
    const vt::Asset clip = addClip(QStringLiteral("clip.mp4"));
    ASSERT_EQ(ingest(false), 1);

    struct Case {
        const char* name;
        std::function<void()> remove;
    };
    // The cases work on the same clip one after another, and each takes away one thing. They rely
    // on the run before having put everything back, which the final ingest of each round confirms
    // by finding nothing to do.
    const Case cases[] = {
        {"thumbnail file", [&] { QFile::remove(thumbnailPath(clip.id)); }},
        {"contact sheet file", [&] { QFile::remove(sheetPath(clip.id)); }},
        {"colour profile",
         [&] {
             database.pool->writeSync([&](vt::db::Connection& db) {
                 db.execute(QStringLiteral("UPDATE asset_capture SET color_profile = NULL WHERE asset_id = ?"), vt::db::args(clip.id));
             });
         }},
        {"media row (content changed in place)",
         [&] {
             database.pool->writeSync([&](vt::db::Connection& db) {
                 db.execute(QStringLiteral("DELETE FROM asset_media WHERE asset_id = ?"), vt::db::args(clip.id));
                 // Marks the old capture row, so that a run that filled in the media row but kept
                 // the capture data would be noticed.
                 db.execute(QStringLiteral("UPDATE asset_capture SET camera_model = 'stale' WHERE asset_id = ?"), vt::db::args(clip.id));
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.remove();
        EXPECT_EQ(ingest(false), 1);
        EXPECT_TRUE(media(clip.id));
        EXPECT_TRUE(QFileInfo::exists(thumbnailPath(clip.id)));
        EXPECT_TRUE(QFileInfo::exists(sheetPath(clip.id)));
        const auto captured = capture(clip.id);
        ASSERT_TRUE(captured);
        EXPECT_TRUE(captured->colorProfile);
        // A clip whose media facts were dropped has its capture data gathered again.
        EXPECT_NE(captured->cameraModel, QStringLiteral("stale"));
        EXPECT_EQ(ingest(false), 0);
    }
}

TEST_F(MediaIngest, RefreshRereadsEveryOnlineClipAndKeepsTheUsersCaptureValues)
{
    const QList<vt::Asset> clips = addClips(3);
    addClip(QStringLiteral("offline.mp4"), 99, AssetAvailability::offline);
    ASSERT_EQ(ingest(false), 3);
    // This clip gets a profile marked as set by hand; the other two show what happens to a profile
    // that wasn't.
    const QUuid handSet = clips.at(0).id;
    database.pool->writeSync([&](vt::db::Connection& db) {
        // Neither statement has a WHERE, so all three ingested clips get the false values. The
        // offline clip was never ingested and has no rows to change.
        db.execute(QStringLiteral("UPDATE asset_media SET width = 1, codec = 'old'"));
        db.execute(QStringLiteral("UPDATE asset_capture SET camera_make = 'Old', location_name = 'Berlin', camera_model_normalized = 'fx6'"));
        db.execute(QStringLiteral("UPDATE asset_capture SET color_profile = 'S-Log3', color_profile_source = 'manual', "
                                  "color_profile_confidence = 0.25 WHERE asset_id = ?"),
                   vt::db::args(handSet));
    });
    const QDateTime thumbnailTime = QFileInfo(thumbnailPath(handSet)).lastModified();

    Reports reports;
    EXPECT_EQ(ingest(true, &reports), 3);
    EXPECT_EQ(reports.size(), 3);
    EXPECT_EQ(reports.last(), std::make_pair(qint64(3), qint64(3)));
    for (const vt::Asset& clip : clips) {
        SCOPED_TRACE(clip.filename.toStdString());
        EXPECT_EQ(media(clip.id)->width, 64);
        EXPECT_EQ(media(clip.id)->codec, QStringLiteral("avc1"));
        const auto captured = capture(clip.id);
        ASSERT_TRUE(captured);
        // The make comes from the file and is read anew, while the location and the normalised
        // model below are kept although the same statement changed them.
        EXPECT_NE(captured->cameraMake, QStringLiteral("Old"));
        EXPECT_EQ(captured->locationName, QStringLiteral("Berlin"));
        EXPECT_EQ(captured->cameraModelNormalized, QStringLiteral("fx6"));
        if (clip.id == handSet) {
            EXPECT_EQ(captured->colorProfile, QStringLiteral("S-Log3"));
            EXPECT_EQ(captured->colorProfileSource, vt::ColorProfileSource::manual);
            EXPECT_EQ(captured->colorProfileConfidence, 0.25);
        } else {
            // Guards the other direction: a refresh must not turn a profile it decided itself into
            // one that looks set by hand.
            EXPECT_NE(captured->colorProfileSource, vt::ColorProfileSource::manual);
        }
    }
    // Previews are only made where they are missing.
    EXPECT_EQ(QFileInfo(thumbnailPath(handSet)).lastModified(), thumbnailTime);
}

TEST_F(MediaIngest, AClipThatCannotBeOpenedKeepsItsStoredFacts)
{
    const vt::Asset kept = addClip(QStringLiteral("gone.mp4"), 1);
    const vt::Asset other = addClip(QStringLiteral("here.mp4"), 2);
    ASSERT_EQ(ingest(false), 2);
    const auto mediaBefore = media(kept.id);
    const auto captureBefore = capture(kept.id);
    ASSERT_TRUE(mediaBefore && captureBefore);
    // The row still says online although the file is gone, so the clip is picked up and fails when
    // it is opened.
    ASSERT_TRUE(QFile::remove(folder.path() + QStringLiteral("/gone.mp4")));

    vt::log::LogCapture logs;
    // The failed clip counts as processed, hence 2.
    EXPECT_EQ(ingest(true), 2);
    // Comparing the whole row as JSON catches a change in any stored column, not just in a chosen
    // few.
    EXPECT_EQ(vt::db::toJson(*media(kept.id)), vt::db::toJson(*mediaBefore));
    EXPECT_EQ(vt::db::toJson(*capture(kept.id)), vt::db::toJson(*captureBefore));
    EXPECT_TRUE(media(other.id));
    const QStringList lines = logs.messages(QStringLiteral("ingest"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.contains(QStringLiteral("gone.mp4")); }))
        << lines.join(QLatin1Char('\n')).toStdString();

    // A new clip without a file gets no rows and stays pending.
    QFile::remove(folder.path() + QStringLiteral("/here.mp4"));
    const vt::Asset absent = addClip(QStringLiteral("absent.mp4"), 3);
    QFile::remove(folder.path() + QStringLiteral("/absent.mp4"));
    EXPECT_EQ(ingest(false), 1);
    EXPECT_FALSE(media(absent.id));
    EXPECT_FALSE(capture(absent.id));
    EXPECT_EQ(ingest(false), 1);
}

TEST_F(MediaIngest, AFileThatIsNoReadableMediaIsMarkedUnreadableAndGetsNoProfile)
{
    QFile whole(sourceClip());
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray clipBytes = whole.readAll();
    // The formula gives the same bytes in each run, starting with 13 and 151, so a failure can be
    // repeated. Random bytes might one day look like a media file.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool readable;
    };
    // Three ways of being unreadable: no bytes at all, bytes of no known format, and a genuine
    // clip cut off after 64 bytes. The whole clip is the control that shows the checks can also
    // come out the other way.
    const Case cases[] = {
        {"empty.mov", {}, false},
        {"noise.mov", noise, false},
        {"cut.mov", clipBytes.left(64), false},
        {"whole.mov", clipBytes, true},
    };
    QHash<QString, QUuid> ids;
    for (const Case& c : cases) {
        QFile file(folder.path() + QLatin1Char('/') + QString::fromLatin1(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        ids.insert(QString::fromLatin1(c.name), catalogueFile(QString::fromLatin1(c.name)).id);
    }
    EXPECT_EQ(ingest(false), 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = ids.value(QString::fromLatin1(c.name));
        const auto facts = media(id);
        // An unreadable file still gets a media row, which is what ends its being pending. A file
        // that can't be found gets none and is tried again in the next run.
        ASSERT_TRUE(facts) << "the clip is not pending for ever";
        EXPECT_EQ(facts->isUnreadable(), !c.readable);
        const auto stored = capture(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->colorProfile.has_value(), c.readable) << "no profile is decided from nothing";
        EXPECT_EQ(stored->colorProfileSource.has_value(), c.readable);
    }

    // A profile guessed before, or set by hand, for a file that turns out unreadable.
    const QUuid empty = ids.value(QStringLiteral("empty.mov"));
    const QUuid noisy = ids.value(QStringLiteral("noise.mov"));
    // Both files are unreadable and both now have a profile; the source column is what decides
    // whether it survives the next run.
    database.pool->writeSync([&](vt::db::Connection& db) {
        db.execute(QStringLiteral("UPDATE asset_capture SET color_profile = 'Rec.709', color_profile_source = 'inferred' WHERE asset_id = ?"),
                   vt::db::args(empty));
        db.execute(QStringLiteral("UPDATE asset_capture SET color_profile = 'S-Log3', color_profile_source = 'manual' WHERE asset_id = ?"),
                   vt::db::args(noisy));
    });
    ingest(false);
    EXPECT_EQ(capture(empty)->colorProfile, std::nullopt) << "the guess is taken back";
    EXPECT_EQ(capture(noisy)->colorProfile, QStringLiteral("S-Log3")) << "the user's choice stays";
}

TEST_F(MediaIngest, StoresInBatchesOfEightBeforeTheReportAndAFailedBatchIsLoggedWhileTheRunGoesOn)
{
    addClips(10);
    // The first batch's write fails; the trigger goes once that batch is behind us.
    database.pool->writeSync([](vt::db::Connection& db) {
        // The trigger makes SQLite refuse any new media row. Its text is looked for in the log
        // below, which shows that the database's own message is passed on.
        db.execute(QStringLiteral("CREATE TRIGGER refuse_media BEFORE INSERT ON asset_media BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    });
    QList<qint64> rowsAtReport;
    // Runs inside the report. At the eighth one the first batch has already been tried and
    // refused, so dropping the trigger there lets the last two clips be stored.
    auto dropTrigger = [&](qint64 processed, qint64) {
        rowsAtReport.append(mediaRows());
        if (processed == 8)
            database.pool->writeSync([](vt::db::Connection& db) { db.execute(QStringLiteral("DROP TRIGGER refuse_media")); });
    };
    vt::log::LogCapture logs;
    Reports reports;
    EXPECT_EQ(ingest(false, &reports, dropTrigger), 10);
    EXPECT_EQ(reports.size(), 10);
    // Even the tenth report sees no rows: a full batch is written before the report of its last
    // clip, but the two left over make no full batch and are written after the final report. The
    // count on the next line finds them.
    EXPECT_EQ(rowsAtReport, (QList<qint64>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mediaRows(), 2);
    const QStringList lines = logs.messages(QStringLiteral("ingest"));
    // The first line announces the run and the second reports the failed batch; the eight clips in
    // it share that one line.
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Could not store ingest results: "))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("disk says no")));

    // The lost batch's clips are pending again; this time every batch lands.
    rowsAtReport.clear();
    EXPECT_EQ(ingest(false, nullptr, [&](qint64, qint64) { rowsAtReport.append(mediaRows()); }), 8);
    // Two rows are there from the run before. The first seven reports see just those, and the
    // eighth comes after the full batch is written, so it sees 2 + 8 = 10.
    EXPECT_EQ(rowsAtReport, (QList<qint64>{2, 2, 2, 2, 2, 2, 2, 10}));
    EXPECT_EQ(mediaRows(), 10);
}

TEST_F(MediaIngest, CancellationStopsBetweenClipsAndDropsTheUnsavedResults)
{
    const QList<vt::Asset> clips = addClips(20);
    MediaIngestService service(database, *store, vt::MetadataProviderChain::defaultProviders(vt::CameraProfileRegistry::load()));
    Reports reports;
    // Cancels from within a report, in the middle of the second batch: eight results are stored by
    // then and two are still waiting.
    auto cancelAtTen = [&](qint64 processed, qint64) {
        if (processed == 10)
            service.cancel();
    };
    EXPECT_THROW(ingestWith(service, false, &reports, cancelAtTen), vt::IngestCancelled);
    // No report follows the one that cancelled, even for clips that were in work at that moment
    // and ran to their end.
    EXPECT_EQ(reports.size(), 10);
    // The first batch was stored; the two results after it were not.
    EXPECT_EQ(mediaRows(), 8);
    // Clips in work when it stopped ended; none started afterwards.
    int withThumbnail = 0;
    for (const vt::Asset& clip : clips)
        withThumbnail += QFileInfo::exists(thumbnailPath(clip.id)) ? 1 : 0;
    // The ten reported clips have their thumbnails. When the tenth was reported, at most
    // maximumInFlight - 1 others were in work, so with six at once there can be up to 15.
    EXPECT_GE(withThumbnail, 10);
    EXPECT_LE(withThumbnail, 10 + MediaIngestService::maximumInFlight - 1);

    // The next run takes up the rest.
    EXPECT_EQ(ingest(false), 12);
}

namespace {

using vt::test::words;

// Gives an empty array if the file can't be read, so two missing files would compare equal. The
// test below checks that the previews exist before it compares them.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The ingest opens each clip once for its facts, its thumbnail and its contact sheet; what
// it stores must be what the probe, the thumbnail grab and the sheet builder give when
// each opens the clip on its own, and a clip that fails spoils no other.
TEST_F(MediaIngest, OneOpenPerClipGivesWhatSeparateReadsGive)
{
    struct Clip {
        const char* name;
        QStringList args; // empty: the bytes below
        QByteArray bytes = {};
        // False for clips without a picture to show. These must still get a media row, but no
        // thumbnail and no contact sheet, whether read by the ingest or separately.
        bool previews = true;
    };
    // The truncated clip announces a first box of 0x20 = 32 bytes and ends after 12. Its length is
    // given because the text starts with zero bytes, and the literal is split because the "f" of
    // "ftyp" would otherwise be read as part of the hex escape.
    const QList<Clip> clips{
        // The colour comes from the first decoded frame, then the decoder seeks on.
        {"vui_colour.mp4", vt::test::testPicture(64, 36, QStringLiteral("25"), 4.0) + vt::test::h264() + words("-colorspace bt709 -g 30")},
        // Long GOP: the thumbnail at a fifth lies after the sheet's first frame, within one GOP.
        {"long_gop.mov", vt::test::testPicture(96, 54, QStringLiteral("25"), 6.0) + vt::test::h264() + words("-g 200 -bf 2")},
        {"hevc_vui.ts", vt::test::testPicture(64, 36, QStringLiteral("25"), 3.0)
                            + words("-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params log-level=error:keyint=20 "
                                    "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc")},
        {"program_stream.mpg", vt::test::testPicture(64, 36, QStringLiteral("25"), 3.0) + words("-c:v mpeg2video -g 30 -q:v 2")},
        {"audio_only.m4a", vt::test::testTone(48000, 1.0) + words("-c:a aac"), {}, false},
        {"not_media.mp4", {}, QByteArray(4096, 'x'), false},
        {"truncated.mp4", {}, QByteArray("\0\0\0\x20"
                                         "ftypisom",
                                         12),
         false},
    };
    QList<vt::Asset> assets;
    for (const Clip& clip : clips) {
        const QString name = QString::fromUtf8(clip.name);
        if (clip.args.isEmpty())
            ASSERT_TRUE(vt::test::writeFile(folder.path() + QLatin1Char('/') + name, clip.bytes));
        else
            ASSERT_FALSE(vt::test::makeClip(folder.path(), name, clip.args).isEmpty());
        // The list's length before the append serves as the time added, so assets and clips share
        // their indexes and the later loop can walk both together.
        assets.append(catalogueFile(name, assets.size()));
    }
    // A portrait phone clip: turned upright in both previews.
    ASSERT_TRUE(vt::test::setTrackMatrix(folder.path() + QStringLiteral("/long_gop.mov"),
                                         {0, 0x10000, 0, -0x10000, 0, 0, 54 << 16, 0, 0x40000000}));

    EXPECT_EQ(ingest(false), qint64(clips.size()));

    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Clip& clip = clips[i];
        const vt::Asset& asset = assets[i];
        SCOPED_TRACE(clip.name);
        const QString path = folder.path() + QLatin1Char('/') + asset.relativePath;

        const auto stored = media(asset.id);
        ASSERT_TRUE(stored);
        // The probe opens the file anew and is given the same asset id, so the two rows can be
        // compared whole.
        EXPECT_EQ(vt::db::toJson(*stored), vt::db::toJson(vt::MediaProbe().probeNow(path, asset.id)));
        EXPECT_TRUE(capture(asset.id));

        // The separate reads, stored under another id by the same encoder.
        const QUuid other = QUuid::createUuid();
        const std::optional<QImage> thumbnail = vt::ThumbnailStore::makeThumbnailNow(path, vt::ThumbnailStore::ingestThumbnailWidth);
        const std::optional<QImage> sheet = vt::ContactSheetBuilder::makeContactSheetNow(path);
        EXPECT_EQ(thumbnail.has_value(), clip.previews);
        EXPECT_EQ(sheet.has_value(), clip.previews);
        EXPECT_EQ(QFileInfo::exists(thumbnailPath(asset.id)), clip.previews);
        EXPECT_EQ(QFileInfo::exists(sheetPath(asset.id)), clip.previews);
        // There are no images to compare here, and the two optionals dereferenced below are empty.
        if (!clip.previews)
            continue;
        store->writeThumbnail(*thumbnail, other);
        store->writeContactSheet(*sheet, other);
        // Both files went through the same encoder, so equal pictures give equal bytes. A frame
        // grabbed at a slightly different position or a missing turn would show up here.
        EXPECT_EQ(fileBytes(thumbnailPath(asset.id)), fileBytes(thumbnailPath(other)));
        EXPECT_EQ(fileBytes(sheetPath(asset.id)), fileBytes(sheetPath(other)));
    }
    // Upright: the portrait clip's thumbnail is taller than wide.
    const auto portrait = store->loadThumbnail(assets[1].id);
    ASSERT_TRUE(portrait);
    EXPECT_GT(portrait->height(), portrait->width());
}

// Records how many clips are in work at once, without touching any file.
class CountingService : public MediaIngestService {
public:
    using MediaIngestService::MediaIngestService;
    std::atomic_int inWork{0};
    std::atomic_int mostInWork{0};
    QList<QUuid> order;
    std::mutex mutex;

protected:
    // Stands in for the work on one clip. The service's own scheduling around it is left as it is,
    // and that is what the test measures.
    QCoro::Task<IngestResult> process(PendingItem item) override
    {
        const QUuid id = item.assetID;
        {
            // The lock covers the append alone and is released before the coroutine suspends;
            // holding it across the wait could block other clips or release it on a different
            // thread.
            std::lock_guard lock(mutex);
            order.append(id);
        }
        const int now = ++inWork;
        mostInWork = std::max(mostInWork.load(), now);
        // The pause lets other clips start before this one ends. Without it each might finish
        // before the next began, and the highest count would stay at one.
        co_await QCoro::sleepFor(10ms);
        --inWork;
        co_return IngestResult{};
    }
};

TEST_F(MediaIngest, KeepsAtMostSixClipsInWorkAndStartsTheNewestFirst)
{
    const QList<vt::Asset> clips = addClips(20);
    CountingService service(database, *store, vt::MetadataProviderChain::defaultProviders(vt::CameraProfileRegistry::load()));
    EXPECT_EQ(ingestWith(service, false), 20);
    // Equal and not merely below the limit: the service must also fill all its places when there
    // is enough work.
    EXPECT_EQ(service.mostInWork.load(), MediaIngestService::maximumInFlight);
    ASSERT_EQ(service.order.size(), 20);
    // The clips are taken by the time they were added, latest first. addClips gives the last clip
    // the latest time, so the order is that of the list turned round.
    EXPECT_EQ(service.order.first(), clips.last().id);
    EXPECT_EQ(service.order.last(), clips.first().id);
}

TEST_F(MediaIngest, AnUnresolvableBookmarkFailsBeforeAnyWork)
{
    addClip(QStringLiteral("clip.mp4"));
    library = addLibrary(QStringLiteral("Broken"), QByteArray("not a bookmark"));
    vt::log::LogCapture logs;
    // Caught by hand and not with EXPECT_THROW, because the kind and the text of the error are
    // checked too.
    try {
        ingest(false);
        FAIL() << "no failure";
    } catch (const vt::SecurityScopedAccess::AccessError& error) {
        EXPECT_EQ(error.kind(), vt::SecurityScopedAccess::AccessError::Kind::bookmarkResolutionFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not reopen this folder: "))) << error.what();
    }
    // Not even the line that announces a run is written, so the bookmark is resolved before that
    // point.
    EXPECT_TRUE(logs.messages(QStringLiteral("ingest")).isEmpty());
    EXPECT_EQ(mediaRows(), 0);
}

// A provider that keeps something between clips: counts how often it is readied (for how
// many clips, after how many of its reads) and let go of.
class KeepingProvider : public vt::MetadataProvider {
public:
    int priority() const override { return 90; }
    QString identifier() const override { return QStringLiteral("keeping"); }
    bool canRead(const QString&) const override { return true; }
    QCoro::Task<vt::PartialCaptureMetadata> extract(const QString&) const override
    {
        ++extracts;
        co_return vt::PartialCaptureMetadata{};
    }
    // Notes how many reads came before, which is what lets a test prove that the provider was
    // readied first.
    void prepare(int clips) const override
    {
        ++prepared;
        preparedFor = clips;
        extractsBeforePrepare = extracts.load();
    }
    void releaseIdleResources() const override { ++released; }
    mutable std::atomic_int released{0};
    mutable std::atomic_int prepared{0};
    mutable std::atomic_int preparedFor{0};
    mutable std::atomic_int extracts{0};
    // Starts at -1 so that "never readied" can be told from "readied before any read", which gives
    // 0.
    mutable std::atomic_int extractsBeforePrepare{-1};
};

TEST_F(MediaIngest, ARunReadiesItsProvidersBeforeTheFirstCaptureForTheClipsAtWorkAtOnce)
{
    const auto keeping = std::make_shared<KeepingProvider>();
    const vt::MetadataProviderList providers{keeping};
    // Each run gets a new service but the same provider, so the counters add up over the whole
    // test.
    const auto run = [&](bool refresh) {
        MediaIngestService service(database, *store, providers);
        return ingestWith(service, refresh);
    };

    addClips(3);
    EXPECT_EQ(run(false), 3);
    EXPECT_EQ(keeping->prepared.load(), 1);
    // Three clips are fewer than can be in work at once, so the provider is readied for three and
    // not for the full limit.
    EXPECT_EQ(keeping->preparedFor.load(), 3);
    EXPECT_EQ(keeping->extractsBeforePrepare.load(), 0);
    EXPECT_EQ(keeping->extracts.load(), 3);

    // More clips than are at work at once: readied for six.
    for (int i = 3; i < 10; ++i)
        addClip(QStringLiteral("more%1.mp4").arg(i), 100 + i);
    // A refresh takes all ten clips, the three from before included.
    EXPECT_EQ(run(true), 10);
    EXPECT_EQ(keeping->prepared.load(), 2);
    EXPECT_EQ(keeping->preparedFor.load(), MediaIngestService::maximumInFlight);
    // The three reads are those of the first run; none of the second run's had begun when the
    // provider was readied.
    EXPECT_EQ(keeping->extractsBeforePrepare.load(), 3);

    // Nothing to read: nothing readied.
    EXPECT_EQ(run(false), 0);
    EXPECT_EQ(keeping->prepared.load(), 2);
}

TEST_F(MediaIngest, EveryRunEndsWhatItsProvidersKeptForTheNextClip)
{
    addClips(3);
    const auto keeping = std::make_shared<KeepingProvider>();
    const vt::MetadataProviderList providers{keeping};

    // A run that finishes.
    {
        // The counter is read while the service still exists, so the release must come from the
        // end of the run and not from the service's destructor.
        MediaIngestService service(database, *store, providers);
        EXPECT_EQ(ingestWith(service, false), 3);
        EXPECT_EQ(keeping->released.load(), 1);
    }
    // A run that is cancelled.
    {
        MediaIngestService service(database, *store, providers);
        // Needs a refresh, as the run before left nothing pending. The first report cancels it,
        // and the release must happen although the run ends with an exception.
        EXPECT_THROW(ingestWith(service, true, nullptr, [&](qint64, qint64) { service.cancel(); }), vt::IngestCancelled);
        EXPECT_EQ(keeping->released.load(), 2);
    }
    // A run that fails before any clip.
    library = addLibrary(QStringLiteral("Broken"), QByteArray("not a bookmark"));
    {
        MediaIngestService service(database, *store, providers);
        // This run fails on its bookmark before it takes up any clip, and the provider is still
        // told to let go.
        EXPECT_THROW(ingestWith(service, false), vt::SecurityScopedAccess::AccessError);
        EXPECT_EQ(keeping->released.load(), 3);
    }
}

TEST(MediaIngestRecords, ExtrasTextCarriesTheContainerBrand)
{
    // The using declaration makes extrasText callable from the test. It is called without an
    // object, so no service or database is needed.
    struct Probe : MediaIngestService {
        using MediaIngestService::extrasText;
    };
    vt::PartialCaptureMetadata none;
    // With nothing to store the result is no text at all, not an empty JSON object.
    EXPECT_EQ(Probe::extrasText(none), std::nullopt);

    vt::PartialCaptureMetadata brandOnly;
    brandOnly.containerBrand = QStringLiteral("qt  ");
    // The brand's two trailing blanks are part of its four characters and must not be trimmed.
    EXPECT_EQ(Probe::extrasText(brandOnly), QStringLiteral(R"({"containerBrand":"qt  "})"));

    vt::PartialCaptureMetadata both;
    both.containerBrand = QStringLiteral("mp42");
    // An extra under the brand's own key competes with the real brand. The field wins, and the
    // object ends up with two entries, not three.
    both.extras.insert(QStringLiteral("containerBrand"), QStringLiteral("replaced"));
    both.extras.insert(QStringLiteral("colorGamut"), QStringLiteral("S-Gamut3.Cine"));
    const auto text = Probe::extrasText(both);
    ASSERT_TRUE(text);
    // None of the values contains a blank, so a blank could only come from indented or spaced
    // JSON; the text has to be compact.
    EXPECT_FALSE(text->contains(QLatin1Char(' ')));
    const QJsonObject object = QJsonDocument::fromJson(text->toUtf8()).object();
    EXPECT_EQ(object.size(), 2);
    EXPECT_EQ(object.value(QStringLiteral("containerBrand")).toString(), QStringLiteral("mp42"));
    EXPECT_EQ(object.value(QStringLiteral("colorGamut")).toString(), QStringLiteral("S-Gamut3.Cine"));
}

} // namespace
