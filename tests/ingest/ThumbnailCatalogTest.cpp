/*
 * Checks that previews asked for by clip id come from disk once and from memory after that, within
 * fixed limits. Pictures are written through the store, requested through the catalog by blocking
 * on its coroutines, and then deleted from disk, so that a later hit can only come from memory.
 * The same object also carries a revision number with a change signal, tested without any
 * pictures. The last test needs no fixture, since it makes its own catalog and checks that opening
 * fails when the preview folders cannot be created.
 */
#include "ingest/ThumbnailCatalog.h"
#include "platform/Coro.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using vt::ThumbnailCatalog;
using vt::ThumbnailStore;

namespace {

QImage cyanPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

class ThumbnailCatalogTest : public ::testing::Test {
protected:
    // Must stay above the catalog: members are initialised in the order they are declared, and the
    // catalog's initialiser calls into this one. They are destroyed in reverse, so the catalog
    // goes first.
    vt::test::ScratchDataHome home;
    ThumbnailCatalog catalog{ThumbnailStore(home.makeCatalogueFolder())};
    const ThumbnailStore& store() { return catalog.store(); }
};

} // namespace

TEST_F(ThumbnailCatalogTest, RemembersImagesButNeverAMissingFile)
{
    const QUuid id = QUuid::createUuid();
    // Both ids are asked for before their files exist. If such a miss were remembered, the same
    // requests after the write would still come back empty.
    EXPECT_FALSE(vt::blockingWait(catalog.image(id)).has_value());
    EXPECT_FALSE(vt::blockingWait(catalog.contactSheet(id)).has_value());

    // A later ingest writes the files: the next requests find them.
    store().writeThumbnail(cyanPicture(64, 36), id);
    store().writeContactSheet(cyanPicture(800, 112), id);
    auto thumbnail = vt::blockingWait(catalog.image(id));
    auto sheet = vt::blockingWait(catalog.contactSheet(id));
    ASSERT_TRUE(thumbnail.has_value());
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(thumbnail->size(), QSize(64, 36));
    EXPECT_EQ(sheet->size(), QSize(800, 112));

    // Once loaded they are served from memory, even after the files are gone.
    store().removeMedia(id);
    thumbnail = vt::blockingWait(catalog.image(id));
    sheet = vt::blockingWait(catalog.contactSheet(id));
    ASSERT_TRUE(thumbnail.has_value());
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(thumbnail->size(), QSize(64, 36));
    EXPECT_EQ(sheet->size(), QSize(800, 112));
}

TEST_F(ThumbnailCatalogTest, TellsWhetherAStillIsHeldWithoutLoadingIt)
{
    const QUuid shown = QUuid::createUuid();
    const QUuid absent = QUuid::createUuid();
    store().writeThumbnail(cyanPicture(32, 18), shown);
    store().writeContactSheet(cyanPicture(64, 18), absent);
    EXPECT_FALSE(catalog.hasCachedImage(shown)) << "a file on disk is not in memory yet";

    // The three loads set up the two answers below: a still that was found, a still that was not,
    // and a sheet held under the same id as the missing still.
    ASSERT_TRUE(vt::blockingWait(catalog.image(shown)).has_value());
    ASSERT_FALSE(vt::blockingWait(catalog.image(absent)).has_value());
    ASSERT_TRUE(vt::blockingWait(catalog.contactSheet(absent)).has_value());
    EXPECT_TRUE(catalog.hasCachedImage(shown));
    EXPECT_FALSE(catalog.hasCachedImage(absent)) << "a missing still is not remembered, a held sheet is not a still";
}

TEST_F(ThumbnailCatalogTest, TwoRequestsAtOnceBothGetTheImage)
{
    const QUuid id = QUuid::createUuid();
    store().writeThumbnail(cyanPicture(32, 18), id);
    // The catalog and id are parameters, not captures, because a coroutine copies its parameters
    // into its own frame, while captures stay in the lambda object and can go away before the
    // coroutine ends.
    auto both = [](ThumbnailCatalog* catalog, QUuid id) -> QCoro::Task<int> {
        // Both requests are made before either is awaited, so the second can arrive while the
        // first is still under way. Each one that yields an image adds 1, hence the expected 2.
        auto first = catalog->image(id);
        auto second = catalog->image(id);
        const auto a = co_await std::move(first);
        const auto b = co_await std::move(second);
        co_return int(a.has_value()) + int(b.has_value());
    };
    EXPECT_EQ(vt::blockingWait(both(&catalog, id)), 2);
}

TEST_F(ThumbnailCatalogTest, HoldsAtMostFourHundredThumbnailsAndThirtySheets)
{
    QList<QUuid> ids;
    // Writes one still more than the limit. The sheet condition uses <= for the same reason: with
    // a limit of 30, i runs from 0 to 30 and 31 sheets are written.
    for (int i = 0; i < ThumbnailCatalog::imageCacheLimit + 1; ++i) {
        ids.append(QUuid::createUuid());
        store().writeThumbnail(cyanPicture(4, 4), ids.last());
        if (i <= ThumbnailCatalog::sheetCacheLimit)
            store().writeContactSheet(cyanPicture(4, 4), ids.last());
    }
    for (const QUuid& id : ids) {
        ASSERT_TRUE(vt::blockingWait(catalog.image(id)).has_value());
        // Only the first ids were given a sheet, so the others are skipped here instead of failing
        // the assertion.
        if (QFile::exists(ThumbnailStore::filePath(store().contactSheetDirectory(), id))) {
            ASSERT_TRUE(vt::blockingWait(catalog.contactSheet(id)).has_value());
        }
    }
    // With both folders gone, memory is the only source left. The pass below therefore counts what
    // survived, and as a miss is not remembered, counting pushes nothing out.
    ASSERT_TRUE(QDir(store().rootDirectory()).removeRecursively());
    ASSERT_TRUE(QDir(store().contactSheetDirectory()).removeRecursively());

    int images = 0;
    int sheets = 0;
    for (const QUuid& id : ids) {
        images += vt::blockingWait(catalog.image(id)).has_value() ? 1 : 0;
        sheets += vt::blockingWait(catalog.contactSheet(id)).has_value() ? 1 : 0;
    }
    EXPECT_EQ(images, ThumbnailCatalog::imageCacheLimit);
    EXPECT_EQ(sheets, ThumbnailCatalog::sheetCacheLimit);
}

TEST_F(ThumbnailCatalogTest, RevisionNotifiesOnlyWhenItChanges)
{
    QSignalSpy spy(&catalog, &ThumbnailCatalog::revisionChanged);
    EXPECT_EQ(catalog.revision(), 0);
    catalog.setRevision(0);
    EXPECT_EQ(spy.count(), 0);
    catalog.setRevision(catalog.revision() + 1);
    // The line before has already moved the revision from 0 to 1, so this call repeats the current
    // value and must stay silent: one signal for two calls.
    catalog.setRevision(1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.first().first().toLongLong(), 1);
    EXPECT_EQ(catalog.property("revision").toLongLong(), 1);

    catalog.nextRevision();
    catalog.nextRevision();
    // One signal from before plus one for each nextRevision() makes three, while the value goes
    // from 1 to 3.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.last().first().toLongLong(), 3);
}

TEST(ThumbnailCatalogOpen, IsMadeOnlyWhenThePreviewFoldersCanBe)
{
    vt::test::ScratchDataHome home;
    {
        // The inner scope ends the catalog's life before its folders are deleted below.
        const auto catalog = ThumbnailCatalog::open(home.makeCatalogueFolder());
        ASSERT_NE(catalog, nullptr);
        EXPECT_EQ(catalog->store().rootDirectory(), home.catalogueFolder() + QStringLiteral("/media-cache/thumbnails"));
    }
    ASSERT_TRUE(QDir(home.catalogueFolder() + QStringLiteral("/media-cache")).removeRecursively());
    // A plain file now holds the name the folder needs, so the folder cannot be made and open()
    // has to return null. The real folder is removed first because a file cannot be opened for
    // writing where a directory stands.
    QFile blocker(home.catalogueFolder() + QStringLiteral("/media-cache"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(ThumbnailCatalog::open(home.catalogueFolder()), nullptr);
}
