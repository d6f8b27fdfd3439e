#include "browser/model/ClipBrowserModel.h"

#include "catalogue/ClipChanges.h"
#include "catalogue/LibraryRepository.h"
#include "ingest/MediaIngestService.h"
#include "platform/Coro.h"
#include "platform/db/Record.h"
#include "support-ui/FakeClock.h"
#include "support-ui/UiCatalogueFixture.h"
#include "tags/TagRepository.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

/// Stores probe results through the ingest's own write, as a finished batch does.
class IngestWrites : public MediaIngestService {
public:
    IngestWrites(AppDatabase database, const QString& folder)
        : MediaIngestService(std::move(database), ThumbnailStore(folder), {})
    {
    }
    void store(const AssetMedia& media, const AssetCapture& capture)
    {
        blockingWait(save({IngestResult{media, capture}}));
    }
};

/// Holds a search's read on its pool thread once its snapshot is taken (at the first
/// statement after its full-text match) until the test lets it go.
class SearchGate {
public:
    /// Holds the next search; called before it is submitted.
    void arm()
    {
        QMutexLocker lock(&m_mutex);
        m_armed = true;
        m_open = false;
        m_holding = false;
        m_searching = nullptr;
    }
    /// The pool's statement trace.
    void trace(const QString& sql)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_armed)
            return;
        if (sql.contains(QStringLiteral("asset_search MATCH"))) {
            m_searching = QThread::currentThread();
            return;
        }
        if (QThread::currentThread() != m_searching)
            return;
        m_armed = false;
        m_holding = true;
        while (!m_open)
            m_released.wait(&m_mutex);
    }
    bool holding()
    {
        QMutexLocker lock(&m_mutex);
        return m_holding;
    }
    void release()
    {
        QMutexLocker lock(&m_mutex);
        m_open = true;
        m_released.notify_all();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_released;
    bool m_armed = false;
    bool m_open = true;
    bool m_holding = false;
    QThread* m_searching = nullptr;
};

QStringList tagNames(const ClipRecord& record)
{
    QStringList names;
    for (const TagSuggestion& tag : record.tags)
        names.append(tag.displayName);
    return names;
}

// The model over a real catalogue: each kind of committed write reaches the row of the
// clip it touched, in place, with only that clip read again.
class ClipBrowserModelTest : public test::UiCatalogueFixture {
protected:
    void SetUp() override
    {
        shoot = catalogue.addLibrary(QStringLiteral("Shoot"));
        other = catalogue.addLibrary(QStringLiteral("Other"));
        for (int i = 0; i < 6; ++i) {
            test::CatalogueBuilder::Clip clip{};
            clip.relativePath = QStringLiteral("clip %1.mov").arg(i);
            clip.addedSeconds = i + 1;
            clip.writeFile = false;
            // The first clip is fresh from a scan: no media or capture yet.
            if (i == 0) {
                clip.durationSeconds.reset();
                clip.width.reset();
                clip.height.reset();
                clip.codec.reset();
            }
            clips.append(catalogue.addClip(i < 4 ? shoot : other, clip));
        }
        beach = catalogue.addTag(QStringLiteral("beach"));
        coast = catalogue.addTag(QStringLiteral("coast"));
        catalogue.tagClips(beach, {clips[1]});
        catalogue.tagClips(coast, {clips[2]});

        // A removed clip, which no list holds: a write to it marks the end of the writes before.
        test::CatalogueBuilder::Clip gone{};
        gone.relativePath = QStringLiteral("gone.mov");
        gone.writeFile = false;
        removed = catalogue.addClip(shoot, gone).id;
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(QStringLiteral("UPDATE asset SET deleted_at = updated_at WHERE id = ?"), db::args(removed));
        });
    }

    /// Waits until the model has taken in every commit made so far and read what they touched.
    void settle(const ClipBrowserModel& model)
    {
        bool seen = false;
        const db::ValueObservation marks = ClipChanges::observe(*database.pool, [&](const QSet<QUuid>& ids) { seen |= ids.contains(removed); });
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(QStringLiteral("UPDATE asset SET file_size = file_size + 1 WHERE id = ?"), db::args(removed));
        });
        // Commits reach every observer in their order: the model has heard of all before the mark.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.hasPendingReads(); }, 10000));
    }

    std::unique_ptr<ClipBrowserModel> makeModel(const ClipListScope& scope = ClipListScope::allLibraries())
    {
        auto model = std::make_unique<ClipBrowserModel>(ClipBrowserModel::Services{.database = database});
        model->setScope(scope);
        // Every fixture scope has clips: the first page is in once rows show.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rows()->rowCount() > 0 && model->rows()->rowCount() == model->totalCount()
                                                 && model->assets().size() == model->totalCount(); },
                                    10000));
        return model;
    }

    /// The row of a clip as the grid draws it.
    static const AssetListItem& shown(const ClipBrowserModel& model, const Asset& clip)
    {
        const AssetListItem* item = model.rows()->item(model.rows()->row(clip.id));
        EXPECT_NE(item, nullptr);
        static const AssetListItem none;
        return item ? *item : none;
    }

    Library shoot, other;
    QList<Asset> clips; // oldest first; the model shows them newest first
    Tag beach, coast;
    QUuid removed;
};

TEST_F(ClipBrowserModelTest, EveryKindOfWriteReachesItsClipsRowInPlace)
{
    struct Case {
        const char* name;
        QList<int> touched; // the clips the write changes
        std::function<void()> write;
        std::function<bool(const ClipRecord&)> shows;
    };
    IngestWrites ingest(database, database.folder);
    const auto marker = [&](int clip) {
        database.pool->writeSync([&](db::Connection& c) {
            LibraryRepository::insertMarker(
                c, AssetMarker{QUuid::createUuid(), clips[clip].id, 4.5, QStringLiteral("good"), QStringLiteral("take"), test::CatalogueBuilder::at(9)});
        });
        blockingWait(catalogue.repository.markersDidChange(clips[clip].id));
    };
    const auto setAvailability = [&](const QString& where, const db::Arguments& arguments, AssetAvailability availability) {
        // As the scanner marks what it cannot reach, and marks it online once it can.
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(QStringLiteral("UPDATE asset SET availability = ?, updated_at = ? WHERE ") + where,
                      db::args(availability, test::CatalogueBuilder::at(50)) + arguments);
        });
    };
    const Case cases[] = {
        {
            "media and capture written by ingest",
            {0},
            [&] {
                // Initialised whole: GCC 12 with the sanitizers at -O1 takes a text assigned to
                // the record afterwards for a read of an uninitialised member.
                const AssetMedia media{
                    .assetID = clips[0].id, .durationSeconds = 42.0, .width = 3840, .height = 2160, .codec = QStringLiteral("hevc")};
                AssetCapture capture;
                capture.assetID = clips[0].id;
                capture.cameraMake = QStringLiteral("Sony");
                capture.colorProfile = QStringLiteral("S-Log3");
                ingest.store(media, capture);
            },
            [](const ClipRecord& r) {
                return r.item.media && r.item.media->durationSeconds == 42.0 && r.item.media->width == 3840 && r.item.capture
                       && r.item.capture->colorProfile == QStringLiteral("S-Log3");
            },
        },
        {
            "rating",
            {2},
            [&] { blockingWait(catalogue.repository.setRating(4, {clips[2].id})); },
            [](const ClipRecord& r) { return r.item.review && r.item.review->rating == 4; },
        },
        {
            "notes",
            {3},
            [&] { blockingWait(catalogue.repository.setNotes(QStringLiteral("wide shot"), clips[3].id)); },
            [](const ClipRecord& r) { return r.item.review && r.item.review->notes == QStringLiteral("wide shot"); },
        },
        {
            "marker",
            {4},
            [&] { marker(4); },
            [](const ClipRecord& r) { return r.markers.size() == 1 && r.markers[0].positionSeconds == 4.5; },
        },
        {
            "tag link",
            {5},
            [&] { blockingWait(catalogue.tags.applyTag(beach.id, {clips[5].id})); },
            [](const ClipRecord& r) { return tagNames(r) == QStringList{QStringLiteral("beach")}; },
        },
        {
            "tag merge",
            {1, 5},
            [&] { blockingWait(catalogue.tags.merge(beach.id, coast.id)); },
            [](const ClipRecord& r) { return tagNames(r) == QStringList{QStringLiteral("coast")}; },
        },
        {
            "colour profile set by hand",
            {3},
            [&] { blockingWait(catalogue.repository.updateCapture(QStringLiteral("HLG"), {clips[3].id})); },
            [](const ClipRecord& r) {
                return r.item.capture && r.item.capture->colorProfile == QStringLiteral("HLG")
                       && r.item.capture->colorProfileSource == ColorProfileSource::manual;
            },
        },
        {
            "clip offline",
            {2},
            [&] { setAvailability(QStringLiteral("id = ?"), db::args(clips[2].id), AssetAvailability::offline); },
            [](const ClipRecord& r) { return r.item.asset.availability == AssetAvailability::offline; },
        },
        {
            "clip back online",
            {2},
            [&] { setAvailability(QStringLiteral("id = ?"), db::args(clips[2].id), AssetAvailability::online); },
            [](const ClipRecord& r) { return r.item.asset.availability == AssetAvailability::online; },
        },
        {
            "library unreachable",
            {4, 5},
            [&] { setAvailability(QStringLiteral("library_id = ?"), db::args(other.id), AssetAvailability::offline); },
            [](const ClipRecord& r) { return r.item.asset.availability == AssetAvailability::offline; },
        },
        {
            "library back",
            {4, 5},
            [&] { setAvailability(QStringLiteral("library_id = ?"), db::args(other.id), AssetAvailability::online); },
            [](const ClipRecord& r) { return r.item.asset.availability == AssetAvailability::online; },
        },
    };

    auto model = makeModel();
    ASSERT_EQ(model->rows()->rowCount(), 6);
    model->setSelectedIDs({clips[1].id, clips[4].id});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QHash<QUuid, ClipRecord> before;
        for (const Asset& clip : clips)
            before.insert(clip.id, *model->record(clip.id));
        const QList<QUuid> order = model->rows()->ids();
        QSignalSpy resets(model->rows(), &QAbstractItemModel::modelReset);
        QSignalSpy moves(model->rows(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy repaints(model->rows(), &QAbstractItemModel::dataChanged);
        QSignalSpy reread(model.get(), &ClipBrowserModel::rereadFinished);
        const quint64 readsBefore = model->rereadCount();

        c.write();
        settle(*model);
        QSet<QUuid> touched;
        for (int i : c.touched)
            touched.insert(clips[i].id);

        for (int i : c.touched) {
            const ClipRecord* now = model->record(clips[i].id);
            EXPECT_TRUE(c.shows(*now));
            EXPECT_EQ(shown(*model, clips[i]), now->item) << "the row shows the new record";
        }
        // Only the touched clips were read again (once per commit that touched them).
        QSet<QUuid> read;
        for (const auto& call : reread) {
            const QSet<QUuid> ids = call.at(0).value<QSet<QUuid>>();
            EXPECT_TRUE(touched.contains(ids));
            read.unite(ids);
        }
        EXPECT_EQ(read, touched);
        EXPECT_GE(model->rereadCount() - readsBefore, quint64(touched.size()));
        for (const Asset& clip : clips)
            if (!touched.contains(clip.id)) {
                EXPECT_TRUE(model->record(clip.id)->sameContent(before.value(clip.id))) << "untouched " << qPrintable(clip.filename);
            }
        EXPECT_EQ(model->rows()->ids(), order);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(moves.count(), 0);
        // A tile is repainted when what it draws changed (markers and tags are not drawn there).
        bool drawnChanged = false;
        for (const QUuid& id : touched)
            drawnChanged |= !(model->record(id)->item == before.value(id).item);
        EXPECT_EQ(repaints.count() > 0, drawnChanged);
        for (const auto& repaint : repaints) {
            const int first = repaint.at(0).toModelIndex().row(), last = repaint.at(1).toModelIndex().row();
            for (int row = first; row <= last; ++row)
                EXPECT_TRUE(touched.contains(model->rows()->id(row))) << "row " << row << " was repainted";
        }
        EXPECT_EQ(model->selectedIDs(), (QSet<QUuid>{clips[1].id, clips[4].id}));
    }
}

TEST_F(ClipBrowserModelTest, AWriteThatTouchesNoHeldClipReadsNothing)
{
    auto model = makeModel(ClipListScope::library(shoot.id));
    ASSERT_EQ(model->rows()->rowCount(), 4);
    QSignalSpy reread(model.get(), &ClipBrowserModel::rereadFinished);
    // A clip of another library, a tag that no shown clip carries, a collection.
    blockingWait(catalogue.repository.setRating(5, {clips[5].id}));
    const Tag unused = catalogue.addTag(QStringLiteral("night"));
    blockingWait(catalogue.tags.applyTag(unused.id, {clips[4].id}));
    catalogue.addCollection(QStringLiteral("Best"), QStringLiteral("beach"));
    // Then one write that does touch a shown clip: its read is the only one.
    blockingWait(catalogue.repository.setRating(2, {clips[0].id}));
    settle(*model);
    EXPECT_TRUE(model->record(clips[0].id)->item.review.has_value());
    EXPECT_EQ(model->rereadCount(), 1u);
    EXPECT_EQ(reread.count(), 1);
    EXPECT_EQ(reread.first().at(0).value<QSet<QUuid>>(), QSet<QUuid>{clips[0].id});
}

TEST_F(ClipBrowserModelTest, ARolledBackWriteReadsNothing)
{
    auto model = makeModel();
    QSignalSpy reread(model.get(), &ClipBrowserModel::rereadFinished);
    EXPECT_ANY_THROW(database.pool->writeSync([&](db::Connection& c) {
        c.execute(QStringLiteral("UPDATE asset SET filename = 'renamed.mov' WHERE id = ?"), db::args(clips[3].id));
        throw std::runtime_error("refused");
    }));
    // A later write of another clip is the first thing read.
    blockingWait(catalogue.repository.setRating(1, {clips[2].id}));
    settle(*model);
    ASSERT_EQ(reread.count(), 1);
    EXPECT_EQ(reread.first().at(0).value<QSet<QUuid>>(), QSet<QUuid>{clips[2].id});
    EXPECT_EQ(model->record(clips[3].id)->item.asset.filename, clips[3].filename);
}

TEST_F(ClipBrowserModelTest, WritesOfAnotherProgramReachTheRowsOnceFound)
{
    // Another program (the developers' harness) writes through a connection of its own,
    // which passes no hook of this process: only the check for outside commits finds them.
    AppDatabase harness(database.folder);
    const auto write = [&](const QString& sql, const QUuid& clip) {
        harness.pool->writeSync([&](db::Connection& c) { c.execute(sql, db::args(clip)); });
    };
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<bool(const ClipBrowserModel&)> shows;
    };
    const Case cases[] = {
        {"a clip renamed", [&] { write(QStringLiteral("UPDATE asset SET filename = 'renamed.mov' WHERE id = ?"), clips[3].id); },
         [&](const ClipBrowserModel& m) { return m.record(clips[3].id)->item.asset.filename == QStringLiteral("renamed.mov"); }},
        {"a tag taken off", [&] { write(QStringLiteral("DELETE FROM asset_tag WHERE asset_id = ?"), clips[1].id); },
         [&](const ClipBrowserModel& m) { return m.record(clips[1].id)->tags.isEmpty(); }},
        {"a clip gone offline", [&] { write(QStringLiteral("UPDATE asset SET availability = 'offline' WHERE id = ?"), clips[2].id); },
         [&](const ClipBrowserModel& m) { return shown(m, clips[2]).asset.availability == AssetAvailability::offline; }},
        {"a clip removed", [&] { write(QStringLiteral("UPDATE asset SET deleted_at = updated_at WHERE id = ?"), clips[5].id); },
         [&](const ClipBrowserModel& m) { return m.rows()->row(clips[5].id) < 0 && m.totalCount() == 5; }},
    };
    auto model = makeModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        EXPECT_TRUE(QCoro::waitFor(database.pool->checkOutsideCommits()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.shows(*model); }, 10000));
    }
}

TEST_F(ClipBrowserModelTest, AFailedReadOfClipsIsTriedAgainShortly)
{
    // Markers are read with every record: with their table away, reads of clips fail
    // while the list of ids still reads.
    const auto markersAway = [&](bool away) {
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(away ? QStringLiteral("ALTER TABLE asset_marker RENAME TO asset_marker_away")
                           : QStringLiteral("ALTER TABLE asset_marker_away RENAME TO asset_marker"));
        });
    };
    test::FakeClock clock;
    ClipBrowserModel model({.database = database, .clock = &clock});

    // The first page: the list stays loading, not empty, until a later try reads it.
    markersAway(true);
    model.setScope(ClipListScope::allLibraries());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.hasCount() && clock.pendingCount() > 0; }, 10000));
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(model.rows()->rowCount(), 0);
    markersAway(false);
    letWorkEnd();
    EXPECT_TRUE(model.isLoading()) << "nothing but the retry reads the page again";
    clock.advance(ClipBrowserModel::retryDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isLoading() && model.rows()->rowCount() == 6; }, 10000));

    // A changed clip whose read fails keeps its row as it was, then shows the change.
    markersAway(true);
    database.pool->writeSync([&](db::Connection& c) {
        c.execute(QStringLiteral("UPDATE asset SET filename = 'renamed.mov' WHERE id = ?"), db::args(clips[2].id));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingCount() > 0; }, 10000));
    EXPECT_EQ(shown(model, clips[2]).asset.filename, clips[2].filename);
    markersAway(false);
    letWorkEnd();
    clock.advance(ClipBrowserModel::retryDelay);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(model, clips[2]).asset.filename == QStringLiteral("renamed.mov"); }, 10000));
}

TEST_F(ClipBrowserModelTest, CountsTheWholeScopeAndFollowsSearchResults)
{
    // More clips than a page: the count is the scope's, not the page's.
    catalogue.addClips(shoot, ClipList::pageSize + 20, QStringLiteral("bulk-"));
    auto model = std::make_unique<ClipBrowserModel>(ClipBrowserModel::Services{.database = database});
    model->setScope(ClipListScope::library(shoot.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->assets().size() == ClipList::pageSize; }, 10000));
    EXPECT_EQ(model->totalCount(), ClipList::pageSize + 24);
    EXPECT_EQ(model->rows()->rowCount(), ClipList::pageSize);

    // A search's results are held records too: a rating of a found clip shows in them.
    model->submitSearch(QStringLiteral("  clip 2  "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isShowingSearch(); }, 10000));
    ASSERT_EQ(model->displayedAssets().size(), 1);
    model->setSelectedIDs({clips[2].id});
    blockingWait(catalogue.repository.setRating(3, {clips[2].id}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->displayedAssets().first().review.has_value(); }, 10000));
    EXPECT_EQ(model->displayedAssets().first().review->rating, 3);
    EXPECT_EQ(shown(*model, clips[2]).review->rating, 3);
    EXPECT_EQ(model->selectedIDs(), QSet<QUuid>{clips[2].id});

    // Blank text shows the base list again, with the record read meanwhile.
    model->submitSearch(QStringLiteral(" \t"));
    EXPECT_FALSE(model->isShowingSearch());
    EXPECT_EQ(model->rows()->rowCount(), ClipList::pageSize);
}

TEST_F(ClipBrowserModelTest, AFoundClipChangedWhileTheSearchIsReadShowsTheChange)
{
    // The found clips lie past the first page: only the search holds them.
    catalogue.addClips(shoot, ClipList::pageSize + 20, QStringLiteral("bulk-"));
    const auto gate = std::make_shared<SearchGate>();
    db::DatabasePool::Configuration configuration;
    configuration.statementTrace = [gate](const QString& sql) { gate->trace(sql); };
    const AppDatabase traced(database.folder, configuration);
    // A held read would keep the pool from closing.
    const auto letGo = qScopeGuard([&] { gate->release(); });
    const LibraryRepository repository(traced, catalogue.repository.sidecarWriter);
    // A later commit of this pool: once its notice is in, so is every one before it.
    const auto heardOfAll = [&] {
        bool seen = false;
        const db::ValueObservation marks = ClipChanges::observe(*traced.pool, [&](const QSet<QUuid>& ids) { seen |= ids.contains(removed); });
        traced.pool->writeSync([&](db::Connection& c) {
            c.execute(QStringLiteral("UPDATE asset SET file_size = file_size + 1 WHERE id = ?"), db::args(removed));
        });
        return QTest::qWaitFor([&] { return seen; }, 10000);
    };
    const auto ratingOf = [](const AssetListItem& item) { return item.review ? item.review->rating : std::nullopt; };
    const struct {
        const char* name;
        qint64 rating;
        std::function<void()> commit;
        quint64 reread; // how many found clips are read again
    } cases[] = {
        {"a commit of this program", 4, [&] { blockingWait(repository.setRating(4, {clips[2].id})); }, 1},
        // The catalogue's own pool is another program to the traced one.
        {"a commit of another program", 2,
         [&] {
             blockingWait(catalogue.repository.setRating(2, {clips[2].id}));
             EXPECT_TRUE(QCoro::waitFor(traced.pool->checkOutsideCommits()));
         },
         ClipList::pageSize + 4}, // every clip held then, and every one found
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipBrowserModel model({.database = traced});
        model.setScope(ClipListScope::library(shoot.id));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.assets().size() == ClipList::pageSize && !model.hasPendingReads(); }, 10000));
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(model.record(clips[i].id), nullptr);

        gate->arm();
        model.submitSearch(QStringLiteral("clip"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->holding(); }, 10000));
        c.commit();
        ASSERT_TRUE(heardOfAll());
        EXPECT_FALSE(model.isShowingSearch());
        gate->release();

        ASSERT_TRUE(QTest::qWaitFor([&] { return model.isShowingSearch() && !model.hasPendingReads(); }, 10000));
        ASSERT_EQ(model.displayedAssets().size(), 4);
        ASSERT_NE(model.record(clips[2].id), nullptr);
        EXPECT_EQ(ratingOf(model.record(clips[2].id)->item), c.rating);
        EXPECT_EQ(ratingOf(shown(model, clips[2])), c.rating);
        EXPECT_EQ(model.rereadCount(), c.reread);
    }
}

TEST_F(ClipBrowserModelTest, NamesATagOrCollectionScopeAndReadsACollectionsSearch)
{
    const SmartCollection sunsets = catalogue.addCollection(QStringLiteral("Sunsets"), QStringLiteral("clip 3"));
    const struct {
        const char* what;
        ClipListScope scope;
        bool withTags;
        bool read; // whether a read runs, which ends in scopeNameRead()
        std::optional<QString> name;
        std::optional<QString> query; // what collectionQueryRead() carries, if sent
    } cases[] = {
        {"a tag", ClipListScope::tag(beach.id), true, true, QStringLiteral("beach"), std::nullopt},
        {"a tag that is gone", ClipListScope::tag(QUuid::createUuid()), true, true, std::nullopt, std::nullopt},
        {"a tag without the tag service", ClipListScope::tag(beach.id), false, false, std::nullopt, std::nullopt},
        {"a collection", ClipListScope::collection(sunsets.id), true, true, QStringLiteral("Sunsets"), QStringLiteral("clip 3")},
        {"a collection that is gone", ClipListScope::collection(QUuid::createUuid()), true, true, std::nullopt, QString()},
        {"a library", ClipListScope::library(shoot.id), true, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ClipBrowserModel model({.database = database, .tags = c.withTags ? std::optional(catalogue.tags) : std::nullopt});
        QSignalSpy named(&model, &ClipBrowserModel::scopeNameRead);
        QSignalSpy queried(&model, &ClipBrowserModel::collectionQueryRead);
        model.setScope(c.scope);
        if (c.read) {
            ASSERT_TRUE(named.wait(10000)) << c.what;
        }
        // Until it is read, and where nothing is read, there is no name.
        EXPECT_EQ(model.scopeName(), c.name) << c.what;
        EXPECT_EQ(queried.size(), c.query ? 1 : 0) << c.what;
        if (c.query && !queried.isEmpty()) {
            EXPECT_EQ(queried.first().at(0).toString(), *c.query) << c.what;
        }
    }

    // Another scope forgets the name at once.
    ClipBrowserModel model({.database = database, .tags = catalogue.tags});
    QSignalSpy named(&model, &ClipBrowserModel::scopeNameRead);
    model.setScope(ClipListScope::tag(coast.id));
    ASSERT_TRUE(named.wait(10000));
    EXPECT_EQ(model.scopeName(), QStringLiteral("coast"));
    model.setScope(ClipListScope::allLibraries());
    EXPECT_EQ(model.scopeName(), std::nullopt);
}

TEST_F(ClipBrowserModelTest, TheScopesNameFollowsTheCatalogue)
{
    const SmartCollection sunsets = catalogue.addCollection(QStringLiteral("Sunsets"), QStringLiteral("clip 3"));
    const auto sql = [&](const char* statement, const QUuid& id) {
        database.pool->writeSync([&](db::Connection& c) { c.execute(QString::fromUtf8(statement), db::args(id)); });
    };
    const struct {
        const char* what;
        ClipListScope scope;
        std::function<void()> change;
        std::optional<QString> name; // the name shown afterwards
    } cases[] = {
        {"a tag renamed", ClipListScope::tag(beach.id),
         [&] { sql("UPDATE tag_localization SET display_name = 'shore' WHERE tag_id = ?", beach.id); }, QStringLiteral("shore")},
        {"a tag merged into another", ClipListScope::tag(beach.id), [&] { blockingWait(catalogue.tags.merge(beach.id, coast.id)); },
         std::nullopt},
        {"a collection renamed", ClipListScope::collection(sunsets.id),
         [&] { sql("UPDATE collection SET name = 'Dusk' WHERE id = ?", sunsets.id); }, QStringLiteral("Dusk")},
        // A deleted collection is still read by id, so a later change still shows.
        {"a collection deleted, then renamed", ClipListScope::collection(sunsets.id),
         [&] {
             blockingWait(catalogue.repository.deleteCollection(sunsets.id));
             sql("UPDATE collection SET name = 'Old sunsets' WHERE id = ?", sunsets.id);
         },
         QStringLiteral("Old sunsets")},
    };
    for (const auto& c : cases) {
        ClipBrowserModel model({.database = database, .tags = catalogue.tags});
        QSignalSpy named(&model, &ClipBrowserModel::scopeNameRead);
        QSignalSpy queried(&model, &ClipBrowserModel::collectionQueryRead);
        model.setScope(c.scope);
        ASSERT_TRUE(named.wait(10000)) << c.what;
        const std::optional<QString> first = model.scopeName();
        ASSERT_TRUE(first.has_value()) << c.what;
        const qsizetype queries = queried.size();
        c.change();
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.scopeName() == c.name; }, 10000)) << c.what;
        EXPECT_EQ(model.scopeName(), c.name) << c.what;
        // Only the name is followed: a collection's saved search is not read or run again.
        EXPECT_EQ(queried.size(), queries) << c.what;
    }
}

TEST_F(ClipBrowserModelTest, RowsOfClipsSharingAFingerprintAreMarkedWhileTheyShareIt)
{
    test::CatalogueBuilder::Clip twin{};
    twin.writeFile = false;
    twin.fingerprint = QStringLiteral("shared");
    twin.relativePath = QStringLiteral("twin a.mov");
    const Asset a = catalogue.addClip(shoot, twin);
    twin.relativePath = QStringLiteral("twin b.mov");
    const Asset b = catalogue.addClip(other, twin);
    auto model = makeModel();
    const auto marked = [&](const Asset& clip) { return model->rows()->index(model->rows()->row(clip.id)).data(ClipListModel::DuplicateRole).toBool(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return marked(a) && marked(b); }, 10000));
    EXPECT_FALSE(marked(clips[1]));

    // One of the two changes its contents: neither is a duplicate any more.
    database.pool->writeSync([&](db::Connection& c) {
        c.execute(QStringLiteral("UPDATE asset SET fingerprint = 'changed' WHERE id = ?"), db::args(b.id));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !marked(a) && !marked(b); }, 10000));
}

} // namespace
} // namespace vt
