// A clip whose file another clip's file replaced (`mv b.mp4 a.mp4`) is kept,
// missing, with its work. Wherever a person or a file sees it, it has its own
// last path; an edit of it says that it is missing and writes nothing beside the
// other clip's file.
#include "browser/DuplicateGroupModel.h"
#include "browser/DuplicateList.h"
#include "browser/DuplicatesView.h"
#include "catalogue/AssetReview.h"
#include "catalogue/CatalogExport.h"
#include "catalogue/DuplicateFinder.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "sidecars/SidecarStore.h"
#include "inspector/InspectorView.h"
#include "inspector/ReviewSection.h"
#include "inspector/SingleClipInspector.h"
#include "platform/Coro.h"
#include "platform/Identifiers.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/LibraryScanner.h"
#include "scanning/ScanThreads.h"
#include "support-ui/FakeClock.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/FakeMediaPlayer.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/UiCatalogueFixture.h"
#include "tags/ClipSearch.h"
#include "ui/AppCommandBus.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/RatingControl.h"
#include "ui/RatingPainter.h"
#include "ui/WrappedText.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace vt {
namespace {

// Puts real files in a library folder, scans them, renames one over another, scans again and then
// follows the clip that lost its file through the catalogue, the inspector, the duplicates sheet,
// search and the export. The helpers change the disk and the database separately, so a file change
// reaches the catalogue only through a later scan(). Clips are followed by id, because after the
// rename two rows share one relative path. The inspector's services are pointers to members of the
// fixture, so a view made with them must not outlive it.
class ClipWhosePathWasTaken : public test::UiCatalogueFixture {
protected:
    ClipWhosePathWasTaken()
        : library(catalogue.addLibrary(QStringLiteral("Shoot")))
    {
        IconProvider::installFallbackTheme();
    }

    QString pathOf(const QString& relative) const { return library.rootPathHint + QLatin1Char('/') + relative; }
    // Equal content gives byte-identical files, which is how a test makes a copy. A failed ASSERT
    // returns from this helper alone; the test that called it goes on. The file is flushed and
    // closed as the function ends, so a scan after it reads the whole content.
    void writeFile(const QString& relative, const QByteArray& content) const
    {
        QDir().mkpath(QFileInfo(pathOf(relative)).path());
        QFile file(pathOf(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.repeated(512));
    }
    // Blocks until the scanner's stream ends. The summary comes from the Finished phase; without
    // one, a default-made summary is returned.
    ScanSummary scan()
    {
        const std::shared_ptr<LibraryScanner> scanner = LibraryScanner::create(database, threads);
        ScanSummary summary;
        // Everything the coroutine needs is passed as a parameter, since parameters are kept in
        // its frame across each co_await while captures would stay in the lambda object. The
        // shared pointer keeps the scanner alive; the plain pointer to the summary holds because
        // blockingWait ends before this function does.
        const auto run = [](std::shared_ptr<LibraryScanner> scanner, Library library, ScanSummary* summary) -> QCoro::Task<void> {
            auto stream = scanner->scan(library);
            for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
                if (const auto* finished = std::get_if<ScanProgress::Finished>(&(*it).phase))
                    *summary = finished->summary;
            }
        };
        blockingWait(run(scanner, library, &summary));
        // As the coordinator does after a scan: the library's full-text rows anew.
        database.pool->writeSync([&](db::Connection& db) { SearchIndexer::reindex(db, library.id); });
        return summary;
    }
    Asset row(const QUuid& id) const
    {
        // The id must belong to a stored row: the result is dereferenced directly.
        return database.pool->readSync([&](db::Connection& db) { return *db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
    }
    // Takes the item from the repository's own query instead of building one from row(). ASSERT
    // can't be used in a function that returns a value, so an unknown id is recorded as a failure
    // and gives an empty item.
    AssetListItem itemOf(const QUuid& id) const
    {
        const QList<AssetListItem> all = database.pool->readSync([](db::Connection& c) { return LibraryRepository::assets(c, std::nullopt, 1000); });
        for (const AssetListItem& item : all) {
            if (item.id() == id)
                return item;
        }
        ADD_FAILURE() << "no list item for the clip";
        return {};
    }
    InspectorServices services()
    {
        InspectorServices services;
        services.availability = &availability;
        services.thumbnails = &thumbnails;
        services.commands = &commands;
        services.dialogs = &dialogs;
        services.makePlayer = test::FakeMediaPlayer::factory(players);
        // The first callback answers true for every path and the second does nothing.
        services.fileAccess = {[](const QString&) { return true; }, [](const QString&) {}};
        services.clock = &clock;
        return services;
    }

    ScanThreads threads;
    Library library;
    test::FakeThumbnailCatalog thumbnails;
    LibraryAvailability availability{catalogue.repository, nullptr};
    AppCommandBus commands;
    test::FakeDialogs dialogs;
    test::FakeClock clock;
    std::shared_ptr<test::FakeMediaPlayer::Log> players = std::make_shared<test::FakeMediaPlayer::Log>();
};

TEST_F(ClipWhosePathWasTaken, KeepsItsOwnPathWhereverItIsShownAndAnEditSaysItIsMissing)
{
    // a.mp4 has a copy in Backup/, so the duplicates sheet lists it.
    writeFile(QStringLiteral("Day 1/a.mp4"), "footage of a");
    // This makes b's file 27 x 512 = 13,824 bytes against 12 x 512 = 6,144 for a's, so the two
    // differ in size as well as content.
    writeFile(QStringLiteral("Day 1/b.mp4"), "footage of b, a longer take");
    writeFile(QStringLiteral("Backup/a.mp4"), "footage of a");
    ASSERT_EQ(scan(), (ScanSummary{3, 0, 0, 0, 0, 0}));
    // The ids are collected before the rename, while each path names one clip. Afterwards a map
    // keyed by path would keep just one of the two rows at "Day 1/a.mp4".
    QMap<QString, QUuid> idOf;
    database.pool->readSync([&](db::Connection& db) {
        for (const Asset& asset : db::fetchAll<Asset>(db, QStringLiteral("WHERE library_id = ?"), db::args(library.id)))
            idOf.insert(asset.relativePath, asset.id);
    });
    const QUuid a = idOf.value(QStringLiteral("Day 1/a.mp4"));
    const QUuid b = idOf.value(QStringLiteral("Day 1/b.mp4"));
    // Not 5, so that the 5 stored later can only come from the click.
    ASSERT_TRUE(blockingWait(catalogue.repository.setRating(4, {a})).succeeded());
    ASSERT_TRUE(blockingWait(catalogue.repository.setRating(2, {b})).succeeded());

    // POSIX rename replaces an existing target, as mv does; QFile::rename would refuse.
    ASSERT_EQ(std::rename(QFile::encodeName(pathOf(QStringLiteral("Day 1/b.mp4"))).constData(),
                          QFile::encodeName(pathOf(QStringLiteral("Day 1/a.mp4"))).constData()),
              0);
    // The first field, 3 when the files were new, is now 0: the replaced file does not count as a
    // new clip.
    ASSERT_EQ(scan(), (ScanSummary{0, 1, 0, 1, 0, 1}));
    const QString ownPath = QStringLiteral("Day 1/a.mp4");
    const QString idText = a.toString(QUuid::WithoutBraces);
    EXPECT_EQ(row(b).relativePath, ownPath);
    const Asset lost = row(a);
    EXPECT_EQ(lost.relativePath, ownPath);
    EXPECT_EQ(lost.availability, AssetAvailability::missing);
    EXPECT_TRUE(lost.pathTaken);

    // The inspector's line.
    InspectorView inspector(catalogue.repository, services());
    inspector.resize(320, 900);
    inspector.setItems({itemOf(a)});
    inspector.show();
    ASSERT_NE(inspector.singleClipInspector(), nullptr);
    const auto* line = inspector.findChild<WrappedText*>(QStringLiteral("clipRelativePath"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), PlainText::name(ownPath));

    // An edit: the catalogue keeps it, and the clip is said to be missing;
    // nothing is written beside the other clip's file.
    const auto sidecarThere = [&] {
        // An absent sidecar reads as empty bytes, so the comparison after the edit works whether
        // or not the other clip had one.
        QFile file(SidecarStore::sidecarPath(pathOf(ownPath)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = sidecarThere();
    ReviewSection* review = inspector.singleClipInspector()->reviewSection();
    auto* error = review->findChild<WrappedText*>(QStringLiteral("reviewError"));
    ASSERT_NE(error, nullptr);
    RatingControl* stars = review->ratingControl();
    // Computed from the control's own rectangle and font, so the click lands on the fifth star
    // whatever the layout.
    const QRectF fifth = RatingPainter::starRect(QRectF(stars->rect()), false, stars->font(), 5);
    QTest::mouseClick(stars, Qt::LeftButton, {}, fifth.center().toPoint());
    // isHidden() asks about the line itself, not its parents. The catalogue is read below without
    // a further wait, so the rating must be stored by the time the line shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isHidden(); }, 10000));
    EXPECT_EQ(error->text(), QStringLiteral("The clip is missing: another clip now has its name."));
    const std::optional<AssetReview> stored = database.pool->readSync(
        [&](db::Connection& db) { return db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), db::args(a)); });
    EXPECT_EQ(stored ? stored->rating : std::nullopt, 5);
    EXPECT_EQ(sidecarThere(), before);

    // The duplicates sheet.
    DuplicatesView sheet(catalogue.repository, DuplicateFinder(database), &thumbnails, dialogs);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.phase() != DuplicatesView::Phase::loading; }, 10000));
    QStringList listed;
    const DuplicateGroupModel& sets = sheet.listArea()->groups();
    // Top-level rows are sets and their children are copies; both levels are flattened into one
    // list.
    for (int set = 0; set < sets.rowCount(); ++set) {
        for (int copy = 0; copy < sets.rowCount(sets.index(set, 0)); ++copy)
            listed.append(sets.copyIndex(set, copy).data(DuplicateGroupModel::RelativePathRole).toString());
    }
    listed.sort();
    // The other clip now has the same path, so if it were in a set too, that path would be listed
    // twice.
    EXPECT_EQ(listed, QStringList({QStringLiteral("Backup/a.mp4"), ownPath}));

    // Search: found by the words of its own path, and by no word of its id.
    const auto found = [&](const QString& text) {
        QList<QUuid> ids;
        for (const AssetListItem& item : blockingWait(ClipSearch::results(database, text, library.id)))
            ids.append(item.id());
        return ids;
    };
    // The other clip's path has this word too, hence contains() and not an exact list.
    EXPECT_TRUE(found(QStringLiteral("Day")).contains(a));
    // Eight characters are the id's first group, up to its hyphen.
    EXPECT_TRUE(found(idText.left(8)).isEmpty());
    // Reads the indexed text itself. A missing row gives an empty string, which fails the "Day 1"
    // check instead of passing as free of the id.
    const QString searchRow = database.pool->readSync([&](db::Connection& db) {
        return db.fetchValue<QString>(QStringLiteral("SELECT content FROM asset_search WHERE asset_uuid = ?"), db::args(uuidText(a)))
            .value_or(QString());
    });
    EXPECT_TRUE(searchRow.contains(QStringLiteral("Day 1"))) << searchRow.toStdString();
    EXPECT_FALSE(searchRow.contains(idText, Qt::CaseInsensitive)) << searchRow.toStdString();

    // The backup.
    const CatalogExport backup = CatalogExport::decode(blockingWait(CatalogExport::exportData(database, QDateTime::currentDateTimeUtc())));
    QStringList exported;
    // The availability is added because the path alone no longer tells the two clips apart.
    for (const CatalogExport::Clip& clip : backup.clips)
        exported.append(clip.relativePath + QLatin1Char(' ') + toText(clip.availability));
    exported.sort();
    EXPECT_EQ(exported, QStringList({QStringLiteral("Backup/a.mp4 online"), QStringLiteral("Day 1/a.mp4 missing"),
                                     QStringLiteral("Day 1/a.mp4 online")}));
}

} // namespace
} // namespace vt
