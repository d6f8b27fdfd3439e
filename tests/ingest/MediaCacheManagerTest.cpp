/*
 * Runs the cache manager against a real folder on disk and checks what it measures, what it
 * deletes and what it leaves alone. The tests fill the cache through a ThumbnailStore or by hand,
 * plant symbolic links to files in a separate temporary folder, and run the manager's coroutines
 * to their end with blockingWait. They then look at the disk, the change signals and the captured
 * log. The size is unknown until a first measurement and a plain number afterwards, which may be
 * zero.
 */
#include "ingest/MediaCacheManager.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vt::MediaCacheManager;
using vt::ThumbnailStore;

namespace {

// Far larger than what the tests put in the cache, so a measurement that followed even one link
// would reach this bound.
constexpr qint64 outsideBytes = 4 * 1024 * 1024;

QImage redPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    return image;
}

bool writeFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    // Real bytes, not a hole: the file must take room on disk.
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
}

class MediaCacheManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Something big outside the cache that links inside it point at.
        ASSERT_TRUE(outside.isValid());
        ASSERT_TRUE(QDir(outside.path()).mkpath(QStringLiteral("folder")));
        ASSERT_TRUE(writeFile(outside.filePath(QStringLiteral("folder/big.bin")), outsideBytes));
        ASSERT_TRUE(writeFile(outside.filePath(QStringLiteral("big.bin")), outsideBytes));
    }
    QString cacheFolder() const { return home.catalogueFolder() + QStringLiteral("/media-cache"); }
    // QFileInfo gives size 0 for a file that is gone, so a deleted file fails this check just as a
    // shortened one does.
    bool outsideIntact() const
    {
        return QFileInfo(outside.filePath(QStringLiteral("folder/big.bin"))).size() == outsideBytes
               && QFileInfo(outside.filePath(QStringLiteral("big.bin"))).size() == outsideBytes;
    }

    // Members are built in this order and destroyed in reverse: the catalogue folder has to exist
    // before the store gets its path, and the manager is built on the store, so it comes last and
    // goes first.
    vt::test::ScratchDataHome home;
    QTemporaryDir outside;
    ThumbnailStore store{home.makeCatalogueFolder()};
    MediaCacheManager manager{store};
};

} // namespace

TEST_F(MediaCacheManagerTest, MeasuresWhatTheCacheTakesWithoutFollowingLinks)
{
    EXPECT_FALSE(manager.sizeInBytes().has_value());
    EXPECT_FALSE(manager.isWorking());

    const QUuid id = QUuid::createUuid();
    store.writeThumbnail(redPicture(64, 36), id);
    store.writeContactSheet(redPicture(400, 112), id);
    // Qt leaves dot files out of a directory listing unless asked for them, so a measurement that
    // forgot them would fall short by these 10000 bytes.
    ASSERT_TRUE(writeFile(cacheFolder() + QStringLiteral("/.hidden"), 10000));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("folder")), store.rootDirectory() + QStringLiteral("/linked-folder")));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("big.bin")), store.rootDirectory() + QStringLiteral("/linked-file")));

    // The spies are attached before the refresh so that they see the working state switch on as
    // well as off.
    QSignalSpy sizeSpy(&manager, &MediaCacheManager::sizeInBytesChanged);
    QSignalSpy workingSpy(&manager, &MediaCacheManager::isWorkingChanged);
    vt::blockingWait(manager.refreshSize());
    ASSERT_TRUE(manager.sizeInBytes().has_value());
    const qint64 measured = *manager.sizeInBytes();
    // Two JPEGs, the hidden file and five folders at least; the linked 4 MiB never.
    const qint64 logical = QFileInfo(ThumbnailStore::filePath(store.rootDirectory(), id)).size()
                           + QFileInfo(ThumbnailStore::filePath(store.contactSheetDirectory(), id)).size() + 10000;
    EXPECT_GE(measured, logical);
    EXPECT_LT(measured, outsideBytes);
    EXPECT_EQ(measured, MediaCacheManager::directorySize(cacheFolder()));
    EXPECT_FALSE(manager.isWorking());
    EXPECT_EQ(sizeSpy.count(), 1);
    // One refresh switches the working state twice, and the signal carries the new value. The
    // count is asserted because the next two lines index into the spy.
    ASSERT_EQ(workingSpy.count(), 2);
    EXPECT_TRUE(workingSpy[0][0].toBool());
    EXPECT_FALSE(workingSpy[1][0].toBool());

    // The same size again is stored silently.
    vt::blockingWait(manager.refreshSize());
    EXPECT_EQ(sizeSpy.count(), 1);

    // Growing the cache grows the measurement by at least the added bytes.
    ASSERT_TRUE(writeFile(cacheFolder() + QStringLiteral("/contact-sheets/extra.bin"), 100000));
    EXPECT_GE(MediaCacheManager::directorySize(cacheFolder()), measured + 100000);
}

TEST_F(MediaCacheManagerTest, AMissingOrLinkedCacheFolderMeasuresZero)
{
    ASSERT_TRUE(QDir(cacheFolder()).removeRecursively());
    vt::blockingWait(manager.refreshSize());
    // An optional equals 0 only if it holds a value, so this also tells a measured zero from no
    // measurement at all.
    EXPECT_EQ(manager.sizeInBytes(), 0);

    // The link's target holds 8 MiB. None of it may be counted, although the link stands where the
    // cache folder belongs.
    ASSERT_TRUE(QFile::link(outside.path(), cacheFolder()));
    vt::blockingWait(manager.refreshSize());
    EXPECT_EQ(manager.sizeInBytes(), 0);
}

TEST_F(MediaCacheManagerTest, ClearingDeletesTheCacheButNothingItLinksTo)
{
    const QUuid id = QUuid::createUuid();
    store.writeThumbnail(redPicture(64, 36), id);
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("folder")), store.rootDirectory() + QStringLiteral("/linked-folder")));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("big.bin")), store.contactSheetDirectory() + QStringLiteral("/linked-file")));

    vt::log::LogCapture capture;
    QSignalSpy workingSpy(&manager, &MediaCacheManager::isWorkingChanged);
    // clearAll has to measure by itself: this test never calls refreshSize, yet expects a known
    // size of zero below.
    vt::blockingWait(manager.clearAll());
    EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
    EXPECT_TRUE(outsideIntact());
    EXPECT_EQ(manager.sizeInBytes(), 0);
    EXPECT_FALSE(manager.isWorking());
    EXPECT_EQ(workingSpy.count(), 2);
    EXPECT_EQ(capture.messages(QStringLiteral("media-cache")), QStringList{QStringLiteral("Cleared media cache")});

    // Clearing a cache that is not there still reports and measures.
    capture.clear();
    vt::blockingWait(manager.clearAll());
    EXPECT_EQ(capture.messages(QStringLiteral("media-cache")), QStringList{QStringLiteral("Cleared media cache")});
    EXPECT_EQ(manager.sizeInBytes(), 0);

    // The next write brings the folders back.
    store.writeThumbnail(redPicture(8, 8), id);
    EXPECT_TRUE(QFileInfo::exists(ThumbnailStore::filePath(store.rootDirectory(), id)));
}

TEST_F(MediaCacheManagerTest, ACacheFolderThatIsALinkLosesOnlyTheLink)
{
    ASSERT_TRUE(QDir(cacheFolder()).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), cacheFolder()));
    vt::blockingWait(manager.clearAll());
    // exists() looks through a link and is also false for one whose target is gone, so a link left
    // behind has to be ruled out separately.
    EXPECT_FALSE(QFileInfo(cacheFolder()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
    EXPECT_TRUE(outsideIntact());
}

TEST_F(MediaCacheManagerTest, RemovesTheFilesOfTheClipsAskedFor)
{
    const QUuid kept = QUuid::createUuid();
    const QUuid removed = QUuid::createUuid();
    store.writeThumbnail(redPicture(8, 8), kept);
    store.writeThumbnail(redPicture(8, 8), removed);
    store.writeContactSheet(redPicture(8, 8), removed);
    vt::blockingWait(manager.refreshSize());
    const auto sizeBefore = manager.sizeInBytes();

    vt::log::LogCapture capture;
    vt::blockingWait(manager.removeCachedMedia({}));
    EXPECT_TRUE(capture.messages(QStringLiteral("media-cache")).isEmpty());

    // The log line counts the ids asked for, not the files found: two of these three were never
    // cached, and the message still says 3.
    vt::blockingWait(manager.removeCachedMedia({QUuid::createUuid(), removed, QUuid::createUuid()}));
    EXPECT_EQ(capture.messages(QStringLiteral("media-cache")), QStringList{QStringLiteral("Removed cached media for 3 assets")});
    EXPECT_FALSE(QFileInfo::exists(ThumbnailStore::filePath(store.rootDirectory(), removed)));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailStore::filePath(store.contactSheetDirectory(), removed)));
    EXPECT_TRUE(QFileInfo::exists(ThumbnailStore::filePath(store.rootDirectory(), kept)));
    EXPECT_EQ(manager.sizeInBytes(), sizeBefore); // not measured again
    EXPECT_FALSE(manager.isWorking());
}

TEST_F(MediaCacheManagerTest, AMeasurementOrClearEndsWithoutAManagerThatWentMeanwhile)
{
    for (const bool clearing : {false, true}) {
        auto gone = std::make_unique<MediaCacheManager>(store);
        // A QCoro task starts at once and runs to its first suspension, so the work is already
        // under way when the manager is destroyed below.
        QCoro::Task<void> work = clearing ? gone->clearAll() : gone->refreshSize();
        // The caller owns the task; the manager goes while the folder is read.
        gone.reset();
        // Resumed, it finds its token stale and ends without touching the manager
        // (a use after free under the address sanitizer).
        vt::blockingWait(std::move(work));
    }
}
