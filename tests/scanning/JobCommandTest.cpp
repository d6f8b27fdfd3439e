/*
 * Runs the command-line program as separate processes on a scratch catalogue, then looks at what
 * they left in the database, the media cache, the sidecars and the search results. The library id
 * that add-library prints is handed to the commands that follow, so its exit code is checked
 * before the output is used. The job tests run a job, change the stored state or repeat the
 * command, and compare again. The watch test instead keeps its process running while a file is
 * added.
 */
#include "catalogue/AppDatabase.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarStore.h"
#include "platform/db/DatabasePool.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(JobCommand, AddedFolderEndsWithEveryClipComplete)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("Day 1"));
    // The subfolder matters as much as the clips: its name is the only source of the word "day"
    // that the full-text check looks for, as the files are called a and b.
    for (const char* name : {"Day 1/a.mp4", "Day 1/b.mp4"})
        ASSERT_FALSE(test::makeClip(folder.path(), QString::fromLatin1(name), test::testPicture(160, 90) + test::h264()).isEmpty());

    const auto added = test::runVtdev({QStringLiteral("add-library"), folder.path()});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    const QString library = QString::fromUtf8(added.out.trimmed());
    const auto job = test::runVtdev({QStringLiteral("job"), library});
    ASSERT_EQ(job.exitCode, 0) << job.err.constData();
    const QList<QByteArray> lines = job.out.trimmed().split('\n');
    // The summary is the last line of the output, and it is compared as text, so the order of its
    // keys counts too. What is printed before it is not checked.
    EXPECT_EQ(lines.last(), QByteArray(R"({"added":2,"relocated":0,"updated":0,"markedMissing":0,"unreadable":0,"unchanged":0,"undecodableNames":0})"));

    auto pool = db::DatabasePool::open(home.catalogueFolder() + QStringLiteral("/library.sqlite"));
    pool->readSync([](db::Connection& db) {
        // Each count must be 2, one row per clip. The width of 160 is that of the generated
        // picture, so it shows that the media was really read and not just listed.
        EXPECT_EQ(db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_media WHERE width = 160")), 2);
        EXPECT_EQ(db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_capture WHERE color_profile IS NOT NULL")), 2);
        EXPECT_EQ(db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_search WHERE asset_search MATCH 'day'")), 2);
        EXPECT_TRUE(db.fetchValue<QString>(QStringLiteral("SELECT last_scan_at FROM library")).has_value());
    });
    int previews = 0;
    for (QDirIterator it(home.catalogueFolder() + QStringLiteral("/media-cache"), {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++previews;
    // Two cached JPEG files for each of the two clips, counted through all subfolders.
    EXPECT_EQ(previews, 4);

    // Nothing changed: the second job adds nothing.
    const auto again = test::runVtdev({QStringLiteral("job"), library});
    // Only the tail is compared: both clips are now unchanged, where the first job had counted
    // them as added.
    EXPECT_TRUE(again.out.trimmed().endsWith(R"("unchanged":2,"undecodableNames":0})")) << again.out.constData();
}

// An edit whose process died before it wrote the clip's sidecar left the sidecar behind the
// clip's work, where the application's retry would find it. The job writes it after its
// scan through the application's sidecar writer, so the clip is behind no more.
TEST(JobCommand, WritesASidecarThatFellBehindThroughTheApplicationsWriter)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    const QString clipPath = folder.filePath(QStringLiteral("A001.mov"));
    {
        QFile file(clipPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie: the job's ingest passes it over");
    }
    const auto added = test::runVtdev({QStringLiteral("add-library"), folder.path()});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    const QString library = QString::fromUtf8(added.out.trimmed());
    const auto first = test::runVtdev({QStringLiteral("job"), library});
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    // With no clip listed, value(0) gives an empty object and so an empty id, which the assertion
    // below turns into a clear failure.
    const QJsonObject asset = test::jsonLines(test::runVtdev({QStringLiteral("clips"), library}).out).value(0).value(QStringLiteral("asset")).toObject();
    const QString clip = asset.value(QStringLiteral("id")).toString();
    ASSERT_FALSE(clip.isEmpty());

    // Set for this one command and removed straight after, since child processes inherit it and
    // the later job has to run to its end.
    qputenv("VTDEV_KILL_BEFORE_SIDECAR", "1");
    EXPECT_EQ(test::runVtdev({QStringLiteral("rate"), clip, QStringLiteral("4")}).exitCode, -1); // killed after its catalogue write
    qunsetenv("VTDEV_KILL_BEFORE_SIDECAR");
    // The precondition of the test: the rating is in the catalogue and no sidecar exists yet, so
    // one found later was written by the job.
    ASSERT_FALSE(SidecarStore().read(clipPath));
    // Opens the database anew on each call, so it sees what the commands have committed by then.
    // The backlog is asked for this library alone.
    const auto behind = [&] {
        auto pool = db::DatabasePool::open(home.catalogueFolder() + QStringLiteral("/library.sqlite"));
        return pool->readSync([&](db::Connection& db) { return SidecarBacklog::behindIn(db, {QUuid::fromString(library)}); });
    };
    ASSERT_EQ(behind(), QList<QUuid>{QUuid::fromString(clip)});

    // The media file has not changed since the first job, so the pending rating is the only work
    // left over.
    const auto job = test::runVtdev({QStringLiteral("job"), library});
    ASSERT_EQ(job.exitCode, 0) << job.err.constData();
    const std::optional<SidecarDocument> written = SidecarStore().read(clipPath);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->rating, 4);
    // The file alone is not enough: the catalogue must also have recorded that the sidecar caught
    // up, or the clip would still be listed here.
    EXPECT_TRUE(behind().isEmpty());
}

// A QuickTime file from a converter or editor carries the brand "qt  " and names no maker.
// A catalogue that stored a maker for it from the brand alone is mended by a re-read.
TEST(JobCommand, ReReadClearsAMakerTakenFromTheQuickTimeBrand)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::ScratchDataHome home;
    QTemporaryDir folder;
    const QString clip = test::makeClip(folder.path(), QStringLiteral("interview.mov"), test::testPicture(64, 36) + test::h264());
    ASSERT_FALSE(clip.isEmpty());
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An MP4 or QuickTime file opens with a four-byte size, then the box type and the major brand.
    // Skipping the size leaves eight bytes, and this confirms that the generated clip carries the
    // brand the test is about.
    ASSERT_EQ(file.read(12).mid(4), QByteArray("ftypqt  "));
    file.close();

    const auto added = test::runVtdev({QStringLiteral("add-library"), folder.path()});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    const QString library = QString::fromUtf8(added.out.trimmed());
    const auto job = test::runVtdev({QStringLiteral("job"), library});
    ASSERT_EQ(job.exitCode, 0) << job.err.constData();

    auto pool = db::DatabasePool::open(home.catalogueFolder() + QStringLiteral("/library.sqlite"));
    // Needs no WHERE clause because the catalogue holds a single clip. Each call runs a new read,
    // so it follows what the child processes write while this pool stays open.
    const auto storedMake = [&] {
        return pool->readSync([](db::Connection& db) { return db.fetchValue<QString>(QStringLiteral("SELECT camera_make FROM asset_capture")); });
    };
    // The starting point: a first read of the file stores no maker.
    EXPECT_EQ(storedMake(), std::nullopt);
    const auto found = [&](const QString& text) {
        const auto search = test::runVtdev({QStringLiteral("search"), text});
        EXPECT_EQ(search.exitCode, 0) << search.err.constData();
        // Splitting empty output would still give one empty element, so no hits must be told apart
        // before the lines are counted.
        return search.out.trimmed().isEmpty() ? 0 : search.out.trimmed().split('\n').size();
    };

    // As an earlier build stored it: the maker from the brand, and in the clip's full-text row.
    pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("UPDATE asset_capture SET camera_make = 'Apple'")); });
    ASSERT_EQ(test::runVtdev({QStringLiteral("job"), library}).exitCode, 0); // re-indexes the library
    // Finding the clip proves that the false maker is searchable beforehand and that a plain job
    // does not clear it. Without this, the zero after the refresh could mean that it had never
    // been indexed.
    ASSERT_EQ(found(QStringLiteral("Apple")), 1);

    const auto reread = test::runVtdev({QStringLiteral("job"), library, QStringLiteral("--refresh")});
    ASSERT_EQ(reread.exitCode, 0) << reread.err.constData();
    EXPECT_EQ(storedMake(), std::nullopt);
    EXPECT_EQ(found(QStringLiteral("Apple")), 0);
    // The clip is still found by its name, so the refresh rewrote its search row and did not just
    // drop it.
    EXPECT_EQ(found(QStringLiteral("interview")), 1);
    pool->readSync([](db::Connection& db) {
        // The brand itself is kept in the raw metadata, without its two trailing spaces; only the
        // maker drawn from it is gone.
        EXPECT_EQ(db.fetchValue<QString>(QStringLiteral("SELECT json_extract(metadata_raw, '$.containerBrand') FROM asset_capture")),
                  QStringLiteral("qt"));
    });
}

TEST(WatchCommand, PrintsTheLibraryOfEachRescanRequest)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    const auto added = test::runVtdev({QStringLiteral("add-library"), folder.path()});
    ASSERT_EQ(added.exitCode, 0);
    QProcess watch;
    // The process ends by itself after five seconds of watching, which is why the wait for its
    // finish below can be a plain one.
    watch.start(QStringLiteral(VT_VTDEV_PATH), {QStringLiteral("watch"), QStringLiteral("--seconds"), QStringLiteral("5")});
    ASSERT_TRUE(watch.waitForStarted());
    // The file is written once the library is watched (a busy machine may take a while to get there).
    QByteArray log;
    QElapsedTimer waited;
    waited.start();
    // Three ways out: the log says "live", 20 seconds have passed, or the process has ended, in
    // which case waiting longer would be pointless.
    while (!log.contains("live") && waited.elapsed() < 20000 && watch.state() == QProcess::Running) {
        // This waits on standard output, the default channel, while the log comes on standard
        // error. The 200 ms limit is therefore what keeps the log being polled.
        watch.waitForReadyRead(200);
        log += watch.readAllStandardError();
    }
    ASSERT_TRUE(log.contains("live")) << log.constData();
    QFile file(folder.filePath(QStringLiteral("new.mov")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    // Closing flushes the buffered byte to disk, so the whole change is made while the watch is
    // still running.
    file.close();
    ASSERT_TRUE(watch.waitForFinished(20000));
    // Standard output was left unread until now, so it holds everything printed during the run,
    // including the id of the library that the new file belongs to.
    EXPECT_TRUE(watch.readAllStandardOutput().contains(added.out.trimmed())) << (log + watch.readAllStandardError()).constData();
}

} // namespace
} // namespace vt
